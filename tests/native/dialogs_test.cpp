// Message windows, choice windows, yes/no questions and the key help,
// driven by key scripts on a fake clock; the screen is checked as it was at
// each key wait and after the window is gone.
#include "native/dialogs.h"

#include <gtest/gtest.h>

#include "native/palette.h"
#include "native/windows.h"
#include "native_rig.h"
#include "screen/keys.h"

namespace qnb::native {
namespace {

using testing::Cells;
using testing::Cp;
using testing::Rig;

// Set 1 entries are 50..59 hex, so window colours are easy to tell.
void Init(Rig& rig) {
  ABLAK_INI(rig.n(), 0);
  for (int i = 0; i < 10; ++i) rig.n().palette.entries[10 + i] = static_cast<uint8_t>(0x50 + i);
}

std::string Repeat(const std::string& s, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += s;
  return out;
}

std::string Lines(int count) {
  std::string t = "T";
  for (int i = 1; i <= count; ++i) t += ";L" + std::string(i < 10 ? "0" : "") + std::to_string(i);
  return t;
}

TEST(Wmess, WindowLayoutAndRestore) {
  Rig rig("{ENTER}");
  Init(rig);
  Native& n = rig.n();
  rig.Pattern();
  const std::string before = rig.screen().Save();
  EXPECT_EQ(WMESS(n, "Hello;$3world"), screen::kKeyEnter);
  EXPECT_EQ(rig.screen().Save(), before);
  EXPECT_EQ(QK(n, 31), 0);

  ASSERT_EQ(rig.display->frames.size(), 1u);
  const screen::Screen& f = rig.display->frames[0];
  // 2 lines + frame + prompt row: 5 x 32, centred at row 10, column 24.
  EXPECT_EQ(Cells(f, 10, 24, 32), "╔" + Repeat("═", 30) + "╗");
  EXPECT_EQ(Cells(f, 11, 24, 32), "║Hello                         ║");
  EXPECT_EQ(Cells(f, 12, 24, 32), "║world                         ║");
  EXPECT_EQ(Cells(f, 13, 24, 32), "║ Kérem az ENTER-t megnyomni ! ║");
  EXPECT_EQ(f.At(10, 24).attr, 0x5A) << "frame in entry 2, bright";
  EXPECT_EQ(f.At(11, 25).attr, 0x50);
  EXPECT_EQ(f.At(12, 25).attr, 0x53) << "markup inside the text";
  EXPECT_EQ(f.At(13, 26).attr, 0x50);
  EXPECT_EQ(f.At(13, 35).attr, 0x58) << "ENTER bright";
  EXPECT_EQ(f.At(13, 40).attr, 0x50);
  EXPECT_EQ(n.palette.set, 0);
  EXPECT_EQ(n.palette.say, 0x07) << "caller's colours back";
}

TEST(Wmess, SignalsWhileWaiting) {
  struct {
    const char* keys;
    int result;
    int beeps;
  } cases[] = {
      {"{ENTER}", screen::kKeyEnter, 0},
      {"{ESC}", screen::kKeyEsc, 0},
      {"x{ENTER}", screen::kKeyEnter, 3},
      {"ab{ESC}", screen::kKeyEsc, 6},
      {"{WAIT 12000}{ENTER}", screen::kKeyEnter, 6},   // two 5-second waits end empty
      {"{WAIT 30000}{ENTER}", screen::kKeyEnter, 25},  // five of them, then the 1-second one
                                                        // (each signal lasts about two ticks)
      {"{WAIT 30000}x{ENTER}", screen::kKeyEnter, 28},
      {"{ALT-C}{ALT-D}{ENTER}", screen::kKeyEnter, 0},  // never returned, no signal
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    Rig rig(c.keys);
    Init(rig);
    EXPECT_EQ(WMESS(rig.n(), 3, 3, "Message"), c.result);
    EXPECT_EQ(rig.display->beeps, c.beeps);
  }
}

TEST(Wmess, SaveAndWaitFlags) {
  struct {
    const char* text;
    bool shadow;
    int top, left, height, width;  // of the frame left on the screen
  } cases[] = {
      {"#*a;", false, 11, 37, 3, 5},
      {"*#a;;b", false, 10, 37, 5, 5},
      {"#*$1abc", false, 11, 36, 3, 7},
      {"#*a", true, 10, 37, 3, 5},  // 4 x 6 with the shadow
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Rig rig;
    Init(rig);
    Native& n = rig.n();
    n.windows.shadow = c.shadow;
    rig.screen().Clear(0x1F);
    EXPECT_EQ(WMESS(n, c.text), 0);
    const screen::Screen& s = rig.screen();
    int bottom = c.top + c.height - 1, right = c.left + c.width - 1;
    EXPECT_EQ(Cells(s, c.top, c.left, 1), "╔");
    EXPECT_EQ(Cells(s, bottom, right, 1), "╝");
    EXPECT_EQ(Cells(s, c.top - 1, c.left, 1), " ");
    EXPECT_EQ(Cells(s, c.top, c.left - 1, 1), " ");
    if (c.shadow) {
      EXPECT_EQ(s.At(bottom + 1, right + 1).attr, 0x07);
      EXPECT_EQ(s.At(bottom, right + 1).attr, 0x07);
      EXPECT_EQ(s.At(c.top, right + 1).attr, 0x1F) << "shadow starts one row down";
      EXPECT_EQ(s.At(bottom + 1, c.left).attr, 0x1F) << "shadow starts one column in";
    } else {
      EXPECT_EQ(Cells(s, bottom + 1, right + 1, 1), " ");
    }
    EXPECT_EQ(QK(n, 9), 0) << "the window is freed";
    EXPECT_EQ(QK(n, 31), 0);
  }

  // "#" alone: drawn and removed at once, no key read.
  Rig rig("q");
  Init(rig);
  rig.Pattern();
  const std::string before = rig.screen().Save();
  EXPECT_EQ(WMESS(rig.n(), "#Working"), 0);
  EXPECT_EQ(rig.screen().Save(), before);
  EXPECT_EQ(rig.console->WaitKey(), 'q');

  // "*" alone waits, and the window stays on the screen afterwards.
  Rig kept("{ENTER}");
  Init(kept);
  EXPECT_EQ(WMESS(kept.n(), "*Done"), screen::kKeyEnter);
  EXPECT_TRUE(kept.screen().Shows("Done"));
}

// Windows never grow past the screen: longer lines are cut at the frame,
// lines that do not fit are left out, and the screen comes back whole.
TEST(Wmess, LongTextsAreCutAtTheFrame) {
  std::string many;
  for (int i = 0; i < 30; ++i)
    many += (i ? ";" : "") + std::string(100, static_cast<char>('a' + i % 26));
  Rig rig("{ENTER}{ENTER}");
  Init(rig);
  Native& n = rig.n();
  rig.Pattern();
  const std::string before = rig.screen().Save();
  EXPECT_EQ(WMESS(n, many), screen::kKeyEnter);
  EXPECT_EQ(rig.screen().Save(), before);
  const screen::Screen& f = rig.display->frames[0];
  EXPECT_EQ(Cells(f, 0, 0, 3), "╔══");
  EXPECT_EQ(Cells(f, 1, 77, 3), "aa║");
  EXPECT_EQ(Cells(f, 22, 77, 3), "vv║");
  EXPECT_EQ(Cells(f, 23, 26, 5), "Kérem") << "the prompt on the last inner row";
  EXPECT_EQ(Cells(f, 24, 78, 2), "═╝");

  EXPECT_EQ(WCASE(n, -1, -1, "Title;" + std::string(90, 'x') + ";short"), 1);
  EXPECT_EQ(rig.screen().Save(), before);
  const screen::Screen& g = rig.display->frames[1];
  EXPECT_EQ(Cells(g, 12, 0, 5), "║ ► x");
  EXPECT_EQ(Cells(g, 12, 77, 3), "xx║");
}

TEST(Wcase, WindowLayoutMarkersAndHotKeys) {
  Rig rig("{DOWN}{ENTER}");
  Init(rig);
  Native& n = rig.n();
  rig.Pattern();
  const std::string before = rig.screen().Save();
  EXPECT_EQ(WCASE(n, -1, -1, Cp("Cím;Egy;Kettő")), 2);
  EXPECT_EQ(rig.screen().Save(), before);

  ASSERT_EQ(rig.display->frames.size(), 2u);
  const screen::Screen& f = rig.display->frames[0];
  // 2 lines: 6 x 10 at row 9, column 35.
  EXPECT_EQ(Cells(f, 9, 35, 10), "╔════════╗");
  EXPECT_EQ(Cells(f, 10, 35, 10), "║  Cím   ║");
  EXPECT_EQ(Cells(f, 11, 35, 10), "╠────────╣");
  EXPECT_EQ(Cells(f, 12, 35, 10), "║ ► Egy  ║");
  EXPECT_EQ(Cells(f, 13, 35, 10), "║ ■ Kettő║");
  EXPECT_EQ(Cells(f, 14, 35, 10), "╚════════╝");
  EXPECT_EQ(f.At(9, 35).attr, 0x52);
  EXPECT_EQ(f.At(10, 38).attr, 0x51) << "title in entry 1";
  EXPECT_EQ(f.At(12, 37).attr, 0x56) << "highlight in entry 6";
  EXPECT_EQ(f.At(12, 39).attr, 0x5E) << "hot key bright";
  EXPECT_EQ(f.At(12, 40).attr, 0x56);
  EXPECT_EQ(f.At(13, 37).attr, 0x50);
  EXPECT_EQ(f.At(13, 39).attr, 0x58);
  const screen::Screen& g = rig.display->frames[1];
  EXPECT_EQ(Cells(g, 12, 35, 10), "║ ■ Egy  ║");
  EXPECT_EQ(Cells(g, 13, 35, 10), "║ ► Kettő║");
}

TEST(Wcase, ScrollingShowsTwelveLinesWithMarks) {
  std::string keys;
  for (int i = 0; i < 12; ++i) keys += "{DOWN}";
  Rig rig(keys + "{ENTER}");
  Init(rig);
  EXPECT_EQ(WCASE(rig.n(), -1, -1, Lines(20)), 13);
  ASSERT_EQ(rig.display->frames.size(), 13u);
  // 16 x 8 at row 4, column 36; lines on rows 7-18.
  const screen::Screen& first = rig.display->frames[11];
  EXPECT_EQ(Cells(first, 6, 36, 8), "╠──────╣");
  EXPECT_EQ(Cells(first, 7, 36, 8), "║ ■ L01║");
  EXPECT_EQ(Cells(first, 18, 36, 8), "║ ► L12║");
  EXPECT_EQ(Cells(first, 19, 36, 8), "╚↓↓↓═══╝");
  const screen::Screen& scrolled = rig.display->frames[12];
  EXPECT_EQ(Cells(scrolled, 6, 36, 8), "╠↑↑↑───╣");
  EXPECT_EQ(Cells(scrolled, 7, 36, 8), "║ ■ L02║");
  EXPECT_EQ(Cells(scrolled, 18, 36, 8), "║ ► L13║");
  EXPECT_EQ(Cells(scrolled, 19, 36, 8), "╚↓↓↓═══╝");
}

TEST(Wcase, KeysChooseLines) {
  std::string twelve_down, twelve_up;
  for (int i = 0; i < 12; ++i) twelve_down += "{DOWN}", twelve_up += "{UP}";
  struct {
    std::string text, keys;
    int result, beeps;
  } cases[] = {
      {Lines(20), "{ENTER}", 1, 0},
      {Lines(20), "{END}{ENTER}", 12, 0},
      {Lines(20), "{END}{DOWN}{ENTER}", 13, 0},
      {Lines(20), "{PGDN}{ENTER}", 20, 0},
      {Lines(20), "{PGDN}{DOWN}{ENTER}", 20, 0},  // the end: the highlight stays
      {Lines(20), "{PGDN}{UP}{ENTER}", 19, 0},
      {Lines(20), "{PGDN}{HOME}{ENTER}", 9, 0},
      {Lines(20), "{PGDN}{PGUP}{ENTER}", 1, 0},
      {Lines(20), "{CTRL-PGDN}{CTRL-HOME}{ENTER}", 1, 0},
      {Lines(20), "{CTRL-END}{ENTER}", 20, 0},
      {Lines(20), "{CTRL-PGUP}{ENTER}", 1, 0},
      {Lines(20), "{UP}{ENTER}", 1, 0},  // hidden lines below: no wrap
      {Lines(20), twelve_down + twelve_up + "{ENTER}", 1, 0},
      {Lines(3), "{UP}{ENTER}", 3, 0},  // all visible: wraps
      {Lines(3), "{DOWN}{DOWN}{DOWN}{ENTER}", 1, 0},
      {Lines(3), "{END}{HOME}{ENTER}", 1, 0},
      {"Fruit;Alma;Alkohol;Barack;Esc - vissza", "l", 2, 0},
      {"Fruit;Alma;Alkohol;Barack;Esc - vissza", "L", 2, 0},
      {"Fruit;Alma;Alkohol;Barack;Esc - vissza", "b", 3, 0},
      {"Fruit;Alma;Alkohol;Barack;Esc - vissza", "{ESC}", 4, 0},
      {"Fruit;Alma;Alkohol;Barack;Esc - vissza", "x{ENTER}", 1, 1},
      {"Fruit;Alma;Alkohol;Barack;Esc - vissza", "-{ENTER}", 1, 1},
      {"T;One;Two", "{ESC}{ENTER}", 1, 1},  // no Esc line: a signal
      {"T;1. egy;2. ketto", "2", 2, 0},
      {Cp("T;Ó;Ötös"), "t", 2, 0},  // accented letters are skipped
      {"*T;a;b", "{DOWN}{ENTER}", 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " keys " + c.keys);
    Rig rig(c.keys);
    Init(rig);
    EXPECT_EQ(WCASE(rig.n(), 2, 2, c.text), c.result);
    EXPECT_EQ(rig.display->beeps, c.beeps);
  }
}

TEST(Wcase, PreselectionAndSettingsLastOneCall) {
  Rig rig("{ENTER}{ENTER}{ENTER}{ESC}{ESC}{ENTER}");
  Init(rig);
  Native& n = rig.n();
  WCASE_X(n, 3);
  EXPECT_EQ(WCASE(n, 1, 1, "T;a;b;c;d"), 3);
  EXPECT_EQ(WCASE(n, 1, 1, "T;a;b;c;d"), 1) << "the next one starts on the first line";
  WCASE_X(n, 15);  // not on the first page
  EXPECT_EQ(WCASE(n, 1, 1, Lines(20)), 1);
  EXPECT_FALSE(WCASE_TF(n, 1, 1, true, "Sure?")) << "Esc answers no";
  EXPECT_EQ(rig.display->beeps, 0);
  EXPECT_EQ(WCASE(n, 1, 1, "T;a;nem"), 1) << "Esc means no only for one call";
  EXPECT_EQ(rig.display->beeps, 1);
  EXPECT_EQ(WCASE(n, 1, 1, "Only a title"), 0);
}

TEST(Wcase, YesNoAndConfirmation) {
  struct {
    bool first;
    const char* keys;
    bool result;
  } tf[] = {
      {true, "{ENTER}", true},
      {false, "{ENTER}", false},
      {true, "{ESC}", false},
      {false, "{ESC}", false},
      {false, "i", true},
      {true, "N", false},
      {true, "{DOWN}{ENTER}", false},
      {false, "{DOWN}{ENTER}", true},
  };
  for (const auto& c : tf) {
    SCOPED_TRACE(std::string(c.first ? "Igen first, " : "Nem first, ") + c.keys);
    Rig rig(c.keys);
    Init(rig);
    EXPECT_EQ(WCASE_TF(rig.n(), -1, -1, c.first, "Biztos?"), c.result);
    EXPECT_TRUE(rig.display->frames[0].Shows(c.first ? "\x10 Igen" : "\x10 Nem"));
    EXPECT_FALSE(rig.n().choice.esc_means_no);
  }
  struct {
    const char* keys;
    int result;
  } joe[] = {{"{ENTER}", 1}, {"i", 2}, {"n", 3}, {"{ESC}", 3}, {"m", 1}};
  for (const auto& c : joe) {
    SCOPED_TRACE(c.keys);
    Rig rig(c.keys);
    Init(rig);
    EXPECT_EQ(JOE_MIN(rig.n(), -1, -1), c.result);
    EXPECT_TRUE(rig.display->frames[0].Shows(Cp("Jól írta be az adatot ?")));
  }
}

TEST(Wcase, ColourResetAfterTheQuestion) {
  Rig rig("{ENTER}");
  Init(rig);
  Native& n = rig.n();
  COLOR_SG(n, 3, 4);
  EXPECT_TRUE(G_WCASE_TF(n, -1, -1, true, "Ok?"));
  EXPECT_EQ(n.palette.say, n.palette.entries[0]);
  EXPECT_EQ(n.palette.get, n.palette.entries[5]);
  EXPECT_EQ(rig.console->colour(), "07/00,01/07");
}

TEST(Wcase, ShadowAndTraceDisplay) {
  Rig rig("{ENTER}");
  rig.env["TRACE"] = "yes";
  Init(rig);
  Native& n = rig.n();
  n.windows.shadow = true;
  rig.Pattern();
  const std::string before = rig.screen().Save();
  EXPECT_EQ(WCASE(n, 5, 5, "T;a;b"), 1);
  const screen::Screen& f = rig.display->frames[0];
  EXPECT_EQ(Cells(f, 0, 3, 10), "0123456789") << "trace display";
  EXPECT_EQ(Cells(f, 0, 33, 10), "0123456789");
  // 6 x 6 content, 7 x 7 with the shadow.
  EXPECT_EQ(Cells(f, 5, 5, 6), "╔════╗");
  EXPECT_EQ(Cells(f, 10, 5, 6), "╚════╝");
  EXPECT_EQ(f.At(11, 6).attr, static_cast<uint8_t>(before[(11 * 80 + 6) * 2 + 1]) & 7);
  EXPECT_EQ(f.At(6, 11).attr, static_cast<uint8_t>(before[(6 * 80 + 11) * 2 + 1]) & 7);
  EXPECT_EQ(f.At(11, 5).attr, static_cast<uint8_t>(before[(11 * 80 + 5) * 2 + 1]));
  // Row 0 keeps the trace digits; the rest is as before.
  EXPECT_EQ(rig.screen().Save().substr(160), before.substr(160));
}

TEST(KeyHelp, ShownAfterThirtyIdleSeconds) {
  struct {
    const char* name;
    const char* keys;
    bool enabled;
    bool help_shown;
  } cases[] = {
      {"idle", "{WAIT 31500}b{ENTER}", true, true},
      {"switched off", "{WAIT 31500}b{ENTER}", false, false},
      {"space turns the automatic display off", " {WAIT 31500}b{ENTER}", true, false},
      {"idle 29 seconds", "{WAIT 29500}b{ENTER}", true, false},
      {"F1 shows it at once", "{F1}b{ENTER}", true, true},
      {"F1 after space", " {F1}b{ENTER}", true, true},
  };
  const std::string help = "HELP";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.keys);
    Init(rig);
    Native& n = rig.n();
    WHELP_SET(n, c.enabled);
    rig.Pattern();
    const std::string before = rig.screen().Save();
    // "b" chooses the second line, unless the help is up: then it closes
    // the help and is used up by it, and Enter chooses the first.
    EXPECT_EQ(WCASE(n, -1, -1, "T;a;b"), c.help_shown ? 1 : 2);
    EXPECT_EQ(rig.FrameShowing(help) != nullptr, c.help_shown);
    EXPECT_EQ(rig.screen().Save(), before);
    EXPECT_EQ(QK(n, 31), 0);
  }
}

TEST(KeyHelp, ClockClosingAndShadowToggle) {
  Rig rig("{F1}{WAIT 12500}{F1}{ALT-F10}{ENTER}");
  Init(rig);
  Native& n = rig.n();
  EXPECT_EQ(WCASE(n, -1, -1, "T;a;b"), 1);
  // The help shows the time (12:34:56 at the start) and refreshes it.
  const screen::Screen* shown = rig.FrameShowing("12:34:56");
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->Shows("HELP"));
  EXPECT_NE(rig.FrameShowing("12:34:57"), nullptr);
  EXPECT_NE(rig.FrameShowing("12:35:05"), nullptr);
  EXPECT_EQ(rig.FrameShowing("12:35:06"), nullptr) << "closed after 10 seconds";
  // Help lines and their colours.
  EXPECT_TRUE(shown->Shows(Cp("Enter     kiválasztás")));
  EXPECT_TRUE(shown->Shows(Cp("betüjel   kiválasztás")));
  EXPECT_TRUE(shown->Shows("\x18 \x19       fel-le"));
  EXPECT_TRUE(shown->Shows(Cp("Home End  első-utolsó")));
  // Alt-F10 in the second help closed it and switched shadows on, with a signal.
  EXPECT_TRUE(n.windows.shadow);
  EXPECT_EQ(rig.display->beeps, 1);
}

// An entry screen's key help: F1 in its fields and light-bar menus shows
// its text while the help is on; the key that closes the pop-up (ESC here)
// is used up by it, so it neither ends the read nor leaves the menu; the
// handler it replaced comes back when the screen closes.
TEST(KeyHelp, ScreenKeyHelpOnFieldsAndMenus) {
  struct {
    const char* name;
    bool enabled;
    const char* keys;
  } cases[] = {{"on", true, "{F1}{ESC}a{ENTER}{F1}{ESC}{DOWN}{ENTER}{F1}{ENTER}"},
               {"switched off", false, "{F1}a{ENTER}{F1}{DOWN}{ENTER}{F1}{ENTER}"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.keys);
    Init(rig);
    Native& n = rig.n();
    WHELP_SET(n, c.enabled);
    screen::Console& con = *rig.console;
    int outer = 0;
    con.SetKeyHandler(screen::kKeyF1, [&] { ++outer; });
    data::Value field = data::Value::Char("  ");
    {
      ScreenKeyHelp help(n, Cp("SÚGÓ: PRÓBA;;$6Enter$  a mező rendben, tovább a következőre;"));
      con.Get(screen::GetField::Bound(3, 3, &field, "XX"));
      con.Read();
      con.Prompt(23, 1, "Egy");
      con.Prompt(23, 10, "Ketto");
      EXPECT_EQ(con.MenuTo(1), 2);
    }
    EXPECT_EQ(field.str(), "a ") << "the key after the help reached the field";
    EXPECT_EQ(rig.FrameShowing(Cp("SÚGÓ: PRÓBA")) != nullptr, c.enabled);
    EXPECT_EQ(rig.FrameShowing(Cp("Enter  a mező rendben")) != nullptr, c.enabled);
    EXPECT_EQ(outer, 0);
    // The screen is closed: F1 reaches the handler it had before.
    con.Prompt(23, 1, "Egy");
    EXPECT_EQ(con.MenuTo(1), 1);
    EXPECT_EQ(outer, 1);
  }
}

TEST(KeyHelp, PlacedInsideTheScreen) {
  for (int t : {0, 1, 59, 3599, 45296, 86399}) {
    SCOPED_TRACE(t);
    Rig rig("{F1}");
    Init(rig);
    Native& n = rig.n();
    NativeOptions o = n.options();
    o.time_of_day = [t] { return t; };
    Native other(*rig.console, o);
    ABLAK_INI(other, 0);
    other.windows.shadow = t % 2 == 1;
    ShowKeyHelp(other);
    const screen::Screen& f = rig.display->frames.back();
    int top = -1, left = -1;
    for (int r = 0; r < 25 && top < 0; ++r) {
      size_t c = f.RowText(r).find("\xDA");  // top-left corner of the single frame
      if (c != std::string::npos) top = r, left = static_cast<int>(c);
    }
    ASSERT_GE(top, 0);
    int height = 8 + (other.windows.shadow ? 1 : 0), width = 23 + (other.windows.shadow ? 1 : 0);
    EXPECT_LE(top + height, 24);
    EXPECT_LE(left + width, 79);
  }
}

}  // namespace
}  // namespace qnb::native
