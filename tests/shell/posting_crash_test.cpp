// A posting cut off anywhere is completed by the next start, its report
// document with it (one row and one document in the report folder): killed at
// every named fault point (QNB_FAULT), and with each write, lock and flush
// of the posting failing once (QNB_FAULT_FS). After the restart the shared
// tables are exactly those of a posting that ran through, every table
// agrees with its indexes, and no journal is left.
//
// The suite runs every fault point at every pass, and the failing file
// layer at a sample of the posting's calls (every QNB_FS_STEP-th, 7 by
// default); QNB_FS_STEP=1 runs every one of them:
//
//   QNB_FS_STEP=1 build/tests/shell/shell_tests --gtest_filter='PostingCrash.*'
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <set>
#include <sstream>

#include "data/file_io.h"
#include "nav/report_store.h"
#include "nav/schema.h"
#include "posting_rig.h"
#include "stock/posting_journal.h"
#include "support/cp852.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace qnb::shell {
namespace {

using testing::Header;
using testing::Item;
using testing::PostingInstallation;
using testing::Post;
using testing::Row;
using testing::Shown;
using qnb::testing::RunResult;

// A service with two materials and an ordinary article: five stock lines,
// three document numbers, the usage print, every point of a posting.
std::string Entry() { return Header() + Item("99900007", "2") + Item("99900025", "1"); }
std::string Posting() { return Entry() + Post(); }
// The same for a run that may meet a failed call anywhere: no waiting for a
// screen, and "N" for the "Retry? (Y/N)" of a failed open (ignored by a run
// that does not ask).
std::string FailingPosting() { return Entry() + "{ESC}K{ESC}NNN"; }
// A start after an interrupted posting: the message of the completion (or,
// when there was nothing to complete, the header's first field) takes the
// ENTER, and the operator leaves.
std::string Restart() { return std::string(testing::kLogin) + "{ENTER}{ESC}{ESC}"; }
constexpr char kCompleted[] = "könyvelése befejeződött";

const char* const kTables[] = {"forg", "szlaf", "keszlet", "biztomb", "arutor", "konyvel",
                               "partner"};

// Every record (deleted ones too) of the tables posting touches, as text.
std::map<std::string, std::vector<std::string>> Contents(const PostingInstallation& inst) {
  std::map<std::string, std::vector<std::string>> out;
  for (const char* t : kTables)
    for (const Row& r : inst.Rows(t, true)) {
      std::string line;
      for (const auto& [field, v] : r) line += field + "=" + Shown(v) + "|";
      out[t].push_back(line);
    }
  // The report folder: each row with its document (one per invoice).
  auto folder = nav::ReportFolder::Open(inst.dir() + "/vkt/nav", false);
  if (!folder.ok()) {
    out["navjel"].push_back("no report folder: " + folder.status().ToString());
    return out;
  }
  for (const nav::ReportRow& r : *(*folder)->Rows()) {
    auto doc = (*folder)->Document(r.number);
    out["navjel"].push_back(r.number + " " + r.operation + " " + r.status + " " + r.file + "\n" +
                            (doc.ok() ? *doc : doc.status().ToString()));
  }
  return out;
}

// What went wrong, counted over the runs of a test.
struct Tally {
  int runs = 0, completed = 0, reentered = 0, finished = 0;
  int lines_twice = 0, lines_lost = 0, numbers_twice = 0, other = 0;
  int decisions = 0;  // restarts that asked the operator whether a write was applied
  int tolerated = 0;  // failed flushes the program goes without, posting complete
};

constexpr char kDecision[] = "Befejezetlen könyvelés :";

// Compares the tables after a restart with those of the reference posting.
void Compare(const PostingInstallation& inst,
             const std::map<std::string, std::vector<std::string>>& want, Tally* tally,
             const std::string& what) {
  auto got = Contents(inst);
  // FORG lines by (document, code, line number): twice or missing.
  std::map<std::string, int> have, need;
  for (const Row& r : inst.Rows("forg"))
    ++have[Shown(r.at("BIZ_SZAM")) + "/" + Shown(r.at("MNEM")) + "/" + Shown(r.at("BIZ_TET"))];
  for (const std::string& line : want.at("forg")) {
    // BIZ_SZAM=...|...; rebuild the key from the text.
    auto field = [&](const std::string& name) {
      size_t at = line.find(name + "=");
      size_t end = line.find('|', at);
      return line.substr(at + name.size() + 1, end - at - name.size() - 1);
    };
    ++need[field("BIZ_SZAM") + "/" + field("MNEM") + "/" + field("BIZ_TET")];
  }
  for (const auto& [key, n] : have)
    if (n > need[key]) tally->lines_twice += n - need[key];
  for (const auto& [key, n] : need)
    if (have[key] < n) tally->lines_lost += n - have[key];
  // Document numbers: each pad's serial as far as the reference's.
  if (got.at("biztomb") != want.at("biztomb")) ++tally->numbers_twice;
  bool same = got == want;
  if (!same) ++tally->other;
  std::string diff;
  for (const auto& [table, lines] : want) {
    const auto& have_lines = got[table];
    for (size_t i = 0; i < std::max(lines.size(), have_lines.size()); ++i) {
      const std::string a = i < lines.size() ? lines[i] : "(none)";
      const std::string b = i < have_lines.size() ? have_lines[i] : "(none)";
      if (a != b) diff += table + " " + std::to_string(i + 1) + ":\n  want " + a + "\n  have " + b + "\n";
    }
  }
  EXPECT_TRUE(same) << what << ": the tables differ from a posting that ran through\n" << diff;
  for (const char* t : {"FORG", "SZLAF", "KESZLET", "BIZTOMB", "ARUTOR", "KONYVEL", "PARTNER"})
    EXPECT_TRUE(inst.Check(t).empty()) << what << " " << t << ": " << inst.Check(t).front();
  EXPECT_TRUE(inst.Journals().empty()) << what << ": a journal is left";
}

void Report(const char* test, const Tally& t) {
  std::printf(
      "%s: %d interrupted postings, %d completed at the next start, %d cut off before "
      "anything shared changed and entered again, %d cut off after the posting was complete; "
      "lines applied twice %d, lost %d, numbers used twice %d, other differences %d; "
      "operator decisions asked %d; failed flushes gone without %d\n",
      test, t.runs, t.completed, t.reentered, t.finished, t.lines_twice, t.lines_lost,
      t.numbers_twice, t.other, t.decisions, t.tolerated);
}

class PostingCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    PostingInstallation inst;
    ASSERT_TRUE(inst.ok());
    RunResult r = inst.Run(Posting());
    ASSERT_EQ(r.exit_code, 1) << testing::Dump(r);
    reference_ = Contents(inst);
    ASSERT_EQ(reference_["forg"].size(), 5u);
    // The invoice's report document, waiting for the sender.
    ASSERT_EQ(reference_["navjel"].size(), 1u);
    EXPECT_EQ(reference_["navjel"][0].rfind("01-", 0), 0u) << reference_["navjel"][0];
    EXPECT_NE(reference_["navjel"][0].find(" CREATE WAITING "), std::string::npos);
    // Valid, so that every run compared with it leaves a valid document.
    const std::string& row = reference_["navjel"][0];
    EXPECT_TRUE(nav::Validate(nav::SchemaSet::kInvoiceData, row.substr(row.find('\n') + 1)).ok())
        << row;
  }

  std::map<std::string, std::vector<std::string>> reference_;
};

// Killed at each pass of every fault point, the station started again
// completes the posting with no question asked.
TEST_F(PostingCrash, KilledAtEveryPointCompletesAtTheNextStart) {
  Tally tally;
  std::string points;
  qnb::testing::RunCommand(QNB_POSTDRIVER " --fault-points", &points);
  std::istringstream in(points);
  int names = 0;
  for (std::string point; std::getline(in, point);) {
    ++names;
    for (int pass = 1;; ++pass) {
      const std::string fault = point + ":" + std::to_string(pass);
      PostingInstallation inst;
      ASSERT_TRUE(inst.ok());
      RunResult killed = inst.Run(Posting(), "1", {{"QNB_FAULT", fault}});
      if (killed.exit_code == 1) {
        EXPECT_GT(pass, 1) << point << " is never passed";
        break;  // no such pass: the posting ran through
      }
      ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << fault << "\n" << testing::Dump(killed);
      ++tally.runs;
      RunResult again = inst.Run(Restart());
      EXPECT_EQ(again.exit_code, 0) << fault << "\n" << testing::Dump(again);
      EXPECT_NE(again.FirstShowing(kCompleted), nullptr) << fault << "\n" << testing::Dump(again);
      if (again.exit_code == 0 && again.FirstShowing(kCompleted)) ++tally.completed;
      if (again.FirstShowing(kDecision)) ++tally.decisions;
      Compare(inst, reference_, &tally, fault);
    }
  }
  EXPECT_EQ(names, 18);
  Report("kills", tally);
  EXPECT_EQ(tally.completed, tally.runs);
  EXPECT_EQ(tally.decisions, 0) << "with no other station running nothing is asked";
}

// The calls of each kind a run makes: "read write lock sync open".
std::vector<unsigned long long> Counts(const PostingInstallation& inst, const std::string& keys,
                                       int* exit_code) {
  qnb::testing::TempDir tmp;
  const std::string file = tmp.File("counts");
  RunResult r = inst.Run(keys, "1", {{"QNB_FAULT_FS", "read:999999999:fail"}, {"QNB_FS_COUNTS", file}});
  *exit_code = r.exit_code;
  std::vector<unsigned long long> out(5, 0);
  std::istringstream in(qnb::testing::ReadFileBytes(file));
  for (auto& n : out) in >> n;
  return out;
}

// Each write, lock and flush of the posting failing once: the error is
// shown, the run ends with 2 and keeps the journal, the next start
// completes the posting. The one exception is a flush of a directory the
// program goes without (an index rebuilt whole): the posting runs through.
TEST_F(PostingCrash, EachFailedWriteLockAndFlushIsCompletedAtTheNextStart) {
  int step = 7;
  if (const char* s = std::getenv("QNB_FS_STEP")) step = std::max(1, std::atoi(s));
  PostingInstallation counting;
  ASSERT_TRUE(counting.ok());
  int code = 0;
  // The calls before "Könyvelés" (the run ends waiting for it), and in all.
  const auto before = Counts(counting, Entry() + "{ESC}", &code);
  ASSERT_EQ(code, 99);
  PostingInstallation counting2;
  const auto after = Counts(counting2, Posting(), &code);
  ASSERT_EQ(code, 1);
  Tally tally;
  int unnoticed = 0;
  const char* kinds[] = {"read", "write", "lock", "sync", "open"};
  for (int kind : {1, 2, 3}) {
    std::printf("%s calls of the posting: %llu (%llu to %llu)\n", kinds[kind],
                after[size_t(kind)] - before[size_t(kind)], before[size_t(kind)] + 1,
                after[size_t(kind)]);
    for (unsigned long long n = before[size_t(kind)] + 1; n <= after[size_t(kind)]; n += step) {
      const std::string fault = std::string(kinds[kind]) + ":" + std::to_string(n) + ":fail";
      PostingInstallation inst;
      ASSERT_TRUE(inst.ok());
      RunResult failed = inst.Run(FailingPosting(), "1", {{"QNB_FAULT_FS", fault}});
      if (failed.exit_code == 1 && kind == 3) {
        // A flush the program may go without: the directory of an index
        // rebuilt whole (some network file systems refuse to flush one).
        // The posting ran through, as if nothing had failed.
        ++tally.tolerated;
        Compare(inst, reference_, &tally, fault);
        continue;
      }
      if (failed.exit_code != 2) {
        ++unnoticed;
        ADD_FAILURE() << fault << ": exit " << failed.exit_code << "\n" << testing::Dump(failed);
        continue;
      }
      ++tally.runs;
      const bool journal = !inst.Journals().empty();
      const bool posted = !inst.Rows("forg").empty();
      if (journal) {
        RunResult again = inst.Run(Restart());
        EXPECT_EQ(again.exit_code, 0) << fault << "\n" << testing::Dump(again);
        // A journal cut off in its first entry has nothing to complete.
        if (again.FirstShowing(kCompleted)) ++tally.completed;
        if (again.FirstShowing(kDecision)) ++tally.decisions;
      } else if (posted) {
        ++tally.finished;  // the call failed after the posting was complete
      }
      if (inst.Rows("forg").empty()) {
        // Cut off before its first shared change: the invoice is entered
        // again.
        RunResult anew = inst.Run(Posting());
        EXPECT_EQ(anew.exit_code, 1) << fault << "\n" << testing::Dump(anew);
        ++tally.reentered;
      }
      Compare(inst, reference_, &tally, fault);
    }
  }
  Report("failed calls", tally);
  EXPECT_EQ(unnoticed, 0);
  EXPECT_EQ(tally.decisions, 0) << "a failed call leaves nothing to ask about";
  EXPECT_EQ(tally.completed + tally.reentered + tally.finished, tally.runs);
}

// A station killed after a stock write was journalled and before the
// record was written, and the record changed meanwhile by another station
// (3 more sold): the next start shows the invoice, line, article and
// figures and asks. "Nincs átvezetve": the line is applied to the figures
// as they are now; "Átvezetve": it is taken as done, with the figures the
// journal has for it.
TEST(PostingDecision, ARecordChangedMeanwhileIsAskedAbout) {
  for (bool applied : {false, true}) {
    PostingInstallation inst;
    ASSERT_TRUE(inst.ok());
    ASSERT_NO_FATAL_FAILURE(testing::KillAtStockWriteAndChangeTheRecord(inst));
    RunResult again = inst.Run(std::string(testing::kLogin) +
                               "{UNTIL Befejezetlen könyvelés}{ENTER}{UNTIL Átvezetődött}" +
                               (applied ? "{ENTER}" : "N") + "{UNTIL " + kCompleted +
                               "}{ENTER}{ESC}{ESC}");
    ASSERT_EQ(again.exit_code, 0) << testing::Dump(again);
    const auto* shown = again.FirstShowing("Befejezetlen könyvelés : számla 03000042, 1. tétel");
    ASSERT_NE(shown, nullptr) << testing::Dump(again);
    EXPECT_TRUE(shown->Shows("99900025")) << testing::Dump(again);
    EXPECT_TRUE(shown->Shows("készlet előtte : 10.000 / 600.00")) << testing::Dump(again);
    EXPECT_TRUE(shown->Shows("utána : 9.000 / 540.00"));
    EXPECT_TRUE(shown->Shows("most : 7.000 / 420.00"));
    testing::ExpectFields(inst.StockOf("99900025"),
                          applied ? std::map<std::string, std::string>{{"SAKT_ME", "7"},
                                                                       {"SAKT_ERT", "420"}}
                                  : std::map<std::string, std::string>{{"SAKT_ME", "6"},
                                                                       {"SAKT_ERT", "360"},
                                                                       {"ERT_ME", "-1"}},
                          applied ? "taken as applied" : "applied now");
    const std::vector<Row> forg = inst.Rows("forg");
    ASSERT_EQ(forg.size(), 1u);
    testing::ExpectFields(forg[0], {{"SAKT_ME", applied ? "9" : "6"}, {"BIZ_SZAM", "03000042"}},
                          "FORG");
    EXPECT_EQ(inst.Rows("szlaf").size(), 1u);
    EXPECT_EQ(inst.Pad("01", "03"), 42);
    EXPECT_TRUE(inst.Journals().empty());
  }
}

}  // namespace
}  // namespace qnb::shell

namespace qnb::shell {
namespace {

// Sets the serial of a document pad, as another station's reservations do.
void SetPad(const testing::PostingInstallation& inst, const std::string& key, double sorsz) {
  testing::InstallationTables t(inst.dir());
  ASSERT_TRUE(t.Open("BIZTOMB").ok());
  ASSERT_TRUE(t.db().Seek(data::Value::Char(key)).ok());
  ASSERT_TRUE(t.db().cur().found());
  ASSERT_TRUE(t.db().FLock().ok());
  ASSERT_TRUE(t.db().Replace("SORSZ", data::Value::Num(sorsz)).ok());
  ASSERT_TRUE(t.db().Unlock().ok());
  EXPECT_TRUE(t.Close());
}

// A station killed after the reservation of a number was journalled and
// before the pad was written, and two numbers taken meanwhile by another
// station: the next start shows the pad and its serials and asks. "Nincs
// átvezetve": the number is reported as one this posting did not get (it
// is missing from the pad if it was taken after all), and the posting
// reserves the next free one.
TEST(PostingDecision, APadChangedMeanwhileIsAskedAboutAndTheNumberReported) {
  testing::PostingInstallation inst;
  ASSERT_TRUE(inst.ok());
  RunResult killed = inst.Run(Header() + Item("99900025", "1") + Post(), "1",
                              {{"QNB_FAULT", "pad-write"}});
  ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << testing::Dump(killed);
  ASSERT_EQ(inst.Pad("01", "03"), 41);
  ASSERT_NO_FATAL_FAILURE(SetPad(inst, "0103", 43));
  RunResult again = inst.Run(std::string(testing::kLogin) +
                             "{UNTIL Befejezetlen könyvelés}{ENTER}{UNTIL Átvezetődött}N"
                             "{UNTIL kimarad a bizonylattömbből}{ENTER}{UNTIL " +
                             kCompleted + "}{ENTER}{ESC}{ESC}");
  ASSERT_EQ(again.exit_code, 0) << testing::Dump(again);
  const auto* shown = again.FirstShowing("Befejezetlen könyvelés : bizonylattömb 01/03");
  ASSERT_NE(shown, nullptr) << testing::Dump(again);
  EXPECT_TRUE(shown->Shows("sorszám előtte : 41, utána : 42, most : 43")) << testing::Dump(again);
  const auto* reported = again.FirstShowing("03000042 számot nem ez a könyvelés kapta meg");
  ASSERT_NE(reported, nullptr) << testing::Dump(again);
  EXPECT_TRUE(reported->Shows("kimarad a bizonylattömbből : 01/03")) << testing::Dump(again);
  const std::vector<Row> forg = inst.Rows("forg");
  ASSERT_EQ(forg.size(), 1u);
  testing::ExpectFields(forg[0], {{"BIZ_SZAM", "03000044"}, {"SAKT_ME", "9"}}, "FORG");
  testing::ExpectFields(inst.Rows("szlaf").at(0), {{"BIZ_SZAM", "03000044"}}, "SZLAF");
  EXPECT_EQ(inst.Pad("01", "03"), 44);
  testing::ExpectFields(inst.StockOf("99900025"), {{"SAKT_ME", "9"}}, "stock once");
  EXPECT_TRUE(inst.Journals().empty());
}

// During a monthly close a posting cut off is left alone and the operator
// is told; the first start after the close completes it.
TEST(PostingRecovery, AMonthlyCloseLeavesTheJournalAlone) {
  testing::PostingInstallation inst;
  ASSERT_TRUE(inst.ok());
  RunResult killed = inst.Run(Header() + Item("99900025", "1") + Post(), "1",
                              {{"QNB_FAULT", "stock-posted"}});
  ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << testing::Dump(killed);
  inst.SetMem("zar.mem", "Z_IDOSZAK", "L", "T");
  RunResult closed = inst.Run(std::string(testing::kLogin) +
                              "{UNTIL HAVI ZÁRÁS}{ENTER}{UNTIL Befejezetlen könyvelés maradt}{ENTER}");
  EXPECT_EQ(closed.exit_code, 0) << testing::Dump(closed);
  EXPECT_EQ(inst.Journals().size(), 1u);
  EXPECT_TRUE(inst.Rows("forg").empty());
  testing::ExpectFields(inst.StockOf("99900025"), {{"SAKT_ME", "9"}}, "stock posted before the kill");

  inst.SetMem("zar.mem", "Z_IDOSZAK", "L", "F");
  RunResult again = inst.Run(Restart());
  EXPECT_EQ(again.exit_code, 0) << testing::Dump(again);
  EXPECT_NE(again.FirstShowing(kCompleted), nullptr) << testing::Dump(again);
  testing::ExpectFields(inst.Rows("forg").at(0), {{"BIZ_SZAM", "03000042"}, {"SAKT_ME", "9"}}, "FORG");
  testing::ExpectFields(inst.StockOf("99900025"), {{"SAKT_ME", "9"}}, "stock once");
  EXPECT_TRUE(inst.Journals().empty());
}

}  // namespace
}  // namespace qnb::shell

namespace qnb::shell {
namespace {

// A station killed around a journalled write (of the pad or of the stock
// record), and a station that was already running before the kill posting
// the same article from the same pad before the first one is started
// again: the running station settles the write left open before it writes
// the record itself, so the completion never takes the other station's
// change for its own. Two numbers, each invoice once, stock = start + both
// sales, nothing asked.
//
// The second station is "already running" as it is for real: while it
// starts, the test holds the dead journal's lock (as a station completing
// it would), so its start leaves the journal alone; once the station has
// taken "Könyvelés" (and waits for the posting lock, which the test holds
// too) the posting lock is let go, and the journal's lock once the
// station's own journal is there.
TEST(PostingRecovery, AWriteLeftOpenIsSettledBeforeAnotherStationWritesTheRecord) {
  const std::string sale = Header() + Item("99900025", "1") + Post();
  int cases = 0;
  for (const char* point : {"pad-write", "pad-written", "stock-write", "stock-written"}) {
    for (int pass = 1;; ++pass) {
      const std::string fault = std::string(point) + ":" + std::to_string(pass);
      PostingInstallation inst;
      ASSERT_TRUE(inst.ok());
      {
        // Whether there is such a pass at all.
        RunResult killed = inst.Run(sale, "1", {{"QNB_FAULT", fault}});
        if (killed.exit_code == 1) {
          EXPECT_GT(pass, 1) << point << " is never passed";
          break;
        }
        ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << fault << "\n" << testing::Dump(killed);
      }
      ++cases;
      ASSERT_EQ(inst.Journals().size(), 1u) << fault;
      auto journal = data::File::Open(inst.Data(inst.Journals().front()), data::OpenFlags::kReadWrite);
      ASSERT_TRUE(journal.ok()) << fault;
      ASSERT_TRUE(journal->TryLock(stock::kJournalLockOffset, 1, data::LockMode::kExclusive).ok());

      testing::HeldPostingLock posting_lock(inst.dir());
      ASSERT_TRUE(posting_lock.ok());

      qnb::testing::TempDir tmp;
      qnb::testing::Spawned second = inst.Spawn(sale, tmp, "2");
      EXPECT_TRUE(testing::AwaitScreen(tmp.File("screen"), testing::TookPosting("100.00")))
          << fault << ": the second station never took \"Könyvelés\"";
      // Its posting begins while the dead journal still looks held (a
      // writer that meets it then waits, its locks let go), and goes on
      // once the journal's lock is free.
      ASSERT_TRUE(posting_lock.Release());
      (void)testing::Eventually([&] { return inst.Journals().size() >= 2; });
      journal->Close();
      const int code = qnb::testing::WaitProgram(second, 120000);
      const std::string screen = qnb::testing::ReadFileBytes(tmp.File("screen"));
      EXPECT_EQ(code, 1) << fault << "\n" << screen;
      EXPECT_EQ(screen.find(kDecision), std::string::npos) << fault << "\n" << screen;

      RunResult again = inst.Run(Restart());
      EXPECT_EQ(again.exit_code, 0) << fault << "\n" << testing::Dump(again);
      EXPECT_NE(again.FirstShowing(kCompleted), nullptr) << fault << "\n" << testing::Dump(again);
      EXPECT_EQ(again.FirstShowing(kDecision), nullptr) << fault << "\n" << testing::Dump(again);

      std::multiset<std::string> numbers;
      for (const Row& r : inst.Rows("forg")) numbers.insert(Shown(r.at("BIZ_SZAM")));
      EXPECT_EQ(numbers, (std::multiset<std::string>{"03000042", "03000043"})) << fault;
      std::multiset<std::string> summaries;
      for (const Row& r : inst.Rows("szlaf")) summaries.insert(Shown(r.at("BIZ_SZAM")));
      EXPECT_EQ(summaries, (std::multiset<std::string>{"03000042", "03000043"})) << fault;
      EXPECT_EQ(inst.Pad("01", "03"), 43) << fault;
      testing::ExpectFields(inst.StockOf("99900025"), {{"SAKT_ME", "8"}, {"SAKT_ERT", "480"}},
                            fault + ": both sales on stock");
      for (const char* t : {"FORG", "SZLAF", "KESZLET", "BIZTOMB"})
        EXPECT_TRUE(inst.Check(t).empty()) << fault << " " << t << ": " << inst.Check(t).front();
      EXPECT_TRUE(inst.Journals().empty()) << fault;
    }
  }
  std::printf("writes left open and settled by a second station: %d\n", cases);
  EXPECT_GE(cases, 4);
}

}  // namespace
}  // namespace qnb::shell

namespace qnb::shell {
namespace {

// Runs `keys` with the postdriver as station 1 while this process holds the
// posting lock; once the station has taken "Könyvelés" (and waits for the
// lock) another station's invoice takes 03000042 (the pad set to 42), and
// the lock is let go: the number in the station's header is gone by the
// time it posts. Returns the exit code; `screen` gets the screen log.
int PostWithNumberTakenMeanwhile(const PostingInstallation& inst, const std::string& keys,
                                 const std::map<std::string, std::string>& env,
                                 std::string* screen) {
  testing::HeldPostingLock posting_lock(inst.dir());
  EXPECT_TRUE(posting_lock.ok());
  qnb::testing::TempDir tmp;
  qnb::testing::Spawned station = inst.Spawn(keys, tmp, "1", env);
  EXPECT_TRUE(testing::AwaitScreen(tmp.File("screen"), testing::TookPosting("100.00")))
      << "the station never took \"Könyvelés\"";
  SetPad(inst, "0103", 42);
  EXPECT_TRUE(posting_lock.Release());
  const int code = qnb::testing::WaitProgram(station, 120000);
  *screen = qnb::testing::ReadFileBytes(tmp.File("screen"));
  return code;
}

// Once the final number is known the header shows it, through the remarks
// and the print, not the number it showed during entry.
TEST(PostingNumber, TheHeaderShowsTheFinalNumber) {
  PostingInstallation inst;
  ASSERT_TRUE(inst.ok());
  std::string screen;
  ASSERT_EQ(PostWithNumberTakenMeanwhile(inst, Header() + Item("99900025", "1") + Post(), {},
                                         &screen),
            1)
      << screen;
  int remarks = 0;
  for (const auto& snap : qnb::testing::ParseScreenLog(screen)) {
    if (!snap.Shows("M E G J")) continue;
    ++remarks;
    EXPECT_NE(snap.Row(5).find("03000043"), std::string::npos) << snap.Row(5);
  }
  EXPECT_GT(remarks, 0) << screen;
  testing::ExpectFields(inst.Rows("szlaf").at(0), {{"BIZ_SZAM", "03000043"}}, "SZLAF");
}

// A station killed late in its posting, whose provisional number another
// station took while it waited for the posting lock: the next start
// completes it and prints it under the number SZLAF holds, with SZLAF's
// amount, never under the provisional one.
TEST(PostingRecovery, ACompletedPostingPrintsUnderItsFinalNumber) {
  const std::string sale = Header() + Item("99900025", "1") + Post();
  for (const char* point : {"szlaf-append", "szlaf-appended", "posted", "remarks-given"}) {
    SCOPED_TRACE(point);
    PostingInstallation inst;
    ASSERT_TRUE(inst.ok());
    std::string screen;
    ASSERT_EQ(PostWithNumberTakenMeanwhile(inst, sale, {{"QNB_FAULT", point}}, &screen),
              128 + SIGKILL)
        << screen;
    RunResult again = inst.RunProgram(std::string(testing::kLogin) + "{UNTIL " + kCompleted +
                                      "}{ENTER}{UNTIL Lista kimenet}n{UNTIL Sikerült}I{ESC}{ESC}");
    EXPECT_EQ(again.exit_code, 0) << testing::Dump(again);
    const auto* done = again.FirstShowing(kCompleted);
    ASSERT_NE(done, nullptr) << testing::Dump(again);
    EXPECT_TRUE(done->Shows("A(z) 03000043 számú számla")) << testing::Dump(again);
    const std::vector<Row> szlaf = inst.Rows("szlaf");
    ASSERT_EQ(szlaf.size(), 1u);
    testing::ExpectFields(szlaf[0], {{"BIZ_SZAM", "03000043"}, {"FIZOSSZ", "-100"}}, "SZLAF");
    const std::string printed = inst.Printer(1);
    EXPECT_NE(printed.find("01-03000043"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("01-03000042"), std::string::npos) << printed;
    EXPECT_NE(printed.find(qnb::testing::Cp("FIZETENDŐ VÉGÖSSZEG :         100.00 Ft")),
              std::string::npos)
        << printed;
    EXPECT_TRUE(inst.Journals().empty());
  }
}

}  // namespace
}  // namespace qnb::shell
