// The end of a program run inside a test: a test console's exit function
// throws Ended instead of ending the process, and ExitCode catches it.
#pragma once

namespace qnb::testing {

// Thrown by a test console's exit function.
struct Ended {
  int code;
};

// Runs `fn`; the exit code it ended the program with, or -1 when it returned.
template <class F>
int ExitCode(F&& fn) {
  try {
    fn();
  } catch (const Ended& e) {
    return e.code;
  }
  return -1;
}

}  // namespace qnb::testing
