// qnb_z624: the invoice-entry program. Builds the console, the native layer,
// the engine and the Runtime, and runs the start-up. A problem before the
// screen exists is written to the standard error; the program then ends
// with exit code 0, as every refusal of the start-up does, except a key
// script the scripted mode refuses: that ends with kExitScriptRefused (97),
// so a script or test driving the program does not take it for a normal end.
// A malformed QNB_FAULT_FS (the test file system, data/fault_fs.h) ends it
// with 2.
#include <cstdio>
#include <memory>

#include "data/clock.h"
#include "data/engine.h"
#include "data/file_system.h"
#include "data/paths.h"
#include "foundation/routines.h"
#include "foundation/runtime.h"
#include "native/native.h"
#include "native/station.h"
#include "screen/console.h"
#include "shell/program.h"

namespace {

int Refuse(const char* what, const qnb::data::Error& e) {
  std::fprintf(stderr, "qnb_z624: %s: %s\n", what, e.ToString().c_str());
  return 0;
}

}  // namespace

int main() {
  using namespace qnb;
  if (data::Status s = data::FileSystem::InitProcess(); !s.ok()) {
    std::fprintf(stderr, "qnb_z624: %s\n", s.ToString().c_str());
    return 2;
  }
  if (data::Status s = data::Clock::Instance().InitFromEnvironment(); !s.ok())
    return Refuse("clock", s.error());
  if (data::Status s = data::DosPaths::InitProcess(); !s.ok())
    return Refuse("drives (QNB_DRIVES)", s.error());
  if (data::Status s = native::InitStation(); !s.ok())
    return Refuse("station (STATION)", s.error());
  bool script_refused = false;
  auto con = screen::Console::FromEnvironment(&script_refused);
  if (!con.ok() && script_refused) {
    Refuse("key script (QNB_KEYS)", con.error());
    return screen::kExitScriptRefused;
  }
  if (!con.ok()) return Refuse("screen", con.error());
  native::Native nat(**con);
  foundation::Runtime rt(**con, nat, data::Db());
  foundation::RegisterAllRoutines(rt);
  shell::RegisterProgramRoutines(rt);
  shell::QNB_Z624(rt);
}
