/*
 * Maps code page 852 bytes to Unicode, both as text and as screen cells, maps Unicode back to
 * bytes, and converts between code page 852 and UTF-8. Everything is derived from the two constant
 * tables: bytes 128-255 in kHigh and the PC glyphs of bytes 0-31 in kLowGlyphs, so changing an
 * entry changes decoding, encoding and case mapping together. Every converter and escaper reads
 * UTF-8 one sequence at a time through DecodeUtf8. The per-byte case and letter tables are built
 * lazily on first use, from a round trip through Unicode.
 */
#include "data/codepage.h"

#include <array>
#include <cstdio>

namespace qnb::data {
namespace {

// clang-format off
// Bytes 128-255 of code page 852.
constexpr char16_t kHigh[128] = {
    // 0x80
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x016F, 0x0107, 0x00E7,
    0x0142, 0x00EB, 0x0150, 0x0151, 0x00EE, 0x0179, 0x00C4, 0x0106,
    // 0x90
    0x00C9, 0x0139, 0x013A, 0x00F4, 0x00F6, 0x013D, 0x013E, 0x015A,
    0x015B, 0x00D6, 0x00DC, 0x0164, 0x0165, 0x0141, 0x00D7, 0x010D,
    // 0xA0
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x0104, 0x0105, 0x017D, 0x017E,
    0x0118, 0x0119, 0x00AC, 0x017A, 0x010C, 0x015F, 0x00AB, 0x00BB,
    // 0xB0
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x011A,
    0x015E, 0x2563, 0x2551, 0x2557, 0x255D, 0x017B, 0x017C, 0x2510,
    // 0xC0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x0102, 0x0103,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    // 0xD0
    0x0111, 0x0110, 0x010E, 0x00CB, 0x010F, 0x0147, 0x00CD, 0x00CE,
    0x011B, 0x2518, 0x250C, 0x2588, 0x2584, 0x0162, 0x016E, 0x2580,
    // 0xE0
    0x00D3, 0x00DF, 0x00D4, 0x0143, 0x0144, 0x0148, 0x0160, 0x0161,
    0x0154, 0x00DA, 0x0155, 0x0170, 0x00FD, 0x00DD, 0x0163, 0x00B4,
    // 0xF0
    0x00AD, 0x02DD, 0x02DB, 0x02C7, 0x02D8, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x02D9, 0x0171, 0x0158, 0x0159, 0x25A0, 0x00A0,
};

// The PC's glyphs for bytes 0-31 (0 is drawn as a blank).
constexpr char16_t kLowGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
// clang-format on

// Unicode case partner of a Latin letter, 0 when it has none.
char32_t UnicodeUpper(char32_t c) {
  // Example: 'a' (0x61) gives 0x41. Up to 0xFF the lower and upper letters sit 32 apart.
  if (c >= 'a' && c <= 'z') return c - 32;
  // In 0xE0-0xFE the partner is 32 below, except 0xF7, which UnicodeIsLetter also leaves out of
  // the letters.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  // In these two Latin Extended-A runs, pairs alternate with the upper case on the even code
  // point: 0x105 is odd and gives 0x104, while an even code point is already upper and gives 0.
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return (c & 1) ? c - 1 : 0;
  // Here the alternation flips and the upper case is on the odd code point: 0x13A gives 0x139, and
  // an odd code point gives 0.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? 0 : c - 1;
  return 0;
}
// The mirror of UnicodeUpper over the same ranges, so for every pair in them
// UnicodeLower(UnicodeUpper(c)) gives c back.
char32_t UnicodeLower(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return (c & 1) ? 0 : c + 1;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : 0;
  return 0;
}
bool UnicodeIsLetter(char32_t c) {
  // Letters are the ASCII letters plus the whole 0xC0-0x17F range except 0xD7 and 0xF7; this is
  // what fills Tables::letter.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= 0xC0 && c <= 0x17F && c != 0xD7 && c != 0xF7);
}

std::string CodePointName(char32_t ch) {
  char buf[16];
  // Example: 0x151 gives "U+0151"; 16 bytes hold any 32-bit value in hex.
  snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(ch));
  return buf;
}

// Per-byte lookups indexed by the code page 852 byte.
struct Tables {
  std::array<uint8_t, 256> upper{};
  std::array<uint8_t, 256> lower{};
  std::array<bool, 256> letter{};
};

const Tables& CaseTables() {
  // A function-local static, which C++ initialises exactly once even when several threads make the
  // first call together; every later call returns the same tables.
  static const Tables t = [] {
    Tables t;
    for (int b = 0; b < 256; ++b) {
      // Identity comes first, so a byte stays mapped to itself when its partner is missing or has
      // no byte in the code page.
      t.upper[b] = t.lower[b] = static_cast<uint8_t>(b);
      char32_t u = Cp852ToUnicode(static_cast<uint8_t>(b));
      t.letter[b] = UnicodeIsLetter(u);
      // Round trip through Unicode: for 'a', 0x61 gives U+0061, UnicodeUpper gives U+0041, and
      // UnicodeToCp852 gives 0x41.
      if (char32_t up = UnicodeUpper(u)) {
        int ub = UnicodeToCp852(up);
        if (ub >= 0) t.upper[b] = static_cast<uint8_t>(ub);
      }
      if (char32_t lo = UnicodeLower(u)) {
        int lb = UnicodeToCp852(lo);
        if (lb >= 0) t.lower[b] = static_cast<uint8_t>(lb);
      }
    }
    return t;
  }();
  return t;
}

}  // namespace

char32_t Cp852ToUnicode(uint8_t byte) {
  // Bytes below 128 are ASCII, control bytes included; every other byte indexes kHigh at byte -
  // 128.
  return byte < 128 ? byte : kHigh[byte - 128];
}

char32_t Cp852ScreenGlyph(uint8_t byte) {
  // The screen overrides are checked first; every other byte shows as its text character.
  if (byte < 32) return kLowGlyphs[byte];
  if (byte == 127) return 0x2302;  // house
  if (byte == 0xF0) return '-';    // soft hyphen
  if (byte == 0xFF) return ' ';    // non-breaking space
  return Cp852ToUnicode(byte);
}

int UnicodeToCp852(char32_t ch) {
  // ASCII maps to itself, and every kHigh entry is above 127, so no ASCII character has a second
  // byte.
  if (ch < 128) return static_cast<int>(ch);
  // kHigh holds char16_t values, so a character past 0xFFFF can match no entry.
  if (ch > 0xFFFF) return -1;
  static const auto reverse = [] {
    // Sorted pairs would do as well; 128 entries are searched linearly only
    // while the map is built.
    std::array<std::pair<char16_t, uint8_t>, 128> r{};
    for (int i = 0; i < 128; ++i) r[i] = {kHigh[i], static_cast<uint8_t>(128 + i)};
    return r;
  }();
  // The pairs are scanned in byte order and the first match wins; kLowGlyphs is not searched, so
  // screen glyphs give -1.
  for (const auto& [u, b] : reverse) {
    if (u == ch) return b;
  }
  return -1;
}

void AppendUtf8(char32_t ch, std::string* out) {
  // Example: 0x150 takes the two-byte branch: 0xC0 | 5 gives 0xC5, then 0x80 | 0x10 gives 0x90.
  if (ch < 0x80) {
    out->push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (ch >> 6)));
    out->push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else if (ch < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (ch >> 12)));
    out->push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (ch >> 18)));
    out->push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  }
}

// Precondition: *pos < s.size(), since s[*pos] is read without a check.
bool DecodeUtf8(std::string_view s, size_t* pos, char32_t* ch) {
  size_t i = *pos;
  uint8_t b0 = static_cast<uint8_t>(s[i]);
  int len;
  char32_t c;
  if (b0 < 0x80) {
    *ch = b0;
    *pos = i + 1;
    return true;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    c = b0 & 0x07;
  } else {
    *pos = i + 1;
    return false;
  }
  // A lead byte that promises more bytes than remain counts as a truncated sequence.
  if (i + len > s.size()) {
    *pos = i + 1;
    return false;
  }
  for (int k = 1; k < len; ++k) {
    uint8_t b = static_cast<uint8_t>(s[i + k]);
    // Each following byte must be a 10xxxxxx continuation byte; each one shifts in six more
    // payload bits.
    if ((b & 0xC0) != 0x80) {
      *pos = i + 1;
      return false;
    }
    c = (c << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are malformed.
  static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  // Example: C0 80 decodes to 0, which is below kMin[2] = 0x80, so this overlong form is refused.
  // Every failure advances by one byte only.
  if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    *pos = i + 1;
    return false;
  }
  *ch = c;
  *pos = i + len;
  return true;
}

std::string Cp852ToUtf8(std::string_view cp852) {
  std::string out;
  // A size hint only; characters from U+0800 up take three bytes and make the string grow past it.
  out.reserve(cp852.size() * 2);
  for (char c : cp852) AppendUtf8(Cp852ToUnicode(static_cast<uint8_t>(c)), &out);
  return out;
}

std::string Cp852ScreenToUtf8(std::string_view cp852) {
  std::string out;
  out.reserve(cp852.size() * 2);
  for (char c : cp852) AppendUtf8(Cp852ScreenGlyph(static_cast<uint8_t>(c)), &out);
  return out;
}

Result<std::string> Utf8ToCp852(std::string_view utf8, Unmappable policy) {
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  // Each pass consumes one sequence, or one byte of a malformed one, and writes exactly one byte.
  // So under kReplace a three-byte sequence cut after two bytes gives two '?'.
  while (pos < utf8.size()) {
    size_t start = pos;
    char32_t ch = 0;
    bool ok = DecodeUtf8(utf8, &pos, &ch);
    int b = ok ? UnicodeToCp852(ch) : -1;
    if (b < 0) {
      if (policy == Unmappable::kRefuse) {
        // The offset is where the failing sequence starts in utf8.
        return MakeError(ErrorKind::kInvalidArgument,
                         ok ? "character " + CodePointName(ch) + " has no code page 852 byte"
                            : std::string("malformed UTF-8 sequence"),
                         {}, static_cast<int64_t>(start));
      }
      b = '?';
    }
    out.push_back(static_cast<char>(b));
  }
  return out;
}

std::string Cp(std::string_view utf8) {
  // With kReplace the conversion has no error path, so dereferencing the result always finds a
  // string.
  return *Utf8ToCp852(utf8, Unmappable::kReplace);
}

Result<std::string> CpStrict(std::string_view utf8) {
  auto cp = Utf8ToCp852(utf8, Unmappable::kRefuse);
  // The error is replaced by one that quotes the whole text, so the byte offset is not passed on.
  if (!cp.ok())
    return MakeError(ErrorKind::kInvalidArgument,
                     "\"" + std::string(utf8) + "\" has a character code page 852 lacks");
  return cp;
}

bool IsCp852Letter(uint8_t byte) {
  return CaseTables().letter[byte];
}
uint8_t Cp852Upper(uint8_t byte) {
  return CaseTables().upper[byte];
}
uint8_t Cp852Lower(uint8_t byte) {
  return CaseTables().lower[byte];
}

std::string EscapeBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    // Example: a tab byte becomes the four characters \x09; 0x7F and every byte from 0x80 up are
    // escaped as well.
    if (c >= 0x20 && c < 0x7F) {
      out += char(c);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string Cp852ReportText(std::string_view cp852) {
  std::string out;
  out.reserve(cp852.size() + cp852.size() / 4);
  for (size_t i = 0; i < cp852.size(); ++i) {
    uint8_t c = uint8_t(cp852[i]);
    // Only control bytes are escaped; high bytes come out as their characters in UTF-8, so
    // accented keys stay readable.
    if (c < 0x20 || c == 0x7F)
      out += EscapeBytes(cp852.substr(i, 1));
    else
      AppendUtf8(Cp852ToUnicode(c), &out);
  }
  return out;
}

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  char32_t ch = 0;
  while (pos < text.size()) {
    size_t at = pos;
    // A well-formed sequence is copied byte for byte. Each malformed byte is escaped on its own
    // and decoding resumes at the next byte, so a valid sequence that follows a stray byte
    // survives intact.
    if (DecodeUtf8(text, &pos, &ch)) {
      out.append(text.substr(at, pos - at));
    } else {
      out += EscapeBytes(text.substr(at, 1));
      pos = at + 1;
    }
  }
  return out;
}

}  // namespace qnb::data
