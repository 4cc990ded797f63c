// The system log's lines as a test receives them on QNB_SYSLOG_SOCKET: the
// form syslog(3) sends, UTF-8 text, one line per call, and the lines the
// error handlers send.
#include "foundation/syslog.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "foundation/errors.h"
#include "net_rig.h"
#include "support/cp852.h"
#include "support/scoped_env.h"
#include "support/syslog_receiver.h"

namespace qnb::foundation {
namespace {

using ::qnb::testing::Cp;
using ::qnb::testing::ExitCode;
using ::qnb::testing::ScopedEnv;
using ::qnb::testing::SysLogReceiver;
using testing::NetRig;

// Every line carries the process id in brackets after the program's tag.
std::string Pid() { return std::to_string(getpid()); }

TEST(SysLog, LinesReachTheTestSocketAsSyslogSendsThem) {
  // The receiver listens on a socket of its own, and QNB_SYSLOG_SOCKET points the log at it for
  // this test.
  SysLogReceiver log;
  ASSERT_TRUE(log.ok());
  ScopedEnv env("QNB_SYSLOG_SOCKET", log.path());
  struct Case {
    int priority;
    std::string text;  // what the program passes
    bool cp852;
    std::string want;  // the datagram
  };
  const std::vector<Case> cases = {
      // LOG_USER (8) + the priority.
      {LOG_ERR, "Proc X line 3, bad page", true, "<11>qnb_z624[" + Pid() + "]: Proc X line 3, bad page"},
      {LOG_NOTICE, "posted: invoice 03000042", true,
       "<13>qnb_z624[" + Pid() + "]: posted: invoice 03000042"},
      // Code page 852 becomes UTF-8; line breaks and other control bytes blanks.
      {LOG_WARNING, Cp("ŐRSÉG VEGYESBOLT\r\nő\tű"), true,
       "<12>qnb_z624[" + Pid() + "]: ŐRSÉG VEGYESBOLT  ő ű"},
      {LOG_INFO, "már UTF-8\n", false, "<14>qnb_z624[" + Pid() + "]: már UTF-8 "},
  };
  for (const Case& c : cases) {
    // SysLog converts its text from code page 852, while SysLogUtf8 takes text that is already
    // UTF-8; both blank control bytes.
    if (c.cp852)
      SysLog(c.priority, c.text);
    else
      SysLogUtf8(c.priority, c.text);
  }
  std::vector<std::string> got = log.Lines();
  // One datagram per call, arriving in call order.
  ASSERT_EQ(got.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], cases[i].want) << i;
}

TEST(SysLog, AnUnreachableSocketLosesTheLineOnly) {
  // The directory does not exist, so sending has to fail.
  ScopedEnv env("QNB_SYSLOG_SOCKET", "/nonexistent/dir/log.sock");
  SysLog(LOG_ERR, "nobody listens");  // must neither throw nor end the run
  SUCCEED();
}

TEST(SysLog, EveryHandlerDiagnosisAndPrinterErrorIsLogged) {
  SysLogReceiver log;
  ASSERT_TRUE(log.ok());
  ScopedEnv env("QNB_SYSLOG_SOCKET", log.path());
  {
    NetRig rig;
    // DB_ERROR ends the run with the handlers' exit code, and ExitCode reports the code the lambda
    // ended the run with.
    EXPECT_EQ(ExitCode([&] { DB_ERROR(rig.r(), "KESZLET_AT", 7, Cp("írás: nincs hely")); }),
              kHandlerExitCode);
  }
  {
    NetRig rig("N");
    // The printer failure is logged twice: first as the printer error with its path, then as the
    // handler's "printer not ready" diagnosis.
    EXPECT_EQ(ExitCode([&] {
                (void)GuardPrint(rig.r(), [] {
                  return data::Status(data::MakeError(data::ErrorKind::kIo,
                                                      "write failed: No space left on device",
                                                      "/srv/qnb/lpt2.prn"));
                });
              }),
              kHandlerExitCode);
  }
  {
    NetRig rig("Y");
    int calls = 0;
    // The opener fails on its first call and succeeds on its second, so GuardOpen tries again and
    // returns ok, yet the first failure is still logged.
    data::Status s = GuardOpen(rig.r(), "C:\\KOD.DBF", [&] {
      return ++calls == 1 ? data::Status(data::MakeError(data::ErrorKind::kCorrupt, "not a table"))
                          : data::Status::Ok();
    });
    EXPECT_TRUE(s.ok());
  }
  std::vector<std::string> texts = log.Texts();
  // Four lines: one from DB_ERROR, two from the failed print and one from the failed open.
  ASSERT_EQ(texts.size(), 4u) << ::testing::PrintToString(texts);
  EXPECT_EQ(texts[0], "error: Proc KESZLET_AT line 7, írás: nincs hely");
  EXPECT_EQ(texts[1],
            "printer error: write failed: No space left on device (/srv/qnb/lpt2.prn)");
  EXPECT_NE(texts[2].find("error: Proc "), std::string::npos) << texts[2];
  EXPECT_NE(texts[2].find("printer not ready"), std::string::npos) << texts[2];
  EXPECT_NE(texts[3].find("not a table C:\\KOD.DBF"), std::string::npos) << texts[3];
  // <11> is LOG_USER (8) plus LOG_ERR (3), so every one of these lines is logged at error
  // priority.
  for (const std::string& l : log.Lines()) EXPECT_EQ(l.rfind("<11>qnb_z624[", 0), 0u) << l;
}

}  // namespace
}  // namespace qnb::foundation
