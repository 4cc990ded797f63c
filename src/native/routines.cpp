#include "native/routines.h"

#include <cmath>

#include "native/dialogs.h"
#include "native/markup.h"
#include "native/palette.h"
#include "native/windows.h"

namespace qnb::native {
namespace {

using data::Result;
using data::Value;
using Args = std::vector<Value>;

int ToInt(const Value& v) { return data::RoutineIntArg(v); }

bool AllNum(const Args& a, size_t from, size_t count) {
  if (a.size() < from + count) return false;
  for (size_t i = from; i < from + count; ++i) {
    if (!a[i].is_num()) return false;
  }
  return true;
}

data::Error Refuse(const char* name, const char* expects) {
  return data::MakeError(data::ErrorKind::kInvalidArgument,
                         std::string(name) + ": expects " + expects);
}

Value Num(int v) {
  return Value::Num(v);
}

}  // namespace

void RegisterNativeRoutines(data::RoutineRegistry& reg, Native& n) {
  Native* p = &n;

  // ---- Windows -----------------------------------------------------------
  reg.Register("ABLAK_INI", [p](Args& a) -> Result<Value> {
    if (!a.empty() && !a[0].is_num()) return Refuse("ABLAK_INI", "a number");
    ABLAK_INI(*p, a.empty() ? 0 : ToInt(a[0]));
    return Value();
  });
  reg.Register("ABLAK_SEL", [p](Args& a) -> Result<Value> {
    if (!AllNum(a, 0, 1)) return Refuse("ABLAK_SEL", "a window number");
    ABLAK_SEL(*p, ToInt(a[0]));
    return Value();
  });
  auto define = [p](const char* name, bool save) {
    return [p, name, save](Args& a) -> Result<Value> {
      if (a.size() != 4 || !AllNum(a, 0, 4)) return Refuse(name, "top, left, height, width");
      int t = ToInt(a[0]), l = ToInt(a[1]), h = ToInt(a[2]), w = ToInt(a[3]);
      return Num(save ? ABLAK_DEFQ(*p, t, l, h, w) : ABLAK_DEFW(*p, t, l, h, w));
    };
  };
  reg.Register("ABLAK_DEFQ", define("ABLAK_DEFQ", true));
  reg.Register("ABLAK_DEFW", define("ABLAK_DEFW", false));
  auto remove = [p](const char* name, bool restore) {
    return [p, name, restore](Args& a) -> Result<Value> {
      if (!AllNum(a, 0, 1)) return Refuse(name, "a window number");
      if (restore) {
        ABLAK_UNDQ(*p, ToInt(a[0]));
      } else {
        ABLAK_UNDW(*p, ToInt(a[0]));
      }
      return Value();
    };
  };
  reg.Register("ABLAK_UNDQ", remove("ABLAK_UNDQ", true));
  reg.Register("ABLAK_UNDW", remove("ABLAK_UNDW", false));
  auto fill = [p](const char* name, bool inner) {
    return [p, name, inner](Args& a) -> Result<Value> {
      uint8_t ch = ' ';
      if (!a.empty() && !a[0].is_undef()) {
        if (!a[0].is_char()) return Refuse(name, "a character");
        if (!a[0].str().empty()) ch = static_cast<uint8_t>(a[0].str()[0]);
      }
      if (inner) {
        ABLAK_FIL2(*p, ch);
      } else {
        ABLAK_FILL(*p, ch);
      }
      return Value();
    };
  };
  reg.Register("ABLAK_FILL", fill("ABLAK_FILL", false));
  reg.Register("ABLAK_FIL2", fill("ABLAK_FIL2", true));
  reg.Register("ABLAK_BOX", [p](Args&) -> Result<Value> {
    ABLAK_BOX(*p);
    return Value();
  });
  reg.Register("ABLAK_BOXX", [p](Args&) -> Result<Value> {
    ABLAK_BOXX(*p);
    return Value();
  });
  reg.Register("ABLAK_BOXD", [p](Args&) -> Result<Value> {
    ABLAK_BOXD(*p);
    return Value();
  });
  reg.Register("ABLAK_BOXA", [p](Args& a) -> Result<Value> {
    bool bright = true;
    if (!a.empty() && !a[0].is_undef()) {
      if (!a[0].is_logical()) return Refuse("ABLAK_BOXA", "a logical");
      bright = a[0].logical();
    }
    ABLAK_BOXA(*p, bright);
    return Value();
  });
  reg.Register("QK", [p](Args& a) -> Result<Value> {
    if (a.empty() || !a[0].is_num()) return Num(0);
    return Num(QK(*p, ToInt(a[0])));
  });

  // ---- Markup writer and message row ------------------------------------
  reg.Register("RGB_SAY", [p](Args& a) -> Result<Value> {
    if (a.size() == 1 && a[0].is_char()) {
      RGB_SAY(*p, a[0].str());
    } else if (a.size() == 3 && AllNum(a, 0, 2) && a[2].is_char()) {
      RGB_SAY(*p, ToInt(a[0]), ToInt(a[1]), a[2].str());
    } else if (a.size() == 3 && a[0].is_char() && AllNum(a, 1, 2)) {
      RGB_SAY(*p, ToInt(a[1]), ToInt(a[2]), a[0].str());
    } else {
      return Refuse("RGB_SAY", "a text, optionally with row and column");
    }
    return Value();
  });
  reg.Register("RGB_LEN", [](Args& a) -> Result<Value> {
    if (a.empty() || !a[0].is_char()) return Num(0);
    return Num(RGB_LEN(a[0].str()));
  });
  auto message_row = [p](const char* name) {
    return [p, name](Args& a) -> Result<Value> {
      if (a.empty() || a[0].is_undef()) {
        MSOR_24(*p);
      } else if (a[0].is_char()) {
        MSOR_24(*p, a[0].str());
      } else {
        return Refuse(name, "a text");
      }
      return Value();
    };
  };
  reg.Register("MSOR_24", message_row("MSOR_24"));
  reg.Register("MSOR", message_row("MSOR"));
  reg.Register("MSOR_IN", [p](Args& a) -> Result<Value> {
    if (a.size() != 2 || !a[0].is_num() || !a[1].is_char()) {
      return Refuse("MSOR_IN", "a column and a text");
    }
    MSOR_IN(*p, ToInt(a[0]), a[1].str());
    return Value();
  });
  reg.Register("MSOR_24_SR", [p](Args& a) -> Result<Value> {
    if (!AllNum(a, 0, 1)) return Refuse("MSOR_24_SR", "a code 0-3");
    MSOR_24_SR(*p, ToInt(a[0]));
    return Value();
  });

  // ---- Message and choice windows ---------------------------------------
  reg.Register("WMESS", [p](Args& a) -> Result<Value> {
    if (a.size() == 1 && a[0].is_char()) return Num(WMESS(*p, a[0].str()));
    if (a.size() == 3 && AllNum(a, 0, 2) && a[2].is_char()) {
      return Num(WMESS(*p, ToInt(a[0]), ToInt(a[1]), a[2].str()));
    }
    return Refuse("WMESS", "row, column, text (or a text alone)");
  });
  reg.Register("WCASE", [p](Args& a) -> Result<Value> {
    if (a.size() != 3 || !AllNum(a, 0, 2) || !a[2].is_char()) return Num(-1);
    return Num(WCASE(*p, ToInt(a[0]), ToInt(a[1]), a[2].str()));
  });
  reg.Register("WCASE_X", [p](Args& a) -> Result<Value> {
    if (!AllNum(a, 0, 1)) return Refuse("WCASE_X", "a line number");
    WCASE_X(*p, ToInt(a[0]));
    return Value();
  });
  auto yes_no = [p](const char* name, bool reset) {
    return [p, name, reset](Args& a) -> Result<Value> {
      if (a.size() != 4 || !AllNum(a, 0, 2) || !a[2].is_logical() || !a[3].is_char()) {
        return Refuse(name, "row, column, logical, question");
      }
      int r = ToInt(a[0]), c = ToInt(a[1]);
      bool first = a[2].logical();
      return Value::Logical(reset ? G_WCASE_TF(*p, r, c, first, a[3].str())
                                  : WCASE_TF(*p, r, c, first, a[3].str()));
    };
  };
  reg.Register("WCASE_TF", yes_no("WCASE_TF", false));
  reg.Register("G_WCASE_TF", yes_no("G_WCASE_TF", true));
  reg.Register("JOE_MIN", [p](Args& a) -> Result<Value> {
    if (a.size() != 2 || !AllNum(a, 0, 2)) return Refuse("JOE_MIN", "row and column");
    return Num(JOE_MIN(*p, ToInt(a[0]), ToInt(a[1])));
  });
  reg.Register("WHELP_SET", [p](Args& a) -> Result<Value> {
    if (a.empty() || !a[0].is_logical()) return Value::Logical(p->help.enabled);
    return Value::Logical(WHELP_SET(*p, a[0].logical()));
  });

  // ---- Palette -----------------------------------------------------------
  reg.Register("COLOR_SAY", [p](Args& a) -> Result<Value> {
    if (a.empty() || a[0].is_undef()) {
      COLOR_SAY(*p);
    } else if (a[0].is_num()) {
      COLOR_SAY(*p, ToInt(a[0]));
    } else {
      return Refuse("COLOR_SAY", "an entry number 0-29");
    }
    return Value();
  });
  reg.Register("COLOR_SG", [p](Args& a) -> Result<Value> {
    if (a.empty()) {
      COLOR_SG(*p);
    } else if (a.size() == 2 && AllNum(a, 0, 2)) {
      COLOR_SG(*p, ToInt(a[0]), ToInt(a[1]));
    } else {
      return Refuse("COLOR_SG", "a say and a get entry, 0-29");
    }
    return Value();
  });
  reg.Register("SETCOLOR_2", [p](Args&) -> Result<Value> { return Value::Char(SETCOLOR_2(*p)); });
}

}  // namespace qnb::native
