// Parsed expression texts shared by the callers that meet the same text
// again and again (macros, TYPE(), filter and condition texts held in
// variables and evaluated per record).
#pragma once

#include <string_view>

#include "data/expr.h"

namespace qnb::data {

// Expr::Parse(text), remembered per thread: the same text gives the same
// tree without parsing it again. Texts that fail to parse are not
// remembered. The cache is bounded; when full it is emptied, which never
// invalidates a tree a caller still holds.
Result<ExprPtr> ParseCached(std::string_view text);

}  // namespace qnb::data
