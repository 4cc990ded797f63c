// The program with stand-ins of the three print routines posting calls by
// name, so posting runs end to end before the printed forms exist (and in
// tests where paper is beside the point). Each stand-in appends one line to
// the file named by QNB_PRINT_LOG:
//
//   NAME|arg1|arg2|...
//
// (numbers with up to four decimals, without trailing zeros; logicals T/F), and BIZ_NYOMTA adds a
// line "  MNEM|ARUKOD|MENNY" for each record it can see of the table it was
// given (the usage lines alone). SZ_NYOMT sets KIMENT to QNB_PRINT_OUT ("n"
// when unset), as the invoice form sets the output chosen; KSZ_NYOMT sets it
// empty, as the receipt does. Nothing else is written.
//
// Under the failing file system (QNB_FAULT_FS), QNB_FS_COUNTS names a file
// that receives, when the run ends, the number of calls of each kind made
// so far: "read write lock sync open", one line.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/fault_fs.h"
#include "data/file_system.h"
#include "data/routines.h"
#include "data/value.h"
#include "foundation/fields.h"
#include "foundation/table_place.h"
#include "foundation/vars.h"
#include "shell/program_main.h"

namespace {

using qnb::data::Value;
using qnb::foundation::Runtime;

std::string Text(const Value& v) {
  if (v.is_char()) return v.str();
  if (v.is_logical()) return v.logical() ? "T" : "F";
  if (v.is_num()) {
    // Up to four decimals, trailing zeros and a trailing point dropped.
    std::string t = qnb::data::AllTrim(qnb::data::FormatNumber(v.num(), 20, 4));
    while (t.find('.') != std::string::npos && (t.back() == '0' || t.back() == '.')) {
      const bool point = t.back() == '.';
      t.pop_back();
      if (point) break;
    }
    return t;
  }
  return "";
}

void Log(const std::string& line) {
  const char* path = std::getenv("QNB_PRINT_LOG");
  if (!path) return;
  if (FILE* f = std::fopen(path, "ab")) {
    std::fputs((line + "\n").c_str(), f);
    std::fclose(f);
  }
}

void Register(Runtime& rt) {
  if (const char* counts = std::getenv("QNB_FS_COUNTS")) {
    std::string path = counts;
    rt.con().AddEndHook([path] {
      auto* fs = dynamic_cast<qnb::data::FaultFileSystem*>(&qnb::data::FileSystem::Process());
      if (!fs) return;
      if (FILE* f = std::fopen(path.c_str(), "wb")) {
        using qnb::data::FaultCall;
        std::fprintf(f, "%llu %llu %llu %llu %llu\n",
                     (unsigned long long)fs->calls(FaultCall::kRead),
                     (unsigned long long)fs->calls(FaultCall::kWrite),
                     (unsigned long long)fs->calls(FaultCall::kLock),
                     (unsigned long long)fs->calls(FaultCall::kSync),
                     (unsigned long long)fs->calls(FaultCall::kOpen));
        std::fclose(f);
      }
    });
  }
  auto& reg = qnb::data::RoutineRegistry::Global();
  for (const char* name : {"SZ_NYOMT", "KSZ_NYOMT", "BIZ_NYOMTA"}) {
    std::string n = name;
    reg.Register(name, [&rt, n](std::vector<Value>& a) -> qnb::data::Result<Value> {
      std::string line = n;
      for (const Value& v : a) line += "|" + Text(v);
      Log(line);
      if (n == "BIZ_NYOMTA" && !a.empty() && a[0].is_char()) {
        // A failed move is the routine's error, as a real form's would be.
        qnb::foundation::AreaGuard keep(rt);
        if (qnb::foundation::SelectAlias(rt, a[0].str())) {
          qnb::data::Status s = rt.db().GoTop();
          while (s.ok() && !rt.db().cur().eof()) {
            Log("  " + qnb::foundation::FieldText(rt, "MNEM") + "|" +
                qnb::data::RTrim(qnb::foundation::FieldText(rt, "ARUKOD")) + "|" +
                Text(qnb::foundation::FieldValue(rt, "MENNY")));
            s = rt.db().Skip(1);
          }
          if (!s.ok()) return s.error();
        }
      }
      const char* out = std::getenv("QNB_PRINT_OUT");
      if (n == "SZ_NYOMT")
        qnb::foundation::AssignOrCreatePublic(rt, "KIMENT", Value::Char(out ? out : "n"));
      if (n == "KSZ_NYOMT") qnb::foundation::AssignOrCreatePublic(rt, "KIMENT", Value::Char(""));
      return Value::Logical(true);
    });
  }
}

}  // namespace

int main(int argc, char** argv) { return qnb::shell::ProgramMain(argc, argv, Register); }
