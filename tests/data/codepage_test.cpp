/*
 * Tests conversion between code page 852 bytes and Unicode or UTF-8. It covers a round trip of all
 * 256 bytes, known Hungarian letters and frame characters, the screen form that draws control
 * bytes as glyphs, unmappable and malformed UTF-8 under kReplace and kRefuse, the Cp and CpStrict
 * literal helpers, and case mapping and letter tests.
 */
#include "data/codepage.h"

#include <gtest/gtest.h>

namespace qnb::data {
namespace {

TEST(Codepage, EveryByteRoundTripsThroughUnicodeAndUtf8) {
  std::string all;
  for (int b = 0; b < 256; ++b) {
    char32_t u = Cp852ToUnicode(static_cast<uint8_t>(b));
    // Each byte must come back from its code point, so no two bytes share one.
    EXPECT_EQ(UnicodeToCp852(u), b) << "byte " << b;
    all.push_back(static_cast<char>(b));
  }
  // The full byte string, NUL and control bytes included, must survive UTF-8 and back with nothing
  // refused.
  auto back = Utf8ToCp852(Cp852ToUtf8(all), Unmappable::kRefuse);
  ASSERT_TRUE(back.ok()) << back.error().ToString();
  EXPECT_EQ(*back, all);
}

TEST(Codepage, HungarianLettersAndFrames) {
  struct Case {
    const char* utf8;
    uint8_t byte;
  } cases[] = {
      {"á", 160}, {"Á", 181}, {"é", 130}, {"É", 144}, {"í", 161}, {"Í", 214},
      {"ó", 162}, {"Ó", 224}, {"ö", 148}, {"Ö", 153}, {"ő", 139}, {"Ő", 138},
      {"ú", 163}, {"Ú", 233}, {"ü", 129}, {"Ü", 154}, {"ű", 251}, {"Ű", 235},
      {"┌", 218}, {"─", 196}, {"╔", 201}, {"═", 205}, {"░", 176}, {"■", 254},
  };
  for (const auto& c : cases) {
    auto r = Utf8ToCp852(c.utf8, Unmappable::kRefuse);
    ASSERT_TRUE(r.ok()) << c.utf8;
    EXPECT_EQ(*r, std::string(1, static_cast<char>(c.byte))) << c.utf8;
    // Both directions are checked: UTF-8 to one byte, then back to the same UTF-8.
    EXPECT_EQ(Cp852ToUtf8(*r), c.utf8);
  }
}

TEST(Codepage, ScreenGlyphsBelow32AndSpecialBytes) {
  EXPECT_EQ(Cp852ScreenToUtf8(std::string("\x10\x11\x12\x18\x19\x1d", 6)), "►◄↕↑↓↔");
  // On screen, a NUL byte becomes a space.
  EXPECT_EQ(Cp852ScreenToUtf8(std::string(1, '\0')), " ");
  // A soft hyphen could take no cell on a terminal; it is drawn as '-'.
  EXPECT_EQ(Cp852ScreenToUtf8("\xF0"), "-");
  // As text, control characters stay themselves.
  EXPECT_EQ(Cp852ToUtf8("\x10"), "\x10");
}

TEST(Codepage, UnmappableAndMalformedInput) {
  // Both the euro sign and the trailing lone lead byte 0xC3 become '?', one each.
  auto replaced = Utf8ToCp852("a€b\xC3", Unmappable::kReplace);
  ASSERT_TRUE(replaced.ok());
  EXPECT_EQ(*replaced, "a?b?");

  auto refused = Utf8ToCp852("ab€", Unmappable::kRefuse);
  ASSERT_FALSE(refused.ok());
  // The offset counts bytes, and 'a' and 'b' come before the euro sign.
  EXPECT_EQ(refused.error().offset, 2);
  EXPECT_NE(refused.error().message.find("U+20AC"), std::string::npos);

  // Overlong encoding of '/' and a lone continuation byte are malformed.
  EXPECT_FALSE(Utf8ToCp852("\xC0\xAF", Unmappable::kRefuse).ok());
  EXPECT_FALSE(Utf8ToCp852("\x80", Unmappable::kRefuse).ok());
}

// The program's literals: Cp replaces what the code page lacks, CpStrict
// refuses the whole text and names it.
TEST(Codepage, LiteralsOfTheSource) {
  EXPECT_EQ(Cp(" Nemlétező áru! "), " Neml\x82tez\x8B \xA0ru! ");
  EXPECT_EQ(Cp("a€b\xC3"), "a?b?");
  auto strict = CpStrict("Kovács");
  ASSERT_TRUE(strict.ok());
  EXPECT_EQ(*strict, std::string("Kov\xA0") + "cs");
  auto refused = CpStrict("ár: 5 €");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, ErrorKind::kInvalidArgument);
  // The message quotes the whole refused text.
  EXPECT_NE(refused.error().message.find("\"ár: 5 €\""), std::string::npos)
      << refused.error().message;
}

TEST(Codepage, CaseMappingCoversLatin2Letters) {
  auto b = [](const char* utf8) {
    // Converts one mappable character to its byte; the result is dereferenced without a check.
    return static_cast<uint8_t>((*Utf8ToCp852(utf8, Unmappable::kRefuse))[0]);
  };
  EXPECT_EQ(Cp852Upper(b("ő")), b("Ő"));
  EXPECT_EQ(Cp852Upper(b("ű")), b("Ű"));
  EXPECT_EQ(Cp852Upper(b("á")), b("Á"));
  EXPECT_EQ(Cp852Lower(b("Ű")), b("ű"));
  EXPECT_EQ(Cp852Upper('z'), 'Z');
  // Characters with no case pair in the table, such as ß and frame pieces, map to themselves.
  EXPECT_EQ(Cp852Upper(b("ß")), b("ß"));
  EXPECT_EQ(Cp852Upper(b("─")), b("─"));
  EXPECT_TRUE(IsCp852Letter(b("ő")));
  EXPECT_FALSE(IsCp852Letter(b("─")));
  EXPECT_FALSE(IsCp852Letter(b("×")));
  EXPECT_FALSE(IsCp852Letter('5'));
}

}  // namespace
}  // namespace qnb::data
