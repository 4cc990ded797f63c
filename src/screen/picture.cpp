/*
 * Parses a PICTURE string into function letters and a template, and formats values with it for the
 * screen. Character values are laid through the template's letter places. Numbers go through
 * FormatNumberTemplate or the default width and decimals, then through the @Z, @(, @B and @E
 * functions. Dates use a dotted year.month.day form, and logicals show one letter. ParseDate reads
 * FormatDate's form back, and FormatNumberTemplate is also what NumericEditCore formats with.
 */
#include "screen/picture.h"

#include <cmath>
#include <cstdio>

#include "data/codepage.h"

namespace qnb::screen {
namespace {

char AsciiUpperChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Field text goes through data::Cp852Upper, while picture letters use the ASCII-only
// AsciiUpperChar.
char FieldUpperChar(char c) {
  return static_cast<char>(data::Cp852Upper(static_cast<uint8_t>(c)));
}

std::string FieldUpper(std::string s) {
  for (char& c : s) c = FieldUpperChar(c);
  return s;
}

std::string TransformText(const std::string& s, const Picture& pic) {
  // Without a template the text keeps its length, and only @! changes it.
  if (pic.tmpl.empty()) return pic.has('!') ? FieldUpper(s) : s;
  bool r = pic.has('R');
  std::string out;
  size_t vi = 0;
  for (char t : pic.tmpl) {
    if (IsTemplateLetter(t)) {
      // The result has the template's length: value characters past the last letter place are
      // dropped, and places past the value's end show blanks.
      char c = vi < s.size() ? s[vi] : ' ';
      ++vi;
      if (t == '!' || pic.has('!')) c = FieldUpperChar(c);
      out.push_back(c);
    } else {
      out.push_back(t);
      // With @R literals are inserted; otherwise each literal hides one value character: "ABCD"
      // under "XX-XX" shows "AB-D " without R and "AB-CD" with it.
      if (!r) ++vi;  // the literal takes the value's place
    }
  }
  return out;
}

std::string ApplyNumberFunctions(std::string text, double v, const Picture& pic) {
  // @Z blanks a zero to the same width.
  if (pic.has('Z') && v == 0) return std::string(text.size(), ' ');
  if (pic.has('(') && v < 0) {
    size_t minus = text.find('-');
    if (minus != std::string::npos) {
      text[minus] = '(';
      // The closing parenthesis goes where a leading blank can be given up.
      if (!text.empty() && text[0] == ' ') {
        text.erase(0, 1);
        text.push_back(')');
      } else {
        text = std::string(text.size(), '*');
      }
    }
  }
  if (pic.has('B')) {
    size_t b = text.find_first_not_of(' ');
    // @B left-aligns by moving the leading blanks to the end, so the width stays the same.
    if (b != std::string::npos && b > 0) text = text.substr(b) + std::string(b, ' ');
  }
  if (pic.has('E')) {
    // @E swaps the two separators: "1,234.50" becomes "1.234,50".
    for (char& c : text) {
      if (c == ',')
        c = '.';
      else if (c == '.')
        c = ',';
    }
  }
  return text;
}

}  // namespace

bool IsTemplateLetter(char c) {
  switch (c) {
    case '9':
    case '#':
    case 'X':
    case '!':
    case 'A':
    case 'N':
    case 'L':
    case 'Y':
      return true;
    default:
      return false;
  }
}

Picture ParsePicture(std::string_view text) {
  Picture p;
  std::string_view rest = text;
  if (!rest.empty() && rest[0] == '@') {
    size_t blank = rest.find(' ');
    // Function letters run from after '@' to the first blank, and exactly one blank is dropped, so
    // "@R  99" has the template " 99" and "@!" alone has none.
    std::string_view fn = rest.substr(1, blank == std::string_view::npos ? rest.npos : blank - 1);
    for (char c : fn) p.functions.push_back(AsciiUpperChar(c));
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  }
  for (char c : rest) {
    char u = AsciiUpperChar(c);
    // Only characters that upper-case to a template letter change, so "x" becomes "X" while other
    // literals keep their case.
    p.tmpl.push_back(IsTemplateLetter(u) ? u : c);
  }
  return p;
}

std::string FormatDate(int32_t jdn, bool century) {
  // The empty date keeps the dots and the width of a filled one.
  if (jdn == data::kEmptyDate) return century ? "    .  .  " : "  .  .  ";
  int y, m, d;
  data::YmdFromJdn(jdn, &y, &m, &d);
  char buf[32];
  if (century) {
    snprintf(buf, sizeof buf, "%04d.%02d.%02d", y, m, d);
  } else {
    // The double modulo keeps a negative year in 00..99: -5 gives 95.
    snprintf(buf, sizeof buf, "%02d.%02d.%02d", ((y % 100) + 100) % 100, m, d);
  }
  return buf;
}

bool ParseDate(std::string_view text, bool century, int32_t* jdn) {
  bool blank = true;
  for (char c : text) {
    if (c != ' ' && c != '.') blank = false;
  }
  if (blank) {
    *jdn = data::kEmptyDate;
    return true;
  }
  // Three parts separated by dots, each digits with optional blanks around.
  int parts[3] = {0, 0, 0};
  int n = 0;
  size_t start = 0;
  while (n < 3) {
    size_t dot = text.find('.', start);
    std::string_view part =
        text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    size_t b = part.find_first_not_of(' ');
    size_t e = part.find_last_not_of(' ');
    // A part needs a digit and at most four characters, blanks included; a blank between digits
    // fails the digit check.
    if (b == std::string_view::npos || part.size() > 4) return false;
    int v = 0;
    for (size_t i = b; i <= e; ++i) {
      if (part[i] < '0' || part[i] > '9') return false;
      v = v * 10 + (part[i] - '0');
    }
    parts[n++] = v;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // Fewer than three parts, as in "05.01", is no date.
  if (n != 3) return false;
  // Without the century a year is taken as 19xx, so "24.01.05" is 1924-01-05; IsValidYmd then
  // refuses days such as a 30th of February.
  int year = century ? parts[0] : 1900 + parts[0];
  if (!data::IsValidYmd(year, parts[1], parts[2])) return false;
  *jdn = data::JdnFromYmd(year, parts[1], parts[2]);
  return true;
}

bool FormatNumberTemplate(double v, std::string_view tmpl, std::string* out) {
  size_t point = tmpl.find('.');
  int n_int = 0, n_dec = 0;
  for (size_t i = 0; i < tmpl.size(); ++i) {
    // With no point, every digit place is an integer place, because every index is below npos.
    if (tmpl[i] == '9' || tmpl[i] == '#') (i < point ? n_int : n_dec)++;
  }
  double a = data::RoundHalfAway(std::fabs(v), n_dec);
  // A value that rounds to zero shows no minus: -0.004 with two decimals is 0.00.
  bool neg = v < 0 && a != 0;
  char buf[400];
  snprintf(buf, sizeof buf, "%.*f", n_dec, a);
  std::string digits(buf);
  std::string int_part = digits.substr(0, digits.find('.'));
  std::string frac_part = n_dec > 0 ? digits.substr(digits.find('.') + 1) : std::string();
  // With no integer places, 0.5 fits as ".5" once the lone zero is dropped.
  if (int_part == "0" && n_int == 0) int_part.clear();
  std::string res(tmpl);
  // The minus sign needs a digit place of its own.
  bool fits = static_cast<int>(int_part.size() + (neg ? 1 : 0)) <= n_int;
  if (!fits) {
    for (size_t i = 0; i < res.size(); ++i) {
      // An overflow stars every place but the point, and the result is false; FormatValue and
      // NumericEditCore show the stars as they are.
      if (i != point) res[i] = '*';
    }
    *out = res;
    return false;
  }
  // Integer places, right to left from the point.
  size_t end = point == std::string_view::npos ? tmpl.size() : point;
  int next = static_cast<int>(int_part.size()) - 1;
  bool sign_left = neg;
  // Commas print only while digits remain to their left, and other literals stay as written; the
  // sign takes the first free place left of the digits, so -12 under "9,999" gives "  -12".
  for (size_t k = end; k-- > 0;) {
    char t = tmpl[k];
    if (t == '9' || t == '#') {
      if (next >= 0) {
        res[k] = int_part[next--];
      } else if (sign_left) {
        res[k] = '-';
        sign_left = false;
      } else {
        res[k] = ' ';
      }
    } else if (t == ',') {
      res[k] = next >= 0 ? ',' : ' ';
    }
  }
  // Decimal places, left to right after the point.
  size_t fi = 0;
  for (size_t k = end + 1; k < tmpl.size(); ++k) {
    if (tmpl[k] == '9' || tmpl[k] == '#') res[k] = fi < frac_part.size() ? frac_part[fi++] : '0';
  }
  *out = res;
  return true;
}

void DefaultNumberLayout(const data::Value& v, const FormatOptions& opt, int* width,
                         int* decimals) {
  *decimals = v.num_decimals() >= 0 ? v.num_decimals() : opt.decimals;
  // The value's own hints win over the options; with no width the default is 10 plus the decimals
  // and the point, so two decimals give 13.
  if (v.num_width() > 0) {
    *width = v.num_width();
  } else {
    *width = 10 + (*decimals > 0 ? *decimals + 1 : 0);
  }
}

std::string FormatValue(const data::Value& v, const Picture& pic, const FormatOptions& opt) {
  switch (v.type()) {
    case data::Type::kChar:
      return TransformText(v.str(), pic);
    case data::Type::kNum: {
      std::string text;
      // A template without '9' or '#', such as one that only carries functions, falls back to the
      // default layout.
      bool has_slots = pic.tmpl.find_first_of("9#") != std::string::npos;
      if (has_slots) {
        FormatNumberTemplate(v.num(), pic.tmpl, &text);
      } else {
        int w, d;
        DefaultNumberLayout(v, opt, &w, &d);
        text = data::FormatNumber(v.num(), w, d);
      }
      return ApplyNumberFunctions(std::move(text), v.num(), pic);
    }
    case data::Type::kDate:
      return FormatDate(v.date(), opt.century);
    case data::Type::kLogical: {
      // A template starting with Y shows Y/N; any other shows T/F.
      bool yn = !pic.tmpl.empty() && pic.tmpl[0] == 'Y';
      return v.logical() ? (yn ? "Y" : "T") : (yn ? "N" : "F");
    }
    default:
      // Any other type shows as empty text.
      return "";
  }
}

}  // namespace qnb::screen
