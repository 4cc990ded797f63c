// The picker window: the browse inside its frame ending on the caller's
// keys, and what closing it leaves (screen, lines, cursor).
#include "foundation/picker_window.h"

#include <gtest/gtest.h>

#include "foundation/workfiles.h"
#include "net_rig.h"
#include "screen/keys.h"

namespace qnb::foundation {
namespace {

using data::Value;
using testing::Cp;
using testing::NetRig;

constexpr int kTop = 5, kLeft = 10, kHeight = 8, kWidth = 30;
constexpr char kMenu[] = "$0<$1ENTER$0>-Kiválaszt <$1ESC$0>-Vissza";

// C:\T.DBF with the codes K1..K4, open in area 2 and selected.
void MakeT(NetRig& rig) {
  std::vector<std::vector<Value>> rows;
  for (const char* k : {"K1", "K2", "K3", "K4"}) rows.push_back({Value::Char(k)});
  rig.MakeTable("t.dbf", {{"KOD", 'C', 4, 0}}, rows);
  ASSERT_TRUE(rig.db.Select(2).ok());
  ASSERT_TRUE(rig.db.Use("C:\\T", "T", data::ShareMode::kShared).ok());
  RegisterWorkFileRoutines(rig.r());
}

screen::BrowseSpec Spec() {
  screen::BrowseSpec spec;
  spec.columns = {"kod"};
  spec.headings = {"KOD"};
  return spec;
}

// Each browse ends on ENTER, ESC or the caller's keys, inside the frame,
// with the table where the cursor left it and its area selected; nothing
// of the window stays once it is closed and the screen put back.
TEST(PickerWindow, BrowsesInTheFrameUntilTheCallersKeysAndLeavesNothing) {
  NetRig rig("{DOWN}a{DOWN}X{ENTER}");
  ASSERT_NO_FATAL_FAILURE(MakeT(rig));
  const std::string before = rig.console->SaveScreen();
  PickerWindow picker(rig.r(), kTop, kLeft, kHeight, kWidth, Cp(kMenu),
                      PickerWindow::Closing::kLinesFirst);
  EXPECT_EQ(rig.Row(23).find("<ENTER>-Kiválaszt <ESC>-Vissza"), size_t(25)) << rig.Row(23);
  EXPECT_EQ(rig.screen().RowText(kTop)[kLeft], Cp("┌")[0]);
  EXPECT_EQ(rig.screen().RowText(kTop + kHeight - 1)[kLeft + kWidth - 1], Cp("┘")[0]);

  EXPECT_EQ(picker.Browse(Spec(), ".A.a."), 'a');
  EXPECT_EQ(rig.db.cur().recno(), 2u);
  EXPECT_NE(rig.Row(kTop + 1).find("KOD"), std::string::npos) << "headings inside the frame";
  // X is no key of this browse: it goes on to ENTER.
  EXPECT_EQ(picker.Browse(Spec(), ".A.a."), screen::kKeyEnter);
  EXPECT_EQ(rig.db.cur().recno(), 3u);
  EXPECT_EQ(rig.db.current(), 2);

  picker.Close();
  picker.RestoreScreen();
  EXPECT_EQ(rig.console->SaveScreen(), before);
}

// A browse that cannot run (no table in the area) ends as ESC would.
TEST(PickerWindow, ABrowseThatCannotRunEndsWithEsc) {
  NetRig rig("{ENTER}");
  ASSERT_NO_FATAL_FAILURE(MakeT(rig));
  ASSERT_TRUE(rig.db.Select(3).ok());
  PickerWindow picker(rig.r(), kTop, kLeft, kHeight, kWidth, Cp(kMenu),
                      PickerWindow::Closing::kWindowFirst);
  EXPECT_EQ(picker.Browse(Spec(), ""), screen::kKeyEsc);
  EXPECT_EQ(rig.db.current(), 3);
  picker.Close();
  picker.RestoreScreen();
}

// Closing takes the window down and clears the menu line and row 24 in the
// order chosen; the cursor ends where the last step leaves it: closing the
// window puts it back where the menu line left it, a clear of row 24 at
// the start of row 24.
TEST(PickerWindow, TheClosingOrderDecidesWhereTheCursorEnds) {
  struct Case {
    PickerWindow::Closing closing;
    int row, col;
  };
  // The menu line: 30 characters centred on column 40, from column 25.
  const Case cases[] = {{PickerWindow::Closing::kLinesFirst, 23, 55},
                        {PickerWindow::Closing::kWindowFirst, 24, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.closing));
    NetRig rig;
    ASSERT_NO_FATAL_FAILURE(MakeT(rig));
    rig.console->SayText(24, 0, "legend");
    PickerWindow picker(rig.r(), kTop, kLeft, kHeight, kWidth, Cp(kMenu), c.closing);
    picker.Close();
    picker.Close();  // once only
    EXPECT_EQ(rig.Row(23), "");
    EXPECT_EQ(rig.Row(24), "");
    EXPECT_EQ(rig.Row(kTop), "") << "the window is gone";
    EXPECT_EQ(rig.screen().cursor_row(), c.row);
    EXPECT_EQ(rig.screen().cursor_col(), c.col);
  }
}

}  // namespace
}  // namespace qnb::foundation
