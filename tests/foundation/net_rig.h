// A Runtime on a headless console for the tests of the network routines and
// the error handlers: drive C on a fresh temporary directory, keys from a
// script on a fake clock that moves the program clock (data::Clock) with it,
// so retry deadlines pass without real waiting, an environment of the
// test's choosing, and an exit that throws instead of ending the process.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/clock.h"
#include "data/codepage.h"
#include "data/dbf.h"
#include "data/engine.h"
#include "data/paths.h"
#include "foundation/runtime.h"
#include "native/native.h"
#include "screen/clock.h"
#include "screen/console.h"
#include "screen/display.h"
#include "screen/key_script.h"
#include "support/temp_dir.h"

namespace qnb::foundation::testing {

// Thrown by the console's exit function.
struct Ended {
  int code;
};

// Code page 852 bytes of a UTF-8 literal.
inline std::string Cp(const std::string& utf8) {
  return *data::Utf8ToCp852(utf8, data::Unmappable::kRefuse);
}

// Sleeping moves the program clock too; `on_sleep` runs after each sleep
// (the program is then inside a timed key wait).
class LinkedClock : public screen::FakeClock {
 public:
  void Sleep(double seconds) override {
    FakeClock::Sleep(seconds);
    if (seconds > 0) data::Clock::Instance().Advance(std::llround(seconds * 100));
    if (on_sleep) on_sleep();
  }
  std::function<void()> on_sleep;
};

// Runs `fn`; the exit code it ended the program with, or -1.
template <class F>
int ExitCode(F&& fn) {
  try {
    fn();
  } catch (const Ended& e) {
    return e.code;
  }
  return -1;
}

struct NetRig {
  ::qnb::testing::TempDir dir;
  data::DosPaths paths;
  LinkedClock clock;
  std::unique_ptr<screen::Console> console;
  std::unique_ptr<native::Native> nat;
  data::Engine db;
  std::unique_ptr<Runtime> rt;
  std::map<std::string, std::string> env;

  // The default script lets time pass in every timed wait and gives no key.
  explicit NetRig(const std::string& script = "{WAIT 90000000}") {
    EXPECT_TRUE(paths.Configure("C=" + dir.path()).ok());
    db.SetPaths(&paths);
    db.SetDeleted(true);
    data::ClockReading noon;
    noon.jdn = data::JdnFromYmd(2026, 5, 4);
    noon.hour = 12;
    data::Clock::Instance().SetFixed(noon);
    auto items = screen::ParseKeyScript(script, "test.keys");
    EXPECT_TRUE(items.ok()) << (items.ok() ? "" : items.error().ToString());
    screen::ConsoleOptions co;
    co.clock = &clock;
    co.exit = [](int code) { throw Ended{code}; };
    console = std::make_unique<screen::Console>(
        std::make_unique<screen::HeadlessDisplay>(),
        std::make_unique<screen::ScriptKeySource>(
            items.ok() ? *items : std::vector<screen::ScriptItem>{}, clock),
        std::move(co));
    native::NativeOptions o;
    o.getenv = [this](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    o.config_dir = "/nonexistent-qnb-config";
    o.time_of_day = [] { return 43200; };
    nat = std::make_unique<native::Native>(*console, std::move(o));
    rt = std::make_unique<Runtime>(*console, *nat, db);
  }
  ~NetRig() { data::Clock::Instance().UseSystemTime(); }

  Runtime& r() { return *rt; }
  screen::Screen& screen() { return console->screen(); }
  // A screen row as UTF-8, trailing blanks dropped.
  std::string Row(int row) { return data::RTrim(data::Cp852ToUtf8(screen().RowText(row))); }
  // Host path of a file under the drive root ("data/keszlet.dbf").
  std::string Host(const std::string& rel) { return dir.File(rel); }
  void MakeDir(const std::string& rel) { ASSERT_TRUE(paths.MakeDir("C:\\" + rel).ok()); }

  // Creates a table (host path under the root) with `rows` records, each a
  // list of field values in field order.
  void MakeTable(const std::string& rel, const std::vector<data::FieldSpec>& fields,
                 const std::vector<std::vector<data::Value>>& rows = {}) {
    ASSERT_TRUE(data::DbfTable::Create(Host(rel), fields).ok()) << rel;
    if (rows.empty()) return;
    data::Engine e;
    e.SetPaths(&paths);
    ASSERT_TRUE(e.Use("C:\\" + rel, "", data::ShareMode::kExclusive).ok());
    for (const auto& row : rows) {
      ASSERT_TRUE(e.AppendBlank().ok());
      for (size_t i = 0; i < row.size(); ++i) ASSERT_TRUE(e.Replace(int(i), row[i]).ok());
    }
    e.CloseAll();
  }
  // Builds an index on `expr` over a table (both host paths under the root).
  void MakeIndex(const std::string& table, const std::string& expr, const std::string& ntx) {
    data::Engine e;
    e.SetPaths(&paths);
    ASSERT_TRUE(e.Use("C:\\" + table, "", data::ShareMode::kExclusive).ok());
    data::Status s = e.IndexOn(expr, "C:\\" + ntx);
    ASSERT_TRUE(s.ok()) << s.ToString();
    e.CloseAll();
  }
};

}  // namespace qnb::foundation::testing
