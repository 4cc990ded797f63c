// The screen shell: start-up defaults, the page frame cell by cell (texts,
// columns, attributes of the palette entries), title placement, the menu and
// message lines, the key legends and the menu key wait.
#include <gtest/gtest.h>

#include <algorithm>

#include "data/clock.h"
#include "foundation/shell_frame.h"
#include "foundation/station.h"
#include "native/native_rig.h"
#include "native/utils.h"
#include "native/windows.h"
#include "support/runtime_rig.h"

namespace qnb::foundation {
namespace {

using data::Value;
using native::testing::Cp;

// Palette entries 0-9 of the test: all different, so a cell drawn with the
// wrong entry shows.
constexpr uint8_t kE[10] = {0x01, 0x12, 0x23, 0x34, 0x45, 0x56, 0x61, 0x17, 0x1e, 0x2f};
// The SCREEN value lists the same ten entries as kE in hexadecimal. Each palette entry the shell
// reads at start-up should therefore come out as the kE byte that the expected rows below use.
constexpr char kScreen[] = "S:01_12_23_34_45_56_61_17_1e_2f";

// A runtime rig with fixed surroundings: the SCREEN palette, station number 3 and a clock frozen
// at 2024-03-05 10:00. This makes the station cell and the date on row 1 predictable.
struct ShellRig : qnb::testing::RuntimeRig {
  Runtime& rt;

  explicit ShellRig(const std::string& script = "")
      : RuntimeRig(script, native::testing::NativeSetup()), rt(r()) {
    env["SCREEN"] = kScreen;
    // The station source answers 3. It shows as " 3" in the station cell of row 1 and as the text
    // "3" in the TI variable after start-up.
    rt.State<StationSource>().number = [] { return data::Result<int>(3); };
    data::ClockReading at;
    at.jdn = data::JdnFromYmd(2024, 3, 5);
    at.hour = 10;
    // Clock::Instance() is shared by the whole process. The destructor must go back to system
    // time, or later tests would still see the frozen date.
    data::Clock::Instance().SetFixed(at);
  }
  ~ShellRig() { data::Clock::Instance().UseSystemTime(); }

  // Declares `name` as a public variable holding `v`, because the shell routines read the user
  // texts and switches by name.
  void Set(const char* name, Value v) { ASSERT_TRUE(rt.vars().DeclarePublic(name, std::move(v)).ok()); }
};

// A row as expected: 80 code page 852 characters and 80 attributes.
struct Row {
  std::string text;
  std::string attrs;

  // The text is padded with spaces, or cut, to 80 columns, and every column gets `attr`. For
  // example, Row("", 0x07) is 80 spaces in attribute 0x07.
  Row(const std::string& cp852, uint8_t attr)
      : text(cp852), attrs(80, static_cast<char>(attr)) {
    text.resize(80, ' ');
  }
  // Puts a code page 852 text at `col`, in `attr`.
  Row& At(int col, const std::string& cp852, uint8_t attr) {
    // Writing stops at column 79, so a text running past the row is clipped rather than growing
    // it. For example, At(71, "Készítő") fills columns 71 to 77.
    for (size_t i = 0; i < cp852.size() && col + i < 80; ++i) {
      text[col + i] = cp852[i];
      attrs[col + i] = static_cast<char>(attr);
    }
    return *this;
  }
};

// Only the first byte of the code page 852 form is repeated. It therefore serves only for
// characters that are a single byte there, such as the box lines and the shade.
std::string Rep(const char* utf8_char, int n) {
  return std::string(static_cast<size_t>(n), Cp(utf8_char)[0]);
}

// Both texts go through UTF-8 so a mismatch prints readably. Attributes are checked column by
// column, and only the first differing column is reported to keep the output short.
void ExpectRow(const screen::Screen& s, int row, const Row& want) {
  std::string text, attrs;
  for (int c = 0; c < 80; ++c) {
    text.push_back(static_cast<char>(s.At(row, c).ch));
    attrs.push_back(static_cast<char>(s.At(row, c).attr));
  }
  EXPECT_EQ(data::Cp852ScreenToUtf8(text), data::Cp852ScreenToUtf8(want.text)) << "row " << row;
  for (int c = 0; c < 80; ++c) {
    if (attrs[c] != want.attrs[c]) {
      ADD_FAILURE() << "row " << row << " column " << c << ": attribute " << std::hex
                    << int(uint8_t(attrs[c])) << ", want " << int(uint8_t(want.attrs[c]));
      break;
    }
  }
}

std::string Memory(Runtime& rt) {
  // Free memory in KB, clamped to 0..999 and padded left to three places, which is the width the
  // frame leaves after the ╣ at column 60. For example, 640 gives "640", 5 gives "  5" and 1500
  // gives "999".
  return data::PadLeft(std::to_string(std::clamp(rt.con().FreeMemoryKb(), 0, 999)), 3);
}

TEST(ShellFrame, PageDrawnExactly) {
  ShellRig s;
  ASSERT_TRUE(MU_0_INI(s.rt).ok());
  s.Set("USR_RN", Value::Char("Kft"));
  s.Set("ALK_P0", Value::Char(Cp("Készítő")));
  s.Set("PR_GKNEV", Value::Char(Cp("  Kovács  ")));
  MU_PAGE(s.rt, Cp("Számla"));

  const uint8_t e0 = kE[0], e2 = kE[2], e3 = kE[3];
  // Row 0 is left untouched in the plain 0x07 attribute, while the rows the page owns use the
  // palette entries.
  ExpectRow(s.screen(), 0, Row("", 0x07));
  // The operator name "  Kovács  " is trimmed and boxed between ╣ and ╠ from column 3. The memory
  // figure follows the ╣ at 60, and the station and date start at 64.
  ExpectRow(s.screen(), 1,
            Row(Cp("╔") + Rep("═", 78) + Cp("╗"), e2)
                .At(3, Cp("╣Kovács╠"), e2)
                .At(60, Cp("╣") + Memory(s.rt), e2)
                .At(64, Cp("║ 3║2024.03.05╠"), e2));
  // Left text at 2, right text ending at 77, the title in the 64 columns
  // between them: 6 + 64 / 2 - 6 / 2 = 35.
  ExpectRow(s.screen(), 2,
            Row(Cp("║") + std::string(78, ' ') + Cp("║"), e2)
                .At(2, "Kft", e2)
                .At(71, Cp("Készítő"), e2)
                .At(35, Cp("SZÁMLA"), e3));
  ExpectRow(s.screen(), 3, Row(Cp("╚") + Rep("═", 78) + Cp("╝"), e2));
  // MU_PAGE fills the working area, rows 4 to 21, with the shade character in entry 0. Only
  // MU_FILL below blanks it.
  for (int r = 4; r <= 21; ++r) ExpectRow(s.screen(), r, Row(Rep("░", 80), e0));
  ExpectRow(s.screen(), 22, Row(Rep("═", 80), e2));
  // Rows 23 and 24, the menu line and the key legend line, start out blank in entry 2.
  ExpectRow(s.screen(), 23, Row("", e2));
  ExpectRow(s.screen(), 24, Row("", e2));
  // After MU_0_INI and MU_PAGE, century display is on, matching the four-digit year on row 1.
  EXPECT_TRUE(s.rt.con().century());

  MU_FILL(s.rt);
  for (int r = 4; r <= 21; ++r) ExpectRow(s.screen(), r, Row("", e0));
}

// Row 2 for the user texts and titles: the left text, the right text ending
// at column 77, the title upper-cased and centred in the gap (halves rounded
// down), or over the right text when it does not fit the gap.
TEST(ShellFrame, TitleLine) {
  struct Case {
    const char* what;
    const char* unit;  // AF_OSZTKOD, nullptr: does not exist
    std::string title;
    int title_col;  // where the title starts (-1: no title)
    bool right_kept;
  };
  // long65 is one column wider than the 64-column gap, and long90 is wider than the whole
  // 80-column row.
  const std::string long65(65, 'x'), long90(90, 'y');
  // The expected columns follow the rule above. For example, "Számla" is 6 wide, so 6 + 64 / 2 - 6
  // / 2 = 35. When the title is too wide, the gap extends over the right text, which is then not
  // drawn.
  const Case cases[] = {
      {"no title", nullptr, "", -1, true},
      {"unit appended", "  12 ", "", -1, true},
      {"even title", nullptr, "Számla", 35, true},
      {"odd title", nullptr, "Számlák", 34, true},  // 6 + 32 - 3.5 = 34.5
      {"unit shifts the gap", "12", "abcd", 37, true},  // start 9, width 61: 9 + 30.5 - 2
      {"title wider than the gap", nullptr, long65, 9, false},  // width 72: 6 + 36 - 32.5
      {"title wider than the row", nullptr, long90, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShellRig s;
    ASSERT_TRUE(MU_0_INI(s.rt).ok());
    s.Set("USR_RN", Value::Char("Kft"));
    s.Set("ALK_P0", Value::Char(Cp("Készítő")));
    // Both "  12 " and "12" give "Kft/12": the unit is trimmed and joined to the left text with a
    // slash.
    if (c.unit) s.Set("AF_OSZTKOD", Value::Char(c.unit));
    MU_PAGE(s.rt, Cp(c.title));

    const uint8_t e2 = kE[2], e3 = kE[3];
    Row want(Cp("║") + std::string(78, ' ') + Cp("║"), e2);
    want.At(2, c.unit ? "Kft/12" : "Kft", e2);
    if (c.right_kept) want.At(71, Cp("Készítő"), e2);
    if (c.title_col >= 0) {
      std::string upper = native::HUPPER(Cp(c.title));
      // The title is upper-cased with HUPPER and cut so it ends by column 78, before the right
      // border at 79. For example, long90 at column 1 keeps 78 characters.
      want.At(c.title_col, upper.substr(0, 79 - c.title_col), e3);
    }
    ExpectRow(s.screen(), 2, want);
  }
}

// Without MU_0_INI, MU_PAGE with no title takes its left and right texts from MEGR and KESZITO. A
// non-text PR_GKNEV leaves plain border lines where the operator box would be.
TEST(ShellFrame, PageTakesUserTextsFromTheCallersNames) {
  ShellRig s;
  ABLAK_DINI(s.rt);
  s.Set("MEGR", Value::Char("Megrendelo"));
  s.Set("KESZITO", Value::Char("Keszito"));
  s.Set("PR_GKNEV", Value::Num(5));  // not a text: no operator on row 1
  MU_PAGE(s.rt);
  EXPECT_EQ(s.screen().RowText(2).substr(2, 10), "Megrendelo");
  EXPECT_EQ(s.screen().RowText(2).substr(71, 7), "Keszito");
  EXPECT_EQ(s.screen().RowText(1).substr(3, 2), Rep("═", 2));
}

// The expected row is copied from the patterned screen, so any column MU_FUNC should not touch
// must keep its pattern. Each title is wrapped as ┤title├: 9 columns give column 35 and 4 give 38,
// consistent with (80 - width) / 2 rounded down.
TEST(ShellFrame, FunctionLine) {
  struct Case {
    std::string title;
    int col;
  };
  const Case cases[] = {{"", -1}, {" Teszt ", 35}, {"AB", 38}, {std::string(100, 'z'), 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("title '" + c.title + "'");
    ShellRig s;
    ABLAK_DINI(s.rt);
    s.Pattern();
    MU_FUNC(s.rt, c.title);
    Row want(s.screen().RowText(3), 0);
    for (int col = 0; col < 80; ++col) want.attrs[col] = static_cast<char>(s.screen().At(3, col).attr);
    want.At(1, Rep("═", 78), kE[2]);
    if (c.col >= 0) want.At(c.col, (Cp("┤") + c.title + Cp("├")).substr(0, 79 - c.col), kE[2]);
    ExpectRow(s.screen(), 3, want);
  }
}

// MENUKIIR takes the function title from the public FUNC variable, so "AB" lands at column 38 as
// in FunctionLine.
TEST(ShellFrame, MenuFuncRedrawsFromFunc) {
  ShellRig s;
  ABLAK_DINI(s.rt);
  s.Set("FUNC", Value::Char("AB"));
  MENUKIIR(s.rt);
  EXPECT_EQ(s.screen().RowText(3).substr(38, 4), Cp("┤AB├"));
}

// The menu line is centred with a fractional column truncated (MU_MENU) or
// with the integer half (MU_MENUS); they differ for odd lengths.
TEST(ShellFrame, MenuLines) {
  struct Case {
    const char* text;
    bool remembered;  // MU_MENUS
    int col;
  };
  // In "$1AB$0C", $1 and $0 switch the following text to entries 1 and 0 and take no columns,
  // leaving 3 visible characters. MU_MENU gives (80 - 3) / 2 = 38.5, truncated to 38. MU_MENUS
  // gives 40 - 3 / 2 = 39. For "ABCD" both give 38.
  const Case cases[] = {{"$1AB$0C", false, 38},
                        {"$1AB$0C", true, 39},
                        {"ABCD", false, 38},
                        {"ABCD", true, 38}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.remembered ? " MU_MENUS" : " MU_MENU"));
    ShellRig s;
    ABLAK_DINI(s.rt);
    if (c.remembered)
      MU_MENUS(s.rt, c.text);
    else
      MU_MENU(s.rt, c.text);
    // The rest of the menu line is in entry 7, the default for text without a $ code.
    Row want("", kE[7]);
    if (std::string(c.text) == "ABCD")
      want.At(c.col, "ABCD", kE[7]);
    else
      want.At(c.col, "AB", kE[1]).At(c.col + 2, "C", kE[0]);
    ExpectRow(s.screen(), 23, want);
  }
}

TEST(ShellFrame, MenuLineDrawnOnlyWhenItsTextChanges) {
  ShellRig s;
  ABLAK_DINI(s.rt);
  MU_MENUS(s.rt, "$1AB");
  // MU_MENUS keeps the last text in the public _MENUS_PRE. A call with the same text skips
  // drawing, which is why the planted X survives.
  EXPECT_EQ(s.rt.vars().Find("_MENUS_PRE")->str(), "$1AB");
  s.screen().Put(23, 0, 'X', 0x07);
  MU_MENUS(s.rt, "$1AB");
  EXPECT_EQ(s.screen().At(23, 0).ch, 'X') << "same text drawn again";
  MU_MENUS(s.rt, "$1AB ");  // differs, though the old text is a prefix of it
  EXPECT_EQ(s.screen().At(23, 0), (screen::Cell{' ', kE[7]}));
  // With no text, MU_MENUS blanks row 23 in entry 7.
  MU_MENUS(s.rt);
  ExpectRow(s.screen(), 23, Row("", kE[7]));
}

TEST(ShellFrame, MessageLine) {
  ShellRig s;
  ABLAK_DINI(s.rt);
  s.Pattern();
  // The cursor is placed away from row 23 to check that MU_UZENET puts it back afterwards.
  s.rt.con().SetPos(10, 11);
  MU_UZENET(s.rt, std::string(100, 'm'));
  Row want(s.screen().RowText(23), 0);
  for (int col = 0; col < 80; ++col) want.attrs[col] = static_cast<char>(s.screen().At(23, col).attr);
  // The prefix plus text is cut to 79 columns (7 + 72) in entry 0. Column 79 keeps the pattern
  // because the expected row is copied from the screen.
  want.At(0, Cp("ÜZENET:") + std::string(72, 'm'), kE[0]);
  ExpectRow(s.screen(), 23, want);
  EXPECT_EQ(s.rt.con().row(), 10);
  EXPECT_EQ(s.rt.con().col(), 11);

  UZENET(s.rt, Cp("rövid"));
  // UZENET pads the message with spaces to 79 columns, so a shorter message wipes the longer one.
  EXPECT_EQ(s.screen().RowText(23).substr(0, 79), Cp("ÜZENET:rövid") + std::string(67, ' '));
  MU_UZENET(s.rt);
  ExpectRow(s.screen(), 23, Row("", kE[0]));
}

TEST(ShellFrame, KeyLegends) {
  ShellRig s;
  ABLAK_DINI(s.rt);
  // Key symbols are drawn in entry 6 and their descriptions in entry 7.
  MU_ENES(s.rt);
  const std::string menu =
      " ↕ ↔   választás          ◄┘Enter  végrehajtás     Esc  vissza az elözö menühöz";
  EXPECT_EQ(native::testing::Cells(s.screen(), 24, 0, 79), menu);
  EXPECT_EQ(s.screen().At(24, 1).attr, kE[6]);
  EXPECT_EQ(s.screen().At(24, 7).attr, kE[7]);   // "választás"
  EXPECT_EQ(s.screen().At(24, 27).attr, kE[6]);  // "┘Enter"

  // The stuffed 'q' must be gone after ALSOSOR2, which empties the keyboard buffer along with
  // drawing the browse legend.
  s.rt.con().Stuff({'q'});
  ALSOSOR2(s.rt);
  const std::string browse =
      " ↕     pozicionálás     PgUp-PgDn  lapozás    (Ctrl), Home-End  oszlopváltás    ";
  EXPECT_EQ(native::testing::Cells(s.screen(), 24, 0, 80), browse);
  EXPECT_EQ(s.screen().At(24, 5).attr, kE[7]);
  EXPECT_EQ(s.screen().At(24, 25).attr, kE[6]);  // "PgUp-PgDn"
  EXPECT_EQ(s.rt.con().Inkey(), 0) << "the keyboard buffer is emptied";
}

TEST(ShellFrame, MenuKeyWaitSignalsEvery30Seconds) {
  // The script waits 65 seconds before typing x, so the wait passes the 30- and 60-second marks,
  // giving two beeps. The stuffed 'q' is discarded, so x is returned.
  ShellRig s("{WAIT 65000}x");
  s.rt.con().Stuff({'q'});
  EXPECT_EQ(MU_MENUI(s.rt), 'x');
  EXPECT_EQ(s.display->beeps, 2);
  EXPECT_TRUE(s.rt.con().cursor_on());
}

TEST(ShellFrame, StartupDefaults) {
  ShellRig s;
  // CONFIRM is switched on first to show that MU_0_INI turns it off, not just leaves it at the
  // default.
  s.rt.con().SetConfirm(true);
  ASSERT_TRUE(MU_0_INI(s.rt).ok());
  EXPECT_FALSE(s.rt.con().confirm());
  EXPECT_TRUE(s.rt.db().set_deleted());
  EXPECT_FALSE(s.rt.State<ShellSwitches>().bell);
  EXPECT_FALSE(s.rt.State<ShellSwitches>().exclusive);
  EXPECT_TRUE(s.rt.con().cursor_on());
  EXPECT_EQ(s.rt.con().colour(), "W/N,N/W");

  struct Var {
    const char* name;
    Value want;
  };
  const Var vars[] = {
      {"TI", Value::Char("3")},
      {"EXTD", Value::Char(".dbf")},
      {"EXT", Value::Char(".ntx")},
      {"PICD", Value::Char("'D'")},
      {"ZER_NAP", Value::Date(data::kEmptyDate)},
      {"JEL_NAP", Value::Date(data::JdnFromYmd(2024, 3, 5))},
      {"IDO_F", Value::Logical(false)},
      {"SET_CP__", Value::Char("P")},
      {"COL_F1", Value::Logical(true)},
      {"JO_CH", Value::Char(" ")},
      {"OK_USE", Value::Logical(true)},
      {"USR_RN", Value::Char("")},
      {"USR_HE", Value::Char("")},
      {"C_ARC", Value::Logical(false)},
      // say low/high four bits, get low/high four bits of the entries
      {"ALAHUZ", Value::Char("03/02,01/00")},
      {"ALAPSZIN", Value::Char("01/00,06/05")},
      {"FEJ_CIM", Value::Char("05/04,06/05")},
      {"FEJ_SZIN", Value::Char("03/02,06/05")},
      {"KER_SZIN", Value::Char("14/01,06/05")},
      {"MEN_COL", Value::Char("02/01,06/05")},
  };
  // Each variable must exist and be public. The DebugString comparison also checks the type, so TI
  // must be the text "3", not the number 3. JEL_NAP is the frozen clock date.
  for (const Var& v : vars) {
    const Value* got = s.rt.vars().Find(v.name);
    ASSERT_NE(got, nullptr) << v.name;
    EXPECT_EQ(s.rt.vars().ScopeOf(v.name), data::VarScope::kPublic) << v.name;
    EXPECT_EQ(got->DebugString(), v.want.DebugString()) << v.name;
  }
}

// When the station source fails, MU_0_INI returns its error kind and leaves TI empty, but still
// finishes the rest of start-up.
TEST(ShellFrame, StartupReportsAMissingStation) {
  ShellRig s;
  s.rt.State<StationSource>().number = [] {
    return data::Result<int>(data::MakeError(data::ErrorKind::kLockBusy, "station 3 is taken"));
  };
  data::Status st = MU_0_INI(s.rt);
  EXPECT_EQ(st.kind(), data::ErrorKind::kLockBusy);
  EXPECT_EQ(s.rt.vars().Find("TI")->str(), "");
  EXPECT_TRUE(s.rt.vars().Exists("ALAHUZ")) << "the rest of the start-up is done";
}

TEST(ShellFrame, FramedWindow) {
  ShellRig s;
  ABLAK_DINI(s.rt);
  s.Pattern();
  const std::string before = s.screen().Save();
  // Opens a window at row 5, column 10, with a single-line frame 6 columns wide and an interior in
  // entry 0. The returned handle is needed to close it again.
  int w = ABLAK_XQ(s.rt, 5, 10, 4, 6);
  EXPECT_EQ(s.screen().RowText(5).substr(10, 6), Cp("┌────┐"));
  EXPECT_EQ(s.screen().RowText(6).substr(10, 6), Cp("│    │"));
  EXPECT_EQ(s.screen().At(6, 12).attr, kE[0]);
  // Closing through the handle must restore the saved screen byte for byte.
  native::ABLAK_UNDQ(s.n(), w);
  EXPECT_EQ(s.screen().Save(), before);
}

TEST(ShellFrame, RoutinesThroughTheRegistry) {
  ShellRig s;
  ABLAK_DINI(s.rt);
  data::RoutineRegistry reg;
  // The registered routines take their arguments as Values. A wrong argument type, such as a
  // number for MU_FUNC's title, is rejected with kInvalidArgument instead of being drawn.
  RegisterShellRoutines(s.rt, reg);
  std::vector<Value> args{Value::Char("hello")};
  ASSERT_TRUE(reg.Call("MU_UZENET", args).ok());
  EXPECT_EQ(s.screen().RowText(23).substr(0, 12), Cp("ÜZENET:hello"));
  std::vector<Value> chs{Value::Num(13), Value::Char("^13^")};
  auto r = reg.Call("IN_CHS", chs);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->logical());
  std::vector<Value> bad{Value::Num(1)};
  EXPECT_EQ(reg.Call("MU_FUNC", bad).status().kind(), data::ErrorKind::kInvalidArgument);
  std::vector<Value> pict{Value::Char("abc")};
  // PICT_C gives one "!" for each character of a text, or n of them for a number.
  EXPECT_EQ(reg.Call("PICT_C", pict)->str(), "!!!");
}

}  // namespace
}  // namespace qnb::foundation
