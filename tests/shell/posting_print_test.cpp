// Postings printed by the program's own print routines (SZ_NYOMT,
// KSZ_NYOMT, BIZ_NYOMTA) on a demo installation whose printers are files:
// the invoice on printer 1 with its final number and totals, the receipt of
// a cash invoice in receipt mode beside the cash register's files, the
// material usage document of a service, and the print loop after posting,
// which asks whether the invoice came out after a screen-only output or a
// cancelled job whatever T_NY_KERDE says.
#include <gtest/gtest.h>

#include "posting_rig.h"
#include "support/cp852.h"

namespace qnb::shell {
namespace {

using qnb::testing::Cp;
using qnb::testing::RunResult;
using testing::ExpectFields;
using testing::Header;
using testing::Item;
using testing::PostingInstallation;
using testing::Row;

// The remarks form left with ESC after "Könyvelés".
const std::string kPost = "{ESC}K{UNTIL M E G J}{ESC}";
// The invoice job's chooser, and its answer.
std::string Choose(const std::string& key) { return "{UNTIL Lista kimenet}" + key; }
constexpr char kQuestion[] = "Sikerült elkészíteni a számlát ?";

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The times the question was met: the snapshots its {UNTIL} marked.
int Questions(const RunResult& r) {
  int n = 0;
  for (const auto& s : r.snapshots)
    if (s.mark == "{UNTIL Sikerült}") ++n;
  return n;
}

void ExpectClean(const PostingInstallation& inst) {
  for (const char* t : {"FORG", "SZLAF", "KESZLET", "BIZTOMB"})
    EXPECT_TRUE(inst.Check(t).empty()) << t << ": " << inst.Check(t).front();
  EXPECT_TRUE(inst.Journals().empty()) << inst.Journals().front();
}

// An ordinary invoice to printer 1: the file holds the invoice once, with
// its final number and totals (10 % off 100 at 25 %: 72.00 net, 18.00 VAT,
// 90 to pay); the demo asks after printing (T_NY_KERDE) and "Igen" ends it.
TEST(PostingPrint, InvoiceToPrinterOneHoldsItsNumberAndTotals) {
  PostingInstallation inst;
  ASSERT_TRUE(inst.ok());
  RunResult r = inst.RunProgram(Header() + Item("99900025", "1", "10") + kPost + Choose("n") +
                                "{UNTIL Sikerült}I");
  ASSERT_EQ(r.exit_code, 1) << testing::Dump(r);
  const qnb::testing::Snapshot* chooser = r.FirstShowing("Lista kimenet kijelölés");
  ASSERT_NE(chooser, nullptr) << testing::Dump(r);
  EXPECT_TRUE(chooser->Shows("LPT1")) << testing::Dump(r);
  EXPECT_NE(r.FirstShowing(kQuestion), nullptr);
  const std::string printed = inst.Printer(1);
  EXPECT_EQ(Count(printed, "01-03000042"), 1u) << printed;
  EXPECT_EQ(Count(printed, Cp("Nettó érték összesen:          72.00")), 1u) << printed;
  EXPECT_EQ(Count(printed, Cp("Engedmény összesen  :          -8.00")), 1u) << printed;
  EXPECT_EQ(Count(printed, Cp("ÁFA érték összesen  :          18.00")), 1u) << printed;
  EXPECT_EQ(Count(printed, Cp("FIZETENDŐ VÉGÖSSZEG :          90.00 Ft")), 1u) << printed;
  EXPECT_EQ(inst.Printer(2), "");
  ExpectFields(inst.Rows("szlaf").at(0), {{"BIZ_SZAM", "03000042"}, {"FIZOSSZ", "-90"}}, "SZLAF");
  ExpectClean(inst);
}

// The print loop: a screen-only output or a cancelled job is always
// followed by the question, whatever T_NY_KERDE says, and "Nem" prints
// again; on printer 1 (the direct route) the question follows T_NY_KERDE;
// on printer 2 (the hand-off route, T_ANSI off) it is never asked. Each
// case posts one invoice; a script that met a question it did not expect
// would run out (99).
TEST(PostingPrint, PrintLoopAsksAfterTheScreenOrACancelAndPrintsAgain) {
  struct Case {
    const char* what;
    bool ask;          // T_NY_KERDE
    std::string keys;  // after posting
    int questions;     // the times the question was met
    size_t on_printer_1, on_printer_2;
  };
  const std::string question = "{UNTIL Sikerült}";
  const Case cases[] = {
      {"screen, then printer 1, setting off", false,
       Choose("c") + "{UNTIL LISTÁZÁS KÉPERNYŐRE}{ESC}" + question + "N" + Choose("n"), 1, 1, 0},
      {"cancelled twice, then printer 1, setting off", false,
       Choose("{ESC}") + question + "N" + Choose("{ESC}") + question + "N" + Choose("n"), 2, 1, 0},
      {"cancelled, then \"Igen\": not printed, setting off", false,
       Choose("{ESC}") + question + "I", 1, 0, 0},
      {"printer 1 twice, setting on", true,
       Choose("n") + question + "N" + Choose("n") + question + "I", 2, 2, 0},
      {"printer 1, setting off", false, Choose("n"), 0, 1, 0},
      {"printer 2 (hand-off), setting on", true, Choose("m"), 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PostingInstallation inst;
    ASSERT_TRUE(inst.ok());
    inst.SetMem("qnb.mem", "T_NY_KERDE", "L", c.ask ? "T" : "F");
    RunResult r = inst.RunProgram(Header() + Item("99900025", "1") + kPost + c.keys);
    ASSERT_EQ(r.exit_code, 1) << testing::Dump(r);
    EXPECT_EQ(Questions(r), c.questions) << testing::Dump(r);
    EXPECT_EQ(Count(inst.Printer(1), "01-03000042"), c.on_printer_1);
    EXPECT_EQ(Count(inst.Printer(2), "01-03000042"), c.on_printer_2);
    // Posted once, however often it was printed.
    EXPECT_EQ(inst.Rows("szlaf").size(), 1u);
    ExpectClean(inst);
  }
}

// A service with two materials: the stock posting prints the usage
// document (BIZ_NYOMTA: its chooser and format, its number and the two
// material lines, marked printed in FORG) before the remarks; then the
// invoice.
TEST(PostingPrint, ServiceWithMaterialsPrintsTheUsageDocument) {
  PostingInstallation inst;
  ASSERT_TRUE(inst.ok());
  RunResult r = inst.RunProgram(Header() + Item("99900007", "2") +
                                "{ESC}K{UNTIL Lista kimenet}n{UNTIL Formátum megadás}k"
                                "{UNTIL M E G J}{ESC}" +
                                Choose("n") + "{UNTIL Sikerült}I");
  ASSERT_EQ(r.exit_code, 1) << testing::Dump(r);
  const std::string printed = inst.Printer(1);
  const size_t usage = printed.find(Cp("A bizonylat a QNB számlázó és készletnyilvántartó programmal készült."));
  const size_t invoice = printed.find("01-03000042");
  ASSERT_NE(usage, std::string::npos) << printed;
  ASSERT_NE(invoice, std::string::npos) << printed;
  EXPECT_LT(usage, invoice) << "the usage document comes first";
  const std::string document = printed.substr(0, invoice);
  EXPECT_NE(document.find("08000003"), std::string::npos) << document;
  EXPECT_NE(document.find("99900101"), std::string::npos) << document;
  EXPECT_NE(document.find("99900102"), std::string::npos) << document;
  for (const Row& line : inst.Where("forg", "MNEM", "3182"))
    ExpectFields(line, {{"NYOMT_JEL", "T"}, {"BIZ_SZAM", "08000003"}}, "usage line");
  ExpectClean(inst);
}

// A cash invoice in receipt mode with the receipt form (T_BLK_CP85): the
// cash register's table and text file byte for byte, the receipt typed to
// printer 1, the question asked (the receipt sets no output route), exit
// code 0.
TEST(PostingPrint, CashInvoiceInReceiptModePrintsTheReceipt) {
  PostingInstallation inst;
  ASSERT_TRUE(inst.ok());
  inst.SetMem("qnb_dptg.mem", "PT_NYUGTA", "L", "T");
  inst.SetMem("qnb.mem", "T_BLK_CP85", "L", "T");
  RunResult r = inst.RunProgram(Header() + Item("99900025", "2") + Item("99900101", "1") + kPost +
                                    "{UNTIL Sikerült}I",
                                "1", {{"PTG_SZAM", "01"}});
  ASSERT_EQ(r.exit_code, 0) << testing::Dump(r);
  const std::string l1 = "04** 99900025             **200.00", l2 = "01** 99900101             **127.00";
  EXPECT_EQ(qnb::testing::ReadFileBytes(inst.Work("qnb_ny01.txt")),
            l1 + std::string(42 - l1.size(), ' ') + "\r\n" + l2 + std::string(42 - l2.size(), ' ') +
                "\r\n");
  const std::vector<Row> cash = inst.Rows("qnb_ny01");
  ASSERT_EQ(cash.size(), 2u);
  ExpectFields(cash[0], {{"GYUJTO", "04"}, {"TERMEK_AZ", "99900025"}, {"ERTEK", "200"}}, "row 1");
  ExpectFields(cash[1], {{"GYUJTO", "01"}, {"TERMEK_AZ", "99900101"}, {"ERTEK", "127"}}, "row 2");
  // The receipt file typed to the printer up to its end-of-file byte.
  const std::string receipt = inst.Printer(1);
  std::string file = qnb::testing::ReadFileBytes(inst.Work("w1_szaml.prn"));
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.back(), '\x1a');
  file.pop_back();
  EXPECT_EQ(receipt, file);
  EXPECT_NE(receipt.find(Cp(" Készült: QNB_Z624 programmal ")), std::string::npos) << receipt;
  EXPECT_NE(receipt.find("03000042"), std::string::npos) << receipt;
  EXPECT_EQ(r.FirstShowing("Lista kimenet kijelölés"), nullptr) << "no chooser for a receipt";
  EXPECT_EQ(Questions(r), 1);
  ExpectClean(inst);
}

}  // namespace
}  // namespace qnb::shell
