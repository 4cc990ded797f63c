// The screen shell and input routines under their own names in the routine
// registry, for browse columns, key handlers and other evaluated texts.
#include <algorithm>
#include <cmath>

#include "foundation/input.h"
#include "foundation/shell_frame.h"

namespace qnb::foundation {
namespace {

using data::Result;
using data::Value;
using Args = std::vector<Value>;

int ToInt(const Value& v) { return data::RoutineIntArg(v); }

bool Num(const Args& a, size_t i) {
  return i < a.size() && a[i].is_num();
}
bool Text(const Args& a, size_t i) {
  return i < a.size() && a[i].is_char();
}
// True when argument i was not passed (missing or NIL).
bool Absent(const Args& a, size_t i) {
  return i >= a.size() || a[i].is_undef();
}

data::Error Refuse(const char* name, const char* expects) {
  return data::MakeError(data::ErrorKind::kInvalidArgument,
                         std::string(name) + ": expects " + expects);
}

Result<Value> StatusValue(const data::Status& s) {
  if (!s.ok()) return s.error();
  return Value();
}

}  // namespace

void RegisterShellRoutines(Runtime& rt, data::RoutineRegistry& reg) {
  Runtime* p = &rt;

  // Routines taking an optional text: (rt, text) with it, (rt) without.
  auto optional_text = [p](const char* name, void (*with)(Runtime&, std::string_view)) {
    return [p, name, with](Args& a) -> Result<Value> {
      if (Absent(a, 0)) {
        with(*p, {});
      } else if (Text(a, 0)) {
        with(*p, a[0].str());
      } else {
        return Refuse(name, "a text or nothing");
      }
      return Value();
    };
  };
  auto no_args = [p](void (*fn)(Runtime&)) {
    return [p, fn](Args&) -> Result<Value> {
      fn(*p);
      return Value();
    };
  };

  reg.Register("MU_PAGE", optional_text("MU_PAGE", [](Runtime& r, std::string_view t) { MU_PAGE(r, t); }));
  reg.Register("MU_FOKEP", optional_text("MU_FOKEP", [](Runtime& r, std::string_view t) { MU_FOKEP(r, t); }));
  reg.Register("MU_CIM", optional_text("MU_CIM", [](Runtime& r, std::string_view t) { MU_CIM(r, t); }));
  reg.Register("MU_FUNC", optional_text("MU_FUNC", [](Runtime& r, std::string_view t) { MU_FUNC(r, t); }));
  reg.Register("MU_MENU", optional_text("MU_MENU", [](Runtime& r, std::string_view t) { MU_MENU(r, t); }));
  reg.Register("MU_MENUS", optional_text("MU_MENUS", [](Runtime& r, std::string_view t) { MU_MENUS(r, t); }));
  reg.Register("FEJLEC", optional_text("FEJLEC", [](Runtime& r, std::string_view t) { FEJLEC(r, t); }));
  reg.Register("FEJSZOV", optional_text("FEJSZOV", [](Runtime& r, std::string_view t) { FEJSZOV(r, t); }));
  for (const char* name : {"MU_UZENET", "UZENET"}) {
    reg.Register(name, [p, name](Args& a) -> Result<Value> {
      if (Absent(a, 0))
        MU_UZENET(*p);
      else if (Text(a, 0))
        MU_UZENET(*p, a[0].str());
      else
        return Refuse(name, "a text or nothing");
      return Value();
    });
  }
  reg.Register("FOKEP", no_args(FOKEP));
  reg.Register("MU_TIME", no_args(MU_TIME));
  reg.Register("MU_OPER", no_args(MU_OPER));
  reg.Register("MU_MEMO", no_args(MU_MEMO));
  reg.Register("MENUKIIR", no_args(MENUKIIR));
  reg.Register("MU_ENES", no_args(MU_ENES));
  reg.Register("ALSOSOR2", no_args(ALSOSOR2));
  reg.Register("MU_FILL", no_args(MU_FILL));
  reg.Register("MU_RAST", no_args(MU_RAST));
  reg.Register("SETCOLOR_1", no_args(SETCOLOR_1));
  reg.Register("MU_MENUI", [p](Args&) -> Result<Value> { return Value::Num(MU_MENUI(*p)); });
  reg.Register("INKEYF5", [p](Args& a) -> Result<Value> {
    if (Absent(a, 0)) return Value::Num(INKEYF5(*p));
    if (!Num(a, 0)) return Refuse("INKEYF5", "seconds or nothing");
    return Value::Num(INKEYF5(*p, a[0].num()));
  });
  for (const char* name : {"ABLAK_XW", "ABLAK_XQ"}) {
    const bool save = name[7] == 'Q';
    reg.Register(name, [p, name, save](Args& a) -> Result<Value> {
      if (!(Num(a, 0) && Num(a, 1) && Num(a, 2) && Num(a, 3)))
        return Refuse(name, "top, left, height, width");
      int args[4] = {ToInt(a[0]), ToInt(a[1]), ToInt(a[2]), ToInt(a[3])};
      return Value::Num(save ? ABLAK_XQ(*p, args[0], args[1], args[2], args[3])
                             : ABLAK_XW(*p, args[0], args[1], args[2], args[3]));
    });
  }
  reg.Register("MU_0_RGBV", [p](Args& a) -> Result<Value> {
    if (!(Num(a, 0) && Num(a, 1))) return Refuse("MU_0_RGBV", "say entry, get entry");
    return Value::Char(MU_0_RGBV(*p, ToInt(a[0]), ToInt(a[1])));
  });

  // ---- Input ----
  reg.Register("GET_GET_IN", [p](Args& a) -> Result<Value> {
    if (Absent(a, 0))
      GET_GET_IN(*p);
    else
      GET_GET_IN(*p, a[0]);
    return Value();
  });
  reg.Register("GETNUM", [p](Args& a) -> Result<Value> {
    if (!(Num(a, 0) && Num(a, 1) && Num(a, 2) && Text(a, 3)))
      return Refuse("GETNUM", "row, column, number, picture");
    const std::string& pic = a[3].str();
    size_t point = pic.find('.');
    int decimals = point == std::string::npos ? 0 : static_cast<int>(pic.size() - point - 1);
    return Value::Num(GETNUM(*p, ToInt(a[0]), ToInt(a[1]), a[2].num(), pic),
                      static_cast<int>(pic.size()), decimals);
  });
  reg.Register("GETSTR", [p](Args& a) -> Result<Value> {
    if (!(Num(a, 0) && Num(a, 1) && Text(a, 2) && (Absent(a, 3) || Text(a, 3))))
      return Refuse("GETSTR", "row, column, text [, picture]");
    return Value::Char(GETSTR(*p, ToInt(a[0]), ToInt(a[1]), a[2].str(),
                              Absent(a, 3) ? std::string_view(" ") : a[3].str()));
  });
  reg.Register("CHAR_OLVAS", [p](Args& a) -> Result<Value> {
    if (!(a.size() >= 4 && !a[0].is_undef() && Text(a, 1) && Num(a, 2) && Num(a, 3)))
      return Refuse("CHAR_OLVAS", "value, picture, row, column");
    return CHAR_OLVAS(*p, a[0], a[1].str(), ToInt(a[2]), ToInt(a[3]));
  });
  reg.Register("DATUM_OLVA", [p](Args& a) -> Result<Value> {
    if (!(a.size() >= 4 && a[1].is_logical() && Num(a, 2) && Num(a, 3)))
      return Refuse("DATUM_OLVA", "date, required, row, column");
    return DATUM_OLVA(*p, a[0], a[1].logical(), ToInt(a[2]), ToInt(a[3]));
  });
  reg.Register("DATUM_ELL", [p](Args& a) -> Result<Value> {
    bool required = a.size() > 1 && a[1].logical();
    if (Text(a, 0)) return Value::Logical(DATUM_ELL(*p, a[0].str(), required));
    if (a.empty() || !(a[0].is_date())) return Refuse("DATUM_ELL", "a date [, required]");
    return Value::Logical(DATUM_ELL(*p, a[0], required));
  });
  reg.Register("PICT_C", [](Args& a) -> Result<Value> {
    if (Num(a, 0)) return Value::Char(PICT_C(ToInt(a[0])));
    if (Text(a, 0)) return Value::Char(PICT_C(a[0].str()));
    return Refuse("PICT_C", "a length or a text");
  });
  reg.Register("IN_CHS", [](Args& a) -> Result<Value> {
    if (!(Num(a, 0) && Text(a, 1))) return Refuse("IN_CHS", "key code, key set");
    return Value::Logical(IN_CHS(ToInt(a[0]), a[1].str()));
  });
  reg.Register("SOFTSEEK", [p](Args& a) -> Result<Value> {
    if (Absent(a, 0)) return Refuse("SOFTSEEK", "a key");
    return StatusValue(SOFTSEEK(*p, a[0]));
  });
  reg.Register("SETINDEXKE", [p](Args& a) -> Result<Value> {
    if (Num(a, 0)) return StatusValue(SETINDEXKE(*p, ToInt(a[0])));
    if (Text(a, 0)) return StatusValue(SETINDEXKE(*p, a[0].str()));
    return Refuse("SETINDEXKE", "an index number or a key expression");
  });
}

}  // namespace qnb::foundation
