// Time as the screen layer sees it: a monotonic clock in seconds and a way
// to let time pass. Key waits with time-outs and the scripted keyboard's
// {WAIT}/{UNTIL} run on it; tests inject a fake one that never sleeps.
#pragma once

namespace qnb::screen {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since an arbitrary fixed point; never goes back.
  virtual double Now() = 0;
  // Lets `seconds` pass (returns at once for zero or less).
  virtual void Sleep(double seconds) = 0;
};

// The real monotonic clock.
Clock& SystemClock();

// A clock for tests: Sleep advances Now by exactly the time asked for.
class FakeClock : public Clock {
 public:
  double Now() override { return now_; }
  void Sleep(double seconds) override {
    if (seconds > 0) now_ += seconds;
  }

 private:
  double now_ = 1000.0;
};

}  // namespace qnb::screen
