// The screen shell and input routines under their own names in the routine
// registry, for browse columns, key handlers and other evaluated texts.
#include <algorithm>
#include <cmath>
#include <functional>

#include "foundation/input.h"
#include "foundation/shell_frame.h"

namespace qnb::foundation {
namespace {

using data::Result;
using data::Value;
using Args = std::vector<Value>;

// Routine arguments arrive as Values; data::RoutineIntArg turns a numeric one into an int for
// rows, columns and sizes.
int ToInt(const Value& v) { return data::RoutineIntArg(v); }

// Both the index and the type are checked, so a short argument list fails the test instead of
// reading past the end.
bool Num(const Args& a, size_t i) {
  return i < a.size() && a[i].is_num();
}
bool Text(const Args& a, size_t i) {
  return i < a.size() && a[i].is_char();
}
// True when argument i was not passed (missing or NIL).
bool Absent(const Args& a, size_t i) {
  // NIL counts the same as a missing argument, so passing NIL first selects the form without that
  // argument.
  return i >= a.size() || a[i].is_undef();
}

// The refusal text starts with the registered name, e.g. GETNUM: expects row, column, number,
// picture.
data::Error Refuse(const char* name, const char* expects) {
  return data::MakeError(data::ErrorKind::kInvalidArgument,
                         std::string(name) + ": expects " + expects);
}

// An error passes through unchanged; success gives an empty (NIL) Value as the routine's result.
Result<Value> StatusValue(const data::Status& s) {
  if (!s.ok()) return s.error();
  return Value();
}

// A registry form: the runtime, the arguments and the name it is
// registered under (for its refusals).
using Call = std::function<Result<Value>(Runtime&, Args&, const char* name)>;

// One registry entry: the name it is registered under and its form.
struct Row {
  const char* name;
  Call call;
};

// ---- Adapters shared by routines of one shape ---------------------------

// An optional text: (rt, text) with it, (rt, "") without.
Call OptionalText(void (*fn)(Runtime&, std::string_view)) {
  // When the argument is absent fn gets an empty view; any argument that is neither text nor NIL
  // is refused before fn runs.
  return [fn](Runtime& rt, Args& a, const char* name) -> Result<Value> {
    if (Absent(a, 0)) {
      fn(rt, {});
    } else if (Text(a, 0)) {
      fn(rt, a[0].str());
    } else {
      return Refuse(name, "a text or nothing");
    }
    return Value();
  };
}

// No arguments, no result.
Call Proc(void (*fn)(Runtime&)) {
  return [fn](Runtime& rt, Args&, const char*) -> Result<Value> {
    fn(rt);
    return Value();
  };
}

// The message line: MU_UZENET with the text given, or without one.
Call Message() {
  // Unlike OptionalText, MU_UZENET is called without a text argument when none is passed, so its
  // own no-text overload is used.
  return [](Runtime& rt, Args& a, const char* name) -> Result<Value> {
    if (Absent(a, 0))
      MU_UZENET(rt);
    else if (Text(a, 0))
      MU_UZENET(rt, a[0].str());
    else
      return Refuse(name, "a text or nothing");
    return Value();
  };
}

// Top, left, height, width; the window's number.
Call Window(int (*fn)(Runtime&, int, int, int, int)) {
  return [fn](Runtime& rt, Args& a, const char* name) -> Result<Value> {
    // All four must be numbers; fractions are handled by RoutineIntArg, and the window number from
    // fn becomes a numeric Value.
    if (!(Num(a, 0) && Num(a, 1) && Num(a, 2) && Num(a, 3)))
      return Refuse(name, "top, left, height, width");
    return Value::Num(fn(rt, ToInt(a[0]), ToInt(a[1]), ToInt(a[2]), ToInt(a[3])));
  };
}

// ---- The routines -----------------------------------------------------------

std::vector<Row> Rows() {
  // The list is built anew on each call, and RegisterShellRoutines moves each form out of it.
  // MU_UZENET and UZENET share one form, so both names reach MU_UZENET.
  return {
      {"MU_PAGE", OptionalText(MU_PAGE)},
      {"MU_FOKEP", OptionalText(MU_FOKEP)},
      {"MU_CIM", OptionalText(MU_CIM)},
      {"MU_FUNC", OptionalText(MU_FUNC)},
      {"MU_MENU", OptionalText(MU_MENU)},
      {"MU_MENUS", OptionalText(MU_MENUS)},
      {"FEJLEC", OptionalText(FEJLEC)},
      {"FEJSZOV", OptionalText(FEJSZOV)},
      {"MU_UZENET", Message()},
      {"UZENET", Message()},
      {"FOKEP", Proc(FOKEP)},
      {"MU_TIME", Proc(MU_TIME)},
      {"MU_OPER", Proc(MU_OPER)},
      {"MU_MEMO", Proc(MU_MEMO)},
      {"MENUKIIR", Proc(MENUKIIR)},
      {"MU_ENES", Proc(MU_ENES)},
      {"ALSOSOR2", Proc(ALSOSOR2)},
      {"MU_FILL", Proc(MU_FILL)},
      {"MU_RAST", Proc(MU_RAST)},
      {"SETCOLOR_1", Proc(SETCOLOR_1)},
      {"MU_MENUI",
       [](Runtime& rt, Args&, const char*) -> Result<Value> { return Value::Num(MU_MENUI(rt)); }},
      {"INKEYF5",
       [](Runtime& rt, Args& a, const char* name) -> Result<Value> {
         // With no argument INKEYF5 uses its own default wait; a number is passed on as seconds
         // with its fraction kept.
         if (Absent(a, 0)) return Value::Num(INKEYF5(rt));
         if (!Num(a, 0)) return Refuse(name, "seconds or nothing");
         return Value::Num(INKEYF5(rt, a[0].num()));
       }},
      {"ABLAK_XW", Window(ABLAK_XW)},
      {"ABLAK_XQ", Window(ABLAK_XQ)},
      {"MU_0_RGBV",
       [](Runtime& rt, Args& a, const char* name) -> Result<Value> {
         // Both entries must be numbers, and the routine's result is returned as a text Value.
         if (!(Num(a, 0) && Num(a, 1))) return Refuse(name, "say entry, get entry");
         return Value::Char(MU_0_RGBV(rt, ToInt(a[0]), ToInt(a[1])));
       }},

      // ---- Input ----
      {"GET_GET_IN",
       [](Runtime& rt, Args& a, const char*) -> Result<Value> {
         // Any first argument other than NIL selects the restoring overload, which does not look
         // at its value.
         if (Absent(a, 0))
           GET_GET_IN(rt);
         else
           GET_GET_IN(rt, a[0]);
         return Value();
       }},
      {"GETNUM",
       [](Runtime& rt, Args& a, const char* name) -> Result<Value> {
         if (!(Num(a, 0) && Num(a, 1) && Num(a, 2) && Text(a, 3)))
           return Refuse(name, "row, column, number, picture");
         // The result carries the picture's layout: 99999.99 gives width 8 and 2 decimals (8 - 5 -
         // 1), and a picture with no point gives 0 decimals.
         const std::string& pic = a[3].str();
         size_t point = pic.find('.');
         int decimals = point == std::string::npos ? 0 : static_cast<int>(pic.size() - point - 1);
         return Value::Num(GETNUM(rt, ToInt(a[0]), ToInt(a[1]), a[2].num(), pic),
                           static_cast<int>(pic.size()), decimals);
       }},
      {"GETSTR",
       [](Runtime& rt, Args& a, const char* name) -> Result<Value> {
         // The picture is optional; without it GETSTR gets a single blank, which does not start
         // with ! and so uppercases nothing.
         if (!(Num(a, 0) && Num(a, 1) && Text(a, 2) && (Absent(a, 3) || Text(a, 3))))
           return Refuse(name, "row, column, text [, picture]");
         return Value::Char(GETSTR(rt, ToInt(a[0]), ToInt(a[1]), a[2].str(),
                                   Absent(a, 3) ? std::string_view(" ") : a[3].str()));
       }},
      {"CHAR_OLVAS",
       [](Runtime& rt, Args& a, const char* name) -> Result<Value> {
         // The value may be of any type except NIL, and the Value from CHAR_OLVAS is returned as
         // it is.
         if (!(a.size() >= 4 && !a[0].is_undef() && Text(a, 1) && Num(a, 2) && Num(a, 3)))
           return Refuse(name, "value, picture, row, column");
         return CHAR_OLVAS(rt, a[0], a[1].str(), ToInt(a[2]), ToInt(a[3]));
       }},
      {"DATUM_OLVA",
       [](Runtime& rt, Args& a, const char* name) -> Result<Value> {
         // The first argument is not type-checked here; DATUM_OLVA uses it only when it is a date.
         if (!(a.size() >= 4 && a[1].is_logical() && Num(a, 2) && Num(a, 3)))
           return Refuse(name, "date, required, row, column");
         return DATUM_OLVA(rt, a[0], a[1].logical(), ToInt(a[2]), ToInt(a[3]));
       }},
      {"DATUM_ELL",
       [](Runtime& rt, Args& a, const char* name) -> Result<Value> {
         // Any value in second place is read through logical(). A text first argument is checked
         // by its typed digits before the date case is tried.
         bool required = a.size() > 1 && a[1].logical();
         if (Text(a, 0)) return Value::Logical(DATUM_ELL(rt, a[0].str(), required));
         if (a.empty() || !(a[0].is_date())) return Refuse(name, "a date [, required]");
         return Value::Logical(DATUM_ELL(rt, a[0], required));
       }},
      {"PICT_C",
       [](Runtime&, Args& a, const char* name) -> Result<Value> {
         // A number gives a picture of that many ! signs, and a text gives one as long as the
         // text.
         if (Num(a, 0)) return Value::Char(PICT_C(ToInt(a[0])));
         if (Text(a, 0)) return Value::Char(PICT_C(a[0].str()));
         return Refuse(name, "a length or a text");
       }},
      {"IN_CHS",
       [](Runtime&, Args& a, const char* name) -> Result<Value> {
         if (!(Num(a, 0) && Text(a, 1))) return Refuse(name, "key code, key set");
         return Value::Logical(IN_CHS(ToInt(a[0]), a[1].str()));
       }},
      {"SOFTSEEK",
       [](Runtime& rt, Args& a, const char* name) -> Result<Value> {
         // Any non-NIL key is passed on, and the engine decides whether it suits the active index.
         if (Absent(a, 0)) return Refuse(name, "a key");
         return StatusValue(SOFTSEEK(rt, a[0]));
       }},
      {"SETINDEXKE",
       [](Runtime& rt, Args& a, const char* name) -> Result<Value> {
         // A number selects the order directly, while a text is matched against the index key
         // expressions.
         if (Num(a, 0)) return StatusValue(SETINDEXKE(rt, ToInt(a[0])));
         if (Text(a, 0)) return StatusValue(SETINDEXKE(rt, a[0].str()));
         return Refuse(name, "an index number or a key expression");
       }},
  };
}

}  // namespace

// Each registered form holds a raw pointer to rt, so rt must outlive every call made through the
// registry.
void RegisterShellRoutines(Runtime& rt, data::RoutineRegistry& reg) {
  Runtime* p = &rt;
  for (Row& row : Rows())
    reg.Register(row.name, [p, name = row.name, call = std::move(row.call)](Args& a) {
      return call(*p, a, name);
    });
}

}  // namespace qnb::foundation
