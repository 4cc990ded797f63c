// Memory variables: public ones that live for the whole run and private ones
// that live in the frame of the routine that declared them.
//
// Names are case-insensitive and only their first 10 characters count: every
// variable is kept under its key, the first 10 bytes of the name with a-z
// upper-cased ("t_program_x" and "T_PROGRAM_" are one variable).
//
// Lookup is dynamic: private frames are searched from the innermost outward,
// then the publics, so a routine sees the privates of every routine that
// called it. A private hides an outer private or a public of the same name
// until its frame is popped.
//
// Values are qnb::data::Value; an array value is shared by reference, so two
// variables holding the same array see each other's element changes.
//
// Not thread-safe: one MemVars belongs to one interpreter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/status.h"
#include "data/value.h"

namespace qnb::data {

// Significant length of a variable name.
constexpr size_t kMemVarNameLength = 10;

// The key a name is stored under: its first 10 bytes, a-z upper-cased.
std::string MemVarKey(std::string_view name);

// True when `name` is an identifier: a letter or '_' first, then letters,
// digits and '_' (ASCII only). Length is not limited here; only the first
// 10 characters count.
bool IsValidMemVarName(std::string_view name);

// Skeleton matching for SAVE ... ALL LIKE: '*' matches any run of characters
// (also none), '?' exactly one; every other character matches itself, a-z
// without regard to case. The whole `name` must match. An empty skeleton
// matches only an empty name.
bool MatchSkeleton(std::string_view skeleton, std::string_view name);

enum class VarScope {
  kNone,     // no visible variable of that name
  kPublic,
  kPrivate,
};

class MemVars {
 public:
  // One visible variable, as listed by Visible().
  struct Entry {
    std::string name;      // the key: upper case, at most 10 bytes
    const Value* value;    // valid until the variable is released or popped
    VarScope scope;
  };

  MemVars() = default;
  MemVars(const MemVars&) = delete;
  MemVars& operator=(const MemVars&) = delete;

  // ---- Frames ----

  // Opens a new innermost private frame (a routine is entered).
  void PushFrame();
  // Drops the innermost frame and every private declared in it; hidden
  // variables of the same names become visible again. No-op without a frame.
  void PopFrame();
  // Number of open frames.
  size_t depth() const { return frames_.size(); }

  // Pushes a frame on construction and pops it on destruction.
  class Frame {
   public:
    explicit Frame(MemVars& vars) : vars_(vars) { vars_.PushFrame(); }
    ~Frame() { vars_.PopFrame(); }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // DeclarePrivate in the innermost frame, which this one guarantees is
    // open: it cannot fail but for a name no variable may have, which is a
    // program fault (a message on standard error, then abort).
    void Declare(std::string_view name, Value value);

   private:
    MemVars& vars_;
  };

  // ---- Lookup ----

  // The visible variable called `name`: the innermost private, else the
  // public; nullptr when none exists. The pointer stays valid until that
  // variable is released, its frame popped or the publics cleared; declaring
  // or assigning other variables does not move it.
  Value* Find(std::string_view name);
  const Value* Find(std::string_view name) const;
  bool Exists(std::string_view name) const { return Find(name) != nullptr; }
  // Where the visible variable called `name` lives.
  VarScope ScopeOf(std::string_view name) const;

  // ---- Changes ----
  // Errors: kInvalidArgument when a variable would be created under a name
  // that is not an identifier. Nothing changes on error.

  // Stores `value` into the visible variable called `name`. When none is
  // visible, creates it: as a private of the innermost frame when a frame is
  // open (an undeclared variable assigned inside a routine belongs to that
  // routine), otherwise as a public.
  Status Assign(std::string_view name, Value value);

  // Declares a public without a value: a new public holds false; an existing
  // public keeps its value (so redeclaring is harmless). A visible private of
  // the same name keeps hiding the public until its frame is popped.
  Status DeclarePublic(std::string_view name);
  // Creates the public or overwrites its value (what a restore from a memory
  // file does). A visible private of the same name keeps hiding it.
  Status DeclarePublic(std::string_view name, Value value);

  // Creates a private in the innermost frame, hiding any outer variable of
  // the same name. A private of that name already in the innermost frame gets
  // the new value. Without a value the variable exists and holds no value
  // (Type::kUndef) until assigned.
  // Errors: also kInvalidArgument when no frame is open.
  Status DeclarePrivate(std::string_view name, Value value = Value());

  // Releases the visible variable called `name` (innermost private, else the
  // public); an outer variable it hid becomes visible. Returns false when no
  // variable of that name was visible.
  bool Release(std::string_view name);

  // Releases every public (before a non-additive restore). Privates stay.
  void ClearPublics();

  // Every visible variable whose key matches `skeleton` (see MatchSkeleton),
  // in the order the variables were created. A name present in several
  // scopes is listed once, with the visible value.
  std::vector<Entry> Visible(std::string_view skeleton = "*") const;

 private:
  struct Slot {
    Value value;
    uint64_t seq;  // creation order, for Visible()
  };
  using Table = std::unordered_map<std::string, Slot>;

  // The visible slot for `key` and where it lives; nullptr when none.
  Slot* FindSlot(const std::string& key, VarScope* scope);
  const Slot* FindSlot(const std::string& key, VarScope* scope) const;

  Table publics_;
  // Innermost frame last. A deque, so pushing and popping frames never moves
  // the other frames' tables (and thus never invalidates Find() pointers).
  std::deque<Table> frames_;
  uint64_t next_seq_ = 0;
};

}  // namespace qnb::data
