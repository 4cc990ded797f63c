// The running program as the foundation routines see it: its console, the
// native layer bound to that console, and the table engine with the memory
// variables. Every foundation routine takes the Runtime first, as the native
// routines take their Native.
//
// Each module of this layer keeps the state it needs between calls (the
// retry timer, the wait indicator, the error handlers, ...) in a struct of
// its own, reached through State<T>(): created empty on first use, living as
// long as the Runtime. No module edits another's state struct.
#pragma once

#include <memory>
#include <typeindex>
#include <unordered_map>

#include "data/engine.h"
#include "native/native.h"
#include "screen/console.h"

namespace qnb::foundation {

class Runtime {
 public:
  // REQUIRES: the three outlive the Runtime; `nat` is bound to `con`.
  Runtime(screen::Console& con, native::Native& nat, data::Engine& db)
      : con_(con), nat_(nat), db_(db) {}
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  screen::Console& con() { return con_; }
  native::Native& nat() { return nat_; }
  data::Engine& db() { return db_; }
  data::MemVars& vars() { return db_.vars(); }

  // The module state of type T (default-constructed on first use).
  template <class T>
  T& State() {
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end())
      it = states_.emplace(std::type_index(typeid(T)), std::make_shared<Holder<T>>()).first;
    return static_cast<Holder<T>*>(it->second.get())->value;
  }

 private:
  struct HolderBase {
    virtual ~HolderBase() = default;
  };
  template <class T>
  struct Holder : HolderBase {
    T value{};
  };

  screen::Console& con_;
  native::Native& nat_;
  data::Engine& db_;
  std::unordered_map<std::type_index, std::shared_ptr<HolderBase>> states_;
};

}  // namespace qnb::foundation
