// qnb_z624: the invoice-entry program. Builds the console, the native layer,
// the engine and the Runtime, and runs the start-up. A problem before the
// screen exists is written to the standard error; the program then ends
// with exit code 0, as every refusal of the start-up does, except a key
// script the scripted mode refuses: that ends with kExitScriptRefused (97),
// so a script or test driving the program does not take it for a normal end.
// A malformed QNB_FAULT_FS (the test file system, data/fault_fs.h) ends it
// with 2.
//
// The menu system starts the program without arguments of its own, and any
// argument it passes is ignored, except these:
//   --help          the usage on the standard output, exit code 0
//   --version       the version of the build, exit code 0
//   --fault-points  the named points of posting at which QNB_FAULT=<point>
//                   kills the process (data/fault_point.h), one a line, 0
// Any other argument beginning with "-" is refused with the usage on the
// standard error and exit code 2, before anything is opened.
#include <cstdio>
#include <cstring>

#include "shell/program_main.h"
#include "version.h"

namespace {

constexpr const char* kUsage =
    "usage: qnb_z624 [--help | --version | --fault-points]\n"
    "\n"
    "The invoicing program. It is started by the installation's menu system or\n"
    "launcher with its settings in the environment (QNB_DRIVES, QNB_WORK,\n"
    "PATH_DBF, PATH_NTX, PATH_PRN, RAM_PATH, QNB_KODOL, STATION, QNB_LPT1,\n"
    "QNB_LPT2, ...); see qnb_z624(1).\n"
    "  --help          show this text\n"
    "  --version       show the version of this build\n"
    "  --fault-points  list the points of posting QNB_FAULT can kill at\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(a, "--version") == 0) {
      std::printf("qnb_z624 %s\n", qnb::Version());
      return 0;
    }
    if (a[0] == '-' && std::strcmp(a, "--fault-points") != 0) {
      std::fprintf(stderr, "qnb_z624: unknown option %s\n%s", a, kUsage);
      return 2;
    }
  }
  return qnb::shell::ProgramMain(argc, argv);
}
