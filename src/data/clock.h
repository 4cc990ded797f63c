// The program-wide clock: today's date (DATE()), the time of day (TIME())
// and seconds since midnight (SECONDS()), all in local time.
//
// Every reader of the date or time goes through Clock::Instance(), so tests
// and scripted runs can fix the clock:
//   - environment: QNB_CLOCK="YYYY-MM-DD HH:MM:SS" starts the clock at that
//     moment and lets it run on with the monotonic clock (InitFromEnvironment);
//   - programmatically: SetFixed() stops the clock at a moment and Advance()
//     moves it by hand, so a test can cross midnight deterministically.
// Without an override the clock follows the system's local time.
//
// Thread-safe: readings and overrides may come from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "data/status.h"

namespace qnb::data {

constexpr int64_t kHundredthsPerDay = 24LL * 60 * 60 * 100;

// One reading of the clock.
struct ClockReading {
  int32_t jdn = 0;     // local date as a Julian Day Number
  int hour = 0;        // 0-23
  int minute = 0;      // 0-59
  int second = 0;      // 0-59
  int hundredths = 0;  // 0-99

  // Whole seconds since midnight, 0-86399.
  int SecondsSinceMidnight() const { return hour * 3600 + minute * 60 + second; }
  // Seconds since midnight with hundredths (what SECONDS() returns).
  double Seconds() const { return SecondsSinceMidnight() + hundredths / 100.0; }
  // Hundredths since midnight, 0-8639999.
  int64_t HundredthsSinceMidnight() const {
    return int64_t(SecondsSinceMidnight()) * 100 + hundredths;
  }
  // "hh:mm:ss", 24-hour.
  std::string TimeText() const;

  // The moment as hundredths since JDN 0 at midnight, and back.
  int64_t Ticks() const { return int64_t(jdn) * kHundredthsPerDay + HundredthsSinceMidnight(); }
  static ClockReading FromTicks(int64_t ticks);
};

// Parses "YYYY-MM-DD HH:MM:SS" (exactly that form, a real date, 24-hour time).
// Errors: kInvalidArgument naming the text and the expected form.
Result<ClockReading> ParseClockText(std::string_view text);

class Clock {
 public:
  // Starts on the system's local time.
  Clock() = default;
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;

  // The clock every part of the program reads.
  static Clock& Instance();

  // Applies QNB_CLOCK: unset or empty leaves the system time; otherwise the
  // clock starts at the given moment and runs on.
  // Errors: kInvalidArgument for a malformed value (message names the
  // variable, the value and the expected form); the clock is then unchanged.
  Status InitFromEnvironment();

  // Starts the clock at `text` ("YYYY-MM-DD HH:MM:SS") and lets it run on.
  // Errors: as ParseClockText; the clock is then unchanged.
  Status StartAt(std::string_view text);
  void StartAt(const ClockReading& start);

  // Stops the clock at `at`: every reading gives it until Advance() or
  // another override.
  void SetFixed(const ClockReading& at);
  // Moves the clock by `hundredths` (may be negative). On the system clock
  // this switches to a running override starting at system time + delta.
  void Advance(int64_t hundredths);
  // Back to the system's local time.
  void UseSystemTime();

  ClockReading Now() const;
  // Today's date (JDN).
  int32_t Today() const { return Now().jdn; }
  // The time of day, "hh:mm:ss".
  std::string TimeOfDay() const { return Now().TimeText(); }
  // Seconds since midnight with hundredths.
  double Seconds() const { return Now().Seconds(); }

 private:
  enum class Mode { kSystem, kRunning, kFixed };

  int64_t TicksLocked() const;
  static int64_t SystemTicks();

  mutable std::mutex mu_;
  Mode mode_ = Mode::kSystem;
  int64_t base_ticks_ = 0;                          // kRunning, kFixed
  std::chrono::steady_clock::time_point started_;  // kRunning
};

}  // namespace qnb::data
