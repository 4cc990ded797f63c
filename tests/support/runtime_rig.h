// The program in process on a headless console (support/console_rig.h):
// drive C on a fresh temporary directory, an engine on it, and a Runtime
// over the console, the Native and the engine, remade by each
// StartRuntime(). The rigs of the layers above build on it with their
// tables, settings and routines.
//
// Header only, like console_rig.h: a test using it links the foundation
// layer through its own libraries.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/engine.h"
#include "data/paths.h"
#include "foundation/routines.h"
#include "foundation/runtime.h"
#include "foundation/station.h"
#include "native/utils.h"
#include "support/console_rig.h"
#include "support/temp_dir.h"

namespace qnb::testing {

struct RuntimeRig : ConsoleRig {
  TempDir dir;
  data::DosPaths paths;
  data::Engine db;
  std::unique_ptr<foundation::Runtime> runtime;

  RuntimeRig() {
    EXPECT_TRUE(paths.Configure("C=" + dir.path()).ok());
    db.SetPaths(&paths);
  }
  // Started at once on `script`.
  explicit RuntimeRig(const std::string& script, Setup setup = {}, int station = 0) : RuntimeRig() {
    StartRuntime(script, std::move(setup), station);
  }
  ~RuntimeRig() { StopRuntime(); }

  // A fresh console reading `script` and a Runtime over it; the station
  // number is `station` when it is not 0. The engine and its open tables
  // stay as they are.
  void StartRuntime(const std::string& script, Setup setup = {}, int station = 0) {
    StopRuntime();
    StartConsole(script, std::move(setup));
    runtime = std::make_unique<foundation::Runtime>(*console, *nat, db);
    if (station != 0)
      runtime->State<foundation::StationSource>().number = [station]() -> data::Result<int> {
        return station;
      };
  }
  // Registers every routine of the native and foundation layers, bound to
  // this rig's Runtime.
  void RegisterRoutines() {
    native::RegisterNativeRoutines();
    foundation::RegisterAllRoutines(*runtime);
  }
  // The Runtime goes, then the console.
  void StopRuntime() {
    runtime.reset();
    StopConsole();
  }

  foundation::Runtime& r() { return *runtime; }
  // Host path of a file under the drive root ("vkt/adat/keszlet.dbf").
  std::string Host(const std::string& rel) const { return dir.File(rel); }
  void MakeDir(const std::string& rel) { ASSERT_TRUE(paths.MakeDir("C:\\" + rel).ok()) << rel; }
};

}  // namespace qnb::testing
