// The program's entry: the console, the native layer, the engine and the
// Runtime built from the environment, every routine registered, and the
// start-up run (QNB_Z624). Shared by qnb_z624 and by test programs that run
// the program with routines of their own registered on top (stand-ins of
// routines that are not there yet, or that write where a test cannot look).
#pragma once

#include <functional>

#include "foundation/runtime.h"

namespace qnb::shell {

// Runs the program; returns only when it could not start (the exit code
// to end with; the reason is on the standard error): 2 for a malformed
// QNB_FAULT_FS, 97 (screen::kExitScriptRefused) for a refused key script,
// 0 for any other problem before the screen exists. "--fault-points" as the
// only argument prints the fault points of posting, one a line, and gives
// 0. `also_register` runs after the program's own registrations.
int ProgramMain(int argc, char** argv,
                const std::function<void(foundation::Runtime&)>& also_register = {});

}  // namespace qnb::shell
