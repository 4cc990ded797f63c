/*
 * Tests the invoice-to-stock posting: FORG_K turns the invoice items into movement lines in W_FORG
 * and into SUM_ totals, ItemTotals computes the same totals from the items before posting, SZLAF_K
 * builds the one W_SZLAF summary record, and FORG2_BOVI appends derived offset and usage lines to
 * movement lines. Each test builds its own PostingRig, opens it with a script of keystrokes for
 * the dialogs it expects, sets a header and items, runs the function and reads the work tables
 * back by alias. The rig must be opened before Header and AddItem, and FORG_K runs before SZLAF_K
 * in every test that builds the summary. The FORG2_BOVI tests open the service relations with
 * OpenSzolgal and write lines directly with Line() instead of running FORG_K.
 */
#include "stock/movements.h"

#include <gtest/gtest.h>

#include "data/paths.h"
#include "posting_rig.h"

namespace qnb::stock {
namespace {

using data::Value;
using testing::C;
using testing::L;
using testing::N;
using testing::PostingRig;
using Item = PostingRig::Item;
using ::qnb::testing::Row;

double Num(const Row& r, const std::string& f) { return r.at(f).num(); }
// Trailing blanks are stripped so fixed-width character fields compare against plain strings such
// as "01" or "".
std::string Text(const Row& r, const std::string& f) { return data::RTrim(r.at(f).str()); }
bool Flag(const Row& r, const std::string& f) { return r.at(f).logical(); }

// The money figures of one line, field by field, as stored (2 decimals).
TEST(Movements, LineFiguresAgainstHandComputedValues) {
  // One item posted alone under one code. The expected figures show the sign rule: the outgoing
  // 2322 stores quantity -1 and negative values, the incoming 2901 stores positive ones.
  struct Case {
    const char* what;
    const char* mnem;
    Item item;
    double menny, fogy_ar, nfogy_ar, nfogy_ert, afa_ert, e_f_ert, e_f_afa, unit_discount;
  } cases[] = {
      // 10 % of 100 at 25 %: unit discount -10, FOGY_AR 90, net 90/125*100 = 72,
      // E_F_ERT = |-1 * -10 / 125 * 100| negated = -8, its VAT -2.
      {"percent discount, outgoing", "2322",
       {.arukod = "P25", .fogy_ar = 100, .menny = 1, .engf_sza = "10.00", .afa_szaz = 25},
       -1, 90, 72, -72, -18, -8, -2, -10},
      // Incoming code: discount +10 raises the price; net ROUND(110/127*100, 2)
      // = 86.61; VAT 86.61*27/100*2 = 46.7694; E_F_ERT 2*10/127*100 = 15.748.
      {"unit discount, incoming", "2901",
       {.arukod = "P27", .fogy_ar = 100, .menny = 2, .engf_ert = -10, .afa_szaz = 27},
       2, 110, 86.61, 173.22, 46.77, 15.75, 4.25, 10},
      {"outside VAT", "2322",
       {.arukod = "PN", .fogy_ar = 50, .menny = 3, .afa_jel = "N", .afa_szaz = 0},
       -3, 50, 50, -150, 0, 0, 0, 0},
      // Deposit article: ROUND(100/127*100, 2) + ROUND(50/127*100, 2) = 78.74 + 39.37.
      {"deposit article", "2322",
       {.arukod = "P27", .fogy_ar = 150, .menny = 1, .afa_szaz = 27, .betet = true,
        .betet_fa = 50, .betet_af = 27},
       -1, 150, 118.11, -118.11, -31.89, 0, 0, 0},
  };
  // Outside VAT: 3 at 50 under "N" keep net equal to gross and give no VAT, so NFOGY_ERT is -150.
  // Deposit: AFA_ERT is 118.11 - 150 = -31.89.
  for (const Case& c : cases) {
    // A fresh rig per case, so every case starts with an empty W_FORG and the same provisional
    // number.
    PostingRig rig;
    // An empty keystroke script: no dialog is expected on this path.
    ASSERT_NO_FATAL_FAILURE(rig.Open(""));
    rig.Header(c.mnem);
    rig.AddItem(c.item);
    ASSERT_TRUE(FORG_K(rig.r())) << c.what;
    // Alias gives the name under which the rig opened the work table.
    auto lines = rig.Records(rig.Alias("W_FORG"));
    ASSERT_EQ(lines.size(), 1u) << c.what;
    const Row& l = lines[0];
    EXPECT_EQ(Num(l, "MENNY"), c.menny) << c.what;
    EXPECT_EQ(Num(l, "FOGY_AR"), c.fogy_ar) << c.what;
    EXPECT_EQ(Num(l, "NFOGY_AR"), c.nfogy_ar) << c.what;
    EXPECT_EQ(Num(l, "NFOGY_ERT"), c.nfogy_ert) << c.what;
    EXPECT_EQ(Num(l, "AFA_ERT"), c.afa_ert) << c.what;
    EXPECT_EQ(Num(l, "E_F_ERT"), c.e_f_ert) << c.what;
    EXPECT_EQ(Num(l, "E_F_AFA"), c.e_f_afa) << c.what;
    // A 10 % discount on 100 under 2322 comes back as -10. Under 2901 the item's engf_ert of -10
    // comes back as +10, with the sign of the code's direction.
    EXPECT_EQ(rig.Records(rig.Alias("W_TETF"))[0].at("D_ENGF_ERT").num(), c.unit_discount)
        << c.what << ": the signed unit discount goes back into the item";
    // Copied from the header and the item.
    EXPECT_EQ(Text(l, "MNEM"), c.mnem);
    EXPECT_EQ(Text(l, "RAKTAR"), "01");
    // The rig's default provisional number, the same value the refused-line cases pass explicitly.
    EXPECT_EQ(Text(l, "BIZ_SZAM"), "03000042");
    EXPECT_EQ(Text(l, "BIZ_TET"), "001");
    EXPECT_EQ(l.at("BIZ_DAT").date(), data::JdnFromYmd(2026, 5, 2));
    EXPECT_EQ(Text(l, "PARTNER"), "0001");
    EXPECT_EQ(Text(l, "HIV_BIZ"), "HIV00001");
    EXPECT_EQ(Text(l, "ARUKOD"), c.item.arukod);
    // NYILV_AR is 12.5 for every case whatever the item price, so it is taken from outside the
    // item.
    EXPECT_EQ(Num(l, "NYILV_AR"), 12.5);
    EXPECT_EQ(Num(l, "FOGY_ART"), c.item.fogy_ar);
    EXPECT_EQ(Flag(l, "BETET"), c.item.betet);
    EXPECT_TRUE(Flag(l, "KIMERT"));
    EXPECT_EQ(Text(l, "GYUJT_J"), "3");
    EXPECT_EQ(Text(l, "LIS_JEL"), "L1");
    EXPECT_EQ(Text(l, "NYILV_KOD"), "OP01");
    // NYILV_DAT is the rig's current date, the same date a reversal line's BIZ_DAT takes later.
    EXPECT_EQ(l.at("NYILV_DAT").date(), data::JdnFromYmd(2026, 5, 4));
    EXPECT_TRUE(Flag(l, "NYOMT_JEL"));
    EXPECT_EQ(Text(l, "VISSZARUOK"), std::string(c.mnem) == "2901" ? "10" : "")
        << c.what << ": the return reason only under 2901 with V_ZELMOR";
    // The provisional number also goes into the header and onto the screen.
    EXPECT_EQ(Text(rig.Records(rig.Alias("W_FEJF"))[0], "D_BIZ_SZAM"), "03000042");
    // The number sits in screen row 5, columns 71 to 78.
    EXPECT_EQ(rig.screen().RowText(5).substr(71, 8), "03000042");
  }
}

// The totals the items will post to, read from the item work table before
// posting, are exactly what FORG_K sums and SZLAF_K makes its FIZOSSZ of:
// the amount the invoice screen shows is the printed one. 1.5 kg at 449
// gross (27 %) is 673 on the invoice, not 674 (1.5 x 449 = 673.5).
TEST(Movements, ItemTotalsAreWhatPostingSums) {
  struct Case {
    const char* mnem;
    std::vector<Item> items;
    double fizossz;
  };
  // The second case is the same invoice as in the summary test, with the same -494. In the third,
  // 3 units of 333.33 raised by 10 % come to just under 1100 and round to it.
  const Case cases[] = {
      {"2322", {{.arukod = "P27", .fogy_ar = 449, .menny = 1.5, .afa_szaz = 27}}, -673},
      {"2322",
       {{.arukod = "P25", .fogy_ar = 100, .menny = 1, .engf_sza = "10.00", .afa_szaz = 25},
        {.arukod = "P27", .fogy_ar = 127, .menny = 2, .afa_szaz = 27},
        {.arukod = "PN", .fogy_ar = 50, .menny = 3, .afa_jel = "n", .afa_szaz = 0},
        {.arukod = "P27", .fogy_ar = 0.5, .menny = 1, .afa_szaz = 27}},
       -494},
      // An incoming code: positive quantities, the discount raises the price.
      {"2321",
       {{.arukod = "P27", .fogy_ar = 333.33, .menny = 3, .engf_sza = "10.00", .afa_szaz = 27}},
       1100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mnem) + ", first item " + c.items[0].arukod);
    PostingRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Open(""));
    // The second argument is the payment mode, the one that later lands in FIZMOD.
    rig.Header(c.mnem, "2");
    for (const Item& it : c.items) rig.AddItem(it);
    InvoiceTotals before;
    // Computed from the item work table alone, before FORG_K has written anything.
    ASSERT_TRUE(ItemTotals(rig.r(), c.mnem, &before));
    EXPECT_EQ(before.Fizossz(), c.fizossz);
    ASSERT_TRUE(FORG_K(rig.r()));
    // Read back from the SUM_ variables FORG_K sets; each field must match the precomputed one
    // exactly.
    const InvoiceTotals posted = TotalsFromVars(rig.r());
    EXPECT_EQ(before.aruert, posted.aruert);
    EXPECT_EQ(before.aruafa, posted.aruafa);
    EXPECT_EQ(before.eng_er, posted.eng_er);
    EXPECT_EQ(before.e_f_af, posted.e_f_af);
    EXPECT_EQ(before.adoalm, posted.adoalm);
    EXPECT_EQ(before.adoal, posted.adoal);
    EXPECT_EQ(before.ado, posted.ado);
    // Once posted, the items hold their signed discount: still the same.
    InvoiceTotals after;
    // After FORG_K the discount is stored signed in the items. A second ItemTotals must still give
    // the same amount, so the sign is not counted twice.
    ASSERT_TRUE(ItemTotals(rig.r(), c.mnem, &after));
    EXPECT_EQ(after.Fizossz(), c.fizossz);
    ASSERT_TRUE(SZLAF_K(rig.r()));
    // SZLAF_K's payable amount equals what ItemTotals showed before posting.
    EXPECT_EQ(Num(rig.Records(rig.Alias("W_SZLAF")).at(0), "FIZOSSZ"), c.fizossz);
  }
}

// The totals per VAT rate and the summary record: ARUERT, ARUAFA, FIZOSSZ
// rounded, the rest as summed.
TEST(Movements, TotalsPerRateAndTheSummary) {
  PostingRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.Open(""));
  // Payment mode 3 is what makes TELJ_DAT the performance date below.
  rig.Header("2322", "3");
  rig.AddItem({.arukod = "P25", .fogy_ar = 100, .menny = 1, .engf_sza = "10.00", .afa_szaz = 25});
  rig.AddItem({.arukod = "P27", .fogy_ar = 127, .menny = 2, .afa_szaz = 27});
  rig.AddItem({.arukod = "PN", .fogy_ar = 50, .menny = 3, .afa_jel = "n", .afa_szaz = 0});
  rig.AddItem({.arukod = "P27", .fogy_ar = 0.5, .menny = 1, .afa_szaz = 27});
  ASSERT_TRUE(FORG_K(rig.r()));
  EXPECT_FALSE(rig.r().vars().Find("HIBA")->logical());
  auto lines = rig.Records(rig.Alias("W_FORG"));
  ASSERT_EQ(lines.size(), 4u);
  // Line numbers run 001 to 004 in the order the items were added.
  EXPECT_EQ(Text(lines[3], "BIZ_TET"), "004");
  // Net 0.5/127*100 = 0.39 (rounded), VAT 0.1053 unrounded in the totals.
  const double small_vat = 0.39 * 27 / 100 * -1;
  struct Want {
    const char* name;
    double value;
  } wants[] = {{"SUM_ARUERT", -72 - 200 - 150 - 0.39},
               {"SUM_ARUAFA", -18 - 54 + small_vat},
               {"SUM_ENG_ER", -8},
               {"SUM_E_F_AF", -2},
               {"SUM_ADOALM", -150},
               {"SUM_ADOAL1", -72},
               {"SUM_ADO1", -18},
               {"SUM_ADOAL2", -200.39},
               {"SUM_ADO2", -54 + small_vat},
               {"SUM_ADOAL3", 0},
               {"SUM_ADO3", 0},
               {"SUM_ADOAL4", 0},
               {"SUM_ADOAL5", 0},
               {"SUM_ADO5", 0}};
  // EXPECT_NEAR because the sums are unrounded floating-point additions. Slot 1 is the 25 % rate
  // and slot 2 is 27 %. The "n" line goes to ADOALM, not to slot 5.
  for (const Want& w : wants) EXPECT_NEAR(rig.Var(w.name), w.value, 1e-9) << w.name;
  ASSERT_TRUE(SZLAF_K(rig.r()));
  auto sum = rig.Records(rig.Alias("W_SZLAF"));
  ASSERT_EQ(sum.size(), 1u);
  const Row& s = sum[0];
  // ARUERT and ARUAFA are rounded to whole units, while the per-rate bases and taxes keep two
  // decimals (ADO2 -54.11).
  EXPECT_EQ(Num(s, "ARUERT"), -422);  // -422.39 rounded
  EXPECT_EQ(Num(s, "ARUAFA"), -72);   // -72.11 rounded
  // -150 - 72 - 18 - 200.39 - 54.1053 = -494.4953
  EXPECT_EQ(Num(s, "FIZOSSZ"), -494);
  EXPECT_EQ(Num(s, "ADOALM"), -150);
  EXPECT_EQ(Num(s, "ADOAL1"), -72);
  EXPECT_EQ(Num(s, "ADO1"), -18);
  EXPECT_EQ(Num(s, "ADOAL2"), -200.39);
  EXPECT_EQ(Num(s, "ADO2"), -54.11);
  EXPECT_EQ(Num(s, "ENG_ERT"), -8);
  EXPECT_EQ(Num(s, "E_F_AFA"), -2);
  EXPECT_EQ(Text(s, "MNEM"), "2322");
  EXPECT_EQ(Text(s, "BIZ_SZAM"), "03000042");
  EXPECT_EQ(Text(s, "FIZMOD"), "3");
  // With mode 3, TELJ_DAT is the header's performance date; the next test shows the document date
  // under mode 2.
  EXPECT_EQ(s.at("TELJ_DAT").date(), data::JdnFromYmd(2026, 5, 1)) << "mode 3: performance date";
  EXPECT_EQ(s.at("FIZHI").date(), data::JdnFromYmd(2026, 5, 10));
  EXPECT_EQ(s.at("HIVBIZ_DAT").date(), data::JdnFromYmd(2026, 4, 30));
  EXPECT_EQ(s.at("NYILV_DAT").date(), data::JdnFromYmd(2026, 5, 4));
}

TEST(Movements, SummaryTakesTheDocumentDateUnlessPaymentModeIsThree) {
  PostingRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.Open(""));
  rig.Header("2322", "2");
  rig.AddItem({.arukod = "P27", .fogy_ar = 127, .menny = 1, .afa_szaz = 27});
  ASSERT_TRUE(FORG_K(rig.r()));
  ASSERT_TRUE(SZLAF_K(rig.r()));
  EXPECT_EQ(rig.Records(rig.Alias("W_SZLAF"))[0].at("TELJ_DAT").date(),
            data::JdnFromYmd(2026, 5, 2));
}

// A refused line refuses the whole invoice: HIBA, the message naming the
// article, and an empty movement work table.
TEST(Movements, RefusedLinesSetHibaAndEmptyTheMovementLines) {
  // The number and class default to valid values, so each case breaks one thing.
  struct Case {
    const char* what;
    Item bad;
    std::string number = "03000042";
    std::string gyujt = "3";
  } cases[] = {
      {"article missing from ARUTOR", {.arukod = "NINCS", .fogy_ar = 10}},
      {"VAT rate none of the five", {.arukod = "P20", .fogy_ar = 12, .afa_szaz = 20}},
      {"no document number", {.arukod = "P27", .fogy_ar = 10}, ""},
      {"no movement class", {.arukod = "P27", .fogy_ar = 10}, "03000042", " "},
  };
  for (const Case& c : cases) {
    PostingRig rig;
    // Enter presses queued to dismiss the messages the refusal shows.
    ASSERT_NO_FATAL_FAILURE(rig.Open("{ENTER}{ENTER}{ENTER}"));
    rig.number = c.number;
    rig.Set("W_GYUJT_J", C(c.gyujt));
    rig.Header("2322");
    // A valid line before the bad one: the refusal must also remove lines already written, leaving
    // W_FORG empty.
    rig.AddItem({.arukod = "P25", .fogy_ar = 100, .afa_szaz = 25});
    rig.AddItem(c.bad);
    rig.Run(c.what, [&] { EXPECT_FALSE(FORG_K(rig.r())) << c.what; });
    EXPECT_TRUE(rig.r().vars().Find("HIBA")->logical()) << c.what;
    EXPECT_TRUE(rig.Records(rig.Alias("W_FORG")).empty()) << c.what;
    // The message names the refused article's code.
    EXPECT_TRUE(rig.Showed(" Hibás tétel, számláról törölve : " + c.bad.arukod)) << c.what;
  }
  // Outside VAT, any rate is accepted; rate 0 is the fifth site rate.
  PostingRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.Open(""));
  rig.Header("2322");
  // Outside VAT, rate 20 is accepted although it is none of the five site rates.
  rig.AddItem({.arukod = "PN", .fogy_ar = 12, .afa_jel = "N", .afa_szaz = 20});
  // Rate 0 passes because it fills slot 5.
  rig.AddItem({.arukod = "P27", .fogy_ar = 12, .afa_szaz = 0});
  EXPECT_TRUE(FORG_K(rig.r()));
  EXPECT_EQ(rig.Records(rig.Alias("W_FORG")).size(), 2u);
}

TEST(Movements, PriceSettingCodesAndVatRateSlots) {
  struct Case {
    const char* gyujt;
    const char* mnem;
    bool want;
  } cases[] = {{"1", "1100", true}, {"1", "1921", true}, {"3", "9021", true},
               {"5", "9042", true}, {"3", "2322", false}, {"2", "2330", false},
               {"4", "9023", false}};
  // Each pair is checked as listed; the class and the code are judged together, e.g. 9021 counts
  // under class 3 while 9023 under class 4 does not.
  for (const Case& c : cases)
    EXPECT_EQ(IsPriceSettingCode(c.gyujt, c.mnem), c.want) << c.gyujt << " " << c.mnem;
  PostingRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.Open(""));
  // Slot 4 now repeats slot 2's 27 %; the lookup still returns 2.
  rig.Set("V_AFA4", N(27));  // a repeated rate: the first one wins
  EXPECT_EQ(VatRateSlot(rig.r(), 25), 1);
  EXPECT_EQ(VatRateSlot(rig.r(), 27), 2);
  EXPECT_EQ(VatRateSlot(rig.r(), 0), 5);
  // A rate in no slot gives 0. Under "I" it is refused, while a lowercase "n" still counts as
  // outside VAT.
  EXPECT_EQ(VatRateSlot(rig.r(), 20), 0);
  EXPECT_TRUE(VatRateAccepted(rig.r(), "n", 20));
  EXPECT_FALSE(VatRateAccepted(rig.r(), "I", 20));
}

// ---- FORG2_BOVI -------------------------------------------------------------

// A movement line as FORG_K leaves it, for the expansion.
::qnb::testing::FieldValues Line(const std::string& mnem, const std::string& arukod,
                                 const std::string& min_kod, double menny, double fogy_ar,
                                 double nfogy_ar) {
  // NFOGY_ERT and AFA_ERT follow from quantity and prices, e.g. -2 at 381/300 gives -600 and -162.
  // BEL_BIZ and BELB_DAT hold dummy values so the tests can see whether the expansion clears them.
  return {{"MNEM", C(mnem)},          {"RAKTAR", C("01")},
          {"BIZ_SZAM", C("03000042")}, {"BIZ_DAT", Value::Date(data::JdnFromYmd(2026, 5, 2))},
          {"BIZ_TET", C("001")},       {"HIV_BIZ", C("HIV00001")},
          {"HIV_DAT", Value::Date(data::JdnFromYmd(2026, 4, 30))},
          {"PARTNER", C("0001")},      {"ARUKOD", C(arukod)},
          {"MIN_KOD", C(min_kod)},     {"AFA_JEL", C("I")},
          {"AFA_SZAZ", N(27)},         {"MENNY", N(menny)},
          {"NYILV_AR", N(7)},          {"FOGY_AR", N(fogy_ar)},
          {"NFOGY_AR", N(nfogy_ar)},   {"NFOGY_ERT", N(menny * nfogy_ar)},
          {"AFA_ERT", N(menny * (fogy_ar - nfogy_ar))},
          {"E_F_ERT", N(-2)},          {"E_F_AFA", N(-0.54)},
          {"BEL_BIZ", C("XXXXXXXX")},  {"BELB_DAT", Value::Date(data::JdnFromYmd(2026, 1, 1))},
          {"GYUJT_J", C("3")},         {"NYOMT_JEL", L(true)}};
}

TEST(Movements, ClassEightArticleGetsItsOffsetOnly) {
  PostingRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.Open(""));
  // No service relations, so only class-driven offsets can appear.
  ASSERT_NO_FATAL_FAILURE(rig.OpenSzolgal({}));
  const std::string mov = rig.Alias("W_FORG");
  ::qnb::testing::AppendRecord(rig.db(), mov, Line("2322", "P27", "1", -1, 127, 100));
  ::qnb::testing::AppendRecord(rig.db(), mov, Line("2322", "K8", "8", -2, 381, 300));
  // Derived lines are appended after the existing lines of the same table.
  ASSERT_TRUE(FORG2_BOVI(rig.r(), mov, "2322"));
  auto lines = rig.Records(mov);
  // Two original lines plus one offset for K8; the class 1 article P27 gets none.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(Text(lines[0], "BEL_BIZ"), "") << "an ordinary line's cross-reference is cleared";
  EXPECT_EQ(lines[0].at("BELB_DAT").date(), data::kEmptyDate);
  const Row& off = lines[2];
  EXPECT_EQ(Text(off, "MNEM"), "6801");
  EXPECT_EQ(Text(off, "GYUJT_J"), "5");
  EXPECT_EQ(Text(off, "ARUKOD"), "K8");
  // The offset negates the item's figures: -2 becomes 2, -600 becomes 600, -162 becomes 162, -2
  // and -0.54 become 2 and 0.54.
  EXPECT_EQ(Num(off, "MENNY"), 2);
  EXPECT_EQ(Num(off, "NFOGY_ERT"), 600);
  EXPECT_EQ(Num(off, "AFA_ERT"), 162);
  EXPECT_EQ(Num(off, "E_F_ERT"), 2);
  EXPECT_EQ(Num(off, "E_F_AFA"), 0.54);
  EXPECT_EQ(Num(off, "FOGY_AR"), 381) << "prices stay those of the item";
  EXPECT_FALSE(Flag(off, "NYOMT_JEL"));
  EXPECT_EQ(Text(off, "BIZ_SZAM"), "03000042");
}

// The worked example: 2 units of a service made of 0.5 x M1 and 3 x M2.
TEST(Movements, ServiceWithTwoMaterialsGetsOffsetAndUsageLines) {
  PostingRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.Open(""));
  // SRV2's relation is in the table but not on the invoice, so it must produce nothing.
  ASSERT_NO_FATAL_FAILURE(rig.OpenSzolgal(
      {{{"ARUKOD", C("SRV")}, {"ARUKOD1", C("M1")}, {"MENNY", N(0.5)}},
       {{"ARUKOD", C("SRV")}, {"ARUKOD1", C("M2")}, {"MENNY", N(3)}},
       {{"ARUKOD", C("SRV2")}, {"ARUKOD1", C("M1")}, {"MENNY", N(9)}}}));
  const std::string mov = rig.Alias("W_FORG");
  ::qnb::testing::AppendRecord(rig.db(), mov, Line("2322", "SRV", "7", -2, 254, 200));
  ASSERT_TRUE(FORG2_BOVI(rig.r(), mov, "2322"));
  auto lines = rig.Records(mov);
  // The service line, its 6801 offset and one 3182 usage line per material.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(Text(lines[1], "MNEM"), "6801");
  EXPECT_EQ(Num(lines[1], "MENNY"), 2);
  EXPECT_EQ(Text(lines[1], "GYUJT_J"), "5");
  struct Want {
    const char* material;
    // M1: norma 0.5 x 2 units = 1, stored as -1. M2: 3 x 2 = 6, stored as -6. Prices and VAT come
    // from each material's own article record, not from the service's 254.
    double norma, menny, nyilv, fogy, nfogy_ar, nfogy_ert, afa_ert, afa_szaz;
  } wants[] = {
      // M1: 127 gross at 27 %: net 100; VAT = 127 * -1 - (-100).
      {"M1", 0.5, -1, 40, 127, 100, -100, -27, 27},
      // M2: 25 gross at 25 %: net 20; -6 units.
      {"M2", 3, -6, 8, 25, 20, -120, -30, 25},
  };
  for (int i = 0; i < 2; ++i) {
    // Usage lines follow the offset line, in relation order.
    const Row& u = lines[size_t(2 + i)];
    const Want& w = wants[i];
    EXPECT_EQ(Text(u, "MNEM"), "3182") << w.material;
    EXPECT_EQ(Text(u, "GYUJT_J"), "4") << w.material;
    EXPECT_EQ(Text(u, "ARUKOD"), w.material);
    EXPECT_EQ(Text(u, "ARUKOD2"), "SRV") << w.material;
    EXPECT_EQ(Num(u, "NORMA"), w.norma) << w.material;
    EXPECT_EQ(Num(u, "MENNY"), w.menny) << w.material;
    EXPECT_EQ(Num(u, "NYILV_AR"), w.nyilv) << w.material;
    EXPECT_EQ(Num(u, "BESZ_AR"), w.nyilv) << w.material;
    EXPECT_EQ(Num(u, "FOGY_AR"), w.fogy) << w.material;
    EXPECT_EQ(Num(u, "FOGY_ART"), w.fogy) << w.material;
    EXPECT_EQ(Num(u, "NFOGY_AR"), w.nfogy_ar) << w.material;
    EXPECT_EQ(Num(u, "NFOGY_ERT"), w.nfogy_ert) << w.material;
    EXPECT_EQ(Num(u, "AFA_ERT"), w.afa_ert) << w.material;
    EXPECT_EQ(Num(u, "AFA_SZAZ"), w.afa_szaz) << w.material;
    EXPECT_EQ(Text(u, "MIN_KOD"), "1") << w.material;
    EXPECT_EQ(Text(u, "FOKONYV"), "T111") << w.material;
    EXPECT_FALSE(Flag(u, "NYOMT_JEL")) << w.material;
    EXPECT_EQ(Text(u, "PARTNER"), "0001") << "other fields keep the service item's values";
  }
}

TEST(Movements, WarningsForAServiceWithoutRelationsAndAMissingMaterial) {
  PostingRig rig;
  // Four Enter presses for the warning messages the expansion shows.
  ASSERT_NO_FATAL_FAILURE(rig.Open("{ENTER}{ENTER}{ENTER}{ENTER}"));
  ASSERT_NO_FATAL_FAILURE(
      rig.OpenSzolgal({{{"ARUKOD", C("SRV")}, {"ARUKOD1", C("NINCS")}, {"MENNY", N(1)}},
                       {{"ARUKOD", C("SRV")}, {"ARUKOD1", C("M1")}, {"MENNY", N(1)}}}));
  const std::string mov = rig.Alias("W_FORG");
  ::qnb::testing::AppendRecord(rig.db(), mov, Line("2901", "SRV", "7", 1, 254, 200));
  ::qnb::testing::AppendRecord(rig.db(), mov, Line("2901", "SRV2", "7", 1, 100, 78.74));
  // Warnings do not fail the expansion; it still returns true.
  rig.Run("expansion", [&] { EXPECT_TRUE(FORG2_BOVI(rig.r(), mov, "2901")); });
  EXPECT_TRUE(rig.Showed(" - A NINCS árukódú áru  nem található az ÁRUTÖRZSben!"));
  EXPECT_TRUE(rig.Showed("     A SRV2 árukódú szolgáltatás"));
  auto lines = rig.Records(mov);
  // SRV: offset 6802 and one usage 3181 (M1); SRV2: its offset only.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(Text(lines[2], "MNEM"), "6802");
  EXPECT_EQ(Text(lines[3], "MNEM"), "3181");
  EXPECT_EQ(Text(lines[3], "ARUKOD"), "M1");
  EXPECT_EQ(Text(lines[4], "MNEM"), "6802");
  EXPECT_EQ(Text(lines[4], "ARUKOD"), "SRV2");
}

TEST(Movements, ReversalCodeGetsTheReversedOffsetThroughTheScratchTables) {
  PostingRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.Open(""));
  ASSERT_NO_FATAL_FAILURE(rig.OpenSzolgal({}));
  ::qnb::testing::AppendRecord(rig.db(), "KESZLET",
                               {{"RAKTAR", C("01")}, {"ARUKOD", C("K8")}, {"SAKT_ME", N(4)}});
  const std::string mov = rig.Alias("W_FORG");
  ::qnb::testing::AppendRecord(rig.db(), mov, Line("2321", "K8", "8", 3, 381, 300));
  ::qnb::testing::AppendRecord(rig.db(), mov, Line("2321", "P27", "1", 1, 127, 100));
  ASSERT_TRUE(FORG2_BOVI(rig.r(), mov, "2321"));
  auto lines = rig.Records(mov);
  // Only K8 gets the reversed 6802 offset; the class 1 P27 line gets nothing.
  ASSERT_EQ(lines.size(), 3u);
  const Row& rev = lines[2];
  EXPECT_EQ(Text(rev, "MNEM"), "6802");
  EXPECT_EQ(Text(rev, "GYUJT_J"), "3") << "the class stays the item's";
  EXPECT_EQ(Text(rev, "HIV_BIZ"), "");
  EXPECT_EQ(rev.at("HIV_DAT").date(), data::kEmptyDate);
  EXPECT_EQ(rev.at("BIZ_DAT").date(), data::JdnFromYmd(2026, 5, 4)) << "today";
  // The item's positive figures are negated: 3 becomes -3, 900 becomes -900, 243 becomes -243.
  EXPECT_EQ(Num(rev, "MENNY"), -3);
  EXPECT_EQ(Num(rev, "NFOGY_ERT"), -900);
  EXPECT_EQ(Num(rev, "AFA_ERT"), -243);
  EXPECT_EQ(Num(rev, "E_F_ERT"), 2);
  EXPECT_EQ(Num(rev, "E_F_AFA"), 0.54);
  EXPECT_EQ(Num(rev, "NYILV_AR"), 300) << "the article's current registered price";
  // 4 + (-3) = 1.
  EXPECT_EQ(Num(rev, "SAKT_ME"), 1) << "stock 4 plus the new quantity -3";
  EXPECT_FALSE(Flag(rev, "NYOMT_JEL"));
  EXPECT_FALSE(Flag(rev, "_DELETED"));
  // The scratch tables are gone.
  for (const char* f : {"w3_sfor.dbf", "w3_sfor1.dbf"}) {
    auto e = rig.paths().Exists(std::string("C:\\vkt\\adat\\") + f);
    // Passes only if the existence check itself succeeded and found no file.
    EXPECT_TRUE(e.ok() && !*e) << f;
  }
}

TEST(Movements, OtherInvoiceCodesAreNotExpanded) {
  PostingRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.Open(""));
  ASSERT_NO_FATAL_FAILURE(rig.OpenSzolgal({}));
  const std::string mov = rig.Alias("W_FORG");
  ::qnb::testing::AppendRecord(rig.db(), mov, Line("2332", "K8", "8", -1, 381, 300));
  // 2332 is numbered only, so there is no expansion and, unlike under 2322, BEL_BIZ is not
  // cleared.
  ASSERT_TRUE(FORG2_BOVI(rig.r(), mov, "2332"));
  auto lines = rig.Records(mov);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Text(lines[0], "BEL_BIZ"), "XXXXXXXX") << "nothing is touched";
}

}  // namespace
}  // namespace qnb::stock
