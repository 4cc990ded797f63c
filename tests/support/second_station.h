// Two stations on one record, with real processes: this process holds the
// record lock while a forked second station tries to change the record. The
// second station reports through the pipe when the lock stopped it
// (lock_wait.h), and this process writes and releases only after that
// report, so the second station's retry loop provably waited and its change
// can only be applied after this one.
//
//   Child station(SecondStation("keszlet.dbf", [&] { rig.Start(EnterKeys()); },
//                               [&] { return KESZLET_AT(rig.r(), m); }));
//   ASSERT_TRUE(station.Await());
//   ... stand on the record in rig.db() ...
//   ASSERT_NO_FATAL_FAILURE(ChangeWhileStationWaits(rig.db(), station, change));
//   EXPECT_EQ(station.Wait(), 0);
//
// The station is forked before this process takes any lock: a child closing
// the opens it inherited would release the parent's locks.
#pragma once

#include <functional>
#include <string>

#include "data/engine.h"
#include "support/processes.h"
#include "support/tables.h"

namespace qnb::testing {

// How long a test waits for the other process to report before it fails.
inline constexpr int kStationReportMs = 60000;

// A key script of `count` ENTER keys: every busy message of a retry loop
// takes one, and the program clock of a test console moves without real
// waiting, so there are many tries.
std::string EnterKeys(int count = 40000);

// The body of a second station for Child. Its lock attempts on the record
// and file-lock bytes of `table_file` (a file name such as "keszlet.dbf")
// are watched: the first one refused because another station holds them is
// reported to the parent with one signal. `start` makes its own opens, then
// it signals that it is ready, waits for the go and runs `act`. Exit code 0
// when `act` gave true, 1 when false, 3 when the go never came.
//
// The parent therefore reads two signals: ready, then blocked.
std::function<int(Child&)> SecondStation(std::string table_file, std::function<void()> start,
                                         std::function<bool()> act);

// Locks the current record of `db`, lets `station` go, waits for its report
// that the lock stopped it (a test failure when none comes), reads the
// record again, writes what `change` gives for it, and unlocks.
void ChangeWhileStationWaits(data::Engine& db, Child& station,
                             const std::function<FieldValues(data::Engine&)>& change);

}  // namespace qnb::testing
