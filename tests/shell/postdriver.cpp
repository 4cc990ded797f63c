// The program with stand-ins of the three print routines posting calls
// through its print hooks (stock/print_hooks.h), so posting runs end to end
// in tests where paper is beside the point. Each stand-in appends one line
// to the file named by QNB_PRINT_LOG:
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
#include <string_view>

#include "data/fault_fs.h"
#include "data/file_system.h"
#include "data/value.h"
#include "foundation/fields.h"
#include "foundation/table_place.h"
#include "foundation/vars.h"
#include "shell/program_main.h"
#include "stock/print_hooks.h"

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
  // The stand-ins take the place of the forms in the print hooks.
  using qnb::print::InvoicePrint;
  auto form_line = [](const char* name, const InvoicePrint& p) {
    return std::string(name) + "|" + p.invoice_table + "|" + p.movement_table + "|" + p.title +
           "|" + p.issuer + "|" + p.currency + "|" + Text(Value::Num(p.currency_unit)) + "|" +
           Text(Value::Num(p.exchange_rate));
  };
  qnb::stock::PrintHooks& hooks = qnb::stock::Printing(rt);
  hooks.invoice = [form_line](Runtime& r, const InvoicePrint& p) {
    Log(form_line("SZ_NYOMT", p));
    const char* out = std::getenv("QNB_PRINT_OUT");
    qnb::foundation::AssignOrCreatePublic(r, "KIMENT", Value::Char(out ? out : "n"));
    return qnb::data::Status::Ok();
  };
  hooks.receipt = [form_line](Runtime& r, const InvoicePrint& p) {
    Log(form_line("KSZ_NYOMT", p));
    qnb::foundation::AssignOrCreatePublic(r, "KIMENT", Value::Char(""));
    return qnb::data::Status::Ok();
  };
  hooks.document = [](Runtime& r, std::string_view alias, bool open_job,
                      std::string_view program) -> qnb::data::Status {
    Log("BIZ_NYOMTA|" + std::string(alias) + "|" + (open_job ? "T" : "F") + "|" +
        std::string(program));
    // A failed move is the routine's error, as a real form's would be.
    qnb::foundation::AreaGuard keep(r);
    if (qnb::foundation::SelectAlias(r, alias)) {
      qnb::data::Status s = r.db().GoTop();
      while (s.ok() && !r.db().cur().eof()) {
        Log("  " + qnb::foundation::FieldText(r, "MNEM") + "|" +
            qnb::data::RTrim(qnb::foundation::FieldText(r, "ARUKOD")) + "|" +
            Text(qnb::foundation::FieldValue(r, "MENNY")));
        s = r.db().Skip(1);
      }
      if (!s.ok()) return s;
    }
    return qnb::data::Status::Ok();
  };
}

}  // namespace

int main(int argc, char** argv) { return qnb::shell::ProgramMain(argc, argv, Register); }
