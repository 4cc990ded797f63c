/*
 * Builds the program from the environment in a fixed order: the process file system, the clock,
 * the DOS drive paths and the station, then the console, the native layer and the Runtime. It then
 * registers every routine and hands control to QNB_Z624, which never returns. A failure before
 * that point is written to standard error and becomes the exit code the caller ends with.
 */
#include "shell/program_main.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "data/clock.h"
#include "data/engine.h"
#include "data/file_system.h"
#include "data/held_locks.h"
#include "data/paths.h"
#include "foundation/routines.h"
#include "native/native.h"
#include "native/station.h"
#include "screen/console.h"
#include "shell/program.h"
#include "stock/posting_journal.h"

namespace qnb::shell {

namespace {

// Writes the failed stage and the error's text to standard error and gives exit code 0, so each
// stage can end with `return Refuse(...)`.
int Refuse(const char* what, const data::Error& e) {
  std::fprintf(stderr, "qnb_z624: %s: %s\n", what, e.ToString().c_str());
  return 0;
}

}  // namespace

int ProgramMain(int argc, char** argv,
                const std::function<void(foundation::Runtime&)>& also_register) {
  // This is checked before any initialisation, so listing the fault points needs no environment.
  if (argc == 2 && std::strcmp(argv[1], "--fault-points") == 0) {
    for (const std::string& p : stock::PostingFaultPoints()) std::printf("%s\n", p.c_str());
    return 0;
  }
  // This is the only start-up failure with exit code 2; the later stages give 0.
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
  // The program waits only for keys, locks, pauses and printers, and lets
  // every index go before each of them: its reads between two keys may keep
  // the shared index locks.
  data::SetKeepReadLocks(true);
  bool script_refused = false;
  auto con = screen::Console::FromEnvironment(&script_refused);
  // FromEnvironment sets the flag, which tells a refused key script apart from other console
  // failures; that case ends with kExitScriptRefused instead of 0.
  if (!con.ok() && script_refused) {
    Refuse("key script (QNB_KEYS)", con.error());
    return screen::kExitScriptRefused;
  }
  if (!con.ok()) return Refuse("screen", con.error());
  native::Native nat(**con);
  foundation::Runtime rt(**con, nat, data::Db());
  // also_register runs after both of these, so a test's routines are registered on top of the
  // program's own.
  foundation::RegisterAllRoutines(rt);
  RegisterProgramRoutines(rt);
  if (also_register) also_register(rt);
  QNB_Z624(rt);
}

}  // namespace qnb::shell
