/*
 * Converts a test's UTF-8 literal through data::CpStrict, turning a conversion error into a
 * non-fatal gtest failure.
 */
#include "support/cp852.h"

#include <gtest/gtest.h>

#include "data/codepage.h"

namespace qnb::testing {

std::string Cp(std::string_view utf8) {
  data::Result<std::string> r = data::CpStrict(utf8);
  if (r.ok()) return *r;
  ADD_FAILURE() << r.error().ToString();
  return std::string();
}

}  // namespace qnb::testing
