/*
 * Fixed-width text helpers: padding with a repeated fill, cutting at the first or last separator,
 * zero-filled and blank-decimal number formats, three-part centring and a block of markup lines.
 * Both number formatters build their text with data::FormatNumberFits. When the number does not
 * fit, they return the shared Overflow error instead of a cut text.
 */
#include "foundation/strings.h"

#include <algorithm>
#include <cmath>

#include "native/markup.h"

namespace qnb::foundation {

using data::ErrorKind;
using data::MakeError;
using data::Result;
using data::Value;

namespace {

// A count of zero or less gives an empty text, which is how PADC and LPADC leave an already long
// text whole. A fill of several characters is appended whole each time.
std::string Repeat(std::string_view fill, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += fill;
  return out;
}

// Position of the first (last) occurrence of `sep`, npos when there is none
// or `sep` is empty.
size_t First(std::string_view text, std::string_view sep) {
  return sep.empty() ? std::string_view::npos : text.find(sep);
}
size_t Last(std::string_view text, std::string_view sep) {
  return sep.empty() ? std::string_view::npos : text.rfind(sep);
}

// Formats the refused value in 30 columns with the decimals asked for, then trims it, so the
// message shows the whole number that did not fit `width`.
data::Error Overflow(const char* routine, double n, int width, int decimals) {
  return MakeError(ErrorKind::kOverflow, std::string(routine) + ": " +
                                             data::AllTrim(data::FormatNumber(n, 30, decimals)) +
                                             " does not fit in " + std::to_string(width) +
                                             " characters with " + std::to_string(decimals) +
                                             " decimals");
}

}  // namespace

std::string PAD(std::string_view text, int length) {
  // A negative length is raised to 0 before the size_t conversion, so it gives "" instead of an
  // enormous padding size.
  return data::PadRight(text, size_t(std::max(length, 0)));
}

std::string PADC(std::string_view text, std::string_view fill, int length) {
  return std::string(text) + Repeat(fill, length - int(text.size()));
}

std::string LPADC(std::string_view text, std::string_view fill, int length) {
  return Repeat(fill, length - int(text.size())) + std::string(text);
}

std::string CUT_L(std::string_view text, std::string_view sep) {
  size_t p = First(text, sep);
  return p == std::string_view::npos ? std::string() : std::string(text.substr(0, p));
}

std::string CUT_R(std::string_view text, std::string_view sep) {
  size_t p = First(text, sep);
  // The whole separator is skipped: CUT_R("ab--cd", "--") gives "cd".
  return p == std::string_view::npos ? std::string() : std::string(text.substr(p + sep.size()));
}

std::string CUT_RL(std::string_view text, std::string_view sep) {
  size_t p = Last(text, sep);
  return p == std::string_view::npos ? std::string() : std::string(text.substr(0, p));
}

std::string CUT_RR(std::string_view text, std::string_view sep) {
  size_t p = Last(text, sep);
  return p == std::string_view::npos ? std::string() : std::string(text.substr(p + sep.size()));
}

std::string CUTX_L(std::string_view text, std::string_view sep) {
  size_t p = First(text, sep);
  return p == std::string_view::npos ? std::string(text) : std::string(text.substr(0, p));
}

Result<std::string> STRZERO(const Value& n, std::optional<int> length,
                            std::optional<int> decimals) {
  if (!n.is_num()) return MakeError(ErrorKind::kType, "STRZERO: the value is not a number");
  int width, dec;
  // Width and decimals are taken, in order, from an explicit length, from the field width the
  // value carries, or from 10 plus room for the decimals. For example, 3.5 with no own decimals
  // gets 2 decimals and width 10 + 3 = 13.
  if (length) {
    width = *length;
    dec = decimals.value_or(0);
  } else if (n.num_width() > 0) {  // as STR does with a field's value
    width = n.num_width();
    dec = decimals.value_or(std::max(n.num_decimals(), 0));
  } else {
    int own = n.num_decimals();
    if (own < 0) own = std::isfinite(n.num()) && n.num() != std::trunc(n.num()) ? 2 : 0;
    dec = decimals.value_or(own);
    width = 10 + (dec > 0 ? dec + 1 : 0);
  }
  // A zero or negative length falls back to 10 columns, and decimals are clamped to 0-99.
  if (width <= 0) width = 10;
  dec = std::clamp(dec, 0, 99);
  std::string s;
  if (!std::isfinite(n.num()) || !data::FormatNumberFits(n.num(), width, dec, &s))
    return Overflow("STRZERO", n.num(), width, dec);
  // Trace for -5 in width 4: the formatted text is "  -5" and blanks = 2. The minus is dropped
  // from its place, giving "-" + "00" + "5" = "-005", still 4 wide.
  size_t blanks = s.find_first_not_of(' ');
  if (blanks == std::string::npos) blanks = s.size();
  size_t minus = s.find('-');
  if (minus != std::string::npos) return "-" + std::string(blanks, '0') + s.substr(minus + 1);
  return std::string(blanks, '0') + s.substr(blanks);
}

Result<std::string> STR_T_LEV(double n, int length, int decimals) {
  int width = length <= 0 ? 10 : length;
  int dec = std::clamp(decimals, 0, 99);
  std::string s;
  if (!std::isfinite(n) || !data::FormatNumberFits(n, width, dec, &s))
    return Overflow("STR_T_LEV", n, width, dec);
  // Only the last `dec` characters are tested. When they parse as zero, the point and decimals are
  // cut off (dec + 1 characters) and blanks are padded back to the original width: 25 in 5.2
  // formats as "25.00" and becomes "25   ".
  if (dec == 0) return s;
  if (data::ParseVal(s.substr(s.size() - size_t(dec))) != 0) return s;
  return data::PadRight(s.substr(0, s.size() - size_t(dec + 1)), s.size());
}

std::string KOZEP_IG(std::string_view text, int width) {
  // An odd free width rounds down: "ab" in width 7 gets 2 leading blanks.
  int free = width - int(text.size());
  if (free <= 0) return std::string(text);
  return std::string(size_t(free / 2), ' ') + std::string(text);
}

std::string MID3(std::string_view left, std::string_view middle, std::string_view right,
                 int width) {
  // A gap that is negative or wider than half the line becomes 0, so overlong parts run together.
  // Example: width 20 with "AB", "XY", "Z" gives gap1 = 10 - 2 - 1 = 7 and gap2 = 20 - 7 - 5 = 8,
  // a total of 20 characters.
  auto settle = [width](int gap) { return gap < 0 || gap > width / 2.0 ? 0 : gap; };
  int gap1 = settle(width / 2 - int(left.size()) - int(middle.size()) / 2);
  int gap2 = settle(width - gap1 - int(left.size() + middle.size() + right.size()));
  std::string out(left);
  out.append(size_t(gap1), ' ');
  out += middle;
  out.append(size_t(gap2), ' ');
  out += right;
  return out;
}

std::string MID3(Runtime& rt, std::string_view left, std::string_view middle,
                 std::string_view right) {
  const Value* w = rt.vars().Find(kVarLineWidth);
  int width = kDefaultLineWidth;
  // LL_SIZE is used only when it is a finite number. It is clamped to ±1e6 before the int
  // conversion so that a huge value cannot overflow it.
  if (w && w->is_num() && std::isfinite(w->num())) width = int(std::clamp(w->num(), -1e6, 1e6));
  return MID3(left, middle, right, width);
}

data::Status SAY_TEXT(Runtime& rt, int row, int col, const std::vector<std::string>& texts) {
  // The count is checked before anything is drawn, so a refused call leaves the screen untouched.
  if (texts.size() > kSayTextMax)
    return MakeError(ErrorKind::kInvalidArgument,
                     "SAY_TEXT: " + std::to_string(texts.size()) + " texts, at most " +
                         std::to_string(kSayTextMax) + " are accepted");
  // r starts at row, so an empty list leaves the cursor at row, col; otherwise it ends on the last
  // text's row.
  int r = row;
  for (size_t i = 0; i < texts.size(); ++i) {
    r = row + int(i);
    native::RGB_SAY(rt.nat(), r, col, texts[i]);
  }
  rt.con().SetPos(r, col);
  return data::Status::Ok();
}

}  // namespace qnb::foundation
