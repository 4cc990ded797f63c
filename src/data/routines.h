// Routines callable by a name held in a variable or written in an evaluated
// text: browse key handlers, error handlers, functions used in filter texts.
// Names are case-insensitive and, like every name of the run-time language,
// only their first 10 characters count.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/status.h"
#include "data/value.h"

namespace qnb::data {

using Routine = std::function<Result<Value>(std::vector<Value>& args)>;

// A numeric argument of a routine as an int: the fraction cut, NaN 0, kept
// within +-1e9 so no conversion overflows.
int RoutineIntArg(const Value& v);

class RoutineRegistry {
 public:
  // The program-wide registry.
  static RoutineRegistry& Global();

  // Registers (or replaces) a routine.
  void Register(std::string_view name, Routine fn);
  // nullptr when no routine has that name.
  const Routine* Find(std::string_view name) const;
  // Calls `name`; kUndefined when it is not registered.
  Result<Value> Call(std::string_view name, std::vector<Value>& args) const;
  // The key of every routine registered, sorted.
  std::vector<std::string> Names() const;

  // The key a name is stored under: upper case, first 10 characters.
  static std::string Key(std::string_view name);

 private:
  std::unordered_map<std::string, Routine> routines_;
};

}  // namespace qnb::data
