// Window stack: placement, restore byte for byte (shadows and screen edges
// included), frames and outline highlight, the save pool and its
// compaction, the fatal stops.
#include "native/windows.h"

#include <gtest/gtest.h>

#include "native/palette.h"
#include "native_rig.h"

namespace qnb::native {
namespace {

using testing::Cells;
using testing::Cp;
using testing::ExitCode;
using testing::Rig;

struct Placement {
  int top, left, height, width;
  bool shadow;
};

// Every placement, alone and nested inside a centred window, leaves the
// screen and the cursor exactly as they were once its windows are removed,
// after filling, framing and highlighting them. Cells off the screen are
// never written and the cells inside are.
TEST(Windows, RemovalRestoresTheScreenExactly) {
  // Worked centring: {-1, -1, 9, 40} gives (25 - 9) / 2 = 8 and (80 - 40) / 2 = 20. {-1, -1, 30,
  // 100} gives (25 - 30) / 2 = -2 and (80 - 100) / 2 = -10, because C++ division truncates toward
  // zero, so the window starts above and left of the screen.
  const Placement cases[] = {
      {-1, -1, 9, 40, false},    // centred: row 8, column 20
      {0, 0, 25, 80, false},     // the whole screen
      {20, 70, 10, 20, false},   // hangs over the bottom right corner
      {23, 5, 1, 1, false},      // one cell
      {3, 3, 6, 12, true},       // with a shadow
      {22, 75, 6, 8, true},      // shadow off the edge
      {-1, -1, 30, 100, false},  // larger than the screen, centred off both edges
  };
  for (const Placement& p : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "top " << p.top << " left " << p.left << " height " << p.height << " width "
                 << p.width << " shadow " << p.shadow);
    // A fresh Rig for each case, so no window, saved area or cursor position carries over from the
    // previous placement.
    Rig rig;
    Native& n = rig.n();
    ABLAK_INI(n, 0);
    // The pattern makes every cell differ, so a restore that puts back the wrong bytes is caught;
    // the cursor at 7,11 is checked again at the end.
    rig.Pattern();
    rig.console->SetPos(7, 11);
    const std::string before = rig.screen().Save();

    // The outer centred window is filled with dots, so the inner window's restore must give back
    // the outer window's filling and not the original pattern.
    int outer = ABLAK_DEFQ(n, -1, -1, 11, 50);
    ABLAK_FILL(n, '.');
    rig.console->SetPos(2, 2);
    const std::string middle = rig.screen().Save();

    // The shadow flag must be set before ABLAK_DEFQ, because the shadow belongs to the window
    // being defined.
    n.windows.shadow = p.shadow;
    int w = ABLAK_DEFQ(n, p.top, p.left, p.height, p.width);
    ShadowBegin(n);
    n.palette.say = 0x1E;
    ABLAK_FILL(n, '#');
    ABLAK_BOXX(n);
    ABLAK_BOXA(n, true);
    ShadowEnd(n);
    // For a centred placement, the values read back with codes 1 and 2 are checked against the
    // centring formula; otherwise they are the requested top and left.
    int top = QK(n, 1), left = QK(n, 2);
    if (p.top < 0) {
      EXPECT_EQ(top, (25 - p.height) / 2);
    }
    if (p.left < 0) {
      EXPECT_EQ(left, (80 - p.width) / 2);
    }
    // The window's on-screen cells changed; the rest did not.
    std::string drawn = rig.screen().Save();
    // Only cells outside the requested rectangle are asserted here. With a shadow, the darkened
    // last row and column fall inside the requested height and width, so they never count as
    // outside.
    for (int r = 0; r < 25; ++r) {
      for (int c = 0; c < 80; ++c) {
        bool inside = r >= top && r < top + p.height && c >= left && c < left + p.width;
        // Save holds two bytes per cell, character then attribute, row by row: cell 1,3 starts at
        // byte (1 * 80 + 3) * 2 = 166.
        size_t at = (r * 80 + c) * 2;
        if (!inside) {
          ASSERT_EQ(drawn.substr(at, 2), middle.substr(at, 2)) << "outside cell " << r << "," << c;
        }
      }
    }
    // Removing the inner window must put back the outer window's cells, the cursor at 2,2 and the
    // outer window as current.
    ABLAK_UNDQ(n, w);
    EXPECT_EQ(rig.screen().Save(), middle);
    EXPECT_EQ(rig.console->row(), 2);
    EXPECT_EQ(rig.console->col(), 2);
    EXPECT_EQ(QK(n, 0), outer);

    // Removing the outer window must then restore the original pattern and cursor, and leave code
    // 31 at 0.
    ABLAK_UNDQ(n, outer);
    EXPECT_EQ(rig.screen().Save(), before);
    EXPECT_EQ(rig.console->row(), 7);
    EXPECT_EQ(rig.console->col(), 11);
    EXPECT_EQ(QK(n, 31), 0) << "position stack emptied";
  }
}

// The window covers rows 5 to 8 and columns 10 to 15. With a shadow, its last row and column are
// darkened in place and the usable size shrinks by one each way.
TEST(Windows, ShadowDarkensTheLastRowAndColumnAndShrinksTheWindow) {
  Rig rig;
  Native& n = rig.n();
  ABLAK_INI(n, 0);
  rig.Pattern();
  const std::string before = rig.screen().Save();
  n.windows.shadow = true;
  ABLAK_DEFQ(n, 5, 10, 4, 6);
  ShadowBegin(n);
  // The expected 3 and 5 are the defined height 4 and width 6 minus the shadow row and column.
  EXPECT_EQ(QK(n, 3), 3);
  EXPECT_EQ(QK(n, 4), 5);
  // Reads the attribute byte, the odd one of each cell, from the screen as it was before the
  // window.
  auto at = [&](int r, int c) { return static_cast<uint8_t>(before[(r * 80 + c) * 2 + 1]); };
  for (int c = 10; c <= 15; ++c) {
    // On the bottom row, column 10 keeps its attribute; columns 11 to 15 keep only their low three
    // bits. The characters are never changed.
    uint8_t want = c == 10 ? at(8, c) : at(8, c) & 7;  // bottom row from left + 1
    EXPECT_EQ(rig.screen().At(8, c).attr, want) << "bottom row column " << c;
    EXPECT_EQ(rig.screen().At(8, c).ch, static_cast<uint8_t>(before[(8 * 80 + c) * 2]));
  }
  for (int r = 5; r <= 8; ++r) {
    // The right column is darkened from row 6 down; row 5, the window's top, keeps its attribute.
    uint8_t want = r == 5 ? at(r, 15) : at(r, 15) & 7;  // right column from top + 1
    EXPECT_EQ(rig.screen().At(r, 15).attr, want) << "right column row " << r;
  }
}

// ABLAK_DEFW defines window 0 without saving the screen under it, which is why code 6 reads 0
// here.
TEST(Windows, QueriesDescribeTheCurrentWindow) {
  Rig rig;
  Native& n = rig.n();
  ABLAK_INI(n, 0);
  ABLAK_DEFW(n, 4, 0, 18, 80);
  struct {
    int code, want;
  } cases[] = {
      {0, 0},     {1, 4},     {2, 0},   {3, 18},  {4, 80},  {5, 21},  {6, 0},  {9, 1},
      {10, 0x07}, {11, 0x71}, {22, 25}, {23, 80}, {41, 16}, {42, 78}, {51, 5}, {52, 1},
      {53, 20},   {54, 78},   {55, 20}, {8, 0},   {99, 0},  {-1, 0},
  };
  for (auto c : cases) EXPECT_EQ(QK(n, c.code), c.want) << "QK(" << c.code << ")";
  // A 2 by 10 saved window takes 2 * 10 * 2 = 40 bytes of the pool, and becomes the current
  // window, number 1.
  ABLAK_DEFQ(n, 0, 0, 2, 10);
  EXPECT_EQ(QK(n, 6), 40);
  EXPECT_EQ(QK(n, 0), 1);
  EXPECT_EQ(QK(n, 9), 2);
  // Selecting window 0 makes its values current again. Selecting 32, past the table, is expected
  // to change nothing, and the following -1 leaves code 0 reading 0.
  ABLAK_SEL(n, 0);
  EXPECT_EQ(QK(n, 1), 4);
  ABLAK_SEL(n, 32);  // ignored
  ABLAK_SEL(n, -1);
  EXPECT_EQ(QK(n, 0), 0);
}

// The window covers rows 2 to 5 and columns 3 to 8. Cells reads 8 cells from column 2, so the
// blank cell on each side checks that nothing is drawn outside.
TEST(Windows, FramesFillsAndOutlineHighlight) {
  Rig rig;
  Native& n = rig.n();
  ABLAK_INI(n, 0);
  ABLAK_DEFW(n, 2, 3, 4, 6);
  n.palette.say = 0x17;
  ABLAK_FILL(n, 'x');
  // The second fill only changes the interior; the x of the first fill survives only where a frame
  // later covers it.
  ABLAK_FIL2(n, '.');
  ABLAK_BOX(n);
  const screen::Screen& s = rig.screen();
  // The single frame covers the outer ring of the window, leaving a 2 by 4 interior of dots.
  EXPECT_EQ(Cells(s, 2, 2, 8), " ┌────┐ ");
  EXPECT_EQ(Cells(s, 3, 2, 8), " │....│ ");
  EXPECT_EQ(Cells(s, 5, 2, 8), " └────┘ ");
  ABLAK_BOXD(n);
  EXPECT_EQ(Cells(s, 2, 2, 8), " ╔════╗ ");
  EXPECT_EQ(Cells(s, 4, 2, 8), " ║....║ ");
  EXPECT_EQ(Cells(s, 5, 2, 8), " ╚════╝ ");

  const std::string framed = rig.screen().Save();
  // Highlighting is expected to change the attribute of the outline cells only, 0x17 to 0x1F,
  // leaving the interior at 0x17.
  ABLAK_BOXA(n, true);
  for (int r = 2; r <= 5; ++r) {
    for (int c = 3; c <= 8; ++c) {
      bool outline = r == 2 || r == 5 || c == 3 || c == 8;
      EXPECT_EQ(rig.screen().At(r, c).attr, outline ? 0x1F : 0x17) << r << "," << c;
    }
  }
  // Turning the highlight off must give back the framed screen byte for byte.
  ABLAK_BOXA(n, false);
  EXPECT_EQ(rig.screen().Save(), framed);
}

// Saved areas are moved down when an allocation does not fit behind the
// used mark; every restore afterwards still puts back its own cells.
TEST(Windows, CompactionMovesSavedAreasAndRestoresStayExact) {
  Rig rig;
  Native& n = rig.n();
  ABLAK_INI(n, 0);
  rig.Pattern();
  const std::string original = rig.screen().Save();

  // Defining and then removing a 5 by 20 window leaves a 200-byte hole at the start of the pool,
  // because removal does not lower the used mark.
  int a = ABLAK_DEFQ(n, 0, 0, 5, 20);  // 200 bytes at 0
  ABLAK_UNDQ(n, a);
  EXPECT_EQ(QK(n, 6), 200) << "removal does not lower the used mark";

  std::vector<std::string> under;
  std::vector<int> wins;
  // Each full-screen window saves 25 * 80 * 2 = 4000 bytes, so three of them raise the mark from
  // 200 to 12200.
  for (char fill : {'1', '2', '3'}) {
    under.push_back(rig.screen().Save());
    wins.push_back(ABLAK_DEFQ(n, 0, 0, 25, 80));
    ABLAK_FILL(n, static_cast<uint8_t>(fill));
  }
  EXPECT_EQ(QK(n, 6), 12200);
  under.push_back(rig.screen().Save());
  // 25 * 58 * 2 = 2900 bytes do not fit after 12200, since the limit test shows a fourth 4000-byte
  // save overflowing the pool. Compaction slides the three saves down by 200 to 0, 4000 and 8000.
  // The new area then goes at 12000, and the mark ends at 14900.
  wins.push_back(ABLAK_DEFQ(n, 0, 0, 25, 58));  // 2900 bytes: fits only after compaction
  EXPECT_EQ(QK(n, 6), 14900);
  EXPECT_EQ(n.windows.table[wins[0]].save_offset, 0);
  EXPECT_EQ(n.windows.table[wins[1]].save_offset, 4000);
  EXPECT_EQ(n.windows.table[wins[2]].save_offset, 8000);
  EXPECT_EQ(n.windows.table[wins[3]].save_offset, 12000);
  ABLAK_FILL(n, '4');

  // Windows are removed innermost first, and each restore must match the screen saved just before
  // that window was defined, even for areas that compaction moved.
  for (int i = 3; i >= 0; --i) {
    ABLAK_UNDQ(n, wins[i]);
    EXPECT_EQ(rig.screen().Save(), under[i]) << "after removing window " << i;
  }
  EXPECT_EQ(rig.screen().Save(), original);
}

// Each case drives the window code into a fatal stop and checks the message, its colours, the beep
// and the wait for a key.
TEST(Windows, PoolAndTableLimitsStopTheProgram) {
  struct Case {
    const char* name;
    std::function<void(Native&)> run;
    std::string message;
  };
  const Case cases[] = {
      {"33rd window",
       [](Native& n) {
         // 32 one-cell windows fill numbers 0 to 31, and the next definition needs a 33rd number.
         for (int i = 0; i < 32; ++i) ABLAK_DEFW(n, i % 25, 0, 1, 1);
         ABLAK_DEFW(n, 0, 0, 1, 1);
       },
       Cp("Nincs szabad ablak sorszám")},
      {"fourth full-screen save",
       [](Native& n) {
         // Three full-screen saves take 12000 bytes; the fourth would need 16000.
         for (int i = 0; i < 4; ++i) ABLAK_DEFQ(n, 0, 0, 25, 80);
       },
       Cp("Ablak memória megtelt !")},
      {"save larger than the pool", [](Native& n) { ABLAK_DEFQ(n, 0, 0, 100, 100); },
       Cp("Ablak memória megtelt !")},
      {"removal without a definition", [](Native& n) { ABLAK_UNDQ(n, 0); },
       "MODUL EXT_C1 : Stack empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The queued key 'x' ends the wait that the stop makes before exiting.
    Rig rig("x");
    Native& n = rig.n();
    ABLAK_INI(n, 0);
    EXPECT_EQ(ExitCode([&] { c.run(n); }), kFatalExitCode);
    const screen::Screen& s = rig.screen();
    // Row 0 starts with "ABORT : " in attribute 0x0F, all 8 of its characters; the message itself
    // starts in 0x07.
    EXPECT_EQ(s.RowText(0).substr(0, 8 + c.message.size()), "ABORT : " + c.message);
    for (int col = 0; col < 8; ++col) EXPECT_EQ(s.At(0, col).attr, 0x0F);
    EXPECT_EQ(s.At(0, 8).attr, 0x07);
    EXPECT_EQ(rig.display->beeps, 1);
    EXPECT_EQ(rig.console->LastKey(), 'x') << "waits for a key before ending";
  }
}

TEST(Windows, PoolFullListsTheWindowTable) {
  Rig rig("x");
  Native& n = rig.n();
  ABLAK_INI(n, 0);
  // The fourth full-screen save overflows and the stop lists the window table before exiting.
  EXPECT_EQ(ExitCode([&] {
              for (int i = 0; i < 4; ++i) ABLAK_DEFQ(n, 0, 0, 25, 80);
            }),
            kFatalExitCode);
  // number, top, left, width, height, save size ("**": wider than 2).
  EXPECT_EQ(rig.screen().RowText(1).substr(5, 17), " 0  0  0 80 25 **");
  EXPECT_EQ(rig.screen().RowText(4).substr(5, 17), " 3  0  0 80 25  0");
  // Windows 0 to 2 hold 4000-byte saves, too wide for the two-character field, so they show "**".
  // Window 3, the failed request, lists a size of 0. The entry for window 16 is expected beside
  // window 0 on row 1, at column 45, with every value 0.
  EXPECT_EQ(rig.screen().RowText(1).substr(45, 17), "16  0  0  0  0  0");
}

// Releasing the pool and defining a window afterwards must still restore the screen exactly.
TEST(Windows, ReleasingThePoolAndInitialisingAgain) {
  Rig rig;
  Native& n = rig.n();
  ABLAK_INI(n, 0);
  int w = ABLAK_DEFQ(n, 0, 0, 2, 2);
  ABLAK_UNDQ(n, w);
  // ABLAK_INI with 1 is expected to free the pool; the next ABLAK_DEFQ has to allocate it again.
  ABLAK_INI(n, 1);
  EXPECT_TRUE(n.windows.pool.empty());
  rig.Pattern();
  const std::string before = rig.screen().Save();
  w = ABLAK_DEFQ(n, 1, 1, 3, 3);  // the pool comes back on demand
  ABLAK_FILL(n, 'z');
  ABLAK_UNDQ(n, w);
  EXPECT_EQ(rig.screen().Save(), before);
}

}  // namespace
}  // namespace qnb::native
