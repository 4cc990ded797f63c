// This station's number and character as the foundation routines see them:
// the work-file names (TMPSTATION), the start-up variable TI and the station
// shown on the page frame all come from here.
#pragma once

#include <functional>
#include <string>

#include "data/status.h"
#include "foundation/runtime.h"

namespace qnb::foundation {

// Kept in rt.State<StationSource>().
struct StationSource {
  // Where the number comes from; empty means native::GETSTATION (the
  // program-wide station). Tests set a fixed one.
  std::function<data::Result<int>()> number;
};

// The station number. Errors: those of the source (an invalid STATION, no
// free station number, ...).
data::Result<int> StationNumber(Runtime& rt);
// The station character, native::StationChar of the number. Errors: those
// of StationNumber; kInvalidArgument for a number outside 0-35.
data::Result<char> StationChar(Runtime& rt);
// The station character as a one-character text; "" when it cannot be had.
std::string StationCharText(Runtime& rt);

}  // namespace qnb::foundation
