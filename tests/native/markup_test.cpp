// Markup writer codes, visible length, cuts at the screen edge, the message
// row with its carried-over attribute and its save/restore.
#include "native/markup.h"

#include <gtest/gtest.h>

#include "native/windows.h"
#include "native_rig.h"

namespace qnb::native {
namespace {

using testing::Cells;
using testing::Rig;

// Set 0 entries are 30..39 hex, set 1 entries 50..59 hex.
void KnownPalette(Native& n) {
  for (int i = 0; i < 10; ++i) {
    // Entries 20 to 29 keep whatever the Native started with; no case here selects them.
    n.palette.entries[i] = static_cast<uint8_t>(0x30 + i);
    n.palette.entries[10 + i] = static_cast<uint8_t>(0x50 + i);
  }
}

std::string Attrs(const screen::Screen& s, int row, int col, int count) {
  std::string out;
  // Two hex digits plus the terminating NUL fit in four bytes.
  char buf[4];
  for (int i = 0; i < count; ++i) {
    // Each attribute becomes two upper-case hex digits, and the digit pairs are separated by
    // single blanks.
    std::snprintf(buf, sizeof buf, "%02X", s.At(row, col + i).attr);
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

TEST(Markup, CodesColoursAndLengths) {
  struct Case {
    std::string text;
    uint8_t say;  // say attribute before
    int set;      // current palette set
    int col;      // where the text starts (row 3)
    bool trace;
    const char* cells;  // what the row shows from `col` (UTF-8)
    const char* attrs;  // their attributes
    int len;            // RGB_LEN
    // The value is the start column plus the visible length: 2 + 2 = 4 for "$$a$9b", and 76 + 8 =
    // 84 for the row-edge case.
    int stop;           // QK(21) afterwards
    // Byte F0h rings the bell, takes no cell and adds nothing to RGB_LEN.
    int beeps;
  };
  const Case cases[] = {
      {"$0<$1ENTER$>", 0x07, 0, 0, false, "<ENTER>", "30 31 31 31 31 31 30", 7, 7, 0},
      {"$0<$1ENTER$>", 0x07, 1, 0, false, "<ENTER>", "50 51 51 51 51 51 50", 7, 7, 0},
      {"$$a$9b", 0x07, 0, 2, false, "ab", "30 39", 2, 4, 0},
      {"a~+b~-c~!d~!e", 0x17, 0, 0, false, "abcde", "17 1F 17 1F 17", 5, 5, 0},
      {"~#x", 0x1F, 0, 0, false, "x", "79", 1, 1, 0},
      {"~#x", 0x9E, 0, 0, false, "x", "E9", 1, 1, 0},
      {"~~x~y", 0x1F, 0, 0, false, "xy", "07 07", 2, 2, 0},
      {"$3~=5x$5y", 0x07, 0, 0, false, "xy", "33 33", 2, 2, 0},
      {"~=x", 0x07, 0, 0, false, "=x", "07 07", 2, 2, 0},
      {"ab$", 0x07, 0, 0, false, "ab", "07 07", 2, 2, 0},
      {"ab~", 0x07, 0, 0, false, "ab", "07 07", 2, 2, 0},
      {"a\xF0"
       "b",
       0x07, 0, 0, false, "ab", "07 07", 2, 2, 1},
      {"@abc", 0x07, 0, 0, true, "abc", "07 07 07", 3, 3, 0},
      {"abcdefgh", 0x07, 0, 76, false, "abcd", "07 07 07 07", 8, 84, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\" from column " + std::to_string(c.col));
    Rig rig;
    Native& n = rig.n();
    KnownPalette(n);
    n.palette.say = c.say;
    n.palette.set = c.set;
    n.trace = c.trace;
    // Set 1 moves each chosen entry from 3xh to 5xh, so the same text shows in different
    // attributes. A trailing '$' or '~' with nothing after it shows nothing.
    RGB_SAY(n, 3, c.col, c.text);
    // Each attribute takes three characters of c.attrs, including the blank after it, except the
    // last. For example, "30 39" is 5 characters, (5 + 1) / 3 = 2 cells.
    int count = static_cast<int>(std::string_view(c.attrs).size() + 1) / 3;
    EXPECT_EQ(Cells(rig.screen(), 3, c.col, count), c.cells);
    EXPECT_EQ(Attrs(rig.screen(), 3, c.col, count), c.attrs);
    // The text from column 76 shows only "abcd". The rest is cut at column 79 and never reaches
    // row 4.
    EXPECT_EQ(rig.screen().RowText(4), std::string(80, ' ')) << "nothing wraps";
    EXPECT_EQ(RGB_LEN(c.text), c.len);
    EXPECT_EQ(QK(n, 20), 3);
    EXPECT_EQ(QK(n, 21), c.stop);
    EXPECT_EQ(rig.console->row(), 3);
    // The cursor stops at column 79 even when QK(21) reports a column past the edge, such as 84.
    EXPECT_EQ(rig.console->col(), std::min(c.stop, 79));
    EXPECT_EQ(rig.display->beeps, c.beeps);
    // The say attribute follows the last cell written, so a colour code inside the text stays in
    // effect after the call.
    EXPECT_EQ(n.palette.say, rig.screen().At(3, c.col + count - 1).attr)
        << "the say attribute is left as the text ended";
  }
}

TEST(Markup, TraceOnlyTextAndStoredEntry) {
  Rig rig;
  Native& n = rig.n();
  KnownPalette(n);
  // With trace off, a leading '@' hides the whole text. In the first test, "@abc" shows with trace
  // on.
  RGB_SAY(n, 0, 0, "@hidden");
  EXPECT_EQ(rig.screen().RowText(0), std::string(80, ' '));
  n.palette.set = 1;
  // Set 1 entry 4 is 54h, '~+' raises it to 5Ch, and '~=7' stores that in entry 10 + 7 = 17 of set
  // 1.
  RGB_SAY(n, 0, 0, "$4~+~=7");
  // Entry 7 of set 0 keeps its 37h.
  EXPECT_EQ(n.palette.entries[17], 0x5C) << "~= stores into the current set";
  EXPECT_EQ(n.palette.entries[7], 0x37);
  EXPECT_EQ(RGB_LEN(""), 0);
}

TEST(Markup, BlankRestOfRowContinuesAtColumnZero) {
  Rig rig;
  Native& n = rig.n();
  // The pattern lets the test see which cells of row 6 were left alone.
  rig.Pattern();
  const std::string row_before = rig.screen().RowText(6);
  n.palette.say = 0x1E;
  // From column 5, "ab" fills columns 5 and 6. EAh then blanks columns 7 to 79 in the say
  // attribute 1Eh, and "cd" goes on at column 0.
  RGB_SAY(n, 6, 5,
          "ab\xEA"
          "cd");
  const std::string row = rig.screen().RowText(6);
  EXPECT_EQ(row.substr(0, 2), "cd");
  // Columns 2 to 4 lie between the end of "cd" and the start of "ab", so they keep the pattern.
  EXPECT_EQ(row.substr(2, 3), row_before.substr(2, 3));
  EXPECT_EQ(row.substr(5, 2), "ab");
  EXPECT_EQ(row.substr(7), std::string(73, ' '));
  EXPECT_EQ(rig.screen().At(6, 79).attr, 0x1E);
  // EAh counts as one in the length, giving 2 + 1 + 2 = 5.
  EXPECT_EQ(RGB_LEN("ab\xEA"
                    "cd"),
            5);
  // After "cd" the next column is 2.
  EXPECT_EQ(QK(n, 21), 2);
}

TEST(Markup, MessageRowTakesItsAttributeOnceAndCarriesItOver) {
  Rig rig;
  Native& n = rig.n();
  KnownPalette(n);
  rig.Pattern();
  n.palette.say = 0x1E;
  MSOR_24(n, "$2hello");
  EXPECT_EQ(rig.screen().RowText(24), "hello" + std::string(75, ' '));
  // 'o' at column 4 has entry 2's attribute 32h, while the cleared cells after it have 1Eh.
  EXPECT_EQ(Attrs(rig.screen(), 24, 4, 3), "32 1E 1E") << "cleared in the say attribute";

  n.palette.say = 0x07;  // the row keeps the attribute the last text ended with
  MSOR_24(n, "x");
  EXPECT_EQ(rig.screen().RowText(24), "x" + std::string(79, ' '));
  // The row is cleared in 32h, the attribute the previous text ended with, and not in the new say
  // attribute 07h.
  EXPECT_EQ(Attrs(rig.screen(), 24, 0, 2), "32 32");

  MSOR_24(n,
          "\x9B"
          "abcd");
  // 9Bh centres the text: (80 - 4) / 2 = 38, so "abcd" fills columns 38 to 41.
  EXPECT_EQ(rig.screen().RowText(24).substr(36, 8), "  abcd  ");

  MSOR_IN(n, 10, "$1yz");
  EXPECT_EQ(rig.screen().RowText(24).substr(36, 8), "  abcd  ") << "not cleared";
  EXPECT_EQ(rig.screen().RowText(24).substr(10, 2), "yz");
  // MSOR_IN writes from column 10 without clearing the row, and records the attribute its text
  // ended with, 31h.
  EXPECT_EQ(n.message_row.attr, 0x31);

  // The text is cut to 132 characters before the codes are read.
  MSOR(n, std::string(132, 'a') +
              "\xEA"
              "ZZ");
  // The 132nd character is the last 'a', so the EAh code and "ZZ" are never read, and the row
  // shows only the first 80 'a's.
  EXPECT_EQ(rig.screen().RowText(24), std::string(80, 'a'));

  // With no text, row 24 is only blanked.
  MSOR_24(n);
  EXPECT_EQ(rig.screen().RowText(24), std::string(80, ' '));
  EXPECT_EQ(rig.screen().RowText(23).substr(0, 5), "FGHIJ") << "other rows untouched";
}

TEST(Markup, MessageRowSaveAndRestore) {
  Rig rig;
  Native& n = rig.n();
  auto show = [&](const char* text) { MSOR_24(n, text); };
  auto row = [&] { return rig.screen().RowText(24).substr(0, 5); };

  // Modes, as the steps below show: 1 arms, 2 saves the row once while armed, 3 restores a saved
  // row once, and 0 disarms and drops the saved copy.
  show("first");
  MSOR_24_SR(n, 3);  // not armed: nothing
  MSOR_24_SR(n, 2);  // not armed: nothing saved
  MSOR_24_SR(n, 1);
  MSOR_24_SR(n, 3);  // armed but nothing saved
  EXPECT_EQ(row(), "first");
  MSOR_24_SR(n, 2);
  show("other");
  // A second save while one is held does not replace it.
  MSOR_24_SR(n, 2);  // already saved: keeps "first"
  show("third");
  MSOR_24_SR(n, 3);
  EXPECT_EQ(row(), "first");
  show("again");
  MSOR_24_SR(n, 3);  // restored once, no longer saved
  EXPECT_EQ(row(), "again");
  MSOR_24_SR(n, 2);
  MSOR_24_SR(n, 0);  // disarm and forget
  show("after");
  MSOR_24_SR(n, 3);
  EXPECT_EQ(row(), "after");
}

}  // namespace
}  // namespace qnb::native
