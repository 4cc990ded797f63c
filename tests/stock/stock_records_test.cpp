#include "stock/stock_records.h"

#include <gtest/gtest.h>

#include "picker_rig.h"
#include "support/processes.h"
#include "support/second_station.h"
#include "support/tables.h"
#include "support/temp_dir.h"

namespace qnb::stock {
namespace {

using data::Value;
using qnb::testing::AppendRecord;
using qnb::testing::ChangeWhileStationWaits;
using qnb::testing::EnterKeys;
using qnb::testing::SecondStation;
using testing::C;
using testing::N;
using testing::PickerRig;

const int32_t kToday = data::JdnFromYmd(2026, 5, 4);  // the rig's fixed date

// Articles "12" and "123" (the prefix case), stock only for "123" in "01".
void AddPrefixCase(PickerRig& rig) {
  AppendRecord(rig.db(), "ARUTOR", {{"ARUKOD", C("12")}, {"KKOD", C("K12")}, {"NYILV_AR", N(4)}});
  AppendRecord(rig.db(), "ARUTOR", {{"ARUKOD", C("123")}, {"KKOD", C("K123")}, {"NYILV_AR", N(6)}});
  AppendRecord(rig.db(), "KESZLET",
               {{"RAKTAR", C("01")}, {"ARUKOD", C("123")}, {"SAKT_ME", N(7)}, {"SAKT_ERT", N(42)}});
}

// The stock records of a warehouse and article, by scanning the table.
struct Found {
  int count = 0;
  double me = 0, ert = 0;
  int32_t created = 0;
  std::string kkod;
};
Found Scan(PickerRig& rig, const std::string& raktar, const std::string& arukod) {
  Found f;
  data::Engine& db = rig.db();
  EXPECT_TRUE(db.Select("KESZLET").ok());
  EXPECT_TRUE(db.SetOrder(0).ok());
  EXPECT_TRUE(db.GoTop().ok());
  for (; !db.cur().eof(); (void)db.Skip()) {
    if (data::RTrim(db.cur().Get("RAKTAR")->str()) != raktar ||
        data::RTrim(db.cur().Get("ARUKOD")->str()) != arukod)
      continue;
    ++f.count;
    f.me = db.cur().Get("SAKT_ME")->num();
    f.ert = db.cur().Get("SAKT_ERT")->num();
    f.created = db.cur().Get("KESZL_DAT")->date();
    f.kkod = data::RTrim(db.cur().Get("KKOD")->str());
  }
  return f;
}

Movement Move(std::string raktar, std::string arukod, std::string gyujt, std::string mnem,
              double menny, double nyilv_ar) {
  Movement m;
  m.raktar = raktar;
  m.arukod = arukod;
  m.gyujt_j = gyujt;
  m.mnem = mnem;
  m.menny = menny;
  m.nyilv_ar = nyilv_ar;
  m.biz_dat = kToday;
  return m;
}

TEST(StockRecords, CurrentStockIsLookedUpByTheExactCode) {
  PickerRig rig;
  rig.Start("");
  AddPrefixCase(rig);
  struct Case {
    const char* raktar;
    const char* arukod;
    double want;
  } cases[] = {{"01", "123", 7}, {"01", "12", 0},   {"01", "1", 0},  {"01", "A001", 10},
               {"02", "A001", 5}, {"03", "A001", 0}, {"02", "A00", 0}, {"02", "A003", 3}};
  ASSERT_TRUE(rig.db().Select("KESZLET").ok());
  ASSERT_TRUE(rig.db().SetOrder(2).ok());
  ASSERT_TRUE(rig.db().Select("ARUTOR").ok());
  int area = rig.db().current();
  for (const Case& c : cases) {
    EXPECT_EQ(AKT_KESZ(rig.r(), "KESZLET", c.raktar, c.arukod), c.want)
        << c.raktar << "/" << c.arukod;
    EXPECT_EQ(rig.db().current(), area) << "caller's area given back";
    EXPECT_EQ(rig.db().area(rig.db().FindAlias("KESZLET")).order(), 2) << "order restored";
  }
}

TEST(StockRecords, FirstMovementCreatesOneRecordAndLeavesThePrefixNeighbourAlone) {
  PickerRig rig;
  rig.Start("");
  AddPrefixCase(rig);
  // An emptied deleted record, which the creation reuses.
  ASSERT_TRUE(rig.db().Select("KESZLET").ok());
  ASSERT_TRUE(rig.db().AppendBlank().ok());
  ASSERT_TRUE(rig.db().Delete().ok());
  ASSERT_TRUE(rig.db().Unlock().ok());
  uint32_t records = rig.db().cur().lastrec();
  ASSERT_TRUE(KESZLET_AT(rig.r(), Move("01", "12", "1", "1100", 2, 4)));
  ASSERT_TRUE(KESZLET_AT(rig.r(), Move("01", "12", "1", "1100", 3, 4)));
  Found f = Scan(rig, "01", "12");
  EXPECT_EQ(f.count, 1);
  EXPECT_EQ(f.me, 5);
  EXPECT_EQ(f.ert, 20);
  EXPECT_EQ(f.created, kToday);
  EXPECT_EQ(f.kkod, "K12");
  Found other = Scan(rig, "01", "123");
  EXPECT_EQ(other.count, 1);
  EXPECT_EQ(other.me, 7);
  EXPECT_EQ(AKT_KESZ(rig.r(), "KESZLET", "01", "12"), 5);
  ASSERT_TRUE(rig.db().Select("KESZLET").ok());
  EXPECT_EQ(rig.db().cur().lastrec(), records);
}

TEST(StockRecords, ClassTotalsPerMovementClass) {
  PickerRig rig;
  rig.Start("");
  const int32_t lel = kToday - 10;
  struct Case {
    const char* gyujt;
    const char* mnem;
    int32_t date;
    std::map<std::string, double> want;  // every other number stays 0
    int32_t utbesz, utert;
  } cases[] = {
      {"1", "1100", lel, {{"BESZ_ME", 2}, {"BESZ_ERT", 20}, {"LELBE_ME", 2}, {"LELBE_ERT", 20}}, lel, 0},
      {"1", "1921", lel + 1, {{"BESZ_ME", 2}, {"BESZ_ERT", 20}, {"LELBE_ME", 2}, {"LELBE_ERT", 20}}, 0, 0},
      {"1", "1100", lel - 1, {{"BESZ_ME", 2}, {"BESZ_ERT", 20}}, lel - 1, 0},
      {"2", "2330", lel,
       {{"PERT_ME", 2}, {"PERT_NYERT", 20}, {"PERT_ELERT", 30}, {"PERT_AFA", 8}, {"PERT_ENG", 1},
        {"PERT_ENAF", 0.25}, {"LELER_ME", 2}, {"LELER_ERT", 20}}, 0, lel},
      {"3", "2322", lel - 1,
       {{"ERT_ME", 2}, {"ERT_NYERT", 20}, {"ERT_ELERT", 30}, {"ERT_AFA", 8}, {"ERT_ENG", 1},
        {"ERT_ENAF", 0.25}}, 0, lel - 1},
      {"3", "2322", lel,
       {{"ERT_ME", 2}, {"ERT_NYERT", 20}, {"ERT_ELERT", 30}, {"ERT_AFA", 8}, {"ERT_ENG", 1},
        {"ERT_ENAF", 0.25}, {"LELER_ME", 2}, {"LELER_ERT", 20}}, 0, lel},
      {"4", "4000", lel, {{"FELH_ME", 2}, {"FELH_ERT", 20}, {"LELFE_ME", 2}, {"LELFE_ERT", 20}}, 0, 0},
      {"5", "5000", lel - 5, {{"EGYEB_ME", 2}, {"EGYEB_ERT", 20}}, 0, 0},
      {"7", "7770", lel, {}, 0, 0},
  };
  for (const Case& c : cases) {
    PK_KESZ_ER(rig.r());
    rig.Set("PK_LEL_DAT", Value::Date(lel));
    KESZL_HALM(rig.r(), c.gyujt, 2, 20, 30, 8, 1, 0.25, c.date, c.mnem);
    for (const auto& f : data::FindLayout("KESZLET")->fields) {
      const Value* v = rig.r().vars().Find(PkName(f.name));
      ASSERT_NE(v, nullptr) << PkName(f.name);
      if (f.type != 'N') continue;
      double want = c.want.count(f.name) ? c.want.at(f.name) : 0.0;
      EXPECT_EQ(v->num(), want) << "class " << c.gyujt << " " << c.mnem << " date-lel "
                                << c.date - lel << ": " << f.name;
    }
    EXPECT_EQ(rig.r().vars().Find("PK_UTBESZ_")->date(), c.utbesz) << c.gyujt << " " << c.mnem;
    EXPECT_EQ(rig.r().vars().Find("PK_UTERT_D")->date(), c.utert) << c.gyujt << " " << c.mnem;
  }
  // Without a stocktake date every movement counts since the stocktake.
  PK_KESZ_ER(rig.r());
  KESZL_HALM(rig.r(), "4", 2, 20, 0, 0, 0, 0, lel, "4000");
  EXPECT_EQ(rig.r().vars().Find("PK_LELFE_M")->num(), 2);
}

TEST(StockRecords, CorrectionBringsQuantityAndValueToAgreement) {
  struct Case {
    const char* what;
    double me, ert, menny;
    double want_me, want_ert;  // after correction and application
  } cases[] = {
      // A001 registered price 10.
      {"opposite signs revalued first", 5, -100, 1, 6, 60},
      {"quantity to 0, value not", 5, 70, -5, 0, 0},
      {"value to 0, quantity not", 5, 30, -3, 0, 0},
      {"consistent record untouched", 5, 50, -2, 3, 30},
      {"result of opposite signs revalued", 2, 80, -5, -3, -30},
  };
  for (const Case& c : cases) {
    PickerRig rig;
    rig.Start("");
    AppendRecord(
        rig.db(), "KESZLET",
        {{"RAKTAR", C("07")}, {"ARUKOD", C("A001")}, {"SAKT_ME", N(c.me)}, {"SAKT_ERT", N(c.ert)}});
    Movement m = Move("07", "A001", "3", "2322", c.menny, 10);
    PK_KESZ_ER(rig.r());
    ASSERT_TRUE(KESZLET_EL(rig.r(), m));
    ASSERT_TRUE(KESZLET_AT(rig.r(), m));
    Found f = Scan(rig, "07", "A001");
    EXPECT_EQ(f.me, c.want_me) << c.what;
    EXPECT_EQ(f.ert, c.want_ert) << c.what;
  }
}

TEST(StockRecords, TooWideAQuantityIsRefusedAndNothingStored) {
  PickerRig rig;
  rig.Start("{ENTER}{ENTER}{ENTER}");
  EXPECT_FALSE(KESZLET_AT(rig.r(), Move("02", "A001", "1", "1100", 1e10, 10)));
  Found f = Scan(rig, "02", "A001");
  EXPECT_EQ(f.me, 5);
  EXPECT_EQ(f.ert, 500);
  EXPECT_TRUE(rig.Showed("nem fér el"));
}

// A quantity or value another program left unreadable (the asterisks of a
// number too wide for its field, letters in a number) is never taken as 0:
// the lookup, the correction and the application stop with the message
// naming the table, record and field, and the stock table's bytes stay as
// they were.
TEST(StockRecords, UnreadableFigureStopsTheUpdateAndChangesNothing) {
  struct Case {
    const char* field;
    const char* bytes;
  } cases[] = {
      {"SAKT_ME", "**********"}, {"SAKT_ME", "12a"}, {"SAKT_ERT", "*****"}, {"BESZ_ME", "1,5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " holding \"" + c.bytes + "\"");
    PickerRig rig;
    rig.Start("{ENTER}{ENTER}{ENTER}{ENTER}");
    const std::string host = rig.DataFile("keszlet.dbf");
    // Record 1 is A001 in warehouse 01 (10 at 1000).
    ASSERT_NO_FATAL_FAILURE(qnb::testing::GarbleField(host, 1, c.field, c.bytes));
    const std::string before = qnb::testing::ReadFileBytes(host);
    const Movement m = Move("01", "A001", "3", "2322", -2, 10);
    PK_KESZ_ER(rig.r());
    const bool quantity_read = std::string(c.field) != "SAKT_ME";
    EXPECT_EQ(AKT_KESZ(rig.r(), "KESZLET", "01", "A001").has_value(), quantity_read);
    EXPECT_EQ(KESZLET_EL(rig.r(), m),
              c.field != std::string("SAKT_ME") && c.field != std::string("SAKT_ERT"));
    EXPECT_FALSE(KESZLET_AT(rig.r(), m));
    EXPECT_TRUE(rig.Showed("KESZLET tábla 1. rekordjának " + std::string(c.field) +
                           " mezője nem olvasható !"));
    EXPECT_EQ(rig.r().vars().Find("PK_SAKT_ME")->num(), 0) << "nothing loaded into the buffer";
    EXPECT_TRUE(rig.db().Select("KESZLET").ok());
    EXPECT_TRUE(rig.db().Unlock().ok());
    EXPECT_EQ(qnb::testing::ReadFileBytes(host), before) << "the stock table was written";
  }
}

// A second real process updates the record while this one holds its lock:
// the lock stops it (it says so before this one writes and releases), it
// retries until the lock is free, then adds to the figures this one wrote,
// so neither update is lost.
TEST(StockRecords, UpdateWaitsForTheOtherStationsLockAndLosesNothing) {
  PickerRig rig;
  rig.Start("");
  // Each failed 5-second try shows the busy message, which takes a key (the
  // program clock moves without real waiting, so there are many tries). The
  // second station is forked before any lock is taken (second_station.h).
  ::qnb::testing::Child second(SecondStation(
      "keszlet.dbf", [&] { rig.Start(EnterKeys()); },  // its own opens
      [&] {
        bool ok = false;
        rig.Run("second station",
                [&] { ok = KESZLET_AT(rig.r(), Move("02", "A001", "3", "2322", -3, 10)); });
        return ok;
      }));
  ASSERT_TRUE(second.Await());
  ASSERT_TRUE(rig.db().Select("KESZLET").ok());
  ASSERT_TRUE(rig.db().SetOrder(1).ok());
  ASSERT_TRUE(rig.db().Seek(C("02A001")).ok());
  ASSERT_TRUE(rig.db().cur().found());
  // The second station's change can only be applied after this one: the
  // totals below show both changes.
  ASSERT_NO_FATAL_FAILURE(ChangeWhileStationWaits(rig.db(), second, [](data::Engine& db) {
    return qnb::testing::FieldValues{{"SAKT_ME", N(db.cur().Get("SAKT_ME")->num() + 7)},
                                     {"SAKT_ERT", N(db.cur().Get("SAKT_ERT")->num() + 70)}};
  }));
  EXPECT_EQ(second.Wait(), 0);

  Found f = Scan(rig, "02", "A001");
  EXPECT_EQ(f.count, 1);
  EXPECT_EQ(f.me, 5 + 7 - 3);
  EXPECT_EQ(f.ert, 500 + 70 - 30);
}

// Two stations post the first movement of the same article in the same
// warehouse while the table is locked elsewhere: both find no record, wait,
// and only the first creates it; both movements are on the one record.
TEST(StockRecords, StationsCreatingTheSameRecordAtOnceMakeOne) {
  PickerRig rig;
  rig.Start("");
  auto station = SecondStation(
      "keszlet.dbf", [&] { rig.Start(EnterKeys()); },
      [&] {
        bool ok = false;
        rig.Run("station",
                [&] { ok = KESZLET_AT(rig.r(), Move("05", "A002", "1", "1100", 2, 2)); });
        return ok;
      });
  // Both forked before this process takes any lock.
  ::qnb::testing::Child a(station), b(station);
  ASSERT_TRUE(a.Await());
  ASSERT_TRUE(b.Await());
  ASSERT_TRUE(rig.db().Select("KESZLET").ok());
  ASSERT_TRUE(rig.db().FLock().ok());
  a.Signal();
  b.Signal();
  // Released only once the lock has stopped both.
  EXPECT_TRUE(a.Await(qnb::testing::kStationReportMs)) << "station a never waited";
  EXPECT_TRUE(b.Await(qnb::testing::kStationReportMs)) << "station b never waited";
  ASSERT_TRUE(rig.db().Unlock().ok());
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(b.Wait(), 0);
  Found f = Scan(rig, "05", "A002");
  EXPECT_EQ(f.count, 1);
  EXPECT_EQ(f.me, 4);
  EXPECT_EQ(f.ert, 8);
}

// The table form: the movement is read from the work table, the stock after
// it written back; a movement of an unknown article is deleted with a warning.
TEST(StockRecords, MovementTableFormWritesBackStockAndDropsUnknownArticles) {
  PickerRig rig;
  rig.Start("{ENTER}{ENTER}");
  std::vector<data::FieldSpec> fields;
  for (const auto& f : data::FindLayout("FORG")->fields) fields.push_back({f.name, f.type, f.len, f.dec});
  ASSERT_TRUE(data::DbfTable::Create(rig.DataFile("mozg.dbf"), fields).ok());
  ASSERT_TRUE(rig.db().Select(0).ok());
  ASSERT_TRUE(rig.db().Use("C:\\vkt\\adat\\mozg", "W_MOZG", data::ShareMode::kExclusive).ok());
  AppendRecord(rig.db(), "W_MOZG",
               {{"RAKTAR", C("02")},
                {"ARUKOD", C("A001")},
                {"MNEM", C("2330")},
                {"GYUJT_J", C("2")},
                {"MENNY", N(-2)},
                {"NYILV_AR", N(100)},
                {"NFOGY_ERT", N(300)},
                {"BIZ_DAT", Value::Date(kToday)}});
  AppendRecord(rig.db(), "W_MOZG",
               {{"RAKTAR", C("02")},
                {"ARUKOD", C("NINCS")},
                {"MNEM", C("2330")},
                {"GYUJT_J", C("2")},
                {"MENNY", N(-1)},
                {"NYILV_AR", N(100)}});
  ASSERT_TRUE(rig.db().Select("W_MOZG").ok());
  int area = rig.db().current();
  ASSERT_TRUE(rig.db().Goto(1).ok());
  PK_KESZ_ER(rig.r());
  EXPECT_TRUE(KESZLET_EL(rig.r(), "W_MOZG"));
  EXPECT_TRUE(KESZLET_AT(rig.r(), "W_MOZG"));
  EXPECT_EQ(rig.db().current(), area);
  EXPECT_EQ(rig.db().cur().Get("SAKT_ME")->num(), 3);
  EXPECT_EQ(rig.db().cur().Get("SAKT_ERT")->num(), 300);
  EXPECT_FALSE(rig.db().cur().deleted());
  EXPECT_EQ(rig.r().vars().Find("PK_PERT_EL")->num(), 300);

  ASSERT_TRUE(rig.db().Goto(2).ok());
  PK_KESZ_ER(rig.r());
  EXPECT_TRUE(KESZLET_AT(rig.r(), "W_MOZG"));
  ASSERT_TRUE(rig.db().Goto(2).ok());
  EXPECT_TRUE(rig.db().cur().deleted());
  EXPECT_TRUE(rig.Showed("hibás árukódot találtam!"));
  EXPECT_EQ(Scan(rig, "02", "NINCS").count, 0);
}

TEST(StockRecords, ValuationAndPriceSettingByClassAndCode) {
  struct Case {
    bool atlag;
    const char* gyujt;
    const char* mnem;
    bool purchase, price_setting;
  } cases[] = {
      {true, "1", "1100", true, true},   {false, "1", "1100", false, true},
      {true, "1", "1921", false, false}, {true, "1", "1701", false, true},
      {true, "2", "9021", true, true},   {false, "2", "9042", false, true},
      {true, "2", "2330", false, false}, {true, "3", "1100", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PurchaseValued(c.atlag, c.gyujt, c.mnem), c.purchase)
        << c.atlag << " " << c.gyujt << " " << c.mnem;
    EXPECT_EQ(PriceSetting(c.gyujt, c.mnem), c.price_setting) << c.gyujt << " " << c.mnem;
  }
  // The movement value is price times quantity rounded to 2 decimals.
  PickerRig rig;
  rig.Start("");
  rig.Set("V_ATLAG_AR", Value::Logical(true));
  Movement m = Move("01", "A001", "1", "1100", 3, 10);
  m.besz_ar = 1.115;
  EXPECT_EQ(MovementValue(rig.r(), m), 3.35);
  rig.Set("V_ATLAG_AR", Value::Logical(false));
  EXPECT_EQ(MovementValue(rig.r(), m), 30);
}

}  // namespace
}  // namespace qnb::stock
