// The check before a write: every number must fit its field.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/value.h"
#include "foundation/runtime.h"

namespace qnb::foundation {

// True when every numeric value of `values` fits its numeric field of the
// current area's table (fields the table lacks and values that are not
// numbers are not looked at). Otherwise shows " A(z) ALIAS->FIELD mezőbe
// írandó érték (VALUE) nem fér el! ; " followed by `tail` (code page 852,
// what stays unchanged) and gives false; nothing is written either way.
bool FieldsFit(Runtime& rt, const std::vector<std::pair<std::string, data::Value>>& values,
               std::string_view tail);

}  // namespace qnb::foundation
