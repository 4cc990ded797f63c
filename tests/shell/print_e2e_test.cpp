// Printing a posted invoice through the real program, as a shop does it:
// the output chooser after posting, the printers of the demo installation
// (files), the preview viewer, the disk file with its name prompt, the
// hand-off file with its copies and its queue, a CUPS queue whose lp fails
// once, and the cash receipt on a roll printer. The printed bytes are read
// back from the files and the stand-in lp.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support/cp852.h"
#include "support/e2e.h"
#include "support/lp_stub.h"
#include "support/processes.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace qnb::shell {
namespace {

namespace fs = std::filesystem;
using qnb::testing::Cp;
using qnb::testing::DemoInstallation;
using qnb::testing::ReadFileBytes;
using qnb::testing::RunResult;

constexpr char kMade[] = "2026-12-12 17:00:00";
constexpr char kInvoiceNumber[] = "01-03000042";
constexpr size_t kLabelOffset = 337;  // the copy label in a copy that keeps its first bytes

// Partner 0002, payment by transfer (or `fizmod`), two articles; posted,
// the remarks left with ESC: the output chooser of the invoice comes next.
std::string PostedInvoice(const std::string& fizmod = "3") {
  return "0001alma{ENTER}{ENTER}{ENTER}0002{ENTER}" + fizmod +
         "{ENTER}{ENTER}{ENTER}{ENTER}{UNTIL Jól írta}i"
         "{ENTER}10100001{ENTER}{ENTER}{ENTER}{ENTER}2{ENTER}i"
         "{ENTER}10200001{ENTER}{ENTER}{ENTER}{ENTER}1{ENTER}i"
         "{ESC}K{UNTIL M E G J}{ESC}";
}

std::string Dump(const RunResult& r) {
  std::string s = "exit " + std::to_string(r.exit_code) + "\n" + r.output;
  if (const auto* last = r.Last())
    for (const std::string& row : last->rows) s += row + "\n";
  return s;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class PrintE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    qnb::testing::ScopedEnv clock("QNB_CLOCK", kMade);
    demo_ = std::make_unique<DemoInstallation>();
    ASSERT_TRUE(demo_->ok()) << demo_->error();
  }

  RunResult Run(const std::string& keys, std::map<std::string, std::string> env = {}) {
    env["QNB_CLOCK"] = kMade;
    return demo_->Run(keys, env, 60000);
  }

  std::string Path(const std::string& relative) const { return demo_->dir() + "/" + relative; }
  std::string Printer(int n) const {
    return ReadFileBytes(Path("printer/lpt" + std::to_string(n) + ".prn"));
  }

  void SetMem(const std::string& file, const std::string& name, const std::string& type,
              const std::string& value) {
    std::string out;
    ASSERT_EQ(qnb::testing::RunCommand(qnb::testing::BuiltPath("tools/qnbdbf") + " mem set '" +
                                           Path("vkt/work/" + file) + "' " + name + " " + type +
                                           " " + value,
                                       &out),
              0)
        << out;
  }

  // The installation's launcher exports qnb.env over the environment: a
  // printer port's destination is changed there.
  void SetPort(int n, const std::string& destination) {
    const std::string env_file = Path("qnb.env");
    std::istringstream in(ReadFileBytes(env_file));
    const std::string key = "QNB_LPT" + std::to_string(n) + "=";
    std::string text;
    for (std::string line; std::getline(in, line);)
      if (line.rfind(key, 0) != 0) text += line + "\n";
    qnb::testing::WriteFileBytes(env_file, text + key + destination + "\n");
  }

  std::unique_ptr<DemoInstallation> demo_;
};

// Printer 1 on the direct route: the chooser lists both printers (printer 2
// through the hand-off) with the disk and the screen; the job starts with
// byte 15, the invoice number stands between its control bytes, the page
// ends with a form feed; the question after printing is asked.
TEST_F(PrintE2E, PrinterOneDirect) {
  RunResult r = Run(PostedInvoice() + "{UNTIL Lista kimenet}n{UNTIL Sikerült}I");
  ASSERT_EQ(r.exit_code, 1) << Dump(r);
  const auto* chooser = r.FirstShowing("Lista kimenet kijelölés");
  ASSERT_NE(chooser, nullptr) << Dump(r);
  EXPECT_TRUE(chooser->Shows("N(D:CP-852)LPT1 ON LINE"));
  EXPECT_TRUE(chooser->Shows("M(WTL:ANSI)LPT2 ON LINE"));
  EXPECT_TRUE(chooser->Shows("Diszkre ( DOS: CP-852 )"));
  EXPECT_TRUE(chooser->Shows("Csak képernyőre"));
  const std::string printed = Printer(1);
  ASSERT_GT(printed.size(), 3u);
  EXPECT_EQ(printed.substr(0, 3), "\x0f\r\n");
  EXPECT_NE(printed.find(std::string("\x1bG\x0e") + kInvoiceNumber + "\x1bH\x0f"),
            std::string::npos);
  EXPECT_NE(printed.find(Cp("Készült a QNB számlázó és készletnyilvántartó programmal.")),
            std::string::npos);
  EXPECT_EQ(printed.substr(printed.size() - 3), "\r\n\f") << "no end marker on an invoice";
  EXPECT_EQ(Printer(2), "");
}

// The screen first: the viewer with its keys, ESC; the question is asked
// whatever came out, "Nem" prints again, and the disk file takes the name
// typed in its prompt. The viewer's files are gone afterwards.
TEST_F(PrintE2E, ScreenThenDiskFileWithItsName) {
  RunResult r = Run(PostedInvoice() +
                    "{UNTIL Lista kimenet}c{UNTIL LISTÁZÁS KÉPERNYŐRE}"
                    "{DOWN}{PGDN}{CTRL-END}{CTRL-HOME}{RIGHT}{RIGHT}{DOWN}{ESC}"
                    "{UNTIL Sikerült}N{UNTIL Lista kimenet}d{UNTIL Kérem a lista fájl nevét}"
                    "XYZ{ENTER}{UNTIL Sikerült}I");
  ASSERT_EQ(r.exit_code, 1) << Dump(r);
  const auto* viewer = r.FirstShowing("LISTÁZÁS KÉPERNYŐRE");
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->Shows("  Szállító neve,címe:")) << "the list from its first line";
  EXPECT_TRUE(viewer->Shows("Ctrl+Home -Eleje Ctrl+End -Vége"));
  EXPECT_NE(r.FirstShowing("*** Lista vége ***"), nullptr);
  EXPECT_NE(r.FirstShowing("*** Lista eleje ***"), nullptr);
  bool shifted = false;  // two to the right, kept over Down: the first row starts further on
  for (const auto& snap : r.snapshots)
    shifted = shifted || snap.Row(4).rfind("Szállító neve,címe:", 0) == 0;
  EXPECT_TRUE(shifted);
  const auto* prompt = r.FirstShowing("Kérem a lista fájl nevét");
  ASSERT_NE(prompt, nullptr);
  EXPECT_TRUE(prompt->Shows("_1_00000.PRN"));
  const std::string disk = ReadFileBytes(Path("vkt/prn/_1_xyz.prn"));
  ASSERT_GT(disk.size(), 4u) << Dump(r);
  EXPECT_EQ(disk.substr(0, 3), "\x0f\r\n");
  EXPECT_EQ(disk.substr(disk.size() - 4), "\r\n\f\x1a");
  EXPECT_NE(disk.find(kInvoiceNumber), std::string::npos);
  EXPECT_FALSE(fs::exists(Path("vkt/work/w1_lista.prn")));
  EXPECT_FALSE(fs::exists(Path("vkt/work/w1_listm.prn")));
  EXPECT_EQ(Printer(1), "");
}

// T_ANSI on: printer 1 goes through the hand-off. Three copies labelled at
// byte 337 of each, no leading byte 15, byte 26 fifteen bytes before the
// end; no question afterwards; with QNB_HANDOFF_QUEUE the finished file
// goes to lp as text.
TEST_F(PrintE2E, HandOffCopiesAndTheirQueue) {
  SetMem("qnb_1.mem", "T_ANSI", "L", "T");
  SetMem("qnb_dptg.mem", "PT_PELDANY", "N", "3");
  qnb::testing::LpStub lp;
  RunResult r = Run(PostedInvoice() + "{UNTIL Lista kimenet}n", {{"QNB_HANDOFF_QUEUE", "Iroda"}});
  ASSERT_EQ(r.exit_code, 1) << Dump(r);
  EXPECT_EQ(r.FirstShowing("Sikerült"), nullptr);
  const auto* chooser = r.FirstShowing("Lista kimenet kijelölés");
  ASSERT_NE(chooser, nullptr);
  EXPECT_TRUE(chooser->Shows("N(WTL:ANSI)LPT1"));
  EXPECT_TRUE(chooser->Shows("M(D:CP-852)LPT2"));
  const std::string hand = ReadFileBytes(Path("vkt/work/w1_qnbs1.prn"));
  ASSERT_GT(hand.size(), 400u) << Dump(r);
  EXPECT_NE(hand[0], '\x0f');
  const size_t copy = hand.size() / 3;
  for (int k = 0; k < 3; ++k)  // each copy without its leading byte 15 and line break
    EXPECT_EQ(hand.substr(k * copy + kLabelOffset - 3, 12), Cp("Példány : ") + char('1' + k) + ".")
        << k;
  EXPECT_EQ(Count(hand, "\x1a"), 1u);
  EXPECT_EQ(hand[hand.size() - 15], '\x1a');
  EXPECT_EQ(Printer(1), "");
  ASSERT_EQ(lp.runs(), 1);
  EXPECT_EQ(lp.args(1), "-d\nIroda\n");
  const std::string text = lp.bytes(1);
  EXPECT_EQ(Count(text, "Példány : "), 3u);
  EXPECT_NE(text.find("PTK 232.§-a"), std::string::npos);
  EXPECT_EQ(text.find('\x1a'), std::string::npos);
  EXPECT_EQ(text.find('\x0f'), std::string::npos);
}

// Printer 2 on a CUPS queue, direct (T_ANSI on): lp fails the first time,
// the print error handler asks, Y hands the whole job over again.
TEST_F(PrintE2E, QueueFailsOnceAndTheRetrySendsTheWholeJob) {
  SetMem("qnb_1.mem", "T_ANSI", "L", "T");
  SetPort(2, "lp:Raktar_2");
  qnb::testing::LpStub lp;
  lp.FailRun(1, 3);
  RunResult r =
      Run(PostedInvoice() + "{UNTIL Lista kimenet}m{UNTIL Retry? (Y/N)}Y{UNTIL Sikerült}I");
  ASSERT_EQ(r.exit_code, 1) << Dump(r);
  EXPECT_NE(r.FirstShowing("printer not ready"), nullptr);
  EXPECT_NE(r.FirstShowing("M(D:CP-852)LPT2 ON LINE"), nullptr) << "lpstat says it is ready";
  ASSERT_EQ(lp.runs(), 2);
  EXPECT_EQ(lp.args(2), "-d\nRaktar_2\n-o\nraw\n");
  EXPECT_EQ(lp.bytes(1), lp.bytes(2));
  const std::string job = lp.bytes(2);
  ASSERT_GT(job.size(), 3u);
  EXPECT_EQ(job.substr(0, 3), "\x0f\r\n");
  EXPECT_NE(job.find(kInvoiceNumber), std::string::npos);
  EXPECT_EQ(Printer(2), "");
}

// A cash invoice on a receipt printer of type 3 (a roll with a cutter):
// ESC "M" first, the cut after T_BLK_LF empty lines, then the shop header
// for the next receipt; no output chooser.
TEST_F(PrintE2E, CashReceiptOnARollPrinter) {
  SetMem("qnb.mem", "T_BLK_CP85", "L", "T");
  SetMem("qnb.mem", "T_PR_TYPE", "N", "3");
  SetMem("qnb.mem", "T_BLK_LF", "N", "2");
  RunResult r = Run(PostedInvoice("2") + "{UNTIL Sikerült}I");
  ASSERT_EQ(r.exit_code, 1) << Dump(r);
  EXPECT_EQ(r.FirstShowing("Lista kimenet"), nullptr);
  const std::string printed = Printer(1);
  ASSERT_GT(printed.size(), 5u) << Dump(r);
  EXPECT_EQ(printed.substr(0, 6), "\r\n\x1bM\r\n");
  EXPECT_NE(printed.find(Cp("KÉSZPÉNZFIZETÉSI  S Z Á M L A")), std::string::npos);
  const size_t cut = printed.find(
      "\r\n\r\n\r\n\x1b"
      "d0\x1b"
      "d1\r\n");
  ASSERT_NE(cut, std::string::npos);
  EXPECT_NE(printed.find(Cp("Tiszavirág Kereskedelmi Kft."), cut), std::string::npos);
  EXPECT_EQ(printed.find('\x1a'), std::string::npos) << "typed up to its end mark";
}

// A service uses materials: the stock posting prints their usage document
// first (printer 2 through the hand-off, normal print), then the invoice.
// The hand-off's one copy keeps its leading byte 18 (only a condensed
// job's byte 15 is cut) and carries the label on header line 4.
TEST_F(PrintE2E, UsageDocumentThroughTheHandOff) {
  SetMem("qnb_dptg.mem", "PT_NEGATIV", "L", "T");  // the demo's materials are elsewhere
  RunResult r =
      Run("0001alma{ENTER}{ENTER}{ENTER}0002{ENTER}3{ENTER}{ENTER}{ENTER}{ENTER}{UNTIL Jól írta}i"
          "{ENTER}90100001{ENTER}{ENTER}{ENTER}{ENTER}1{ENTER}i"
          "{ESC}K{UNTIL Lista kimenet}m{UNTIL Formátum megadás}{DOWN}{ENTER}"
          "{UNTIL M E G J}{ESC}{UNTIL Lista kimenet}n{UNTIL Sikerült}I");
  ASSERT_EQ(r.exit_code, 1) << Dump(r);
  const std::string doc = ReadFileBytes(Path("vkt/work/w1_qnbs2.prn"));
  ASSERT_GT(doc.size(), 400u) << Dump(r);
  EXPECT_EQ(doc.substr(0, 4), "\x12\r\n\r");
  EXPECT_EQ(doc.substr(kLabelOffset, 12), Cp("Példány : 1."));
  EXPECT_NE(doc.find(Cp("Bizonylatszám:")), std::string::npos);
  EXPECT_NE(doc.find(Cp("A bizonylat a QNB számlázó és készletnyilvántartó programmal készült.")),
            std::string::npos);
  EXPECT_EQ(Count(doc, "\x1a"), 1u);
  EXPECT_EQ(doc[doc.size() - 15], '\x1a');
  EXPECT_NE(Printer(1).find(kInvoiceNumber), std::string::npos) << "then the invoice";
}

// The article search's part-name list printed with N: the chooser offers
// the table file, the disk and printer 1; printer 1 gets byte 15, the
// heading, the rows and the end marker.
TEST_F(PrintE2E, ArticleSearchListToPrinterOne) {
  RunResult r =
      Run("0001alma{ENTER}{ENTER}{ENTER}0002{ENTER}3{ENTER}{ENTER}{ENTER}{ENTER}{UNTIL Jól írta}i"
          "{ENTER}1030{ENTER}{UNTIL CSOPORT}K{UNTIL KERESÉS}0{UNTIL Résznév1}ALMA{ENTER}{ENTER}"
          "{ENTER}{UNTIL Nyomtatás}N{UNTIL Lista kimenet}n{UNTIL CSOPORT}");
  const auto* chooser = r.FirstShowing("Lista kimenet kijelölés");
  ASSERT_NE(chooser, nullptr) << Dump(r);
  EXPECT_TRUE(chooser->Shows("File - ba ( DBASE III )"));
  EXPECT_TRUE(chooser->Shows("Diszkre ( DOS: CP-852 )"));
  EXPECT_TRUE(chooser->Shows("N(D:CP-852)LPT1 ON LINE"));
  EXPECT_TRUE(chooser->Shows("Esc Kilépés"));
  const std::string printed = Printer(1);
  ASSERT_GT(printed.size(), 3u) << Dump(r);
  EXPECT_EQ(printed.substr(0, 3), "\x0f\r\n");
  EXPECT_NE(printed.find(Cp(" TERMÉK AZ          M   E   G   N   E   V   E   Z   É   S")),
            std::string::npos);
  EXPECT_NE(printed.find(Cp(" 10100001             ALMA JONATÁN I. OSZTÁLY")), std::string::npos);
  EXPECT_EQ(printed.substr(printed.size() - 7), "\r\n" + Cp("■■■") + "\r\n");
}

}  // namespace
}  // namespace qnb::shell
