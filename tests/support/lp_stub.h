// Stand-ins for the CUPS client programs `lp` and `lpstat`, put first on
// PATH for the life of the object. Each run of the stub `lp` records its
// argument vector (one argument a line) in lp.args.<n> and the bytes it was
// given in lp.bytes.<n>, n counting runs from 1, and exits with the code in
// lp.exit.<n> (0 when that file is missing). `lpstat` records its arguments
// in lpstat.args, prints lpstat.out and exits with lpstat.exit (0).
#pragma once

#include <sys/stat.h>

#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace qnb::testing {

class LpStub {
 public:
  LpStub() : path_("PATH", dir_.path() + ":" + OldPath()) {
    Script("lp",
           "d=\"$(dirname \"$0\")\"\n"
           "n=$(( $(cat \"$d/lp.count\" 2>/dev/null || echo 0) + 1 ))\n"
           "echo $n > \"$d/lp.count\"\n"
           "printf '%s\\n' \"$@\" > \"$d/lp.args.$n\"\n"
           "cat > \"$d/lp.bytes.$n\"\n"
           "exit $(cat \"$d/lp.exit.$n\" 2>/dev/null || echo 0)\n");
    Script("lpstat",
           "d=\"$(dirname \"$0\")\"\n"
           "printf '%s\\n' \"$@\" > \"$d/lpstat.args\"\n"
           "cat \"$d/lpstat.out\" 2>/dev/null\n"
           "exit $(cat \"$d/lpstat.exit\" 2>/dev/null || echo 0)\n");
  }

  // How many times lp ran.
  int runs() const {
    std::string n = ReadFileBytes(dir_.File("lp.count"));
    return n.empty() ? 0 : std::stoi(n);
  }
  // The arguments (one a line) and the bytes of run n.
  std::string args(int n) const { return ReadFileBytes(dir_.File("lp.args." + std::to_string(n))); }
  std::string bytes(int n) const {
    return ReadFileBytes(dir_.File("lp.bytes." + std::to_string(n)));
  }
  void FailRun(int n, int code) {
    WriteFileBytes(dir_.File("lp.exit." + std::to_string(n)), std::to_string(code));
  }
  // What lpstat says and its exit code.
  void Lpstat(const std::string& out, int code) {
    WriteFileBytes(dir_.File("lpstat.out"), out);
    WriteFileBytes(dir_.File("lpstat.exit"), std::to_string(code));
  }
  std::string lpstat_args() const { return ReadFileBytes(dir_.File("lpstat.args")); }
  // Replaces a stub by a script of one's own (its body after "#!/bin/sh").
  void Script(const std::string& name, const std::string& body) {
    WriteFileBytes(dir_.File(name), "#!/bin/sh\n" + body);
    ::chmod(dir_.File(name).c_str(), 0755);
  }
  const std::string& dir() const { return dir_.path(); }

 private:
  static std::string OldPath() {
    const char* p = getenv("PATH");
    return p ? p : "/usr/bin:/bin";
  }

  TempDir dir_;
  ScopedEnv path_;
};

}  // namespace qnb::testing
