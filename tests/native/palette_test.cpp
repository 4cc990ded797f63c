// Palette: SCREEN, the built-in texts, palette items, "rgb_tabl.set" and
// "rgb_tabl.bat" (good and malformed), say/get selection and the colour
// text handed to the console.
#include "native/palette.h"

#include <gtest/gtest.h>

#include "native/windows.h"
#include "native_rig.h"
#include "support/temp_dir.h"

namespace qnb::native {
namespace {

using qnb::testing::TempDir;
using qnb::testing::WriteFileBytes;
using testing::Rig;

std::string Hex(const std::array<uint8_t, kPaletteSize>& e, int from, int count) {
  std::string out;
  char buf[4];
  // The entries from `from` to `from + count - 1` come out as two-digit hex, separated by blanks.
  for (int i = from; i < from + count; ++i) {
    std::snprintf(buf, sizeof buf, "%02X", e[i]);
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

std::string Warnings(const Native& n) {
  std::string out;
  // One line per warning, shown only when an expectation fails.
  for (const auto& w : n.palette.warnings) out += w.ToString() + "\n";
  return out;
}

TEST(Palette, ItemsInHexAndColourDescriptions) {
  struct {
    const char* item;
    // A result of -1 is what the parser returns for an empty or all-blank item.
    int want;  // -1 empty, -2 refused
  } cases[] = {
      {"1F", 0x1F},          {"1f", 0x1F},   {" 7 0 ", 0x70}, {"4fzz", 0x4F}, {"W+/B", 0x1F},
      {"GR*/N", 0x86},       {"w+/b", 0x1F}, {"BG", 0x03},    {"RB/W", 0x75}, {"N/W", 0x70},
      {"W/B+", 0x1F},        {"+", 0x08},    {"", -1},        {"   ", -1},    {"B", 0x01},
      {"7", 0x07},           {"E", 0x0E},    {"XYZ", -2},     {"W//B", -2},   {"W/Bxxxxxxxx", -2},
      {"W/BGGGGGGGQ", 0x37},  // only the first 8 characters count
  };
  for (const auto& c : cases) {
    auto r = ParsePaletteItem(c.item);
    if (c.want == -2) {
      EXPECT_FALSE(r.ok()) << "item \"" << c.item << "\"";
      if (!r.ok()) {
        EXPECT_EQ(r.error().kind, data::ErrorKind::kInvalidArgument);
      }
    } else {
      ASSERT_TRUE(r.ok()) << "item \"" << c.item << "\": " << r.error().ToString();
      EXPECT_EQ(*r, c.want) << "item \"" << c.item << "\"";
    }
  }
}

TEST(Palette, ScreenVariableChoosesTheBuiltInPalette) {
  struct {
    const char* screen;  // nullptr: not set
    char mode;
    const char* set0;
    bool warns;
  } cases[] = {
      {nullptr, 'C', "07 0F 07 07 79 71 4F 0F 07 07", false},
      {"C", 'C', "07 0F 07 07 79 71 4F 0F 07 07", false},
      {"mono", 'M', "07 0F 07 07 07 70 70 0F 07 07", false},
      {"P", 'P', "07 0F 07 07 07 70 7F 0F 07 07", false},
      {"S:1F_0F", 'S', "1F 0F 07 07 07 07 07 07 07 07", false},
      {"S:1F,,W+/B", 'S', "1F 07 1F 07 07 07 07 07 07 07", false},
      {"S", 'S', "07 07 07 07 07 07 07 07 07 07", false},
      {"S:1F_??_70", 'S', "1F 07 70 07 07 07 07 07 07 07", true},
      {"X", 'C', "07 0F 07 07 79 71 4F 0F 07 07", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen ? c.screen : "(no SCREEN)");
    Rig rig;
    if (c.screen) rig.env["SCREEN"] = c.screen;
    Native& n = rig.n();
    // Each case starts from a fresh Rig so no SCREEN value carries over between cases.
    ABLAK_INI(n, 0);
    EXPECT_EQ(n.palette.mode, c.mode);
    EXPECT_EQ(n.palette.monochrome, c.mode == 'M');
    EXPECT_EQ(Hex(n.palette.entries, 0, 10), c.set0);
    EXPECT_EQ(Hex(n.palette.entries, 10, 10), c.set0) << "set 1 copies set 0";
    EXPECT_EQ(Hex(n.palette.entries, 20, 10), c.set0) << "set 2 copies set 0";
    EXPECT_EQ(!n.palette.warnings.empty(), c.warns) << Warnings(n);
    // After setup, say is entry 0 and get is entry 5 of set 0.
    EXPECT_EQ(n.palette.say, n.palette.entries[0]);
    EXPECT_EQ(n.palette.get, n.palette.entries[5]);
    EXPECT_EQ(n.palette.set, 0);
  }
}

std::string Record(const std::vector<int>& words) {
  std::string r;
  // A record is kPaletteSize little-endian 16-bit words, one per entry. Entries not given are 07h.
  // With 30 entries a record is 60 bytes, and the colour, mono and plasma records follow one
  // another.
  for (int i = 0; i < kPaletteSize; ++i) {
    int w = i < static_cast<int>(words.size()) ? words[i] : 0x07;
    r.push_back(static_cast<char>(w & 0xFF));
    r.push_back(static_cast<char>(w >> 8));
  }
  return r;
}

TEST(Palette, SetFileGivesTheRecordOfTheMode) {
  // The three records sit at byte offsets 0, 60 and 120.
  const std::string three = Record({0x11, 0x12}) + Record({0x21, 0x22}) + Record({0x31, 0x32});
  struct {
    const char* name;
    const char* screen;
    std::string bytes;
    const char* first_two;  // entries 0 and 1 afterwards
    int64_t warn_offset;    // -1: no warning
  } cases[] = {
      {"colour", nullptr, three, "11 12", -1},
      {"S reads the colour record", "S:70", three, "11 12", -1},
      {"mono", "M", three, "21 22", -1},
      {"plasma", "P", three, "31 32", -1},
      {"mono record missing", "M", Record({0x11}), "07 0F", 60},
      {"plasma record cut short", "P", three.substr(0, 150), "07 0F", 150},
      {"word that is no attribute", nullptr, Record({0x11, 0x0170}), "07 0F", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFileBytes(dir.File("rgb_tabl.set"), c.bytes);
    // Had this line been read, entries 0 and 1 would be 70h; the expected values prove the .set
    // file takes precedence.
    WriteFileBytes(dir.File("rgb_tabl.bat"), "C0_70_70\r\n");  // not read: the .set file opened
    Rig rig("", dir.path());
    if (c.screen) rig.env["SCREEN"] = c.screen;
    Native& n = rig.n();
    ABLAK_INI(n, 0);
    EXPECT_EQ(Hex(n.palette.entries, 0, 2), c.first_two);
    if (c.warn_offset < 0) {
      EXPECT_TRUE(n.palette.warnings.empty()) << Warnings(n);
      // The last entry of set 2 shows that the record filled the whole table.
      EXPECT_EQ(n.palette.entries[29], 0x07);
    } else {
      ASSERT_EQ(n.palette.warnings.size(), 1u) << Warnings(n);
      EXPECT_EQ(n.palette.warnings[0].file, dir.File("rgb_tabl.set"));
      EXPECT_EQ(n.palette.warnings[0].offset, c.warn_offset);
    }
  }
}

TEST(Palette, BatFileLinesForTheCurrentMode) {
  // "REM " plus 76 'x' is 80 characters. The reader breaks there, and "C2_1F" is read as a line of
  // its own, setting entry 20 to 1Fh.
  const std::string long_line = "REM " + std::string(76, 'x') + "C2_1F\n";  // breaks after 80
  struct {
    const char* name;
    const char* screen;
    std::string text;
    // Only a line whose letter matches the mode is used. The digit picks set 0, 1 or 2, that is
    // entries 0, 10 or 20 onward.
    const char* sets;  // entries 0-1, 10-12, 20-21 afterwards
    int warnings;
  } cases[] = {
      {"set 1 in colour mode", nullptr, "@echo off\r\nC1_07_70\r\n", "07 0F|07 70 07|07 0F", 0},
      {"the same line in mono mode", "M", "C1_07_70\n", "07 0F|07 0F 07|07 0F", 0},
      {"mono line, minus separator, descriptions", "M", "M0-W+/B,GR*/N\nM2_4E\n",
       "1F 86|07 0F 07|4E 0F", 0},
      {"a dot line ends the reading", nullptr, "C0_1F\n.\nC0_2F\n", "1F 0F|07 0F 07|07 0F", 0},
      {"end without a line feed", nullptr, "C1__,1E", "07 0F|07 0F 1E|07 0F", 0},
      {"lines that are no palette lines", nullptr, "CLS\nC3_11\nC1:11\nc1_11\nC\n",
       "07 0F|07 0F 07|07 0F", 0},
      {"an 80-character piece is a line", nullptr, long_line, "07 0F|07 0F 07|1F 0F", 0},
      {"an unreadable item", nullptr, "C0_1F\nC1_QQ_70\n", "1F 0F|07 70 07|07 0F", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFileBytes(dir.File("rgb_tabl.bat"), c.text);
    Rig rig("", dir.path());
    if (c.screen) rig.env["SCREEN"] = c.screen;
    Native& n = rig.n();
    ABLAK_INI(n, 0);
    const auto& e = n.palette.entries;
    EXPECT_EQ(Hex(e, 0, 2) + "|" + Hex(e, 10, 3) + "|" + Hex(e, 20, 2), c.sets);
    EXPECT_EQ(static_cast<int>(n.palette.warnings.size()), c.warnings) << Warnings(n);
  }
}

TEST(Palette, BatFileWarningNamesFileAndLine) {
  TempDir dir;
  WriteFileBytes(dir.File("rgb_tabl.bat"), "C0_1F\nC1_QQ_70\n");
  Rig rig("", dir.path());
  ABLAK_INI(rig.n(), 0);
  ASSERT_EQ(rig.n().palette.warnings.size(), 1u);
  const data::Error& e = rig.n().palette.warnings[0];
  EXPECT_EQ(e.file, dir.File("rgb_tabl.bat"));
  // The offset 6 is where the second line starts, just after the 6 bytes of "C0_1F\n".
  EXPECT_EQ(e.offset, 6);
  EXPECT_NE(e.message.find("QQ"), std::string::npos) << e.message;
}

TEST(Palette, SayAndGetSelectionFollowsIntoTheConsole) {
  Rig rig;
  Native& n = rig.n();
  ABLAK_INI(n, 0);
  n.palette.entries[12] = 0x4E;
  n.palette.entries[7] = 0x1F;
  n.palette.entries[8] = 0x70;
  n.palette.entries[9] = 0x86;

  // Entry 12 is taken straight from the whole table even though set 0 is current.
  COLOR_SAY(n, 12);  // the whole table, whatever the current set
  EXPECT_EQ(n.palette.say, 0x4E);
  EXPECT_EQ(rig.console->colours().standard, 0x4E);

  COLOR_SG(n, 7, 8);
  // 1Fh becomes foreground 15 on 01, and 70h becomes 00 on 07: standard first, enhanced after the
  // comma.
  EXPECT_EQ(SETCOLOR_2(n), "15/01,00/07");
  EXPECT_EQ(rig.console->colour(), "15/01,00/07");
  EXPECT_EQ(rig.console->colours().enhanced, 0x70);

  COLOR_SG(n, 9, 7);
  // 86h is foreground 06. Its blink bit 80h adds 8 to background 0, giving 08.
  EXPECT_EQ(SETCOLOR_2(n), "06/08,15/01") << "blink shows as background 8 or more";
  EXPECT_EQ(rig.console->colours().standard, 0x86);

  COLOR_SAY(n, 30);  // ignored
  // An index of -1 leaves the pair unchanged, so say stays 86h.
  COLOR_SG(n, 0, -1);
  EXPECT_EQ(n.palette.say, 0x86);
  COLOR_SG(n);
  // With no arguments the pair goes back to entries 0 and 5, which are 07h and 71h after
  // ABLAK_INI.
  EXPECT_EQ(SETCOLOR_2(n), "07/00,01/07");
  COLOR_SAY(n, 7);
  COLOR_SAY(n);
  EXPECT_EQ(n.palette.say, 0x07);
}

TEST(Palette, TraceDisplayShowsEveryEntryInItsColour) {
  Rig rig;
  Native& n = rig.n();
  for (int i = 0; i < kPaletteSize; ++i) n.palette.entries[i] = static_cast<uint8_t>(0x40 + i);
  TraceDisplay(n);
  // Sets 0, 1 and 2 are drawn on row 0 from columns 3, 18 and 33. Each entry is its last digit,
  // shown in its own attribute.
  const int starts[] = {3, 18, 33};
  for (int i = 0; i < kPaletteSize; ++i) {
    screen::Cell c = rig.screen().At(0, starts[i / 10] + i % 10);
    EXPECT_EQ(c.ch, '0' + i % 10) << "entry " << i;
    EXPECT_EQ(c.attr, 0x40 + i) << "entry " << i;
  }
}

}  // namespace
}  // namespace qnb::native
