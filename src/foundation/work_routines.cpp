// The registry forms of the work-file and text routines: arguments checked
// for count and type, then the C++ routine.
#include <algorithm>
#include <cmath>
#include <optional>

#include "foundation/strings.h"
#include "foundation/workfiles.h"

namespace qnb::foundation {
namespace {

using data::ErrorKind;
using data::Result;
using data::Value;
using Args = std::vector<Value>;

// Every numeric argument below goes through this one conversion, so every routine registered here
// reads its integers the same way.
int ToInt(const Value& v) { return data::RoutineIntArg(v); }

// Builds the kInvalidArgument error each wrapper returns on a bad call; for example Refuse("PAD",
// "text, length") gives the message "PAD: expects text, length".
data::Error Refuse(const char* name, const char* expects) {
  return data::MakeError(ErrorKind::kInvalidArgument, std::string(name) + ": expects " + expects);
}

// True when the arguments have the given types ('C', 'N'; '*' any) and
// their count is within [required, types.size()].
bool Shape(const Args& a, std::string_view types, size_t required) {
  // `required` is how many arguments must come and types.size() is how many may come; for example
  // "CN" with 2 accepts exactly two.
  if (a.size() < required || a.size() > types.size()) return false;
  // Only the arguments present are checked, so letters past a.size() are ignored. Any letter other
  // than 'C' or 'N' accepts a value of any type.
  for (size_t i = 0; i < a.size(); ++i) {
    if (types[i] == 'C' && !a[i].is_char()) return false;
    if (types[i] == 'N' && !a[i].is_num()) return false;
  }
  return true;
}

// Adapts a text result of a C++ routine: its error passes through unchanged, and its text becomes
// a character value.
Result<Value> Text(Result<std::string> r) {
  if (!r.ok()) return r.error();
  return Value::Char(std::move(r).value());
}

}  // namespace

void RegisterWorkFileRoutines(Runtime& rt, data::RoutineRegistry& reg) {
  Runtime* p = &rt;
  // The registry is stored before anything is registered, so the browse handlers later call the
  // routine DBFS_IFUN names through this same registry instead of the global one. The wrappers
  // hold `p`, so `rt` must outlive them.
  rt.State<WorkFilesState>().registry = &reg;

  // ---- Browse handlers and columns ---------------------------------------
  auto handler = [p](const char* name, Result<int> (*fn)(Runtime&, int, int)) {
    // Each handler wrapper keeps the routine name for its error text. It requires exactly two
    // numbers and returns the handler's 0 or 1 as a number.
    return [p, name, fn](Args& a) -> Result<Value> {
      if (a.size() != 2 || !a[0].is_num() || !a[1].is_num()) return Refuse(name, "mode, column");
      auto r = fn(*p, ToInt(a[0]), ToInt(a[1]));
      if (!r.ok()) return r.error();
      return Value::Num(*r);
    };
  };
  reg.Register("DBFS_ALAP", handler("DBFS_ALAP", &DBFS_ALAP));
  reg.Register("DBFU_ALAP", handler("DBFU_ALAP", &DBFU_ALAP));
  reg.Register("DBFS_TAKAR", handler("DBFS_TAKAR", &DBFS_TAKAR));
  // Any arguments are ignored, and an undefined value is returned.
  reg.Register("DBFS_NULL", [](Args&) -> Result<Value> {
    DBFS_NULL();
    return Value();
  });
  // TAKAR1 and TAKAR2 take a value of any type, since they mask whatever the column shows, so only
  // the count is checked.
  reg.Register("TAKAR1", [p](Args& a) -> Result<Value> {
    if (a.size() != 1) return Refuse("TAKAR1", "one value");
    return TAKAR1(*p, a[0]);
  });
  reg.Register("TAKAR2", [p](Args& a) -> Result<Value> {
    if (a.size() != 1) return Refuse("TAKAR2", "one value");
    return TAKAR2(*p, a[0]);
  });

  // ---- Text routines -----------------------------------------------------
  reg.Register("PAD", [](Args& a) -> Result<Value> {
    if (!Shape(a, "CN", 2)) return Refuse("PAD", "text, length");
    return Value::Char(PAD(a[0].str(), ToInt(a[1])));
  });
  reg.Register("PADC", [](Args& a) -> Result<Value> {
    if (!Shape(a, "CCN", 3)) return Refuse("PADC", "text, fill character, length");
    return Value::Char(PADC(a[0].str(), a[1].str(), ToInt(a[2])));
  });
  reg.Register("LPADC", [](Args& a) -> Result<Value> {
    if (!Shape(a, "CCN", 3)) return Refuse("LPADC", "text, fill character, length");
    return Value::Char(LPADC(a[0].str(), a[1].str(), ToInt(a[2])));
  });
  // One wrapper serves the five cutting routines, each of which takes a text and a separator.
  auto cut = [](const char* name, std::string (*fn)(std::string_view, std::string_view)) {
    return [name, fn](Args& a) -> Result<Value> {
      if (!Shape(a, "CC", 2)) return Refuse(name, "text, separator");
      return Value::Char(fn(a[0].str(), a[1].str()));
    };
  };
  reg.Register("CUT_L", cut("CUT_L", &CUT_L));
  reg.Register("CUT_R", cut("CUT_R", &CUT_R));
  reg.Register("CUT_RL", cut("CUT_RL", &CUT_RL));
  reg.Register("CUT_RR", cut("CUT_RR", &CUT_RR));
  reg.Register("CUTX_L", cut("CUTX_L", &CUTX_L));
  reg.Register("STRZERO", [](Args& a) -> Result<Value> {
    // A missing length or decimals may come as no value: STRZERO(n,,2).
    auto opt = [&a](size_t i) -> std::optional<int> {
      // An index past the end and an undefined value both become "not given", so STRZERO(n) and
      // STRZERO(n,,2) both pass nullopt as the length.
      if (i >= a.size() || a[i].is_undef()) return std::nullopt;
      return ToInt(a[i]);
    };
    // These checks are written out by hand rather than with Shape, because an undefined value must
    // pass where a number is expected and Shape would refuse it.
    if (a.empty() || a.size() > 3 || !a[0].is_num())
      return Refuse("STRZERO", "number, length, decimals");
    for (size_t i = 1; i < a.size(); ++i)
      if (!a[i].is_num() && !a[i].is_undef()) return Refuse("STRZERO", "number, length, decimals");
    // The whole first Value is passed on, not only its number, and an error from STRZERO passes
    // through Text unchanged.
    return Text(STRZERO(a[0], opt(1), opt(2)));
  });
  reg.Register("STR_T_LEV", [](Args& a) -> Result<Value> {
    if (!Shape(a, "NNN", 3)) return Refuse("STR_T_LEV", "number, length, decimals");
    return Text(STR_T_LEV(a[0].num(), ToInt(a[1]), ToInt(a[2])));
  });
  reg.Register("KOZEP_IG", [](Args& a) -> Result<Value> {
    if (!Shape(a, "CN", 2)) return Refuse("KOZEP_IG", "text, width");
    return Value::Char(KOZEP_IG(a[0].str(), ToInt(a[1])));
  });
  // Unlike the other text routines, MID3 needs the runtime, so this wrapper captures `p`.
  reg.Register("MID3", [p](Args& a) -> Result<Value> {
    if (!Shape(a, "CCC", 3)) return Refuse("MID3", "left, middle and right texts");
    return Value::Char(MID3(*p, a[0].str(), a[1].str(), a[2].str()));
  });
  reg.Register("SAY_TEXT", [p](Args& a) -> Result<Value> {
    // Any number of texts may follow the row and column, none included.
    if (a.size() < 2 || !a[0].is_num() || !a[1].is_num())
      return Refuse("SAY_TEXT", "row, column, texts");
    std::vector<std::string> texts;
    for (size_t i = 2; i < a.size(); ++i) {
      // A single non-text argument refuses the whole call before anything is shown.
      if (!a[i].is_char()) return Refuse("SAY_TEXT", "row, column, texts");
      texts.push_back(a[i].str());
    }
    // A failed output becomes the routine's error; on success the routine returns an undefined
    // value.
    data::Status s = SAY_TEXT(*p, ToInt(a[0]), ToInt(a[1]), texts);
    if (!s.ok()) return s.error();
    return Value();
  });
}

}  // namespace qnb::foundation
