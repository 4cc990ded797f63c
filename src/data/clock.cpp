/*
 * Keeps the program's current moment as ticks: hundredths of a second counted from day 0 of the
 * Julian day numbers. It works in one of three modes: system local time, a fixed moment, or a
 * moment set once that then runs on a steady clock. The start can come from an environment
 * variable or from text in the form "YYYY-MM-DD HH:MM:SS". One shared instance guards its mode and
 * base under a mutex, and Now turns the ticks back into a reading.
 */
#include "data/clock.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "data/value.h"

namespace qnb::data {

namespace {

constexpr char kClockEnv[] = "QNB_CLOCK";
constexpr char kClockForm[] = "YYYY-MM-DD HH:MM:SS";

// Floor division for negative ticks (a clock moved back before JDN 0).
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

std::string ClockReading::TimeText() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", hour, minute, second);
  return buf;
}

// Uses floor division so negative ticks still give a time within a day: -1 gives day -1 at
// 23:59:59.99.
ClockReading ClockReading::FromTicks(int64_t ticks) {
  ClockReading r;
  int64_t day = FloorDiv(ticks, kHundredthsPerDay);
  int64_t in_day = ticks - day * kHundredthsPerDay;
  r.jdn = int32_t(day);
  r.hundredths = int(in_day % 100);
  int64_t secs = in_day / 100;
  r.second = int(secs % 60);
  r.minute = int(secs / 60 % 60);
  r.hour = int(secs / 3600);
  return r;
}

Result<ClockReading> ParseClockText(std::string_view text) {
  auto bad = [&]() -> Error {
    return MakeError(ErrorKind::kInvalidArgument,
                     "clock \"" + std::string(text) + "\" is not a real moment of the form " +
                         kClockForm);
  };
  // Positions of the separators in "YYYY-MM-DD HH:MM:SS"; all else digits.
  const std::string_view form = kClockForm;
  // The text must be exactly as long as the form; no padding or trailing text is allowed.
  if (text.size() != form.size()) return bad();
  for (size_t i = 0; i < form.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    // Capital letters in the form mark digit positions; every other position must match the form's
    // separator exactly.
    bool want_digit = form[i] >= 'A' && form[i] <= 'Z';
    if (want_digit ? !digit : text[i] != form[i]) return bad();
  }
  auto num = [&](size_t at, size_t len) {
    int v = 0;
    for (size_t i = at; i < at + len; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  int year = num(0, 4), month = num(5, 2), day = num(8, 2);
  int hour = num(11, 2), minute = num(14, 2), second = num(17, 2);
  // IsValidYmd checks that the day is a real one; the time fields are checked here, so 24:00:00 is
  // refused.
  if (!IsValidYmd(year, month, day) || hour > 23 || minute > 59 || second > 59) return bad();
  // Hundredths stay at the default, since the text form has no field for them.
  ClockReading r;
  r.jdn = JdnFromYmd(year, month, day);
  r.hour = hour;
  r.minute = minute;
  r.second = second;
  return r;
}

Clock& Clock::Instance() {
  static Clock clock;
  return clock;
}

Status Clock::InitFromEnvironment() {
  const char* value = std::getenv(kClockEnv);
  // An unset or empty variable leaves the clock in whatever mode it has.
  if (value == nullptr || *value == '\0') return Status::Ok();
  auto start = ParseClockText(value);
  if (!start.ok()) {
    Error e = start.error();
    // The variable's name is put before the parse message so the source of the bad value is clear.
    e.message = std::string(kClockEnv) + ": " + e.message;
    return e;
  }
  StartAt(*start);
  return Status::Ok();
}

Status Clock::StartAt(std::string_view text) {
  auto start = ParseClockText(text);
  if (!start.ok()) return start.status();
  StartAt(*start);
  return Status::Ok();
}

void Clock::StartAt(const ClockReading& start) {
  std::lock_guard<std::mutex> lock(mu_);
  mode_ = Mode::kRunning;
  base_ticks_ = start.Ticks();
  // Running time is measured from this steady-clock instant, taken under the lock together with
  // the base.
  started_ = std::chrono::steady_clock::now();
}

void Clock::SetFixed(const ClockReading& at) {
  std::lock_guard<std::mutex> lock(mu_);
  mode_ = Mode::kFixed;
  base_ticks_ = at.Ticks();
}

void Clock::Advance(int64_t hundredths) {
  std::lock_guard<std::mutex> lock(mu_);
  // From system mode, the current system moment is first frozen into a running clock, so that the
  // shift can apply to it.
  if (mode_ == Mode::kSystem) {
    mode_ = Mode::kRunning;
    base_ticks_ = SystemTicks();
    started_ = std::chrono::steady_clock::now();
  }
  base_ticks_ += hundredths;
}

void Clock::UseSystemTime() {
  std::lock_guard<std::mutex> lock(mu_);
  // The base is left as it is but is ignored until another mode is set.
  mode_ = Mode::kSystem;
}

ClockReading Clock::Now() const {
  std::lock_guard<std::mutex> lock(mu_);
  return ClockReading::FromTicks(TicksLocked());
}

// The caller must hold mu_. In running mode, elapsed milliseconds divided by 10 give hundredths:
// 1234 ms adds 123.
int64_t Clock::TicksLocked() const {
  switch (mode_) {
    case Mode::kSystem: return SystemTicks();
    case Mode::kFixed: return base_ticks_;
    case Mode::kRunning: {
      auto elapsed = std::chrono::steady_clock::now() - started_;
      return base_ticks_ +
             std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 10;
    }
  }
  // Reached only by a mode value outside the three cases above.
  return SystemTicks();
}

// Uses local time, not UTC, so the day and hours follow the host's time zone.
int64_t Clock::SystemTicks() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  struct tm local;
  ::localtime_r(&ts.tv_sec, &local);
  ClockReading r;
  r.jdn = JdnFromYmd(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  r.hour = local.tm_hour;
  r.minute = local.tm_min;
  // A leap second (tm_sec 60) reads as the last second of its minute.
  r.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  // Nanoseconds divided by ten million give hundredths: 999,999,999 gives 99.
  r.hundredths = int(ts.tv_nsec / 10000000);
  return r.Ticks();
}

}  // namespace qnb::data
