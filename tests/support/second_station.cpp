#include "support/second_station.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace qnb::testing {

std::string EnterKeys(int count) {
  std::string keys;
  for (int i = 0; i < count; ++i) keys += "{ENTER}";
  return keys;
}

std::function<int(Child&)> SecondStation(std::function<void()> start, std::function<bool()> act) {
  return [start = std::move(start), act = std::move(act)](Child& me) {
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
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(db.Goto(db.cur().recno()).ok());
  ASSERT_TRUE(db.ReplaceMany(change(db)).ok());
  ASSERT_TRUE(db.Unlock().ok());
}

}  // namespace qnb::testing
