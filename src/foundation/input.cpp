/*
 * Runs the console input routines. GET_GET_IN switches to the input colour and its one-argument
 * overload restores the colour saved before; GETNUM and GETSTR call the pair around their own key
 * loops over a numeric editor and a fixed-width text. CHAR_OLVAS and DATUM_OLVA instead bind a
 * local Value to the console's Get and Read. DateRefusal checks typed date text for both DATUM_ELL
 * and DATUM_OLVA's valid hook, with refusals shown in a message window. VarGet binds an edit field
 * to a memory variable by name, and SOFTSEEK and SETINDEXKE drive the engine's seek and index
 * order.
 */
#include "foundation/input.h"

#include "foundation/work_keyset.h"

#include <algorithm>

#include "data/codepage.h"
#include "foundation/vars.h"
#include "native/dialogs.h"
#include "native/sound.h"
#include "native/utils.h"
#include "screen/keys.h"
#include "screen/numeric_edit.h"
#include "screen/picture.h"

namespace qnb::foundation {
namespace {

using data::Cp;
using data::Value;
using namespace screen;  // key codes

// The key loops redraw the whole field text at its position through this on every key.
void Show(Runtime& rt, int row, int col, const std::string& text) {
  rt.con().Say(row, col, Value::Char(text));
}

// A part of a typed date: its number, or -1 when it is blank or not a
// number.
int DatePart(std::string_view part) {
  // Leading and trailing blanks are ignored, but an inner blank is not a digit, so " 1 2" gives
  // -1.
  size_t b = part.find_first_not_of(' ');
  if (b == std::string_view::npos) return -1;
  size_t e = part.find_last_not_of(' ');
  int v = 0;
  for (size_t i = b; i <= e; ++i) {
    // The check before each digit lets at most six digits through (999999), keeping v inside int;
    // a seventh digit gives -1.
    if (part[i] < '0' || part[i] > '9' || v > 99999) return -1;
    v = v * 10 + (part[i] - '0');
  }
  return v;
}

bool Leap(int year) {
  // Gregorian rule: 2000 is a leap year, 1900 is not.
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace

// ---- Input colour -----------------------------------------------------------

screen::GetField VarGet(Runtime& rt, int row, int col, std::string name, std::string picture,
                        std::function<bool()> valid) {
  screen::GetField f;
  f.row = row;
  f.col = col;
  f.picture = std::move(picture);
  // get and set look the variable up by name at each call, so they find it even if it is declared
  // after VarGet; rt must outlive the field.
  f.get = [&rt, name] { return VarValue(rt, name); };
  f.set = [&rt, name](const data::Value& v) { AssignOrCreatePublic(rt, name, v); };
  f.valid = std::move(valid);
  return f;
}

void GET_GET_IN(Runtime& rt) {
  data::MemVars& vars = rt.vars();
  // A missing or non-text _GET_GET_D is declared with kInputColour and then looked up again, so d
  // points at the declared value.
  const Value* d = vars.Find("_GET_GET_D");
  if (!d || !d->is_char()) {
    DeclarePublicVar(rt, "_GET_GET_D", Value::Char(kInputColour));
    d = vars.Find("_GET_GET_D");
  }
  std::string input = d->str();
  // The colour in use is saved before switching, for the restoring overload; two calls without a
  // restore between them would save the input colour itself.
  DeclarePublicVar(rt, "_GET_GET_R", Value::Char(rt.con().colour()));
  // A colour text the console cannot read leaves the colour as it is.
  (void)rt.con().SetColour(input);
  // The restoring overload does not switch the cursor off again.
  rt.con().SetCursorOn(true);
}

void GET_GET_IN(Runtime& rt, const Value&) {
  // The colour the console had: never refused.
  if (const std::string* r = FindVarText(rt, "_GET_GET_R")) (void)rt.con().SetColour(*r);
}

// ---- GETNUM / GETSTR ----------------------------------------------------------

double GETNUM(Runtime& rt, int row, int col, double initial, std::string_view picture) {
  GET_GET_IN(rt);
  Console& con = rt.con();
  // Typeahead is dropped, so keys pressed before the field appeared are not taken as input.
  con.ClearTypeahead();
  NumericEditCore edit = NumericEditCore::ForGetnum(picture, initial);
  bool escaped = false;
  while (true) {
    Show(rt, row, col, edit.text());
    con.SetPos(row, col + edit.cursor());
    int key = con.WaitKey(-1);
    // Up and Down end the entry like Enter and keep the typed number.
    if (key == kKeyEnter || key == kKeyUp || key == kKeyDown) break;
    if (key == kKeyEsc) {
      escaped = true;
      break;
    }
    edit.Key(key);  // keys the field does not take change nothing
  }
  double value = initial;
  if (!escaped) {
    // Reformat runs before value(), so the number returned is the one shown.
    edit.Reformat();
    value = edit.value();
    Show(rt, row, col, edit.text());
  } else {
    // On Esc the initial number is returned and redrawn through a fresh editor, so it appears in
    // the picture's layout.
    Show(rt, row, col, NumericEditCore::ForGetnum(picture, initial).text());
  }
  // The colour is restored on both exits.
  GET_GET_IN(rt, Value::Logical(true));
  return value;
}

std::string GETSTR(Runtime& rt, int row, int col, std::string_view initial,
                   std::string_view picture) {
  // Only a picture starting with ! uppercases, and then every typed character goes through the
  // code page 852 table.
  const bool upper = !picture.empty() && picture[0] == '!';
  GET_GET_IN(rt);
  Console& con = rt.con();
  std::string text(initial);
  // The width is fixed at the initial text's length; Del and Backspace append a blank to keep it,
  // and an empty initial text takes no characters.
  const int width = static_cast<int>(text.size());
  // last is the final position, and 0 for an empty text, so pos never goes negative.
  const int last = std::max(width - 1, 0);
  int pos = 0;  // 0-based
  bool escaped = false;
  while (true) {
    Show(rt, row, col, text);
    con.SetPos(row, col + pos);
    int key = con.WaitKey(-1);
    if (key == kKeyEnter) break;
    if (key == kKeyEsc) {
      escaped = true;
      break;
    }
    switch (key) {
      case kKeyRight:
        pos = std::min(pos + 1, last);
        break;
      case kKeyLeft:
        pos = std::max(pos - 1, 0);
        break;
      case kKeyHome:
        pos = 0;
        break;
      case kKeyEnd:
        pos = last;
        break;
      case kKeyDel:
        if (width > 0) {
          // The character at the cursor goes and a blank fills the end: ABCD at pos 1 becomes ACD
          // plus a blank.
          text.erase(static_cast<size_t>(pos), 1);
          text.push_back(' ');
        }
        break;
      case kKeyBackspace:
        if (pos > 0) {
          // ABCD at pos 2 becomes ACD plus a blank, with the cursor moved back to pos 1.
          text.erase(static_cast<size_t>(pos - 1), 1);
          text.push_back(' ');
          --pos;
        }
        break;
      default:
        // Keys 32 to 254 overwrite the character at the cursor; at the last position the cursor
        // stays, so further keys overwrite the final character.
        if (key >= 32 && key <= 254 && width > 0) {
          std::string ch(1, static_cast<char>(key));
          if (upper) ch[0] = static_cast<char>(data::Cp852Upper(static_cast<uint8_t>(ch[0])));
          text[static_cast<size_t>(pos)] = ch[0];
          pos = std::min(pos + 1, last);
        }
        break;
    }
  }
  if (escaped) {
    // Esc drops every change and shows the initial text again.
    text = std::string(initial);
    Show(rt, row, col, text);
  }
  GET_GET_IN(rt, Value::Logical(true));
  return text;
}

// ---- CHAR_OLVAS / DATUM_OLVA ----------------------------------------------------

Value CHAR_OLVAS(Runtime& rt, const Value& value, std::string_view picture, int row, int col) {
  Value v = value;
  Console& con = rt.con();
  // The field is bound to the local copy v, so the caller's value is not changed by the edit.
  con.Get(GetField::Bound(row, col, &v, std::string(picture)));
  ReadResult r = con.Read();
  // Esc gives an empty text, whatever type the value had.
  if (r.last_key == kKeyEsc) return Value::Char("");
  con.Say(row, col, v, picture);
  return v;
}

Value DATUM_OLVA(Runtime& rt, const Value& date, bool required, int row, int col) {
  Console& con = rt.con();
  const bool century = con.century();
  // A value that is not a date starts the field as the empty date.
  const int32_t start = date.is_date() ? date.date() : data::kEmptyDate;
  // A text field laid out as the date field, so the check sees the digits
  // as typed (a date field would read a month 13 as an empty date).
  Value text = Value::Char(FormatDate(start, century));
  // The layout follows the console's century setting: a four-digit year with it on, two digits
  // otherwise.
  const std::string picture = century ? "####.##.##" : "##.##.##";
  con.Get(GetField::Bound(row, col, &text, picture,
                          [&rt, &text, required] { return DATUM_ELL(rt, text.str(), required); }));
  ReadResult r = con.Read();
  if (r.last_key == kKeyEsc) return Value::Char("");
  int32_t jdn = data::kEmptyDate;
  if (!ParseDate(text.str(), century, &jdn)) jdn = data::kEmptyDate;  // accepted: cannot happen
  Value result = Value::Date(jdn);
  // The accepted date is shown again in the console's date format.
  con.Say(row, col, result);
  return result;
}

// ---- DATUM_ELL -----------------------------------------------------------------

namespace {

// The checks run in order empty, month, year, day, so a text wrong in both month and day names
// only the month. An empty text is refused only when required, and -1 parts from DatePart fail the
// range checks.
std::string Refusal(bool empty, int year, int month, int day, bool required) {
  if (empty) return required ? Cp(" Kitöltése kötelezö!") : "";
  if (month < 1 || month > 12) return Cp("Hibás hónap érték!");
  if (year < 1 || year > 9999) return Cp("Hibás év érték!");
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // For example, month 2 of 2000 gives 28 + 1 = 29 days.
  int max = kDays[month - 1] + (month == 2 && Leap(year) ? 1 : 0);
  if (day < 1 || day > max) return Cp("Hibás nap érték!");
  return "";
}

void ShowRefusal(Runtime& rt, const std::string& why) {
  native::WMESS(rt.nat(), -1, -1, why);
}

}  // namespace

std::string DateRefusal(std::string_view text, bool required) {
  // A text of only blanks and dots, such as an untouched date field, counts as empty.
  if (text.find_first_not_of(" .") == std::string_view::npos)
    return Refusal(true, 0, 0, 0, required);
  int year = -1, month = -1, day = -1;
  size_t d1 = text.find('.');
  // Only the first two dots split the text; with fewer than two, year, month and day stay -1 and
  // Refusal names the month.
  size_t d2 = d1 == std::string_view::npos ? d1 : text.find('.', d1 + 1);
  if (d2 != std::string_view::npos) {
    std::string_view y = text.substr(0, d1);
    year = DatePart(y);
    // A year of at most two characters, blanks included, is taken as 19xx: 85 gives 1985.
    if (year >= 0 && y.size() <= 2) year += 1900;
    month = DatePart(text.substr(d1 + 1, d2 - d1 - 1));
    // The day is everything after the second dot, so a third dot makes it non-numeric and it is
    // refused.
    day = DatePart(text.substr(d2 + 1));
  }
  return Refusal(false, year, month, day, required);
}

bool DATUM_ELL(Runtime& rt, std::string_view text, bool required) {
  std::string why = DateRefusal(text, required);
  if (why.empty()) return true;
  ShowRefusal(rt, why);
  return false;
}

bool DATUM_ELL(Runtime& rt, const Value& date, bool required) {
  // Any non-empty date passes; a non-date or an empty date is refused only when required.
  if (date.is_date() && date.date() != data::kEmptyDate) return true;
  std::string why = Refusal(true, 0, 0, 0, required);
  if (why.empty()) return true;
  ShowRefusal(rt, why);
  return false;
}

// ---- PICT_C / IN_CHS ------------------------------------------------------------

std::string PICT_C(int n) {
  // A negative length gives an empty picture.
  return std::string(static_cast<size_t>(std::max(n, 0)), '!');
}

std::string PICT_C(std::string_view text) {
  return std::string(text.size(), '!');
}

bool IN_CHS(int key, std::string_view set) { return KeyInSet(key, set); }

// ---- SOFTSEEK / SETINDEXKE -------------------------------------------------------

data::Status SOFTSEEK(Runtime& rt, const Value& key) {
  data::Engine& db = rt.db();
  // Softseek is on only for this Seek and is switched off afterwards, whatever the seek returned.
  db.SetSoftseek(true);
  data::Status s = db.Seek(key);
  db.SetSoftseek(false);
  return s;
}

data::Status SETINDEXKE(Runtime& rt, int order) {
  return rt.db().SetOrder(order);
}

data::Status SETINDEXKE(Runtime& rt, std::string_view key) {
  data::Engine& db = rt.db();
  data::Area& area = db.cur();
  if (!area.used())
    return data::MakeError(data::ErrorKind::kNotFound,
                           "SETINDEXKE: no table in work area " + std::to_string(area.number()));
  // Matching ignores case and trailing blanks. The index key is trimmed, then padded or cut to the
  // request's length, so a request matching the key's leading part is accepted.
  const std::string request = data::AsciiUpper(key);
  auto matches = [&](int order) {
    // Orders outside 1 to index_count never match; this also covers order 0 when no index is
    // active.
    if (order < 1 || order > area.index_count()) return false;
    std::string expr = data::PadRight(data::RTrim(area.IndexKey(order)), request.size());
    return data::AsciiUpper(expr) == request;
  };

  int found = 0;
  // The active order is tried first, so when several orders match, the current one is kept.
  if (matches(area.order())) {
    found = area.order();
  } else {
    for (int order = 1; order <= area.index_count() && !found; ++order) {
      if (matches(order)) found = order;
    }
  }
  if (!found) {
    // The diagnosis of every order once, then the end of the search.
    for (int order = 1; order <= std::max(area.index_count(), 1); ++order) {
      std::string line = "[" + area.alias() + "] " + data::PadLeft(std::to_string(order), 2, '0') +
                         " [" + std::string(key) + "] [" + area.IndexKey(order) + "]";
      rt.con().Say(0, 0, Value::Char(data::PadRight(line, 70)));
      native::SoundSignal(rt.con());
      rt.con().WaitKey(2);
    }
    native::WMESS(rt.nat(), -1, -1,
                  Cp(" Nincs ilyen kulcsú index : ") + std::string(key) + " ");
    return data::MakeError(data::ErrorKind::kNotFound,
                           "SETINDEXKE: no index of " + area.alias() + " has the key " +
                               std::string(key));
  }
  QNB_RETURN_IF_ERROR(db.SetOrder(found));
  // After the order changes, the area is placed again on its own record number, so the same record
  // stays current under the new order.
  return db.Goto(area.recno());
}

}  // namespace qnb::foundation
