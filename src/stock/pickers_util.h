// Small helpers shared by the pickers, searches and header validators:
// memory variables read and written by name, output in a colour of one's
// own, and a guard that gives the caller's work area back.
#pragma once

#include <string>
#include <string_view>

#include "data/codepage.h"
#include "data/value.h"
#include "foundation/runtime.h"

namespace qnb::stock {

// Code page 852 bytes of a UTF-8 literal of this program's own texts.
inline std::string Cp(std::string_view utf8) {
  return *data::Utf8ToCp852(utf8, data::Unmappable::kReplace);
}

// The text in variable `name`; "" when it is missing or not a text.
inline std::string VarText(foundation::Runtime& rt, std::string_view name) {
  const data::Value* v = rt.vars().Find(name);
  return v != nullptr && v->is_char() ? v->str() : std::string();
}
// The variable's value; an undefined value when it does not exist.
inline data::Value VarValue(foundation::Runtime& rt, std::string_view name) {
  const data::Value* v = rt.vars().Find(name);
  return v != nullptr ? *v : data::Value();
}
// Stores into the visible variable (a new public when none exists and no
// routine frame is open).
inline void SetVar(foundation::Runtime& rt, std::string_view name, data::Value v) {
  (void)rt.vars().Assign(name, std::move(v));
}
// Stores into the visible variable, declaring a public one when none
// exists (also while a routine frame is open).
inline void SetPublicVar(foundation::Runtime& rt, std::string_view name, data::Value v) {
  if (rt.vars().Exists(name))
    (void)rt.vars().Assign(name, std::move(v));
  else
    (void)rt.vars().DeclarePublic(name, std::move(v));
}
inline void SetVarText(foundation::Runtime& rt, std::string_view name, std::string text) {
  SetVar(rt, name, data::Value::Char(std::move(text)));
}

// @ row, col SAY in `colour`, the console colour kept.
inline void SayIn(foundation::Runtime& rt, int row, int col, const data::Value& v,
                  std::string_view colour, std::string_view picture = {}) {
  std::string old = rt.con().colour();
  (void)rt.con().SetColour(colour);
  rt.con().Say(row, col, v, picture);
  (void)rt.con().SetColour(old);
}

// Selects the work area that was current at construction when it goes.
class AreaGuard {
 public:
  explicit AreaGuard(foundation::Runtime& rt) : rt_(rt), area_(rt.db().current()) {}
  ~AreaGuard() { (void)rt_.db().Select(area_); }
  AreaGuard(const AreaGuard&) = delete;
  AreaGuard& operator=(const AreaGuard&) = delete;
  int area() const { return area_; }

 private:
  foundation::Runtime& rt_;
  int area_;
};

// Makes the index whose key is `key` (lower case; compared without case)
// the controlling one of the current area; the first index when none is.
inline void OrderByKey(foundation::Runtime& rt, std::string_view key) {
  data::Area& a = rt.db().cur();
  for (int i = 1; i <= a.index_count(); ++i) {
    if (data::AsciiLower(a.IndexKey(i)) == key) {
      (void)rt.db().SetOrder(i);
      return;
    }
  }
  if (a.index_count() > 0) (void)rt.db().SetOrder(1);
}

// The text field `field` of the current record of the current area; "" when
// it cannot be read or is not a text.
inline std::string FieldText(foundation::Runtime& rt, std::string_view field) {
  auto v = rt.db().cur().Get(field);
  return v.ok() && v->is_char() ? v->str() : std::string();
}
inline data::Value FieldValue(foundation::Runtime& rt, std::string_view field) {
  auto v = rt.db().cur().Get(field);
  return v.ok() ? *v : data::Value();
}

// True when the shared table `name` (placed by VI_PATHDBF) exists. A check
// before an open whose failure must not reach the run-time error handlers.
bool TableFileExists(foundation::Runtime& rt, std::string_view name);

// Colour of a code taken from a picker and of input fields.
inline constexpr char kPickColour[] = "N/W,W/N";
// The double-line frame with a blank fill.
inline constexpr char kDoubleFrameUtf8[] = "╔═╗║╝═╚║ ";

}  // namespace qnb::stock
