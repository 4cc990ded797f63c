// Named points of a run at which a test can kill the process, to see what
// an interruption there leaves behind:
//
//   QNB_FAULT=<point>        the first time the run passes <point>
//   QNB_FAULT=<point>:<n>    the n-th time (n counted from 1)
//
// kills the process at once with SIGKILL, as a power cut or a killed
// station would (nothing is flushed, no destructor runs). Every other point,
// and every point when the variable is unset or blank, goes on. The points
// are named by the code that passes them; the program lists its own
// (qnb_z624 --fault-points).
#pragma once

#include <string_view>

namespace qnb::data {

inline constexpr char kFaultPointEnvVar[] = "QNB_FAULT";

// Counts a pass of `point` and kills the process when QNB_FAULT names this
// pass (read at every call, so a test process may set it between runs).
void FaultPoint(std::string_view point);

}  // namespace qnb::data
