// A fake console clock that moves the program clock (data::Clock) with it,
// so retry deadlines on the program clock pass without real waiting.
//
// Header only: it needs the screen layer, which qnb_test_support does not
// link; a test using it links qnb_screen through its own libraries.
#pragma once

#include <cmath>
#include <functional>

#include "data/clock.h"
#include "screen/clock.h"

namespace qnb::testing {

// Sleeping moves the program clock too (unless `moves_program_clock` is
// false: a plain fake clock); `on_sleep` runs after each sleep (the program
// is then inside a timed key wait).
class LinkedClock : public screen::FakeClock {
 public:
  void Sleep(double seconds) override {
    FakeClock::Sleep(seconds);
    if (seconds > 0 && moves_program_clock)
      data::Clock::Instance().Advance(std::llround(seconds * 100));
    if (on_sleep) on_sleep();
  }
  std::function<void()> on_sleep;
  bool moves_program_clock = true;
};

}  // namespace qnb::testing
