// Reading single values from the keyboard, checking dates, testing keys
// against key sets, and choosing or positioning on an index.
//
// GETNUM and GETSTR are complete one-field editors of their own (the numeric
// one on the screen's NumericEditCore); CHAR_OLVAS and DATUM_OLVA place one
// input field of the console and READ it.
//
// Input colour: the public _GET_GET_D holds the console colour text used
// while GETNUM or GETSTR edit (created as "N/W,W/N" when first needed); the
// colour in force before the edit is kept in the public _GET_GET_R.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "data/status.h"
#include "data/value.h"
#include "foundation/runtime.h"
#include "screen/console.h"

namespace qnb::foundation {

// The input colour _GET_GET_D starts with; also the colour of input fields
// and of a code taken from a picker elsewhere.
inline constexpr char kInputColour[] = "N/W,W/N";

// An input field at row, col bound to the memory variable `name`: it shows
// the visible variable's value and stores an edited value into it (a new
// variable becomes a public). `valid` is the field's validation (none when
// empty).
screen::GetField VarGet(Runtime& rt, int row, int col, std::string name, std::string picture,
                        std::function<bool()> valid = {});

// Remembers the console colour in _GET_GET_R, switches to _GET_GET_D and
// the cursor on.
void GET_GET_IN(Runtime& rt);
// With any argument: puts the colour remembered in _GET_GET_R back.
void GET_GET_IN(Runtime& rt, const data::Value& any);

// Edits a number at row, col. The field is as wide as `picture` and has as
// many decimals as it has characters after its first "."; nothing else of
// the picture counts ("9999999.99": width 10, 2 decimals). The first digit,
// sign or "." typed clears the field to 0 (unless a movement key came
// first); digits and signs overwrite at the cursor, "." (or ",", the
// Hungarian keypad's decimal key) jumps to the first decimal. Enter, Up and Down finish; Esc returns `initial`. The value is
// shown formatted in the field afterwards, the colour put back.
double GETNUM(Runtime& rt, int row, int col, double initial, std::string_view picture);

// Edits a text at row, col in a field as long as `initial`: characters
// 32-254 overwrite at the cursor (upper-cased like a "!" field, every
// letter of code page 852 with ő and ű too, when `picture` begins with "!"), Del and Backspace pull the rest of the field left, Left,
// Right, Home and End move. Enter returns the text, Esc `initial` (which is
// then shown again). The colour is put back.
std::string GETSTR(Runtime& rt, int row, int col, std::string_view initial,
                   std::string_view picture = " ");

// One input field for `value` with `picture` at row, col, READ. Returns ""
// after Esc; otherwise the value entered, shown again with the picture.
data::Value CHAR_OLVAS(Runtime& rt, const data::Value& value, std::string_view picture, int row,
                       int col);

// One date field at row, col, starting from `date` (a date; anything else
// starts empty). The field stays until DATUM_ELL accepts what was typed
// (its messages show meanwhile) or Esc is pressed. Returns "" after Esc;
// otherwise the date entered (possibly empty when not `required`), shown
// again. The field edits as the console's date fields do (yyyy.mm.dd with
// the century display on, yy.mm.dd off), but checks what was typed itself,
// so a month 13 is reported as such instead of reading as an empty date.
data::Value DATUM_OLVA(Runtime& rt, const data::Value& date, bool required, int row, int col);

// Checks a date, showing the reason of a refusal in the centred message
// window (which waits for Enter):
//   empty and `required`          " Kitöltése kötelezö!"
//   month outside 1-12            "Hibás hónap érték!"
//   year outside 1-9999           "Hibás év érték!"
//   day outside 1..days of month  "Hibás nap érték!"   (Gregorian leap years)
// An empty date that is not required is accepted.
// `text` is a date as typed: "yyyy.mm.dd" (or "yy.mm.dd", years 19yy); all
// blanks and dots is the empty date; a part that is blank or not a number
// is refused as out of range.
bool DATUM_ELL(Runtime& rt, std::string_view text, bool required);
// A date value: only emptiness can be refused (a value is a real date).
bool DATUM_ELL(Runtime& rt, const data::Value& date, bool required);

// Why DATUM_ELL refuses the typed date `text` (code page 852, as above);
// "" when it is accepted.
std::string DateRefusal(std::string_view text, bool required);

// "!" repeated `n` times (none for n <= 0) / as many times as `text` is
// long: the upper-case picture of a field that size.
std::string PICT_C(int n);
std::string PICT_C(std::string_view text);

// True when `key` belongs to `set`: the set contains "." + the character of
// that code + "." (codes 0-255), or "^" + the code in decimal + "^"
// ("^13^" is Enter; ".a.^27^" is the letter a and Esc; "^-1^" is F2).
bool IN_CHS(int key, std::string_view set);

// SEEK `key` in the controlling index of the current area with soft seek on
// (a miss stops on the next greater key); soft seek is off afterwards.
// Errors: those of the seek (no table, no index, a key of the wrong type).
data::Status SOFTSEEK(Runtime& rt, const data::Value& key);

// Makes index `order` (its place in the area's index list, 0 = natural
// order) the controlling one. Errors: those of SetOrder.
data::Status SETINDEXKE(Runtime& rt, int order);
// Makes the index whose key expression begins with `key` the controlling
// one: upper-cased, the key expression trimmed and cut or padded to the
// request's length, the current order tried first, then orders 1, 2, ...;
// the current record is read again in the new order. When no index of the
// area matches, each order is shown once on row 0 as "[alias] nn [request]
// [key expression]" with the short signal and a wait of up to 2 seconds,
// then the message window " Nincs ilyen kulcsú index : " + request + " "
// reports it and kNotFound is returned with the order unchanged.
// Errors also: no table in the current area, and those of SetOrder / Goto.
data::Status SETINDEXKE(Runtime& rt, std::string_view key);

}  // namespace qnb::foundation
