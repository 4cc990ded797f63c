// qnb_z624: the invoice-entry program. Builds the console, the native layer,
// the engine and the Runtime, and runs the start-up. A problem before the
// screen exists is written to the standard error; the program then ends
// with exit code 0, as every refusal of the start-up does, except a key
// script the scripted mode refuses: that ends with kExitScriptRefused (97),
// so a script or test driving the program does not take it for a normal end.
// A malformed QNB_FAULT_FS (the test file system, data/fault_fs.h) ends it
// with 2.
//
// "qnb_z624 --fault-points" prints the named points of posting at which
// QNB_FAULT=<point> kills the process (data/fault_point.h), one a line, and
// ends with 0.
#include "shell/program_main.h"

int main(int argc, char** argv) { return qnb::shell::ProgramMain(argc, argv); }
