/*
 * Covers the price arithmetic first: cash rounding to 0 or 5 forints, ROUND on stored doubles, net
 * prices with and without a deposit part, time stamps, and the window of the second price. Then
 * the PriceTables fixture builds PARTNER, ARVALTO, ARUTOR and KOD on a temporary drive C and opens
 * them shared with their indexes. On those tables it checks partner prices by price kind, reading
 * an article's price fields, the item price for a partner and the list of price variants. The
 * table tests also check that the selected area, and the ARVALTO record, are the same after each
 * call as before it.
 */
#include "articles/prices.h"
#include "articles/cash_rounding.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "data/catalog.h"
#include "data/dbf.h"
#include "data/engine.h"
#include "data/paths.h"
#include "data/value.h"
#include "support/tables.h"
#include "support/temp_dir.h"

namespace qnb::articles {
namespace {

using data::JdnFromYmd;
using data::Value;

// Cash in forints goes to the nearest 0 or 5: 1-2 down, 3-4 up, 6-7 down,
// 8-9 up; from 2.50 above a multiple of 10 up, below it down.
TEST(CashRounding, NearestFiveForints) {
  struct Case {
    double total, want;
  };
  const Case cases[] = {
      {3842, 3840},    {3843, 3845},    {3846, 3845},    {3848, 3850},    {3845, 3845},
      {3840, 3840},    {1002.49, 1000}, {1002.50, 1005}, {1007.49, 1005}, {1007.50, 1010},
      {673, 675},      {671, 670},      {2, 0},          {0, 0},          {-3842, -3840},
      {-3843, -3845},  {-1002.50, -1005},
      // 1002.5 read back from an N 12.2 field stays half.
      {1002.4999999999999, 1005},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CashRounded(c.total), c.want) << "CashRounded(" << c.total << ")";
  // For 3842 the payable is 3840, and the rounding is payable minus total, 3840 - 3842 = -2. With
  // rounding switched off the total is passed through and the rounding is 0.
  const CashTotal t = CashTotalOf(3842, true);
  EXPECT_EQ(t.payable, 3840);
  EXPECT_EQ(t.rounding, -2);
  EXPECT_TRUE(t.rounded);
  const CashTotal off = CashTotalOf(3842, false);
  EXPECT_EQ(off.payable, 3842);
  EXPECT_EQ(off.rounding, 0);
  EXPECT_FALSE(off.rounded);
}

// The cases go by the double as stored: 1.005 is stored just below 1.005 and gives 1.00, while
// 2.675 times 100 is exactly 267.5 and goes up to 2.68. A negative place count rounds to tens:
// 1234.5 gives 1230 and 1235 gives 1240.
TEST(PricesTest, RoundGoesHalfAwayFromZeroOnTheStoredDouble) {
  struct Case {
    double x;
    int n;
    double want;
  };
  const Case cases[] = {
      {2.5, 0, 3},        {-2.5, 0, -3},      {0.125, 2, 0.13},  {-0.125, 2, -0.13},
      {2.675, 2, 2.68},   // * 100 is exactly 267.5 in binary
      {-2.675, 2, -2.68}, {1.005, 2, 1.00},   // stored below 1.005: * 100 < 100.5
      {0.285, 2, 0.28},   // * 100 is 28.499999999999996
      {8.345, 2, 8.35},   {1.45, 1, 1.5},     {1234.5, -1, 1230},  {1235, -1, 1240},
      {-0.004, 2, 0},     {787.4015748, 2, 787.40},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ROUND(c.x, c.n), c.want) << "ROUND(" << c.x << ", " << c.n << ")";
  }
}

// Worked case: gross 130 with deposit 30 at 25% gives (130 - 30) / 1.25 = 80 plus 30 / 1.25 = 24,
// that is 104. With a 27% rate, the parts 75 / 1.27 = 59.055 and 25 / 1.27 = 19.685 are rounded to
// 59.06 and 19.69 and then added, giving 78.75, whereas 100 / 1.27 would round to 78.74.
TEST(PricesTest, NetPriceFormulas) {
  struct Case {
    const char* what;
    double gross, deposit, vat, deposit_vat;
    bool deposit_article;
    double want;
  };
  const Case cases[] = {
      {"ordinary", 125, 0, 25, 25, false, 100.00},
      {"deposit article: 80.00 + 24.00", 130, 30, 25, 25, true, 104.00},
      {"deposit part ignored without the flag", 130, 30, 25, 25, false, 104.00},
      {"deposit parts rounded one by one", 100, 25, 27, 27, true, 59.06 + 19.69},  // not 78.74
      {"ordinary, rounded up at the half cent", 1000, 0, 27, 27, false, 787.40},
      {"zero VAT", 99.99, 0, 0, 0, false, 99.99},
      {"negative (return)", -125, 0, 25, 25, false, -100.00},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(NETTOAR_KE(c.gross, c.deposit, c.vat, c.deposit_vat, c.deposit_article),
                     c.want)
        << c.what;
  }
  EXPECT_DOUBLE_EQ(NetShown(125, 25), 100.00);
  EXPECT_DOUBLE_EQ(NetShown(1000, 27), 787.40);
  // 950 / 1.05 = 904.7619, shown as 904.76.
  EXPECT_DOUBLE_EQ(NetShown(950, 5), 904.76);
}

// Builds a clock reading from a calendar date and an hour and minute.
data::ClockReading At(int y, int m, int d, int hour, int minute) {
  data::ClockReading r;
  r.jdn = JdnFromYmd(y, m, d);
  r.hour = hour;
  r.minute = minute;
  return r;
}

TEST(PricesTest, NowStampUsesTheTimeFieldsLayout) {
  // The stamp is the date as eight digits followed by HH:MM. A blank time leaves five blanks in
  // its place, so both stamps are 13 characters long.
  EXPECT_EQ(NowStamp(At(2026, 5, 4, 7, 5)), "2026050407:05");
  EXPECT_EQ(PriceStamp(JdnFromYmd(2026, 5, 4), ""), "20260504     ");
}

// Outside the window the offer is FOGY_AR - ENG_ERT = 1000 - 50 = 950, and inside it is FOGY_AR2 =
// 800. Both end days belong to the window. A start time only limits the first day, an end time
// only limits the last day, and a blank end time lets the last day run to 23:59.
TEST(PricesTest, OfferedPriceFollowsTheSecondPriceWindow) {
  ArticlePrice a;
  a.FOGY_AR = 1000;
  a.ENG_ERT = 50;
  EXPECT_EQ(OfferedPrice(a, At(2026, 5, 4, 12, 0)), 950) << "no second price";

  a.FOGY_AR2 = 800;
  a.AR2_NAPTOL = JdnFromYmd(2026, 5, 1);
  a.AR2_NAPIG = JdnFromYmd(2026, 5, 10);
  struct Case {
    const char* what;
    std::string from, to;  // AR2_ORATOL, AR2_ORAIG
    data::ClockReading now;
    double want;
  };
  const Case cases[] = {
      {"day before the start", "", "", At(2026, 4, 30, 23, 59), 950},
      {"first minute of the first day", "", "", At(2026, 5, 1, 0, 0), 800},
      {"inside", "", "", At(2026, 5, 5, 12, 0), 800},
      {"last day, morning", "", "", At(2026, 5, 10, 8, 0), 800},
      {"last day, last minute (blank end time)", "", "", At(2026, 5, 10, 23, 59), 800},
      {"day after the end", "", "", At(2026, 5, 11, 0, 0), 950},
      {"start time not yet reached", "08:00", "", At(2026, 5, 1, 7, 59), 950},
      {"start time reached", "08:00", "", At(2026, 5, 1, 8, 0), 800},
      {"end time itself is inside", "", "17:30", At(2026, 5, 10, 17, 30), 800},
      {"past the end time", "", "17:30", At(2026, 5, 10, 17, 31), 950},
      {"end time does not cut earlier days", "", "17:30", At(2026, 5, 9, 20, 0), 800},
  };
  for (const Case& c : cases) {
    ArticlePrice x = a;
    x.AR2_ORATOL = c.from;
    x.AR2_ORAIG = c.to;
    EXPECT_EQ(OfferedPrice(x, c.now), c.want) << c.what;
  }

  // An empty end date or a zero second price each make the second price unavailable, so the offer
  // falls back to 950.
  ArticlePrice open_end = a;
  open_end.AR2_NAPIG = data::kEmptyDate;
  EXPECT_EQ(OfferedPrice(open_end, At(2026, 5, 5, 12, 0)), 950) << "empty end date";
  ArticlePrice no_price = a;
  no_price.FOGY_AR2 = 0;
  EXPECT_EQ(OfferedPrice(no_price, At(2026, 5, 5, 12, 0)), 950) << "zero second price";
}

// PARTNER, ARVALTO and ARUTOR from the catalogue on a temporary drive C,
// opened shared with their indexes the way the program has them.
class PriceTables : public ::testing::Test {
 protected:
  using Row = ::qnb::testing::Row;

  void SetUp() override {
    ASSERT_TRUE(paths_.Configure("C=" + dir_.path()).ok());
    ASSERT_TRUE(paths_.SetDefault("C:\\").ok());
    db_.SetPaths(&paths_);
    db_.SetDeleted(true);
    Make("PARTNER", {{{"PARTKOD", C("P001")}, {"FOGY_AR_T", C("2")}},
                     {{"PARTKOD", C("P002")}, {"FOGY_AR_T", C("0")}},
                     {{"PARTKOD", C("P003")}, {"FOGY_AR_T", C("3")}}});
    // The A0013 row checks exact matching: a search for A001 must not pick up the kind-3 row that
    // belongs to A0013.
    Make("ARVALTO", {{{"ARUKOD", C("A001")}, {"KOD", C("1")}, {"AR", N(900)}},
                     {{"ARUKOD", C("A001")}, {"KOD", C("2")}, {"AR", N(870)}},
                     {{"ARUKOD", C("A0013")}, {"KOD", C("3")}, {"AR", N(1)}},
                     {{"ARUKOD", C("B002")}, {"KOD", C("2")}, {"AR", N(55.5)}}});
    Make("ARUTOR", {{{"ARUKOD", C("A001")},
                     {"FOGY_AR", N(1000)},
                     {"ENG_ERT", N(50)},
                     {"FOGY_AR2", N(800)},
                     {"AR2_NAPTOL", Value::Date(JdnFromYmd(2026, 5, 1))},
                     {"AR2_NAPIG", Value::Date(JdnFromYmd(2026, 5, 10))},
                     {"AR2_ORATOL", C("08:00")},
                     {"AR2_ORAIG", C("     ")}}});
    // Only the SZOTARKOD 31 entries give names to the price kinds. Entry 0003 stands under 07, so
    // kind 3 is listed without a name.
    Make("KOD", {{{"SZOTARKOD", C("31")}, {"KOD", C("0001")}, {"MEGNEVEZES", C("Viszontelado")}},
                 {{"SZOTARKOD", C("31")}, {"KOD", C("0002")}, {"MEGNEVEZES", C("Nagyker")}},
                 {{"SZOTARKOD", C("07")}, {"KOD", C("0003")}, {"MEGNEVEZES", C("Raktar")}}});
    for (const char* t : {"PARTNER", "ARVALTO", "ARUTOR", "KOD"}) Open(t);
  }
  void TearDown() override { EXPECT_TRUE(db_.CloseAll().ok()); }

  static Value C(const std::string& s) { return Value::Char(s); }
  static Value N(double v) { return Value::Num(v); }

  void Make(const std::string& name, const std::vector<Row>& rows) {
    ::qnb::testing::MakeCatalogTable(paths_, "C:", name, data::AsciiLower(name), rows);
  }
  // Opens the table in a free area, shared, with every index file its catalogue layout lists, and
  // goes to its top record.
  void Open(const std::string& name) {
    const data::TableLayout* layout = data::FindLayout(name);
    ASSERT_TRUE(db_.Select(0).ok());
    ASSERT_TRUE(db_.Use("C:\\" + data::AsciiLower(name), name, data::ShareMode::kShared).ok())
        << name;
    std::vector<std::string> ix;
    for (const data::IndexDef& d : layout->indexes) ix.push_back("C:\\" + d.file);
    ASSERT_TRUE(db_.SetIndex(ix).ok()) << name;
    ASSERT_TRUE(db_.GoTop().ok());
  }

  ::qnb::testing::TempDir dir_;
  data::DosPaths paths_;
  data::Engine db_;
};

// Before each case, ARVALTO is put on record 3 and ARUTOR is selected. After each call the test
// checks that both are restored, and that the price stays -1 whenever nothing is found.
TEST_F(PriceTables, PartnerPriceFromThePriceKind) {
  struct Case {
    const char* partner;
    const char* article;
    bool found;
    double price;
  };
  const Case cases[] = {
      {"P001", "A001", true, 870},    // price kind 2
      {"P001", "B002", true, 55.5},   // same kind, other article
      {"P002", "A001", false, -1},    // kind "0": no special price
      {"P003", "A001", false, -1},    // kind 3 only for A0013: the code is padded
      {"P999", "A001", false, -1},    // unknown partner
      {"P001", "C003", false, -1},    // no variant for the article
  };
  ASSERT_TRUE(db_.Select("ARUTOR").ok());
  const int selected = db_.current();
  for (const Case& c : cases) {
    ASSERT_TRUE(db_.Select("ARVALTO").ok());
    ASSERT_TRUE(db_.Goto(3).ok());
    ASSERT_TRUE(db_.Select(selected).ok());
    double price = -1;
    auto got = PartnerPrice(db_, c.partner, c.article, &price);
    ASSERT_TRUE(got.ok()) << got.error().ToString();
    EXPECT_EQ(*got, c.found) << c.partner << " " << c.article;
    EXPECT_EQ(price, c.price) << c.partner << " " << c.article;
    EXPECT_EQ(db_.current(), selected) << "selected area put back";
    EXPECT_EQ(db_.area(db_.FindAlias("ARVALTO")).recno(), 3u) << "ARVALTO record put back";
  }
}

// The fields are read from the current ARUTOR record, so the time window works the same as with
// the hand-built record. On a PARTNER record the read fails.
TEST_F(PriceTables, OfferedPriceFromTheArticleRecord) {
  ASSERT_TRUE(db_.Select("ARUTOR").ok());
  auto a = ReadArticlePrice(db_);
  ASSERT_TRUE(a.ok()) << a.error().ToString();
  EXPECT_EQ(a->AR2_ORATOL, "08:00");
  EXPECT_EQ(OfferedPrice(*a, At(2026, 5, 1, 7, 59)), 950);
  EXPECT_EQ(OfferedPrice(*a, At(2026, 5, 1, 8, 0)), 800);
  EXPECT_EQ(OfferedPrice(*a, At(2026, 5, 10, 23, 59)), 800) << "last day, blank end time";
  EXPECT_EQ(OfferedPrice(*a, At(2026, 5, 11, 0, 0)), 950);

  ASSERT_TRUE(db_.Select("PARTNER").ok());
  EXPECT_FALSE(ReadArticlePrice(db_).ok()) << "not an article record";
}

// A variant for the partner's price kind wins in every case. With kind "0", or with a kind that
// has no variant for A001, the result is the offered price: 800 inside the window and 950 on the
// first of June.
TEST_F(PriceTables, ItemPriceForPartnersWithAndWithoutPriceKind) {
  struct Case {
    const char* partner;
    data::ClockReading now;
    double want;
  };
  const Case cases[] = {
      {"P001", At(2026, 5, 5, 12, 0), 870},   // price kind 2 wins over the second price
      {"P001", At(2026, 6, 1, 12, 0), 870},   // and over the discounted one
      {"P002", At(2026, 5, 5, 12, 0), 800},   // kind "0": second price in its window
      {"P002", At(2026, 6, 1, 12, 0), 950},   // kind "0": FOGY_AR - ENG_ERT
      {"P003", At(2026, 6, 1, 12, 0), 950},   // kind without a variant for A001
  };
  ASSERT_TRUE(db_.Select("PARTNER").ok());
  const int selected = db_.current();
  for (const Case& c : cases) {
    auto got = ItemPrice(db_, c.partner, c.now);
    ASSERT_TRUE(got.ok()) << got.error().ToString();
    EXPECT_EQ(*got, c.want) << c.partner << " on day " << c.now.jdn;
    EXPECT_EQ(db_.current(), selected);
  }
}

// Lists the ARVALTO rows for exactly the given code, each with its kind, its price and its name
// from KOD. A code with no rows gives an empty list rather than an error.
TEST_F(PriceTables, PriceVariantsOfAnArticle) {
  ASSERT_TRUE(db_.Select("ARUTOR").ok());
  const int selected = db_.current();
  auto a001 = PriceVariants(db_, "A001");
  ASSERT_TRUE(a001.ok()) << a001.error().ToString();
  ASSERT_EQ(a001->size(), 2u) << "A0013's variant must not be listed";
  EXPECT_EQ((*a001)[0].KOD, "1");
  EXPECT_EQ((*a001)[0].TFOGY_AR, 900);
  EXPECT_EQ(data::RTrim((*a001)[0].FOGY_NEV), "Viszontelado");
  EXPECT_EQ((*a001)[1].TFOGY_AR, 870);
  EXPECT_EQ(data::RTrim((*a001)[1].FOGY_NEV), "Nagyker");
  auto a0013 = PriceVariants(db_, "A0013");
  ASSERT_TRUE(a0013.ok());
  ASSERT_EQ(a0013->size(), 1u);
  EXPECT_EQ((*a0013)[0].FOGY_NEV, std::string(30, ' ')) << "kind 3 has no name";
  auto none = PriceVariants(db_, "Z999");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(db_.current(), selected);
}

}  // namespace
}  // namespace qnb::articles
