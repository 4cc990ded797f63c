// Where a table stands, kept and given back: the selected work area, and a
// table's area, controlling order and record.
//
// Position restores go through PutBack or one of the guards, and a restore
// that fails reaches the error handlers there (the diagnosis names the
// routine that made the guard or called PutBack): a read path never goes on
// from a place it did not mean to be on. A guard's explicit Restore()
// returns its status instead, for the caller to decide; a guard restored
// explicitly does nothing more when it goes.
#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

#include "data/engine.h"
#include "data/status.h"
#include "foundation/runtime.h"

namespace qnb::foundation {

// Where a table stands. Area 0 stands for no table: giving it back does
// nothing.
struct TablePlace {
  int area = 0;
  int order = 0;       // controlling index, 0 for natural order
  uint32_t recno = 0;  // past the end: lastrec + 1
};

// The place of the table in work area `area` (0: an empty place).
TablePlace PlaceOf(data::Engine& db, int area);

// Selects the place's area, sets its order and goes to its record (a record
// past the end puts the table past the end again), reading the record from
// disk. The area stays selected. Moving a table moves the tables related to
// it: give a related child back before its parent. Returns the first error
// of the three steps (each is tried); ok for an empty place.
data::Status GiveBack(data::Engine& db, const TablePlace& place);
// GiveBack, its failure handed to the error handlers (which try again or end
// the program).
void PutBack(Runtime& rt, const TablePlace& place,
             std::source_location loc = std::source_location::current());

// Selects the work area holding `alias` (an alias, never an area number);
// false, the selection unchanged, when no area holds it.
bool SelectAlias(Runtime& rt, std::string_view alias);

// Selects the work area that was current at construction again when it goes.
class AreaGuard {
 public:
  explicit AreaGuard(Runtime& rt, std::source_location loc = std::source_location::current())
      : rt_(rt), area_(rt.db().current()), loc_(loc) {}
  // A failure reaches the error handlers (unless an exception is already
  // leaving the scope), so the destructor may end the program.
  ~AreaGuard() noexcept(false);
  AreaGuard(const AreaGuard&) = delete;
  AreaGuard& operator=(const AreaGuard&) = delete;

  // Selects the area now; later calls and the destructor do nothing.
  data::Status Restore();
  int area() const { return area_; }

 private:
  Runtime& rt_;
  int area_;
  std::source_location loc_;
  bool restored_ = false;
};

// Keeps the place of the current area's table and puts the table back there
// when it goes, the caller's selected area kept: nothing happens when that
// area no longer holds a table; the record is read again.
class PlaceGuard {
 public:
  explicit PlaceGuard(Runtime& rt, std::source_location loc = std::source_location::current())
      : rt_(rt), place_(PlaceOf(rt.db(), rt.db().current())), loc_(loc) {}
  // As AreaGuard's.
  ~PlaceGuard() noexcept(false);
  PlaceGuard(const PlaceGuard&) = delete;
  PlaceGuard& operator=(const PlaceGuard&) = delete;

  // Puts the table back now; later calls and the destructor do nothing.
  data::Status Restore();
  const TablePlace& place() const { return place_; }

 private:
  data::Status Put();

  Runtime& rt_;
  TablePlace place_;
  std::source_location loc_;
  bool restored_ = false;
};

}  // namespace qnb::foundation
