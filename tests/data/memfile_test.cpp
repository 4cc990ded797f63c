/*
 * Tests the memory-variable file codec and the file operations built on it. The tests check the
 * exact encoded bytes, default numeric width and decimals, round trips, and refusal of entries
 * that cannot be stored. They also check that corrupt input is rejected with the offset of the
 * fault, that some deviations are tolerated, and how SaveMem, RestoreMem, WriteMemFile and
 * ReadMemFile act on a MemVars store and on disk. The offsets used show each entry as a 32-byte
 * header (name at 0, type byte at 11, length or width at 16, decimals at 17) followed by its
 * value, with a single 1Ah byte closing the file. Helpers build byte strings and damage a known
 * base file at chosen offsets, and the fixture gives each I/O test a fresh directory and store.
 */
#include "data/memfile.h"

#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace qnb::data {
namespace {

using qnb::testing::ReadFileBytes;
using qnb::testing::TempDir;
using qnb::testing::WriteFileBytes;

// "56 5F 43 00" -> bytes.
std::string Hex(const char* text) {
  // The input must be two-digit hex pairs separated only by spaces or newlines; std::stoi reads
  // each pair in base 16, so "0A 1A" gives two bytes of values 10 and 26.
  std::string out;
  for (const char* p = text; *p;) {
    if (*p == ' ' || *p == '\n') {
      ++p;
      continue;
    }
    out.push_back(char(std::stoi(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return out;
}

// Returns every entry except "." and "..". A directory that cannot be opened yields an empty list
// rather than an error. The order is whatever readdir gives, so the callers only compare one-entry
// lists.
std::vector<std::string> DirEntries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  return names;
}

// One variable of each type, saved from lower-case names: every byte is
// written out here by hand.
TEST(MemFileFormat, ExactBytesOfOneVariableOfEachType) {
  TempDir dir;
  MemVars v;
  ASSERT_TRUE(v.DeclarePublic("v_c", Value::Char("AB")).ok());
  ASSERT_TRUE(v.DeclarePublic("v_n", Value::Num(12.5, 8, 2)).ok());
  ASSERT_TRUE(v.DeclarePublic("v_d", Value::Date(2451545)).ok());  // 2000.01.01
  ASSERT_TRUE(v.DeclarePublic("v_l", Value::Logical(true)).ok());
  ASSERT_TRUE(v.DeclarePublic("v_e", Value::Date(kEmptyDate)).ok());
  // SaveMem writes the variables in the order they were declared, which is the order the expected
  // bytes list them.
  ASSERT_TRUE(SaveMem(dir.File("x.mem"), v).ok());

  // A character value is stored as its text plus a NUL, and its length field counts both. The
  // final byte of the file is the 1Ah end mark.
  const std::string expected = Hex(
      // V_C, C3h, length+1 = 3
      "56 5F 43 00 00 00 00 00 00 00 00 C3 00 00 00 00"
      "03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
      "41 42 00"
      // V_N, CEh, width 8, decimals 2, 12.5
      "56 5F 4E 00 00 00 00 00 00 00 00 CE 00 00 00 00"
      "08 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
      "00 00 00 00 00 00 29 40"
      // V_D, C4h, 1 0, 2451545.0
      "56 5F 44 00 00 00 00 00 00 00 00 C4 00 00 00 00"
      "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
      "00 00 00 80 2C B4 42 41"
      // V_L, CCh, 1 0, true
      "56 5F 4C 00 00 00 00 00 00 00 00 CC 00 00 00 00"
      "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
      "01"
      // V_E, empty date: 1e100
      "56 5F 45 00 00 00 00 00 00 00 00 C4 00 00 00 00"
      "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
      "7D C3 94 25 AD 49 B2 54"
      "1A");
  EXPECT_EQ(ReadFileBytes(dir.File("x.mem")), expected);
}

TEST(MemFileFormat, FortyCharacterTextAndLongText) {
  std::string forty(40, 'x');
  // The size is 32 header bytes, plus 40 text bytes and a NUL, plus the end mark: 32 + 41 + 1 =
  // 74. The length 41 is 0x29 in the low byte and 0 in the high byte.
  auto bytes = EncodeMemFile({{"T_PROGRAM", Value::Char(forty)}});
  ASSERT_TRUE(bytes.ok());
  ASSERT_EQ(bytes->size(), 32u + 41u + 1u);
  EXPECT_EQ(uint8_t((*bytes)[16]), 0x29);
  EXPECT_EQ(uint8_t((*bytes)[17]), 0x00);
  EXPECT_EQ(bytes->substr(32, 40), forty);
  EXPECT_EQ((*bytes)[72], '\0');
  EXPECT_EQ(uint8_t((*bytes)[73]), 0x1A);

  // Beyond 255 bytes the length needs the high byte: 300 + 1 = 012Dh.
  std::string long_text(300, 'y');
  // A byte with the high bit set must pass through both encode and parse untranslated.
  long_text[0] = char(0xA0);  // a code page 852 letter survives unchanged
  bytes = EncodeMemFile({{"T_LONG", Value::Char(long_text)}});
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(uint8_t((*bytes)[16]), 0x2D);
  EXPECT_EQ(uint8_t((*bytes)[17]), 0x01);
  // Parsing back checks that the two length bytes are read as low + 256 × high: 0x2D + 256 × 1 =
  // 301.
  auto back = ParseMemFile(*bytes, "t.mem");
  ASSERT_TRUE(back.ok()) << back.error().ToString();
  EXPECT_EQ((*back)[0].value.str(), long_text);

  // The longest text that fits, and one byte more.
  EXPECT_TRUE(EncodeMemFile({{"T_MAX", Value::Char(std::string(65534, 'z'))}}).ok());
  EXPECT_EQ(EncodeMemFile({{"T_MAX", Value::Char(std::string(65535, 'z'))}}).error().kind,
            ErrorKind::kInvalidArgument);
}

// MemNumericLayout fills width and decimals from the value's hints and chooses defaults when a
// hint is 0 or negative. The expected values fit a default of 10 for a whole number and 10 + 1 +
// decimals once there are decimals: 10 + 1 + 2 = 13 and 10 + 1 + 4 = 15. Hints above 255 are
// clamped to 255.
TEST(MemFileFormat, NumericLayoutDefaults) {
  struct Case {
    Value v;
    int width, decimals;
  };
  const Case cases[] = {
      {Value::Num(3), 10, 0},             // computed whole number
      {Value::Num(-2.5), 13, 2},          // computed with a fraction
      {Value::Num(2.5, 8, 3), 8, 3},      // hints from a field or literal
      {Value::Num(7, 0, 4), 15, 4},       // decimals known, width not
      {Value::Num(7, 5, -1), 5, 0},       // width known, decimals not
      {Value::Num(1, 300, 300), 255, 255},
  };
  for (const Case& c : cases) {
    // Starting both outputs at -1 makes an output that MemNumericLayout leaves unset show up as a
    // failure.
    int w = -1, d = -1;
    MemNumericLayout(c.v, &w, &d);
    EXPECT_EQ(w, c.width) << c.v.DebugString() << " hints " << c.v.num_width() << ","
                          << c.v.num_decimals();
    EXPECT_EQ(d, c.decimals) << c.v.DebugString() << " hints " << c.v.num_width() << ","
                             << c.v.num_decimals();
  }
}

TEST(MemFileFormat, RoundTripTable) {
  // Each type is covered at its edges: empty, blank and NUL-containing text; zero, negative, large
  // and tiny numbers; the first and last dates; the empty date; both logicals; and a ten-character
  // name.
  const std::vector<MemEntry> entries = {
      {"C_EMPTY", Value::Char("")},
      {"C_BLANKS", Value::Char("   ")},
      {"C_HU", Value::Char("\xA0rv\x82zt\x8Br")},  // code page 852 bytes
      {"C_NUL", Value::Char(std::string("a\0b", 3))},
      {"N_ZERO", Value::Num(0, 10, 0), 10, 0},
      {"N_NEG", Value::Num(-1234.56, 12, 2), 12, 2},
      {"N_BIG", Value::Num(1e15, 20, 0), 20, 0},
      {"N_TINY", Value::Num(0.000125, 10, 6), 10, 6},
      {"D_FIRST", Value::Date(JdnFromYmd(1, 1, 1))},
      {"D_Y2K", Value::Date(2451545)},
      {"D_LAST", Value::Date(JdnFromYmd(9999, 12, 31))},
      {"D_EMPTY", Value::Date(kEmptyDate)},
      {"L_TRUE", Value::Logical(true)},
      {"L_FALSE", Value::Logical(false)},
      {"LONGNAME10", Value::Num(1, 3, 0), 3, 0},
  };
  auto bytes = EncodeMemFile(entries);
  ASSERT_TRUE(bytes.ok()) << bytes.error().ToString();
  auto back = ParseMemFile(*bytes, "t.mem");
  ASSERT_TRUE(back.ok()) << back.error().ToString();
  ASSERT_EQ(back->size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const MemEntry& want = entries[i];
    const MemEntry& got = (*back)[i];
    SCOPED_TRACE(want.name + " = " + want.value.DebugString());
    EXPECT_EQ(got.name, want.name);
    // The type is asserted first so that the accessor comparisons below compare values of the same
    // kind.
    ASSERT_EQ(got.value.type(), want.value.type());
    EXPECT_EQ(got.value.str(), want.value.str());
    EXPECT_EQ(got.value.num(), want.value.num());
    EXPECT_EQ(got.value.date(), want.value.date());
    EXPECT_EQ(got.value.logical(), want.value.logical());
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.decimals, want.decimals);
    // For a number read back, the parsed Value must itself carry the stored width and decimals as
    // hints, not only the MemEntry fields.
    if (want.value.is_num()) {
      EXPECT_EQ(got.value.num_width(), want.width);
      EXPECT_EQ(got.value.num_decimals(), want.decimals);
    }
  }
}

// Each bad entry comes after a valid "OK" entry, so the test shows that one unstorable entry fails
// the whole encode rather than being skipped.
TEST(MemFileFormat, EncodeRefusesWhatCannotBeStored) {
  struct Case {
    const char* what;
    MemEntry entry;
  };
  const Case cases[] = {
      {"name over 10", {"ELEVEN_CHAR", Value::Num(1)}},
      {"empty name", {"", Value::Num(1)}},
      {"not an identifier", {"A-B", Value::Num(1)}},
      {"array", {"ARR", Value::NewArray(1)}},
      {"no value", {"UNDEF", Value()}},
      {"NaN", {"N", Value::Num(std::nan(""))}},
      {"infinity", {"N", Value::Num(std::numeric_limits<double>::infinity())}},
      {"date before year 1", {"D", Value::Date(5)}},
      {"width over 255", {"N", Value::Num(1), 256, 0}},
      {"negative decimals", {"N", Value::Num(1), 10, -1}},
  };
  for (const Case& c : cases) {
    auto r = EncodeMemFile({{"OK", Value::Num(1)}, c.entry});
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().kind, ErrorKind::kInvalidArgument) << c.what;
  }
}

// The valid file every corruption case starts from:
//   entry 0 at   0: X_C = "HELLO"  (value 32..37)
//   entry 1 at  38: X_N = 1.5      (value 70..77)
//   entry 2 at  78: X_D = 2000.01.01 (value 110..117)
//   entry 3 at 118: X_L = true     (value 150)
//   1Ah at 151, size 152
std::string BaseFile() {
  // The offsets in the comment above follow from 32-byte headers. "HELLO" plus its NUL is 6 bytes,
  // so entry 1 starts at 38. Numbers and dates take 8 bytes (38 + 40 = 78, 78 + 40 = 118), and the
  // logical takes 1 byte at 150, leaving 1Ah at 151.
  auto bytes = EncodeMemFile({{"X_C", Value::Char("HELLO")},
                              {"X_N", Value::Num(1.5, 5, 1)},
                              {"X_D", Value::Date(2451545)},
                              {"X_L", Value::Logical(true)}});
  // If encoding fails, an empty string is returned, which the size assertion in the corruption
  // test then catches.
  return bytes.ok() ? *bytes : std::string();
}

std::string WithDouble(std::string s, size_t at, double d) {
  // Eight bytes are overwritten starting at `at`, so at + 8 must not exceed the string's size.
  std::memcpy(s.data() + at, &d, 8);  // little-endian host
  return s;
}

std::string WithByte(std::string s, size_t at, uint8_t b) {
  s[at] = char(b);
  return s;
}

TEST(MemFileRead, CorruptFilesAreRefusedWithOffset) {
  const std::string base = BaseFile();
  ASSERT_EQ(base.size(), 152u);
  std::string no_nul = base;
  // Filling bytes 0 to 10 leaves no NUL ending the first name, and the parser reports this at
  // offset 0.
  std::memset(no_nul.data(), 'A', 11);

  struct Case {
    const char* what;
    std::string bytes;
    int64_t offset;
  };
  // A truncated value or header is reported at the start of its entry, while a bad field is
  // reported at that field's byte. For example, length 5 places the NUL at 32 + 4 = 36, which
  // holds 'O', so the offset is 36. A high length byte of 1 makes 6 + 256 = 262 bytes, past the
  // end, so the offset is 0. Any byte after an end mark is reported at that byte, which is why 1Ah
  // at 38 gives 39.
  const Case cases[] = {
      {"header cut in entry 1", base.substr(0, 50), 38},
      {"header cut after 1 byte", base.substr(0, 39), 38},
      {"numeric value cut", base.substr(0, 74), 38},
      {"date value cut", base.substr(0, 113), 78},
      {"logical value missing", base.substr(0, 150), 118},
      {"text cut", base.substr(0, 35), 0},
      {"text length past end", WithByte(base, 16, 0xFF), 0},
      {"text length high byte", WithByte(base, 17, 0x01), 0},
      {"text without NUL", WithByte(base, 16, 5), 36},
      {"text length 0", WithByte(base, 16, 0), 16},
      {"type without high bit", WithByte(base, 38 + 11, 'N'), 49},
      {"type byte 0", WithByte(base, 11, 0), 11},
      {"name without NUL", no_nul, 0},
      {"empty name", WithByte(base, 0, 0), 0},
      {"name not an identifier", WithByte(base, 78, '1'), 78},
      {"logical byte 2", WithByte(base, 150, 2), 150},
      {"numeric NaN", WithDouble(base, 70, std::nan("")), 70},
      {"date with fraction", WithDouble(base, 110, 2451545.5), 110},
      {"negative date", WithDouble(base, 110, -3), 110},
      {"date past 9999", WithDouble(base, 110, 1e9), 110},
      {"garbage after 1Ah", base + "X", 152},
      {"second 1Ah", base + "\x1A", 152},
      {"1Ah in the middle", WithByte(base, 38, 0x1A), 39},
  };
  for (const Case& c : cases) {
    auto r = ParseMemFile(c.bytes, "bad.mem");
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().kind, ErrorKind::kCorrupt) << c.what << ": " << r.error().ToString();
    EXPECT_EQ(r.error().offset, c.offset) << c.what << ": " << r.error().ToString();
    EXPECT_EQ(r.error().file, "bad.mem") << c.what;
  }
}

TEST(MemFileRead, ToleratedDeviations) {
  const std::string base = BaseFile();
  struct Case {
    const char* what;
    std::string bytes;
    size_t entries;
  };
  std::string reserved = base;
  // Header bytes 12, 15, 18 and 31 of entry 1 are written as zero by the encoder but must be
  // ignored on reading.
  for (size_t at : {12u, 15u, 18u, 31u}) reserved[38 + at] = char(0x5A);
  const Case cases[] = {
      {"no 1Ah at the end", base.substr(0, 151), 4},
      {"empty file", "", 0},
      {"only 1Ah", "\x1A", 0},
      {"reserved bytes set", reserved, 4},
      {"bytes after the name's NUL", WithByte(base, 9, 'Q'), 4},
      {"date/logical bytes 16-17", WithByte(WithByte(base, 118 + 16, 7), 78 + 17, 9), 4},
  };
  for (const Case& c : cases) {
    auto r = ParseMemFile(c.bytes, "ok.mem");
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().ToString();
    EXPECT_EQ(r->size(), c.entries) << c.what;
  }
  // A date stored as 0 and one at the reserved limit both read as empty.
  for (double d : {0.0, 1e99, 1e300}) {
    auto r = ParseMemFile(WithDouble(base, 110, d), "ok.mem");
    ASSERT_TRUE(r.ok()) << d;
    EXPECT_EQ((*r)[2].value.date(), kEmptyDate) << d;
  }
}

// Each test gets its own temporary directory and an empty variable store.
class MemFileIo : public ::testing::Test {
 protected:
  TempDir dir_;
  MemVars vars_;
};

// Restoring adds and overwrites; everything else stays.
TEST_F(MemFileIo, RestoreIsAdditive) {
  MemVars site;
  ASSERT_TRUE(site.DeclarePublic("T_ANSI", Value::Logical(true)).ok());
  ASSERT_TRUE(site.DeclarePublic("V_USR_ID", Value::Char("KV01")).ok());
  ASSERT_TRUE(SaveMem(dir_.File("qnb.mem"), site).ok());

  ASSERT_TRUE(vars_.DeclarePublic("T_GY_ELAD", Value::Logical(false)).ok());
  ASSERT_TRUE(vars_.DeclarePublic("V_USR_ID", Value::Char("old")).ok());
  // By default the restore is additive: T_GY_ELAD survives and V_USR_ID is overwritten. With
  // additive false, variables absent from the file are removed first.
  ASSERT_TRUE(RestoreMem(dir_.File("qnb.mem"), &vars_).ok());
  EXPECT_EQ(vars_.Find("V_USR_ID")->str(), "KV01");
  EXPECT_TRUE(vars_.Find("T_ANSI")->logical());
  ASSERT_TRUE(vars_.Exists("T_GY_ELAD"));
  EXPECT_EQ(vars_.ScopeOf("T_ANSI"), VarScope::kPublic);

  ASSERT_TRUE(RestoreMem(dir_.File("qnb.mem"), &vars_, /*additive=*/false).ok());
  EXPECT_FALSE(vars_.Exists("T_GY_ELAD"));
  EXPECT_TRUE(vars_.Exists("V_USR_ID"));
}

// Restored variables are public: inside a routine with a private of the same
// name the private stays visible, and the public shows once the frame ends.
TEST_F(MemFileIo, RestoreInsideFrameCreatesPublics) {
  // WriteMemFile writes entries directly, without any MemVars store.
  ASSERT_TRUE(WriteMemFile(dir_.File("zar.mem"), {{"Z_IDOSZAK", Value::Logical(true)},
                                                  {"W", Value::Num(1)}})
                  .ok());
  {
    MemVars::Frame f(vars_);
    ASSERT_TRUE(vars_.DeclarePrivate("W", Value::Num(99)).ok());
    ASSERT_TRUE(RestoreMem(dir_.File("zar.mem"), &vars_).ok());
    EXPECT_EQ(vars_.ScopeOf("Z_IDOSZAK"), VarScope::kPublic);
    // The restore sets the public W to 1 beneath the private. Find returns the private 99 until
    // the frame closes.
    EXPECT_EQ(vars_.Find("W")->num(), 99);
  }
  EXPECT_TRUE(vars_.Find("Z_IDOSZAK")->logical());
  EXPECT_EQ(vars_.Find("W")->num(), 1);
}

// The station file: only variables matching "T_*" are written back,
// privates included, arrays left out; values survive save and restore.
TEST_F(MemFileIo, SaveLikeSkeletonAndRoundTrip) {
  ASSERT_TRUE(vars_.DeclarePublic("T_PROGRAM", Value::Char("qnb_z624")).ok());
  ASSERT_TRUE(vars_.DeclarePublic("T_ANSI_S1", Value::Num(2.5)).ok());
  ASSERT_TRUE(vars_.DeclarePublic("T_FIELDS", Value::NewArray(3)).ok());
  ASSERT_TRUE(vars_.DeclarePublic("T_NOVAL", Value()).ok());
  ASSERT_TRUE(vars_.DeclarePublic("PT_NYUGTA", Value::Logical(true)).ok());
  ASSERT_TRUE(vars_.DeclarePublic("V_NAP", Value::Date(2460000)).ok());
  MemVars::Frame f(vars_);
  ASSERT_TRUE(vars_.DeclarePrivate("T_NAP", Value::Date(2460001)).ok());
  // Only whole names matching "T_*" are kept. T_FIELDS (an array) and T_NOVAL (no value) are left
  // out rather than failing the save. The output lists publics in creation order and then the
  // private T_NAP.
  ASSERT_TRUE(SaveMem(dir_.File("QNB_A.MEM"), vars_, "T_*").ok());

  auto entries = ReadMemFile(dir_.File("QNB_A.MEM"));
  ASSERT_TRUE(entries.ok()) << entries.error().ToString();
  std::vector<std::string> names;
  for (const auto& e : *entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"T_PROGRAM", "T_ANSI_S1", "T_NAP"}));
  // T_ANSI_S1 had no hints, and 2.5 has a fraction, so it gets the computed defaults 13 and 2.
  EXPECT_EQ((*entries)[1].width, 13);
  EXPECT_EQ((*entries)[1].decimals, 2);

  MemVars fresh;
  ASSERT_TRUE(RestoreMem(dir_.File("QNB_A.MEM"), &fresh).ok());
  // Lookup ignores case, so a name saved upper-case is found in lower case.
  EXPECT_EQ(fresh.Find("t_program")->str(), "qnb_z624");
  EXPECT_EQ(fresh.Find("T_ANSI_S1")->num(), 2.5);
  EXPECT_EQ(fresh.Find("T_NAP")->date(), 2460001);
  EXPECT_FALSE(fresh.Exists("PT_NYUGTA"));

  // Nothing matches: a file with only the end mark.
  ASSERT_TRUE(SaveMem(dir_.File("none.mem"), vars_, "Q_*").ok());
  // With no variable matching, the file still holds the end mark.
  EXPECT_EQ(ReadFileBytes(dir_.File("none.mem")), "\x1A");
}

// A file that fails anywhere restores nothing, not even its good entries.
TEST_F(MemFileIo, CorruptFileRestoresNothing) {
  // Byte 150 is the logical value, and 7 is neither 0 nor 1. Even with a non-additive restore, X_C
  // stays "old", which shows the whole file is checked before any variable changes.
  WriteFileBytes(dir_.File("bad.mem"), WithByte(BaseFile(), 150, 7));
  ASSERT_TRUE(vars_.DeclarePublic("X_C", Value::Char("old")).ok());
  Status st = RestoreMem(dir_.File("bad.mem"), &vars_, /*additive=*/false);
  EXPECT_EQ(st.kind(), ErrorKind::kCorrupt);
  EXPECT_EQ(st.error().file, dir_.File("bad.mem"));
  EXPECT_EQ(st.error().offset, 150);
  EXPECT_EQ(vars_.Find("X_C")->str(), "old");
  EXPECT_FALSE(vars_.Exists("X_N"));
}

TEST_F(MemFileIo, MissingFileIsNotFound) {
  EXPECT_EQ(RestoreMem(dir_.File("vkt.mem"), &vars_).kind(), ErrorKind::kNotFound);
  // The error carries a DOS-style code as well as the not-found kind.
  EXPECT_EQ(ReadMemFile(dir_.File("vkt.mem")).error().dos_code, kDosFileNotFound);
}

// Writes replace the file whole, leave no temporary files, keep the old
// file's permissions, and leave the old file alone when they fail.
TEST_F(MemFileIo, WritesReplaceAtomically) {
  const std::string path = dir_.File("qnb.mem");
  ASSERT_TRUE(WriteMemFile(path, {{"T_A", Value::Num(1)}, {"T_B", Value::Num(2)}}).ok());
  // The mode is changed before the rewrite so the test can check that the replacement keeps it.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(WriteMemFile(path, {{"T_A", Value::Num(3)}}).ok());
  auto back = ReadMemFile(path);
  ASSERT_TRUE(back.ok());
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ((*back)[0].value.num(), 3);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Only the target file remains, so no temporary file survives a successful write.
  EXPECT_EQ(DirEntries(dir_.path()), std::vector<std::string>{"qnb.mem"});

  const std::string before = ReadFileBytes(path);
  // The array entry makes encoding fail. The error names the path, and the existing file's bytes
  // stay unchanged.
  Status bad = WriteMemFile(path, {{"T_A", Value::Num(4)}, {"T_ARR", Value::NewArray(1)}});
  EXPECT_EQ(bad.kind(), ErrorKind::kInvalidArgument);
  EXPECT_EQ(bad.error().file, path);
  EXPECT_EQ(ReadFileBytes(path), before);

  // Writing into a missing directory fails and creates nothing in the test directory.
  Status nodir = WriteMemFile(dir_.File("missing/x.mem"), {{"T_A", Value::Num(1)}});
  EXPECT_FALSE(nodir.ok());
  EXPECT_EQ(DirEntries(dir_.path()), std::vector<std::string>{"qnb.mem"});
}

}  // namespace
}  // namespace qnb::data
