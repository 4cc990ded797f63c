// KODOL scrambling and its mask file: exact bytes, the eight-bit position
// counter, the cut at a zero byte, and every way a mask file is refused.
#include "native/kodol.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/scoped_env.h"

namespace qnb::native {
namespace {

using data::ErrorKind;
using qnb::testing::TempDir;
using qnb::testing::WriteFileBytes;

// Mask byte i = 80h + i for the first 128 positions, then 256 - i + 127
// (FFh at 128 down to 80h at 255): every byte distinct within each half.
std::string CountingMaskBytes() {
  // The string starts as kKodolMaskSize zero bytes and every position is then overwritten, so none
  // of the bytes stays zero.
  std::string b(kKodolMaskSize, '\0');
  // Every byte has its high bit set. A character below 80h therefore never equals its mask byte
  // and never scrambles to zero. For example, i = 128 gives 255 - 0 = FFh, and i = 200 gives 255 -
  // 72 = B7h.
  for (size_t i = 0; i < kKodolMaskSize; ++i) b[i] = char(i < 128 ? 0x80 + i : 255 - (i - 128));
  return b;
}

KodolMask CountingMask() {
  // EXPECT_TRUE is used rather than ASSERT_TRUE because gtest's ASSERT macros only work in
  // functions that return void.
  auto m = KodolMask::FromBytes(CountingMaskBytes(), "counting");
  EXPECT_TRUE(m.ok()) << m.status().ToString();
  return *m;
}

using ::qnb::testing::ScopedEnv;

TEST(KodolTest, ScramblesByPositionAndIsItsOwnInverse) {
  KodolMask m = CountingMask();
  // "0001" -> '0'^80h, '0'^81h, '0'^82h, '1'^83h.
  EXPECT_EQ(KODOL(m, "0001"), std::string("\xB0\xB1\xB2\xB2", 4));
  // Empty text gives an empty result.
  EXPECT_EQ(KODOL(m, ""), "");

  struct Case {
    const char* what;
    std::string text;
  };
  // In the code page 852 name, A0h sits at position 3 (mask 83h) and 90h at position 7 (mask 87h).
  // Neither equals its mask byte, so the text is not cut short.
  std::vector<Case> cases = {
      {"operator code", "0007"},
      {"password with blanks", "ALM     "},
      {"level letter", "K"},
      {"name in code page 852",
       "Kov\xA0"
       "cs \x90"
       "va"},  // Kovács Éva
      {"128 ASCII bytes", std::string(128, 'Z')},
  };
  // Equal length shows no zero byte cut the result. Scrambling the result a second time gives back
  // the text, because the same mask bytes are applied again.
  for (const Case& c : cases) {
    std::string s = KODOL(m, c.text);
    EXPECT_EQ(s.size(), c.text.size()) << c.what;
    EXPECT_NE(s, c.text) << c.what;
    EXPECT_EQ(KODOL(m, s), c.text) << c.what;
  }
}

TEST(KodolTest, PositionCounterHasEightBits) {
  KodolMask m = CountingMask();
  // 300 bytes runs past 256, so the position counter has to wrap once.
  std::string text(300, 'A');
  std::string s = KODOL(m, text);
  ASSERT_EQ(s.size(), 300u);
  // Position 256 uses mask byte 0 again, 299 mask byte 43.
  EXPECT_EQ(uint8_t(s[256]), uint8_t('A' ^ 0x80));
  // 299 - 256 = 43, so the mask byte is 80h + 43 = ABh.
  EXPECT_EQ(uint8_t(s[299]), uint8_t('A' ^ (0x80 + 43)));
  // Positions 256 to 299 are 44 bytes, and they must repeat positions 0 to 43 exactly.
  EXPECT_EQ(s.substr(256), s.substr(0, 44));
  EXPECT_EQ(KODOL(m, s), text);
}

TEST(KodolTest, ResultEndsAtTheFirstZeroByte) {
  KodolMask m = CountingMask();
  // Byte 2 equals its mask byte (82h): the result stops before it.
  std::string text = std::string("AB") + char(0x82) + "CD";
  // 'A' (41h) ^ 80h = C1h, 'B' (42h) ^ 81h = C3h, and 82h ^ 82h = 0. The 'C' and 'D' after the
  // zero are dropped as well.
  EXPECT_EQ(KODOL(m, text), std::string("\xC1\xC3", 2));
  // Position 200 has mask byte FFh - 72 = B7h: a byte B7h there cuts the
  // result, any other byte does not.
  std::string long_text(201, 'x');
  // 'x' is 78h, below every mask byte, so all 201 bytes come through.
  EXPECT_EQ(KODOL(m, long_text).size(), 201u);
  long_text[200] = char(0xB7);
  // Only the last byte is lost, because the zero falls at the final position.
  EXPECT_EQ(KODOL(m, long_text).size(), 200u);
}

TEST(KodolMaskTest, RefusesMalformedMaskBytes) {
  struct Case {
    const char* what;
    std::string bytes;
    // For a length error the offset is the size that was given (0, 255, 257). For a bad byte it is
    // that byte's position.
    int64_t offset;  // -1: accepted
  };
  std::string good = CountingMaskBytes();
  std::string low_127 = good;
  low_127[127] = char(0x7F);
  std::string zero_0 = good;
  zero_0[0] = '\0';
  // Of the first 128 positions, these cases only show 7Fh and 00h being refused. The second half
  // of the mask takes even 00h.
  std::string low_128 = good;  // positions 128-255 may hold anything
  low_128[128] = '\0';
  low_128[255] = 'a';
  std::vector<Case> cases = {
      {"valid", good, -1},
      {"low bytes after position 127", low_128, -1},
      {"empty", "", 0},
      {"255 bytes", good.substr(0, 255), 255},
      {"257 bytes", good + "x", 257},
      {"7Fh at position 127", low_127, 127},
      {"00h at position 0", zero_0, 0},
  };
  for (const Case& c : cases) {
    auto m = KodolMask::FromBytes(c.bytes, "mask.bin");
    if (c.offset < 0) {
      EXPECT_TRUE(m.ok()) << c.what << ": " << m.status().ToString();
      if (m.ok()) {
        // An accepted mask must hand back its bytes exactly as given.
        EXPECT_EQ(m->Bytes(), c.bytes) << c.what;
      }
      continue;
    }
    // ASSERT stops this test here, because m.error() below needs a failed result.
    ASSERT_FALSE(m.ok()) << c.what;
    EXPECT_EQ(m.error().kind, ErrorKind::kCorrupt) << c.what;
    EXPECT_EQ(m.error().offset, c.offset) << c.what;
    // The error names the file label that was passed to FromBytes.
    EXPECT_EQ(m.error().file, "mask.bin") << c.what;
    EXPECT_NE(m.error().message.find("KODOL mask"), std::string::npos) << c.what;
  }
}

TEST(KodolMaskTest, LoadsFilesAndTheEnvironmentVariable) {
  TempDir dir;
  // A random mask keeps the file's content from being the counting pattern, so the round trip
  // below depends on the bytes actually loaded.
  KodolMask random = KodolMask::Random();
  WriteFileBytes(dir.File("good.msk"), random.Bytes());
  // A 100-byte file is expected to fail as corrupt, not as an I/O error.
  WriteFileBytes(dir.File("short.msk"), random.Bytes().substr(0, 100));
  ::mkdir(dir.File("adir").c_str(), 0755);

  auto good = KodolMask::Load(dir.File("good.msk"));
  ASSERT_TRUE(good.ok()) << good.status().ToString();
  EXPECT_EQ(good->Bytes(), random.Bytes());
  // The loaded mask undoes text scrambled with the in-memory one, so the two masks must agree byte
  // for byte.
  EXPECT_EQ(KODOL(*good, KODOL(random, "JELSZO12")), "JELSZO12");

  struct Case {
    const char* file;
    ErrorKind kind;
  };
  // A missing file gives not found, a short file gives corrupt, and a directory gives an I/O
  // error. Each error names the full path it was given.
  for (const Case& c : {Case{"missing.msk", ErrorKind::kNotFound},
                        Case{"short.msk", ErrorKind::kCorrupt}, Case{"adir", ErrorKind::kIo}}) {
    auto m = KodolMask::Load(dir.File(c.file));
    ASSERT_FALSE(m.ok()) << c.file;
    EXPECT_EQ(m.error().kind, c.kind) << c.file << ": " << m.error().ToString();
    EXPECT_EQ(m.error().file, dir.File(c.file));
  }

  {
    // nullptr leaves QNB_KODOL unset for this block.
    ScopedEnv env(kKodolEnvVar, nullptr);
    auto m = KodolMask::FromEnvironment();
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error().kind, ErrorKind::kNotFound);
    EXPECT_NE(m.error().message.find("QNB_KODOL is not set"), std::string::npos);
  }
  {
    // A value of blanks only counts as unset.
    ScopedEnv env(kKodolEnvVar, "   ");
    EXPECT_EQ(KodolMask::FromEnvironment().error().kind, ErrorKind::kNotFound);
  }
  {
    ScopedEnv env(kKodolEnvVar, dir.File("short.msk").c_str());
    auto m = KodolMask::FromEnvironment();
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error().kind, ErrorKind::kCorrupt);
    // rfind from position 0 checks for a prefix. A load error keeps its kind, and its message is
    // led by the variable's name.
    EXPECT_EQ(m.error().message.rfind("QNB_KODOL: ", 0), 0u) << m.error().message;
  }
  {
    ScopedEnv env(kKodolEnvVar, dir.File("good.msk").c_str());
    auto m = KodolMask::FromEnvironment();
    ASSERT_TRUE(m.ok()) << m.status().ToString();
    EXPECT_EQ(m->Bytes(), random.Bytes());
  }
}

}  // namespace
}  // namespace qnb::native
