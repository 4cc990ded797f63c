// Memory files: read strictly, checked, and written back unchanged.
#include "data/check.h"
#include "data/memfile.h"
#include "targets.h"

namespace qnb::fuzz {

int Mem(const uint8_t* data, size_t size) {
  using namespace qnb::data;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto entries = ParseMemFile(bytes, "f.mem");
  CheckReport report;
  // The check runs on the same bytes whatever the reader did; whenever the reader refuses, the
  // report must hold a problem.
  CheckMemBytes(bytes, "f.mem", &report);
  Require(entries.ok() || !report.problems.empty(), "the check passes a file the reader refuses");
  if (!entries.ok()) return 0;
  auto encoded = EncodeMemFile(*entries);
  // A file that reads but cannot be encoded ends the input without a failure.
  if (!encoded.ok()) return 0;
  auto back = ParseMemFile(*encoded, "g.mem");
  Require(back.ok() && back->size() == entries->size(), "a file written back does not read");
  for (size_t i = 0; i < back->size(); ++i) {
    const MemEntry& a = (*entries)[i];
    const MemEntry& b = (*back)[i];
    // The name read back must equal MemVarKey of the first name, not that name itself; the types
    // must match exactly.
    Require(MemVarKey(a.name) == b.name && a.value.type() == b.value.type(),
            "a variable written back changes");
    switch (a.value.type()) {
      case Type::kChar:
        Require(a.value.str() == b.value.str(), "a text written back changes");
        break;
      case Type::kNum:
        Require(a.value.num() == b.value.num(), "a number written back changes");
        break;
      case Type::kDate:
        Require(a.value.date() == b.value.date(), "a date written back changes");
        break;
      case Type::kLogical:
        Require(a.value.logical() == b.value.logical(), "a logical written back changes");
        break;
      default:
        break;
    }
  }
  return 0;
}

}  // namespace qnb::fuzz
