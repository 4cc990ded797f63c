/*
 * Turns the bytes of a CSV file into values for the fields of a DbfTable, and writes UTF-8 text
 * back out as CSV bytes. CsvTextAsUtf8 brings the file to UTF-8, either as it is or from
 * Windows-1250 through kWindows1250. DetectCsvSeparator and ParseCsv then split that text into
 * rows of cells. CsvCellValue converts one cell for one field, sending text through
 * Utf8ToCp852Explained and numbers and dates through ParseCsvNumber and ParseCsvDate.
 * CsvBytesFromUtf8 reverses the decoding step using the same table. Errors found in a file's bytes
 * or structure name the file and a 1-based line.
 */
#include "data/csv.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "data/codepage.h"
#include "data/value.h"

namespace qnb::data {

namespace {

// Windows-1250, the code page Hungarian Windows spreadsheets write their
// CSV files in, bytes 80h-FFh; 0 where the code page has no character.
constexpr char16_t kWindows1250[128] = {
    0x20AC, 0,      0x201A, 0,      0x201E, 0x2026, 0x2020, 0x2021, 0,      0x2030, 0x0160, 0x2039,
    0x015A, 0x0164, 0x017D, 0x0179, 0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0,      0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141,
    0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB,
    0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
    0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB,
    0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// The byte offset of the first malformed UTF-8 sequence, or npos.
size_t FirstBadUtf8(std::string_view text) {
  // The scan stops at the first failure, so only the earliest bad offset is reported.
  size_t pos = 0;
  char32_t ch = 0;
  while (pos < text.size()) {
    size_t at = pos;
    if (!DecodeUtf8(text, &pos, &ch)) return at;
  }
  return std::string::npos;
}

// The 1-based line of byte `offset`.
int LineOf(std::string_view text, size_t offset) {
  return 1 + int(std::count(text.begin(), text.begin() + std::min(offset, text.size()), '\n'));
}

}  // namespace

// On failure, decodes again at the error's offset. If a well-formed character sits there, the
// failure was a character code page 852 lacks, and the message names it with its code point.
// Otherwise the malformed-sequence message from Utf8ToCp852 is kept.
Result<std::string> Utf8ToCp852Explained(const std::string& utf8) {
  auto cp = Utf8ToCp852(utf8, Unmappable::kRefuse);
  if (cp.ok()) return cp;
  size_t pos = size_t(cp.error().offset);
  char32_t ch = 0;
  std::string what = cp.error().message;
  if (DecodeUtf8(utf8, &pos, &ch)) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", unsigned(ch));
    what = "character '";
    AppendUtf8(ch, &what);
    what += "' (" + std::string(code) + ") is not in code page 852";
  }
  // The offset is 0-based and the message 1-based: a failure at offset 2 reads "byte 3 of the
  // value".
  return MakeError(ErrorKind::kInvalidArgument,
                   what + " (byte " + std::to_string(cp.error().offset + 1) + " of the value)");
}

Result<std::vector<CsvRow>> ParseCsv(std::string_view text, const std::string& file, char sep) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // byte order mark
  std::vector<CsvRow> rows;
  size_t i = 0;
  int line = 1;
  // A line ends at LF, at CR (so CRLF and a lone CR both end it) or at the end of the text.
  auto at_eol = [&](size_t p) { return p >= text.size() || text[p] == '\n' || text[p] == '\r'; };
  // Consumes one line break (CRLF, LF or a lone CR) and counts one line; at the end of the text it
  // only counts.
  auto skip_eol = [&] {
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
    ++line;
  };
  while (i < text.size()) {
    // Only a line with nothing before its break is empty; a line of blanks becomes a row with one
    // cell of blanks.
    if (at_eol(i)) {  // an empty line
      skip_eol();
      continue;
    }
    CsvRow row;
    // The row keeps the line it begins on, even when a quoted cell carries it across several
    // lines.
    row.line = line;
    for (;;) {
      std::string cell;
      if (i < text.size() && text[i] == '"') {
        // The unterminated-quote error names the line where the quote opened, not where the text
        // ran out.
        int start_line = line;
        ++i;
        for (;;) {
          if (i >= text.size())
            return MakeError(
                ErrorKind::kInvalidArgument,
                "line " + std::to_string(start_line) + ": quoted value without its closing quote",
                file);
          char c = text[i++];
          if (c == '"') {
            // A doubled quote inside quotes is one literal quote; a single quote closes the cell.
            if (i < text.size() && text[i] == '"') {
              cell += '"';
              ++i;
              continue;
            }
            break;
          }
          // Counts a line for LF and for a CR not followed by LF, so a CRLF inside a cell counts
          // once; the break itself stays in the cell.
          if (c == '\n' || (c == '\r' && (i >= text.size() || text[i] != '\n'))) ++line;
          cell += c;
        }
        // Only a separator or a line break may follow a closing quote: "ab"c is refused, with its
        // column counted from 1.
        if (!at_eol(i) && text[i] != sep)
          return MakeError(ErrorKind::kInvalidArgument,
                           "line " + std::to_string(line) + ", column " +
                               std::to_string(row.cells.size() + 1) +
                               ": text after a closing quote",
                           file);
      } else {
        while (!at_eol(i) && text[i] != sep) {
          // A quote may only open a cell; a quote later in an unquoted cell is refused rather than
          // read as text.
          if (text[i] == '"')
            return MakeError(ErrorKind::kInvalidArgument,
                             "line " + std::to_string(line) + ", column " +
                                 std::to_string(row.cells.size() + 1) +
                                 ": quote inside an unquoted value",
                             file);
          cell += text[i++];
        }
      }
      row.cells.push_back(std::move(cell));
      // A separator means another cell follows on this row, even at the end of the line.
      if (i < text.size() && text[i] == sep) {
        ++i;
        continue;
      }
      skip_eol();
      break;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

Result<char> DetectCsvSeparator(std::string_view text, const std::string& file) {
  bool comma = false, semicolon = false, quoted = false;
  size_t i = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  while (i < text.size() && (text[i] == '\r' || text[i] == '\n')) ++i;
  for (; i < text.size(); ++i) {
    char c = text[i];
    // Quotes toggle a flag, and everything inside quotes is ignored, line breaks included. So for
    // the header "a,b";c the quoted comma does not count and ';' is chosen. A doubled quote
    // toggles twice and changes nothing.
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\r' || c == '\n') break;
    comma = comma || c == ',';
    semicolon = semicolon || c == ';';
  }
  if (comma && semicolon)
    return MakeError(ErrorKind::kInvalidArgument,
                     "the header line has both \",\" and \";\": give --separator \",\" or "
                     "--separator \";\"",
                     file);
  return semicolon ? ';' : ',';
}

Result<std::string> CsvTextAsUtf8(const std::string& bytes, const std::string& name,
                                  const std::string& file, CsvEncoding* used) {
  // The encoding name is matched ignoring case, so "UTF-8" and "utf8" both select UTF-8.
  std::string n = AsciiLower(name);
  // Checked up front because, with no name given, it decides the encoding: a file with one bad
  // UTF-8 byte is read as Windows-1250 instead of being refused.
  size_t bad = FirstBadUtf8(bytes);
  if (n == "utf-8" || n == "utf8" || (n.empty() && bad == std::string::npos)) {
    *used = CsvEncoding::kUtf8;
    // With UTF-8 asked for by name, a bad sequence is refused with its line and byte offset; *used
    // is already set on this return.
    if (bad != std::string::npos)
      return MakeError(ErrorKind::kInvalidArgument,
                       "line " + std::to_string(LineOf(bytes, bad)) + ": not UTF-8 text", file,
                       int64_t(bad));
    return bytes;
  }
  // An unknown name is refused before *used is written.
  if (!n.empty() && n != "windows-1250" && n != "cp1250")
    return MakeError(ErrorKind::kInvalidArgument,
                     "--encoding takes utf-8 or windows-1250, not \"" + name + "\"");
  *used = CsvEncoding::kWindows1250;
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint8_t b = uint8_t(bytes[i]);
    // Bytes below 80h are ASCII in both code pages; the others index the table at b - 80h.
    char32_t ch = b < 0x80 ? char32_t(b) : char32_t(kWindows1250[b - 0x80]);
    if (ch == 0 && b != 0) {
      char code[8];
      std::snprintf(code, sizeof code, "%02X", unsigned(b));
      return MakeError(ErrorKind::kInvalidArgument,
                       "line " + std::to_string(LineOf(bytes, i)) + ": byte " + code +
                           "h is not a Windows-1250 character",
                       file, int64_t(i));
    }
    AppendUtf8(ch, &out);
  }
  return out;
}

Result<std::string> CsvBytesFromUtf8(std::string_view utf8, CsvEncoding encoding) {
  // UTF-8 is returned unchanged, with no validity check.
  if (encoding == CsvEncoding::kUtf8) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  char32_t ch = 0;
  while (pos < utf8.size()) {
    size_t at = pos;
    if (!DecodeUtf8(utf8, &pos, &ch))
      return MakeError(ErrorKind::kInvalidArgument,
                       "malformed UTF-8 at byte " + std::to_string(at));
    // ASCII is the same byte in both encodings.
    if (ch < 0x80) {
      out += char(ch);
      continue;
    }
    // Reverse lookup by linear search: the entry's index gives the byte, 80h + index. Because ch
    // is at least 80h here, the table's 0 entries never match.
    const char16_t* hit = std::find(std::begin(kWindows1250), std::end(kWindows1250), ch);
    if (ch > 0xFFFF || hit == std::end(kWindows1250)) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", unsigned(ch));
      std::string text;
      AppendUtf8(ch, &text);
      return MakeError(ErrorKind::kInvalidArgument,
                       "\"" + text + "\" (" + code + ") has no Windows-1250 byte");
    }
    out += char(0x80 + (hit - std::begin(kWindows1250)));
  }
  return out;
}

bool ParseCsvNumber(std::string_view s, double* v, int* decimals, char mark) {
  // Trimmed into a copy, so the decimal mark can be rewritten in place below.
  std::string t = AllTrim(s);
  size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  size_t digits = 0, point = std::string::npos;
  for (size_t j = i; j < t.size(); ++j) {
    if (t[j] >= '0' && t[j] <= '9') {
      ++digits;
    } else if (t[j] == mark && point == std::string::npos) {
      point = j;
      t[j] = '.';  // strtod reads a point whatever the locale
    } else {
      return false;
    }
  }
  // At least one digit is required, so "-" alone fails, while "+,5" with mark ',' passes as 0.5
  // with one decimal.
  if (digits == 0) return false;
  *decimals = 0;
  if (point != std::string::npos) {
    // Decimals run up to the last character that is not '0'. For "1,50" → "1.50", that character
    // is at index 2 and the point at 1, so one decimal. For "10.0" it is the point itself, so
    // zero.
    size_t end = t.find_last_not_of('0');
    *decimals = end > point ? int(end - point) : 0;
  }
  *v = std::strtod(t.c_str(), nullptr);
  // An overflowing value, such as a 400-digit number, comes back from strtod as infinite and is
  // refused.
  return std::isfinite(*v);
}

bool ParseCsvDate(const std::string& c, int* y, int* m, int* d) {
  // Reads at least min and at most max digits starting at *i, advances *i past them and converts
  // them with atoi.
  auto digits = [&](size_t* i, size_t min, size_t max, int* out) {
    size_t start = *i;
    while (*i < c.size() && *i - start < max && c[*i] >= '0' && c[*i] <= '9') ++*i;
    if (*i - start < min) return false;
    *out = std::atoi(c.substr(start, *i - start).c_str());
    return true;
  };
  size_t i = 0;
  // The year is exactly four digits and something must follow it; a bare "2024" fails.
  if (!digits(&i, 4, 4, y) || i >= c.size()) return false;
  if (c[i] == '-') {
    // The dash form has a fixed width. The length check runs first, so c[7] is in range, and &++i
    // steps over each dash before a two-digit field; "2024-3-01" fails on length.
    return c.size() == 10 && c[7] == '-' && digits(&++i, 2, 2, m) && digits(&++i, 2, 2, d) &&
           i == c.size();
  }
  // Consumes one point and any blanks after it, so "2024. 3. 1." reads month 3 and day 1; a blank
  // before a point, as in "2024 .3.1", is refused.
  auto point = [&] {
    if (i >= c.size() || c[i] != '.') return false;
    ++i;
    while (i < c.size() && c[i] == ' ') ++i;
    return true;
  };
  // Month and day take one or two digits and are not range-checked: "2024.13.45" parses.
  if (!point() || !digits(&i, 1, 2, m) || !point() || !digits(&i, 1, 2, d)) return false;
  // The final point is optional, and nothing may follow it.
  if (i < c.size() && c[i] == '.') ++i;
  return i == c.size();
}

Result<Value> CsvCellValue(const DbfTable& t, int field, const std::string& cell,
                           const CsvStyle& style) {
  // field must be a valid index into t.fields().
  const DbfField& f = t.fields()[size_t(field)];
  auto refuse = [](const std::string& why) { return MakeError(ErrorKind::kInvalidArgument, why); };
  if (f.type == 'C') {
    // Converted before trimming, so the length test counts code page 852 bytes, one per character:
    // 12 characters for a C field of length 10 are refused.
    auto cp = Utf8ToCp852Explained(cell);
    if (!cp.ok()) return cp.error();
    // Only trailing blanks are dropped; leading blanks in a text cell are kept, while the other
    // types trim both sides.
    std::string s = RTrim(*cp);
    if (s.empty()) return Value();
    if (s.size() > f.len)
      return refuse("text of " + std::to_string(s.size()) +
                    " characters is longer than the field (" + std::to_string(f.len) + ")");
    return Value::Char(std::move(s));
  }
  std::string c = AllTrim(cell);
  // A blank cell gives the undefined value for every type, even one the final refusal would
  // reject.
  if (c.empty()) return Value();
  switch (f.type) {
    case 'N': {
      double v = 0;
      int dec = 0;
      if (!ParseCsvNumber(c, &v, &dec, style.decimal_mark)) {
        return refuse("\"" + cell + "\" is not a number" +
                      (style.decimal_mark == ','
                           ? std::string(" (with the separator \";\" the decimal mark is a comma)")
                           : std::string()));
      }
      std::string shape = "N " + std::to_string(f.len) + "." + std::to_string(f.dec);
      // Decimals are checked before width: "1.234" for N 5.2 has three decimals and is refused for
      // that alone.
      if (dec > f.dec)
        return refuse("number " + c + " has more decimals than the field (" + shape + ")");
      std::string formatted;
      // The width test formats the number with the field's length and decimals; the formatted text
      // is not used here.
      if (!FormatNumberFits(v, f.len, f.dec, &formatted))
        return refuse("number " + c + " is too wide for the field (" + shape + ")");
      return Value::Num(v);
    }
    case 'D': {
      int y = 0, m = 0, d = 0;
      // ParseCsvDate leaves month and day unchecked (2024-13-45 parses), so the date is taken only
      // when IsValidYmd also accepts it.
      if (!ParseCsvDate(c, &y, &m, &d) || !IsValidYmd(y, m, d))
        return refuse("\"" + cell + "\" is not a date (YYYY-MM-DD or YYYY.MM.DD.)");
      return Value::Date(JdnFromYmd(y, m, d));
    }
    case 'L': {
      // T/F and the like, and what spreadsheets write (IGAZ/HAMIS in Hungarian).
      std::string u = AsciiUpper(c);
      for (const char* yes : {"T", "Y", ".T.", ".Y.", "TRUE", "IGAZ"})
        if (u == yes) return Value::Logical(true);
      for (const char* no : {"F", "N", ".F.", ".N.", "FALSE", "HAMIS"})
        if (u == no) return Value::Logical(false);
      return refuse("\"" + cell + "\" is not a logical (T or F)");
    }
  }
  // Every type other than C, N, D and L ends here once the cell is not blank.
  return refuse("a field of type " + std::string(1, f.type) + " cannot be imported");
}

// The code of a table kept in a code-keyed catalogue layout: the fields

}  // namespace qnb::data
