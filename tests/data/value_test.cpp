#include "data/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace qnb::data {
namespace {

// The number as a numeric field shows it, written the long way: rounded
// half away from zero, printed with "%.*f", a zero without its sign, right
// aligned; false when it is wider than the field.
bool Printed(double v, int width, int decimals, std::string* out) {
  if (width <= 0) width = 10;
  if (decimals < 0) decimals = 0;
  const double r = RoundHalfAway(v, decimals);
  char buf[400];
  const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, r);
  if (n < 0 || size_t(n) >= sizeof buf) return false;
  std::string s(buf, size_t(n));
  if (s.find_first_not_of("-0.") == std::string::npos && !s.empty() && s[0] == '-') s.erase(0, 1);
  if (int(s.size()) > width) return false;
  *out = std::string(size_t(width) - s.size(), ' ') + s;
  return true;
}

TEST(FormatNumberFits, Cases) {
  struct Case {
    double v;
    int width, decimals;
    const char* want;  // nullptr: does not fit
  };
  const Case cases[] = {
      {0, 5, 0, "    0"},
      {0, 6, 2, "  0.00"},
      {-0.0, 6, 2, "  0.00"},
      {-0.004, 10, 2, "      0.00"},   // rounds to zero: no sign
      {-0.005, 10, 2, "     -0.01"},   // half away from zero
      {2.345, 10, 2, "      2.35"},
      {0.125, 6, 2, "  0.13"},
      {-2.5, 4, 0, "  -3"},
      {0.05, 4, 2, "0.05"},
      {0.05, 3, 2, nullptr},
      {1234567.5, 10, 2, "1234567.50"},
      {12345678.5, 10, 2, nullptr},
      {-99999, 6, 0, "-99999"},
      {-99999, 5, 0, nullptr},
      {1e8, 20, 3, "       100000000.000"},
      {10.0, 0, 0, "        10"},     // no width: 10
      {7, 4, -1, "   7"},             // no decimals
      {999999999999999.0, 20, 0, "     999999999999999"},
      {1e15, 20, 0, "    1000000000000000"},
      {123456789012.345, 20, 4, "   123456789012.3450"},
      {1.5e-7, 20, 16, "  0.0000001500000000"},
  };
  for (const Case& c : cases) {
    std::string got = "untouched";
    const bool fits = FormatNumberFits(c.v, c.width, c.decimals, &got);
    SCOPED_TRACE(std::to_string(c.v) + " in " + std::to_string(c.width) + "," +
                 std::to_string(c.decimals));
    EXPECT_EQ(fits, c.want != nullptr);
    if (c.want) EXPECT_EQ(got, c.want);
  }
}

// Every way a number is written agrees with the printed form, over values
// of every size around the rounding halves and the field's edges.
TEST(FormatNumberFits, AgreesWithThePrintedForm) {
  std::mt19937_64 rng(20261214);
  std::uniform_int_distribution<int> decimals(0, 17), width(1, 20), magnitude(-9, 17);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  int compared = 0;
  for (int i = 0; i < 200000; ++i) {
    const int d = decimals(rng), w = width(rng);
    double v = unit(rng) * std::pow(10.0, magnitude(rng));
    if (i % 4 == 1) v = std::round(v * std::pow(10.0, d)) / std::pow(10.0, d);  // exact-ish
    if (i % 4 == 2) v = (std::floor(v * std::pow(10.0, d)) + 0.5) / std::pow(10.0, d);  // halves
    std::string want, got;
    const bool want_fits = Printed(v, w, d, &want);
    const bool got_fits = FormatNumberFits(v, w, d, &got);
    ASSERT_EQ(got_fits, want_fits) << v << " " << w << "," << d << ": " << want;
    if (want_fits) ASSERT_EQ(got, want) << v << " " << w << "," << d;
    ++compared;
  }
  for (double v : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN(), 9.007199254740993e15, -1e300, 1e-300}) {
    std::string want, got;
    EXPECT_EQ(FormatNumberFits(v, 20, 2, &got), Printed(v, 20, 2, &want)) << v;
    EXPECT_EQ(got, want) << v;
  }
  EXPECT_EQ(compared, 200000);
}

}  // namespace
}  // namespace qnb::data
