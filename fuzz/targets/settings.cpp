// The settings text file, loaded into variables by TEXTMEM.
#include <memory>

#include "data/engine.h"
#include "foundation/runtime.h"
#include "foundation/workfiles.h"
#include "native/native.h"
#include "screen/console.h"
#include "targets.h"

namespace qnb::fuzz {

namespace {

// The console comes first because Native takes it, and the paths are configured before the engine
// is given them. The runtime, built last, uses all three. Drive C maps to the scratch directory
// and is made the default.
struct Program {
  Program() {
    auto c = qnb::screen::Console::FromScript("", "fuzz.keys", {});
    Require(c.ok(), "no console");
    console = std::move(c.value());
    nat = std::make_unique<qnb::native::Native>(*console);
    Require(paths.Configure("C=" + ScratchDir()).ok() && paths.SetDefault("C:\\").ok(),
            "no drive");
    db.SetPaths(&paths);
    rt = std::make_unique<qnb::foundation::Runtime>(*console, *nat, db);
  }
  std::unique_ptr<qnb::screen::Console> console;
  std::unique_ptr<qnb::native::Native> nat;
  qnb::data::DosPaths paths;
  qnb::data::Engine db;
  std::unique_ptr<qnb::foundation::Runtime> rt;
};

}  // namespace

int Settings(const uint8_t* data, size_t size) {
  // Built on first use and never freed, so state carries over from one input to the next.
  static Program* p = new Program();
  WriteFile(ScratchDir() + "/s.zmf", data, size);
  // Public variables are cleared so that no input sees those loaded by the one before.
  p->rt->vars().ClearPublics();
  // The file is written as s.zmf and opened by its upper-case name on the default drive C.
  auto report = qnb::foundation::TEXTMEM(*p->rt, "S.ZMF");
  Require(report.opened, "the settings file does not open");
  // Every warning must name this file.
  for (const auto& w : report.warnings) Require(w.file == "S.ZMF", "a warning without its file");
  return 0;
}

}  // namespace qnb::fuzz
