/*
 * Turns colour texts into attribute bytes. ParseColourText splits the text on commas into at most
 * five pairs, ParseColourPair strips blanks and splits each pair at '/', and ParseSide reads one
 * side as a number or as colour letters. The foreground fills the low nibble, the background the
 * high nibble, and any blink request sets 0x80. Every failure is a kInvalidArgument message built
 * by Bad; the outer parse cuts the inner message at " in colour" so that the whole text is named
 * only once.
 */
#include "screen/colour.h"

#include <cstdio>
#include <vector>

namespace qnb::screen {
namespace {

data::Error Bad(std::string_view what, std::string_view text) {
  return data::MakeError(data::ErrorKind::kInvalidArgument,
                         std::string(what) + " in colour text \"" + std::string(text) + "\"");
}

std::string Strip(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != ' ' && c != '\t') out.push_back(c);
  }
  return out;
}

// One side of a pair. `*bits` gets the colour (0-15 for numbers, 0-7 plus
// intensity for letters); `*blink` is set by "*" (and by "+" when `back`).
bool ParseSide(std::string_view s, bool back, int* bits, bool* blink) {
  *bits = 0;
  if (s.empty()) return true;
  // A side starting with a digit must be one or two digits with a value of 0 to 15: "15" gives 15,
  // while "16" and "007" fail.
  if (s[0] >= '0' && s[0] <= '9') {
    if (s.size() > 2) return false;
    int v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    if (v > 15) return false;
    *bits = v;
    return true;
  }
  for (char c : s) {
    switch (c) {
      case 'N':
      case 'n':
        break;
      case 'B':
      case 'b':
        *bits |= 1;
        break;
      case 'G':
      case 'g':
        *bits |= 2;
        break;
      case 'R':
      case 'r':
        *bits |= 4;
        break;
      case 'W':
      case 'w':
        *bits |= 7;
        break;
      case '+':
        if (back)
          *blink = true;
        else
          *bits |= 8;
        break;
      case '*':
        *blink = true;
        break;
      default:
        return false;
    }
  }
  return true;
}

}  // namespace

data::Result<uint8_t> ParseColourPair(std::string_view pair) {
  std::string p = Strip(pair);
  size_t slash = p.find('/');
  std::string fore = p.substr(0, slash);
  std::string back = slash == std::string::npos ? "" : p.substr(slash + 1);
  if (back.find('/') != std::string::npos) return Bad("two '/' in a pair", pair);
  int f = 0, b = 0;
  bool blink = false;
  if (!ParseSide(fore, false, &f, &blink))
    return Bad("unreadable foreground \"" + fore + "\"", pair);
  if (!ParseSide(back, true, &b, &blink))
    return Bad("unreadable background \"" + back + "\"", pair);
  // Example: "W+/B" gives 15 | (1 << 4) = 0x1F; a numeric background of 8 or more reaches bit 7
  // through the high nibble.
  uint8_t attr = static_cast<uint8_t>((f & 15) | ((b & 15) << 4));
  if (blink) attr |= 0x80;
  return attr;
}

data::Result<ColourSetting> ParseColourText(std::string_view text) {
  ColourSetting s;
  if (Strip(text).empty()) return s;
  std::vector<std::string_view> pairs;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    pairs.push_back(
        text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (pairs.size() > 5) return Bad("more than five pairs", text);
  uint8_t* slots[5] = {&s.standard, &s.enhanced, &s.border, &s.background, &s.unselected};
  bool unselected_given = false;
  for (size_t i = 0; i < pairs.size(); ++i) {
    // Blank pairs keep their default, so ",W/B" leaves standard alone and sets only enhanced.
    if (Strip(pairs[i]).empty()) continue;
    auto a = ParseColourPair(pairs[i]);
    if (!a.ok())
      return Bad(a.error().message.substr(0, a.error().message.find(" in colour")), text);
    *slots[i] = *a;
    if (i == 4) unselected_given = true;
  }
  // An unset unselected pair copies the final enhanced value, including one just parsed from the
  // text.
  if (!unselected_given) s.unselected = s.enhanced;
  return s;
}

std::string AttrToNumericPair(uint8_t attr) {
  char buf[8];
  // The background number includes the blink bit, so 0x9F gives "15/09".
  snprintf(buf, sizeof buf, "%02d/%02d", attr & 15, attr >> 4);
  return buf;
}

}  // namespace qnb::screen
