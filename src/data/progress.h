// Progress of long table work (index builds, checks), for callers that show
// it to people. Nothing in the engine depends on it being set.
#pragma once

#include <cstdint>
#include <functional>

namespace qnb::data {

// Called now and then with the work done so far and the whole, in one unit
// (records); `done` never exceeds `total`, and the last call of a piece of
// work has done == total.
using ProgressFn = std::function<void(uint64_t done, uint64_t total)>;

}  // namespace qnb::data
