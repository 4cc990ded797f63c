// Code page 852 bytes of the UTF-8 literals of the tests.
#pragma once

#include <string>
#include <string_view>

namespace qnb::testing {

// The code page 852 bytes of `utf8`. A literal the code page cannot hold
// whole is a test failure (naming the text), and "" comes back.
std::string Cp(std::string_view utf8);

}  // namespace qnb::testing
