// Returns through the program: posting one asks for the invoice it
// modifies, checks it against the invoice summaries and keeps it with the
// return (SZLAF HIV_BIZ and HIVBIZ_DAT, FORG HIV_BIZ and HIV_DAT); the
// printed return is the modifying invoice of its original, on the invoice
// form and on the receipt.
#include <gtest/gtest.h>

#include <csignal>

#include "data/codepage.h"
#include "posting_rig.h"
#include "support/cp852.h"

namespace qnb::shell {
namespace {

using qnb::testing::Cp;
using qnb::testing::RunResult;
using testing::Dump;
using testing::ExpectFields;
using testing::Header;
using testing::Item;
using testing::kToday;
using testing::Post;
using testing::PostingInstallation;
using testing::Row;

// One 99900025 (100 gross at 25 %: 80 net, 20 VAT) taken back for reason
// 03 ("Téves szállítás").
const std::string kReturnItem = "{ENTER}99900025{ENTER}{ENTER}{ENTER}{ENTER}1{ENTER}03{ENTER}i";

// Leaves the item menu, posts, and waits for the question.
const std::string kPostReturn = "{ESC}K{UNTIL Az eredeti számla száma}";

// The lines of FORG with movement code `mnem`, in record order.
std::vector<Row> Lines(const PostingInstallation& inst, const std::string& mnem) {
  return inst.Where("forg", "MNEM", mnem);
}

// Two sales: 03000042 to 0001 and 03000043 to 0002.
void TwoSales(PostingInstallation& inst) {
  RunResult first = inst.Run(Header() + Item("99900025", "2") + Post());
  ASSERT_EQ(first.exit_code, 1) << Dump(first);
  RunResult second = inst.Run(Header("0002") + Item("99900025", "1") + Post());
  ASSERT_EQ(second.exit_code, 1) << Dump(second);
  ASSERT_EQ(inst.Rows("szlaf").size(), 2u);
}

// A return of 03000042 to its buyer: the question in its box over the
// posting, the number and the original's date kept in the summary and the
// lines; the sale itself is left as it was.
TEST(ReturnE2E, ReturnKeepsTheInvoiceItModifies) {
  PostingInstallation inst;
  ASSERT_TRUE(inst.ok());
  ASSERT_NO_FATAL_FAILURE(TwoSales(inst));
  RunResult r = inst.Run(Header("0001", "2901") + kReturnItem + kPostReturn + "3000042{ENTER}" +
                         "{UNTIL M E G J}{ESC}");
  ASSERT_EQ(r.exit_code, 1) << Dump(r);
  const auto* asked = r.FirstShowing("Az eredeti számla száma :");
  ASSERT_NE(asked, nullptr) << Dump(r);
  EXPECT_TRUE(asked->Shows("Módosító számla: az eredeti számlát kérem !"));
  EXPECT_TRUE(asked->Shows("ESC: a számla nem kerül könyvelésre"));
  EXPECT_TRUE(asked->Shows("Könyvelés")) << "over the posting's screen";
  const std::vector<Row> returns = inst.Where("szlaf", "MNEM", "2901");
  ASSERT_EQ(returns.size(), 1u);
  ExpectFields(returns[0],
               {{"BIZ_SZAM", "05000009"},
                {"PARTNER", "0001"},
                {"HIV_BIZ", "03000042"},
                {"HIVBIZ_DAT", kToday},
                {"ARUERT", "80"},
                {"ARUAFA", "20"},
                {"FIZOSSZ", "100"}},
               "SZLAF");
  const std::vector<Row> lines = Lines(inst, "2901");
  ASSERT_EQ(lines.size(), 1u);
  ExpectFields(lines[0],
               {{"BIZ_SZAM", "05000009"},
                {"HIV_BIZ", "03000042"},
                {"HIV_DAT", kToday},
                {"VISSZARUOK", "03"},
                {"MENNY", "1"}},
               "FORG");
  for (const Row& sale : Lines(inst, "2322"))
    ExpectFields(sale, {{"HIV_BIZ", ""}, {"HIV_DAT", ""}}, "sale line");
  EXPECT_TRUE(inst.Journals().empty());
}

// The checks, in one run: no number, a return given as the original and
// another buyer's invoice are refused and asked again; a number not on
// file is asked about ("Nem" asks the number again); ESC at the number
// stops the posting with nothing written, the invoice staying for another
// try; that one confirms the unknown number, kept without a date.
TEST(ReturnE2E, OriginalIsCheckedAndAskedAgain) {
  PostingInstallation inst;
  ASSERT_TRUE(inst.ok());
  ASSERT_NO_FATAL_FAILURE(TwoSales(inst));
  RunResult first = inst.Run(Header("0001", "2901") + kReturnItem + kPostReturn +
                             "03000042{ENTER}" + "{UNTIL M E G J}{ESC}");
  ASSERT_EQ(first.exit_code, 1) << Dump(first);
  ASSERT_EQ(inst.Rows("szlaf").size(), 3u);
  const double pad = inst.Pad("01", "05");

  RunResult r = inst.Run(Header("0001", "2901") + kReturnItem + kPostReturn +
                         "{ENTER}{UNTIL Kitöltése kötelező}{ENTER}"
                         "05000009{ENTER}{UNTIL nem lehet eredeti}{ENTER}"
                         "03000043{ENTER}{UNTIL más vevőé}{ENTER}"
                         "77{ENTER}{UNTIL Mégis ez az eredeti}N"
                         "{ESC}{UNTIL Felvitel}{ESC}{UNTIL Könyveljünk}I"
                         "{UNTIL Az eredeti számla száma}77{ENTER}{UNTIL Mégis ez az eredeti}I"
                         "{UNTIL M E G J}{ESC}");
  ASSERT_EQ(r.exit_code, 1) << Dump(r);
  EXPECT_NE(
      r.FirstShowing("A(z) 05000009 számú számla maga is visszáru (2901), nem lehet eredeti !"),
      nullptr)
      << Dump(r);
  EXPECT_NE(r.FirstShowing("Kitöltése kötelező !"), nullptr) << Dump(r);
  EXPECT_NE(r.FirstShowing("A(z) 03000043 számú számla más vevőé (0002) !"), nullptr) << Dump(r);
  const auto* unknown =
      r.FirstShowing("A(z) 00000077 számú számla nincs a számlák között. Mégis ez az eredeti ?");
  ASSERT_NE(unknown, nullptr) << Dump(r);
  EXPECT_TRUE(unknown->Shows("Nem")) << Dump(r);
  EXPECT_TRUE(unknown->Shows("Igen")) << Dump(r);
  // Posted once, after the second question.
  EXPECT_EQ(inst.Pad("01", "05"), pad + 1);
  const std::vector<Row> returns = inst.Where("szlaf", "MNEM", "2901");
  ASSERT_EQ(returns.size(), 2u);
  ExpectFields(returns[1], {{"BIZ_SZAM", "05000010"}, {"HIV_BIZ", "00000077"}, {"HIVBIZ_DAT", ""}},
               "SZLAF");
  const std::vector<Row> lines = Lines(inst, "2901");
  ASSERT_EQ(lines.size(), 2u);
  ExpectFields(lines[1], {{"BIZ_SZAM", "05000010"}, {"HIV_BIZ", "00000077"}, {"HIV_DAT", ""}},
               "FORG");
  EXPECT_TRUE(inst.Journals().empty());
}

// A sale's posting asks nothing: its screens go from the item menu to the
// remarks without the question.
TEST(ReturnE2E, SaleIsNotAsked) {
  PostingInstallation inst;
  ASSERT_TRUE(inst.ok());
  RunResult r = inst.Run(Header() + Item("99900025", "1") + Post());
  ASSERT_EQ(r.exit_code, 1) << Dump(r);
  EXPECT_EQ(r.FirstShowing("eredeti számla"), nullptr) << Dump(r);
  ExpectFields(inst.Rows("szlaf").at(0), {{"HIV_BIZ", ""}, {"HIVBIZ_DAT", ""}}, "SZLAF");
}

// The printed return, by the program's own forms: on the invoice form to
// printer 1, then (cash, receipt printer) on the receipt. Both carry the
// modifying title, the original's number, the reason and the amounts as
// changes, and the refund in place of the payable.
TEST(ReturnE2E, PrintedAsTheModifyingInvoice) {
  PostingInstallation inst;
  ASSERT_TRUE(inst.ok());
  RunResult sale = inst.Run(Header() + Item("99900025", "2") + Post());
  ASSERT_EQ(sale.exit_code, 1) << Dump(sale);

  RunResult r = inst.RunProgram(Header("0001", "2901") + kReturnItem + kPostReturn +
                                "03000042{ENTER}{UNTIL M E G J}{ESC}"
                                "{UNTIL Lista kimenet}n{UNTIL Sikerült}I");
  ASSERT_EQ(r.exit_code, 1) << Dump(r);
  const std::string form = inst.Printer(1);
  ASSERT_GT(form.size(), 3u) << Dump(r);
  for (const std::string& want : {
           "\x1bG\x0e" + Cp(" M Ó D O S Í T Ó   S Z Á M L A  ") + "\x1bH\x0f",
           std::string("\x1bG\x0e") + "01-05000009\x1bH\x0f",
           Cp("  Az eredeti számla száma: 01-03000042   Kelte: 2026.12.12.\r\n"),
           std::string("     -1     db          80.00        -80.00        -100.00\r\n"),
           Cp("  Visszáru oka: 03 Téves szállítás\r\n"),
           Cp("Nettó érték összesen:         -80.00\r\n"),
           Cp("ÁFA érték összesen  :         -20.00\r\n"),
           Cp("VISSZATÉRÍTENDŐ     :         100.00 Ft\r\n"),
       })
    EXPECT_NE(form.find(want), std::string::npos) << data::Cp852ScreenToUtf8(want);
  EXPECT_EQ(form.find(Cp("FIZETENDŐ")), std::string::npos);
  EXPECT_EQ(form.find(Cp("\x1bG\x0e S Z Á M L A ")), std::string::npos)
      << "the modifying title in place of the invoice's";

  // The station's file, which the first run wrote its T_ settings into.
  inst.SetMem("qnb_1.mem", "T_BLK_CP85", "L", "T");
  RunResult cash = inst.RunProgram(Header("0001", "2901", "2") + kReturnItem + kPostReturn +
                                   "03000042{ENTER}{UNTIL M E G J}{ESC}{UNTIL Sikerült}I");
  ASSERT_EQ(cash.exit_code, 1) << Dump(cash);
  const std::string receipt = inst.Printer(1).substr(form.size());
  ASSERT_GT(receipt.size(), 3u) << Dump(cash);
  for (const std::string& want : {
           Cp("M Ó D O S Í T Ó   S Z Á M L A\r\n"),
           Cp("SZ. KELTE,SZÁMA: 2026.12.12. 01-05000010\r\n"
              "Az eredeti számla száma: 01-03000042\r\n"
              "Az eredeti számla kelte: 2026.12.12.\r\n"),
           Cp("\r\n   -20.00        -80.00          -100.00\r\n"),
           Cp("Visszáru oka: 03 Téves szállítás"),
           Cp("    VISSZATÉRÍTENDŐ ÖSSZEG:       100.00\r\n"),
       })
    EXPECT_NE(receipt.find(want), std::string::npos) << data::Cp852ScreenToUtf8(want);
  EXPECT_EQ(receipt.find(Cp("FIZETENDŐ")), std::string::npos);
  EXPECT_EQ(receipt.find(Cp("KÉSZPÉNZFIZETÉSI")), std::string::npos);
  // Two returns of 03000042: the report counts them by HIV_BIZ.
  EXPECT_EQ(inst.Where("szlaf", "HIV_BIZ", "03000042").size(), 2u);
}

// A return cut off in its posting keeps its original: the journal holds
// the header with it, the next start completes the posting with it in
// SZLAF and FORG and prints the modifying invoice.
TEST(ReturnE2E, CompletedReturnKeepsItsOriginal) {
  for (const char* point : {"stock-write", "remarks-given"}) {
    SCOPED_TRACE(point);
    PostingInstallation inst;
    ASSERT_TRUE(inst.ok());
    RunResult sale = inst.Run(Header() + Item("99900025", "2") + Post());
    ASSERT_EQ(sale.exit_code, 1) << Dump(sale);
    RunResult killed = inst.Run(
        Header("0001", "2901") + kReturnItem + kPostReturn + "03000042{ENTER}{UNTIL M E G J}{ESC}",
        "1", {{"QNB_FAULT", point}});
    ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << Dump(killed);
    ASSERT_EQ(inst.Journals().size(), 1u);
    RunResult again = inst.RunProgram(std::string(testing::kLogin) +
                                      "{UNTIL könyvelése befejeződött}{ENTER}"
                                      "{UNTIL Lista kimenet}n{UNTIL Sikerült}I{ESC}{ESC}");
    EXPECT_EQ(again.exit_code, 0) << Dump(again);
    const std::vector<Row> returns = inst.Where("szlaf", "MNEM", "2901");
    ASSERT_EQ(returns.size(), 1u);
    ExpectFields(returns[0], {{"HIV_BIZ", "03000042"}, {"HIVBIZ_DAT", kToday}}, "SZLAF");
    const std::vector<Row> lines = Lines(inst, "2901");
    ASSERT_EQ(lines.size(), 1u);
    ExpectFields(lines[0], {{"HIV_BIZ", "03000042"}, {"HIV_DAT", kToday}}, "FORG");
    const std::string printed = inst.Printer(1);
    EXPECT_NE(printed.find(Cp(" M Ó D O S Í T Ó   S Z Á M L A  ")), std::string::npos);
    EXPECT_NE(printed.find(Cp("  Az eredeti számla száma: 01-03000042   Kelte: 2026.12.12.")),
              std::string::npos);
    EXPECT_TRUE(inst.Journals().empty());
  }
}

}  // namespace
}  // namespace qnb::shell
