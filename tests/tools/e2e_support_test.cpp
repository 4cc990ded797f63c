/*
 * Checks ParseScreenLog on a two-snapshot log. Each "=== screen" header carries the cursor row and
 * column and an optional braced mark, and is followed by 25 rows.
 */
#include "support/e2e.h"

#include <gtest/gtest.h>

namespace qnb::testing {
namespace {

TEST(ScreenLogParsing, SnapshotsWithCursorAndMarks) {
  std::string log = "=== screen 1 cursor 3,4\n";
  for (int i = 0; i < 25; ++i) log += "row" + std::to_string(i) + "\n";
  log += "=== screen 2 cursor 24,0 {UNTIL Kilépés}\n";
  // Only row 23 of the second screen has text, so Shows finds the word there but not in the first
  // screen.
  for (int i = 0; i < 25; ++i) log += (i == 23 ? " Felvitel  Kilépés" : "") + std::string("\n");
  auto s = ParseScreenLog(log);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].cursor_row, 3);
  EXPECT_EQ(s[0].cursor_col, 4);
  EXPECT_EQ(s[0].Row(24), "row24");
  EXPECT_EQ(s[1].mark, "{UNTIL Kilépés}");
  EXPECT_TRUE(s[1].Shows("Kilépés"));
  EXPECT_FALSE(s[0].Shows("Kilépés"));
}

}  // namespace
}  // namespace qnb::testing
