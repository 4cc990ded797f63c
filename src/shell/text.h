// Code page 852 texts of the shell written as UTF-8 literals.
#pragma once

#include <string>
#include <string_view>

#include "data/codepage.h"

namespace qnb::shell {

// The code page 852 bytes of a UTF-8 literal (the literals of this
// directory all map).
inline std::string Cp(std::string_view utf8) {
  auto r = data::Utf8ToCp852(utf8, data::Unmappable::kRefuse);
  return r.ok() ? *r : std::string(utf8);
}

}  // namespace qnb::shell
