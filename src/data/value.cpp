/*
 * Implements the run-time value helpers: dates held as Julian Day Numbers and converted to and
 * from year, month, day and the "YYYYMMDD" text, the Value factories and their type-checked
 * accessors, byte-wise text trimming, padding and comparison, and numeric rounding, formatting and
 * parsing. ParseDtos checks a date with IsValidYmd before JdnFromYmd turns it into a day number.
 * The empty date 0 becomes blanks in Dtos and DebugString. FormatNumber calls FormatNumberFits and
 * turns its failure into asterisks, and both use RoundHalfAway first.
 */
#include "data/value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qnb::data {

// ---- Dates ----

int32_t JdnFromYmd(int y, int m, int d) {
  // a is 1 for January and February, 0 otherwise, so the year counts from March. Example
  // 2000-01-01: a=1, yy=6799, mm=10, giving 1 + 306 + 2481635 + 1699 - 67 + 16 - 32045 = 2451545.
  int a = (14 - m) / 12;
  int64_t yy = int64_t(y) + 4800 - a;
  int mm = m + 12 * a - 3;
  return int32_t(d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045);
}

void YmdFromJdn(int32_t jdn, int* y, int* m, int* d) {
  // Inverse of JdnFromYmd: b counts 146097-day (400-year) cycles, dd the 1461-day (4-year) groups,
  // mm the month counted from March; mm/10 is 1 for January and February, moving them into the
  // next calendar year.
  int64_t a = int64_t(jdn) + 32044;
  int64_t b = (4 * a + 3) / 146097;
  int64_t c = a - 146097 * b / 4;
  int64_t dd = (4 * c + 3) / 1461;
  int64_t e = c - 1461 * dd / 4;
  int64_t mm = (5 * e + 2) / 153;
  *d = int(e - (153 * mm + 2) / 5 + 1);
  *m = int(mm + 3 - 12 * (mm / 10));
  *y = int(100 * b + dd - 4800 + mm / 10);
}

bool IsValidYmd(int y, int m, int d) {
  // Leap years follow the Gregorian rule: 2000 is leap, 1900 is not.
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  int max = kDays[m - 1] + (m == 2 && leap ? 1 : 0);
  return d <= max;
}

std::string Dtos(int32_t jdn) {
  // The 8 blanks read back through ParseDtos as kEmptyDate.
  if (jdn == kEmptyDate) return std::string(8, ' ');
  int y, m, d;
  YmdFromJdn(jdn, &y, &m, &d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
  return buf;
}

bool ParseDtos(std::string_view s, int32_t* jdn) {
  // Checked before the length test, so both "" and "        " give the empty date.
  if (s.find_first_not_of(' ') == std::string_view::npos) {
    *jdn = kEmptyDate;
    return true;
  }
  if (s.size() != 8) return false;
  int v[3] = {0, 0, 0};
  const int lens[3] = {4, 2, 2};
  size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < lens[i]; ++k, ++pos) {
      char c = s[pos];
      // Only ASCII digits pass; a sign or blank inside the eight bytes rejects the text, while
      // "20240230" passes here and fails at IsValidYmd.
      if (c < '0' || c > '9') return false;
      v[i] = v[i] * 10 + (c - '0');
    }
  }
  if (!IsValidYmd(v[0], v[1], v[2])) return false;
  *jdn = JdnFromYmd(v[0], v[1], v[2]);
  return true;
}

// ---- Value ----

Value Value::Char(std::string s) {
  Value v;
  v.type_ = Type::kChar;
  v.str_ = std::move(s);
  return v;
}

Value Value::Num(double d, int width, int decimals) {
  Value v;
  v.type_ = Type::kNum;
  v.num_ = d;
  v.width_ = int16_t(width);
  v.decimals_ = int16_t(decimals);
  return v;
}

Value Value::Date(int32_t jdn) {
  Value v;
  v.type_ = Type::kDate;
  v.date_ = jdn;
  return v;
}

Value Value::Logical(bool b) {
  Value v;
  v.type_ = Type::kLogical;
  v.bool_ = b;
  return v;
}

Value Value::NewArray(size_t n) {
  Value v;
  v.type_ = Type::kArray;
  // The n elements are default Values, each kUndef; every copy of this Value shares the one vector
  // through arr_.
  v.arr_ = std::make_shared<Array>(n);
  return v;
}

const std::string& Value::str() const {
  static const std::string kEmpty;
  // Returns a static empty string for other types, so the caller never holds a reference to a
  // temporary.
  return type_ == Type::kChar ? str_ : kEmpty;
}

Array& Value::array() const {
  // Cleared on each call because callers get a mutable reference and may have added to it.
  static thread_local Array empty;
  if (type_ != Type::kArray || !arr_) {
    empty.clear();
    return empty;
  }
  return *arr_;
}

std::string Value::DebugString() const {
  switch (type_) {
    case Type::kUndef: return "NIL";
    case Type::kChar: return "'" + str_ + "'";
    case Type::kNum: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.10g", num_);
      return buf;
    }
    case Type::kDate: {
      if (date_ == kEmptyDate) return "    .  .  ";
      int y, m, d;
      YmdFromJdn(date_, &y, &m, &d);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%04d.%02d.%02d", y, m, d);
      return buf;
    }
    case Type::kLogical: return bool_ ? ".T." : ".F.";
    case Type::kArray: return "{array of " + std::to_string(array().size()) + "}";
  }
  return "?";
}

// ---- Text ----

std::string RTrim(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string(s.substr(0, n));
}

std::string LTrim(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return std::string(s.substr(i));
}

std::string AllTrim(std::string_view s) { return LTrim(RTrim(s)); }

std::string PadRight(std::string_view s, size_t width, char fill) {
  // A longer text keeps its first width bytes; PadLeft below keeps the last width bytes instead.
  if (s.size() >= width) return std::string(s.substr(0, width));
  std::string r(s);
  r.append(width - s.size(), fill);
  return r;
}

std::string PadLeft(std::string_view s, size_t width, char fill) {
  if (s.size() >= width) return std::string(s.substr(s.size() - width));
  std::string r(width - s.size(), fill);
  r.append(s);
  return r;
}

std::string AsciiUpper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return r;
}

std::string AsciiLower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return r;
}

static std::string_view TrimRightView(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

bool TextEquals(std::string_view left, std::string_view right, bool exact) {
  // With exact on, "AB  " equals "AB". With it off, left "ABC" matches right "AB" but not right
  // "ABCD".
  if (exact) return TrimRightView(left) == TrimRightView(right);
  if (right.empty()) return true;
  if (right.size() > left.size()) return false;
  return left.compare(0, right.size(), right) == 0;
}

int TextCompare(std::string_view left, std::string_view right, bool exact) {
  if (exact) {
    left = TrimRightView(left);
    right = TrimRightView(right);
  }
  // With exact off, "AB " orders after "AB", since a prefix is smaller.
  return CompareBytes(left, right);
}

// ---- Numbers ----

double RoundHalfAway(double x, int decimals) {
  double scale = std::pow(10.0, decimals);
  double shifted = x * scale;
  // Example: 1.25 with 1 decimal gives 12.5 + 0.5 = 13, so 1.3; -1.25 gives -13, so -1.3; with
  // decimals -1, 125 becomes 12.5 + 0.5, truncated to 13 over 0.1, so 130.
  shifted = x < 0 ? shifted - 0.5 : shifted + 0.5;
  return std::trunc(shifted) / scale;
}

bool FormatNumberFits(double v, int width, int decimals, std::string* out) {
  // The same default of 10 that FormatNumber uses for its asterisks.
  if (width <= 0) width = 10;
  if (decimals < 0) decimals = 0;
  double r = RoundHalfAway(v, decimals);
  // r is the integer m over 10^decimals (RoundHalfAway): while m has at
  // most 15 digits, r * 10^decimals lies so near m that it rounds to m, and
  // m's digits are those "%.*f" prints, without the cost of a formatted
  // print (this runs for every numeric field written).
  static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  if (decimals <= 15) {
    const double scaled = r * kPow10[decimals];
    // Larger magnitudes, or more than 15 decimals, use the snprintf path below.
    if (std::fabs(scaled) < 1e15) {
      const long long m = std::llround(scaled);
      unsigned long long a = m < 0 ? 0ULL - static_cast<unsigned long long>(m)
                                   : static_cast<unsigned long long>(m);
      char digits[40];
      int n = 0;
      // Digits from the last; at least one before the point.
      for (int i = 0; i < decimals || a != 0 || i == decimals; ++i) {
        if (i == decimals && decimals > 0) digits[n++] = '.';
        digits[n++] = char('0' + a % 10);
        a /= 10;
        if (i >= decimals && a == 0) break;
      }
      // A value that rounds to zero shows without its sign.
      if (m < 0) digits[n++] = '-';
      // The width counts the sign and point, so "-3.50" does not fit a width of 4.
      if (n > width) return false;
      out->assign(size_t(width - n), ' ');
      for (int i = n - 1; i >= 0; --i) out->push_back(digits[i]);
      return true;
    }
  }
  char buf[400];
  int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, r);
  // A failed or truncated print counts as not fitting.
  if (n < 0 || size_t(n) >= sizeof buf) return false;
  std::string s(buf, size_t(n));
  if (s == "-0" || s.find_first_not_of("-0.") == std::string::npos) {
    // A negative value that rounds to zero shows without its sign.
    if (!s.empty() && s[0] == '-') s.erase(0, 1);
  }
  if (int(s.size()) > width) return false;
  *out = std::string(size_t(width) - s.size(), ' ') + s;
  return true;
}

std::string FormatNumber(double v, int width, int decimals) {
  std::string s;
  if (FormatNumberFits(v, width, decimals, &s)) return s;
  // Repeats the width default, because FormatNumberFits changes only its own copy of width.
  return std::string(size_t(width <= 0 ? 10 : width), '*');
}

double ParseVal(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  std::string num;
  // One sign at most; " -12.5x" gives -12.5, "1.2.3" gives 1.2, and "-" or "." alone give 0
  // because no digit was seen.
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) num += s[i++];
  bool point = false;
  bool digits = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      num += c;
      digits = true;
    } else if (c == '.' && !point) {
      num += c;
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return 0.0;
  return std::strtod(num.c_str(), nullptr);
}

}  // namespace qnb::data
