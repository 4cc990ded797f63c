// The print preview viewer: the record file, the 19-line window, every
// vertical key with its notes, the horizontal offset kept over Up and Down,
// lines longer than a record, and files that cannot be read.
#include "print/viewer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "print/print_rig.h"
#include "support/temp_dir.h"

namespace qnb::print {
namespace {

namespace fs = std::filesystem;
using qnb::testing::ReadFileBytes;
using qnb::testing::WriteFileBytes;
using testing::PrintRig;

// Line i (from 1) of a list: its number, then letters for the offset tests.
std::string Line(int i) {
  char head[8];
  std::snprintf(head, sizeof head, "L%04d ", i);
  return head + std::string("abcdefghijklmnopqrstuvwxyz0123456789");
}

// A list file of `n` lines as a job writes it.
std::string List(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "\r\n" + Line(i);
  return s + "\x1a";
}

// Runs the viewer on `list` (the bytes of C:\work\lista.prn) with `keys`;
// returns the screens of its key waits.
std::vector<screen::Screen> View(PrintRig& rig, const std::string& list, const std::string& keys,
                                 bool* result = nullptr) {
  WriteFileBytes(rig.Host("work/lista.prn"), list);
  rig.Start(keys);
  bool ok = false;
  EXPECT_EQ(rig.Run([&] { ok = WLIST(rig.r(), "lista.prn"); }), -1) << keys;
  if (result) *result = ok;
  std::vector<screen::Screen> waits;
  for (const screen::Screen& f : rig.frames())
    if (f.Shows(testing::Cp("Pozícionálás"))) waits.push_back(f);
  return waits;
}

std::string RowOf(const screen::Screen& s, int row) {
  return data::RTrim(data::Cp852ScreenToUtf8(s.RowText(row)));
}

// True when the window shows lines first..first+count-1 from offset `po`
// and blank rows below them.
::testing::AssertionResult Shows(const screen::Screen& s, int first, int count, int po = 0) {
  for (int r = 0; r < kViewLines; ++r) {
    std::string want = r < count ? Line(first + r) : "";
    want = po < int(want.size()) ? want.substr(size_t(po)) : "";
    std::string got = RowOf(s, 4 + r);
    if (got != want)
      return ::testing::AssertionFailure()
             << "row " << 4 + r << ": '" << got << "', want '" << want << "'";
  }
  return ::testing::AssertionSuccess();
}

std::string Note(const screen::Screen& s) {
  return RowOf(s, 23);
}
const std::string kEnd = "          *** Lista vége ***";
const std::string kStart = "          *** Lista eleje ***";

TEST(Viewer, FiveLines) {
  PrintRig rig;
  bool ok = false;
  auto w = View(rig, List(5), "{DOWN}{PGDN}{PGUP}{CTRL-END}{CTRL-PGDN}{UP}{ESC}", &ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(w.size(), 7u);
  EXPECT_TRUE(Shows(w[0], 1, 5));
  EXPECT_EQ(RowOf(w[0], 2).find("LISTÁZÁS KÉPERNYŐRE") != std::string::npos, true)
      << RowOf(w[0], 2);
  EXPECT_EQ(Note(w[0]), "");
  EXPECT_TRUE(Shows(w[1], 1, 5));  // Down: the end
  EXPECT_EQ(Note(w[1]), kEnd);
  EXPECT_TRUE(Shows(w[2], 1, 5));  // PgDn and PgUp do nothing, the note stays
  EXPECT_EQ(Note(w[2]), kEnd);
  EXPECT_TRUE(Shows(w[3], 1, 5));
  EXPECT_TRUE(Shows(w[4], 1, 5));  // Ctrl-End and Ctrl-PgDn keep the five lines
  EXPECT_EQ(Note(w[4]), kEnd);
  EXPECT_TRUE(Shows(w[5], 1, 5));
  EXPECT_EQ(Note(w[5]), kEnd);
  EXPECT_TRUE(Shows(w[6], 1, 5));
  EXPECT_EQ(Note(w[6]), kStart);
  // Leaving puts the screen back.
  EXPECT_FALSE(rig.con().screen().Shows("L0001"));
  EXPECT_EQ(RowOf(rig.con().screen(), 24), "");
}

TEST(Viewer, FortyLinesPageByPage) {
  PrintRig rig;
  auto w = View(rig, List(40), "{UP}{PGDN}{PGDN}{PGUP}{PGUP}{ESC}");
  ASSERT_EQ(w.size(), 6u);
  EXPECT_TRUE(Shows(w[0], 1, 19));
  EXPECT_TRUE(Shows(w[1], 1, 19));
  EXPECT_EQ(Note(w[1]), kStart);
  EXPECT_TRUE(Shows(w[2], 20, 19));  // lines 20-38
  EXPECT_EQ(Note(w[2]), "");
  EXPECT_TRUE(Shows(w[3], 22, 19));  // lines 22-40 and the end
  EXPECT_EQ(Note(w[3]), kEnd);
  EXPECT_TRUE(Shows(w[4], 3, 19));  // 38 back from after line 40
  EXPECT_EQ(Note(w[4]), "");
  EXPECT_TRUE(Shows(w[5], 1, 19));
  EXPECT_EQ(Note(w[5]), kStart);
}

TEST(Viewer, LineByLineAndLongJumps) {
  struct Step {
    const char* key;
    int first;  // first line shown afterwards
    std::string note;
  };
  const Step steps[] = {
      {"{DOWN}", 2, ""},          {"{DOWN}", 3, ""},         {"{UP}", 2, ""},
      {"{UP}", 1, kStart},       // the record before reaches the start
      {"{CTRL-PGDN}", 400, ""},  // 380 past the last line shown (19)
      {"{CTRL-PGUP}", 39, ""},   // 379 before the last line shown (418)
      {"{CTRL-PGUP}", 1, kStart}, {"{CTRL-END}", 982, kEnd}, {"{DOWN}", 982, kEnd},
      {"{CTRL-PGDN}", 982, kEnd}, {"{PGUP}", 963, ""},       {"{CTRL-HOME}", 1, kStart},
      {"{PGDN}", 20, ""},
  };
  std::string keys;
  for (const Step& s : steps) keys += s.key;
  PrintRig rig;
  auto w = View(rig, List(1000), keys + "{ESC}");
  ASSERT_EQ(w.size(), std::size(steps) + 1);
  for (size_t i = 0; i < std::size(steps); ++i) {
    EXPECT_TRUE(Shows(w[i + 1], steps[i].first, 19)) << "after step " << i << " " << steps[i].key;
    EXPECT_EQ(Note(w[i + 1]), steps[i].note) << "after step " << i << " " << steps[i].key;
  }
}

TEST(Viewer, HorizontalOffsetKeptOverUpAndDown) {
  PrintRig rig;
  auto w = View(rig, List(40),
                "{RIGHT}{RIGHT}{RIGHT}{RIGHT}{RIGHT}{DOWN}"              // 5, kept by Down
                "{RIGHT}{PGDN}"                                          // 6, PgDn brings back 5
                "{END}{UP}"                                              // 133: blank rows
                "{HOME}{CTRL-RIGHT}{CTRL-RIGHT}{CTRL-LEFT}{LEFT}{DOWN}"  // 9
                "{ESC}");
  bool down5 = false, pgdn5 = false, blank = false, down9 = false, pgdn6 = false;
  for (const screen::Screen& s : w) {
    down5 = down5 || Shows(s, 2, 19, 5);
    pgdn5 = pgdn5 || Shows(s, 21, 19, 5);
    pgdn6 = pgdn6 || Shows(s, 21, 19, 6);
    blank = blank || Shows(s, 20, 0, 0);
    down9 = down9 || Shows(s, 21, 19, 9);
  }
  EXPECT_TRUE(down5) << "Down keeps offset 5";
  EXPECT_TRUE(pgdn5) << "PgDn shows lines 21-39 at the offset saved by Down";
  EXPECT_FALSE(pgdn6) << "PgDn does not keep the offset of the keys before it";
  EXPECT_TRUE(blank) << "End shows blank rows for lines this short";
  EXPECT_TRUE(down9);
}

TEST(Viewer, RecordsAreCutPaddedAndFormFeedsBlank) {
  const std::string long_line = [] {
    std::string s;
    for (int i = 0; i < 20; ++i) s += "0123456789";
    return s;
  }();
  const std::string list = "ignored before the first line break\r\nfirst\fline\r\n" + long_line +
                           "\r\nlast\rcut after a bare CR\r\nnext\x1a\r\nafter the end mark";
  PrintRig rig;
  bool ok = false;
  auto w = View(rig, list, "{END}{DOWN}{ESC}", &ok);
  ASSERT_TRUE(ok);
  const std::string records = ReadFileBytes(rig.Host("work/w3_listm.prn"));
  auto record = [](const std::string& text) {
    return text.substr(0, kRecordLength) +
           std::string(kRecordLength - std::min(text.size(), kRecordLength), ' ');
  };
  EXPECT_EQ(records, record("first line") + record(long_line) + record("last") + record("next"));
  ASSERT_FALSE(w.empty());
  EXPECT_EQ(RowOf(w[0], 4), "first line");
  EXPECT_EQ(RowOf(w[0], 5), long_line.substr(0, 80));
  // At offset 133 only what lies past 133 characters shows; a record holds
  // 135 of them and the screen array 133, so nothing does.
  bool blank = false;
  for (const screen::Screen& s : w)
    blank = blank || (RowOf(s, 4).empty() && RowOf(s, 5).empty() && RowOf(s, 23) == kEnd);
  EXPECT_TRUE(blank);
}

TEST(Viewer, EmptyListAndFilesThatCannotBeRead) {
  PrintRig rig;
  bool ok = false;
  auto w = View(rig, "no line break at all\x1a",
                "{DOWN}{UP}{PGDN}{PGUP}{CTRL-PGDN}{CTRL-PGUP}"
                "{CTRL-END}{CTRL-HOME}{ESC}",
                &ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(w.size(), 9u);
  EXPECT_TRUE(Shows(w.back(), 1, 0));

  // No list file: the message with the file error code, and false.
  rig.Start("{ENTER}");
  ok = true;
  EXPECT_EQ(rig.Run([&] { ok = WLIST(rig.r(), "nincs.prn"); }), -1);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(rig.Showed(" Hiba a munka file megnyitásánál !          2"));
}

}  // namespace
}  // namespace qnb::print
