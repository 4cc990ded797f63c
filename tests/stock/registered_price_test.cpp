#include "stock/registered_price.h"

#include <gtest/gtest.h>

#include "foundation/netuse.h"
#include "picker_rig.h"
#include "stock/stock_records.h"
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
using testing::Row;

const int32_t kToday = data::JdnFromYmd(2026, 5, 4);  // the rig's fixed date
const int32_t kBizDat = kToday - 3;

// Every record of the table of `alias` in record order, all fields.
std::vector<Row> RowsOf(PickerRig& rig, const std::string& alias) {
  std::vector<Row> out;
  data::Engine& db = rig.db();
  int area = db.current();
  EXPECT_TRUE(db.Select(alias).ok()) << alias;
  int order = db.cur().order();
  (void)db.SetOrder(0);
  for ((void)db.GoTop(); !db.cur().eof(); (void)db.Skip()) {
    Row r;
    for (int i = 0; i < db.cur().FieldCount(); ++i) r[db.cur().FieldName(i + 1)] = *db.cur().Get(i);
    out.push_back(r);
  }
  (void)db.SetOrder(order);
  db.Reselect(area);
  return out;
}

// The records of a watch table that must be closed: opened exclusively
// (which fails while anyone still holds it), read, closed.
std::vector<Row> ClosedTableRows(PickerRig& rig, const std::string& file) {
  data::Engine& db = rig.db();
  int area = db.current();
  EXPECT_TRUE(db.Select(0).ok());
  data::Status s = db.Use("C:\\vkt\\adat\\" + file, "RD_TMP", data::ShareMode::kExclusive);
  EXPECT_TRUE(s.ok()) << file << " still open: " << s.ToString();
  std::vector<Row> out;
  if (s.ok()) {
    out = RowsOf(rig, "RD_TMP");
    EXPECT_TRUE(db.Select("RD_TMP").ok());
    EXPECT_TRUE(db.CloseArea().ok());
  }
  db.Reselect(area);
  return out;
}

// Sets a variable, creating it public when missing.
void Set(PickerRig& rig, const std::string& name, Value v) {
  ASSERT_TRUE(rig.r().vars().Assign(name, std::move(v)).ok()) << name;
}

double Num(const Row& r, const std::string& f) {
  return r.at(f).num();
}
std::string Txt(const Row& r, const std::string& f) {
  return data::RTrim(r.at(f).str());
}

// Article P001 stocked in warehouses 01 and 02, its group P00 with alert
// limits, ARKUL, the watch tables and a movement work table W_MOZG.
struct Stocked {
  double nyilv_ar = 100, fogy_ar = 127, utbesz_ar = 9;
  double me01 = 10, ert01 = 1000, me02 = 20, ert02 = 2400;
  double nyar_szaz = 10, far_szaz = 5, cel_arres = 20;
  int32_t lel02 = kToday + 1;  // a stocktake date after today in 02
};

void Prepare(PickerRig& rig, const Stocked& s, const std::string& keys = "") {
  rig.Start(keys);
  rig.MakeTable("ARKUL", "arkul", {});
  rig.MakeTable("FIGYALL", "figyall", {});
  rig.MakeTable(std::string(data::kPriceWatchDefaultName), "nyarfig", {});
  rig.MakeTable("ARUCSOP", "arucsop",
                {{{"CSOPKOD", C("P00")},
                  {"NYAR_SZAZ", N(s.nyar_szaz)},
                  {"FAR_SZAZ", N(s.far_szaz)},
                  {"CEL_ARRES", N(s.cel_arres)}}});
  rig.MakeTable("FORG", "mozg", {});
  for (const char* t : {"ARKUL", "ARUCSOP"})
    ASSERT_TRUE(foundation::VI_NETUSE(rig.r(), "?", "s", 10, t, "*")) << t;
  ASSERT_TRUE(rig.db().Select(0).ok());
  ASSERT_TRUE(rig.db().Use("C:\\vkt\\adat\\mozg", "W_MOZG", data::ShareMode::kExclusive).ok());
  AppendRecord(rig.db(), "ARUTOR",
               {{"ARUKOD", C("P001")},
                {"ARUNEV", C("PRÓBA ÁRU")},
                {"KKOD", C("KP1")},
                {"FOKONYV", C("261")},
                {"NYILV_AR", N(s.nyilv_ar)},
                {"FOGY_AR", N(s.fogy_ar)},
                {"AFA_SZAZ", N(27)},
                {"UTBESZ_AR", N(s.utbesz_ar)}});
  AppendRecord(rig.db(), "KESZLET",
               {{"RAKTAR", C("01")},
                {"ARUKOD", C("P001")},
                {"SAKT_ME", N(s.me01)},
                {"SAKT_ERT", N(s.ert01)},
                {"HARK_ERT", N(5)}});
  AppendRecord(rig.db(), "KESZLET",
               {{"RAKTAR", C("02")},
                {"ARUKOD", C("P001")},
                {"SAKT_ME", N(s.me02)},
                {"SAKT_ERT", N(s.ert02)},
                {"LEL_DAT", Value::Date(s.lel02)}});
  Set(rig, "V_ATLAG_AR", Value::Logical(true));
  Set(rig, "V_ARKALK", Value::Logical(false));
  Set(rig, "V_BETET", C("5"));
  Set(rig, "PR_NYARFIG", C("nyarfig"));
  // A site without login: no operator logged in, the posting's operator.
  Set(rig, "PR_GKEZ", C("    "));
  Set(rig, "W_NYILV_KO", C("0007"));
  InstallRegisteredPrice(rig.r());
}

// A movement of P001 into warehouse 02 at unit prices 120 as the current
// record of W_MOZG, applied through the table form.
void Post(PickerRig& rig, const std::string& mnem, const std::string& gyujt, double menny,
          const std::string& min_kod = "1") {
  AppendRecord(rig.db(), "W_MOZG",
               {{"RAKTAR", C("02")},
                {"ARUKOD", C("P001")},
                {"MNEM", C(mnem)},
                {"GYUJT_J", C(gyujt)},
                {"MIN_KOD", C(min_kod)},
                {"MENNY", N(menny)},
                {"BESZ_AR", N(120)},
                {"NYILV_AR", N(120)},
                {"BIZ_DAT", Value::Date(kBizDat)}});
  ASSERT_TRUE(rig.db().Select("W_MOZG").ok());
  PK_KESZ_ER(rig.r());
  ASSERT_TRUE(KESZLET_AT(rig.r(), "W_MOZG"));
}

Row ArticleRow(PickerRig& rig) {
  for (const Row& r : RowsOf(rig, "ARUTOR"))
    if (Txt(r, "ARUKOD") == "P001") return r;
  ADD_FAILURE() << "P001 missing";
  return {};
}

std::vector<Row> StockRows(PickerRig& rig) {
  std::vector<Row> out;
  for (const Row& r : RowsOf(rig, "KESZLET"))
    if (Txt(r, "ARUKOD") == "P001") out.push_back(r);
  return out;
}

// Ten at 1000 and thirty at 3600 after the movement: 115.00 throughout.
// Every case revalues both records; code and switch decide what else moves.
TEST(RegisteredPrice, AverageAfterAPriceSettingMovement) {
  struct Case {
    const char* mnem;
    const char* gyujt;
    double menny, me02, ert02;  // warehouse 02 before the movement
    bool atlag;
    double nyilv_ar;  // ARUTOR afterwards
    int32_t nyilv_ard;
    double utbesz_ar;
    int32_t utbesz_dat;
    double mov_nyilv;  // the movement record's NYILV_AR afterwards
  } cases[] = {
      {"1101", "1", 10, 20, 2400, true, 115, kBizDat, 120, kBizDat, 115},
      {"1702", "1", 10, 20, 2400, true, 100, 0, 0, 0, 120},
      {"1102", "1", -10, 40, 4800, true, 115, kBizDat, 0, 0, 120},
      {"1101", "1", 10, 20, 2400, false, 100, 0, 120, kBizDat, 120},
      {"9021", "2", 10, 20, 2400, true, 115, kBizDat, 9, 0, 115},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mnem) + " class " + c.gyujt + (c.atlag ? " average" : " plain"));
    PickerRig rig;
    Stocked s;
    s.me02 = c.me02;
    s.ert02 = c.ert02;
    Prepare(rig, s);
    Set(rig, "V_ATLAG_AR", Value::Logical(c.atlag));
    Post(rig, c.mnem, c.gyujt, c.menny);

    std::vector<Row> stock = StockRows(rig);
    ASSERT_EQ(stock.size(), 2u);
    EXPECT_EQ(Num(stock[0], "SAKT_ERT"), 1150);
    EXPECT_EQ(Num(stock[1], "SAKT_ME"), 30);
    EXPECT_EQ(Num(stock[1], "SAKT_ERT"), 3450);
    std::vector<Row> arkul = RowsOf(rig, "ARKUL");
    ASSERT_EQ(arkul.size(), 2u);
    EXPECT_EQ(Num(arkul[0], "HARK_ERT"), 150);
    EXPECT_EQ(Num(arkul[1], "HARK_ERT"), -150);

    Row art = ArticleRow(rig);
    EXPECT_EQ(Num(art, "NYILV_AR"), c.nyilv_ar);
    EXPECT_EQ(art.at("NYILV_ARD").date(), c.nyilv_ard);
    EXPECT_EQ(Num(art, "UTBESZ_AR"), c.utbesz_ar);
    EXPECT_EQ(art.at("UTBESZ_DAT").date(), c.utbesz_dat);
    Row mov = RowsOf(rig, "W_MOZG").at(0);
    EXPECT_EQ(Num(mov, "NYILV_AR"), c.mov_nyilv);
    // The stock after the movement is the revalued one.
    EXPECT_EQ(Num(mov, "SAKT_ME"), 30);
    EXPECT_EQ(Num(mov, "SAKT_ERT"), 3450);
  }
}

TEST(RegisteredPrice, RevaluationRecordsAndStockFigures) {
  PickerRig rig;
  Prepare(rig, Stocked{});
  Post(rig, "1101", "1", 10);
  std::vector<Row> arkul = RowsOf(rig, "ARKUL");
  ASSERT_EQ(arkul.size(), 2u);
  const char* raktar[] = {"01", "02"};
  const double me[] = {10, 30}, diff[] = {150, -150};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(raktar[i]);
    const Row& a = arkul[i];
    EXPECT_EQ(Txt(a, "ARUKOD"), "P001");
    EXPECT_EQ(Txt(a, "RAKTAR"), raktar[i]);
    EXPECT_EQ(Txt(a, "FOKONYV"), "261");
    EXPECT_EQ(Num(a, "SAKT_ME"), me[i]);
    EXPECT_EQ(Num(a, "NYILV_ARR"), 100);
    EXPECT_EQ(Num(a, "NYILV_ARU"), 115);
    EXPECT_EQ(Num(a, "HARK_ERT"), diff[i]);
    EXPECT_EQ(a.at("NYILV_DAT").date(), kToday);
    EXPECT_EQ(Txt(a, "NYILV_KOD"), "0007");
  }
  std::vector<Row> stock = StockRows(rig);
  // 01 had HARK_ERT 5 and no stocktake; 02's stocktake is after today.
  EXPECT_EQ(Num(stock[0], "HARK_ERT"), 155);
  EXPECT_EQ(Num(stock[0], "EVARK_ERT"), 150);
  EXPECT_EQ(Num(stock[0], "LEL_ARK"), 150);
  EXPECT_EQ(Num(stock[1], "HARK_ERT"), -150);
  EXPECT_EQ(Num(stock[1], "EVARK_ERT"), -150);
  EXPECT_EQ(Num(stock[1], "LEL_ARK"), 0);
  // A second revaluation at the same price finds nothing to do.
  ASSERT_TRUE(ARKUL_IRO(rig.r(), "P001", "261", 115, 115));
  EXPECT_EQ(RowsOf(rig, "ARKUL").size(), 2u);
}

TEST(RegisteredPrice, ZeroSumsChangeNoPriceButTheLastPurchasePrice) {
  struct Case {
    const char* what;
    double me01, ert01;
  } cases[] = {{"quantity sums to 0", -30, -1000}, {"value sums to 0", 10, -3600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PickerRig rig;
    Stocked s;
    s.me01 = c.me01;
    s.ert01 = c.ert01;
    Prepare(rig, s);
    Post(rig, "1101", "1", 10);
    Row art = ArticleRow(rig);
    EXPECT_EQ(Num(art, "NYILV_AR"), 100);
    EXPECT_EQ(Num(art, "UTBESZ_AR"), 120);
    EXPECT_EQ(art.at("UTBESZ_DAT").date(), kBizDat);
    EXPECT_TRUE(RowsOf(rig, "ARKUL").empty());
    EXPECT_EQ(Num(StockRows(rig)[0], "SAKT_ERT"), c.ert01);
    EXPECT_EQ(Num(RowsOf(rig, "W_MOZG").at(0), "NYILV_AR"), 120);
  }
}

// Code 1601 also prices the 4111/4112 records of the same article.
TEST(RegisteredPrice, Code1601PricesTheArticlesTransferRecords) {
  PickerRig rig;
  Prepare(rig, Stocked{});
  struct Other {
    const char* mnem;
    const char* arukod;
    double want;
  } others[] = {{"4111", "P001", 115},
                {"4112", "P001", 115},
                {"4111", "A001", 7},
                {"2322", "P001", 7},
                {"4112", "P0011", 7}};
  for (const Other& o : others)
    AppendRecord(rig.db(), "W_MOZG",
                 {{"MNEM", C(o.mnem)}, {"ARUKOD", C(o.arukod)}, {"NYILV_AR", N(7)}});
  Post(rig, "1601", "1", 10);
  ASSERT_TRUE(rig.db().Select("W_MOZG").ok());
  EXPECT_EQ(rig.db().cur().recno(), 6u) << "the movement stays current";
  std::vector<Row> rows = RowsOf(rig, "W_MOZG");
  ASSERT_EQ(rows.size(), 6u);
  for (size_t i = 0; i < 5; ++i)
    EXPECT_EQ(Num(rows[i], "NYILV_AR"), others[i].want)
        << others[i].mnem << " " << others[i].arukod;
  EXPECT_EQ(Num(rows[5], "NYILV_AR"), 115);
}

TEST(RegisteredPrice, PriceAlerts) {
  struct Case {
    const char* what;
    double nyilv_ar, fogy_ar, utbesz_ar, nyar_szaz;
    const char* min_kod;
    size_t watch, figyall;
  } cases[] = {
      {"both limits exceeded", 100, 127, 9, 10, "1", 1, 1},
      {"deposit article", 100, 127, 9, 10, "5", 0, 0},
      {"zero old price and selling price", 0, 0, 9, 10, "1", 0, 0},
      {"last purchase price unchanged", 100, 127, 120, 10, "1", 1, 0},
      {"change within its limit", 100, 127, 9, 20, "1", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PickerRig rig;
    Stocked s;
    s.nyilv_ar = c.nyilv_ar;
    s.fogy_ar = c.fogy_ar;
    s.utbesz_ar = c.utbesz_ar;
    s.nyar_szaz = c.nyar_szaz;
    Prepare(rig, s);
    Set(rig, "V_ARKALK", Value::Logical(true));
    Post(rig, "1101", "1", 10, c.min_kod);
    EXPECT_EQ(Num(ArticleRow(rig), "NYILV_AR"), 115) << "the price is set regardless";
    std::vector<Row> watch = ClosedTableRows(rig, "nyarfig");
    std::vector<Row> figy = ClosedTableRows(rig, "figyall");
    ASSERT_EQ(watch.size(), c.watch);
    ASSERT_EQ(figy.size(), c.figyall);
    if (c.watch) {
      const Row& w = watch[0];
      EXPECT_EQ(Txt(w, "ARUKOD"), "P001");
      EXPECT_EQ(Txt(w, "ARUNEV"), testing::Cp("PRÓBA ÁRU"));
      EXPECT_EQ(Num(w, "BESZ_AR"), 120);
      EXPECT_EQ(Num(w, "R_NYILV_AR"), 100);
      EXPECT_EQ(Num(w, "U_NYILV_AR"), 115);
      EXPECT_EQ(Num(w, "NYAR_SZAZ"), 10);
      EXPECT_EQ(Num(w, "UNYAR_SZAZ"), 15);
    }
    if (c.figyall) {
      // 120 / 0.80 = 150, + 27% VAT 40.50 = 190.5; |190.5 - 127| / 127 = 50%.
      const Row& f = figy[0];
      EXPECT_EQ(Txt(f, "ARUKOD"), "P001");
      EXPECT_EQ(Num(f, "J_FOGY_AR"), 190.5);
      EXPECT_EQ(Num(f, "R_FOGY_AR"), 127);
      EXPECT_EQ(Num(f, "NYILV_AR"), 115);
      EXPECT_EQ(f.at("BEK_DAT").date(), kToday);
      EXPECT_EQ(Txt(f, "BEK_IDO"), "12:00:00");
      EXPECT_EQ(Num(f, "BESZ_AR"), 120);
      EXPECT_EQ(Num(f, "E_BESZ_AR"), c.utbesz_ar);
      EXPECT_EQ(Num(f, "FAR_SZAZ"), 5);
      EXPECT_EQ(Num(f, "U_FAR_SZAZ"), 50);
      EXPECT_EQ(Num(f, "CEL_ARRES"), 20);
    }
    // ARKUL is open (again) shared, so another station may open it too.
    EXPECT_NE(rig.db().FindAlias("ARKUL"), 0);
    data::Engine other;
    other.SetPaths(&rig.paths());
    EXPECT_TRUE(other.Use("C:\\vkt\\adat\\arkul", "", data::ShareMode::kShared).ok());
    EXPECT_TRUE(other.CloseAll().ok());
    EXPECT_EQ(RowsOf(rig, "ARKUL").size(), 2u);
  }
}

TEST(RegisteredPrice, AlertFigures) {
  EXPECT_EQ(ChangePercent(115, 100), 15);
  EXPECT_EQ(ChangePercent(85, 100), 15);
  EXPECT_EQ(ChangePercent(1, 3), 66.67);
  EXPECT_EQ(ChangePercent(5, 0), std::nullopt);
  // (130 - 30) / 0.75 = 133.33; VAT 25% 33.33; deposit 30 * 1.25 = 37.5;
  // 204.16 rounds to 204.2.
  EXPECT_EQ(SuggestedPrice(130, 30, 25, 25, 25), 204.2);
  EXPECT_EQ(SuggestedPrice(100, 0, 27, 100, 27), std::nullopt);
}

// By name through the registry; a figure too wide for its field refuses the
// whole revaluation with a message before anything is stored.
TEST(RegisteredPrice, RevaluationByNameAndTooWideFiguresRefused) {
  PickerRig rig;
  Prepare(rig, Stocked{}, "{ENTER}{ENTER}{ENTER}");
  data::RoutineRegistry registry;
  RegisterRegisteredPriceRoutines(rig.r(), registry);

  std::vector<Value> wide = {C("P001"), C("261"), N(100), N(1e10)};
  auto r = registry.Call("ARKUL_IRO", wide);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->logical());
  EXPECT_TRUE(rig.Showed("nem fér el"));
  EXPECT_TRUE(RowsOf(rig, "ARKUL").empty());
  std::vector<Row> stock = StockRows(rig);
  EXPECT_EQ(Num(stock[0], "SAKT_ERT"), 1000);
  EXPECT_EQ(Num(stock[1], "SAKT_ERT"), 2400);

  std::vector<Value> args = {C("P001"), C("261"), N(100), N(110)};
  r = registry.Call("ARKUL_IRO", args);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->logical());
  stock = StockRows(rig);
  EXPECT_EQ(Num(stock[0], "SAKT_ERT"), 1100);
  EXPECT_EQ(Num(stock[1], "SAKT_ERT"), 2200);
  std::vector<Row> arkul = RowsOf(rig, "ARKUL");
  ASSERT_EQ(arkul.size(), 2u);
  EXPECT_EQ(Num(arkul[0], "HARK_ERT"), 100);
  EXPECT_EQ(Num(arkul[1], "HARK_ERT"), -200);
}

// A figure the price step needs that another program left unreadable stops
// the step with the message naming it: no revaluation, no new price, no
// last purchase price, and the figure's record keeps its bytes. The
// movement itself, whose own stock record reads well, is applied.
TEST(RegisteredPrice, UnreadableFigureStopsThePriceStep) {
  struct Case {
    const char* table;
    uint32_t recno;  // P001 is ARUTOR's record 7; its stock in 01 KESZLET's record 4
    const char* field;
    const char* bytes;
  } cases[] = {{"keszlet", 4, "SAKT_ERT", "*********"},
               {"keszlet", 4, "SAKT_ME", "1O"},
               {"arutor", 7, "NYILV_AR", "**********"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " " + c.field);
    PickerRig rig;
    Prepare(rig, Stocked{}, "{ENTER}{ENTER}");
    const std::string host = rig.DataFile(std::string(c.table) + ".dbf");
    ASSERT_NO_FATAL_FAILURE(qnb::testing::GarbleField(host, c.recno, c.field, c.bytes));
    const std::string article_before = qnb::testing::ReadFileBytes(rig.DataFile("arutor.dbf"));
    const std::string garbled_before = qnb::testing::ReadFileBytes(host);
    Post(rig, "1101", "1", 10);
    EXPECT_TRUE(rig.Showed(data::AsciiUpper(c.table) + " tábla " + std::to_string(c.recno) +
                           ". rekordjának " + c.field + " mezője nem olvasható !"));
    EXPECT_TRUE(RowsOf(rig, "ARKUL").empty()) << "no revaluation";
    EXPECT_EQ(qnb::testing::ReadFileBytes(rig.DataFile("arutor.dbf")), article_before)
        << "no new price, no last purchase price";
    if (std::string(c.table) == "keszlet") {
      // Record 4 as it was; the movement's own record 5 changed.
      const std::string after = qnb::testing::ReadFileBytes(host);
      auto t = data::DbfTable::Open(host, data::ShareMode::kShared);
      ASSERT_TRUE(t.ok());
      const size_t len = (*t)->record_length();
      const size_t at = (*t)->header_length() + 3 * len;
      EXPECT_EQ(after.substr(at, len), garbled_before.substr(at, len));
      EXPECT_NE(after.substr(at + len, len), garbled_before.substr(at + len, len));
    }
  }
}

// Another station (a real process) holds the article record: the update of
// the article says so at row 4 and tries again until the record is free.
// The other station releases only after this one has shown that message.
TEST(RegisteredPrice, ArticleRecordLockedElsewhereIsWaitedFor) {
  // The first lock tries wait out their 5 seconds on the program clock; the
  // message then takes an Enter, and later tries find keys at once.
  std::string keys = "{WAIT 6000}" + EnterKeys();
  PickerRig rig;
  Prepare(rig, Stocked{}, keys);
  // Forked before this process takes any lock (second_station.h).
  ::qnb::testing::Child holder([&](::qnb::testing::Child& me) {
    data::Engine other;
    other.SetPaths(&rig.paths());
    if (!other.Use("C:\\vkt\\adat\\arutor", "", data::ShareMode::kShared).ok() ||
        !other.GoBottom().ok() || data::RTrim(other.cur().Get("ARUKOD")->str()) != "P001" ||
        !other.RLock().ok())
      return 2;
    me.Signal();
    const bool waited = me.Await(qnb::testing::kStationReportMs);
    (void)other.Unlock();
    (void)other.CloseAll();  // the child ends now; its exit code tells
    return waited ? 0 : 4;
  });
  ASSERT_TRUE(holder.Await(qnb::testing::kStationReportMs)) << "the other station holds nothing";
  // The report: the busy message is up while this station waits for a key.
  const std::string busy = testing::Cp("Foglalt az ÁRUTÖRZS rekord!");
  bool reported = false;
  rig.clock().on_sleep = [&] {
    if (reported || !rig.screen().Shows(busy)) return;
    reported = true;
    holder.Signal();
  };
  rig.Run("posting", [&] { Post(rig, "1101", "1", 10); });
  rig.clock().on_sleep = nullptr;
  EXPECT_TRUE(reported);
  EXPECT_EQ(holder.Wait(), 0) << "2: the record was not held, 4: no report came";
  const screen::Screen* shown = rig.FrameShowing(" Foglalt az ÁRUTÖRZS rekord! ");
  ASSERT_NE(shown, nullptr);
  bool near_row_4 = false;
  for (int row = 4; row <= 6; ++row)
    near_row_4 |= shown->RowUtf8(row).find("Foglalt az ÁRUTÖRZS rekord!") != std::string::npos;
  EXPECT_TRUE(near_row_4);
  Row art = ArticleRow(rig);
  EXPECT_EQ(Num(art, "NYILV_AR"), 115);
  EXPECT_EQ(Num(art, "UTBESZ_AR"), 120);
}

// Another process holds the stock record of warehouse 01 and changes it
// while ARKUL_IRO runs here: the revaluation waits, then works on the
// changed figures, so both changes are kept.
TEST(RegisteredPrice, RevaluationWaitsForAStockRecordLockAndLosesNothing) {
  PickerRig rig;
  Prepare(rig, Stocked{});
  // Forked before any lock is taken (second_station.h).
  ::qnb::testing::Child station(SecondStation(
      "keszlet.dbf",
      [&] {
        rig.Start(EnterKeys());
        Set(rig, "W_NYILV_KO", C("0009"));
      },
      [&] {
        bool ok = false;
        rig.Run("revaluing station", [&] { ok = ARKUL_IRO(rig.r(), "P001", "261", 100, 115); });
        return ok;
      }));
  ASSERT_TRUE(station.Await());
  ASSERT_TRUE(rig.db().Select("KESZLET").ok());
  ASSERT_TRUE(rig.db().SetOrder(1).ok());
  ASSERT_TRUE(rig.db().Seek(C("01P001")).ok());
  ASSERT_TRUE(rig.db().cur().found());
  ASSERT_NO_FATAL_FAILURE(ChangeWhileStationWaits(rig.db(), station, [](data::Engine&) {
    return qnb::testing::FieldValues{
        {"SAKT_ME", N(12)}, {"SAKT_ERT", N(1200)}, {"EVARK_ERT", N(7)}};
  }));
  EXPECT_EQ(station.Wait(), 0);

  std::vector<Row> stock = StockRows(rig);
  ASSERT_EQ(stock.size(), 2u);
  EXPECT_EQ(Num(stock[0], "SAKT_ME"), 12);
  EXPECT_EQ(Num(stock[0], "SAKT_ERT"), 1380);
  EXPECT_EQ(Num(stock[0], "EVARK_ERT"), 7 + 180);
  EXPECT_EQ(Num(stock[1], "SAKT_ERT"), 2300);
  std::vector<Row> arkul = RowsOf(rig, "ARKUL");
  ASSERT_EQ(arkul.size(), 2u);
  EXPECT_EQ(Num(arkul[0], "SAKT_ME"), 12);
  EXPECT_EQ(Num(arkul[0], "HARK_ERT"), 180);
  EXPECT_EQ(Txt(arkul[0], "NYILV_KOD"), "0009");
  EXPECT_EQ(Num(arkul[1], "HARK_ERT"), -100);
}

}  // namespace
}  // namespace qnb::stock
