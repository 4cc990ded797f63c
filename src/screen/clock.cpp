/*
 * Supplies the real clock as one shared steady-clock instance: Now is seconds as a double, and
 * Sleep blocks the thread and skips waits of zero or less.
 */
#include "screen/clock.h"

#include <chrono>
#include <thread>

namespace qnb::screen {
namespace {

class SteadyClock : public Clock {
 public:
  double Now() override {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
  }
  void Sleep(double seconds) override {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
};

}  // namespace

Clock& SystemClock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace qnb::screen
