#include "data/routines.h"

namespace qnb::data {

RoutineRegistry& RoutineRegistry::Global() {
  static RoutineRegistry registry;
  return registry;
}

std::string RoutineRegistry::Key(std::string_view name) {
  return AsciiUpper(AllTrim(name).substr(0, 10));
}

void RoutineRegistry::Register(std::string_view name, Routine fn) {
  routines_[Key(name)] = std::move(fn);
}

const Routine* RoutineRegistry::Find(std::string_view name) const {
  auto it = routines_.find(Key(name));
  return it == routines_.end() ? nullptr : &it->second;
}

Result<Value> RoutineRegistry::Call(std::string_view name, std::vector<Value>& args) const {
  const Routine* r = Find(name);
  if (!r) return MakeError(ErrorKind::kUndefined, "undefined routine: " + std::string(name));
  return (*r)(args);
}

}  // namespace qnb::data
