/*
 * Gets the station number from the runtime's StationSource, or from native::GETSTATION when none
 * is set, and turns it into a character. StationCharText turns any error into an empty text.
 */
#include "foundation/station.h"

#include "native/station.h"

namespace qnb::foundation {

data::Result<int> StationNumber(Runtime& rt) {
  const auto& source = rt.State<StationSource>().number;
  return source ? source() : native::GETSTATION();
}

data::Result<char> StationChar(Runtime& rt) {
  data::Result<int> number = StationNumber(rt);
  if (!number.ok()) return number.error();
  return native::StationChar(*number);
}

std::string StationCharText(Runtime& rt) {
  data::Result<char> c = StationChar(rt);
  return c.ok() ? std::string(1, *c) : std::string();
}

}  // namespace qnb::foundation
