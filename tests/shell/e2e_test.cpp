// The real program, started through a demo installation's launcher with a
// key script, its screens read back from the screen log.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "support/e2e.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace qnb::shell {
namespace {

using qnb::testing::DemoInstallation;
using qnb::testing::ReadFileBytes;
using qnb::testing::RunResult;

constexpr char kLogin[] = "0001alma{ENTER}";

class ProgramE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { demo_ = new DemoInstallation(); }
  static void TearDownTestSuite() {
    delete demo_;
    demo_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(demo_->ok()) << demo_->error(); }

  static std::string Dump(const RunResult& r) {
    std::string s = "exit " + std::to_string(r.exit_code) + "\n" + r.output;
    if (const auto* last = r.Last())
      for (const std::string& row : last->rows) s += row + "\n";
    return s;
  }

  static DemoInstallation* demo_;
};
DemoInstallation* ProgramE2E::demo_ = nullptr;

// Log in, land in the new header's first field with the menu below; Esc
// twice leaves: exit code 0 and the menu-state bytes written.
TEST_F(ProgramE2E, StartUpToHeaderEntryAndLeave) {
  std::string menu = demo_->dir() + "/vkt/adat/qnb_men1.men";
  std::string before = ReadFileBytes(menu);
  ASSERT_GE(before.size(), 11u);
  RunResult r = demo_->Run(std::string(kLogin) + "{ESC}{ESC}");
  EXPECT_EQ(r.exit_code, 0) << Dump(r);
  const auto* header = r.FirstShowing("Mozgásnem : 2322");
  ASSERT_NE(header, nullptr) << Dump(r);
  EXPECT_NE(header->Row(23).find("Felvitel"), std::string::npos);
  EXPECT_NE(header->Row(23).find("Kilépés"), std::string::npos);
  EXPECT_EQ(header->cursor_row, 5);
  EXPECT_EQ(header->cursor_col, 14);
  EXPECT_NE(r.Last()->Row(0).find("O.K."), std::string::npos) << Dump(r);
  std::string after = ReadFileBytes(menu);
  EXPECT_EQ(after.substr(0, 11), std::string("1\0\0" "2\0\0" "1\0\0\0\0", 11));
  EXPECT_EQ(after.substr(11), before.substr(11));
}

TEST_F(ProgramE2E, WrongPasswordIsRefusedAndEscEndsTheRun) {
  RunResult r = demo_->Run("0001korte{ENTER}{ENTER}{ESC}{ESC}");
  EXPECT_EQ(r.exit_code, 0) << Dump(r);
  EXPECT_NE(r.FirstShowing("Hibás jelszó"), nullptr) << Dump(r);
  EXPECT_EQ(r.FirstShowing("Mozgásnem : 2322"), nullptr) << "no invoice screen";
  for (const auto& s : r.snapshots)
    EXPECT_FALSE(s.Shows("KORTE")) << "the password never reaches the screen or the log";
}

TEST_F(ProgramE2E, MonthlyCloseRefusesToWork) {
  DemoInstallation closed;
  ASSERT_TRUE(closed.ok()) << closed.error();
  std::string out;
  ASSERT_EQ(qnb::testing::RunCommand(qnb::testing::BuiltPath("tools/qnbdbf") + " mem set '" +
                                         closed.dir() + "/vkt/work/zar.mem' Z_IDOSZAK L T 2>&1",
                                     &out),
            0)
      << out;
  RunResult r = closed.Run(std::string(kLogin) + "{ENTER}");
  EXPECT_EQ(r.exit_code, 0) << Dump(r);
  EXPECT_NE(r.FirstShowing("HAVI ZÁRÁS FOLYAMATBAN"), nullptr) << Dump(r);
  EXPECT_EQ(r.FirstShowing("Mozgásnem : 2322"), nullptr);
}

// Two stations at once: each builds and keeps its own work tables.
TEST_F(ProgramE2E, TwoStationsKeepSeparateWorkTables) {
  RunResult r1, r2;
  std::thread t1([&] { r1 = demo_->Run(std::string(kLogin) + "{WAIT 800}{ESC}{ESC}", {{"STATION", "1"}}); });
  std::thread t2([&] { r2 = demo_->Run(std::string(kLogin) + "{WAIT 800}{ESC}{ESC}", {{"STATION", "2"}}); });
  t1.join();
  t2.join();
  EXPECT_EQ(r1.exit_code, 0) << Dump(r1);
  EXPECT_EQ(r2.exit_code, 0) << Dump(r2);
  EXPECT_NE(r1.FirstShowing("Mozgásnem : 2322"), nullptr) << Dump(r1);
  EXPECT_NE(r2.FirstShowing("Mozgásnem : 2322"), nullptr) << Dump(r2);
  int work_tables = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(demo_->dir())) {
    std::string name = e.path().filename().string();
    if (name == "w1__f_.dbf" || name == "w2__f_.dbf" || name == "w1__t_.dbf" ||
        name == "w2__t_.dbf")
      ++work_tables;
  }
  EXPECT_EQ(work_tables, 4);
}

}  // namespace
}  // namespace qnb::shell

namespace qnb::shell {
namespace {

// A whole header: defaults taken with Enter, a partial partner code opens
// the buyer browse, the second buyer is chosen, the confirmation answered
// "Igen"; the header work table then holds the header, and the item menu
// follows.
TEST_F(ProgramE2E, FullHeaderWithBuyerPicker) {
  RunResult r = demo_->Run(std::string(kLogin) +
                           "{ENTER}{ENTER}00{ENTER}{DOWN}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}i");
  EXPECT_EQ(r.exit_code, 99) << Dump(r);  // the script ends in the item menu
  const auto* picker = r.FirstShowing("PARTNERNÉV");
  ASSERT_NE(picker, nullptr) << Dump(r);
  EXPECT_TRUE(picker->Shows("KOVÁCS ÉS TÁRSA BT."));
  const auto* confirm = r.FirstShowing("Jól írta be az adatot ?");
  ASSERT_NE(confirm, nullptr) << Dump(r);
  EXPECT_NE(confirm->Row(7).find("Partner   : 0002 KOVÁCS ÉS TÁRSA BT."), std::string::npos)
      << Dump(r);
  EXPECT_NE(confirm->Row(11).find("Fizetési határidő : "), std::string::npos);
  ASSERT_NE(r.Last(), nullptr);
  EXPECT_TRUE(r.Last()->Shows("Tétel adatok karbantartása menü")) << Dump(r);
  EXPECT_NE(r.Last()->Row(14).find("Termék AZ      :"), std::string::npos) << Dump(r);
  std::string out;
  ASSERT_EQ(qnb::testing::RunCommand(qnb::testing::BuiltPath("tools/qnbdbf") + " list '" +
                                         demo_->dir() + "/vkt/adat/w1__f_.dbf' 2>&1",
                                     &out),
            0)
      << out;
  EXPECT_NE(out.find("|2322|"), std::string::npos) << out;
  EXPECT_NE(out.find("|0002|KOVÁCS ÉS TÁRSA BT.|"), std::string::npos) << out;
}

}  // namespace
}  // namespace qnb::shell

namespace qnb::shell {
namespace {

// The login regimes against the real program: the site identifier written by
// the demo decides whether a login window comes and whether the rights of
// function "0001" are checked.
TEST(ProgramLoginE2E, RegimesBySite) {
  struct Case {
    const char* site;
    const char* keys;
    bool login_window;
    const char* message;  // expected on some screen, "" for none
    bool reaches_header;
  } cases[] = {
      {"KV", "0001alma{ENTER}{ESC}{ESC}", true, "", true},
      {"KV", "0007dio{ENTER}{ENTER}", true, "Erre a funkcióra Ön nem jogosult !", false},
      {"LW", "0002korte{ENTER}{ESC}{ESC}", true, "", true},  // letter level K passes level 2
      {"XY", "0001alma{ENTER}{ESC}{ESC}", true, "", true},   // "0001" has a rights row
      {"ABC", "{ESC}{ESC}", false, "", true},                 // no login at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("site ") + c.site + " keys " + c.keys);
    DemoInstallation demo({"--articles", "40", "--site", c.site});
    ASSERT_TRUE(demo.ok()) << demo.error();
    RunResult r = demo.Run(c.keys);
    std::string dump = "exit " + std::to_string(r.exit_code) + "\n" + r.output;
    if (const auto* last = r.Last())
      for (const std::string& row : last->rows) dump += row + "\n";
    EXPECT_EQ(r.exit_code, 0) << dump;
    EXPECT_EQ(r.FirstShowing("Gépkezelő azonosítója") != nullptr, c.login_window) << dump;
    if (*c.message) {
      EXPECT_NE(r.FirstShowing(c.message), nullptr) << dump;
    }
    EXPECT_EQ(r.FirstShowing("Mozgásnem : 2322") != nullptr, c.reaches_header) << dump;
  }
}

}  // namespace
}  // namespace qnb::shell

namespace qnb::shell {
namespace {

// A shared table that is missing altogether reaches the open-error handler:
// the diagnosis names the table and offers a retry; "N" ends the run with
// the handler's exit code.
TEST(ProgramOpenE2E, MissingTableGoesToTheOpenErrorHandler) {
  DemoInstallation demo({"--articles", "40"});
  ASSERT_TRUE(demo.ok()) << demo.error();
  std::filesystem::remove(demo.dir() + "/vkt/adat/konyvel.dbf");
  RunResult r = demo.Run("0001alma{ENTER}N");
  std::string dump = "exit " + std::to_string(r.exit_code) + "\n" + r.output;
  if (const auto* last = r.Last())
    for (const std::string& row : last->rows) dump += row + "\n";
  EXPECT_EQ(r.exit_code, 2) << dump;
  const auto* diag = r.FirstShowing("Retry? (Y/N)");
  ASSERT_NE(diag, nullptr) << dump;
  EXPECT_NE(diag->Row(0).find("KONYVEL.DBF"), std::string::npos) << dump;
  EXPECT_NE(diag->Row(0).find("Proc VI_NETUSE line"), std::string::npos) << dump;
}

}  // namespace
}  // namespace qnb::shell

namespace qnb::shell {
namespace {

// A key script the scripted mode refuses ends the run with exit code 97
// before the program starts, naming the line and column on stderr; so does
// a script file that cannot be read.
TEST_F(ProgramE2E, RefusedKeyScriptEndsWith97) {
  struct Case {
    const char* what;
    std::string keys;
    std::string want;  // on stderr, after the script's file name
  };
  const Case cases[] = {
      {"unknown key name", "0001alma{ENTER}\n{ENTER}{BOGUS}", ":2:8: unknown key name {BOGUS}"},
      {"brace without its end", "0001alma{ENTER", ":1:9: '{' without '}'"},
      {"bad wait", "{WAIT soon}", ":1:1: {WAIT n} needs a number"},
      {"character code page 852 lacks", "0001€", ":1:5: character \"€\""},
  };
  for (const Case& c : cases) {
    RunResult r = demo_->Run(c.keys);
    EXPECT_EQ(r.exit_code, 97) << c.what << "\n" << Dump(r);
    EXPECT_NE(r.output.find("keys.txt" + c.want), std::string::npos) << c.what << "\n" << Dump(r);
    EXPECT_TRUE(r.snapshots.empty()) << c.what << ": the program ran";
  }
  qnb::testing::TempDir work;
  qnb::testing::Spawned p = qnb::testing::SpawnProgram(
      {demo_->dir() + "/qnb"}, {{"QNB_KEYS", work.File("missing.txt")}, {"STATION", "1"}},
      demo_->dir(), work.File("out.txt"));
  EXPECT_EQ(qnb::testing::WaitProgram(p, 30000), 97);
  EXPECT_NE(ReadFileBytes(work.File("out.txt")).find("cannot read the key script"),
            std::string::npos)
      << ReadFileBytes(work.File("out.txt"));
}

// Outside the scripted mode a terminal that cannot position the cursor is
// refused, with the message an unset TERM gets, before anything is drawn;
// the scripted mode needs no terminal and runs with any TERM.
TEST_F(ProgramE2E, TerminalWithoutCursorAddressingIsRefused) {
  struct Case {
    const char* term;  // "" unsets TERM
    std::string want;
  };
  const Case cases[] = {
      {"dumb", "qnb_z624: screen: TERM=dumb cannot position the cursor: the program needs a "
               "terminal that can position the cursor"},
      {"", "qnb_z624: screen: TERM is not set: the program needs a terminal that can position "
           "the cursor"},
  };
  for (const Case& c : cases) {
    std::string out;
    int code = qnb::testing::RunOnTerminal(
        {demo_->dir() + "/qnb"},
        {{"TERM", c.term}, {"QNB_KEYS", ""}, {"QNB_SCREEN_LOG", ""}, {"STATION", "1"}}, &out);
    EXPECT_EQ(code, 0) << c.term << "\n" << out;
    EXPECT_NE(out.find(c.want), std::string::npos) << c.term << "\n" << out;
    EXPECT_EQ(out.find("\x1b"), std::string::npos) << c.term << ": something was drawn\n" << out;
  }
  RunResult scripted = demo_->Run(std::string(kLogin) + "{ESC}{ESC}", {{"TERM", "dumb"}});
  EXPECT_EQ(scripted.exit_code, 0) << Dump(scripted);
  EXPECT_NE(scripted.FirstShowing("Mozgásnem : 2322"), nullptr) << Dump(scripted);
}

// The name searches upper-case what is typed; the demo's names are in
// capitals, so each search finds its name and moves the browse onto it.
TEST_F(ProgramE2E, NameSearchesFindTheDemoNames) {
  const std::string items = std::string(kLogin) +
                            "{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}"
                            "{UNTIL Jól írta}i{ENTER}1030{ENTER}K{UNTIL Megnevezés szerint}";
  struct Case {
    const char* what;
    std::string keys;
    std::string row7;  // in the first row of the browse afterwards
  };
  const Case cases[] = {
      {"article by name", items + "3{UNTIL Megnev:}szaloncukor{ENTER}", "│ SZALONCUKOR ZSELÉS"},
      {"article by part names", items + "4{UNTIL Résznév1}cukor{ENTER}{ENTER}{ENTER}",
       "│ SZALONCUKOR ZSELÉS"},
      {"article by foreign name", items + "9{UNTIL Idegen}christmas{ENTER}",
       "│ SZALONCUKOR ZSELÉS"},
      {"partner by name",
       std::string(kLogin) + "{ENTER}{ENTER}00{ENTER}A{UNTIL KERESÉSI KULCSOK}2" +
           "{UNTIL PARTNERNÉV.:}kov{ENTER}",
       "│0002       │ KOVÁCS ÉS TÁRSA BT."},
  };
  for (const Case& c : cases) {
    RunResult r = demo_->Run(c.keys);
    EXPECT_EQ(r.exit_code, 99) << c.what << "\n" << Dump(r);
    EXPECT_EQ(r.FirstShowing("Nemlétező"), nullptr) << c.what << "\n" << Dump(r);
    ASSERT_NE(r.Last(), nullptr) << c.what;
    EXPECT_NE(r.Last()->Row(7).find(c.row7), std::string::npos) << c.what << "\n" << Dump(r);
  }
}

// Partial codes open the pickers: "23" the movement codes offered for
// invoices (from the first "23.." code), "0" the warehouses of the code
// dictionary with other dictionaries' rows dotted out.
TEST_F(ProgramE2E, PartialCodesOpenThePickers) {
  RunResult r = demo_->Run(std::string(kLogin) + "23{DEL}{DEL}{ENTER}{DOWN}{ENTER}0{DEL}{ENTER}{DOWN}{ENTER}");
  EXPECT_EQ(r.exit_code, 99) << Dump(r);
  const auto* mnem = r.FirstShowing("VÁLASZTHATÓ MOZGÁSNEM");
  ASSERT_NE(mnem, nullptr) << Dump(r);
  EXPECT_TRUE(mnem->Shows("2321")) << Dump(r);
  EXPECT_FALSE(mnem->Shows("7770")) << "codes of other selection groups are not offered";
  const auto* kod = r.FirstShowing("MEGNEVEZÉS");
  ASSERT_NE(kod, nullptr) << Dump(r);
  EXPECT_TRUE(kod->Shows("Műszaki raktár")) << Dump(r);
  ASSERT_NE(r.Last(), nullptr);
  EXPECT_NE(r.Last()->Row(5).find("Mozgásnem : 2322 Értékesítés számlával"), std::string::npos)
      << Dump(r);
  EXPECT_NE(r.Last()->Row(6).find("Raktár    : 02   Műszaki raktár"), std::string::npos) << Dump(r);
}

}  // namespace
}  // namespace qnb::shell
