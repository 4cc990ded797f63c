#include "data/engine.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "data/check.h"
#include "data/fs_stats.h"
#include "support/processes.h"
#include "support/scoped_file_system.h"
#include "support/temp_dir.h"

namespace qnb::data {
namespace {

using qnb::testing::Child;
using qnb::testing::RunInChildren;
using qnb::testing::TempDir;

// An engine whose drive C is a temporary directory, made the default.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(paths_.Configure("C=" + dir_.path()).ok());
    ASSERT_TRUE(paths_.SetDefault("C:\\").ok());
    db_.SetPaths(&paths_);
  }

  // ARUTOR-like table: code, name, price, date; rows given as
  // (code, name, price, yyyymmdd).
  void MakeArticles(const std::vector<std::tuple<std::string, std::string, double, std::string>>& rows) {
    ASSERT_TRUE(DbfTable::Create(dir_.File("arutor.dbf"), {{"ARUKOD", 'C', 8, 0},
                                                          {"ARUNEV", 'C', 20, 0},
                                                          {"AR", 'N', 9, 2},
                                                          {"DATUM", 'D', 8, 0}})
                    .ok());
    ASSERT_TRUE(db_.Use("ARUTOR", "", ShareMode::kExclusive).ok());
    for (const auto& [code, name, price, date] : rows) {
      ASSERT_TRUE(db_.AppendBlank().ok());
      int32_t jdn = kEmptyDate;
      ASSERT_TRUE(ParseDtos(date, &jdn));
      ASSERT_TRUE(db_.ReplaceMany({{"ARUKOD", Value::Char(code)},
                                   {"ARUNEV", Value::Char(name)},
                                   {"AR", Value::Num(price)},
                                   {"DATUM", Value::Date(jdn)}})
                      .ok());
    }
    ASSERT_TRUE(db_.CloseArea().ok());
  }

  std::string Code() { return RTrim(db_.cur().Get("ARUKOD").value().str()); }

  // Codes of the visible records from the top in the current order.
  std::vector<std::string> Walk() {
    std::vector<std::string> out;
    EXPECT_TRUE(db_.GoTop().ok());
    while (!db_.cur().eof()) {
      out.push_back(Code());
      EXPECT_TRUE(db_.Skip(1).ok());
    }
    return out;
  }

  std::vector<std::string> Problems(const std::vector<std::string>& ntx) {
    CheckReport r;
    std::vector<std::string> hosts;
    for (const auto& n : ntx) hosts.push_back(dir_.File(n));
    Status s = CheckTableAndIndexes(dir_.File("arutor.dbf"), hosts, &r);
    EXPECT_TRUE(s.ok()) << s.ToString();
    return r.problems;
  }

  TempDir dir_;
  DosPaths paths_;
  Engine db_;
};

using Strings = std::vector<std::string>;

TEST_F(EngineTest, NaturalOrderDeletedHidingAndPhantomRecord) {
  MakeArticles({{"A1", "alma", 10, "20261201"}, {"A2", "korte", -5, "        "}, {"A3", "szilva", 7.5, "20260101"}});
  ASSERT_TRUE(db_.Use("arutor", "", ShareMode::kShared).ok());
  Area& a = db_.cur();
  EXPECT_EQ(a.alias(), "ARUTOR");
  EXPECT_EQ(Walk(), (Strings{"A1", "A2", "A3"}));
  ASSERT_TRUE(db_.Goto(2).ok());
  ASSERT_TRUE(db_.RLock().ok());
  ASSERT_TRUE(db_.Delete().ok());
  db_.SetDeleted(true);
  EXPECT_EQ(Walk(), (Strings{"A1", "A3"}));
  // GOTO lands on a hidden record all the same.
  ASSERT_TRUE(db_.Goto(2).ok());
  EXPECT_EQ(Code(), "A2");
  EXPECT_TRUE(a.deleted());
  // Past the end: the phantom record with empty fields.
  ASSERT_TRUE(db_.GoBottom().ok());
  EXPECT_EQ(Code(), "A3");
  ASSERT_TRUE(db_.Skip(1).ok());
  EXPECT_TRUE(a.eof());
  EXPECT_EQ(a.recno(), 4u);
  EXPECT_EQ(a.Get("AR").value().num(), 0);
  EXPECT_EQ(a.Get("DATUM").value().date(), kEmptyDate);
  // Before the start: BOF on the first visible record.
  ASSERT_TRUE(db_.GoTop().ok());
  ASSERT_TRUE(db_.Skip(-1).ok());
  EXPECT_TRUE(a.bof());
  EXPECT_EQ(Code(), "A1");
  ASSERT_TRUE(db_.SetFilter("AR > 8 .OR. ARUKOD = 'A3'").ok());
  EXPECT_EQ(Walk(), (Strings{"A1", "A3"}));
  ASSERT_TRUE(db_.SetFilter("AR < 0").ok());
  EXPECT_EQ(Walk(), Strings{});  // the only match is deleted
  EXPECT_TRUE(a.eof() && a.bof());
}

TEST_F(EngineTest, IndexesSeekAndKeepCurrent) {
  MakeArticles({{"B20", "barack", 3, "20261212"},
                {"A10", "alma", -12.5, "20250101"},
                {"B2", "banan", -3, "        "},
                {"C1", "cseresznye", 0, "20240229"}});
  ASSERT_TRUE(db_.Use("arutor", "", ShareMode::kExclusive).ok());
  ASSERT_TRUE(db_.IndexOn("AR", "ar_ix").ok());
  EXPECT_EQ(Walk(), (Strings{"A10", "B2", "C1", "B20"}));  // negative numbers first
  ASSERT_TRUE(db_.IndexOn("DTOS(DATUM)", "dat_ix").ok());
  EXPECT_EQ(Walk(), (Strings{"B2", "C1", "A10", "B20"}));  // the empty date first
  ASSERT_TRUE(db_.IndexOn("UPPER(ARUNEV)+ARUKOD", "nev_ix").ok());
  ASSERT_TRUE(db_.IndexOn("ARUKOD", "kod_ix").ok());
  EXPECT_EQ(Walk(), (Strings{"A10", "B2", "B20", "C1"}));
  ASSERT_TRUE(db_.SetIndex({"kod_ix", "", "ar_ix", "nev_ix"}).ok());
  EXPECT_EQ(db_.cur().index_count(), 3);
  EXPECT_EQ(db_.cur().IndexKey(3), "UPPER(ARUNEV)+ARUKOD");

  struct SeekCase {
    Value key;
    bool soft;
    bool found;
    std::string at;  // "" = end of file
  } cases[] = {
      {Value::Char("B2"), false, true, "B2"},  {Value::Char("B"), false, true, "B2"},
      {Value::Char("B3"), false, false, ""},   {Value::Char("B3"), true, false, "C1"},
      {Value::Char("D"), true, false, ""},     {Value::Char("A10     X"), false, false, ""},
      {Value::Char(""), false, true, "A10"},
  };
  for (const SeekCase& c : cases) {
    ASSERT_TRUE(db_.Seek(c.key, c.soft).ok()) << c.key.DebugString();
    EXPECT_EQ(db_.cur().found(), c.found) << c.key.DebugString();
    EXPECT_EQ(db_.cur().eof() ? "" : Code(), c.at) << c.key.DebugString();
  }
  ASSERT_TRUE(db_.SetOrder(2).ok());
  ASSERT_TRUE(db_.Seek(Value::Num(-3)).ok());
  EXPECT_TRUE(db_.cur().found());
  EXPECT_EQ(Code(), "B2");
  EXPECT_EQ(db_.Seek(Value::Char("x")).kind(), ErrorKind::kType);

  // Replace re-keys every open index; append adds to all of them.
  ASSERT_TRUE(db_.SetOrder(1).ok());
  ASSERT_TRUE(db_.Seek(Value::Char("B20")).ok());
  ASSERT_TRUE(db_.Replace("ARUKOD", Value::Char("A05")).ok());
  ASSERT_TRUE(db_.Replace("AR", Value::Num(-100)).ok());
  ASSERT_TRUE(db_.AppendBlank().ok());
  ASSERT_TRUE(db_.Replace("ARUKOD", Value::Char("Z9")).ok());
  EXPECT_EQ(Walk(), (Strings{"A05", "A10", "B2", "C1", "Z9"}));
  ASSERT_TRUE(db_.SetOrder(2).ok());
  EXPECT_EQ(Walk(), (Strings{"A05", "A10", "B2", "C1", "Z9"}));
  ASSERT_TRUE(db_.SetOrder(0).ok());
  EXPECT_EQ(Walk(), (Strings{"A05", "A10", "B2", "C1", "Z9"}));
  ASSERT_TRUE(db_.CloseArea().ok());
  EXPECT_EQ(Problems({"kod_ix.ntx", "ar_ix.ntx", "nev_ix.ntx"}), Strings{});
  ASSERT_TRUE(db_.Use("arutor", "", ShareMode::kExclusive, {"kod_ix", "ar_ix", "nev_ix"}).ok());
  ASSERT_TRUE(db_.GoTop().ok());
  // A number too wide for its field is refused and nothing changes.
  EXPECT_EQ(db_.Replace("AR", Value::Num(1e9)).kind(), ErrorKind::kOverflow);

  // PACK drops deleted records and rebuilds the indexes.
  ASSERT_TRUE(db_.SetOrder(1).ok());
  ASSERT_TRUE(db_.Seek(Value::Char("B2")).ok());
  ASSERT_TRUE(db_.Delete().ok());
  ASSERT_TRUE(db_.Pack().ok());
  EXPECT_EQ(db_.cur().lastrec(), 4u);
  EXPECT_EQ(Walk(), (Strings{"A05", "A10", "C1", "Z9"}));
  ASSERT_TRUE(db_.CloseArea().ok());
  EXPECT_EQ(Problems({"kod_ix.ntx", "ar_ix.ntx", "nev_ix.ntx"}), Strings{});
  ASSERT_TRUE(db_.Use("arutor", "", ShareMode::kExclusive, {"kod_ix", "ar_ix", "nev_ix"}).ok());
  ASSERT_TRUE(db_.Zap().ok());
  EXPECT_EQ(Walk(), Strings{});
  ASSERT_TRUE(db_.CloseArea().ok());
  EXPECT_EQ(Problems({"kod_ix.ntx", "ar_ix.ntx"}), Strings{});
}

// Index builds and checks report their progress in records, ending with
// the whole done; the reports never go back or beyond the whole.
TEST_F(EngineTest, IndexBuildsAndChecksReportProgress) {
  std::vector<std::tuple<std::string, std::string, double, std::string>> rows;
  for (int i = 0; i < 300; ++i) rows.emplace_back("K" + std::to_string(i), "", i, "        ");
  MakeArticles(rows);
  using Calls = std::vector<std::pair<uint64_t, uint64_t>>;
  auto sound = [](const Calls& calls, uint64_t whole) {
    if (calls.empty() || calls.back() != std::make_pair(whole, whole)) return false;
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].second != whole || calls[i].first > whole) return false;
      if (i > 0 && calls[i].first < calls[i - 1].first) return false;
    }
    return true;
  };
  Calls calls;
  db_.SetIndexProgress([&](uint64_t done, uint64_t all) { calls.emplace_back(done, all); });
  ASSERT_TRUE(db_.Use("arutor", "", ShareMode::kExclusive).ok());
  ASSERT_TRUE(db_.IndexOn("ARUKOD", "kod").ok());
  EXPECT_TRUE(sound(calls, 300)) << calls.size();
  ASSERT_TRUE(db_.IndexOn("AR", "ar").ok());
  ASSERT_TRUE(db_.SetIndex({"kod", "ar"}).ok());
  calls.clear();
  ASSERT_TRUE(db_.Reindex().ok());  // two builds, each from 0 to the whole
  ASSERT_FALSE(calls.empty());
  size_t restart = 1;
  while (restart < calls.size() && calls[restart].first >= calls[restart - 1].first) ++restart;
  ASSERT_LT(restart, calls.size()) << "one build reported";
  EXPECT_TRUE(sound(Calls(calls.begin(), calls.begin() + long(restart)), 300));
  EXPECT_TRUE(sound(Calls(calls.begin() + long(restart), calls.end()), 300));
  db_.SetIndexProgress({});
  ASSERT_TRUE(db_.CloseArea().ok());

  calls.clear();
  CheckReport report;
  ASSERT_TRUE(CheckTableAndIndexes(
                  dir_.File("arutor.dbf"), {dir_.File("kod.ntx"), dir_.File("ar.ntx")}, &report,
                  [&](uint64_t done, uint64_t all) { calls.emplace_back(done, all); })
                  .ok());
  EXPECT_TRUE(report.problems.empty());
  EXPECT_TRUE(sound(calls, 600)) << calls.size();  // two indexes of 300 records
}

// Keys of fields and parts of fields joined by '+' are taken from the
// record's bytes without evaluating them: every index kept current through
// appends, changes of keyed fields and deletions holds the keys the
// expression gives (the check evaluates each one), and seeks find them.
TEST_F(EngineTest, KeysOfFieldsAndTheirPartsAgreeWithTheirExpressions) {
  MakeArticles({{"B20", "barack", 3, "20261212"}, {"A10", "alma", -12.5, "20250101"}});
  ASSERT_TRUE(db_.Use("arutor", "", ShareMode::kShared).ok());
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"arukod+arunev", "k1"},
      {" ARUNEV + arukod ", "k2"},
      {"SUBSTR(ARUNEV,3,4)", "k3"},
      {"substr( arunev , 15 , 10 )+arukod", "k4"},  // runs past the field's end
      {"substr(arunev,1,0)+arukod", "k5"},          // an empty part
      {"arukod+substr(arunev,21,2)", "k6"},          // starts past the field's end
      {"Arukod", "k7"},
      {"UPPER(ARUNEV)+ARUKOD", "k8"},  // evaluated
      {"arukod+DTOS(datum)", "k9"},    // a part that is not a text field: evaluated
  };
  std::vector<std::string> names;
  for (const auto& [expr, file] : keys) {
    ASSERT_TRUE(db_.IndexOn(expr, file).ok()) << expr;
    names.push_back(file);
  }
  ASSERT_TRUE(db_.SetIndex(names).ok());
  ASSERT_TRUE(db_.FLock().ok());
  const char* const added[][2] = {{"C3", "cseresznye meggy"}, {"A2", "ALMA"}, {"Z9", ""},
                                  {"B1", "barackpalinka konyak"}};
  for (const auto& [code, name] : added) {
    ASSERT_TRUE(db_.AppendBlank().ok());
    ASSERT_TRUE(db_.ReplaceMany({{"ARUKOD", Value::Char(code)}, {"ARUNEV", Value::Char(name)}}).ok());
  }
  ASSERT_TRUE(db_.AppendWith({{"ARUKOD", Value::Char("D4")}, {"ARUNEV", Value::Char("dio")}}).ok());
  ASSERT_TRUE(db_.Goto(1).ok());
  ASSERT_TRUE(db_.Replace("ARUNEV", Value::Char("birsalma")).ok());
  ASSERT_TRUE(db_.Goto(2).ok());
  ASSERT_TRUE(db_.Replace("ARUKOD", Value::Char("A11")).ok());
  ASSERT_TRUE(db_.Goto(4).ok());
  ASSERT_TRUE(db_.Delete().ok());
  ASSERT_TRUE(db_.Unlock().ok());
  for (const auto& [expr, file] : keys) {
    (void)expr;
    EXPECT_EQ(Problems({file + ".ntx"}), Strings{}) << file;
  }
  ASSERT_TRUE(db_.SetOrder(3).ok());  // SUBSTR(ARUNEV,3,4)
  ASSERT_TRUE(db_.Seek(Value::Char("rsal")).ok());
  EXPECT_TRUE(db_.cur().found());
  EXPECT_EQ(db_.cur().recno(), 1u);
  ASSERT_TRUE(db_.SetOrder(1).ok());  // arukod+arunev
  ASSERT_TRUE(db_.Seek(Value::Char("B1      barackpalinka konya")).ok());
  EXPECT_TRUE(db_.cur().found());
  EXPECT_EQ(Code(), "B1");
  ASSERT_TRUE(db_.SetOrder(4).ok());  // the name's end, blank for short names, and the code
  EXPECT_EQ(Walk(), (Strings{"A11", "A2", "B20", "D4", "Z9", "C3", "B1"}));
  EXPECT_TRUE(db_.CloseArea().ok());
}

TEST_F(EngineTest, SeekStepsOverHiddenRecordsAndWalksBackwards) {
  MakeArticles({{"K1", "", 1, "        "}, {"K1", "", 2, "        "}, {"K2", "", 3, "        "},
                {"K3", "", 4, "        "}});
  ASSERT_TRUE(db_.Use("arutor", "", ShareMode::kExclusive).ok());
  ASSERT_TRUE(db_.IndexOn("ARUKOD", "kod").ok());
  ASSERT_TRUE(db_.Goto(1).ok());
  ASSERT_TRUE(db_.Delete().ok());
  db_.SetDeleted(true);
  ASSERT_TRUE(db_.Seek(Value::Char("K1")).ok());
  EXPECT_TRUE(db_.cur().found());
  EXPECT_EQ(db_.cur().recno(), 2u);  // equal keys in record order, 1 hidden
  ASSERT_TRUE(db_.SetFilter("AR <> 3").ok());
  ASSERT_TRUE(db_.Seek(Value::Char("K2")).ok());
  EXPECT_FALSE(db_.cur().found());
  EXPECT_TRUE(db_.cur().eof());
  ASSERT_TRUE(db_.GoBottom().ok());
  std::vector<uint32_t> back;
  while (!db_.cur().bof()) {
    back.push_back(db_.cur().recno());
    ASSERT_TRUE(db_.Skip(-1).ok());
  }
  EXPECT_EQ(back, (std::vector<uint32_t>{4, 2}));
  EXPECT_EQ(db_.cur().recno(), 2u);
}

TEST_F(EngineTest, AreasAliasesLocksAndRelations) {
  MakeArticles({{"A1", "alma", 10, "        "}, {"B1", "banan", 20, "        "}});
  ASSERT_TRUE(DbfTable::Create(dir_.File("vonal.dbf"), {{"VONALKOD", 'C', 14, 0}, {"ARUKOD", 'C', 8, 0}}).ok());
  ASSERT_TRUE(db_.Select(0).ok());
  ASSERT_TRUE(db_.Use("arutor", "", ShareMode::kShared).ok());
  ASSERT_TRUE(db_.IndexOn("ARUKOD", "arutor1").ok());
  ASSERT_TRUE(db_.Select(0).ok());
  EXPECT_EQ(db_.current(), 2);
  ASSERT_TRUE(db_.Use("vonal", "", ShareMode::kShared).ok());
  ASSERT_TRUE(db_.FLock().ok());
  for (auto [bar, code] : {std::pair{"5990001", "B1"}, {"5990002", "XX"}}) {
    ASSERT_TRUE(db_.AppendBlank().ok());
    EXPECT_FALSE(db_.neterr());
    ASSERT_TRUE(db_.Replace("VONALKOD", Value::Char(bar)).ok());
    ASSERT_TRUE(db_.Replace("ARUKOD", Value::Char(code)).ok());
  }
  ASSERT_TRUE(db_.Unlock().ok());
  ASSERT_TRUE(db_.SetRelation("ARUKOD", "ARUTOR").ok());
  ASSERT_TRUE(db_.GoTop().ok());
  EXPECT_EQ(RTrim(db_.Eval("ARUTOR->ARUNEV").value().str()), "banan");
  ASSERT_TRUE(db_.Skip(1).ok());
  EXPECT_TRUE(db_.area(1).eof()) << "no match leaves the child on its phantom record";
  EXPECT_EQ(db_.Eval("ARUTOR->AR").value().num(), 0);

  // A second area on the same table excludes the first like another station.
  ASSERT_TRUE(db_.Select(0).ok());
  ASSERT_TRUE(db_.Use("arutor", "AR2", ShareMode::kShared).ok());
  ASSERT_TRUE(db_.Select("ARUTOR").ok());
  ASSERT_TRUE(db_.Goto(1).ok());
  ASSERT_TRUE(db_.RLock().ok());
  ASSERT_TRUE(db_.Select("AR2").ok());
  ASSERT_TRUE(db_.Goto(1).ok());
  EXPECT_EQ(db_.RLock().kind(), ErrorKind::kLockBusy);
  EXPECT_EQ(db_.Replace("AR", Value::Num(1)).kind(), ErrorKind::kNotLocked);
  ASSERT_TRUE(db_.CloseArea().ok());
  ASSERT_TRUE(db_.Select(0).ok());
  EXPECT_EQ(db_.Use("arutor", "EXCL", ShareMode::kExclusive).kind(), ErrorKind::kSharing);
  EXPECT_TRUE(db_.neterr());
  EXPECT_FALSE(db_.cur().used());
  ASSERT_TRUE(db_.UnlockAll().ok());
  ASSERT_TRUE(db_.Select("ARUTOR").ok());
  EXPECT_EQ(db_.cur().alias(), "ARUTOR");
  EXPECT_EQ(db_.FindAlias("vonal"), 2);
  EXPECT_EQ(db_.Select("NINCS").kind(), ErrorKind::kNotFound);
}

// Reselect goes back to an area the program had selected, empty or not,
// and keeps its table where it stood.
TEST_F(EngineTest, ReselectReturnsToAnAreaHadBefore) {
  MakeArticles({{"A1", "alma", 10, "        "}, {"B1", "banan", 20, "        "}});
  ASSERT_TRUE(db_.Select(5).ok());
  const int empty = db_.current();
  ASSERT_TRUE(db_.Select(0).ok());
  ASSERT_TRUE(db_.Use("arutor", "", ShareMode::kShared).ok());
  ASSERT_TRUE(db_.Goto(2).ok());
  const int art = db_.FindAlias("ARUTOR");
  db_.Reselect(empty);
  EXPECT_EQ(db_.current(), 5);
  EXPECT_FALSE(db_.cur().used());
  db_.Reselect(art);
  EXPECT_EQ(db_.current(), art);
  EXPECT_EQ(db_.cur().recno(), 2u);
  db_.Reselect(kMaxAreas);
  EXPECT_EQ(db_.current(), kMaxAreas);
}

// A number no area has is a fault of the caller: the process ends with the
// number named, rather than going on in some other area (Select(0) would
// take the first free one).
TEST_F(EngineTest, ReselectOfANumberNoAreaHasEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int n : {0, -1, kMaxAreas + 1}) {
    SCOPED_TRACE(n);
    EXPECT_DEATH(db_.Reselect(n), "program fault: Reselect\\(" + std::to_string(n) +
                                      "\\): no work area has that number");
  }
}

TEST_F(EngineTest, StructuresAndCopies) {
  MakeArticles({{"A1", "alma", 10, "20261201"}, {"B1", "banan", 20, "        "}});
  ASSERT_TRUE(db_.Use("arutor", "", ShareMode::kShared).ok());
  ASSERT_TRUE(db_.CopyStructureExtended("stru").ok());
  ASSERT_TRUE(db_.Select(0).ok());
  ASSERT_TRUE(db_.Use("stru", "", ShareMode::kExclusive).ok());
  EXPECT_EQ(db_.cur().lastrec(), 4u);
  ASSERT_TRUE(db_.AppendBlank().ok());
  ASSERT_TRUE(db_.Replace("FIELD_NAME", Value::Char("MEGJ")).ok());
  ASSERT_TRUE(db_.Replace("FIELD_TYPE", Value::Char("C")).ok());
  ASSERT_TRUE(db_.Replace("FIELD_LEN", Value::Num(44)).ok());
  ASSERT_TRUE(db_.Replace("FIELD_DEC", Value::Num(1)).ok());  // 44 + 256
  ASSERT_TRUE(db_.CloseArea().ok());
  ASSERT_TRUE(db_.CreateFrom("uj", "stru").ok());
  ASSERT_TRUE(db_.Use("uj", "", ShareMode::kExclusive).ok());
  auto f = db_.cur().Fields();
  ASSERT_EQ(f.size(), 5u);
  EXPECT_EQ(f[2].name, "AR");
  EXPECT_EQ(f[2].len, 9);
  EXPECT_EQ(f[2].dec, 2);
  EXPECT_EQ(f[4].len, 300);
  ASSERT_TRUE(db_.AppendFrom("arutor").ok());
  EXPECT_EQ(db_.cur().lastrec(), 2u);
  ASSERT_TRUE(db_.GoTop().ok());
  EXPECT_EQ(Code(), "A1");
  EXPECT_EQ(db_.cur().Get("DATUM").value().date(), JdnFromYmd(2026, 12, 1));
  ASSERT_TRUE(db_.SetFilter("AR > 15").ok());
  ASSERT_TRUE(db_.CopyTo("kicsi", {"arukod", "ar"}).ok());
  ASSERT_TRUE(db_.Use("kicsi", "", ShareMode::kShared).ok());
  EXPECT_EQ(db_.cur().FieldCount(), 2);
  EXPECT_EQ(Walk(), Strings{"B1"});
  ASSERT_TRUE(db_.Locate("AR = 20").ok());
  EXPECT_TRUE(db_.cur().found());
  ASSERT_TRUE(db_.Continue().ok());
  EXPECT_FALSE(db_.cur().found());
  EXPECT_TRUE(db_.cur().eof());
}

TEST_F(EngineTest, CorruptOrForeignIndexesAreRefusedClearly) {
  MakeArticles({{"A1", "alma", 10, "        "}});
  ASSERT_TRUE(db_.Use("arutor", "", ShareMode::kExclusive).ok());
  ASSERT_TRUE(db_.IndexOn("ARUKOD", "kod").ok());
  ASSERT_TRUE(db_.CloseArea().ok());
  // An index whose key uses a function we do not know opens for reading only.
  {
    std::string b = qnb::testing::ReadFileBytes(dir_.File("kod.ntx"));
    std::string expr = "TITOK(ARUKOD)";
    b.replace(22, expr.size() + 1, expr + '\0');
    qnb::testing::WriteFileBytes(dir_.File("titok.ntx"), b);
  }
  ASSERT_TRUE(db_.Use("arutor", "", ShareMode::kShared, {"titok"}).ok());
  ASSERT_TRUE(db_.Seek(Value::Char("A1")).ok());
  EXPECT_TRUE(db_.cur().found());
  ASSERT_TRUE(db_.RLock().ok());
  Status s = db_.Replace("ARUKOD", Value::Char("Q"));
  EXPECT_EQ(s.kind(), ErrorKind::kReadOnly);
  EXPECT_NE(s.ToString().find("TITOK"), std::string::npos) << s.ToString();
  EXPECT_EQ(db_.cur().Get("ARUKOD").value().str().substr(0, 2), "A1");
  ASSERT_TRUE(db_.CloseArea().ok());
  EXPECT_EQ(db_.Use("arutor", "", ShareMode::kShared, {"nincs"}).kind(), ErrorKind::kNotFound);
  EXPECT_FALSE(db_.cur().used());
  std::vector<std::string> fifteen(15, "kod");
  EXPECT_EQ(db_.Use("arutor", "", ShareMode::kShared, fifteen).kind(), ErrorKind::kInvalidArgument);
  EXPECT_EQ(db_.SetFilter("AR >").kind(), ErrorKind::kInvalidArgument) << "no table open";
  ASSERT_TRUE(db_.Use("arutor", "", ShareMode::kShared).ok());
  EXPECT_EQ(db_.SetFilter("AR >").kind(), ErrorKind::kSyntax);
}

// Several processes appending and replacing on one table with two indexes:
// afterwards every record is in every index exactly once, nothing is lost.
TEST_F(EngineTest, ConcurrentWritersKeepIndexesSound) {
  MakeArticles({});
  ASSERT_TRUE(db_.Use("arutor", "", ShareMode::kExclusive).ok());
  ASSERT_TRUE(db_.IndexOn("ARUKOD", "kod").ok());
  ASSERT_TRUE(db_.IndexOn("UPPER(ARUNEV)", "nev").ok());
  ASSERT_TRUE(db_.CloseArea().ok());
  const int kProcs = 4, kEach = 60;
  std::string root = dir_.path();
  auto codes = RunInChildren(kProcs, [&](int p) {
    DosPaths paths;
    if (!paths.Configure("C=" + root).ok() || !paths.SetDefault("C:\\").ok()) return 10;
    Engine db;
    db.SetPaths(&paths);
    Status use = db.Use("arutor", "", ShareMode::kShared, {"kod", "nev"});
    if (!use.ok()) {
      ADD_FAILURE() << "process " << p << ": " << use.ToString();
      return 11;
    }
    for (int k = 0; k < kEach; ++k) {
      std::string code = "P" + std::to_string(p) + "-" + std::to_string(k);
      if (!db.AppendBlank().ok() || db.neterr()) return 12;
      if (!db.ReplaceMany({{"ARUKOD", Value::Char(code)}, {"ARUNEV", Value::Char("nev " + code)}}).ok())
        return 13;
      // Every third record is renamed again, moving its keys.
      if (k % 3 == 0 && !db.Replace("ARUNEV", Value::Char("atnevezve " + code)).ok()) return 14;
      if (!db.Unlock().ok()) return 15;
    }
    return 0;
  });
  for (int c : codes) EXPECT_EQ(c, 0);
  EXPECT_EQ(Problems({"kod.ntx", "nev.ntx"}), Strings{});
  ASSERT_TRUE(db_.Use("arutor", "", ShareMode::kShared, {"kod", "nev"}).ok());
  EXPECT_EQ(db_.cur().lastrec(), uint32_t(kProcs * kEach));
  EXPECT_EQ(Walk().size(), size_t(kProcs * kEach));
  ASSERT_TRUE(db_.Seek(Value::Char("P3-59")).ok());
  EXPECT_TRUE(db_.cur().found());
}

}  // namespace
}  // namespace qnb::data

namespace qnb::data {
namespace {

// A replaced record reaches the file and its indexes when the area moves,
// unlocks or commits, not before: another station sees it only then.
TEST_F(EngineTest, RecordBufferIsWrittenOnUnlockOrMove) {
  MakeArticles({{"A1", "alma", 10, "        "}, {"B1", "banan", 20, "        "}});
  ASSERT_TRUE(db_.Use("arutor", "", ShareMode::kShared).ok());
  ASSERT_TRUE(db_.IndexOn("ARUKOD", "kod").ok());
  ASSERT_TRUE(db_.Select(0).ok());
  ASSERT_TRUE(db_.Use("arutor", "MASIK", ShareMode::kShared, {"kod"}).ok());
  auto other_sees = [&](const char* code) {
    EXPECT_TRUE(db_.Select("MASIK").ok());
    EXPECT_TRUE(db_.Seek(Value::Char(code)).ok());
    bool found = db_.cur().found();
    EXPECT_TRUE(db_.Select("ARUTOR").ok());
    return found;
  };
  ASSERT_TRUE(db_.Select("ARUTOR").ok());
  ASSERT_TRUE(db_.Seek(Value::Char("A1")).ok());
  ASSERT_TRUE(db_.RLock().ok());
  ASSERT_TRUE(db_.Replace("ARUKOD", Value::Char("C7")).ok());
  EXPECT_EQ(Code(), "C7");
  EXPECT_FALSE(other_sees("C7"));
  ASSERT_TRUE(db_.Unlock().ok());
  EXPECT_TRUE(other_sees("C7"));
  EXPECT_FALSE(other_sees("A1"));
  // An appended record enters the indexes with the keys it has when written.
  ASSERT_TRUE(db_.AppendBlank().ok());
  ASSERT_TRUE(db_.Replace("ARUKOD", Value::Char("D4")).ok());
  ASSERT_TRUE(db_.Skip(0).ok());
  EXPECT_TRUE(other_sees("D4"));
  EXPECT_EQ(Walk(), (Strings{"B1", "C7", "D4"}));
  ASSERT_TRUE(db_.CloseArea().ok());
  ASSERT_TRUE(db_.Select("MASIK").ok());
  ASSERT_TRUE(db_.CloseArea().ok());
  EXPECT_EQ(Problems({"kod.ntx"}), Strings{});
}

}  // namespace
}  // namespace qnb::data

namespace qnb::data {
namespace {

// Another process's exclusive use refuses a shared open with NETERR(); its
// record and file locks refuse ours until it lets go.
TEST_F(EngineTest, LocksAndExclusiveUseBetweenProcesses) {
  MakeArticles({{"A1", "alma", 10, "        "}, {"B1", "banan", 20, "        "}});
  std::string root = dir_.path();
  auto open_in_child = [&](Engine& db, DosPaths& paths, ShareMode mode) {
    return paths.Configure("C=" + root).ok() && paths.SetDefault("C:\\").ok() &&
           (db.SetPaths(&paths), db.Use("arutor", "", mode).ok());
  };
  {
    qnb::testing::Child holder([&](qnb::testing::Child& me) {
      DosPaths paths;
      Engine db;
      if (!open_in_child(db, paths, ShareMode::kExclusive)) return 10;
      me.Signal();
      me.Await();
      return 0;
    });
    ASSERT_TRUE(holder.Await());
    EXPECT_EQ(db_.Use("arutor", "", ShareMode::kShared).kind(), ErrorKind::kSharing);
    EXPECT_TRUE(db_.neterr());
    holder.Signal();
    EXPECT_EQ(holder.Wait(), 0);
  }
  ASSERT_TRUE(db_.Use("arutor", "", ShareMode::kShared).ok());
  EXPECT_FALSE(db_.neterr());
  {
    qnb::testing::Child holder([&](qnb::testing::Child& me) {
      DosPaths paths;
      Engine db;
      if (!open_in_child(db, paths, ShareMode::kShared)) return 10;
      if (!db.Goto(1).ok() || !db.RLock().ok()) return 11;
      me.Signal();
      me.Await();  // record 1 locked
      if (!db.FLock().ok()) return 12;
      me.Signal();
      me.Await();  // file locked
      return 0;
    });
    ASSERT_TRUE(holder.Await());
    ASSERT_TRUE(db_.Goto(1).ok());
    EXPECT_EQ(db_.RLock().kind(), ErrorKind::kLockBusy);
    EXPECT_EQ(db_.FLock().kind(), ErrorKind::kLockBusy);
    EXPECT_TRUE(db_.RLock(2).ok());
    ASSERT_TRUE(db_.Unlock().ok());
    holder.Signal();
    ASSERT_TRUE(holder.Await());
    EXPECT_EQ(db_.RLock(2).kind(), ErrorKind::kLockBusy);
    EXPECT_EQ(db_.Use("arutor", "", ShareMode::kExclusive).kind(), ErrorKind::kSharing);
    ASSERT_TRUE(db_.Use("arutor", "", ShareMode::kShared).ok());
    holder.Signal();
    EXPECT_EQ(holder.Wait(), 0);
  }
  // The holder has gone: its locks went with it.
  ASSERT_TRUE(db_.Goto(1).ok());
  EXPECT_TRUE(db_.RLock().ok());
  EXPECT_TRUE(db_.FLock().ok());
}

TEST_F(EngineTest, CopyStructureKeepsMemoFieldsAndMakesAMemoFile) {
  ASSERT_TRUE(DbfTable::Create(dir_.File("info.dbf"), {{"ARUKOD", 'C', 20, 0}, {"SZOVEG", 'M', 10, 0}}).ok());
  ASSERT_TRUE(db_.Use("info", "", ShareMode::kShared).ok());
  ASSERT_TRUE(db_.CopyStructure("winf").ok());
  ASSERT_TRUE(db_.Use("winf", "", ShareMode::kExclusive).ok());
  ASSERT_EQ(db_.cur().FieldCount(), 2);
  EXPECT_EQ(db_.cur().Fields()[1].type, 'M');
  EXPECT_TRUE(db_.cur().table()->has_memo());
  EXPECT_EQ(qnb::testing::ReadFileBytes(dir_.File("winf.dbt")).size(), 512u);
}

}  // namespace
}  // namespace qnb::data

namespace qnb::data {
namespace {

TEST_F(EngineTest, MemoryFilesByDosName) {
  ASSERT_TRUE(db_.vars().DeclarePublic("T_GY_ELAD", Value::Logical(true)).ok());
  ASSERT_TRUE(db_.vars().DeclarePublic("T_NEV", Value::Char("Kassza")).ok());
  ASSERT_TRUE(db_.vars().DeclarePublic("V_AFA1", Value::Num(27)).ok());
  ASSERT_TRUE(db_.SaveVars("QNB_3", "T_*").ok());
  EXPECT_TRUE(std::filesystem::exists(dir_.File("qnb_3.mem")));
  Engine other;
  other.SetPaths(&paths_);
  ASSERT_TRUE(other.vars().DeclarePublic("V_AFA1", Value::Num(5)).ok());
  ASSERT_TRUE(other.RestoreVars("qnb_3").ok());
  EXPECT_TRUE(other.vars().Find("t_gy_elad")->logical());
  EXPECT_EQ(other.vars().Find("T_NEV")->str(), "Kassza");
  EXPECT_EQ(other.vars().Find("V_AFA1")->num(), 5) << "not in the skeleton, kept";
  EXPECT_EQ(other.RestoreVars("nincs").kind(), ErrorKind::kNotFound);
}

}  // namespace
}  // namespace qnb::data

namespace qnb::data {
namespace {

// An index another process has open is not replaced under it.
TEST_F(EngineTest, IndexInUseElsewhereIsNotRebuilt) {
  MakeArticles({{"A1", "alma", 10, "        "}});
  ASSERT_TRUE(db_.Use("arutor", "", ShareMode::kShared).ok());
  ASSERT_TRUE(db_.IndexOn("ARUKOD", "kod").ok());
  ASSERT_TRUE(db_.CloseArea().ok());
  std::string root = dir_.path();
  qnb::testing::Child holder([&](qnb::testing::Child& me) {
    DosPaths paths;
    Engine db;
    if (!paths.Configure("C=" + root).ok() || !paths.SetDefault("C:\\").ok()) return 10;
    db.SetPaths(&paths);
    if (!db.Use("arutor", "", ShareMode::kShared, {"kod"}).ok()) return 11;
    me.Signal();
    me.Await();
    return 0;
  });
  ASSERT_TRUE(holder.Await());
  ASSERT_TRUE(db_.Use("arutor", "", ShareMode::kShared).ok());
  EXPECT_EQ(db_.IndexOn("ARUNEV", "kod").kind(), ErrorKind::kSharing);
  holder.Signal();
  EXPECT_EQ(holder.Wait(), 0);
  ASSERT_TRUE(db_.Use("arutor", "", ShareMode::kShared, {"kod"}).ok());
  EXPECT_EQ(db_.cur().IndexKey(1), "ARUKOD") << "the old index is untouched";
  EXPECT_TRUE(db_.IndexOn("ARUNEV", "kod").ok());
}

}  // namespace
}  // namespace qnb::data

namespace qnb::data {
namespace {

TEST_F(EngineTest, ATableAndIndexRenamedByAnotherStationAreOpenedUnderTheirNewNames) {
  MakeArticles({{"A1", "alma", 10, "20261201"}, {"A2", "korte", 5, "20261201"}});
  ASSERT_TRUE(db_.Use("arutor", "", ShareMode::kExclusive).ok());
  ASSERT_TRUE(db_.IndexOn("ARUKOD", "arutor1").ok());
  ASSERT_TRUE(db_.CloseArea().ok());
  ASSERT_TRUE(db_.Use("ARUTOR", "", ShareMode::kShared, {"ARUTOR1"}).ok());
  ASSERT_TRUE(db_.CloseArea().ok());
  // The installation copied in again by another station, in upper case.
  std::filesystem::rename(dir_.File("arutor.dbf"), dir_.File("ARUTOR.DBF"));
  std::filesystem::rename(dir_.File("arutor1.ntx"), dir_.File("ARUTOR1.NTX"));
  Status s = db_.Use("ARUTOR", "", ShareMode::kShared, {"ARUTOR1"});
  ASSERT_TRUE(s.ok()) << s.ToString();
  EXPECT_EQ(db_.cur().index(1)->ntx->path(), dir_.File("ARUTOR1.NTX"));
  EXPECT_EQ(Walk(), (Strings{"A1", "A2"}));
  ASSERT_TRUE(db_.CloseArea().ok());
  // Gone altogether: the name is not found, as it was not before.
  std::filesystem::remove(dir_.File("ARUTOR.DBF"));
  s = db_.Use("ARUTOR", "", ShareMode::kShared);
  EXPECT_EQ(s.kind(), ErrorKind::kNotFound) << s.ToString();
}

// On a share every call is a round trip. A table with an index, opened
// again under names found before and closed: for each file an open, its
// open-mode lock, one read of its header (the index's root with it), its
// size and a close; the index's read lock; the first record. No name is
// examined again, and no lock is let go by hand before a close.
TEST_F(EngineTest, OpeningAndClosingATableWithAnIndexCostsAFixedNumberOfCalls) {
  MakeArticles({{"A1", "alma", 10, "20261201"}, {"A2", "korte", 5, "20261201"}});
  ASSERT_TRUE(db_.Use("arutor", "", ShareMode::kExclusive).ok());
  ASSERT_TRUE(db_.IndexOn("ARUKOD", "arutor1").ok());
  ASSERT_TRUE(db_.CloseArea().ok());
  ASSERT_TRUE(db_.Use("ARUTOR", "", ShareMode::kShared, {"ARUTOR1"}).ok());
  ASSERT_TRUE(db_.CloseArea().ok());

  CountingFileSystem counting(FileSystem::Real(), 0);
  {
    qnb::testing::ScopedFileSystem use(counting);
    ASSERT_TRUE(db_.Use("ARUTOR", "", ShareMode::kShared, {"ARUTOR1"}).ok());
    EXPECT_EQ(Code(), "A1");
    ASSERT_TRUE(db_.CloseArea().ok());
  }
  const struct {
    FsCall call;
    uint64_t n;
  } want[] = {
      {FsCall::kOpen, 2},   {FsCall::kClose, 2},   {FsCall::kLookup, 0}, {FsCall::kDirRead, 0},
      {FsCall::kSize, 2},   {FsCall::kWrite, 0},   {FsCall::kSync, 0},   {FsCall::kOther, 0},
  };
  for (const auto& w : want) EXPECT_EQ(counting.calls(w.call), w.n) << FsCallName(w.call);
  // Two open-mode locks, the index's read lock at the open, and at most
  // once more (taken and let go) for the first positioning through it.
  EXPECT_LE(counting.calls(FsCall::kLock), 6u);
  // The header of each file in one read, the first record, and the
  // index page leading to it.
  EXPECT_LE(counting.calls(FsCall::kRead), 4u);
}

TEST_F(EngineTest, FilesInUseAreNotErasedOrRenamed) {
  MakeArticles({{"A1", "alma", 10, "        "}});
  ASSERT_TRUE(db_.Use("arutor", "", ShareMode::kShared).ok());
  ASSERT_TRUE(db_.IndexOn("ARUKOD", "kod").ok());
  EXPECT_EQ(paths_.Erase("C:\\ARUTOR.DBF").kind(), ErrorKind::kSharing);
  EXPECT_EQ(paths_.Erase("kod.ntx").kind(), ErrorKind::kSharing);
  EXPECT_EQ(paths_.Rename("arutor.dbf", "masik.dbf").kind(), ErrorKind::kSharing);
  ASSERT_TRUE(db_.CloseArea().ok());
  EXPECT_TRUE(paths_.Rename("arutor.dbf", "masik.dbf").ok());
  EXPECT_TRUE(paths_.Erase("kod.ntx").ok());
}

}  // namespace
}  // namespace qnb::data

namespace qnb::data {
namespace {

// Two stations change one record in turn, each having read it before the
// other's change and locking it only after: the granted lock reads the record
// again, so no change is lost and the index keeps the record's real key.
TEST_F(EngineTest, AGrantedLockReadsTheRecordAgain) {
  enum class Way { kRecord, kRecordByNumber, kFile, kHeld };
  struct Case {
    const char* what;
    Way way;
    const char* field;  // AR is in the index, DB in none
  };
  const Case cases[] = {
      {"record lock, indexed field", Way::kRecord, "AR"},
      {"record lock, plain field", Way::kRecord, "DB"},
      {"record lock by number, indexed field", Way::kRecordByNumber, "AR"},
      {"file lock, indexed field", Way::kFile, "AR"},
      {"file lock, plain field", Way::kFile, "DB"},
      {"held record, indexed field", Way::kHeld, "AR"},
      {"held record, plain field", Way::kHeld, "DB"},
  };
  constexpr int kRounds = 6;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string table = "t" + std::to_string(++n), index = "x" + std::to_string(n);
    ASSERT_TRUE(DbfTable::Create(dir_.File(table + ".dbf"),
                                 {{"NEV", 'C', 6, 0}, {"AR", 'N', 8, 0}, {"DB", 'N', 8, 0}})
                    .ok());
    ASSERT_TRUE(db_.Use(table, "", ShareMode::kExclusive).ok());
    ASSERT_TRUE(db_.AppendWith({{"NEV", Value::Char("egy")}, {"AR", Value::Num(0)}, {"DB", Value::Num(0)}})
                    .ok());
    ASSERT_TRUE(db_.AppendWith({{"NEV", Value::Char("ketto")}, {"AR", Value::Num(50)}}).ok());
    ASSERT_TRUE(db_.IndexOn("AR", index).ok());
    ASSERT_TRUE(db_.CloseArea().ok());

    // One change: lock, add `by` to what the record holds, write, let go.
    // The two stations add different amounts, so that a key left behind
    // by a write that started from an old read names a value no record has.
    auto bump = [&c](Engine& db, int by) -> bool {
      Status locked = c.way == Way::kRecord           ? db.RLock()
                      : c.way == Way::kRecordByNumber ? db.RLock(db.cur().recno())
                      : c.way == Way::kFile           ? db.FLock()
                                                      : db.HoldRecord(db.cur().recno());
      if (!locked.ok()) return false;
      auto v = db.cur().Get(c.field);
      if (!v.ok() || !db.Replace(c.field, Value::Num(v->num() + by)).ok()) return false;
      return (c.way == Way::kHeld ? db.ReleaseHeld() : db.Unlock()).ok();
    };
    const std::string root = dir_.path();
    auto open = [&](Engine& db, DosPaths& paths) {
      return paths.Configure("C=" + root).ok() && paths.SetDefault("C:\\").ok() &&
             (db.SetPaths(&paths), db.Use(table, "", ShareMode::kShared, {index}).ok());
    };
    // Even rounds: the other station reads, this one changes, the other
    // changes. Odd rounds: the other way round.
    qnb::testing::Child other([&](qnb::testing::Child& me) {
      DosPaths paths;
      Engine db;
      if (!open(db, paths)) return 10;
      for (int round = 0; round < kRounds; ++round) {
        if (round % 2 == 0) {
          if (!db.Goto(1).ok()) return 11;
          me.Signal();
          if (!me.Await()) return 12;
        } else {
          if (!me.Await() || !db.Goto(1).ok()) return 13;
        }
        if (!bump(db, 10)) return 14;
        me.Signal();
      }
      return 0;
    });
    ASSERT_TRUE(open(db_, paths_));
    for (int round = 0; round < kRounds; ++round) {
      if (round % 2 == 0) {
        ASSERT_TRUE(other.Await());
        ASSERT_TRUE(db_.Goto(1).ok());
        ASSERT_TRUE(bump(db_, 1));
        other.Signal();
        ASSERT_TRUE(other.Await());
      } else {
        ASSERT_TRUE(db_.Goto(1).ok());
        other.Signal();
        ASSERT_TRUE(other.Await());
        ASSERT_TRUE(bump(db_, 1));
      }
    }
    EXPECT_EQ(other.Wait(), 0);
    ASSERT_TRUE(db_.Goto(1).ok());
    const std::string plain = std::string(c.field) == "AR" ? "DB" : "AR";
    EXPECT_EQ(db_.cur().Get(c.field)->num(), 11 * kRounds);
    EXPECT_EQ(db_.cur().Get(plain)->num(), 0);
    ASSERT_TRUE(db_.CloseArea().ok());
    CheckReport r;
    ASSERT_TRUE(CheckTableAndIndexes(dir_.File(table + ".dbf"), {dir_.File(index + ".ntx")}, &r).ok());
    EXPECT_EQ(r.problems, Strings{});
  }
}

// Changes made before a lock is asked for are written under the locks they
// were made under: asking for another lock never drops them, and the record
// read again under the new lock holds them.
TEST_F(EngineTest, ChangesMadeBeforeALockAreWrittenFirst) {
  MakeArticles({{"A1", "alma", 10, "        "}, {"B1", "banan", 20, "        "}});
  ASSERT_TRUE(db_.Use("arutor", "", ShareMode::kShared).ok());
  ASSERT_TRUE(db_.Goto(1).ok());
  ASSERT_TRUE(db_.RLock().ok());
  ASSERT_TRUE(db_.Replace("AR", Value::Num(11)).ok());
  ASSERT_TRUE(db_.FLock().ok());
  EXPECT_EQ(db_.cur().Get("AR")->num(), 11);
  ASSERT_TRUE(db_.Replace("AR", Value::Num(12)).ok());
  ASSERT_TRUE(db_.HoldRecord(1).ok());
  EXPECT_EQ(db_.cur().Get("AR")->num(), 12);
  ASSERT_TRUE(db_.ReleaseHeld().ok());
  ASSERT_TRUE(db_.Unlock().ok());
  ASSERT_TRUE(db_.Goto(1).ok());
  EXPECT_EQ(db_.cur().Get("AR")->num(), 12);
}

// Between two seeks of this station another station appends records (the
// table's count and the index pages grow) and changes the key of a record:
// the next seek finds the new record with its bytes, and the changed one
// only under its new key.
TEST_F(EngineTest, WhatAnotherStationWritesBetweenTwoSeeksIsSeen) {
  MakeArticles({{"A1", "alma", 10, "20261201"}, {"A2", "korte", 5, "20261201"}});
  ASSERT_TRUE(db_.Use("arutor", "", ShareMode::kExclusive).ok());
  ASSERT_TRUE(db_.IndexOn("ARUKOD", "arukod").ok());
  ASSERT_TRUE(db_.CloseArea().ok());
  // Forked before this process opens anything.
  Child other([&](Child& self) {
    Engine db;
    db.SetPaths(&paths_);
    if (!db.Use("arutor", "", ShareMode::kShared, {"arukod"}).ok() || !self.Await()) return 2;
    for (int i = 0; i < 3000; ++i) {
      char code[16];
      std::snprintf(code, sizeof code, "N%05d", i);
      if (!db.AppendWith({{"ARUKOD", Value::Char(code)}, {"AR", Value::Num(i)}}).ok()) return 3;
    }
    if (!db.Seek(Value::Char("A2")).ok() || !db.cur().found() || !db.RLock().ok() ||
        !db.Replace("ARUKOD", Value::Char("B2")).ok() || !db.Unlock().ok())
      return 4;
    self.Signal();
    return 0;
  });
  ASSERT_TRUE(db_.Use("arutor", "", ShareMode::kShared, {"arukod"}).ok());
  // A write of this station maps the index; seeks come after it.
  ASSERT_TRUE(db_.AppendWith({{"ARUKOD", Value::Char("C1")}}).ok());
  ASSERT_TRUE(db_.Unlock().ok());
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(db_.Seek(Value::Char("A2")).ok());
    EXPECT_TRUE(db_.cur().found());
    ASSERT_TRUE(db_.Seek(Value::Char("N02999")).ok());
    EXPECT_FALSE(db_.cur().found());
  }
  other.Signal();
  ASSERT_TRUE(other.Await(60000));
  EXPECT_EQ(other.Wait(), 0);
  ASSERT_TRUE(db_.Seek(Value::Char("N02999")).ok());
  ASSERT_TRUE(db_.cur().found());
  EXPECT_EQ(db_.cur().recno(), 3003u);
  EXPECT_EQ(db_.cur().Get("AR").value().num(), 2999);
  ASSERT_TRUE(db_.Seek(Value::Char("A2")).ok());
  EXPECT_FALSE(db_.cur().found());
  ASSERT_TRUE(db_.Seek(Value::Char("B2")).ok());
  ASSERT_TRUE(db_.cur().found());
  EXPECT_EQ(db_.cur().recno(), 2u);
  EXPECT_EQ(RTrim(db_.cur().Get("ARUNEV").value().str()), "korte");
  ASSERT_TRUE(db_.Skip(1).ok());
  EXPECT_EQ(Code(), "C1");
  ASSERT_TRUE(db_.Skip(1).ok());
  EXPECT_EQ(Code(), "N00000");
  EXPECT_EQ(db_.cur().lastrec(), 3003u);
  // And this station's next append lands after the other's.
  ASSERT_TRUE(db_.AppendWith({{"ARUKOD", Value::Char("C2")}}).ok());
  EXPECT_EQ(db_.cur().recno(), 3004u);
  ASSERT_TRUE(db_.Unlock().ok());
  EXPECT_EQ(Problems({"arukod.ntx"}), Strings{});
}

}  // namespace
}  // namespace qnb::data
