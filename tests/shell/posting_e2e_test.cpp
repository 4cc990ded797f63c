// Postings through the program for each kind of document, the tables
// checked field by field against figures worked out by hand.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include "posting_rig.h"
#include "support/installation_tables.h"
#include "support/processes.h"
#include "support/temp_dir.h"
#include "support/cp852.h"

namespace qnb::shell {
namespace {

using testing::ExpectFields;
using testing::Header;
using testing::Item;
using testing::kToday;
using testing::PostingInstallation;
using testing::Post;
using testing::Row;
using testing::Shown;
using data::Value;
using qnb::testing::RunResult;

// Every table posting writes is consistent with its indexes.
void ExpectClean(const PostingInstallation& inst) {
  for (const char* t : {"FORG", "SZLAF", "KESZLET", "BIZTOMB", "ARUTOR", "KONYVEL", "PARTNER"})
    EXPECT_TRUE(inst.Check(t).empty()) << t << ": " << inst.Check(t).front();
  EXPECT_TRUE(inst.Journals().empty()) << inst.Journals().front();
}

// One ordinary article with 10 % off a gross price of 100 at 25 % VAT:
// unit discount -10, FOGY_AR 90, net 72.00, E_F_ERT -8 (10 / 125 x 100),
// VAT -18, the discount's VAT -2; stock 10 / 600 at 60 goes to 9 / 540.
TEST(PostingE2E, OrdinarySaleWithDiscount) {
  PostingInstallation inst;
  ASSERT_TRUE(inst.ok());
  RunResult r = inst.Run(Header() + Item("99900025", "1", "10") + Post());
  ASSERT_EQ(r.exit_code, 1) << testing::Dump(r);
  const std::vector<Row> forg = inst.Rows("forg");
  ASSERT_EQ(forg.size(), 1u);
  ExpectFields(forg[0],
               {{"MNEM", "2322"},       {"RAKTAR", "01"},        {"BIZ_SZAM", "03000042"},
                {"BIZ_DAT", kToday},    {"BIZ_TET", "001"},      {"PARTNER", "0001"},
                {"ARUKOD", "99900025"}, {"MIN_KOD", "1"},        {"MENNY", "-1"},
                {"NYILV_AR", "60"},     {"FOGY_ART", "100"},     {"FOGY_AR", "90"},
                {"NFOGY_AR", "72"},     {"NFOGY_ERT", "-72"},    {"AFA_SZAZ", "25"},
                {"AFA_ERT", "-18"},     {"E_F_ERT", "-8"},       {"E_F_AFA", "-2"},
                {"BEL_BIZ", ""},        {"BELB_DAT", ""},        {"GYUJT_J", "3"},
                {"NYOMT_JEL", "T"},     {"NYILV_DAT", kToday},   {"NYILV_KOD", "0001"},
                {"SAKT_ME", "9"},       {"SAKT_ERT", "540"}},
               "FORG");
  const std::vector<Row> szlaf = inst.Rows("szlaf");
  ASSERT_EQ(szlaf.size(), 1u);
  ExpectFields(szlaf[0],
               {{"MNEM", "2322"},     {"RAKTAR", "01"},     {"BIZ_SZAM", "03000042"},
                {"PARTNER", "0001"},  {"FIZMOD", "2"},      {"TELJ_DAT", kToday},
                {"ARUERT", "-72"},    {"ARUAFA", "-18"},    {"FIZOSSZ", "-90"},
                {"ADOAL4", "-72"},    {"ADO4", "-18"},      {"ADOAL1", "0"},
                {"ADOALM", "0"},      {"ENG_ERT", "-8"},    {"E_F_AFA", "-2"}},
               "SZLAF");
  ExpectFields(inst.StockOf("99900025"),
               {{"SAKT_ME", "9"},      {"SAKT_ERT", "540"},    {"ERT_ME", "-1"},
                {"ERT_NYERT", "-60"},  {"ERT_ELERT", "-72"},   {"ERT_AFA", "-18"},
                {"ERT_ENG", "-8"},     {"ERT_ENAF", "-2"},     {"LELER_ME", "-1"},
                {"LELER_ERT", "-60"},  {"UTERT_DAT", kToday},  {"PERT_ME", "0"}},
               "KESZLET");
  EXPECT_EQ(inst.Pad("01", "03"), 42);
  ExpectFields(inst.Where("arutor", "ARUKOD", "99900025").at(0),
               {{"NYILV_AR", "60"}, {"UTBESZ_AR", "0"}}, "ARUTOR");
  ExpectFields(inst.Where("konyvel", "KOD", "03").at(0),
               {{"FELHASZ", "0001"}, {"DATUM", kToday}, {"IDO", "17:00:00"}}, "KONYVEL");
  // The invoice form got the invoice and movement work tables.
  ASSERT_EQ(inst.Printed().size(), 1u);
  EXPECT_EQ(inst.Printed()[0],
            "SZ_NYOMT|w1_sz__|w1_f__|" + qnb::testing::Cp(" S Z Á M L A  ") + "||   |1|1");
  ExpectClean(inst);
}

// The lines of FORG with movement code `mnem`, in record order.
std::vector<Row> Lines(const PostingInstallation& inst, const std::string& mnem) {
  return inst.Where("forg", "MNEM", mnem);
}

// A class-8 article has two codes: the invoice and its offset document get
// numbers of their own and point at each other.
TEST(PostingE2E, ClassEightArticleGetsTheOffsetPair) {
  PostingInstallation inst;
  ASSERT_TRUE(inst.ok());
  RunResult r = inst.Run(Header() + Item("99900008", "1") + Post());
  ASSERT_EQ(r.exit_code, 1) << testing::Dump(r);
  ASSERT_EQ(inst.Rows("forg").size(), 2u);
  const std::vector<Row> inv = Lines(inst, "2322"), off = Lines(inst, "6801");
  ASSERT_EQ(inv.size(), 1u);
  ASSERT_EQ(off.size(), 1u);
  // 1270 gross at 27 %: net 1000, VAT 270.
  ExpectFields(inv[0],
               {{"BIZ_SZAM", "03000042"}, {"BIZ_TET", "001"},   {"MENNY", "-1"},
                {"MIN_KOD", "8"},         {"NFOGY_AR", "1000"}, {"NFOGY_ERT", "-1000"},
                {"AFA_ERT", "-270"},      {"BEL_BIZ", "09000004"}, {"BELB_DAT", kToday},
                {"GYUJT_J", "3"},         {"NYOMT_JEL", "T"},   {"SAKT_ME", "-1"}},
               "invoice line");
  ExpectFields(off[0],
               {{"BIZ_SZAM", "09000004"}, {"BIZ_TET", "001"},     {"MENNY", "1"},
                {"NFOGY_ERT", "1000"},    {"AFA_ERT", "270"},     {"BEL_BIZ", "03000042"},
                {"BELB_DAT", kToday},     {"GYUJT_J", "5"},       {"NYOMT_JEL", "F"},
                {"ARUKOD", "99900008"},   {"SAKT_ME", "0"}},
               "offset line");
  EXPECT_EQ(inst.Pad("01", "03"), 42);
  EXPECT_EQ(inst.Pad("01", "09"), 4);
  // The stock record of the article is made by the sale, which leaves -1 on
  // its line; the offset cancels the sale.
  ExpectFields(inst.StockOf("99900008"),
               {{"SAKT_ME", "0"}, {"SAKT_ERT", "0"}, {"ERT_ME", "-1"}, {"ERT_ELERT", "-1000"},
                {"ERT_AFA", "-270"}, {"EGYEB_ME", "1"}, {"KKOD", "9990000"}, {"KESZL_DAT", kToday}},
               "KESZLET");
  ExpectFields(inst.Rows("szlaf").at(0),
               {{"BIZ_SZAM", "03000042"}, {"ARUERT", "-1000"}, {"ARUAFA", "-270"},
                {"ADOAL1", "-1000"}, {"ADO1", "-270"}, {"FIZOSSZ", "-1270"}},
               "SZLAF");
  // Nothing is printed but the invoice.
  ASSERT_EQ(inst.Printed().size(), 1u);
  ExpectClean(inst);
}

// A service with two materials: three codes, three numbers, the ring of
// references, the usage lines alone to the document print. 2 services at
// 0.5 and 3 units of material each use 1 and 6 units.
TEST(PostingE2E, ServiceWithTwoMaterialsRingsThreeDocuments) {
  PostingInstallation inst;
  ASSERT_TRUE(inst.ok());
  RunResult r = inst.Run(Header() + Item("99900007", "2") + Post());
  ASSERT_EQ(r.exit_code, 1) << testing::Dump(r);
  const std::vector<Row> inv = Lines(inst, "2322"), off = Lines(inst, "6801"),
                         use = Lines(inst, "3182");
  ASSERT_EQ(inv.size(), 1u);
  ASSERT_EQ(off.size(), 1u);
  ASSERT_EQ(use.size(), 2u);
  // 2540 gross at 27 %: net 2000.
  ExpectFields(inv[0],
               {{"BIZ_SZAM", "03000042"}, {"BIZ_TET", "001"}, {"MENNY", "-2"},
                {"NFOGY_AR", "2000"}, {"NFOGY_ERT", "-4000"}, {"AFA_ERT", "-1080"},
                {"BEL_BIZ", "09000004"}, {"BELB_DAT", kToday}, {"SAKT_ME", "-2"}},
               "invoice line");
  ExpectFields(off[0],
               {{"BIZ_SZAM", "09000004"}, {"BIZ_TET", "001"}, {"MENNY", "2"}, {"GYUJT_J", "5"},
                {"NFOGY_ERT", "4000"}, {"AFA_ERT", "1080"}, {"BEL_BIZ", "08000003"},
                {"SAKT_ME", "0"}},
               "offset line");
  // Material one: 127 gross at 27 % is 100 net; material two: 25 at 25 % is 20.
  ExpectFields(use[0],
               {{"BIZ_SZAM", "08000003"}, {"BIZ_TET", "001"},   {"ARUKOD", "99900101"},
                {"ARUKOD2", "99900007"},  {"GYUJT_J", "4"},     {"NORMA", "0.5"},
                {"MENNY", "-1"},          {"NYILV_AR", "40"},   {"BESZ_AR", "40"},
                {"FOGY_AR", "127"},       {"NFOGY_AR", "100"},  {"NFOGY_ERT", "-100"},
                {"AFA_ERT", "-27"},       {"BEL_BIZ", "03000042"}, {"NYOMT_JEL", "F"},
                {"SAKT_ME", "19"},        {"SAKT_ERT", "760"}},
               "usage line 1");
  ExpectFields(use[1],
               {{"BIZ_SZAM", "08000003"}, {"BIZ_TET", "002"},  {"ARUKOD", "99900102"},
                {"NORMA", "3"},           {"MENNY", "-6"},     {"NYILV_AR", "8"},
                {"FOGY_AR", "25"},        {"NFOGY_AR", "20"},  {"NFOGY_ERT", "-120"},
                {"AFA_ERT", "-30"},       {"AFA_SZAZ", "25"},  {"BEL_BIZ", "03000042"},
                {"SAKT_ME", "94"},        {"SAKT_ERT", "752"}},
               "usage line 2");
  EXPECT_EQ(inst.Pad("01", "03"), 42);
  EXPECT_EQ(inst.Pad("01", "09"), 4);
  EXPECT_EQ(inst.Pad("01", "08"), 3);
  ExpectFields(inst.StockOf("99900101"),
               {{"SAKT_ME", "19"}, {"SAKT_ERT", "760"}, {"FELH_ME", "-1"}, {"FELH_ERT", "-40"},
                {"LELFE_ME", "-1"}, {"LELFE_ERT", "-40"}},
               "material 1");
  ExpectFields(inst.StockOf("99900102"),
               {{"SAKT_ME", "94"}, {"SAKT_ERT", "752"}, {"FELH_ME", "-6"}, {"FELH_ERT", "-48"}},
               "material 2");
  ExpectFields(inst.Rows("szlaf").at(0),
               {{"ARUERT", "-4000"}, {"ARUAFA", "-1080"}, {"FIZOSSZ", "-5080"}}, "SZLAF");
  // The usage document got the usage lines alone; then the invoice.
  const std::vector<std::string> printed = inst.Printed();
  ASSERT_EQ(printed.size(), 4u);
  EXPECT_EQ(printed[0], "BIZ_NYOMTA|W1_F__|T|QNB_S623.EXE2");
  EXPECT_EQ(printed[1], "  3182|99900101|-1");
  EXPECT_EQ(printed[2], "  3182|99900102|-6");
  EXPECT_EQ(printed[3].substr(0, 24), "SZ_NYOMT|w1_sz__|w1_f__|");
  ExpectClean(inst);
}

// A reversal code ("2321", incoming): positive quantities, the reversed
// offset "6802" of a class-8 line from the scratch tables, numbers from the
// reversal's pad.
TEST(PostingE2E, ReversalCodeTakesGoodsBack) {
  PostingInstallation inst;
  ASSERT_TRUE(inst.ok());
  RunResult r = inst.Run(Header("0001", "2321") + Item("99900025", "1") + Item("99900008", "1") +
                         testing::PostReturnOfUnknown("03000041"));
  ASSERT_EQ(r.exit_code, 1) << testing::Dump(r);
  const std::vector<Row> inv = Lines(inst, "2321"), off = Lines(inst, "6802");
  ASSERT_EQ(inv.size(), 2u);
  ASSERT_EQ(off.size(), 1u);
  ExpectFields(inv[0],
               {{"BIZ_SZAM", "04000008"}, {"BIZ_TET", "001"}, {"ARUKOD", "99900025"},
                {"MENNY", "1"}, {"NFOGY_AR", "80"}, {"NFOGY_ERT", "80"}, {"AFA_ERT", "20"},
                {"BEL_BIZ", "09000004"}, {"SAKT_ME", "11"}, {"SAKT_ERT", "660"}},
               "returned article");
  ExpectFields(inv[1],
               {{"BIZ_SZAM", "04000008"}, {"BIZ_TET", "002"}, {"ARUKOD", "99900008"},
                {"MENNY", "1"}, {"NFOGY_ERT", "1000"}, {"BEL_BIZ", "09000004"}},
               "returned class-8 article");
  ExpectFields(off[0],
               {{"BIZ_SZAM", "09000004"}, {"BIZ_TET", "001"}, {"ARUKOD", "99900008"},
                {"MENNY", "-1"}, {"NFOGY_ERT", "-1000"}, {"AFA_ERT", "-270"},
                {"HIV_BIZ", ""}, {"BIZ_DAT", kToday}, {"GYUJT_J", "3"}, {"NYOMT_JEL", "F"},
                {"BEL_BIZ", "04000008"}},
               "reversed offset");
  EXPECT_EQ(inst.Pad("01", "04"), 8);
  EXPECT_EQ(inst.Pad("01", "09"), 4);
  EXPECT_EQ(inst.Pad("01", "03"), 41) << "the sales pad is not touched";
  ExpectFields(inst.StockOf("99900025"),
               {{"SAKT_ME", "11"}, {"SAKT_ERT", "660"}, {"ERT_ME", "1"}, {"ERT_NYERT", "60"},
                {"ERT_ELERT", "80"}, {"ERT_AFA", "20"}},
               "KESZLET");
  // 80 + 20 at 25 %, 1000 + 270 at 27 %.
  ExpectFields(inst.Rows("szlaf").at(0),
               {{"MNEM", "2321"}, {"BIZ_SZAM", "04000008"}, {"ARUERT", "1080"}, {"ARUAFA", "290"},
                {"ADOAL4", "80"}, {"ADO4", "20"}, {"ADOAL1", "1000"}, {"ADO1", "270"},
                {"FIZOSSZ", "1370"}},
               "SZLAF");
  ExpectClean(inst);
}

// A return with its reason: the reason is stored with the line.
TEST(PostingE2E, ReturnCarriesItsReason) {
  PostingInstallation inst;
  ASSERT_TRUE(inst.ok());
  const std::string item = "{ENTER}99900025{ENTER}{ENTER}{ENTER}{ENTER}1{ENTER}03{ENTER}i";
  RunResult r = inst.Run(Header("0001", "2901") + item + testing::PostReturnOfUnknown("03000041"));
  ASSERT_EQ(r.exit_code, 1) << testing::Dump(r);
  const std::vector<Row> forg = inst.Rows("forg");
  ASSERT_EQ(forg.size(), 1u);
  ExpectFields(forg[0],
               {{"MNEM", "2901"}, {"BIZ_SZAM", "05000009"}, {"VISSZARUOK", "03"}, {"MENNY", "1"},
                {"NFOGY_ERT", "80"}, {"AFA_ERT", "20"}, {"SAKT_ME", "11"}},
               "return line");
  EXPECT_EQ(inst.Pad("01", "05"), 9);
  ExpectClean(inst);
}

// A cash invoice in receipt mode: the cash register's table and text file,
// the receipt print with the question asked (the receipt sets no output
// route), and exit code 0 for the menu system to hand it on.
TEST(PostingE2E, CashInvoiceInReceiptModeGoesToTheCashRegister) {
  PostingInstallation inst;
  ASSERT_TRUE(inst.ok());
  inst.SetMem("qnb_dptg.mem", "PT_NYUGTA", "L", "T");
  inst.SetMem("qnb.mem", "T_BLK_CP85", "L", "T");
  RunResult r = inst.Run(Header() + Item("99900025", "2") + Item("99900101", "1") + Post() +
                             "{UNTIL Sikerült}I",
                         "1", {{"PTG_SZAM", "01"}});
  ASSERT_EQ(r.exit_code, 0) << testing::Dump(r);
  ASSERT_EQ(inst.Rows("forg").size(), 2u);
  // 2 x 80 net + 40 VAT at 25 % (group 04); 100 net + 27 VAT at 27 % (01).
  const std::string text = qnb::testing::ReadFileBytes(inst.Work("qnb_ny01.txt"));
  const std::string l1 = "04** 99900025             **200.00", l2 = "01** 99900101             **127.00";
  EXPECT_EQ(text, l1 + std::string(42 - l1.size(), ' ') + "\r\n" + l2 +
                      std::string(42 - l2.size(), ' ') + "\r\n");
  const std::vector<Row> cash = inst.Rows("qnb_ny01");
  ASSERT_EQ(cash.size(), 2u);
  ExpectFields(cash[0], {{"GYUJTO", "04"}, {"TERMEK_AZ", "99900025"}, {"ERTEK", "200"}}, "row 1");
  ExpectFields(cash[1], {{"GYUJTO", "01"}, {"TERMEK_AZ", "99900101"}, {"ERTEK", "127"}}, "row 2");
  const std::vector<std::string> printed = inst.Printed();
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0].substr(0, 25), "KSZ_NYOMT|w1_sz__|w1_f__|");
  ExpectClean(inst);
}

// A one-off buyer added as partner 0123: the partner row, and the invoice's
// SZLAF and FORG records relabelled.
TEST(PostingE2E, OneOffBuyerBecomesAPartner) {
  PostingInstallation inst;
  ASSERT_TRUE(inst.ok());
  RunResult r = inst.Run(std::string(testing::kLogin) +
                         "{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{UNTIL Jól írta}i" +
                         Item("99900025", "1") + Post() +
                         "{UNTIL V E V}{ENTER}TESZT VEVO{ENTER}{ENTER}6000{ENTER}{ENTER}"
                         "FO UTCA 1{ENTER}{ENTER}{ENTER}{UNTIL Felvegyem}I0123{ENTER}"
                         "{UNTIL Jól írta}I");
  ASSERT_EQ(r.exit_code, 1) << testing::Dump(r);
  const std::vector<Row> partner = inst.Where("partner", "PARTKOD", "0123");
  ASSERT_EQ(partner.size(), 1u);
  ExpectFields(partner[0],
               {{"PARTNEV", "TESZT VEVO"}, {"IR_SZAM", "6000"}, {"UTCA_HSZ", "FO UTCA 1"},
                {"VESZ", "T"}, {"SZALL", "F"}},
               "PARTNER");
  ExpectFields(inst.Rows("szlaf").at(0), {{"PARTNER", "0123"}, {"BIZ_SZAM", "03000042"}}, "SZLAF");
  ExpectFields(inst.Rows("forg").at(0), {{"PARTNER", "0123"}}, "FORG");
  ExpectClean(inst);
}

// 1.5 kg at 449 gross (27 %), cash, to a one-off buyer, the quantity typed
// with the keypad's decimal comma. The payable box, the printed invoice and
// SZLAF agree on 673 (net 530.31 + VAT 143.18; not 1.5 x 449 = 673.5 -> 674),
// and the box and the invoice show the cash to pay, 675, under it. The
// buyer is chosen from the partner list as "****", whose name is the
// default of the name field: the name typed over it replaces it whole, in
// capitals with its Hungarian letters; the tax number prints separated.
TEST(PostingE2E, CashTotalOfTheBoxThePrintAndTheSummaryAgree) {
  PostingInstallation inst;
  ASSERT_TRUE(inst.ok());
  inst.Article("99900449", "PROBA KIMERT 449", "1", 27, 300, 449);
  inst.Stock("99900449", "01", 10, 3000);
  RunResult r = inst.RunProgram(
      Header("****") + Item("99900449", "1,5") + Post() +
      "{UNTIL V E V}    {ENTER}{UNTIL PARTNERKÓD}{ENTER}"
      "Kis Péter{ENTER}{ENTER}6000{ENTER}{ENTER}fő út 1.{ENTER}12345678123{ENTER}{ENTER}"
      "{UNTIL Felvegyem}{ENTER}{UNTIL Jól írta}I"
      "{UNTIL Lista kimenet}n{UNTIL Sikerült}I");
  ASSERT_EQ(r.exit_code, 1) << testing::Dump(r);
  // The box on the item screen.
  const auto* box = r.FirstShowing("Végösszeg:");
  ASSERT_NE(box, nullptr) << testing::Dump(r);
  EXPECT_TRUE(box->Shows("║Végösszeg:     673.00║")) << box->Row(11);
  EXPECT_TRUE(box->Shows("║Kerekítés:       2.00║")) << box->Row(12);
  EXPECT_TRUE(box->Shows("║Fizetendő:     675.00║")) << box->Row(13);
  // The tables keep the exact total.
  const std::vector<Row> forg = inst.Rows("forg");
  ASSERT_EQ(forg.size(), 1u);
  ExpectFields(forg[0], {{"MENNY", "-1.5"}, {"NFOGY_AR", "353.54"}, {"NFOGY_ERT", "-530.31"}},
               "FORG");
  ExpectFields(inst.Rows("szlaf").at(0),
               {{"FIZMOD", "2"}, {"PARTNER", "****"}, {"FIZOSSZ", "-673"}, {"ADOAL1", "-530.31"},
                {"ADO1", "-143.18"}},
               "SZLAF");
  // The invoice.
  const std::string printed = inst.Printer(1);
  ASSERT_FALSE(printed.empty()) << testing::Dump(r);
  EXPECT_NE(printed.find(qnb::testing::Cp("FIZETENDŐ VÉGÖSSZEG :         673.00 Ft")),
            std::string::npos);
  EXPECT_NE(printed.find(qnb::testing::Cp("Kerekítés           :           2.00 Ft")),
            std::string::npos);
  EXPECT_NE(printed.find(qnb::testing::Cp("Fizetendő készpénz  :         675.00 Ft")),
            std::string::npos);
  EXPECT_NE(printed.find(qnb::testing::Cp("KIS PÉTER" + std::string(21, ' '))), std::string::npos);
  EXPECT_EQ(printed.find(qnb::testing::Cp("VEVŐ ")), std::string::npos) << "the default's tail";
  EXPECT_NE(printed.find(qnb::testing::Cp("FŐ ÚT 1.")), std::string::npos);
  EXPECT_NE(printed.find(qnb::testing::Cp("Adószám: 12345678-1-23 ")), std::string::npos);
  ExpectClean(inst);
}

// Without items nothing is locked or stamped: the message, the header menu
// again, and leaving ends with 0. Posting from the question on leaving
// ends with 1.
TEST(PostingE2E, NoItemsAndPostingOnLeaving) {
  PostingInstallation inst;
  ASSERT_TRUE(inst.ok());
  RunResult none = inst.Run(std::string(testing::kLogin) + "{ESC}K{UNTIL Nincsenek felvéve}{ENTER}"
                                                          "{UNTIL Felvitel}{ESC}");
  EXPECT_EQ(none.exit_code, 0) << testing::Dump(none);
  ExpectFields(inst.Where("konyvel", "KOD", "03").at(0), {{"DATUM", "2026-12-11"}}, "no stamp");
  EXPECT_TRUE(inst.Rows("forg").empty());

  RunResult leaving = inst.Run(Header() + Item("99900025", "1") +
                               "{ESC}{ESC}{UNTIL Könyveljünk}{ENTER}{UNTIL M E G J}{ESC}");
  EXPECT_EQ(leaving.exit_code, 1) << testing::Dump(leaving);
  EXPECT_EQ(inst.Rows("forg").size(), 1u);
  ExpectClean(inst);
}

// A header code that sets prices is refused, naming it, before anything is
// locked or written; the invoice stays.
TEST(PostingE2E, PriceSettingCodeIsRefused) {
  PostingInstallation inst;
  ASSERT_TRUE(inst.ok());
  // Code 2332 made a purchase code, as a careless edit of MNEM could.
  {
    qnb::testing::InstallationTables t(inst.dir());
    ASSERT_TRUE(t.Open("MNEM", data::ShareMode::kExclusive).ok());
    ASSERT_TRUE(t.db().Seek(Value::Char("2332")).ok());
    ASSERT_TRUE(t.db().cur().found());
    ASSERT_TRUE(t.db().Replace("GYUJT_J", Value::Char("1")).ok());
    EXPECT_TRUE(t.Close());
  }
  RunResult r = inst.Run(Header("0001", "2332") + Item("99900025", "1") +
                         "{ESC}K{UNTIL 2332 mozgásnem árat képez}{ENTER}{UNTIL Felvitel}"
                         "{ESC}{UNTIL Könyveljünk}N");
  EXPECT_EQ(r.exit_code, 0) << testing::Dump(r);
  EXPECT_TRUE(inst.Rows("forg").empty());
  EXPECT_TRUE(inst.Rows("szlaf").empty());
  ExpectFields(inst.StockOf("99900025"), {{"SAKT_ME", "10"}}, "stock untouched");
  ExpectFields(inst.Where("konyvel", "KOD", "03").at(0), {{"DATUM", "2026-12-11"}}, "no stamp");
  ExpectClean(inst);
}

}  // namespace
}  // namespace qnb::shell

namespace qnb::shell {
namespace {

// A station killed while it adds the one-off buyer as partner 0123 (the row
// journalled but not appended, or appended with the invoice not yet
// relabelled): the next start adds the row once and relabels the invoice.
TEST(PostingE2E, AOneOffBuyerCutOffWhileAddedIsAddedAndTheInvoiceRelabelled) {
  for (const char* point : {"partner-append", "partner-appended"}) {
    SCOPED_TRACE(point);
    PostingInstallation inst;
    ASSERT_TRUE(inst.ok());
    RunResult killed =
        inst.Run(std::string(testing::kLogin) +
                     "{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{UNTIL Jól írta}i" +
                     Item("99900025", "1") + Post() +
                     "{UNTIL V E V}{ENTER}TESZT VEVO{ENTER}{ENTER}6000{ENTER}{ENTER}"
                     "FO UTCA 1{ENTER}{ENTER}{ENTER}{UNTIL Felvegyem}I0123{ENTER}"
                     "{UNTIL Jól írta}I",
                 "1", {{"QNB_FAULT", point}});
    ASSERT_EQ(killed.exit_code, 128 + 9) << testing::Dump(killed);
    RunResult again = inst.Run(std::string(testing::kLogin) + "{ENTER}{ESC}{ESC}");
    EXPECT_EQ(again.exit_code, 0) << testing::Dump(again);
    EXPECT_NE(again.FirstShowing("könyvelése befejeződött"), nullptr) << testing::Dump(again);
    const std::vector<Row> partner = inst.Where("partner", "PARTKOD", "0123");
    ASSERT_EQ(partner.size(), 1u);
    ExpectFields(partner[0], {{"PARTNEV", "TESZT VEVO"}, {"IR_SZAM", "6000"}, {"VESZ", "T"}},
                 "PARTNER");
    ExpectFields(inst.Rows("szlaf").at(0), {{"PARTNER", "0123"}, {"BIZ_SZAM", "03000042"}},
                 "SZLAF");
    ExpectFields(inst.Rows("forg").at(0), {{"PARTNER", "0123"}}, "FORG");
    // The print of the completion names the invoice's partner.
    const std::vector<std::string> printed = inst.Printed();
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed.back().substr(0, 24), "SZ_NYOMT|w1_sz__|w1_f__|");
    ExpectClean(inst);
  }
}

}  // namespace
}  // namespace qnb::shell

namespace qnb::shell {
namespace {

// Enters `keys` (the header and items of an invoice) as station 1 and kills
// the station once the item work table holds `items` items, as a power cut
// would; false when that never happened.
bool EnterAndKill(const PostingInstallation& inst, const std::string& keys, int items) {
  qnb::testing::TempDir tmp;
  qnb::testing::Spawned station = inst.Spawn(keys + "{WAIT 60000}", tmp);
  // The record count of the item work table's header (the station has
  // the table open exclusively).
  auto stored = [&] {
    const std::string b = qnb::testing::ReadFileBytes(inst.Data("w1__t_.dbf"));
    return b.size() >= 8 && (uint8_t(b[4]) | uint8_t(b[5]) << 8 | uint8_t(b[6]) << 16 |
                             uint32_t(uint8_t(b[7])) << 24) >= uint32_t(items);
  };
  for (int tries = 0; tries < 6000 && !stored(); ++tries) usleep(10000);
  const bool ok = stored() && access(inst.Data("w1__f_.run").c_str(), F_OK) == 0;
  kill(station.pid, SIGKILL);
  return qnb::testing::WaitProgram(station, 60000) == 128 + SIGKILL && ok;
}

// An invoice entered and not posted by a station that was killed: the next
// start of the station asks. "Igen" keeps the header and items and posting
// posts that invoice; "Nem" starts as before, and the start after that asks
// nothing. A run that ends by itself (here its keys run out) leaves nothing
// to ask about.
TEST(PostingE2E, AnInvoiceLeftByAKilledStationIsContinuedOrDropped) {
  constexpr char kQuestion[] = "könyveletlen számla maradt";
  {
    PostingInstallation inst;
    ASSERT_TRUE(inst.ok());
    ASSERT_TRUE(EnterAndKill(inst, Header() + Item("99900025", "1"), 1));
    RunResult again = inst.Run(std::string(testing::kLogin) + "{UNTIL " + kQuestion +
                               "}I{UNTIL Módosítás}K{UNTIL M E G J}{ESC}");
    ASSERT_EQ(again.exit_code, 1) << testing::Dump(again);
    const auto* menu = again.FirstShowing("Módosítás");
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->Shows("GYÜMÖLCSÖS KFT.")) << testing::Dump(again);
    EXPECT_TRUE(menu->Shows("100.00")) << testing::Dump(again);
    const std::vector<Row> forg = inst.Rows("forg");
    ASSERT_EQ(forg.size(), 1u);
    ExpectFields(forg[0], {{"ARUKOD", "99900025"}, {"MENNY", "-1"}, {"BIZ_SZAM", "03000042"}},
                 "FORG");
    ExpectFields(inst.Rows("szlaf").at(0), {{"FIZOSSZ", "-100"}}, "SZLAF");
    ExpectClean(inst);
  }
  {
    PostingInstallation inst;
    ASSERT_TRUE(inst.ok());
    ASSERT_TRUE(EnterAndKill(inst, Header() + Item("99900025", "1"), 1));
    RunResult dropped = inst.Run(std::string(testing::kLogin) + "{UNTIL " + kQuestion +
                                 "}N{ESC}{UNTIL Felvitel}{ESC}");
    EXPECT_EQ(dropped.exit_code, 0) << testing::Dump(dropped);
    RunResult plain = inst.Run(std::string(testing::kLogin) + "{ESC}{UNTIL Felvitel}{ESC}");
    EXPECT_EQ(plain.exit_code, 0) << testing::Dump(plain);
    EXPECT_EQ(plain.FirstShowing(kQuestion), nullptr) << testing::Dump(plain);
    EXPECT_TRUE(inst.Rows("forg").empty());
  }
  {
    PostingInstallation inst;
    ASSERT_TRUE(inst.ok());
    RunResult ran_out = inst.Run(Header() + Item("99900025", "1"));
    ASSERT_EQ(ran_out.exit_code, 99) << testing::Dump(ran_out);
    // The run's mark is gone, its work tables are there.
    EXPECT_NE(access(inst.Data("w1__f_.dbf").c_str(), F_OK), -1);
    EXPECT_EQ(access(inst.Data("w1__f_.run").c_str(), F_OK), -1);
    RunResult plain = inst.Run(std::string(testing::kLogin) + "{ESC}{UNTIL Felvitel}{ESC}");
    EXPECT_EQ(plain.exit_code, 0) << testing::Dump(plain);
    EXPECT_EQ(plain.FirstShowing(kQuestion), nullptr) << testing::Dump(plain);
  }
}

}  // namespace
}  // namespace qnb::shell
