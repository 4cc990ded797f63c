// The print engine: option strings, file names, the output and format
// choosers, every route (direct printer, ANSI hand-off with copies, disk
// file with its name prompt, screen, CUPS queue, the hand-off queue), the
// print error handler's retry, ports and list report services.
#include "print/engine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "foundation/strings.h"
#include "native/utils.h"
#include "print/print_rig.h"
#include "support/lp_stub.h"
#include "support/processes.h"
#include "support/scoped_env.h"

namespace qnb::print {
namespace {

namespace fs = std::filesystem;
using qnb::testing::LpStub;
using qnb::testing::ReadFileBytes;
using qnb::testing::ScopedEnv;
using qnb::testing::TempDir;
using qnb::testing::WriteFileBytes;
using testing::Cp;
using testing::PrintRig;

// Jobs end with this unless their options start with "-"; disk files then add a byte 26, while
// CUPS queue jobs end with the marker alone.
const std::string kEndMarker = "\r\n\xFE\xFE\xFE\r\n";  // "■■■" and an empty line

// Writes `lines` as the job's lines.
void Lines(PrintRig& rig, const std::vector<std::string>& lines) {
  for (const std::string& l : lines) PrintLine(rig.r(), l);
}

// What line output of `lines` gives: each line after CR LF.
std::string Body(const std::vector<std::string>& lines) {
  // Every line is preceded by CR LF. For example, {"a", "", "b"} gives "\r\na\r\n\r\nb", so a
  // job's text never ends with a line break of its own.
  std::string s;
  for (const std::string& l : lines) s += "\r\n" + l;
  return s;
}

// ---- Option strings and names ------------------------------------------------

TEST(Options, KeywordValues) {
  struct Case {
    const char* options;
    const char* keyword;
    const char* value;
  };
  // PRN_ANAC returns the value after the keyword, in lower case, up to the next blank, or "" when
  // the keyword is absent or empty.
  const Case cases[] = {
      {"-? form=k out=nmd ansi=W3_QNBS1.PRN", "out=", "nmd"},
      {"-? form=k out=nmd ansi=W3_QNBS1.PRN", "form=", "k"},
      {"-? form=k out=nmd ansi=W3_QNBS1.PRN", "ansi=", "w3_qnbs1.prn"},
      {"-? form=k out=nmd ansi=W3_QNBS1.PRN", "file=", ""},
      {"out=fdn form=k", "out=", "fdn"},  // the string is put between blanks
      {"xout=n out=c", "out=", "c"},      // only after a blank
      {"OUT=M", "out=", "m"},             // lowered
      {"out= form=k", "out=", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PRN_ANAC(c.options, c.keyword), c.value) << c.options << " " << c.keyword;
}

TEST(Names, StationCharacterAndPrintDirectory) {
  PrintRig rig;
  // Station 10 shows as the character A, both in the default template and in place of "$" in
  // "lista$".
  rig.station = 10;
  rig.Start("");
  EXPECT_EQ(PRN_NAMGEN(rig.r(), kDefaultFileTemplate), "C:\\PRN\\_A_?????.PRN");
  EXPECT_EQ(PRN_NAMGEN(rig.r(), "lista$"), "C:\\PRN\\LISTAA.PRN");
  // Without PATH_PRN, the names fall back to the current directory.
  rig.env.erase("PATH_PRN");
  EXPECT_EQ(PRN_NAMGEN(rig.r(), kDefaultFileTemplate), ".\\_A_?????.PRN");

  // The list file of a screen job carries the station character.
  rig.Start("{ESC}");
  ASSERT_TRUE(PRN_BEGIN(rig.r(), "out=c"));
  // The list file exists only while the job runs; PRN_END removes it in any letter case.
  auto list = rig.paths().Exists("C:\\work\\wA_lista.prn");
  EXPECT_TRUE(list.ok() && *list);
  PrintLine(rig.r(), "egy");
  EXPECT_EQ(PRN_END(rig.r()), "c");
  EXPECT_FALSE(fs::exists(rig.Host("work/wa_lista.prn")));
  EXPECT_FALSE(fs::exists(rig.Host("work/wa_listm.prn")));
}

// ---- Choosers -------------------------------------------------------------------

// Rows of the chooser's entries on the screen: the status window at row 5,
// the caption on its row 8, the entries below it.
constexpr int kFirstEntryRow = 5 + 9;

TEST(Chooser, PrinterEntriesFollowTheRouteSwitchAndThePortState) {
  TempDir dir;
  // LPT1 points to a file and LPT2 is unset, which the chooser shows as ON LINE and OFF LINE.
  ScopedEnv lpt1("QNB_LPT1", dir.File("lpt1.prn"));
  ScopedEnv lpt2("QNB_LPT2", nullptr);
  for (bool ansi : {true, false}) {
    PrintRig rig;
    rig.Start("{ESC}");
    rig.Set("T_ANSI", data::Value::Logical(ansi));
    EXPECT_EQ(PRN_MENU(rig.r(), "nme"), "e");
    ASSERT_FALSE(rig.frames().empty());
    // The last frame shows the chooser as it stood when ESC was read.
    const int f = int(rig.frames().size()) - 1;
    std::string first = rig.Row(f, kFirstEntryRow), second = rig.Row(f, kFirstEntryRow + 1);
    EXPECT_NE(first.find(ansi ? "N(WTL:ANSI)LPT1 ON LINE" : "N(D:CP-852)LPT1 ON LINE"),
              std::string::npos)
        << first;
    EXPECT_NE(second.find(ansi ? "M(D:CP-852)LPT2 OFF LINE" : "M(WTL:ANSI)LPT2 OFF LINE"),
              std::string::npos)
        << second;
    EXPECT_NE(rig.Row(f, kFirstEntryRow + 2).find("Esc Kilépés"), std::string::npos);
  }
}

TEST(Chooser, Keys) {
  struct Case {
    const char* keys;
    const char* chosen;
  };
  const Case cases[] = {
      {"{ENTER}", "n"},
      {"{DOWN}{DOWN}{ENTER}", "c"},
      {"{UP}{ENTER}", "e"},         // wraps to the last entry
      {"{END}{DOWN}{ENTER}", "n"},  // and back to the first
      {"{PGDN}{UP}{ENTER}", "d"},
      {"{DOWN}{DOWN}{HOME}{ENTER}", "n"},
      {"{DOWN}{PGUP}{ENTER}", "n"},
      {"m", "m"},       // a code letter takes it at once
      {"D", "d"},       // in either case
      {"x{ESC}", "e"},  // other letters do nothing; ESC takes "e"
  };
  for (const Case& c : cases) {
    PrintRig rig;
    rig.Start(c.keys);
    std::string got;
    // Run gives the exit code when the program ends inside it; -1 here means the chooser returned
    // normally.
    EXPECT_EQ(rig.Run([&] { got = PRN_MENU(rig.r(), "nmcde"); }), -1) << c.keys;
    EXPECT_EQ(got, c.chosen) << c.keys;
  }
  // ESC when "e" is not offered is ignored.
  PrintRig rig;
  rig.Start("{ESC}d");
  // Without "e" among the codes, the ESC is skipped and the next key "d" decides.
  EXPECT_EQ(PRN_MENU(rig.r(), "cd"), "d");
}

TEST(Chooser, OneCodeTakenAtOncePrinterOneCanAlwaysBeCancelled) {
  PrintRig rig;
  // "out=d" with a file name: nothing is asked (an exhausted script would end the run).
  rig.Start("");
  // With out=d and file= given, no chooser and no name prompt appear.
  ASSERT_TRUE(PRN_BEGIN(rig.r(), "out=d file=lista"));
  EXPECT_EQ(PRN_END(rig.r()), "d");
  EXPECT_EQ(rig.Text("PRINT_NAM"), "C:\\PRN\\LISTA.PRN");
  // Without form=, the file starts with byte 0x12, not the 0x0f that form=k gives.
  EXPECT_EQ(ReadFileBytes(rig.Host("prn/lista.prn")), "\x12" + kEndMarker + "\x1a");

  // "out=n" offers printer 1 and "Esc Kilépés"; ESC cancels before anything is opened.
  rig.Start("{ESC}");
  // PRN_BEGIN returns false, PRINT_PER becomes "e", PRINT_ANSI is cleared, and PRN_END then
  // returns "".
  EXPECT_FALSE(PRN_BEGIN(rig.r(), "out=n ansi=w3_qnbs1.prn"));
  EXPECT_TRUE(rig.Showed("LPT1"));
  EXPECT_TRUE(rig.Showed("Esc Kilépés"));
  EXPECT_TRUE(rig.Showed("Lista kimenet kijelölés"));
  EXPECT_EQ(rig.Text("PRINT_PER"), "e");
  EXPECT_EQ(rig.Text("PRINT_ANSI"), "");
  EXPECT_EQ(PRN_END(rig.r()), "") << "no job runs";
  // The status window is gone with the job.
  EXPECT_FALSE(rig.con().screen().Shows(Cp("Lista paraméterezés")));
}

TEST(Chooser, FormatOfferedOnlyForMoreThanOneCode) {
  PrintRig rig;
  rig.Start("{DOWN}{ENTER}");
  // form=ks has two codes, so the format chooser appears; {DOWN}{ENTER} picks the second, setting
  // PRINT_FRM "n" and the leading byte 0x12.
  ASSERT_TRUE(PRN_BEGIN(rig.r(), "out=d file=f1 form=ks"));
  PrintLine(rig.r(), "x");
  PRN_END(rig.r());
  EXPECT_TRUE(rig.Showed("Formátum megadás"));
  EXPECT_EQ(rig.Text("PRINT_FRM"), "n");
  EXPECT_EQ(ReadFileBytes(rig.Host("prn/f1.prn")), "\x12\r\nx" + kEndMarker + "\x1a");

  rig.Start("");
  // A single form code is applied without asking, and it sets PRINT_CHR.
  ASSERT_TRUE(PRN_BEGIN(rig.r(), "out=d file=f2 form=k"));
  PrintLine(rig.r(), "x");
  PRN_END(rig.r());
  EXPECT_FALSE(rig.Showed("Formátum megadás"));
  EXPECT_EQ(rig.Text("PRINT_CHR"), "\x0f");
  EXPECT_EQ(ReadFileBytes(rig.Host("prn/f2.prn")), "\x0f\r\nx" + kEndMarker + "\x1a");
}

// ---- Routes ------------------------------------------------------------------------

TEST(Routes, DirectPrinterJobStartsWithTheFormatByte) {
  TempDir dir;
  ScopedEnv lpt1("QNB_LPT1", dir.File("lpt1.prn"));
  ScopedEnv lpt2("QNB_LPT2", dir.File("lpt2.prn"));
  // The empty line and the byte 0xA0 pass through unchanged, as Body expects.
  const std::vector<std::string> lines = {"first line", "", "second \xA0 line"};
  struct Case {
    bool ansi;
    const char* key;
    const char* file;
  };
  // Printer 1 is direct when T_ANSI is false, printer 2 when it is true.
  for (const Case& c : {Case{false, "n", "lpt1.prn"}, Case{true, "m", "lpt2.prn"}}) {
    PrintRig rig;
    rig.Start(c.key);
    rig.Set("T_ANSI", data::Value::Logical(c.ansi));
    // In "-? form=k out=nmd ansi=...", "-" drops the end marker, and out=nmd offers printers 1 and
    // 2 and the disk.
    ASSERT_TRUE(PRN_BEGIN(rig.r(), "-? form=k out=nmd ansi=w3_qnbs1.prn")) << c.key;
    JobRoute route = CurrentRoute(rig.r());
    EXPECT_TRUE(route.printer);
    EXPECT_FALSE(route.handoff);
    Lines(rig, lines);
    EXPECT_EQ(PRN_END(rig.r()), c.key);
    // "-" leaves out the end marker; nothing is appended for the hand-off.
    EXPECT_EQ(ReadFileBytes(dir.File(c.file)), "\x0f" + Body(lines)) << c.key;
    EXPECT_FALSE(fs::exists(rig.Host("work/w3_qnbs1.prn")));
    // The port of the last direct job is remembered for later receipt printing.
    EXPECT_EQ(CurrentPrinterPort(rig.r()), c.ansi ? 2 : 1);
  }
}

// An invoice-like job: the copy label's place (byte 337) is blank, the
// last line is empty (the page end of the ANSI route).
std::vector<std::string> InvoiceLines() {
  // The 129-blank lines and the 68-column padding of line two fix where the third line starts, so
  // the copy label lands in blanks.
  std::vector<std::string> l;
  l.push_back(std::string(129, ' '));
  l.push_back(data::PadRight(Cp("  Szállító neve,címe:"), 68) + Cp("Vevő neve, címe:"));
  l.push_back(std::string(129, ' '));
  for (int i = 0; i < 10; ++i) l.push_back("  item " + std::to_string(i) + std::string(50, '.'));
  l.push_back("");
  return l;
}

// For each copy, the list is built as the route writes it. The copy label is put in, the leading
// 0x0f CR LF is cut, and end_cut bytes are cut from the end, then the copies are joined.
TEST(Routes, HandoffHoldsEveryCopyWithItsLabel) {
  struct Case {
    bool ansi;
    const char* key;
    size_t end_cut;  // printer 1's route drops the last line break with the byte 26
  };
  const std::vector<std::string> lines = InvoiceLines();
  for (const Case& c : {Case{true, "n", 3}, Case{false, "m", 1}}) {
    PrintRig rig;
    rig.Start(c.key);
    rig.Set("T_ANSI", data::Value::Logical(c.ansi));
    rig.Set("PT_PELDANY", data::Value::Num(3));
    ASSERT_TRUE(PRN_BEGIN(rig.r(), "-? form=k out=nmd ansi=w3_qnbs1.prn"));
    EXPECT_TRUE(CurrentRoute(rig.r()).handoff);
    Lines(rig, lines);
    EXPECT_EQ(PRN_END(rig.r()), c.key);

    const std::string list = "\x0f" + Body(lines) + "\x1a";
    std::string expected;
    for (int k = 1; k <= 3; ++k) {
      std::string copy = list;
      copy.replace(kCopyLabelOffset, kCopyLabelLength, Cp("Példány : ") + char('0' + k) + ".");
      // For end_cut 3 the cut tail is CR LF plus byte 26 (the empty last line and the end byte);
      // for 1 it is only the byte 26.
      expected += copy.substr(3, copy.size() - 3 - c.end_cut);
    }
    expected[expected.size() - 15] = '\x1a';
    const std::string got = ReadFileBytes(rig.Host("work/w3_qnbs1.prn"));
    EXPECT_EQ(got, expected) << c.key;
    // The format byte went with the cut leading bytes, so the hand-off file does not start with
    // it.
    EXPECT_NE(got.front(), '\x0f');
    // The label stands in columns 118-129 of the third line of each copy.
    size_t third = got.find("\r\n", got.find("\r\n") + 2) + 2;
    EXPECT_EQ(got.substr(third + 117, 12), Cp("Példány : 1."));
    EXPECT_FALSE(fs::exists(rig.Host("work/w3_lista.prn"))) << "the list file is erased";
  }
}

TEST(Routes, HandoffWithoutConfiguredCopiesHasOne) {
  PrintRig rig;
  rig.Start("n");
  rig.Set("T_ANSI", data::Value::Logical(true));
  // A copy count of 0 still gives one copy, labelled 1.
  rig.Set("PT_PELDANY", data::Value::Num(0));
  ASSERT_TRUE(PRN_BEGIN(rig.r(), "-? form=k out=nm ansi=w3_qnbs1.prn"));
  Lines(rig, InvoiceLines());
  PRN_END(rig.r());
  const std::string got = ReadFileBytes(rig.Host("work/w3_qnbs1.prn"));
  size_t first = got.find(Cp("Példány : 1."));
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(got.find(Cp("Példány :"), first + 1), std::string::npos);
}

TEST(Routes, DiskFileAsksForItsName) {
  struct Case {
    const char* keys;
    const char* name;  // what replaces "?????"
  };
  const Case cases[] = {
      {"XYZ{ENTER}", "XYZ"},
      {"{ESC}ab1{ENTER}", "AB1"},  // ESC does not leave the prompt; letters upper-cased
      {"x-y.z{ENTER}", "XYZ"},     // only letters and digits are taken
      {"{ENTER}", "00000"},
  };
  for (const Case& c : cases) {
    PrintRig rig;
    rig.Start(c.keys);
    ASSERT_TRUE(PRN_BEGIN(rig.r(), "out=d form=k ansi=w3_qnbs1.prn")) << c.keys;
    EXPECT_TRUE(rig.Showed("Kérem a lista fájl nevét !"));
    // The default rig's station shows as 3 in the file name.
    EXPECT_TRUE(rig.Showed("_3_00000.PRN")) << "the field lies over the question marks";
    EXPECT_TRUE(rig.Showed("(csak betü v. szám lehet!)"));
    EXPECT_EQ(rig.Text("PRINT_ANSI"), "");
    Lines(rig, {"A", "B"});
    EXPECT_EQ(PRN_END(rig.r()), "d");
    const std::string nam = std::string("C:\\PRN\\_3_") + c.name + ".PRN";
    EXPECT_EQ(rig.Text("PRINT_NAM"), nam) << c.keys;
    // The file is resolved as an existing host file, because the name's letter case on disk may
    // differ from PRINT_NAM.
    auto host = rig.paths().Resolve(nam, data::ResolveMode::kExisting);
    ASSERT_TRUE(host.ok()) << nam;
    EXPECT_EQ(ReadFileBytes(*host), "\x0f\r\nA\r\nB" + kEndMarker + "\x1a") << c.keys;
  }
}

TEST(Routes, DiskFileAppendKeepsTheEarlierText) {
  PrintRig rig;
  rig.Start("");
  ASSERT_TRUE(PRN_BEGIN(rig.r(), "out=d file=napi form=k"));
  Lines(rig, {"elso"});
  PRN_END(rig.r());
  // With "+", the second job is appended: its text follows the first job's end marker, and only
  // one byte 26 closes the file.
  ASSERT_TRUE(PRN_BEGIN(rig.r(), "+ out=d file=napi form=k"));
  Lines(rig, {"masodik"});
  PRN_END(rig.r());
  EXPECT_EQ(ReadFileBytes(rig.Host("prn/napi.prn")),
            "\x0f\r\nelso" + kEndMarker + "\x0f\r\nmasodik" + kEndMarker + "\x1a");
  // No work file remains after the append.
  EXPECT_FALSE(fs::exists(rig.Host("prn/w3_app.prn")));
  // Without "+" the file starts afresh.
  ASSERT_TRUE(PRN_BEGIN(rig.r(), "out=d file=napi form=k"));
  PRN_END(rig.r());
  // An empty job still writes the format byte, the end marker and the byte 26.
  EXPECT_EQ(ReadFileBytes(rig.Host("prn/napi.prn")), "\x0f" + kEndMarker + "\x1a");
}

TEST(Routes, TableFileMovesAnEarlierOneAsideAndWritesNothing) {
  PrintRig rig;
  rig.Start("");
  WriteFileBytes(rig.Host("prn/tabla.prn"), "old");
  // With out=f, the earlier tabla.prn is gone from prn/, no w3_app.dbf is left, and the job's
  // lines go nowhere.
  ASSERT_TRUE(PRN_BEGIN(rig.r(), "+ out=f file=tabla"));
  Lines(rig, {"not written"});
  EXPECT_EQ(PRN_END(rig.r()), "f");
  EXPECT_FALSE(fs::exists(rig.Host("prn/tabla.prn")));
  EXPECT_FALSE(fs::exists(rig.Host("prn/w3_app.dbf")));
  EXPECT_FALSE(rig.con().screen().Shows("not written"));
}

TEST(Routes, ScreenJobIsShownByTheViewer) {
  PrintRig rig;
  // The viewer takes these keys after PRN_END; ESC leaves it.
  rig.Start("{DOWN}{ESC}");
  ASSERT_TRUE(PRN_BEGIN(rig.r(), "out=c"));
  // Console output is off while the job collects its lines, and is back on after PRN_END.
  EXPECT_FALSE(rig.con().console_output());
  Lines(rig, {"egy", "ketto"});
  EXPECT_EQ(PRN_END(rig.r()), "c");
  int f = rig.FrameShowing("LISTÁZÁS KÉPERNYŐRE");
  ASSERT_GE(f, 0);
  EXPECT_EQ(rig.Row(f, 4), "egy");
  EXPECT_EQ(rig.Row(f, 5), "ketto");
  // The end marker shows in the viewer as its three glyphs on the row after the last line.
  EXPECT_EQ(rig.Row(f, 6), "■■■");
  EXPECT_TRUE(rig.Showed("*** Lista vége ***"));
  EXPECT_FALSE(fs::exists(rig.Host("work/w3_lista.prn")));
  EXPECT_FALSE(fs::exists(rig.Host("work/w3_listm.prn")));
  EXPECT_TRUE(rig.con().console_output());
  // PRN_END leaves W_PO at zero for a screen job.
  EXPECT_EQ(rig.r().vars().Find("W_PO")->num(), 0);
}

TEST(Routes, InvoiceJobOffersTheScreenToo) {
  PrintRig rig;
  rig.Start("c{ESC}");
  rig.Set("T_ANSI", data::Value::Logical(true));
  // out=nmdc adds the screen to the invoice chooser; picking "c" bypasses the hand-off even with
  // T_ANSI set.
  ASSERT_TRUE(PRN_BEGIN(rig.r(), "-? form=k out=nmdc ansi=w3_qnbs1.prn"));
  EXPECT_TRUE(rig.Showed("Csak képernyőre"));
  JobRoute route = CurrentRoute(rig.r());
  EXPECT_EQ(route.output, 'c');
  EXPECT_FALSE(route.handoff);
  Lines(rig, {Cp("  S Z Á M L A")});
  EXPECT_EQ(PRN_END(rig.r()), "c");
  int f = rig.FrameShowing("LISTÁZÁS KÉPERNYŐRE");
  ASSERT_GE(f, 0);
  EXPECT_EQ(rig.Row(f, 4), "  S Z Á M L A");
  EXPECT_FALSE(fs::exists(rig.Host("work/w3_qnbs1.prn"))) << "no hand-off for the screen";
}

TEST(Routes, DeviceModePositionsTheOutput) {
  PrintRig rig;
  rig.Start("");
  // "@" turns screen writes into printer positioning.
  ASSERT_TRUE(PRN_BEGIN(rig.r(), "@ out=d file=dev form=k"));
  rig.con().SayText(2, 5, "AB");
  rig.con().SayText(2, 10, "C");
  // Row 2 column 5 gives two CR LF and five blanks; "C" at column 10 follows "AB" after three
  // blanks. Going up to row 1 emits a form feed, then one CR LF.
  rig.con().SayText(1, 0, "D");  // a row above: a new page
  PRN_END(rig.r());
  EXPECT_EQ(ReadFileBytes(rig.Host("prn/dev.prn")), "\x0f\r\n\r\n     AB   C\f\r\nD\x1a");
  EXPECT_FALSE(rig.con().device_printer());
}

TEST(Routes, CupsQueueGetsTheWholeJobAtTheEnd) {
  LpStub stub;
  // lpstat reports the queue as idle, which the chooser shows as ON LINE.
  stub.Lpstat("printer office is idle.\n", 0);
  ScopedEnv lpt1("QNB_LPT1", "lp:office");
  const std::vector<std::string> lines = {"one", "two \x15 three"};
  PrintRig rig;
  rig.Start("n");
  ASSERT_TRUE(PRN_BEGIN(rig.r(), "out=n form=k"));
  EXPECT_TRUE(rig.Showed("N(D:CP-852)LPT1 ON LINE"));
  Lines(rig, lines);
  // lp is not run until PRN_END, and then only once with the whole job.
  EXPECT_EQ(stub.runs(), 0);
  PRN_END(rig.r());
  ASSERT_EQ(stub.runs(), 1);
  EXPECT_EQ(stub.args(1), "-d\noffice\n-o\nraw\n");
  // Queue jobs end with the end marker but get no byte 26.
  EXPECT_EQ(stub.bytes(1), "\x0f" + Body(lines) + kEndMarker);
}

TEST(Routes, FailedQueueSubmissionIsRetriedWhole) {
  LpStub stub;
  stub.FailRun(1, 2);
  ScopedEnv lpt1("QNB_LPT1", "lp:office");
  PrintRig rig;
  // {UNTIL ...} holds the Y until the retry question is on screen.
  rig.Start("n{UNTIL Retry? (Y/N)}Y");
  ASSERT_TRUE(PRN_BEGIN(rig.r(), "out=n form=k"));
  Lines(rig, {"sor"});
  EXPECT_EQ(rig.Run([&] { PRN_END(rig.r()); }), -1);
  EXPECT_TRUE(rig.Showed("printer not ready"));
  ASSERT_EQ(stub.runs(), 2);
  EXPECT_EQ(stub.bytes(1), "\x0f\r\nsor" + kEndMarker);
  // The retry sends the whole job again, byte for byte.
  EXPECT_EQ(stub.bytes(2), stub.bytes(1));

  // lp missing and N: the program ends with the handler's code.
  TempDir empty;
  // An empty PATH leaves lp impossible to find, so submission fails.
  ScopedEnv path("PATH", empty.path());
  rig.Start("n{UNTIL Retry? (Y/N)}N");
  ASSERT_TRUE(PRN_BEGIN(rig.r(), "out=n form=k"));
  EXPECT_EQ(rig.Run([&] { PRN_END(rig.r()); }), foundation::kHandlerExitCode);
}

TEST(Routes, RefusedQueueNameIsToldAndNothingIsStarted) {
  LpStub stub;
  // A queue name containing a blank is refused before lp is ever run.
  ScopedEnv lpt1("QNB_LPT1", "lp:iroda nyomtato");
  PrintRig rig;
  rig.Start("n{ENTER}");
  EXPECT_FALSE(PRN_BEGIN(rig.r(), "out=n form=k"));
  EXPECT_TRUE(rig.Showed("Hibás nyomtató beállítás"));
  // The error shows the exact setting, and the chooser marks the printer OFF LINE.
  EXPECT_TRUE(rig.Showed("QNB_LPT1=lp:iroda nyomtato"));
  EXPECT_TRUE(rig.Showed("N(D:CP-852)LPT1 OFF LINE"));
  EXPECT_EQ(stub.runs(), 0);
  EXPECT_EQ(rig.Text("PRINT_PER"), "e");
  EXPECT_TRUE(rig.con().console_output());
}

TEST(Routes, HandoffQueueGetsTextOrTheRawBytes) {
  LpStub stub;
  ScopedEnv queue("QNB_HANDOFF_QUEUE", "texts");
  const std::vector<std::string> lines = {
      "", Cp("  Késedelmi kamat: PTK 232.") + "\x15" + "-a \x12szerint", std::string(400, ' '), ""};
  // The stub lives across both passes, so the text pass is run 1 and the raw pass is run 2.
  for (bool raw : {false, true}) {
    ScopedEnv raw_env("QNB_HANDOFF_RAW", raw ? "1" : nullptr);
    PrintRig rig;
    rig.Start("n");
    rig.Set("T_ANSI", data::Value::Logical(true));
    ASSERT_TRUE(PRN_BEGIN(rig.r(), "form=k out=nm ansi=w3_qnbs1.prn"));
    Lines(rig, lines);
    PRN_END(rig.r());
    const std::string handoff = ReadFileBytes(rig.Host("work/w3_qnbs1.prn"));
    ASSERT_FALSE(handoff.empty());
    const int run = raw ? 2 : 1;
    ASSERT_EQ(stub.runs(), run);
    if (raw) {
      EXPECT_EQ(stub.args(run), "-d\ntexts\n-o\nraw\n");
      // With QNB_HANDOFF_RAW set, lp gets "-o raw" and exactly the bytes of the hand-off file.
      EXPECT_EQ(stub.bytes(run), handoff);
      continue;
    }
    EXPECT_EQ(stub.args(run), "-d\ntexts\n");
    const std::string text = stub.bytes(run);
    // In text mode, the byte 0x15 comes out as "§", and the 0x12 embedded in the line is removed.
    EXPECT_NE(text.find("Késedelmi kamat: PTK 232.§-a szerint"), std::string::npos) << text;
    // The end marker becomes "###", with no trailing newline.
    EXPECT_EQ(text.substr(text.size() - 4), "\n###") << "the end marker in ASCII";
    EXPECT_NE(text.find("Példány : 1."), std::string::npos);
    for (char control : {'\x0f', '\x12', '\x1a', '\r'})
      EXPECT_EQ(text.find(control), std::string::npos) << int(control);
  }
}

// A printer that stops after some bytes: the FIFO's first reader takes 1000
// bytes and goes away while the job is still being written (it is larger
// than the pipe holds); the retry question follows, and after Y a second
// reader receives the whole job from its first byte.
TEST(Routes, PrinterFailingMidJobGetsTheWholeJobOnRetry) {
  // The job is about 400 000 bytes (4000 lines of roughly 100 bytes each), far beyond what the
  // FIFO buffers.
  TempDir dir;
  const std::string fifo = dir.File("lpt1.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ScopedEnv lpt1("QNB_LPT1", fifo);
  const std::string got_file = dir.File("printed.bin");
  // The reader returns 1, 2 or 3 to show which step failed, and 0 once it has stored the second
  // read.
  qnb::testing::Child reader([&](qnb::testing::Child& self) {
    int fd = ::open(fifo.c_str(), O_RDONLY);
    if (fd < 0) return 1;
    char buf[1000];
    size_t n = 0;
    while (n < sizeof buf) {
      ssize_t r = ::read(fd, buf + n, sizeof buf - n);
      if (r <= 0) break;
      n += size_t(r);
    }
    ::close(fd);                  // the printer stops
    // Await blocks until Signal, so the second open happens only after the retry question.
    if (!self.Await()) return 3;  // until the program asks whether to retry
    fd = ::open(fifo.c_str(), O_RDONLY);
    if (fd < 0) return 2;
    std::string all;
    char big[65536];
    for (ssize_t r; (r = ::read(fd, big, sizeof big)) > 0;) all.append(big, size_t(r));
    ::close(fd);
    WriteFileBytes(got_file, all);
    return 0;
  });
  std::vector<std::string> lines;
  for (int i = 0; i < 4000; ++i)
    lines.push_back("line " + std::to_string(i) + " " + std::string(90, char('a' + i % 26)));
  PrintRig rig;
  // The Signal is sent just before the script feeds Y, so the second reader is opening while the
  // program reopens the FIFO.
  rig.before_key = [&](int key) {
    if (key == 'Y') reader.Signal();
  };
  rig.Start("nY");
  ASSERT_TRUE(PRN_BEGIN(rig.r(), "out=n form=k"));
  EXPECT_EQ(rig.Run([&] {
    Lines(rig, lines);
    PRN_END(rig.r());
  }),
            -1);
  EXPECT_EQ(reader.Wait(), 0);
  EXPECT_TRUE(rig.Showed("printer not ready"));
  const std::string got = ReadFileBytes(got_file);
  const std::string want = "\x0f" + Body(lines) + kEndMarker;
  // Sizes are compared first, so a mismatch gives a short message instead of a 400 KB dump.
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << "the second reader got the whole printout";
}

TEST(Routes, PrintFileNamesStayOnTheirDrive) {
  PrintRig rig;
  rig.Start("{ENTER}");
  // A name that climbs out of the print directory is refused when the file is opened.
  EXPECT_FALSE(PRN_BEGIN(rig.r(), "out=d file=..\\..\\..\\kint"));
  EXPECT_TRUE(rig.Showed("File nyitási gond !"));
  EXPECT_EQ(rig.Text("PRINT_PER"), "e");
  EXPECT_TRUE(rig.con().console_output());
  // After the refusal, the console is back and no alternate file is left open.
  EXPECT_FALSE(rig.con().alternate_open());
}

// ---- The receipt's printing outside a job -----------------------------------------

TEST(Receipt, PrintFileTypedToThePrinterOfTheLastJob) {
  TempDir dir;
  ScopedEnv lpt1("QNB_LPT1", dir.File("lpt1.prn"));
  ScopedEnv lpt2("QNB_LPT2", dir.File("lpt2.prn"));
  PrintRig rig;
  rig.Start("");
  // Outside a job, the receipt file goes to the work directory, and console output is off until
  // ClosePrintFile.
  ASSERT_TRUE(OpenPrintFile(rig.r(), "w3_szaml.prn"));
  EXPECT_FALSE(rig.con().console_output());
  PrintLine(rig.r(), "\x12");
  PrintLine(rig.r(), Cp("KÉSZPÉNZFIZETÉSI  S Z Á M L A"));
  ClosePrintFile(rig.r());
  EXPECT_TRUE(rig.con().console_output());
  // Each PrintLine is preceded by CR LF; the file gets a closing byte 26 that is not typed.
  const std::string receipt = "\r\n\x12\r\n" + Cp("KÉSZPÉNZFIZETÉSI  S Z Á M L A");
  EXPECT_EQ(ReadFileBytes(rig.Host("work/w3_szaml.prn")), receipt + "\x1a");
  EXPECT_EQ(CurrentPrinterPort(rig.r()), 1);
  ASSERT_TRUE(TypeToPrinter(rig.r(), "w3_szaml.prn"));
  // The typed bytes go to port 1, the default before any job, and stop at the byte 26.
  EXPECT_EQ(ReadFileBytes(dir.File("lpt1.prn")), receipt);
  // A file with bare line feeds is typed with CR LF.
  WriteFileBytes(rig.Host("work/lf.prn"),
                 "a\nb\n\x1a"
                 "after");
  ASSERT_TRUE(TypeToPrinter(rig.r(), "lf.prn"));
  // Typing appends to the device file after the earlier receipt.
  EXPECT_EQ(ReadFileBytes(dir.File("lpt1.prn")), receipt + "a\r\nb\r\n");

  // After a job on printer 2 the receipt goes there.
  rig.Start("m");
  rig.Set("T_ANSI", data::Value::Logical(true));
  ASSERT_TRUE(PRN_BEGIN(rig.r(), "-? form=k out=nm ansi=w3_qnbs1.prn"));
  PRN_END(rig.r());
  EXPECT_EQ(CurrentPrinterPort(rig.r()), 2);
  ASSERT_TRUE(TypeToPrinter(rig.r(), "lf.prn"));
  // The printer-2 job was empty and had "-", so it left only its format byte before the typed
  // text.
  EXPECT_EQ(ReadFileBytes(dir.File("lpt2.prn")),
            "\x0f"
            "a\r\nb\r\n");
}

TEST(Receipt, WaitForThePrinterUntilReadyOrEsc) {
  int asked = 0;
  // Only port 1 becomes ready, and only on the third check; two ENTERs make the two retries.
  native::SetLptReadyCheck([&](int port) { return port == 1 && ++asked > 2; });
  PrintRig rig;
  rig.Start("{ENTER}{ENTER}");
  EXPECT_TRUE(WaitPrinterReady(rig.r(), 1, Cp(" Valami baj van a nyomtatóval!")));
  EXPECT_EQ(asked, 3);
  EXPECT_TRUE(rig.Showed("Valami baj van a nyomtatóval!"));
  rig.Start("{ESC}");
  // Port 2 never becomes ready, so ESC gives up and returns false.
  EXPECT_FALSE(WaitPrinterReady(rig.r(), 2, Cp(" Valami baj van a nyomtatóval!")));
  // Resetting the check keeps it from affecting later tests.
  native::SetLptReadyCheck({});
}

TEST(Registry, EveryRoutineIsCallableByName) {
  PrintRig rig;
  rig.Start("");
  for (const char* name :
       {"PRN_BEGIN", "PRN_END", "PRN_MENU", "PRN_ANAC", "PRN_NAMGEN", "PRN_WINDOW", "PELDANY_IR",
        "INCR_SOR", "INCR_LAP", "PRN_EJECT", "PRN_HEADER", "PRN_SELECT", "PRN1_SELEC", "WLIST",
        "S_VIEW_ARR", "ALSOSOR"})
    EXPECT_NE(data::RoutineRegistry::Global().Find(name), nullptr) << name;
  std::vector<data::Value> args = {data::Value::Char("out=fdn form=k"), data::Value::Char("out=")};
  // A call through the registry returns the same values as the direct calls above.
  auto v = data::RoutineRegistry::Global().Call("PRN_ANAC", args);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->str(), "fdn");
  args = {data::Value::Char("out=d file=reg")};
  v = data::RoutineRegistry::Global().Call("PRN_BEGIN", args);
  ASSERT_TRUE(v.ok());
  EXPECT_TRUE(v->logical());
  args = {};
  v = data::RoutineRegistry::Global().Call("PRN_END", args);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->str(), "d");
}

// ---- Ports and list reports --------------------------------------------------------

TEST(Ports, SetLptTheSetLpt2FileAndTheSelections) {
  struct Case {
    const char* name;
    bool file;
    const char* env;
    double before;  // PRINT_DEVX before the job; 0: not set
    int devx;
  };
  // SET_LPT beats the SET_LPT2 file when both are there; a value that is not a port is ignored; an
  // earlier PRN_SELECT carries over to the job.
  const Case cases[] = {
      {"nothing", false, nullptr, 0, 1},
      {"SET_LPT2 file", true, nullptr, 0, 2},
      {"SET_LPT", true, "3", 0, 3},
      {"kept between jobs", false, nullptr, 4, 4},
      {"SET_LPT not a port", false, "x", 0, 1},
  };
  for (const Case& c : cases) {
    PrintRig rig;
    rig.Start("");
    if (c.file) WriteFileBytes(rig.Host("work/SET_LPT2"), "");
    if (c.env) rig.env["SET_LPT"] = c.env;
    if (c.before > 0) PRN_SELECT(rig.r(), int(c.before));
    ASSERT_TRUE(PRN_BEGIN(rig.r(), "out=f"));
    PRN_END(rig.r());
    EXPECT_EQ(rig.r().vars().Find("PRINT_DEVX")->num(), c.devx) << c.name;
    // PRINT1_DEV defaults to 2 whatever PRINT_DEVX becomes.
    EXPECT_EQ(rig.r().vars().Find("PRINT1_DEV")->num(), 2) << c.name;
  }
  PrintRig rig;
  rig.Start("");
  PRN1_SELEC(rig.r(), 5);
  // PRN_SELECT with no argument resets PRINT_DEVX to 1 without touching PRINT1_DEV.
  PRN_SELECT(rig.r());
  ASSERT_TRUE(PRN_BEGIN(rig.r(), "out=f"));
  PRN_END(rig.r());
  EXPECT_EQ(rig.r().vars().Find("PRINT1_DEV")->num(), 5);
  EXPECT_EQ(rig.r().vars().Find("PRINT_DEVX")->num(), 1);
}

TEST(ListReports, CountersPageEndsAndHeader) {
  for (bool ansi : {false, true}) {
    PrintRig rig;
    rig.Start("");
    rig.Set("T_ANSI", data::Value::Logical(ansi));
    rig.Set("T_ANSI_S1", data::Value::Num(8));
    ASSERT_TRUE(PRN_BEGIN(rig.r(), "- out=d file=lista form=k"));
    // A new job starts with SOR_CT at 9999 and LAP_CT at 0.
    EXPECT_EQ(rig.r().vars().Find("SOR_CT")->num(), 9999);
    EXPECT_EQ(rig.r().vars().Find("LAP_CT")->num(), 0);
    INCR_SOR(rig.r(), 3);
    INCR_SOR(rig.r());
    INCR_LAP(rig.r());
    PrintLine(rig.r(), "x");
    PRN_EJECT(rig.r(), 5);
    EXPECT_EQ(rig.r().vars().Find("SOR_CT")->num(), 0);
    EXPECT_EQ(rig.r().vars().Find("LAP_CT")->num(), 2);
    PRN_END(rig.r());
    // Direct: a form feed without a line break; ANSI: line breaks for lines 5..8.
    EXPECT_EQ(ReadFileBytes(rig.Host("prn/lista.prn")),
              std::string("\x0f\r\nx") + (ansi ? "\r\n\r\n\r\n\r\n" : "\f") + "\x1a")
        << ansi;
  }

  PrintRig rig;
  rig.Start("");
  data::ClockReading noon;
  noon.jdn = data::JdnFromYmd(2026, 5, 4);
  noon.hour = 12;
  // The fixed clock gives the header a known time; it is reset after PRN_END.
  data::Clock::Instance().SetFixed(noon);
  rig.con().SetCentury(true);
  rig.Set("ALK_P0", data::Value::Char("QNB"));
  rig.Set("USR_NV", data::Value::Char("Teszt Kft."));
  rig.Set("CS_CIM", data::Value::Char("CIKKLISTA"));
  rig.Set("TB_JEL", data::Value::Char("T1"));
  rig.Set("TB_CIM", data::Value::Char("Raktar"));
  ASSERT_TRUE(PRN_BEGIN(rig.r(), "- out=d file=fej form=k"));
  PRN_HEADER(rig.r());
  PRN_END(rig.r());
  data::Clock::Instance().UseSystemTime();
  EXPECT_EQ(rig.r().vars().Find("LL_SIZE")->num(), 80);
  const std::string right = "= 2026.05.04 12:00:00 ===   1. lap ===";
  const std::string left = "=== QNB =";
  // The left and right parts are joined by '=' filler to LL_SIZE, which is 80 columns.
  const std::string first = left + std::string(80 - left.size() - right.size(), '=') + right;
  // The header starts with a form feed after the format byte. It then has the filled title line,
  // three centred lines, a line holding one blank, and a full rule of '='.
  const std::string want =
      "\x0f\f\r\n" + first + "\r\n" + foundation::MID3("Teszt Kft.", "", "", 80) + "\r\n" +
      foundation::MID3("", "CIKKLISTA", "", 80) + "\r\n" +
      foundation::MID3("T1", "Raktar", "", 80) + "\r\n \r\n" + std::string(80, '=') + "\r\n\x1a";
  EXPECT_EQ(ReadFileBytes(rig.Host("prn/fej.prn")), want);
}

TEST(ListReports, PageNumberInTheStatusWindowWithStar) {
  PrintRig rig;
  rig.Start("");
  // "*" shows a page counter in the status window along with the output file name.
  ASSERT_TRUE(PRN_BEGIN(rig.r(), "* out=d file=csillag form=k"));
  EXPECT_TRUE(rig.con().screen().Shows(Cp("║    Türelem,  listázás !    ║")));
  EXPECT_TRUE(rig.con().screen().Shows(Cp("║ Kimenet  :   CSILLAG.PRN   ║")));
  PRN_EJECT(rig.r(), 1);
  PRN_EJECT(rig.r(), 1);
  // Two ejects move the page shown in the window to 2.
  EXPECT_TRUE(rig.con().screen().Shows("Lap :     2"));
  PRN_END(rig.r());
  EXPECT_FALSE(rig.con().screen().Shows(Cp("Türelem")));
}

}  // namespace
}  // namespace qnb::print
