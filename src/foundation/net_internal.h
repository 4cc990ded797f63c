// Helpers shared by the network open and lock routines (netuse.h).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/engine.h"
#include "data/value.h"
#include "foundation/runtime.h"

namespace qnb::foundation::net {

// One pause of a retry loop: the indicator shown, `seconds` passed without
// reading a key (keys typed meanwhile go to the fields after the wait), the
// highlighted word erased.
void Pause(Runtime& rt, double seconds);

// The empty value of every C, N, D and L field of the current record.
std::vector<std::pair<std::string, data::Value>> EmptyFields(const data::Area& a);

// Notes an applicable path entry's bound for the index directory name.
void NoteBound(Runtime& rt, std::string_view bound);

}  // namespace qnb::foundation::net
