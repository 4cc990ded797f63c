/*
 * Keeps the program-wide table of named routines under a normalised key, so Register, Find and
 * Call ignore case, surrounding blanks and characters past the tenth; Call goes through Find and
 * reports kUndefined when nothing is stored.
 */
#include "data/routines.h"

#include <algorithm>
#include <cmath>

namespace qnb::data {

int RoutineIntArg(const Value& v) {
  double d = v.num();
  // NaN is caught first because clamp and trunc pass it through. Otherwise 2.9 gives 2, -2.9 gives
  // -2 and -3e12 gives -1000000000.
  if (std::isnan(d)) return 0;
  return int(std::clamp(std::trunc(d), -1e9, 1e9));
}

RoutineRegistry& RoutineRegistry::Global() {
  static RoutineRegistry registry;
  return registry;
}

std::string RoutineRegistry::Key(std::string_view name) {
  // Trims before cutting, so "  browse_key_handler" keys as "BROWSE_KEY".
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

std::vector<std::string> RoutineRegistry::Names() const {
  std::vector<std::string> out;
  out.reserve(routines_.size());
  for (const auto& [key, fn] : routines_) out.push_back(key);
  // The unordered map has no fixed order, so the keys are sorted here.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace qnb::data
