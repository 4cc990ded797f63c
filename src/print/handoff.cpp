#include "print/handoff.h"

#include "data/codepage.h"

namespace qnb::print {

namespace {

constexpr char kSection[] = "\xC2\xA7";  // "§" in UTF-8

// The nearest ASCII of a box drawing, block or shade character; 0 when it
// is none of them.
char AsciiOfGraphic(char32_t u) {
  switch (u) {
    case 0x2500:  // ─
      return '-';
    case 0x2550:  // ═
      return '=';
    case 0x2502:  // │
    case 0x2551:  // ║
      return '|';
    default:
      break;
  }
  if (u >= 0x2500 && u <= 0x257F) return '+';  // corners and joins
  if (u >= 0x2580 && u <= 0x259F) return '#';  // blocks and shades
  if (u == 0x25A0) return '#';                 // ■
  return 0;
}

}  // namespace

std::string HandoffToText(std::string_view cp852) {
  std::string out;
  out.reserve(cp852.size() + cp852.size() / 8);
  for (size_t i = 0; i < cp852.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(cp852[i]);
    if (b == 27) {  // ESC and its command byte
      ++i;
      continue;
    }
    if (b == 21) {
      out += kSection;
      continue;
    }
    if (b < 32 || b == 127) {
      if (b == '\n' || b == '\f' || b == '\t') out.push_back(char(b));
      continue;
    }
    if (b < 128) {
      out.push_back(char(b));
      continue;
    }
    if (b == 255) {
      out.push_back(' ');
      continue;
    }
    if (b == 240) {
      out.push_back('-');
      continue;
    }
    const char32_t u = data::Cp852ToUnicode(b);
    if (char a = AsciiOfGraphic(u)) {
      out.push_back(a);
      continue;
    }
    data::AppendUtf8(u, &out);
  }
  return out;
}

}  // namespace qnb::print
