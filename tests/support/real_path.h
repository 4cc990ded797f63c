// The host path with symbolic links resolved, as the path services report
// directories.
#pragma once

#include <limits.h>
#include <stdlib.h>

#include <string>

namespace qnb::testing {

// realpath(3) of `p`; `p` itself when it cannot be resolved.
inline std::string RealOf(const std::string& p) {
  char buf[PATH_MAX];
  return realpath(p.c_str(), buf) ? std::string(buf) : p;
}

}  // namespace qnb::testing
