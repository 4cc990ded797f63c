/*
 * Tests the clock: strict parsing of "YYYY-MM-DD HH:MM:SS" text, a stopped clock moved by hand in
 * hundredths across midnight and year end, a running clock started at a given moment, startup from
 * QNB_CLOCK, and readings of the system's local time. At builds readings from calendar fields and
 * Show renders them for comparison. ScopedClockEnv keeps each test's QNB_CLOCK from leaking into
 * the next. LocalNow brackets the clock's system reading between two C library readings.
 */
#include "data/clock.h"

#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "data/value.h"

namespace qnb::data {
namespace {

// Builds a reading from calendar fields, with hundredths 0 unless given; the day goes through
// JdnFromYmd.
ClockReading At(int y, int mo, int d, int h, int mi, int s, int hs = 0) {
  ClockReading r;
  r.jdn = JdnFromYmd(y, mo, d);
  r.hour = h;
  r.minute = mi;
  r.second = s;
  r.hundredths = hs;
  return r;
}

std::string Show(const ClockReading& r) {
  // Hundredths are printed as a plain number with no zero padding, so 50 hundredths shows ".50"
  // and 0 shows ".0".
  return Dtos(r.jdn) + " " + r.TimeText() + "." + std::to_string(r.hundredths);
}

// Sets or unsets QNB_CLOCK for one test and puts the old value back.
class ScopedClockEnv {
 public:
  explicit ScopedClockEnv(const char* value) {
    // The optional tells an unset variable from an empty one, so the destructor puts back exactly
    // what was there.
    if (const char* old = getenv("QNB_CLOCK")) old_ = old;
    // A null value unsets the variable, which lets a test cover both the unset and the empty case.
    if (value) {
      setenv("QNB_CLOCK", value, 1);
    } else {
      unsetenv("QNB_CLOCK");
    }
  }
  ~ScopedClockEnv() {
    if (old_) {
      setenv("QNB_CLOCK", old_->c_str(), 1);
    } else {
      unsetenv("QNB_CLOCK");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST(ClockText, ParseTable) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Rejected texts include a day that does not exist, out-of-range fields, single-digit fields, a
  // 'T' separator, missing seconds and surrounding spaces.
  const Case cases[] = {
      {"2026-03-15 08:30:05", true},
      {"2024-02-29 23:59:59", true},   // leap day
      {"0001-01-01 00:00:00", true},
      {"2025-02-29 10:00:00", false},  // no such day
      {"2026-13-01 10:00:00", false},
      {"2026-01-00 10:00:00", false},
      {"2026-01-05 24:00:00", false},
      {"2026-01-05 10:60:00", false},
      {"2026-01-05 10:00:60", false},
      {"2026-1-5 10:00:00", false},
      {"2026-01-05T10:00:00", false},
      {"2026-01-05 10:00", false},
      {"2026-01-05 10:00:00 ", false},
      {" 2026-01-05 10:00:00", false},
      {"2026.01.05 10:00:00", false},
      {"", false},
      {"tomorrow", false},
  };
  for (const Case& c : cases) {
    auto r = ParseClockText(c.text);
    EXPECT_EQ(r.ok(), c.ok) << "\"" << c.text << "\"";
    if (!r.ok()) {
      // Every rejection must be kInvalidArgument with a message that names the expected layout.
      EXPECT_EQ(r.error().kind, ErrorKind::kInvalidArgument) << c.text;
      EXPECT_NE(r.error().message.find("YYYY-MM-DD HH:MM:SS"), std::string::npos) << c.text;
    }
  }
  auto r = ParseClockText("2026-03-15 08:30:05");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->jdn, JdnFromYmd(2026, 3, 15));
  EXPECT_EQ(r->TimeText(), "08:30:05");
  // 8 * 3600 + 30 * 60 + 5 = 30605 seconds.
  EXPECT_EQ(r->SecondsSinceMidnight(), 8 * 3600 + 30 * 60 + 5);
}

TEST(ClockFixed, AdvanceCrossesMidnightAndYearEnd) {
  Clock clock;
  clock.SetFixed(At(2025, 12, 31, 23, 59, 59, 50));
  EXPECT_EQ(clock.TimeOfDay(), "23:59:59");
  // 23:59:59 is 86399 seconds, and 50 hundredths add 0.5.
  EXPECT_DOUBLE_EQ(clock.Seconds(), 86399.5);
  // Stopped: every reading gives the moment it was set to.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Show(clock.Now()), "20251231 23:59:59.50");

  // 50 + 49 = 99 hundredths, the last tick of the year; one more rolls the date to the next day
  // and year.
  clock.Advance(49);
  EXPECT_EQ(Show(clock.Now()), "20251231 23:59:59.99");
  clock.Advance(1);
  EXPECT_EQ(Show(clock.Now()), "20260101 00:00:00.0");
  EXPECT_EQ(clock.Today(), JdnFromYmd(2026, 1, 1));
  EXPECT_DOUBLE_EQ(clock.Seconds(), 0.0);

  // A negative step is allowed and goes back across midnight.
  clock.Advance(-1);  // and back over midnight
  EXPECT_EQ(Show(clock.Now()), "20251231 23:59:59.99");
  // From 2025-12-31 23:59:59.99: 60 days lands on 2026-03-01, and 366100 hundredths is 1:01:01,
  // giving 25:01:00.99, which is 01:01:00.99 on 2026-03-02.
  clock.Advance(kHundredthsPerDay * 60 + 100 * 3661);
  EXPECT_EQ(Show(clock.Now()), "20260302 01:01:00.99");
}

TEST(ClockRunning, StartsAtGivenMomentAndRunsOn) {
  Clock clock;
  ASSERT_TRUE(clock.StartAt("2026-03-15 08:30:05").ok());
  ClockReading a = clock.Now();
  EXPECT_EQ(a.jdn, JdnFromYmd(2026, 3, 15));
  // Only a lower bound, because a running clock may already have moved past the start moment.
  EXPECT_GE(a.HundredthsSinceMidnight(), (8 * 3600 + 30 * 60 + 5) * 100);
  EXPECT_EQ(a.hour, 8);
  ClockReading b = clock.Now();
  EXPECT_GE(b.Ticks(), a.Ticks());  // never runs backwards

  // A running clock moved by hand keeps running from the new moment.
  clock.Advance(kHundredthsPerDay);
  EXPECT_EQ(clock.Today(), JdnFromYmd(2026, 3, 16));

  // A bad text changes nothing.
  EXPECT_EQ(clock.StartAt("2026-03-15").kind(), ErrorKind::kInvalidArgument);
  EXPECT_EQ(clock.Today(), JdnFromYmd(2026, 3, 16));
}

TEST(ClockEnv, QnbClockStartsTheClock) {
  ScopedClockEnv env("2024-02-29 23:00:00");
  Clock clock;
  ASSERT_TRUE(clock.InitFromEnvironment().ok());
  EXPECT_EQ(clock.Today(), JdnFromYmd(2024, 2, 29));
  EXPECT_EQ(clock.Now().hour, 23);
}

TEST(ClockEnv, MalformedQnbClockIsAnErrorAndChangesNothing) {
  // An invalid day, a word, and a date with no time part; each error must name both the variable
  // and the offending text.
  const char* bad[] = {"2024-02-30 10:00:00", "yesterday", "2024-02-01"};
  for (const char* text : bad) {
    ScopedClockEnv env(text);
    Clock clock;
    // The clock is stopped at a known moment first, so the test can show that a failure leaves it
    // untouched.
    clock.SetFixed(At(2020, 6, 1, 12, 0, 0));
    Status st = clock.InitFromEnvironment();
    ASSERT_FALSE(st.ok()) << text;
    EXPECT_EQ(st.kind(), ErrorKind::kInvalidArgument) << text;
    EXPECT_NE(st.error().message.find("QNB_CLOCK"), std::string::npos) << st.ToString();
    EXPECT_NE(st.error().message.find(text), std::string::npos) << st.ToString();
    EXPECT_EQ(Show(clock.Now()), "20200601 12:00:00.0") << text;
  }
}

TEST(ClockEnv, UnsetOrEmptyKeepsTheCurrentClock) {
  // Null unsets the variable and "" sets it empty; both must succeed without touching the clock.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    ScopedClockEnv env(value);
    Clock clock;
    clock.SetFixed(At(2020, 6, 1, 12, 0, 0));
    ASSERT_TRUE(clock.InitFromEnvironment().ok());
    EXPECT_EQ(Show(clock.Now()), "20200601 12:00:00.0");
  }
}

// The local time from the C library, in whole seconds.
// The library's reading of the same clock the program reads (time() may
// read a coarser clock that lags behind it by a tick at a second's turn).
ClockReading LocalNow() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm {};
  // Only tv_sec is converted, so the reading drops the fraction of a second.
  localtime_r(&ts.tv_sec, &tm);
  // tm_year counts from 1900 and tm_mon from 0.
  return At(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

TEST(ClockSystem, ReadsTheLocalTime) {
  Clock clock;
  ClockReading before = LocalNow();
  ClockReading r = clock.Now();
  ClockReading after = LocalNow();
  // The reading lies between the two library readings (whole seconds).
  EXPECT_GE(r.Ticks() / 100, before.Ticks() / 100) << Show(r) << " before " << Show(before);
  EXPECT_LE(r.Ticks() / 100, after.Ticks() / 100) << Show(r) << " after " << Show(after);
  EXPECT_LT(r.hundredths, 100);
}

TEST(ClockSystem, InstanceIsTheOneClockEveryReaderSees) {
  // The shared instance is stopped here, then returned to system time below, so readers after this
  // test see the local time again.
  Clock::Instance().SetFixed(At(2024, 2, 29, 7, 15, 0));
  EXPECT_EQ(Show(Clock::Instance().Now()), "20240229 07:15:00.0");
  EXPECT_EQ(Clock::Instance().Today(), JdnFromYmd(2024, 2, 29));
  Clock::Instance().UseSystemTime();
  ClockReading before = LocalNow();
  ClockReading r = Clock::Instance().Now();
  ClockReading after = LocalNow();
  EXPECT_GE(r.Ticks() / 100, before.Ticks() / 100) << Show(r);
  EXPECT_LE(r.Ticks() / 100, after.Ticks() / 100) << Show(r);
}

}  // namespace
}  // namespace qnb::data
