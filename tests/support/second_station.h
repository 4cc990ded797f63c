// Two stations on one record, with real processes: this process holds the
// record lock while a forked second station tries to change the record, so
// the second station's retry loop runs and its change can only be applied
// after this one.
//
//   Child station(SecondStation([&] { rig.Start(EnterKeys()); },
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

// A key script of `count` ENTER keys: every busy message of a retry loop
// takes one, and the program clock of a test console moves without real
// waiting, so there are many tries.
std::string EnterKeys(int count = 40000);

// The body of a second station for Child: `start` makes its own opens, then
// it signals that it is ready, waits for the go and runs `act`. Exit code 0
// when `act` gave true, 1 when false, 3 when the go never came.
std::function<int(Child&)> SecondStation(std::function<void()> start, std::function<bool()> act);

// Locks the current record of `db`, lets `station` go, gives it a moment to
// find the record locked, reads the record again, writes what `change`
// gives for it, and unlocks.
void ChangeWhileStationWaits(data::Engine& db, Child& station,
                             const std::function<FieldValues(data::Engine&)>& change);

}  // namespace qnb::testing
