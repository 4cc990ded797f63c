/*
 * Tests that engine errors raised under Guard, GuardOpen, GuardPrint, Ensure and CallRoutine reach
 * their handlers. A handler writes "Proc <routine> line <n>, <text>" from screen row 0 on, and
 * sometimes asks "Retry? (Y/N)" at kRetryColumn. A yes key runs the operation again; a no ends the
 * run with kHandlerExitCode, which ExitCode reports. NetRig gives the runtime, the screen and the
 * queued keys named by its string. The routine name comes from ErrorProcName on a source_location,
 * so the helpers record the line of their guard call in globals for the expected text.
 */
#include "foundation/errors.h"

#include <gtest/gtest.h>

#include "net_rig.h"

namespace qnb::foundation {
namespace {

using data::ErrorKind;
using data::Value;
using testing::ExitCode;
using testing::NetRig;

// A plain function, a template instance and a const member each give a source_location, and the
// test expects only the bare routine name from each.
std::source_location Here() {
  return std::source_location::current();
}
template <class T>
std::source_location Templated(T) {
  return std::source_location::current();
}
struct Holder {
  std::source_location Member(int) const { return std::source_location::current(); }
};

TEST(ErrorProcName, NamesTheRoutine) {
  EXPECT_EQ(ErrorProcName(Here()), "Here");
  EXPECT_EQ(ErrorProcName(Templated(1)), "Templated");
  EXPECT_EQ(ErrorProcName(Holder().Member(0)), "Member");
  // A lambda called inside a test body is named after the enclosing TestBody function that TEST
  // defines, not after the lambda.
  EXPECT_EQ(ErrorProcName([] { return std::source_location::current(); }()), "TestBody");
}

data::Error Err(ErrorKind kind, std::string msg, std::string file = {}, int64_t offset = -1) {
  return data::MakeError(kind, std::move(msg), std::move(file), offset);
}

int guard_line = 0;
// Runs a Guard whose operation fails with `e` `failures` times.
data::Status RunGuard(Runtime& rt, const data::Error& e, int failures = 1000) {
  int n = 0;
  // __LINE__ + 1 is the line of the Guard call, which the diagnosis quotes, so the expected text
  // stays right when lines above move.
  guard_line = __LINE__ + 1;
  // With the default of 1000 failures the operation keeps failing, so the handler itself must end
  // the run.
  return Guard(rt, [&] { return n++ < failures ? data::Status(e) : data::Status::Ok(); });
}

// Row 0 (up to the retry question when one is asked) and the rows below,
// as one text.
std::string Diagnosis(NetRig& rig, bool question) {
  std::string r0 = rig.screen().RowText(0);
  // With a question, row 0 is cut before the prompt. Rows 1 and 2 are added because long texts go
  // on below.
  if (question) r0.resize(kRetryColumn - 1);
  return data::RTrim(data::Cp852ToUtf8(r0) + rig.Row(1) + rig.Row(2));
}

TEST(ErrorHandlers, EngineErrorsReachTheirHandlers) {
  struct Case {
    data::Error err;
    std::string want;  // after "Proc RunGuard line n, "
    bool question;
  };
  // The cases show how the text is built. A file and an offset follow in parentheses, and kCorrupt
  // adds the reindex hint. The undefined variable loses its colon. A not-found naming a file gets
  // DOS code 2 and the retry question.
  const std::vector<Case> cases = {
      {Err(ErrorKind::kSyntax, "expression does not parse: 1 +"), "expression does not parse: 1 +",
       false},
      {Err(ErrorKind::kType, "type mismatch"), "type mismatch", false},
      {Err(ErrorKind::kOverflow, "12345 is too wide for AR", "/d/a.dbf", 98),
       "12345 is too wide for AR (/d/a.dbf at offset 98)", false},
      {Err(ErrorKind::kUndefined, "undefined variable: W_X"), "undefined variable W_X", false},
      {Err(ErrorKind::kInvalidArgument, "no table is open in the work area"),
       "no table is open in the work area", false},
      {Err(ErrorKind::kCorrupt, "bad index page", "/d/a.ntx", 1024),
       "bad index page; rebuild the index with qnbdbf reindex (/d/a.ntx at offset 1024)", false},
      {Err(ErrorKind::kNotLocked, "record 3 of KOD written without its lock"),
       "record 3 of KOD written without its lock", false},
      {Err(ErrorKind::kNotFound, "alias not found: XX"), "alias not found: XX", false},
      {Err(ErrorKind::kNotFound, "file not found", "C:\\LISTA.TXT"),
       "file not found C:\\LISTA.TXT (2)", true},
  };
  for (const Case& c : cases) {
    // The "n" key answers the question No, so the question cases end the run too.
    NetRig rig("n");
    // The printer device is switched on so the test can check that the handler turns it off again.
    rig.console->SetDevicePrinter(true);
    int code = ExitCode([&] { (void)RunGuard(rig.r(), c.err); });
    EXPECT_EQ(code, kHandlerExitCode) << c.err.message;
    EXPECT_EQ(Diagnosis(rig, c.question),
              "Proc RunGuard line " + std::to_string(guard_line) + ", " + c.want)
        << c.err.message;
    EXPECT_EQ(rig.Row(0).find("Retry? (Y/N)"),
              c.question ? size_t(kRetryColumn) : std::string::npos)
        << c.err.message;
    EXPECT_FALSE(rig.console->device_printer());
  }
}

TEST(ErrorHandlers, YesRetriesAfterClearingOtherKeysAreIgnored) {
  // "zY?Y": z and ? are ignored and each Y retries. The two corrupt failures are followed by a
  // third call that succeeds, leaving DOSERROR at the invalid-data code and rows 0 to 2 cleared.
  NetRig rig("zY?Y");
  int calls = 0;
  data::Status s = GuardOpen(rig.r(), "C:\\DATA\\KOD.DBF", [&] {
    ++calls;
    if (calls <= 2) {
      data::Error e = Err(ErrorKind::kCorrupt, "not a dBASE III table");
      return data::Status(e);
    }
    return data::Status::Ok();
  });
  EXPECT_TRUE(s.ok());
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(DOSERROR(rig.r()), data::kDosInvalidData);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(rig.Row(r), "") << "row " << r;
}

TEST(ErrorHandlers, AShareConflictOfAnOpenFailsQuietly) {
  NetRig rig;  // no key: waiting for one would end the run
  rig.MakeTable("kod.dbf", {{"KOD", 'C', 4, 0}});
  data::Engine other;
  other.SetPaths(&rig.paths);
  // The exclusive open by another engine makes the shared open below a sharing conflict.
  ASSERT_TRUE(other.Use("C:\\KOD", "", data::ShareMode::kExclusive).ok());
  rig.console->PutText(0, 0, "FEJLEC", 0x07);
  data::Status s = GuardOpen(rig.r(), "C:\\KOD.DBF",
                             [&] { return rig.db.Use("C:\\KOD", "", data::ShareMode::kShared); });
  EXPECT_EQ(s.kind(), ErrorKind::kSharing);
  EXPECT_TRUE(rig.db.neterr());
  // The quiet failure leaves the screen as it was.
  EXPECT_EQ(rig.Row(0), "FEJLEC");
  EXPECT_FALSE(OPEN_ERROR(rig.r(), "X", 1, "in use", "use", "C:\\KOD.DBF"));
  // The same conflict outside a table open is no network error: diagnosis.
  NetRig rig2("n");
  data::Error busy =
      Err(ErrorKind::kSharing, "table is in use and cannot be replaced", "/d/kod.dbf");
  // The DOS code is set by hand; the diagnosis shows it in parentheses after the file.
  busy.dos_code = data::kDosSharingViolation;
  EXPECT_EQ(ExitCode([&] { (void)RunGuard(rig2.r(), busy); }), kHandlerExitCode);
  EXPECT_NE(Diagnosis(rig2, true).find("/d/kod.dbf (32)"), std::string::npos)
      << Diagnosis(rig2, true);
}

int print_line = 0;
// Prints through GuardPrint; the printer fails `failures` times.
data::Status RunPrint(Runtime& rt, int failures, int* calls) {
  // Records the GuardPrint call's line, as RunGuard does.
  print_line = __LINE__ + 1;
  return GuardPrint(rt, [&] {
    return ++*calls <= failures ? data::Status(Err(ErrorKind::kIo, "LPT1")) : data::Status::Ok();
  });
}

TEST(ErrorHandlers, PrinterNotReady) {
  // x is ignored and y retries, so the second print call succeeds.
  NetRig rig("xy");
  int calls = 0;
  EXPECT_TRUE(RunPrint(rig.r(), 1, &calls).ok());
  EXPECT_EQ(calls, 2);
  NetRig rig2("N");
  EXPECT_EQ(ExitCode([&] { (void)RunPrint(rig2.r(), 1000, &calls); }), kHandlerExitCode);
  // With No the handler ends the run, and row 0 holds the message padded to kRetryColumn, then the
  // prompt.
  EXPECT_EQ(rig2.Row(0), data::PadRight("Proc RunPrint line " + std::to_string(print_line) +
                                            ", printer not ready",
                                        kRetryColumn) +
                             "Retry? (Y/N)");
}

TEST(ErrorHandlers, AnEndClosesTheTablesAndLongTextsGoOnBelow) {
  NetRig rig;
  rig.MakeTable("kod.dbf", {{"KOD", 'C', 4, 0}});
  ASSERT_TRUE(rig.db.Use("C:\\KOD", "", data::ShareMode::kShared).ok());
  // 150 characters with a 'b' at index 79 make a wrong wrap point show.
  std::string info(150, 'a');
  info[79] = 'b';
  EXPECT_EQ(ExitCode([&] { DB_ERROR(rig.r(), "P", 7, info); }), kHandlerExitCode);
  // DB_ERROR closes the open tables, so work area 1 is no longer in use.
  EXPECT_FALSE(rig.db.Used(1));
  std::string head = "Proc P line 7, ";
  // The head is 15 characters, so row 0 takes 65 characters of info and row 1 the next 80.
  EXPECT_EQ(rig.Row(0), head + info.substr(0, 80 - head.size()));
  EXPECT_EQ(rig.Row(1), info.substr(80 - head.size(), 80));
  // With the question, row 0 stops before it.
  NetRig rig2("n");
  EXPECT_EQ(ExitCode([&] { (void)OPEN_ERROR(rig2.r(), "P", 7, info, "USE", "F"); }),
            kHandlerExitCode);
  // Here row 0 takes kRetryColumn - 16 characters of info, then a space and the prompt, which so
  // starts at kRetryColumn.
  EXPECT_EQ(rig2.Row(0), head + info.substr(0, kRetryColumn - 1 - head.size()) + " Retry? (Y/N)");
  EXPECT_EQ(rig2.Row(1).substr(0, 10), info.substr(kRetryColumn - 1 - head.size(), 10));
}

// A routine called by name: its result; one nobody registered is an error
// naming it, and a routine's own error reaches its handler, both ending the
// program with the diagnosis of the caller.
TEST(CallRoutine, ResultOrAnErrorNamingTheRoutine) {
  data::RoutineRegistry reg;
  reg.Register("KETTO", [](std::vector<Value>& a) -> data::Result<Value> {
    // Returns 2 plus the argument count: 3 for the single argument passed below.
    return Value::Num(2 + double(a.size()));
  });
  reg.Register("ROSSZ", [](std::vector<Value>&) -> data::Result<Value> {
    return data::MakeError(ErrorKind::kCorrupt, "bad index page", "/d/a.ntx", 1024);
  });
  NetRig rig;
  std::vector<Value> args = {Value::Num(1)};
  // The lower-case name still finds KETTO.
  EXPECT_EQ(CallRoutine(rig.r(), reg, "ketto", args).num(), 3);
  struct Case {
    const char* name;
    std::string want;
  } cases[] = {{"SUM_V_INI", "undefined routine SUM_V_INI"},
               {"ROSSZ",
                "bad index page; rebuild the index with qnbdbf reindex (/d/a.ntx at offset 1024)"}};
  for (const Case& c : cases) {
    NetRig r2;
    // The diagnosis names TestBody and this line, the caller of CallRoutine.
    const int line = __LINE__ + 1;
    int code = ExitCode([&] { (void)CallRoutine(r2.r(), reg, c.name, args); });
    EXPECT_EQ(code, kHandlerExitCode) << c.name;
    EXPECT_EQ(Diagnosis(r2, false), "Proc TestBody line " + std::to_string(line) + ", " + c.want);
  }
}

// Ensure: an error is handled as Guard handles it, and Ensure returns only
// once the operation succeeded.
TEST(Ensure, RetriesOnYesAndEndsOnNo) {
  NetRig rig("Y");
  int calls = 0;
  // The Y key makes Ensure retry after the first not-found, and the second call succeeds.
  Ensure(rig.r(), [&] {
    return ++calls == 1 ? data::Status(Err(ErrorKind::kNotFound, "file not found", "C:\\L.TXT"))
                        : data::Status::Ok();
  });
  EXPECT_EQ(calls, 2);
  NetRig rig2("N");
  EXPECT_EQ(ExitCode([&] {
              Ensure(rig2.r(), [] { return data::Status(Err(ErrorKind::kIo, "write failed")); });
            }),
            kHandlerExitCode);
  EXPECT_NE(Diagnosis(rig2, false).find("write failed"), std::string::npos);
}

TEST(ErrorHandlers, RegisteredByName) {
  NetRig rig("y");
  data::RoutineRegistry reg;
  RegisterErrorHandlers(rig.r(), reg);
  std::vector<Value> args = {Value::Char("FEJ_ELL"), Value::Num(12), Value::Char("Open error"),
                             Value::Char("USE"), Value::Char("F:\\X.DBF")};
  // The open_error handler is found by its lower-case name, and the queued y makes it return true.
  auto r = reg.Call("open_error", args);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->logical());
  for (const char* name : {"EXPR_ERROR", "UNDEF_ERRO", "MISC_ERROR", "DB_ERROR", "PRINT_ERRO"})
    EXPECT_NE(reg.Find(name), nullptr) << name;
  NetRig rig2;
  data::RoutineRegistry reg2;
  RegisterErrorHandlers(rig2.r(), reg2);
  // The arguments are routine, line, message, an empty field and the variable name, which ends up
  // after the message.
  std::vector<Value> undef = {Value::Char("TET_BE"), Value::Num(40),
                              Value::Char("undefined variable"), Value::Char(""),
                              Value::Char("W_AR")};
  EXPECT_EQ(ExitCode([&] { (void)reg2.Call("UNDEF_ERRO", undef); }), kHandlerExitCode);
  EXPECT_EQ(rig2.Row(0), "Proc TET_BE line 40, undefined variable W_AR");
}

}  // namespace
}  // namespace qnb::foundation
