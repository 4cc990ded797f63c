/*
 * Kills the process with SIGKILL at a named point in the code. The kill fires on the point's n-th
 * pass, where the point name and n are read from kFaultPointEnvVar as "name" or "name:n".
 */
#include "data/fault_point.h"

#include <csignal>
#include <cstdlib>
#include <map>
#include <string>

#include "data/value.h"

namespace qnb::data {

void FaultPoint(std::string_view point) {
  static std::map<std::string, long, std::less<>> passes;
  // Passes are counted per name even when the variable is unset.
  long pass = ++passes[std::string(point)];
  const char* v = std::getenv(kFaultPointEnvVar);
  if (!v) return;
  std::string want = AllTrim(v);
  long nth = 1;
  // The number follows the last colon; a non-numeric or non-positive suffix disarms the point
  // rather than being read as part of the name.
  size_t colon = want.rfind(':');
  if (colon != std::string::npos) {
    char* end = nullptr;
    nth = std::strtol(want.c_str() + colon + 1, &end, 10);
    if (!end || *end != '\0' || nth < 1) return;
    want.resize(colon);
  }
  if (want == point && pass == nth) std::raise(SIGKILL);
}

}  // namespace qnb::data
