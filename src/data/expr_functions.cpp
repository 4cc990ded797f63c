// Built-in functions of the expression language.
#include "data/expr_functions.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>

#include "data/expr_internal.h"

namespace qnb::data {

namespace {
// Holds the SET CENTURY switch for every thread at once; SetCentury changes how DateToText writes
// years, and so what DTOC and the PADx functions produce for dates.
std::atomic<bool> g_century{true};
// Two-digit years read by CTOD land in [kEpoch, kEpoch + 99].
constexpr int kEpoch = 1950;
}  // namespace

void SetCentury(bool on) {
  g_century.store(on);
}
bool CenturyOn() {
  return g_century.load();
}
int Epoch() {
  return kEpoch;
}

// Writes year.month.day with a four-digit year when the century switch is on and a two-digit year
// when it is off. The empty date becomes blanks with the dots in place, as wide as a real date in
// the same mode.
std::string DateToText(int32_t jdn) {
  bool century = CenturyOn();
  if (jdn == kEmptyDate) return century ? "    .  .  " : "  .  .  ";
  int y, m, d;
  YmdFromJdn(jdn, &y, &m, &d);
  char buf[32];
  if (century) {
    std::snprintf(buf, sizeof buf, "%04d.%02d.%02d", y, m, d);
  } else {
    // Taking the remainder twice keeps the two-digit year in 0..99 even for a negative year.
    std::snprintf(buf, sizeof buf, "%02d.%02d.%02d", ((y % 100) + 100) % 100, m, d);
  }
  return buf;
}

// Reads three runs of digits split by any non-digit characters, after trimming blanks at both
// ends. Any malformed text gives the empty date rather than an error.
int32_t TextToDate(std::string_view text) {
  int parts[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  int n = 0;
  size_t i = 0;
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < text.size() && text[i] == ' ') ++i;
  size_t end = text.size();
  while (end > i && text[end - 1] == ' ') --end;
  while (i < end) {
    if (is_digit(text[i])) {
      if (n == 3) return kEmptyDate;  // a fourth number
      while (i < end && is_digit(text[i])) {
        // Each number may have at most four digits, leading zeros included, so "00005" is
        // rejected.
        if (++digits[n] > 4) return kEmptyDate;
        parts[n] = parts[n] * 10 + (text[i] - '0');
        ++i;
      }
      ++n;
    } else {
      ++i;  // separator
    }
  }
  if (n != 3) return kEmptyDate;  // blank, "    .  .  ", or incomplete
  // Month and day take one or two digits; the year takes one, two or four digits, and three digits
  // are rejected.
  if (digits[1] > 2 || digits[2] > 2) return kEmptyDate;
  int year = parts[0];
  if (digits[0] <= 2) {
    int epoch = Epoch();
    // Two-digit years land in the hundred years that start at the epoch: "05.03.07" gives 1900 + 5
    // = 1905, which is below 1950 and becomes 2005, while "60" stays 1960.
    year = epoch - epoch % 100 + year;
    if (year < epoch) year += 100;
  } else if (digits[0] != 4) {
    return kEmptyDate;
  }
  if (!IsValidYmd(year, parts[1], parts[2])) return kEmptyDate;
  return JdnFromYmd(year, parts[1], parts[2]);
}

namespace expr_internal {
namespace {

using Args = const Value* const*;

// Builds the argument list shown in argument errors, with each value in its debug form.
std::string ArgList(Args args, int argc) {
  std::string s;
  for (int i = 0; i < argc; ++i) {
    if (i) s += ", ";
    s += args[i]->DebugString();
  }
  return s;
}

// Records a kType failure through the context and returns its result, so a function can return it
// directly.
bool ArgError(EvalCtx& ctx, const char* fn, Args args, int argc) {
  return ctx.Fail(ErrorKind::kType,
                  std::string("argument error in ") + fn + "(" + ArgList(args, argc) + ")");
}

bool TooLong(EvalCtx& ctx, const char* fn) {
  return ctx.Fail(ErrorKind::kOverflow, std::string("text too long in ") + fn);
}

// An argument counts as given only when it is within argc and not undefined, so an explicitly
// skipped optional argument, as in STR(n,,d), is treated as absent.
bool Present(Args args, int argc, int i) {
  return i < argc && !args[i]->is_undef();
}

// Whole part of a count or position argument, clamped so that it converts
// to an integer safely whatever the double holds.
int64_t ToInt(double v) {
  // The ±1e15 bound lies well inside the int64_t range, so the cast below cannot overflow. NaN
  // counts as 0.
  if (std::isnan(v)) return 0;
  if (v > 1e15) return int64_t(1e15);
  if (v < -1e15) return -int64_t(1e15);
  return int64_t(std::trunc(v));
}

// A whole number with width 0 and 0 decimals.
Value Int(int64_t v) {
  return Value::Num(double(v), 0, 0);
}

// ---- Text ----

bool FnSubstr(EvalCtx& ctx, Args a, int argc, Value& out) {
  // Takes the third argument as a count, not an end position. SUBSTR("HELLO", -2) starts at 5 - 2
  // + 1 = 4 and gives "LO"; a start of 0, or one further back than the text, is moved to 1.
  if (!a[0]->is_char() || !a[1]->is_num() || (Present(a, argc, 2) && !a[2]->is_num()))
    return ArgError(ctx, "SUBSTR", a, argc);
  const std::string& s = a[0]->str();
  int64_t len = int64_t(s.size());
  int64_t start = ToInt(a[1]->num());
  if (start < 0) start = len + start + 1;
  if (start < 1) start = 1;
  if (start > len) {
    out = Value::Char("");
    return true;
  }
  int64_t count = len - start + 1;
  // The count is capped at what remains after the start, so substr never reads past the end.
  if (Present(a, argc, 2)) count = std::min(count, ToInt(a[2]->num()));
  if (count <= 0) {
    out = Value::Char("");
    return true;
  }
  out = Value::Char(s.substr(size_t(start - 1), size_t(count)));
  return true;
}

bool FnLeft(EvalCtx& ctx, Args a, int argc, Value& out) {
  if (!a[0]->is_char() || !a[1]->is_num()) return ArgError(ctx, "LEFT", a, argc);
  const std::string& s = a[0]->str();
  // Clamping to [0, size] makes a negative count give "" and an oversized count give the whole
  // text.
  int64_t n = std::clamp<int64_t>(ToInt(a[1]->num()), 0, int64_t(s.size()));
  out = Value::Char(s.substr(0, size_t(n)));
  return true;
}

bool FnRight(EvalCtx& ctx, Args a, int argc, Value& out) {
  if (!a[0]->is_char() || !a[1]->is_num()) return ArgError(ctx, "RIGHT", a, argc);
  const std::string& s = a[0]->str();
  int64_t n = std::clamp<int64_t>(ToInt(a[1]->num()), 0, int64_t(s.size()));
  // n is at most the size here, so the subtraction cannot wrap.
  out = Value::Char(s.substr(s.size() - size_t(n)));
  return true;
}

// Shared body for the one-argument text functions: checks for a text argument and applies the
// transformation F to it.
template <std::string (*F)(std::string_view)>
bool TextFn(EvalCtx& ctx, const char* name, Args a, int argc, Value& out) {
  if (!a[0]->is_char()) return ArgError(ctx, name, a, argc);
  out = Value::Char(F(a[0]->str()));
  return true;
}

bool FnUpper(EvalCtx& c, Args a, int n, Value& o) {
  return TextFn<AsciiUpper>(c, "UPPER", a, n, o);
}
bool FnLower(EvalCtx& c, Args a, int n, Value& o) {
  return TextFn<AsciiLower>(c, "LOWER", a, n, o);
}
bool FnTrim(EvalCtx& c, Args a, int n, Value& o) {
  return TextFn<RTrim>(c, "TRIM", a, n, o);
}
bool FnLTrim(EvalCtx& c, Args a, int n, Value& o) {
  return TextFn<LTrim>(c, "LTRIM", a, n, o);
}
bool FnAllTrim(EvalCtx& c, Args a, int n, Value& o) {
  return TextFn<AllTrim>(c, "ALLTRIM", a, n, o);
}

bool FnLen(EvalCtx& ctx, Args a, int argc, Value& out) {
  if (a[0]->is_char()) {
    out = Int(int64_t(a[0]->str().size()));
  } else if (a[0]->is_array()) {
    out = Int(int64_t(a[0]->array().size()));
  } else {
    return ArgError(ctx, "LEN", a, argc);
  }
  return true;
}

bool FnSpace(EvalCtx& ctx, Args a, int argc, Value& out) {
  if (!a[0]->is_num()) return ArgError(ctx, "SPACE", a, argc);
  int64_t n = std::max<int64_t>(ToInt(a[0]->num()), 0);
  // Negative counts give an empty text; counts above kMaxText fail with kOverflow instead of
  // allocating.
  if (n > int64_t(kMaxText)) return TooLong(ctx, "SPACE");
  out = Value::Char(std::string(size_t(n), ' '));
  return true;
}

bool FnReplicate(EvalCtx& ctx, Args a, int argc, Value& out) {
  if (!a[0]->is_char() || !a[1]->is_num()) return ArgError(ctx, "REPLICATE", a, argc);
  const std::string& s = a[0]->str();
  int64_t n = std::max<int64_t>(ToInt(a[1]->num()), 0);
  // Compares against kMaxText divided by the size, so a huge count cannot overflow the
  // multiplication. An empty text skips the check.
  if (!s.empty() && n > int64_t(kMaxText / s.size())) return TooLong(ctx, "REPLICATE");
  std::string r;
  r.reserve(s.size() * size_t(n));
  for (int64_t i = 0; i < n; ++i) r += s;
  out = Value::Char(std::move(r));
  return true;
}

bool FnAt(EvalCtx& ctx, Args a, int argc, Value& out) {
  if (!a[0]->is_char() || !a[1]->is_char()) return ArgError(ctx, "AT", a, argc);
  const std::string& needle = a[0]->str();
  // Positions are 1-based and 0 means not found. AT("LO", "HELLO") gives 3 + 1 = 4, and an empty
  // needle always gives 0.
  size_t p = needle.empty() ? std::string::npos : a[1]->str().find(needle);
  out = Int(p == std::string::npos ? 0 : int64_t(p) + 1);
  return true;
}

bool FnRat(EvalCtx& ctx, Args a, int argc, Value& out) {
  if (!a[0]->is_char() || !a[1]->is_char()) return ArgError(ctx, "RAT", a, argc);
  const std::string& needle = a[0]->str();
  // The same as AT, but finds the last occurrence.
  size_t p = needle.empty() ? std::string::npos : a[1]->str().rfind(needle);
  out = Int(p == std::string::npos ? 0 : int64_t(p) + 1);
  return true;
}

bool FnStuff(EvalCtx& ctx, Args a, int argc, Value& out) {
  if (!a[0]->is_char() || !a[1]->is_num() || !a[2]->is_num() || !a[3]->is_char())
    return ArgError(ctx, "STUFF", a, argc);
  const std::string& s = a[0]->str();
  int64_t len = int64_t(s.size());
  // The start is clamped to [1, len + 1] and the deletion count to what lies after the start.
  // STUFF("ABCDE", 2, 3, "xy") keeps "A", inserts "xy" and resumes after the deleted "BCD", giving
  // "AxyE".
  int64_t start = std::clamp<int64_t>(ToInt(a[1]->num()), 1, len + 1);
  int64_t del = std::clamp<int64_t>(ToInt(a[2]->num()), 0, len - start + 1);
  // The length of the result is checked before any text is built.
  if (size_t(len - del) + a[3]->str().size() > kMaxText) return TooLong(ctx, "STUFF");
  std::string r = s.substr(0, size_t(start - 1));
  r += a[3]->str();
  r += s.substr(size_t(start - 1 + del));
  out = Value::Char(std::move(r));
  return true;
}

// The text PADx pads: characters as they are, numbers as STR shows them
// without blanks, dates as DTOC.
bool PadSource(const Value& v, std::string* s) {
  if (v.is_char()) {
    *s = v.str();
  } else if (v.is_num()) {
    int w, d;
    // Numbers take the width and decimals that STR would use, and the blanks are then trimmed, so
    // PADL(7, 3, "0") pads "7" and gives "007".
    DefaultStrFormat(v, &w, &d);
    *s = AllTrim(FormatNumber(v.num(), w, d));
  } else if (v.is_date()) {
    *s = DateToText(v.date());
  } else {
    return false;
  }
  return true;
}

// 'R' pads on the right, 'L' on the left. A text longer
// than the width is cut to its first `width` characters.
bool Pad(EvalCtx& ctx, const char* name, char how, Args a, int argc, Value& out) {
  std::string s;
  if (!PadSource(*a[0], &s) || !a[1]->is_num() || (Present(a, argc, 2) && !a[2]->is_char()))
    return ArgError(ctx, name, a, argc);
  int64_t width = std::max<int64_t>(ToInt(a[1]->num()), 0);
  if (width > int64_t(kMaxText)) return TooLong(ctx, name);
  // Only the first character of the fill text is used; an empty or missing fill text pads with
  // blanks.
  char fill = Present(a, argc, 2) && !a[2]->str().empty() ? a[2]->str()[0] : ' ';
  size_t w = size_t(width);
  if (s.size() >= w) {
    s.resize(w);
  } else {
    size_t extra = w - s.size();
    // Here `how` is 'L' or 'R': 'L' puts all the padding before the text and 'R' puts it all
    // after.
    size_t left = how == 'L' ? extra : how == 'C' ? extra / 2 : 0;
    s = std::string(left, fill) + s + std::string(extra - left, fill);
  }
  out = Value::Char(std::move(s));
  return true;
}

bool FnPadR(EvalCtx& c, Args a, int n, Value& o) {
  return Pad(c, "PADR", 'R', a, n, o);
}
bool FnPadL(EvalCtx& c, Args a, int n, Value& o) {
  return Pad(c, "PADL", 'L', a, n, o);
}
// PADC is not built in: the program has a routine of that name with other
// arguments (text, fill, length), which evaluated texts must reach.

bool FnChr(EvalCtx& ctx, Args a, int argc, Value& out) {
  if (!a[0]->is_num()) return ArgError(ctx, "CHR", a, argc);
  // Only the low eight bits are kept, so CHR(256) gives a single zero byte.
  out = Value::Char(std::string(1, char(uint8_t(ToInt(a[0]->num()) & 0xFF))));
  return true;
}

bool FnAsc(EvalCtx& ctx, Args a, int argc, Value& out) {
  if (!a[0]->is_char()) return ArgError(ctx, "ASC", a, argc);
  const std::string& s = a[0]->str();
  // Reading the byte as unsigned makes ASC return 128..255 for high characters, never a negative
  // number. An empty text gives 0.
  out = Int(s.empty() ? 0 : uint8_t(s[0]));
  return true;
}

// ---- Numbers ----

bool FnStrImpl(EvalCtx& ctx, const char* name, Args a, int argc, std::string* s) {
  if (!a[0]->is_num() || (Present(a, argc, 1) && !a[1]->is_num()) ||
      (Present(a, argc, 2) && !a[2]->is_num()))
    return ArgError(ctx, name, a, argc);
  int width, decimals;
  if (Present(a, argc, 1)) {
    int64_t w = ToInt(a[1]->num());
    if (w > int64_t(kMaxText)) return TooLong(ctx, name);
    width = int(w);
    decimals = Present(a, argc, 2) ? int(std::clamp<int64_t>(ToInt(a[2]->num()), 0, 99)) : 0;
  } else {
    DefaultStrFormat(*a[0], &width, &decimals);
    if (Present(a, argc, 2)) {  // STR(n,,d)
      decimals = int(std::clamp<int64_t>(ToInt(a[2]->num()), 0, 99));
      // With STR(n,,d) and no stored width, the width is rebuilt around the requested decimals: d
      // = 2 gives 10 + 3 = 13.
      if (a[0]->num_width() <= 0) width = 10 + (decimals > 0 ? decimals + 1 : 0);
    }
  }
  if (width <= 0) width = 10;
  double v = a[0]->num();
  *s = std::isfinite(v) ? FormatNumber(v, width, decimals) : std::string(size_t(width), '*');
  return true;
}

bool FnStr(EvalCtx& ctx, Args a, int argc, Value& out) {
  std::string s;
  if (!FnStrImpl(ctx, "STR", a, argc, &s)) return false;
  out = Value::Char(std::move(s));
  return true;
}

// STR with leading zeros; a minus sign goes in front of the zeros.
bool FnStrZero(EvalCtx& ctx, Args a, int argc, Value& out) {
  std::string s;
  if (!FnStrImpl(ctx, "STRZERO", a, argc, &s)) return false;
  // Turns the leading blanks into zeros. STR(-5, 4) is "  -5": the body is "5", and 4 - 1 - 1 = 2
  // zeros go between the sign and the digits, giving "-005". Results filled with asterisks are
  // left unchanged.
  if (!s.empty() && s[0] != '*') {
    size_t blanks = s.find_first_not_of(' ');
    if (blanks == std::string::npos) blanks = s.size();
    std::string body = s.substr(blanks);
    bool neg = !body.empty() && body[0] == '-';
    if (neg) body.erase(0, 1);
    s = std::string(neg ? "-" : "") + std::string(s.size() - body.size() - (neg ? 1 : 0), '0') +
        body;
  }
  out = Value::Char(std::move(s));
  return true;
}

bool FnVal(EvalCtx& ctx, Args a, int argc, Value& out) {
  if (!a[0]->is_char()) return ArgError(ctx, "VAL", a, argc);
  const std::string& s = a[0]->str();
  // The decimals of the text read become the value's display decimals.
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  // This scan only counts the digits after the point; ParseVal computes the value itself. "
  // 12.50" gives 2 decimals.
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  int decimals = 0;
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++decimals;
  }
  out = Value::Num(ParseVal(s), 0, decimals);
  return true;
}

// Infinite or NaN results become a kOverflow failure; finite ones get width 0 and the given
// decimals.
bool NumResult(EvalCtx& ctx, const char* name, double v, int decimals, Value& out) {
  if (!std::isfinite(v))
    return ctx.Fail(ErrorKind::kOverflow, std::string("numeric overflow in ") + name);
  out = Value::Num(v, 0, decimals);
  return true;
}

bool FnAbs(EvalCtx& ctx, Args a, int argc, Value& out) {
  if (!a[0]->is_num()) return ArgError(ctx, "ABS", a, argc);
  // ABS keeps the argument's width and decimals, so STR shows the result as it shows the input.
  out = Value::Num(std::fabs(a[0]->num()), a[0]->num_width(), a[0]->num_decimals());
  return true;
}

bool FnInt(EvalCtx& ctx, Args a, int argc, Value& out) {
  if (!a[0]->is_num()) return ArgError(ctx, "INT", a, argc);
  // Truncates toward zero: INT(-2.7) is -2.
  out = Value::Num(std::trunc(a[0]->num()), 0, 0);
  return true;
}

bool FnRound(EvalCtx& ctx, Args a, int argc, Value& out) {
  if (!a[0]->is_num() || !a[1]->is_num()) return ArgError(ctx, "ROUND", a, argc);
  // The places are clamped to [-30, 30]. Negative places round to tens, hundreds and so on, and
  // the result is shown with 0 decimals.
  int n = int(std::clamp<int64_t>(ToInt(a[1]->num()), -30, 30));
  return NumResult(ctx, "ROUND", RoundHalfAway(a[0]->num(), n), std::max(n, 0), out);
}

// Same-typed numbers, dates or texts; the larger (MAX) or smaller one.
bool MinMax(EvalCtx& ctx, const char* name, bool want_max, Args a, int argc, Value& out) {
  const Value& x = *a[0];
  const Value& y = *a[1];
  // Both arguments must have the same type. Texts are compared byte by byte, whatever the exact
  // switch says.
  if (x.type() != y.type()) return ArgError(ctx, name, a, argc);
  int c;
  switch (x.type()) {
    case Type::kNum:
      c = x.num() < y.num() ? -1 : (x.num() > y.num() ? 1 : 0);
      break;
    case Type::kDate:
      c = x.date() < y.date() ? -1 : (x.date() > y.date() ? 1 : 0);
      break;
    case Type::kChar:
      c = CompareBytes(x.str(), y.str());
      break;
    default:
      return ArgError(ctx, name, a, argc);
  }
  // On a tie the first argument is returned.
  out = (want_max ? c >= 0 : c <= 0) ? x : y;
  return true;
}

bool FnMax(EvalCtx& c, Args a, int n, Value& o) {
  return MinMax(c, "MAX", true, a, n, o);
}
bool FnMin(EvalCtx& c, Args a, int n, Value& o) {
  return MinMax(c, "MIN", false, a, n, o);
}

// MOD takes the sign of the divisor (MOD(-1, 3) is 2), unlike `%`.
bool FnMod(EvalCtx& ctx, Args a, int argc, Value& out) {
  if (!a[0]->is_num() || !a[1]->is_num()) return ArgError(ctx, "MOD", a, argc);
  double y = a[1]->num();
  if (y == 0) return ctx.Fail(ErrorKind::kInvalidArgument, "zero divide in MOD");
  double r = std::fmod(a[0]->num(), y);
  // MOD(7, -3): fmod gives 1, whose sign differs from the divisor, so the result is 1 + (-3) = -2.
  if (r != 0 && ((r < 0) != (y < 0))) r += y;
  int d = std::max(a[0]->num_decimals(), a[1]->num_decimals());
  // The result shows the larger of the two decimal counts, or unknown decimals (-1) when either
  // argument's decimals are unknown.
  return NumResult(ctx, "MOD", r, a[0]->num_decimals() < 0 || a[1]->num_decimals() < 0 ? -1 : d,
                   out);
}

bool FnSqrt(EvalCtx& ctx, Args a, int argc, Value& out) {
  if (!a[0]->is_num()) return ArgError(ctx, "SQRT", a, argc);
  double v = a[0]->num();
  // Zero and negative inputs give 0 instead of NaN. The decimals are left unknown, so
  // DefaultStrFormat shows two decimals only when there is a fraction.
  return NumResult(ctx, "SQRT", v <= 0 ? 0.0 : std::sqrt(v), -1, out);
}

// ---- Dates ----

bool FnDtos(EvalCtx& ctx, Args a, int argc, Value& out) {
  if (!a[0]->is_date()) return ArgError(ctx, "DTOS", a, argc);
  out = Value::Char(Dtos(a[0]->date()));
  return true;
}

bool FnDtoc(EvalCtx& ctx, Args a, int argc, Value& out) {
  if (!a[0]->is_date()) return ArgError(ctx, "DTOC", a, argc);
  out = Value::Char(DateToText(a[0]->date()));
  return true;
}

// Text that does not read as a date gives the empty date, never an error.
bool FnCtod(EvalCtx& ctx, Args a, int argc, Value& out) {
  if (!a[0]->is_char()) return ArgError(ctx, "CTOD", a, argc);
  out = Value::Date(TextToDate(a[0]->str()));
  return true;
}

// YEAR, MONTH, DAY: 0 for the empty date.
template <int kPart>
bool DatePart(EvalCtx& ctx, const char* name, Args a, int argc, Value& out) {
  if (!a[0]->is_date()) return ArgError(ctx, name, a, argc);
  int ymd[3] = {0, 0, 0};
  // YmdFromJdn is not called for the empty date, so YEAR, MONTH and DAY return 0 for it.
  if (a[0]->date() != kEmptyDate) YmdFromJdn(a[0]->date(), &ymd[0], &ymd[1], &ymd[2]);
  out = Int(ymd[kPart]);
  return true;
}

bool FnYear(EvalCtx& c, Args a, int n, Value& o) {
  return DatePart<0>(c, "YEAR", a, n, o);
}
bool FnMonth(EvalCtx& c, Args a, int n, Value& o) {
  return DatePart<1>(c, "MONTH", a, n, o);
}
bool FnDay(EvalCtx& c, Args a, int n, Value& o) {
  return DatePart<2>(c, "DAY", a, n, o);
}

// 1 = Sunday ... 7 = Saturday; 0 for the empty date.
bool FnDow(EvalCtx& ctx, Args a, int argc, Value& out) {
  if (!a[0]->is_date()) return ArgError(ctx, "DOW", a, argc);
  int32_t j = a[0]->date();
  // A value of 6 gives (6 + 1) % 7 + 1 = 1, Sunday.
  out = Int(j == kEmptyDate ? 0 : (int64_t(j) + 1) % 7 + 1);
  return true;
}

// ---- Values ----

bool FnEmpty(EvalCtx& ctx, Args a, int argc, Value& out) {
  const Value& v = *a[0];
  bool empty = false;
  switch (v.type()) {
    case Type::kUndef:
      empty = true;
      break;
    case Type::kChar:
      // A text counts as empty when it holds nothing but blanks, tabs, CRs and LFs.
      empty = v.str().find_first_not_of(" \t\r\n") == std::string::npos;
      break;
    case Type::kNum:
      empty = v.num() == 0;
      break;
    case Type::kDate:
      empty = v.date() == kEmptyDate;
      break;
    case Type::kLogical:
      empty = !v.logical();
      break;
    case Type::kArray:
      empty = v.array().empty();
      break;
  }
  out = Value::Logical(empty);
  return true;
}

bool FnValType(EvalCtx& ctx, Args a, int argc, Value& out) {
  // The letter is the character value of the Type enumerator itself.
  out = Value::Char(std::string(1, char(a[0]->type())));
  return true;
}

// TYPE(text): the type letter of what the text evaluates to; "U" when it
// does not parse or cannot be evaluated (an undefined name, a type error).
bool FnType(EvalCtx& ctx, Args a, int argc, Value& out) {
  if (!a[0]->is_char()) return ArgError(ctx, "TYPE", a, argc);
  // The sub-context shares the environment and starts at the caller's nesting depth. A failure in
  // the evaluated text is recorded in the sub-context and becomes "U"; the TYPE call itself does
  // not fail.
  EvalCtx sub(ctx.env);
  sub.nesting = ctx.nesting;
  Value v;
  char t = EvalText(sub, a[0]->str(), v) ? char(v.type()) : 'U';
  out = Value::Char(std::string(1, t));
  return true;
}

// Each entry holds a name, the minimum and maximum argument count, and the function. The functions
// read their mandatory arguments through a[i] without checking argc, so the minimum must cover
// every argument a function reads without a Present check. IIF and IF have no function here.
constexpr Builtin kBuiltins[] = {
    {"SUBSTR", 2, 3, FnSubstr}, {"LEFT", 2, 2, FnLeft},       {"RIGHT", 2, 2, FnRight},
    {"UPPER", 1, 1, FnUpper},   {"LOWER", 1, 1, FnLower},     {"TRIM", 1, 1, FnTrim},
    {"RTRIM", 1, 1, FnTrim},    {"LTRIM", 1, 1, FnLTrim},     {"ALLTRIM", 1, 1, FnAllTrim},
    {"LEN", 1, 1, FnLen},       {"SPACE", 1, 1, FnSpace},     {"REPLICATE", 2, 2, FnReplicate},
    {"STR", 1, 3, FnStr},       {"STRZERO", 1, 3, FnStrZero}, {"VAL", 1, 1, FnVal},
    {"AT", 2, 2, FnAt},         {"RAT", 2, 2, FnRat},         {"STUFF", 4, 4, FnStuff},
    {"PADR", 2, 3, FnPadR},     {"PADL", 2, 3, FnPadL},       
    {"IIF", 3, 3, nullptr},     {"IF", 3, 3, nullptr},        {"EMPTY", 1, 1, FnEmpty},
    {"CHR", 1, 1, FnChr},       {"ASC", 1, 1, FnAsc},         {"ABS", 1, 1, FnAbs},
    {"INT", 1, 1, FnInt},       {"ROUND", 2, 2, FnRound},     {"MAX", 2, 2, FnMax},
    {"MIN", 2, 2, FnMin},       {"MOD", 2, 2, FnMod},         {"SQRT", 1, 1, FnSqrt},
    {"DTOS", 1, 1, FnDtos},     {"DTOC", 1, 1, FnDtoc},       {"CTOD", 1, 1, FnCtod},
    {"YEAR", 1, 1, FnYear},     {"MONTH", 1, 1, FnMonth},     {"DAY", 1, 1, FnDay},
    {"DOW", 1, 1, FnDow},       {"TYPE", 1, 1, FnType},       {"VALTYPE", 1, 1, FnValType},
};

}  // namespace

// An exact name wins straight away. Otherwise a prefix of at least four characters is accepted if
// it starts exactly one longer name, so "SUBS" finds SUBSTR, while a prefix shared by two or more
// names finds nothing.
const Builtin* FindBuiltin(std::string_view name) {
  const Builtin* abbreviated = nullptr;
  int matches = 0;
  for (const Builtin& b : kBuiltins) {
    std::string_view full(b.name);
    if (full == name) return &b;
    if (name.size() >= 4 && full.size() > name.size() && full.substr(0, name.size()) == name) {
      abbreviated = &b;
      ++matches;
    }
  }
  return matches == 1 ? abbreviated : nullptr;
}

// A stored width is used as it is, and negative decimals count as 0. Without one, the width is 10
// plus room for the point and the decimals.
void DefaultStrFormat(const Value& n, int* width, int* decimals) {
  if (n.num_width() > 0) {
    *width = n.num_width();
    *decimals = std::max(n.num_decimals(), 0);
    return;
  }
  int d = n.num_decimals();
  if (d < 0) {
    // A computed value whose decimals nobody knows: the program's two
    // decimals when it has a fraction, none when it is whole.
    double v = n.num();
    // A computed 3.5 gets 2 decimals and width 13; a computed 4.0 gets 0 decimals and width 10.
    d = std::isfinite(v) && v != std::trunc(v) ? 2 : 0;
  }
  *decimals = d;
  *width = 10 + (d > 0 ? d + 1 : 0);
}

}  // namespace expr_internal
}  // namespace qnb::data
