// The stock posting step on its own: lines whose article went missing after
// the movement lines were built are dropped with the invoice's totals
// computed again; with none left nothing is posted; a pad that gives no
// number is asked again and nothing is appended meanwhile; a posting killed
// after its journal was begun is completed into the input and tables of
// one that ran through, and a write the journal cannot settle is decided
// by the operator; and the posting journal reads back what was written, up
// to a torn last entry.
#include "stock/stock_posting.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "data/fault_point.h"
#include "foundation/netuse.h"
#include "foundation/vars.h"
#include "stock/journal_settle.h"
#include "stock/movements.h"
#include "stock/numbering.h"
#include "stock/posting_operator.h"
#include "stock/picker_rig.h"
#include "stock/print_hooks.h"
#include "support/counting_file_system.h"
#include "support/processes.h"
#include "support/scoped_file_system.h"
#include "support/temp_dir.h"

namespace qnb::stock {
namespace {

using data::Value;
using testing::C;
using testing::L;
using testing::N;
using testing::PickerRig;
using ::qnb::testing::Row;

// The operator of a test: counts what posting tells it and answers as
// set, in place of the screen.
class TestOperator : public PostingOperator {
 public:
  int retries = 0;               // empty reservations to try again
  int empty_reservations = 0;    // RetryReservation calls
  int record_busy = 0;           // StockRecordBusy calls
  std::function<void()> on_record_busy;
  std::optional<bool> applied;     // the answer to WasApplied; unset: not to be asked
  std::vector<std::string> asked;  // what WasApplied was shown

  void StockTableBusy() override { ADD_FAILURE() << "KESZLET busy"; }
  void StockRecordBusy() override {
    ++record_busy;
    if (on_record_busy) on_record_busy();
  }
  void TableBusy(std::string_view table) override { ADD_FAILURE() << table << " busy"; }
  bool RetryReservation() override { return ++empty_reservations <= retries; }
  bool WasApplied(std::string_view what) override {
    asked.emplace_back(what);
    if (!applied) ADD_FAILURE() << "asked: " << what;
    return applied.value_or(false);
  }
  bool InvoicePrinted() override { return true; }
};

// An invoice of two articles in the station's work tables (data
// directory), built by FORG_K and SZLAF_K, every table but MNEM closed as
// posting closes them before the stock posting.
class StockPosting : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.MakeTable("MNEM", "mnem",
                   {{{"MNEM", C("2322")}, {"GYUJT_J", C("3")}, {"LIS_JEL", C("SZAMLA")},
                     {"BIZ_TJ", C("03")}}});
    rig_.MakeTable("BIZTOMB", "biztomb",
                   {{{"RAKTAR", C("01")}, {"BIZTIP", C("03")}, {"SORSZ", N(41)}}});
    rig_.MakeTable("ARUTOR", "arutor",
                   {Article("P25", 25, 60, 100), Article("P27", 27, 80, 127)});
    rig_.MakeTable("KESZLET", "keszlet",
                   {{{"ARUKOD", C("P25")}, {"RAKTAR", C("01")}, {"SAKT_ME", N(10)}, {"SAKT_ERT", N(600)}},
                    {{"ARUKOD", C("P27")}, {"RAKTAR", C("01")}, {"SAKT_ME", N(5)}, {"SAKT_ERT", N(400)}}});
    for (const char* t : {"FORG", "SZLAF", "SZOLGAL"}) rig_.MakeTable(t, data::AsciiLower(t), {});
  }

  static Row Article(const std::string& code, double afa, double nyilv, double fogy) {
    return {{"ARUKOD", C(code)}, {"ARUNEV", C("ÁRU " + code)}, {"MIN_KOD", C("1")},
            {"AFA_JEL", C("I")}, {"AFA_SZAZ", N(afa)},       {"NYILV_AR", N(nyilv)},
            {"FOGY_AR", N(fogy)}, {"KKOD", C("K1")}};
  }

  // A fresh console on the station's work tables (made empty when `make`,
  // else as they are), with the posting's variables and numbering.
  void Station(const std::string& script, bool make) {
    rig_.Start(script);
    usage_prints_ = 0;
    foundation::Runtime& rt = rig_.r();
    for (auto [var, file, layout] : {std::tuple{"W_FEJF", "w3__f_", "W_FEJF"},
                                     {"W_TETF", "w3__t_", "W_TETF"},
                                     {"W_FORG", "w3_f__", "FORG"},
                                     {"W_SZLAF", "w3_sz__", "SZLAF"}}) {
      if (make) rig_.MakeTable(layout, file, {});
      rig_.Set(var, C(file));
      foundation::AssignOrCreatePublic(rt, "OK_USE", L(true));
      ASSERT_TRUE(foundation::VI_NETUSE(rt, "?", "E", 10, file, "", data::AsciiUpper(file)));
    }
    const double rates[5] = {27, 25, 18, 5, 0};
    for (int i = 0; i < 5; ++i) rig_.Set("V_AFA" + std::to_string(i + 1), N(rates[i]));
    rig_.Set("V_ZELMOR", L(false));
    rig_.Set("W_LIS_JEL", C("SZAMLA"));
    rig_.Set("W_GYUJT_J", C("3"));
    rig_.Set("W_NYILV_KO", C("0001"));
    rig_.Set("HIBA", L(false));
    rig_.Set("PT_NEGATIV", L(false));
    RegisterNumberingRoutines(rt);
    Printing(rt).document = [this](foundation::Runtime&, std::string_view, bool,
                                   std::string_view) {
      ++usage_prints_;
      return data::Status();
    };
  }

  // The invoice of Build gets a service (SRV, its material 2 of P25 each):
  // with it an offset line (6801) and a usage line (3182), each document
  // numbered from its own pad.
  void WithService() {
    service_ = true;
    rig_.MakeTable("MNEM", "mnem",
                   {{{"MNEM", C("2322")}, {"GYUJT_J", C("3")}, {"LIS_JEL", C("SZAMLA")},
                     {"BIZ_TJ", C("03")}},
                    {{"MNEM", C("6801")}, {"BIZ_TJ", C("68")}},
                    {{"MNEM", C("3182")}, {"BIZ_TJ", C("31")}}});
    rig_.MakeTable("BIZTOMB", "biztomb",
                   {{{"RAKTAR", C("01")}, {"BIZTIP", C("03")}, {"SORSZ", N(41)}},
                    {{"RAKTAR", C("01")}, {"BIZTIP", C("68")}, {"SORSZ", N(7)}},
                    {{"RAKTAR", C("01")}, {"BIZTIP", C("31")}, {"SORSZ", N(3)}}});
    Row srv = Article("SRV", 27, 0, 254);
    srv["MIN_KOD"] = C("7");
    rig_.MakeTable("ARUTOR", "arutor",
                   {Article("P25", 25, 60, 100), Article("P27", 27, 80, 127), srv});
    rig_.MakeTable("SZOLGAL", "szolgal",
                   {{{"ARUKOD", C("SRV")}, {"ARUKOD1", C("P25")}, {"MENNY", N(2)}}});
  }

  // The invoice built; `missing` articles then deleted from ARUTOR.
  void Build(const std::string& script, const std::vector<std::string>& missing) {
    Station(script, true);
    foundation::Runtime& rt = rig_.r();
    data::Engine& db = rig_.db();
    ::qnb::testing::AppendRecord(db, "W3__F_",
                                 {{"D_MNEM", C("2322")}, {"D_RAKT", C("01")},
                                  {"D_BIZ_DAT", Value::Date(data::JdnFromYmd(2026, 5, 4))},
                                  {"D_PARTN", C("0001")}, {"D_FIZMOD", C("2")},
                                  // A referenced document, as a return's original.
                                  {"D_HIV_BIZ", C("03000007")},
                                  {"D_HIV_DAT", Value::Date(data::JdnFromYmd(2026, 4, 30))}});
    std::vector<std::tuple<const char*, double, double, const char*>> items = {
        {"P25", 100.0, 25.0, "1"}, {"P27", 127.0, 27.0, "1"}};
    for (int i = 0; i < more_lines_; ++i) items.emplace_back("P25", 100.0, 25.0, "1");
    if (service_) {
      items.emplace_back("SRV", 254.0, 27.0, "7");
      ASSERT_TRUE(foundation::VI_NETUSE(rt, "?", "", 10, "SZOLGAL", "*"));
    }
    for (auto [code, price, afa, min_kod] : items)
      ::qnb::testing::AppendRecord(db, "W3__T_",
                                   {{"D_ARUKOD", C(code)}, {"D_MINKOD", C(min_kod)}, {"D_MENNY", N(1)},
                                    {"D_FOGY_AR", N(price)}, {"D_FOGY_ART", N(price)},
                                    {"D_AFA_JEL", C("I")}, {"D_AFA_SZAZ", N(afa)},
                                    {"D_ENGF_SZA", C("     ")}, {"D_ME", C("db")}});
    ASSERT_TRUE(FORG_K(rt));
    ASSERT_TRUE(SZLAF_K(rt));
    ASSERT_TRUE(db.Select("ARUTOR").ok());
    for (const std::string& code : missing) {
      ASSERT_TRUE(db.Seek(C(code)).ok());
      ASSERT_TRUE(db.cur().found()) << code;
      ASSERT_TRUE(db.RLock().ok());
      ASSERT_TRUE(db.Delete().ok());
      ASSERT_TRUE(db.Unlock().ok());
    }
    foundation::CLOSE_KIVE(rt, ";mnem;");
  }

  // `in` holds what the shared tables were given by the posting of the
  // invoice Build makes: the final number, every line as appended to FORG
  // (its kind, numbered, with its references and the stock after it, the
  // article's name from ARUTOR) and the summary as appended to SZLAF; the
  // header as the header work table has it.
  void ExpectAsPosted(const PostingInput& in) {
    EXPECT_EQ(in.number, "03000042");
    EXPECT_EQ(in.header.movement_code, "2322");
    EXPECT_EQ(in.header.warehouse, "01");
    EXPECT_EQ(in.header.partner, "0001");
    EXPECT_EQ(in.header.payment_mode, "2");
    EXPECT_EQ(in.header.date, data::JdnFromYmd(2026, 5, 4));
    EXPECT_EQ(in.header.reference, "03000007");
    EXPECT_EQ(in.header.reference_date, data::JdnFromYmd(2026, 4, 30));

    std::map<std::string, std::string> names;
    for (const Row& a : Table("arutor")) names[a.at("ARUKOD").str()] = a.at("ARUNEV").str();
    const std::vector<Row> forg = Table("forg");
    ASSERT_EQ(forg.size(), service_ ? 5u : 2u);
    ASSERT_EQ(in.lines.size(), forg.size());
    const std::map<std::string, LineKind> kinds = {
        {"2322", LineKind::kInvoice}, {"6801", LineKind::kOffset}, {"3182", LineKind::kUsage}};
    std::set<std::string> numbers;
    for (size_t i = 0; i < forg.size(); ++i) {
      const PostingLine& line = in.lines[i];
      const Row& row = forg[i];
      SCOPED_TRACE(row.at("ARUKOD").str());
      EXPECT_EQ(line.kind, kinds.at(row.at("MNEM").str()));
      EXPECT_EQ(line.code, row.at("MNEM").str());
      EXPECT_EQ(line.warehouse, row.at("RAKTAR").str());
      EXPECT_EQ(line.article, row.at("ARUKOD").str());
      EXPECT_EQ(line.article_name, names.at(row.at("ARUKOD").str()));
      EXPECT_EQ(line.line_number, row.at("BIZ_TET").str());
      EXPECT_EQ(line.number, row.at("BIZ_SZAM").str());
      if (line.kind == LineKind::kInvoice) {
        EXPECT_EQ(line.number, "03000042");
      }
      numbers.insert(line.number);
      EXPECT_EQ(line.reference, row.at("BEL_BIZ").str());
      EXPECT_EQ(line.reference_date, row.at("BELB_DAT").date());
      EXPECT_EQ(line.unit, row.at("ME").str());
      for (auto [value, field] : {std::pair{line.quantity, "MENNY"},
                                  {line.price, "FOGY_AR"},
                                  {line.net_price, "NFOGY_AR"},
                                  {line.net_value, "NFOGY_ERT"},
                                  {line.vat_rate, "AFA_SZAZ"},
                                  {line.vat_value, "AFA_ERT"},
                                  {line.discount, "E_F_ERT"},
                                  {line.stock_quantity, "SAKT_ME"},
                                  {line.stock_value, "SAKT_ERT"}})
        EXPECT_DOUBLE_EQ(value, row.at(field).num()) << field;
    }
    EXPECT_EQ(numbers.size(), service_ ? 3u : 1u) << "a number of its own for each document";
    EXPECT_EQ(in.lines[0].line_number, "001");
    EXPECT_EQ(in.lines[1].line_number, "002");
    EXPECT_EQ(in.lines[0].stock_quantity, 9);

    const std::vector<Row> szlaf = Table("szlaf");
    ASSERT_EQ(szlaf.size(), 1u);
    const PostingSummary& sum = in.summary;
    EXPECT_EQ(sum.number, szlaf[0].at("BIZ_SZAM").str());
    EXPECT_EQ(sum.number, "03000042");
    EXPECT_EQ(sum.partner, szlaf[0].at("PARTNER").str());
    EXPECT_EQ(sum.payment_mode, szlaf[0].at("FIZMOD").str());
    EXPECT_EQ(sum.date, szlaf[0].at("BIZ_DAT").date());
    EXPECT_EQ(szlaf[0].at("HIV_BIZ").str(), "03000007");
    EXPECT_EQ(szlaf[0].at("HIVBIZ_DAT").date(), data::JdnFromYmd(2026, 4, 30));
    for (auto [value, field] : {std::pair{sum.net, "ARUERT"},
                                {sum.vat, "ARUAFA"},
                                {sum.payable, "FIZOSSZ"},
                                {sum.outside_vat, "ADOALM"},
                                {sum.discount, "ENG_ERT"},
                                {sum.discount_vat, "E_F_AFA"}})
      EXPECT_DOUBLE_EQ(value, szlaf[0].at(field).num()) << field;
    for (int i = 0; i < 5; ++i) {
      EXPECT_DOUBLE_EQ(sum.rate_net[i], szlaf[0].at("ADOAL" + std::to_string(i + 1)).num()) << i;
      EXPECT_DOUBLE_EQ(sum.rate_vat[i], szlaf[0].at("ADO" + std::to_string(i + 1)).num()) << i;
    }
    EXPECT_NE(sum.payable, 0);
  }

  std::vector<Row> Table(const std::string& file) {
    std::vector<Row> out;
    auto t = data::DbfTable::Open(rig_.DataFile(file + ".dbf"), data::ShareMode::kShared);
    EXPECT_TRUE(t.ok()) << file;
    if (!t.ok()) return out;
    std::string rec;
    for (uint32_t r = 1; r <= (*t)->record_count(); ++r) {
      EXPECT_TRUE((*t)->ReadRecord(r, &rec).ok());
      if (data::DbfTable::IsDeletedFlag(rec)) continue;
      Row row;
      for (size_t i = 0; i < (*t)->fields().size(); ++i)
        row[(*t)->fields()[i].name] = *(*t)->GetField(int(i), rec);
      out.push_back(row);
    }
    return out;
  }

  bool JournalThere() { return access(rig_.DataFile("w3_post.jrn").c_str(), F_OK) == 0; }

  // The invoice built and posted by a station of its own, killed at the
  // n-th pass of its posting through fault point `point` (1 unless given
  // as "name:n"); its exit code (128 + 9 when killed there).
  int PostCutOff(const std::string& point) {
    ::qnb::testing::Child station([&](::qnb::testing::Child&) {
      const size_t colon = point.find(':');
      const std::string name = point.substr(0, colon);
      const int nth = colon == std::string::npos ? 1 : std::stoi(point.substr(colon + 1));
      const int before = PassesSoFar(name);
      if (before < 0) return 2;
      setenv(data::kFaultPointEnvVar, (name + ":" + std::to_string(before + nth)).c_str(), 1);
      Build("{ENTER}{ENTER}", {});
      if (::testing::Test::HasFatalFailure()) return 2;
      const PostingOutcome outcome =
          KESZLET2_K(rig_.r(), "W3_F__", "W3_SZ__", kPostingProgram);
      return outcome == PostingOutcome::kPosted ? 0 : 1;
    });
    return station.Wait();
  }

  // The passes through fault point `point` this process has made so far
  // (its earlier postings count: the points count over a process's life),
  // found by a process forked for each count, killed at the pass after
  // it; -1 when not found.
  static int PassesSoFar(const std::string& point) {
    for (int n = 1; n <= 10000; ++n) {
      std::fflush(nullptr);
      const pid_t pid = fork();
      if (pid == 0) {
        setenv(data::kFaultPointEnvVar, (point + ":" + std::to_string(n)).c_str(), 1);
        data::FaultPoint(point);
        _exit(0);
      }
      int status = 0;
      if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
      if (WIFSIGNALED(status)) return n - 1;
    }
    return -1;
  }

  // The next start of the station: its journal claimed and the posting
  // completed (ResumePosting); `before` runs on the fresh console first.
  bool Complete(const std::function<void()>& before = {}) {
    Station("{ENTER}{ENTER}", false);
    if (before) before();
    foundation::CLOSE_KIVE(rig_.r(), ";mnem;");  // as posting leaves them
    const std::vector<std::string> journals = PostingJournals(rig_.r());
    EXPECT_EQ(journals.size(), 1u);
    if (journals.size() != 1 || !Active(rig_.r()).Claim(rig_.r(), journals[0])) return false;
    bool done = false;
    rig_.Run("completion", [&] { done = ResumePosting(rig_.r()); });
    return done;
  }

  // A TestOperator put in place for the rest of the test.
  TestOperator& UseTestOperator() {
    auto op = std::make_unique<TestOperator>();
    TestOperator& o = *op;
    SetPostingOperator(rig_.r(), std::move(op));
    operator_set_ = true;
    return o;
  }

  void TearDown() override {
    if (operator_set_) SetPostingOperator(rig_.r(), nullptr);
  }

  PickerRig rig_;
  bool operator_set_ = false;
  bool service_ = false;   // Build adds the service of WithService
  int more_lines_ = 0;     // Build adds as many more lines of P25
  int usage_prints_ = 0;   // usage documents printed since the last Station
};

// The line of P27, whose article went missing, is dropped with the warning;
// the summary is P25's alone: 100 at 25 % is 80 net and 20 VAT.
TEST_F(StockPosting, LinesOfMissingArticlesAreDroppedAndTheTotalsComputedAgain) {
  Build("{ENTER}{ENTER}", {"P27"});
  PostingOutcome outcome = PostingOutcome::kRefused;
  rig_.Run("posting", [&] { outcome = KESZLET2_K(rig_.r(), "W3_F__", "W3_SZ__", kPostingProgram); });
  ASSERT_EQ(outcome, PostingOutcome::kPosted);
  EXPECT_TRUE(rig_.Showed("hibás termékkódot"));
  const std::vector<Row> forg = Table("forg");
  ASSERT_EQ(forg.size(), 1u);
  EXPECT_EQ(data::RTrim(forg[0].at("ARUKOD").str()), "P25");
  EXPECT_EQ(forg[0].at("BIZ_TET").str(), "001");
  EXPECT_EQ(forg[0].at("BIZ_SZAM").str(), "03000042");
  const std::vector<Row> szlaf = Table("szlaf");
  ASSERT_EQ(szlaf.size(), 1u);
  EXPECT_EQ(szlaf[0].at("ARUERT").num(), -80);
  EXPECT_EQ(szlaf[0].at("ARUAFA").num(), -20);
  EXPECT_EQ(szlaf[0].at("ADOAL2").num(), -80);
  EXPECT_EQ(szlaf[0].at("ADO2").num(), -20);
  EXPECT_EQ(szlaf[0].at("ADOAL1").num(), 0);
  EXPECT_EQ(szlaf[0].at("FIZOSSZ").num(), -100);
  // The stock of P27 is untouched.
  for (const Row& k : Table("keszlet"))
    if (data::RTrim(k.at("ARUKOD").str()) == "P27") {
      EXPECT_EQ(k.at("SAKT_ME").num(), 5);
    }
  // The journal stays for the remarks and the print of the caller.
  ASSERT_TRUE(Active(rig_.r()).journalled());
  EXPECT_TRUE(JournalThere());
  ASSERT_TRUE(Active(rig_.r()).journal().Remove().ok());
  Active(rig_.r()).Release();
}

// After a posting its input holds what the shared tables were given
// (ExpectAsPosted).
TEST_F(StockPosting, TheInputAfterAPostingHoldsTheNumberTheLinesAndTheTotals) {
  Build("{ENTER}{ENTER}", {});
  PostingOutcome outcome = PostingOutcome::kRefused;
  rig_.Run("posting", [&] { outcome = KESZLET2_K(rig_.r(), "W3_F__", "W3_SZ__", kPostingProgram); });
  ASSERT_EQ(outcome, PostingOutcome::kPosted);
  ActivePosting& ap = Active(rig_.r());
  ExpectAsPosted(ap.input);

  ASSERT_TRUE(ap.journal().Remove().ok());
  ap.Release();
}

// MNEM is read for what the posting needs of it (the numbering), not again
// for each line: an invoice of eight lines reads it as often as one of two.
TEST_F(StockPosting, MnemIsNotReadAgainForEachLine) {
  ::qnb::testing::CountingFileSystem fs;
  ::qnb::testing::ScopedFileSystem counting(fs);
  std::vector<int> calls;
  for (int more : {0, 6}) {
    more_lines_ = more;
    Build("{ENTER}{ENTER}", {});
    fs.Reset();
    PostingOutcome outcome = PostingOutcome::kRefused;
    rig_.Run("posting", [&] { outcome = KESZLET2_K(rig_.r(), "W3_F__", "W3_SZ__", kPostingProgram); });
    ASSERT_EQ(outcome, PostingOutcome::kPosted);
    EXPECT_EQ(Table("forg").size(), more ? 10u : 2u);  // both postings' lines
    calls.push_back(fs.ReadsOf("/mnem.dbf") + fs.ReadsOf("/mnem1.ntx") + fs.LocksOf("/mnem1.ntx"));
    ASSERT_TRUE(Active(rig_.r()).journal().Remove().ok());
    Active(rig_.r()).Release();
  }
  EXPECT_EQ(calls[0], calls[1]);
}

// The journals of the data directory, whatever the case of their names,
// in station order; each look costs one listing of the directory, however
// many journals there are or are not.
TEST_F(StockPosting, PostingJournalsAreFoundInOneListing) {
  Station("", true);
  for (const char* name : {"W5_POST.JRN", "w1_post.jrn", "wx_post.jrn.new", "w12_post.jrn"})
    ::qnb::testing::WriteFileBytes(rig_.DataFile(name), "");
  ::qnb::testing::CountingFileSystem fs;
  ::qnb::testing::ScopedFileSystem counting(fs);
  for (int look = 1; look <= 2; ++look) {
    EXPECT_EQ(PostingJournals(rig_.r()),
              (std::vector<std::string>{rig_.DataFile("w1_post.jrn"), rig_.DataFile("W5_POST.JRN")}));
    EXPECT_EQ(fs.Listings(), look);
  }
}

// Every line dropped: nothing on stock, no number, nothing appended, no
// journal.
TEST_F(StockPosting, WithNoLineLeftNothingIsPosted) {
  Build("{ENTER}{ENTER}", {"P25", "P27"});
  PostingOutcome outcome = PostingOutcome::kPosted;
  rig_.Run("posting", [&] { outcome = KESZLET2_K(rig_.r(), "W3_F__", "W3_SZ__", kPostingProgram); });
  EXPECT_EQ(outcome, PostingOutcome::kNothingLeft);
  EXPECT_TRUE(Table("forg").empty());
  EXPECT_TRUE(Table("szlaf").empty());
  EXPECT_EQ(Table("biztomb").at(0).at("SORSZ").num(), 41);
  for (const Row& k : Table("keszlet")) EXPECT_NE(k.at("SAKT_ME").num(), 0);
  EXPECT_FALSE(JournalThere());
}

// A pad that gives no number: its message, then a new try after ENTER,
// without end; nothing reaches FORG or SZLAF meanwhile, and the journal
// keeps the posting (stock applied) for the next start.
TEST_F(StockPosting, AnEmptyNumberIsAskedAgainAndNeverAppended) {
  Build("{ENTER}{ENTER}{ENTER}", {});
  rig_.MakeTable("BIZTOMB", "biztomb", {});  // the pad row gone after the lines were built
  bool ended = false;
  try {
    (void)KESZLET2_K(rig_.r(), "W3_F__", "W3_SZ__", kPostingProgram);
  } catch (const native::testing::Ended&) {
    ended = true;  // the keys ran out while it asked again
  }
  EXPECT_TRUE(ended);
  int shown = 0;
  for (const auto& f : rig_.frames())
    if (f.Shows(testing::Cp(" A Bizonylattömb állomány nem megfelelő !"))) ++shown;
  EXPECT_GE(shown, 3);
  EXPECT_TRUE(Table("forg").empty());
  EXPECT_TRUE(Table("szlaf").empty());
  EXPECT_TRUE(JournalThere());
  for (const Row& k : Table("keszlet"))
    if (data::RTrim(k.at("ARUKOD").str()) == "P25") {
      EXPECT_EQ(k.at("SAKT_ME").num(), 9);
    }
}

// A line whose stock figures cannot be stored (another program left the
// value of P27's stock record unreadable) stops the posting there, after
// the message naming the field: the line before it is on stock and
// journalled, P27's record keeps its bytes, no number is taken and nothing
// reaches FORG or SZLAF; the journal keeps the posting for the next start.
TEST_F(StockPosting, AStockFigureThatCannotBeStoredInterruptsThePosting) {
  Build("{ENTER}{ENTER}{ENTER}{ENTER}", {});
  const std::string keszlet = rig_.DataFile("keszlet.dbf");
  ASSERT_NO_FATAL_FAILURE(::qnb::testing::GarbleField(keszlet, 2, "SAKT_ERT", "*****"));
  auto record = [&](uint32_t recno) {
    auto t = data::DbfTable::Open(keszlet, data::ShareMode::kShared);
    std::string rec;
    EXPECT_TRUE(t.ok() && (*t)->ReadRecord(recno, &rec).ok());
    return rec;
  };
  const std::string before = record(2);
  PostingOutcome outcome = PostingOutcome::kPosted;
  rig_.Run("posting", [&] { outcome = KESZLET2_K(rig_.r(), "W3_F__", "W3_SZ__", kPostingProgram); });
  EXPECT_EQ(outcome, PostingOutcome::kInterrupted);
  EXPECT_TRUE(rig_.Showed("KESZLET tábla 2. rekordjának SAKT_ERT mezője nem olvasható !"));
  EXPECT_EQ(record(2), before);
  {
    auto t = data::DbfTable::Open(keszlet, data::ShareMode::kShared);
    ASSERT_TRUE(t.ok());
    auto p25 = (*t)->GetField((*t)->FieldIndex("SAKT_ME"), record(1));
    ASSERT_TRUE(p25.ok());
    EXPECT_EQ(p25->num(), 9);
  }
  EXPECT_EQ(Active(rig_.r()).state.applied.size(), 1u);
  EXPECT_TRUE(Table("forg").empty());
  EXPECT_TRUE(Table("szlaf").empty());
  EXPECT_EQ(Table("biztomb").at(0).at("SORSZ").num(), 41);
  EXPECT_TRUE(JournalThere());
  Active(rig_.r()).Release();
}

// ---- The operator's side, through a test operator ---------------------------------

// An empty reservation is tried again while the operator wants it (the
// screen always does); when it does not, the posting stops there with the
// stock applied and the journal kept for the next start, and nothing
// reaches FORG or SZLAF.
TEST_F(StockPosting, AnEmptyReservationIsTriedAgainWhileTheOperatorWantsIt) {
  Build("{ENTER}{ENTER}{ENTER}{ENTER}", {});  // BIZSZAM_OL's messages wait for ENTER
  rig_.MakeTable("BIZTOMB", "biztomb", {});   // the pad row gone after the lines were built
  TestOperator& op = UseTestOperator();
  op.retries = 2;
  PostingOutcome outcome = PostingOutcome::kPosted;
  rig_.Run("posting", [&] { outcome = KESZLET2_K(rig_.r(), "W3_F__", "W3_SZ__", kPostingProgram); });
  EXPECT_EQ(outcome, PostingOutcome::kInterrupted);
  EXPECT_EQ(op.empty_reservations, 3);
  EXPECT_TRUE(Table("forg").empty());
  EXPECT_TRUE(Table("szlaf").empty());
  EXPECT_TRUE(JournalThere());
  for (const Row& k : Table("keszlet"))
    EXPECT_EQ(k.at("SAKT_ME").num(), data::RTrim(k.at("ARUKOD").str()) == "P25" ? 9 : 4);
  ASSERT_TRUE(Active(rig_.r()).journalled());
  ASSERT_TRUE(Active(rig_.r()).journal().Remove().ok());
  Active(rig_.r()).Release();
}

// A stock record another station keeps locked: the operator is told with
// every record of the posting let go, the one locked before it too, and the
// posting goes on once the record is free.
TEST_F(StockPosting, ABusyStockRecordIsWaitedForWithEveryRecordLetGo) {
  Build("{ENTER}{ENTER}", {});
  auto other = data::DbfTable::Open(rig_.DataFile("keszlet.dbf"), data::ShareMode::kShared);
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE((*other)->LockRecord(2).ok());  // P27's; P25's comes first
  TestOperator& op = UseTestOperator();
  op.on_record_busy = [&] {
    auto p25 = (*other)->RecordLockedElsewhere(1);
    ASSERT_TRUE(p25.ok());
    EXPECT_FALSE(*p25) << "P25's record kept while the operator is told";
    EXPECT_TRUE((*other)->UnlockRecord(2).ok());
  };
  PostingOutcome outcome = PostingOutcome::kRefused;
  rig_.Run("posting", [&] { outcome = KESZLET2_K(rig_.r(), "W3_F__", "W3_SZ__", kPostingProgram); });
  EXPECT_EQ(outcome, PostingOutcome::kPosted);
  EXPECT_EQ(op.record_busy, 1);
  for (const Row& k : Table("keszlet"))
    EXPECT_EQ(k.at("SAKT_ME").num(), data::RTrim(k.at("ARUKOD").str()) == "P25" ? 9 : 4);
  EXPECT_EQ(Table("forg").size(), 2u);
  ASSERT_TRUE(Active(rig_.r()).journal().Remove().ok());
  Active(rig_.r()).Release();
}

// ---- Completing a posting cut off ----------------------------------------------

// A posting killed after its journal was begun, completed at the next
// start: the completed posting's input is that of a posting that ran
// through (ExpectAsPosted), built from the journal's images and what the
// journal says was done, and the shared tables are as after one.
class CutOffPosting : public StockPosting, public ::testing::WithParamInterface<std::string> {};

TEST_P(CutOffPosting, TheCompletionHoldsTheInputOfAPostingThatRanThrough) {
  ASSERT_EQ(PostCutOff(GetParam()), 128 + SIGKILL);
  ASSERT_TRUE(JournalThere());
  ASSERT_TRUE(Complete());
  ActivePosting& ap = Active(rig_.r());
  ExpectAsPosted(ap.input);
  for (const Row& k : Table("keszlet"))
    EXPECT_EQ(k.at("SAKT_ME").num(), data::RTrim(k.at("ARUKOD").str()) == "P25" ? 9 : 4);
  EXPECT_EQ(Table("biztomb").at(0).at("SORSZ").num(), 42);
  ASSERT_TRUE(ap.journal().Remove().ok());
  ap.Release();
}

INSTANTIATE_TEST_SUITE_P(FaultPoints, CutOffPosting,
                         ::testing::Values(std::string(fault::kJournalBegun),
                                           std::string(fault::kStockWritten) + ":2",
                                           std::string(fault::kNumberReserved),
                                           std::string(fault::kForgRecord) + ":1",
                                           std::string(fault::kSzlafAppended)));

// The same for an invoice with a service: its offset and usage lines keep
// their kinds, and each document its own number and references.
TEST_P(CutOffPosting, TheCompletionHoldsTheLinesOfEachDocument) {
  WithService();
  ASSERT_EQ(PostCutOff(GetParam()), 128 + SIGKILL);
  ASSERT_TRUE(Complete());
  ActivePosting& ap = Active(rig_.r());
  ExpectAsPosted(ap.input);
  ASSERT_EQ(ap.input.lines.size(), 5u);
  EXPECT_EQ(ap.input.lines[4].kind, LineKind::kUsage);
  EXPECT_EQ(data::RTrim(ap.input.lines[4].article), "P25");
  EXPECT_EQ(ap.input.lines[4].quantity, -2);
  // The usage document is printed once: by the completion when the posting
  // was killed before it printed it.
  const bool printed = GetParam().starts_with(fault::kForgRecord) ||
                       GetParam().starts_with(fault::kSzlafAppended);
  EXPECT_EQ(usage_prints_, printed ? 0 : 1);
  for (const Row& k : Table("keszlet"))
    if (data::RTrim(k.at("ARUKOD").str()) == "P25") {
      EXPECT_EQ(k.at("SAKT_ME").num(), 7);
    }
  ASSERT_TRUE(ap.journal().Remove().ok());
  ap.Release();
}

// A journalled stock write whose record was changed meanwhile by a program
// that does not journal (neither as before nor as after the write) is
// asked about, with the invoice, line, article and the three figures.
// "Applied": the write is taken as done, the record left as it is and the
// line gets the stock the write gave; "not applied": the line is applied
// again, to the record as it is now. The answer is journalled.
class AskedWrite : public StockPosting, public ::testing::WithParamInterface<bool> {};

TEST_P(AskedWrite, TheAnswerDecidesWhetherTheLineIsAppliedAgain) {
  const bool applied = GetParam();
  ASSERT_EQ(PostCutOff(std::string(fault::kStockWrite) + ":1"), 128 + SIGKILL);
  TestOperator* op = nullptr;
  ASSERT_TRUE(Complete([&] {
    op = &UseTestOperator();
    op->applied = applied;
    data::Engine& db = rig_.db();
    ASSERT_TRUE(db.Select("KESZLET").ok());
    ASSERT_TRUE(db.Goto(1).ok());
    ASSERT_EQ(data::RTrim(db.cur().Get("ARUKOD")->str()), "P25");
    ASSERT_TRUE(db.RLock().ok());
    ASSERT_TRUE(db.ReplaceMany({{"SAKT_ME", N(7)}}).ok());
    ASSERT_TRUE(db.Commit().ok());
    ASSERT_TRUE(db.Unlock().ok());
  }));
  ActivePosting& ap = Active(rig_.r());
  ASSERT_EQ(op->asked.size(), 1u);
  EXPECT_EQ(op->asked[0], testing::Cp(" Befejezetlen könyvelés : számla ") +
                              ap.state.begin.provisional +
                              testing::Cp(", 1. tétel, áru P25, raktár 01 ; készlet előtte : "
                                          "10.000 / 600.00 ; utána : 9.000 / 600.00 ; most : "
                                          "7.000 / 600.00"));
  for (const Row& k : Table("keszlet")) {
    const bool p25 = data::RTrim(k.at("ARUKOD").str()) == "P25";
    EXPECT_EQ(k.at("SAKT_ME").num(), p25 ? (applied ? 7 : 6) : 4);
    EXPECT_EQ(k.at("SAKT_ERT").num(), p25 ? 600 : 400);
  }
  const std::vector<Row> forg = Table("forg");
  ASSERT_EQ(forg.size(), 2u);
  EXPECT_EQ(forg[0].at("SAKT_ME").num(), applied ? 9 : 6);
  // The journal: the answer to the write, and P25's record written once
  // more only when it was not applied.
  auto read = ap.journal().Read();
  ASSERT_TRUE(read.ok());
  int writes = 0;
  for (const JournalWrite& w : read->writes) {
    if (w.alias != "KESZLET" || w.line != 1 || w.step != WriteStep::kApplication) continue;
    if (++writes == 1) {
      ASSERT_TRUE(w.decision.has_value());
      EXPECT_EQ(*w.decision, applied);
    } else {
      EXPECT_TRUE(w.done);
    }
  }
  EXPECT_EQ(writes, applied ? 1 : 2);
  EXPECT_EQ(read->applied.at(1), std::make_pair(applied ? 9.0 : 6.0, 600.0));
  ASSERT_TRUE(ap.journal().Remove().ok());
  ap.Release();
}

INSTANTIATE_TEST_SUITE_P(Answers, AskedWrite, ::testing::Bool());

// ---- The journal file ---------------------------------------------------------

TEST(PostingJournalFile, ReadsBackUpToATornEntryAndKeepsOneWriter) {
  ::qnb::testing::TempDir dir;
  const std::string path = dir.File("w1_post.jrn");
  auto j = PostingJournal::Create(path);
  ASSERT_TRUE(j.ok()) << j.status().ToString();
  PostingBegin b;
  b.station = "1";
  b.invoice_code = "2322";
  b.provisional = "03000042";
  b.stock_count = 17;
  b.lines.fields = {{"MNEM", 'C', 4, 0}};
  b.lines.records = {" 2322", " 6801"};
  ASSERT_TRUE((*j)->Begin(b).ok());
  JournalWrite w;
  w.seq = 1;
  w.alias = "KESZLET";
  w.line = 2;
  w.recno = 5;
  w.before = "before";
  w.after = "after";
  ASSERT_TRUE((*j)->Write(w).ok());
  ASSERT_TRUE((*j)->WriteDone(1).ok());
  ASSERT_TRUE((*j)->LineApplied(2, 9, 540).ok());
  ASSERT_TRUE((*j)->Reserved(DocKind::kInvoice, "2322", "03000042").ok());
  ASSERT_TRUE((*j)->Append({"FORG", 3, {"rec1", "rec2"}, false}).ok());
  ASSERT_TRUE((*j)->Remarks({{"WW_MEGJ_1", Value::Char("első sor")}}).ok());
  // A second station cannot take it while it is held; a new one is refused.
  auto busy = PostingJournal::Claim(path);
  ASSERT_TRUE(busy.ok());
  EXPECT_EQ(*busy, nullptr);
  auto again = PostingJournal::Create(path);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.status().error().dos_code, data::kDosFileExists);

  auto read = (*j)->Read();
  ASSERT_TRUE(read.ok());
  EXPECT_TRUE(read->begun);
  EXPECT_EQ(read->begin.provisional, "03000042");
  EXPECT_EQ(read->begin.stock_count, 17u);
  EXPECT_EQ(read->begin.lines.records, b.lines.records);
  ASSERT_EQ(read->writes.size(), 1u);
  EXPECT_TRUE(read->writes[0].done);
  EXPECT_EQ(read->writes[0].after, "after");
  EXPECT_EQ(read->applied.at(2), std::make_pair(9.0, 540.0));
  EXPECT_EQ(read->numbers.at(DocKind::kInvoice), "03000042");
  ASSERT_NE(read->Append("FORG"), nullptr);
  EXPECT_FALSE(read->Append("FORG")->done);
  EXPECT_TRUE(read->remarks_given);
  const uint64_t whole = read->valid_bytes;

  // The last entry cut off, as by a crash in its write: what came before
  // reads as it was, the torn entry is not there.
  j->reset();
  ASSERT_EQ(truncate(path.c_str(), off_t(whole - 3)), 0);
  auto claimed = PostingJournal::Claim(path);
  ASSERT_TRUE(claimed.ok());
  ASSERT_NE(*claimed, nullptr) << "free once its writer is gone";
  auto torn = (*claimed)->Read();
  ASSERT_TRUE(torn.ok());
  EXPECT_FALSE(torn->remarks_given);
  EXPECT_NE(torn->Append("FORG"), nullptr);
  EXPECT_LT(torn->valid_bytes, whole);
  // Entries written after a torn one go where it began.
  ASSERT_TRUE((*claimed)->AppendDone("FORG").ok());
  auto fixed = (*claimed)->Read();
  ASSERT_TRUE(fixed.ok());
  EXPECT_TRUE(fixed->Append("FORG")->done);
  ASSERT_TRUE((*claimed)->Remove().ok());
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace qnb::stock
