// The lines the program sends to the system log, received on the test-only
// socket (QNB_SYSLOG_SOCKET) from real runs through the scripted keyboard:
// a posting, an interrupted posting completed after the operator's
// decision, refused starts, an error handler's diagnosis. No line ever
// holds a password.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "data/engine.h"
#include "data/paths.h"
#include "posting_rig.h"
#include "support/installation_tables.h"
#include "support/syslog_receiver.h"

namespace qnb::shell {
namespace {

using qnb::testing::RunResult;
using qnb::testing::SysLogReceiver;
using testing::Header;
using testing::Item;
using testing::PostingInstallation;
using testing::Post;

bool AnyContains(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

std::string All(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// What every run's log must never hold: the demo operators' passwords.
void ExpectNoPassword(const std::vector<std::string>& lines) {
  for (const std::string& l : lines)
    for (const char* p : {"ALMA", "alma", "KORTE", "DIO"})
      EXPECT_EQ(l.find(p), std::string::npos) << l;
}

std::map<std::string, std::string> To(const SysLogReceiver& log) {
  return {{"QNB_SYSLOG_SOCKET", log.path()}};
}

TEST(SysLogE2E, APostingIsLoggedWithItsNumbersStationAndOperator) {
  PostingInstallation inst;
  ASSERT_TRUE(inst.ok());
  SysLogReceiver log;
  ASSERT_TRUE(log.ok());
  RunResult r = inst.Run(Header() + Item("99900025", "1", "10") + Post(), "3", To(log));
  ASSERT_EQ(r.exit_code, 1) << testing::Dump(r);
  const std::vector<std::string> lines = log.Lines();
  // LOG_USER | LOG_NOTICE.
  EXPECT_TRUE(AnyContains(lines, "<13>qnb_z624[")) << All(lines);
  EXPECT_TRUE(AnyContains(lines, "]: posted: invoice 03000042 (documents 03000042), station 3, "
                                 "operator 0001"))
      << All(lines);
  ExpectNoPassword(lines);
}

// Killed after a stock write was journalled, the record changed meanwhile:
// the next start logs the question, the operator's answer and the
// completion.
TEST(SysLogE2E, TheCompletionOfAnInterruptedPostingAndTheDecisionAreLogged) {
  PostingInstallation inst;
  ASSERT_TRUE(inst.ok());
  ASSERT_NO_FATAL_FAILURE(testing::KillAtStockWriteAndChangeTheRecord(inst));
  SysLogReceiver log;
  ASSERT_TRUE(log.ok());
  RunResult again = inst.Run(std::string(testing::kLogin) +
                                 "{UNTIL Befejezetlen könyvelés}{ENTER}{UNTIL Átvezetődött}N"
                                 "{UNTIL könyvelése befejeződött}{ENTER}{ESC}{ESC}",
                             "2", To(log));
  ASSERT_EQ(again.exit_code, 0) << testing::Dump(again);
  const std::vector<std::string> lines = log.Texts();
  EXPECT_TRUE(AnyContains(lines, "interrupted posting: invoice line 1, stock record "))
      << All(lines);
  EXPECT_TRUE(AnyContains(lines, "operator 0001 decided: not applied")) << All(lines);
  EXPECT_TRUE(AnyContains(lines, "interrupted posting of station 1 completed: invoice 03000042 "
                                 "(documents 03000042), station 2, operator 0001"))
      << All(lines);
  ExpectNoPassword(lines);
}

// Killed after the document pad's write was journalled, the pad moved on
// meanwhile (another station took numbers): the operator answers that the
// write did not happen, and the number the posting would have had is
// logged as left unused.
TEST(SysLogE2E, AReservedNumberLeftUnusedIsLogged) {
  PostingInstallation inst;
  ASSERT_TRUE(inst.ok());
  RunResult killed = inst.Run(Header() + Item("99900025", "1") + Post(), "1",
                              {{"QNB_FAULT", "pad-write"}});
  ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << testing::Dump(killed);
  {
    // The pad of the sales invoices moved on by another station.
    qnb::testing::InstallationTables t(inst.dir());
    ASSERT_TRUE(t.Open("BIZTOMB").ok());
    ASSERT_TRUE(t.db().Seek(data::Value::Char("0103")).ok());
    ASSERT_TRUE(t.db().cur().found());
    ASSERT_TRUE(t.db().RLock().ok());
    ASSERT_TRUE(t.db().ReplaceMany({{"SORSZ", data::Value::Num(50)}}).ok());
    ASSERT_TRUE(t.db().Unlock().ok());
    EXPECT_TRUE(t.Close());
  }
  SysLogReceiver log;
  ASSERT_TRUE(log.ok());
  RunResult again = inst.Run(std::string(testing::kLogin) +
                                 "{UNTIL Befejezetlen könyvelés}{ENTER}{UNTIL Átvezetődött}N"
                                 "{UNTIL kimarad}{ENTER}{UNTIL könyvelése befejeződött}{ENTER}"
                                 "{ESC}{ESC}",
                             "1", To(log));
  ASSERT_EQ(again.exit_code, 0) << testing::Dump(again);
  const std::vector<std::string> lines = log.Texts();
  EXPECT_TRUE(AnyContains(lines, "interrupted posting: document pad record ")) << All(lines);
  EXPECT_TRUE(AnyContains(lines, "decided: not applied")) << All(lines);
  EXPECT_TRUE(AnyContains(lines, "reserved number 03000042 left unused (pad 01/03)"))
      << All(lines);
  // The posting took the next number of the pad as it is now.
  EXPECT_TRUE(AnyContains(lines, "completed: invoice 03000051 (documents 03000051)"))
      << All(lines);
}

TEST(SysLogE2E, RefusedStartsAreLogged) {
  struct Case {
    std::string what;
    std::string prepare;  // a qnbdbf command on the installation ("" none)
    std::string keys;
    std::vector<std::string> logged;
  };
  const std::vector<Case> cases = {
      {"monthly close", "mem set DIR/vkt/work/zar.mem Z_IDOSZAK L T",
       std::string(testing::kLogin) + "{UNTIL HAVI ZÁRÁS}{ENTER}",
       {"start refused: monthly close in progress, station 1, operator 0001"}},
      {"rights", "", "0007dio{ENTER}{UNTIL nem jogosult}{ENTER}",
       {"rights: operator 0007 refused for function 0001",
        "start refused: no login or no right to function 0001, station 1"}},
      {"a damaged settings file", "", "", {"start refused: configuration: "}},
  };
  for (const Case& c : cases) {
    PostingInstallation inst;
    ASSERT_TRUE(inst.ok());
    if (!c.prepare.empty()) {
      std::string cmd = c.prepare;
      cmd.replace(cmd.find("DIR"), 3, inst.dir());
      std::string out;
      ASSERT_EQ(qnb::testing::RunCommand(
                    qnb::testing::BuiltPath("tools/qnbdbf") + " " + cmd + " 2>&1", &out),
                0)
          << out;
    }
    if (c.what == "a damaged settings file")
      qnb::testing::WriteFileBytes(inst.Work("qnb.mem"), "not a memory file");
    SysLogReceiver log;
    ASSERT_TRUE(log.ok());
    RunResult r = inst.Run(c.keys.empty() ? std::string(testing::kLogin) + "{ENTER}" : c.keys,
                           "1", To(log));
    EXPECT_EQ(r.exit_code, 0) << c.what << "\n" << testing::Dump(r);
    const std::vector<std::string> lines = log.Texts();
    for (const std::string& want : c.logged)
      EXPECT_TRUE(AnyContains(lines, want)) << c.what << ": " << want << "\n" << All(lines);
    ExpectNoPassword(lines);
  }
}

// A table the sales loop cannot open: OPEN_ERROR's diagnosis, "N" ends the
// run, and the diagnosis is in the log.
TEST(SysLogE2E, AnErrorHandlersDiagnosisIsLogged) {
  PostingInstallation inst;
  ASSERT_TRUE(inst.ok());
  std::filesystem::remove(inst.Data("partner.dbf"));
  SysLogReceiver log;
  ASSERT_TRUE(log.ok());
  RunResult r = inst.Run(std::string(testing::kLogin) + "{UNTIL Retry? (Y/N)}N", "1", To(log));
  EXPECT_EQ(r.exit_code, 2) << testing::Dump(r);
  const std::vector<std::string> lines = log.Lines();
  bool found = false;
  for (const std::string& l : lines)
    found |= l.rfind("<11>qnb_z624[", 0) == 0 && l.find("]: error: Proc ") != std::string::npos &&
             l.find("PARTNER") != std::string::npos;
  EXPECT_TRUE(found) << All(lines);
  ExpectNoPassword(lines);
}

}  // namespace
}  // namespace qnb::shell
