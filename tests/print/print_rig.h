// A Runtime for the print tests: drive C on a temporary directory with the
// work directory C:\work (the default directory, where list and hand-off
// files go) and the print directory C:\prn (PATH_PRN), a station of the
// test's choosing (3 by default), and a scripted console whose display
// keeps the screen at every key wait. Every routine is registered.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/clock.h"
#include "data/engine.h"
#include "data/paths.h"
#include "foundation/routines.h"
#include "foundation/runtime.h"
#include "foundation/station.h"
#include "foundation/workfiles.h"
#include "native/native_rig.h"
#include "native/sound.h"
#include "native/utils.h"
#include "print/engine.h"
#include "screen/key_script.h"
#include "support/temp_dir.h"

namespace qnb::print::testing {

using data::Value;
using native::testing::Cp;
using native::testing::Ended;

// Keys of a script, with a call before each key is handed over (to let
// another process know where the program is).
class HookedKeys : public screen::KeySource {
 public:
  HookedKeys(std::unique_ptr<screen::KeySource> inner, std::function<void(int key)> before)
      : inner_(std::move(inner)), before_(std::move(before)) {}
  screen::KeyEvent Next(double timeout) override {
    screen::KeyEvent ev = inner_->Next(timeout);
    if (ev.kind == screen::KeyEvent::Kind::kKey && before_) before_(ev.key);
    return ev;
  }
  screen::KeyEvent Pause(double seconds) override { return inner_->Pause(seconds); }
  bool scripted() const override { return true; }

 private:
  std::unique_ptr<screen::KeySource> inner_;
  std::function<void(int)> before_;
};

class PrintRig {
 public:
  PrintRig() {
    EXPECT_TRUE(paths_.Configure("C=" + dir_.path()).ok());
    EXPECT_TRUE(paths_.MakeDir("C:\\work").ok());
    EXPECT_TRUE(paths_.MakeDir("C:\\prn").ok());
    EXPECT_TRUE(paths_.SetDefault("C:\\work").ok());
    db_.SetPaths(&paths_);
  }
  ~PrintRig() {
    EXPECT_TRUE(db_.CloseAll().ok());
    if (console_) console_->SetOutputErrorHandler({});
    native::SetSpeakerClock(nullptr);
  }

  // A fresh console reading `script`, a Runtime over it, every routine
  // registered and the printing settings set (T_ANSI false, T_ANSI_S1 66,
  // PT_PELDANY 1).
  void Start(const std::string& script) {
    if (console_) console_->SetOutputErrorHandler({});
    rt_.reset();
    nat_.reset();
    console_.reset();
    clock_ = std::make_unique<screen::FakeClock>();
    auto items = screen::ParseKeyScript(script, "test.keys");
    ASSERT_TRUE(items.ok()) << items.error().ToString();
    auto disp = std::make_unique<native::testing::RecordingDisplay>();
    display_ = disp.get();
    screen::ConsoleOptions co;
    co.clock = clock_.get();
    co.exit = [](int code) { throw Ended{code}; };
    std::unique_ptr<screen::KeySource> keys =
        std::make_unique<screen::ScriptKeySource>(*items, *clock_);
    if (before_key) keys = std::make_unique<HookedKeys>(std::move(keys), before_key);
    console_ = std::make_unique<screen::Console>(std::move(disp), std::move(keys), std::move(co));
    native::NativeOptions o;
    o.getenv = [this](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    o.config_dir = "/nonexistent-qnb-config";
    o.time_of_day = [] { return 43200; };
    nat_ = std::make_unique<native::Native>(*console_, std::move(o));
    native::SetSpeakerClock(clock_.get());
    rt_ = std::make_unique<foundation::Runtime>(*console_, *nat_, db_);
    const int st = station;
    rt_->State<foundation::StationSource>().number = [st]() -> data::Result<int> { return st; };
    native::RegisterNativeRoutines();
    foundation::RegisterAllRoutines(*rt_);
    RegisterPrintRoutines(*rt_);
    Set("T_ANSI", Value::Logical(false));
    Set("T_ANSI_S1", Value::Num(66));
    Set("PT_PELDANY", Value::Num(1));
  }

  foundation::Runtime& r() { return *rt_; }
  screen::Console& con() { return *console_; }
  data::DosPaths& paths() { return paths_; }
  const std::vector<screen::Screen>& frames() const { return display_->frames; }
  // Host path of a file of the work or print directory ("work/x.prn").
  std::string Host(const std::string& rel) const { return dir_.File(rel); }

  void Set(const std::string& name, Value v) {
    ASSERT_TRUE(r().vars().DeclarePublic(name, std::move(v)).ok()) << name;
  }
  std::string Text(const std::string& name) {
    const Value* v = r().vars().Find(name);
    return v != nullptr && v->is_char() ? v->str() : "<missing>";
  }

  // The first frame at or after `from` showing `utf8` on some row; -1 when
  // none does.
  int FrameShowing(const std::string& utf8, int from = 0) const {
    for (size_t i = size_t(from); i < display_->frames.size(); ++i)
      if (display_->frames[i].Shows(Cp(utf8))) return int(i);
    return -1;
  }
  bool Showed(const std::string& utf8) const { return FrameShowing(utf8) >= 0; }
  // A row of a frame as UTF-8, trailing blanks dropped.
  std::string Row(int frame, int row) const {
    return data::RTrim(data::Cp852ScreenToUtf8(display_->frames[size_t(frame)].RowText(row)));
  }

  // Runs `fn`; the exit code the program ended with, or -1.
  template <class F>
  int Run(F&& fn) {
    try {
      fn();
    } catch (const Ended& e) {
      return e.code;
    }
    return -1;
  }

  std::map<std::string, std::string> env = {{"PATH_PRN", "C:\\prn"}};
  int station = 3;
  // Called before each key is handed to the program (without {UNTIL} in
  // the script: the inner script source sees no screen).
  std::function<void(int key)> before_key;

 private:
  ::qnb::testing::TempDir dir_;
  data::DosPaths paths_;
  data::Engine db_;
  std::unique_ptr<screen::FakeClock> clock_;
  native::testing::RecordingDisplay* display_ = nullptr;
  std::unique_ptr<screen::Console> console_;
  std::unique_ptr<native::Native> nat_;
  std::unique_ptr<foundation::Runtime> rt_;
};

}  // namespace qnb::print::testing
