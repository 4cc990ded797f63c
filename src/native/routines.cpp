/*
 * Exposes the native window, message, choice and palette routines to the routine registry under
 * their own names. Each Row pairs a name with a Call, which checks the argument count and types,
 * turns numbers into ints through RoutineIntArg, calls the routine and wraps its result in a
 * Value. Shared adapters cover routines of one shape, and lambdas handle the routines with
 * optional or reordered arguments. RegisterNativeRoutines binds every Call to one Native.
 */
#include "native/routines.h"

#include <cmath>
#include <functional>

#include "native/dialogs.h"
#include "native/markup.h"
#include "native/palette.h"
#include "native/windows.h"

namespace qnb::native {
namespace {

using data::Result;
using data::Value;
using Args = std::vector<Value>;

// Conversion is left entirely to data::RoutineIntArg.
int ToInt(const Value& v) { return data::RoutineIntArg(v); }

// True when `a` has at least from+count items and those items are numbers; items after them are
// not looked at, so AllNum(a, 0, 2) on {1, 2, "x"} is true.
bool AllNum(const Args& a, size_t from, size_t count) {
  if (a.size() < from + count) return false;
  for (size_t i = from; i < from + count; ++i) {
    if (!a[i].is_num()) return false;
  }
  return true;
}

// Gives a message such as "ABLAK_SEL: expects a window number".
data::Error Refuse(const char* name, const char* expects) {
  return data::MakeError(data::ErrorKind::kInvalidArgument,
                         std::string(name) + ": expects " + expects);
}

Value Num(int v) {
  return Value::Num(v);
}

// A registry form: the native state, the arguments and the name it is
// registered under (for its refusals).
using Call = std::function<Result<Value>(Native&, Args&, const char* name)>;

struct Row {
  const char* name;
  Call call;
};

// ---- Adapters shared by routines of one shape ---------------------------

// No arguments, no result.
Call Proc(void (*fn)(Native&)) {
  // Any arguments are ignored.
  return [fn](Native& n, Args&, const char*) -> Result<Value> {
    fn(n);
    return Value();
  };
}

// One number (a window, a line, a code), no result.
Call NumberProc(void (*fn)(Native&, int), const char* expects) {
  // Only the first argument is checked and used; extra arguments are ignored.
  return [fn, expects](Native& n, Args& a, const char* name) -> Result<Value> {
    if (!AllNum(a, 0, 1)) return Refuse(name, expects);
    fn(n, ToInt(a[0]));
    return Value();
  };
}

// Exactly top, left, height, width; the window's number.
Call Window(int (*fn)(Native&, int, int, int, int)) {
  // Exactly four numbers are required here, unlike NumberProc, which accepts extra arguments.
  return [fn](Native& n, Args& a, const char* name) -> Result<Value> {
    if (a.size() != 4 || !AllNum(a, 0, 4)) return Refuse(name, "top, left, height, width");
    return Num(fn(n, ToInt(a[0]), ToInt(a[1]), ToInt(a[2]), ToInt(a[3])));
  };
}

// An optional fill character (its first byte; blank when NIL or empty).
Call Fill(void (*fn)(Native&, uint8_t)) {
  // A missing argument, NIL or an empty text gives a blank, and "AB" fills with 'A'; a non-text
  // argument is refused.
  return [fn](Native& n, Args& a, const char* name) -> Result<Value> {
    uint8_t ch = ' ';
    if (!a.empty() && !a[0].is_undef()) {
      if (!a[0].is_char()) return Refuse(name, "a character");
      if (!a[0].str().empty()) ch = static_cast<uint8_t>(a[0].str()[0]);
    }
    fn(n, ch);
    return Value();
  };
}

// The message row: an optional text.
Call MessageRow() {
  // No argument or NIL calls the overload without text; a text is passed on; anything else is
  // refused.
  return [](Native& n, Args& a, const char* name) -> Result<Value> {
    if (a.empty() || a[0].is_undef()) {
      MSOR_24(n);
    } else if (a[0].is_char()) {
      MSOR_24(n, a[0].str());
    } else {
      return Refuse(name, "a text");
    }
    return Value();
  };
}

// Exactly row, column, first answer, question; the answer.
Call YesNo(bool (*fn)(Native&, int, int, bool, std::string_view)) {
  return [fn](Native& n, Args& a, const char* name) -> Result<Value> {
    // The first two arguments must be numbers, the third a logical and the fourth a text, with
    // exactly four in all.
    if (a.size() != 4 || !AllNum(a, 0, 2) || !a[2].is_logical() || !a[3].is_char()) {
      return Refuse(name, "row, column, logical, question");
    }
    return Value::Logical(fn(n, ToInt(a[0]), ToInt(a[1]), a[2].logical(), a[3].str()));
  };
}

// ---- The routines -----------------------------------------------------------

std::vector<Row> Rows() {
  // Builds a fresh table on every call; the names are string literals, so pointers to them stay
  // valid after the table is gone.
  return {
      // ---- Windows ----
      {"ABLAK_INI",
       [](Native& n, Args& a, const char* name) -> Result<Value> {
         if (!a.empty() && !a[0].is_num()) return Refuse(name, "a number");
         // A missing argument is passed as 0.
         ABLAK_INI(n, a.empty() ? 0 : ToInt(a[0]));
         return Value();
       }},
      {"ABLAK_SEL", NumberProc(ABLAK_SEL, "a window number")},
      {"ABLAK_DEFQ", Window(ABLAK_DEFQ)},
      {"ABLAK_DEFW", Window(ABLAK_DEFW)},
      {"ABLAK_UNDQ", NumberProc(ABLAK_UNDQ, "a window number")},
      {"ABLAK_UNDW", NumberProc(ABLAK_UNDW, "a window number")},
      {"ABLAK_FILL", Fill(ABLAK_FILL)},
      {"ABLAK_FIL2", Fill(ABLAK_FIL2)},
      {"ABLAK_BOX", Proc(ABLAK_BOX)},
      {"ABLAK_BOXX", Proc(ABLAK_BOXX)},
      {"ABLAK_BOXD", Proc(ABLAK_BOXD)},
      {"ABLAK_BOXA",
       [](Native& n, Args& a, const char* name) -> Result<Value> {
         // A missing argument or NIL means bright.
         bool bright = true;
         if (!a.empty() && !a[0].is_undef()) {
           if (!a[0].is_logical()) return Refuse(name, "a logical");
           bright = a[0].logical();
         }
         ABLAK_BOXA(n, bright);
         return Value();
       }},
      {"QK",
       [](Native& n, Args& a, const char*) -> Result<Value> {
         // A wrong or missing argument answers 0 without calling QK.
         if (a.empty() || !a[0].is_num()) return Num(0);
         return Num(QK(n, ToInt(a[0])));
       }},

      // ---- Markup writer and message row ----
      {"RGB_SAY",
       [](Native& n, Args& a, const char* name) -> Result<Value> {
         // Three shapes are accepted: a text alone; row, column, text; or text, row, column, which
         // is reordered into the same call.
         if (a.size() == 1 && a[0].is_char()) {
           RGB_SAY(n, a[0].str());
         } else if (a.size() == 3 && AllNum(a, 0, 2) && a[2].is_char()) {
           RGB_SAY(n, ToInt(a[0]), ToInt(a[1]), a[2].str());
         } else if (a.size() == 3 && a[0].is_char() && AllNum(a, 1, 2)) {
           RGB_SAY(n, ToInt(a[1]), ToInt(a[2]), a[0].str());
         } else {
           return Refuse(name, "a text, optionally with row and column");
         }
         return Value();
       }},
      {"RGB_LEN",
       [](Native&, Args& a, const char*) -> Result<Value> {
         // Needs no native state: a missing or non-text argument gives 0.
         if (a.empty() || !a[0].is_char()) return Num(0);
         return Num(RGB_LEN(a[0].str()));
       }},
      {"MSOR_24", MessageRow()},
      {"MSOR", MessageRow()},
      {"MSOR_IN",
       [](Native& n, Args& a, const char* name) -> Result<Value> {
         if (a.size() != 2 || !a[0].is_num() || !a[1].is_char()) {
           return Refuse(name, "a column and a text");
         }
         MSOR_IN(n, ToInt(a[0]), a[1].str());
         return Value();
       }},
      {"MSOR_24_SR", NumberProc(MSOR_24_SR, "a code 0-3")},

      // ---- Message and choice windows ----
      {"WMESS",
       [](Native& n, Args& a, const char* name) -> Result<Value> {
         if (a.size() == 1 && a[0].is_char()) return Num(WMESS(n, a[0].str()));
         if (a.size() == 3 && AllNum(a, 0, 2) && a[2].is_char()) {
           return Num(WMESS(n, ToInt(a[0]), ToInt(a[1]), a[2].str()));
         }
         return Refuse(name, "row, column, text (or a text alone)");
       }},
      {"WCASE",
       [](Native& n, Args& a, const char*) -> Result<Value> {
         // A wrong argument list answers -1 without opening a window.
         if (a.size() != 3 || !AllNum(a, 0, 2) || !a[2].is_char()) return Num(-1);
         return Num(WCASE(n, ToInt(a[0]), ToInt(a[1]), a[2].str()));
       }},
      {"WCASE_X", NumberProc(WCASE_X, "a line number")},
      {"WCASE_TF", YesNo(WCASE_TF)},
      {"G_WCASE_TF", YesNo(G_WCASE_TF)},
      {"JOE_MIN",
       [](Native& n, Args& a, const char* name) -> Result<Value> {
         if (a.size() != 2 || !AllNum(a, 0, 2)) return Refuse(name, "row and column");
         return Num(JOE_MIN(n, ToInt(a[0]), ToInt(a[1])));
       }},
      {"WHELP_SET",
       [](Native& n, Args& a, const char*) -> Result<Value> {
         // Without a logical, this reports the current help setting and leaves it unchanged.
         if (a.empty() || !a[0].is_logical()) return Value::Logical(n.help.enabled);
         return Value::Logical(WHELP_SET(n, a[0].logical()));
       }},

      // ---- Palette ----
      {"COLOR_SAY",
       [](Native& n, Args& a, const char* name) -> Result<Value> {
         if (a.empty() || a[0].is_undef()) {
           COLOR_SAY(n);
         } else if (a[0].is_num()) {
           COLOR_SAY(n, ToInt(a[0]));
         } else {
           return Refuse(name, "an entry number 0-29");
         }
         return Value();
       }},
      {"COLOR_SG",
       [](Native& n, Args& a, const char* name) -> Result<Value> {
         // With no arguments the no-argument overload is called; otherwise exactly two numbers are
         // required.
         if (a.empty()) {
           COLOR_SG(n);
         } else if (a.size() == 2 && AllNum(a, 0, 2)) {
           COLOR_SG(n, ToInt(a[0]), ToInt(a[1]));
         } else {
           return Refuse(name, "a say and a get entry, 0-29");
         }
         return Value();
       }},
      {"SETCOLOR_2",
       [](Native& n, Args&, const char*) -> Result<Value> { return Value::Char(SETCOLOR_2(n)); }},
  };
}

}  // namespace

// The Native is captured by pointer and each Call is moved out of the temporary table, so `n` must
// outlive every registered call.
void RegisterNativeRoutines(data::RoutineRegistry& reg, Native& n) {
  Native* p = &n;
  for (Row& row : Rows())
    reg.Register(row.name, [p, name = row.name, call = std::move(row.call)](Args& a) {
      return call(*p, a, name);
    });
}

}  // namespace qnb::native
