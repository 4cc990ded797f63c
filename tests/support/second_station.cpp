/*
 * Builds the forked second station's body and the parent's side of the record-lock handoff. The
 * child installs a LockWaitReporter as the program-wide file system, runs `start`, signals ready,
 * and waits for the go before `act`. The parent locks, sends the go, waits for the blocked report,
 * then rewrites and unlocks.
 */
#include "support/second_station.h"

#include <gtest/gtest.h>

#include "support/lock_wait.h"
#include "support/scoped_file_system.h"

namespace qnb::testing {

std::string EnterKeys(int count) {
  std::string keys;
  for (int i = 0; i < count; ++i) keys += "{ENTER}";
  return keys;
}

std::function<int(Child&)> SecondStation(std::string table_file, std::function<void()> start,
                                         std::function<bool()> act) {
  return [table_file = std::move(table_file), start = std::move(start),
          act = std::move(act)](Child& me) {
    // Each refused lock attempt that the reporter sees becomes a signal on `me`, the blocked
    // report the parent waits for.
    LockWaitReporter reporter(table_file, [&me] { me.Signal(); });
    ScopedFileSystem watched(reporter);
    start();
    me.Signal();
    if (!me.Await()) return 3;
    return act() ? 0 : 1;
  };
}

void ChangeWhileStationWaits(data::Engine& db, Child& station,
                             const std::function<FieldValues(data::Engine&)>& change) {
  ASSERT_TRUE(db.RLock().ok());
  station.Signal();
  ASSERT_TRUE(station.Await(kStationReportMs))
      << "the second station never reported that the record lock stopped it";
  // `change(db)` is evaluated only after this re-read, so it builds on the record as stored while
  // the lock is held.
  ASSERT_TRUE(db.Goto(db.cur().recno()).ok());
  ASSERT_TRUE(db.ReplaceMany(change(db)).ok());
  ASSERT_TRUE(db.Unlock().ok());
}

}  // namespace qnb::testing
