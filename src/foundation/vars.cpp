#include "foundation/vars.h"

#include <utility>

namespace qnb::foundation {

using data::Value;

Value VarValue(Runtime& rt, std::string_view name) {
  const Value* v = rt.vars().Find(name);
  return v ? *v : Value();
}

std::string VarText(Runtime& rt, std::string_view name, std::string_view fallback) {
  const std::string* s = FindVarText(rt, name);
  return s ? *s : std::string(fallback);
}

const std::string* FindVarText(Runtime& rt, std::string_view name) {
  const Value* v = rt.vars().Find(name);
  return v && v->is_char() ? &v->str() : nullptr;
}

double VarNum(Runtime& rt, std::string_view name, double fallback) {
  const Value* v = rt.vars().Find(name);
  return v && v->is_num() ? v->num() : fallback;
}

bool VarFlag(Runtime& rt, std::string_view name) {
  const Value* v = rt.vars().Find(name);
  return v && v->logical();
}

// The (void)s below drop the one error these writes have, a name that is no
// identifier: the program's names are fixed, and such a write changes
// nothing, as vars.h says.
void AssignVar(Runtime& rt, std::string_view name, Value v) {
  (void)rt.vars().Assign(name, std::move(v));
}

void AssignOrCreatePublic(Runtime& rt, std::string_view name, Value v) {
  data::MemVars& vars = rt.vars();
  if (vars.Exists(name))
    (void)vars.Assign(name, std::move(v));
  else
    (void)vars.DeclarePublic(name, std::move(v));
}

void DeclarePublicVar(Runtime& rt, std::string_view name, Value v) {
  (void)rt.vars().DeclarePublic(name, std::move(v));
}

}  // namespace qnb::foundation
