// The print layer's private small routines: the code page literal
// conversion, reading and setting memory variables, message windows and
// the station character, in one place, so that the layer can move to the
// program's shared ones with one edit here. Nothing outside src/print
// includes this file.
#pragma once

#include <string>
#include <string_view>

#include "data/codepage.h"
#include "data/engine.h"
#include "data/value.h"
#include "foundation/errors.h"
#include "foundation/runtime.h"
#include "foundation/workfiles.h"
#include "native/dialogs.h"

namespace qnb::print::internal {

// Code page 852 bytes of a UTF-8 literal of the layer's own texts (they all
// map; a character the code page lacks would show as "?").
inline std::string Cp(std::string_view utf8) {
  return *data::Utf8ToCp852(utf8, data::Unmappable::kReplace);
}

// The variable's value; an undefined value when it does not exist.
inline data::Value VarValue(foundation::Runtime& rt, std::string_view name) {
  const data::Value* v = rt.vars().Find(name);
  return v != nullptr ? *v : data::Value();
}
// The text in the variable; "" when it is missing or not a text.
inline std::string VarText(foundation::Runtime& rt, std::string_view name) {
  const data::Value* v = rt.vars().Find(name);
  return v != nullptr && v->is_char() ? v->str() : std::string();
}
// The number in the variable; `fallback` when it is missing or not a number.
inline double VarNum(foundation::Runtime& rt, std::string_view name, double fallback = 0) {
  const data::Value* v = rt.vars().Find(name);
  return v != nullptr && v->is_num() ? v->num() : fallback;
}
// The logical in the variable; false when it is missing or not a logical.
inline bool VarLogical(foundation::Runtime& rt, std::string_view name) {
  const data::Value* v = rt.vars().Find(name);
  return v != nullptr && v->logical();
}
// Stores into the visible variable, declaring a public one when none exists.
inline void SetPublicVar(foundation::Runtime& rt, std::string_view name, data::Value v) {
  if (rt.vars().Exists(name))
    (void)rt.vars().Assign(name, std::move(v));
  else
    (void)rt.vars().DeclarePublic(name, std::move(v));
}

// A text from outside (a file, queue or table name, an error message) in a
// message window's text: "$", "~" and ";" would be taken for colour codes
// and line breaks, so they show as "?".
inline std::string Literal(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c == '$' || c == '~' || c == ';') c = '?';
  return s;
}

// A centred message window with the code page 852 text; waits for ENTER.
inline void Message(foundation::Runtime& rt, std::string_view cp852) {
  (void)native::WMESS(rt.nat(), -1, -1, cp852);
}

// The station character ("3", "A" for station 10); "0" when the station
// number cannot be had (the work-file routines report that at start-up).
inline char StationChar(foundation::Runtime& rt) {
  auto name = foundation::TMPSTATION(rt, "x");
  return name.ok() && name->size() > 1 ? (*name)[1] : '0';
}

// Keeps where the table of work area `area` stands (its controlling order
// and record) and puts it back when it goes; the selected area is kept as
// it was at construction too. A failure to put the record back goes to the
// run-time error handlers.
class KeepPlace {
 public:
  KeepPlace(foundation::Runtime& rt, int area)
      : rt_(rt), selected_(rt.db().current()), area_(area) {
    if (area_ > 0 && rt.db().Used(area_)) {
      data::Area& a = rt.db().area(area_);
      order_ = a.order();
      recno_ = a.recno();
    } else {
      area_ = 0;
    }
  }
  ~KeepPlace() {
    data::Engine& db = rt_.db();
    if (area_ > 0 && db.Used(area_)) {
      (void)db.Select(area_);
      (void)foundation::Guard(rt_, [&] { return db.SetOrder(order_); });
      (void)foundation::Guard(rt_, [&] { return db.Goto(recno_); });
    }
    (void)db.Select(selected_);
  }
  KeepPlace(const KeepPlace&) = delete;
  KeepPlace& operator=(const KeepPlace&) = delete;

 private:
  foundation::Runtime& rt_;
  int selected_;
  int area_;
  int order_ = 0;
  uint32_t recno_ = 0;
};

}  // namespace qnb::print::internal
