// Text routines for fixed-width screen and print layouts: filling to a
// width, cutting at a separator, zero-filled numbers, numbers whose zero
// decimals are blanked, centring, three-part print lines and a block of
// markup lines.
//
// Texts are code page 852 bytes; every length counts bytes (one byte is one
// character). All routines are pure functions of their arguments except
// MID3 with a Runtime (reads LL_SIZE) and SAY_TEXT (writes to the screen).
//
// Numbers that do not fit the width asked for are refused (kOverflow), never
// returned as asterisks: these texts become document numbers and print
// columns, where a row of asterisks would be a silently wrong value.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/status.h"
#include "data/value.h"
#include "foundation/runtime.h"

namespace qnb::foundation {

// Print line width MID3 reads; 80 when the variable does not exist or is
// not a number.
inline constexpr char kVarLineWidth[] = "LL_SIZE";
inline constexpr int kDefaultLineWidth = 80;
// Most texts SAY_TEXT accepts.
inline constexpr size_t kSayTextMax = 20;

// ---- Filling ---------------------------------------------------------------

// The text cut or padded on the right with blanks to exactly `length`
// characters (length <= 0: "").
std::string PAD(std::string_view text, int length);
// The text followed by `fill` repeated (length - text length) times; a text
// as long as `length` or longer comes back whole. The fill text is repeated
// as given, so a fill of one character gives exactly `length` characters
// and an empty fill adds nothing.
std::string PADC(std::string_view text, std::string_view fill, int length);
// The same with the fill in front of the text.
std::string LPADC(std::string_view text, std::string_view fill, int length);

// ---- Cutting at a separator ------------------------------------------------
// The separator may be longer than one character; its whole length is
// skipped. An empty separator never occurs.

// The part before the first occurrence of `sep`; "" when it does not occur.
std::string CUT_L(std::string_view text, std::string_view sep);
// The part after the first occurrence; "" when it does not occur.
std::string CUT_R(std::string_view text, std::string_view sep);
// The part before the last occurrence; "" when it does not occur.
std::string CUT_RL(std::string_view text, std::string_view sep);
// The part after the last occurrence; "" when it does not occur.
std::string CUT_RR(std::string_view text, std::string_view sep);
// As CUT_L, but the whole text when `sep` does not occur.
std::string CUTX_L(std::string_view text, std::string_view sep);

// ---- Numbers ---------------------------------------------------------------

// The number as STR formats it, right-aligned, with its leading blanks
// turned into zeros and a minus sign moved in front of them, so the width
// stays: 5 in 4 gives "0005", -5 in 4 "-005", 42 in 6 with 2 decimals
// "042.00". Without a length the width STR uses by default (the value's
// own width when it came from a field, else 10 plus the decimals); without
// decimals 0 (or, with no length either, the value's own decimals).
// Errors: kType when `n` is not a number; kOverflow when it does not fit.
data::Result<std::string> STRZERO(const data::Value& n, std::optional<int> length = {},
                                  std::optional<int> decimals = {});
inline data::Result<std::string> STRZERO(double n, int length, int decimals = 0) {
  return STRZERO(data::Value::Num(n), length, decimals);
}

// The number formatted with `length` and `decimals`; when all its decimals
// are zero, the point and the decimals become blanks and the integer part
// stays where it was: 25 in 5.2 gives "25   ", 12.5 gives "12.50", 0 gives
// " 0   ". With no decimals the number comes back as STR gives it.
// Errors: kOverflow when it does not fit.
data::Result<std::string> STR_T_LEV(double n, int length, int decimals);

// ---- Placing ---------------------------------------------------------------

// The text preceded by half the free width (width - text length, rounded
// down) in blanks; nothing is added on the right, and a text that fills the
// width or more comes back unchanged.
std::string KOZEP_IG(std::string_view text, int width);

// One print line of `width` characters with `left` at the left, `middle`
// centred and `right` ending at the last column when everything fits:
// gap1 = width / 2 - len(left) - len(middle) / 2 (integer halves), then
// gap2 = width - gap1 - len(left + middle + right); a gap below 0 or above
// width / 2 becomes 0 (gap1 is settled before gap2 is computed).
std::string MID3(std::string_view left, std::string_view middle, std::string_view right, int width);
// The same on a line of LL_SIZE characters.
std::string MID3(Runtime& rt, std::string_view left, std::string_view middle,
                 std::string_view right);

// Writes texts[i] with the markup writer at row + i, col and leaves the
// cursor at the start of the last one (at row, col when `texts` is empty).
// Errors: kInvalidArgument for more than 20 texts (nothing is written).
data::Status SAY_TEXT(Runtime& rt, int row, int col, const std::vector<std::string>& texts);

}  // namespace qnb::foundation
