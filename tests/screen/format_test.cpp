// Colour texts and pictures.
#include <gtest/gtest.h>

#include "screen/colour.h"
#include "screen/picture.h"
#include "scripted.h"

namespace qnb::screen {
namespace {

using data::Value;

// Each row gives a colour text and the standard, enhanced and unselected attributes it must yield;
// a standard of -1 means the text must be refused, and then the other two columns are not checked.
TEST(Colour, Texts) {
  struct Case {
    const char* text;
    int standard, enhanced, unselected;  // -1: the text is refused
  } cases[] = {
      {"", 0x07, 0x70, 0x70},
      {"W/N,N/W", 0x07, 0x70, 0x70},
      {"N/W,W/N", 0x70, 0x07, 0x07},
      {"W+/B,GR*/N", 0x1F, 0x86, 0x86},
      {"RG/BG", 0x36, 0x70, 0x70},        // letters in any order
      {"15/01,00/07", 0x1F, 0x70, 0x70},  // numbers: foreground/background
      {"07/12", 0xC7, 0x70, 0x70},        // a background of 8+ sets the blink bit
      {" w / n , n / w ", 0x07, 0x70, 0x70},
      {"W", 0x07, 0x70, 0x70},     // no background: black
      {",B/W", 0x07, 0x71, 0x71},  // an empty pair keeps its default
      {"W/N,N/W,N,N,GR/N", 0x07, 0x70, 0x06},
      {"W/X", -1, 0, 0},
      {"16/00", -1, 0, 0},
      {"W/N/B", -1, 0, 0},
      {"1,2,3,4,5,6", -1, 0, 0},
      {"123/0", -1, 0, 0},
  };
  for (const auto& c : cases) {
    // Every row is parsed on its own, so a refused text cannot affect the rows after it.
    auto r = ParseColourText(c.text);
    if (c.standard < 0) {
      EXPECT_FALSE(r.ok()) << c.text;
      continue;
    }
    // ASSERT rather than EXPECT ends the test on an unexpected refusal, before r-> would read from
    // a failed result.
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().ToString();
    EXPECT_EQ(r->standard, c.standard) << c.text;
    EXPECT_EQ(r->enhanced, c.enhanced) << c.text;
    EXPECT_EQ(r->unselected, c.unselected) << c.text;
  }
  // An attribute's high nibble is written as the background and its low nibble as the foreground,
  // two digits each: 0x1F gives "15/01", which is the reverse of the "15/01" row parsed above.
  EXPECT_EQ(AttrToNumericPair(0x1F), "15/01");
  EXPECT_EQ(AttrToNumericPair(0x70), "00/07");
}

// An empty script gives a console with no keys, so only the colour setters run here.
TEST(Colour, ConsoleSetReadAndRestoreDefault) {
  testing::Scripted s("");
  EXPECT_EQ(s->colour(), "W/N,N/W");
  ASSERT_TRUE(s->SetColour("N/W,W/N").ok());
  EXPECT_EQ(s->colour(), "N/W,W/N");
  EXPECT_EQ(s->colours().standard, 0x70);
  // A bad text is refused with a message and changes nothing.
  data::Status bad = s->SetColour("Q/N");
  EXPECT_FALSE(bad.ok());
  // The refusal message must quote the text that was refused.
  EXPECT_NE(bad.error().message.find("Q/N"), std::string::npos);
  EXPECT_EQ(s->colour(), "N/W,W/N");
  // The empty text restores the default pair, matching the "" row of the table, where the standard
  // attribute is 0x07.
  ASSERT_TRUE(s->SetColour("").ok());
  EXPECT_EQ(s->colour(), "W/N,N/W");
  EXPECT_EQ(s->colours().standard, 0x07);
}

// The first FormatOptions flag chooses four-digit years, as the two date rows show: "2024.03.09"
// with it and "24.03.09" without it.
TEST(Picture, FormatValue) {
  FormatOptions century{true, 2};
  FormatOptions short_years{false, 2};
  // A number too wide for its picture fills every place with '*'; for example, 123456 in "9,999"
  // gives five stars. An empty picture falls back to the value's own width, or to 10 plus the
  // decimals when none was given.
  struct Case {
    Value v;
    const char* picture;
    FormatOptions opt;
    const char* shown;
  } cases[] = {
      {Value::Char("03000042"), "@R 99999999", century, "03000042"},
      {Value::Char("1234"), "@R 99-99", century, "12-34"},
      {Value::Char("1234"), "99-99", century, "12-4 "},
      {Value::Char("abc"), "@!", century, "ABC"},
      {Value::Char("abcdef"), "xxx", century, "abc"},
      {Value::Char("ab"), "!XXX", century, "Ab  "},
      // Capitals of the Hungarian letters too (code page 852): árvíztűrő
      // fúrógép shows as ÁRVÍZTŰRŐ FÚRÓGÉP, through "@!" and through "!".
      {Value::Char("\xA0rv\xA1zt\xFBr\x8B f\xA3r\xA2g\x82p"), "@!", century,
       "\xB5RV\xD6ZT\xEBR\x8A F\xE9R\xE0G\x90P"},
      {Value::Char("\x94\x81\x8B\xFB"), "!!XX", century, "\x99\x9A\x8B\xFB"},
      {Value::Num(1234.5), "99,999.99", century, " 1,234.50"},
      {Value::Num(12.5), "99,999.99", century, "    12.50"},
      {Value::Num(-12.5), "999.99", century, "-12.50"},
      {Value::Num(-0.001), "99.99", century, " 0.00"},
      {Value::Num(123456), "9,999", century, "*****"},
      {Value::Num(-123), "999", century, "***"},
      {Value::Num(0.25), ".99", century, ".25"},
      {Value::Num(0.125), "9.99", century, "0.13"},  // halves away from zero
      {Value::Num(0), "@Z 999", century, "   "},
      {Value::Num(12), "@B 9999", century, "12  "},
      {Value::Num(1234.5), "@E 9,999.99", century, "1.234,50"},
      {Value::Num(-5), "@( 9999", century, " (5)"},
      {Value::Num(12.5, 8, 2), "", century, "   12.50"},
      {Value::Num(3), "", century, "         3.00"},  // 10 + decimals
      {Value::Num(3, 5, 0), "", century, "    3"},
      {Value::Date(data::JdnFromYmd(2024, 3, 9)), "", century, "2024.03.09"},
      {Value::Date(data::JdnFromYmd(2024, 3, 9)), "", short_years, "24.03.09"},
      {Value::Date(data::kEmptyDate), "", century, "    .  .  "},
      {Value::Logical(true), "", century, "T"},
      {Value::Logical(false), "Y", century, "N"},
  };
  for (const auto& c : cases) {
    // The failure message names both the value and the picture, because one value can appear in
    // several rows.
    EXPECT_EQ(FormatValue(c.v, ParsePicture(c.picture), c.opt), c.shown)
        << c.v.DebugString() << " with \"" << c.picture << "\"";
  }
}

// ParseDate returns false for a day that does not exist, for a non-digit and for a partly blank
// field; a fully blank field yields kEmptyDate.
TEST(Picture, ParseDate) {
  int32_t j = -1;
  EXPECT_TRUE(ParseDate("2000.02.29", true, &j));
  EXPECT_EQ(j, data::JdnFromYmd(2000, 2, 29));
  // 2001 is not a leap year, so its 29 February is refused, while 2000 accepts it.
  EXPECT_FALSE(ParseDate("2001.02.29", true, &j));
  EXPECT_FALSE(ParseDate("2001.13.01", true, &j));
  EXPECT_TRUE(ParseDate("    .  .  ", true, &j));
  EXPECT_EQ(j, data::kEmptyDate);
  EXPECT_FALSE(ParseDate("2001.1x.01", true, &j));
  EXPECT_FALSE(ParseDate("2001.  .01", true, &j));
  // With the century flag off, the two-digit year 99 is read here as 1999.
  EXPECT_TRUE(ParseDate("99.12.31", false, &j));
  EXPECT_EQ(j, data::JdnFromYmd(1999, 12, 31));
}

}  // namespace
}  // namespace qnb::screen
