// Memory variables read and written by name from C++.
//
// Reads never fail: a variable that does not exist, or holds another type,
// gives the empty value of what was asked for.
//
// Writes come in three kinds, because the program writes variables in three
// ways and the difference shows once a routine frame is open or a private
// of the same name hides a public:
//
//   AssignVar            name = value: the visible variable; a new one is a
//                        private of the innermost frame when a frame is
//                        open, else a public (MemVars::Assign).
//   AssignOrCreatePublic the visible variable; a new one is always a public,
//                        also while a frame is open.
//   DeclarePublicVar     PUBLIC name; name = value: the public is created or
//                        overwritten; a visible private of the same name is
//                        left alone and keeps hiding it.
//
// A write under a name that is no identifier changes nothing.
#pragma once

#include <string>
#include <string_view>

#include "data/value.h"
#include "foundation/runtime.h"

namespace qnb::foundation {

// The visible variable's value; an undefined value when none exists.
data::Value VarValue(Runtime& rt, std::string_view name);
// The visible variable's text; `fallback` when none exists or it holds no
// text.
std::string VarText(Runtime& rt, std::string_view name, std::string_view fallback = {});
// The visible variable's text, or nullptr when none exists or it holds no
// text. The pointer is valid until the variable is released or changed.
const std::string* FindVarText(Runtime& rt, std::string_view name);
// The visible variable's number; `fallback` when none exists or it holds no
// number.
double VarNum(Runtime& rt, std::string_view name, double fallback = 0);
// True only when the visible variable holds .T.
bool VarFlag(Runtime& rt, std::string_view name);

void AssignVar(Runtime& rt, std::string_view name, data::Value v);
void AssignOrCreatePublic(Runtime& rt, std::string_view name, data::Value v);
void DeclarePublicVar(Runtime& rt, std::string_view name, data::Value v);

}  // namespace qnb::foundation
