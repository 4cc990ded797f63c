#include "native/native.h"

#include <cstdlib>

#include "data/clock.h"

namespace qnb::native {

Native::Native(screen::Console& console, NativeOptions options)
    : console_(&console), options_(std::move(options)) {
  palette.entries.fill(0x07);
}

std::optional<std::string> Native::Env(const char* name) const {
  if (options_.getenv) return options_.getenv(name);
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

int Native::TimeOfDay() const {
  if (options_.time_of_day) return options_.time_of_day();
  // The program clock, so QNB_CLOCK and the tests' clock apply here too.
  return data::Clock::Instance().Now().SecondsSinceMidnight();
}

}  // namespace qnb::native
