// A Native on a headless console for the native layer's tests: keys from a
// script on a fake clock, a display that keeps a copy of the screen at every
// key wait and counts bells, an environment and a time of day of the test's
// choosing, and an exit that throws instead of ending the process.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/codepage.h"
#include "native/native.h"
#include "native/sound.h"
#include "screen/clock.h"
#include "screen/console.h"
#include "screen/key_script.h"
#include "support/cp852.h"
#include "support/exit_code.h"

namespace qnb::native::testing {

// Code page 852 bytes of UTF-8 literals; the console's exit function throws
// Ended instead of ending the process.
using ::qnb::testing::Cp;
using ::qnb::testing::Ended;
using ::qnb::testing::ExitCode;

class RecordingDisplay : public screen::Display {
 public:
  void Flush(screen::Screen& s) override {
    frames.push_back(s);
    s.ClearDirty();
  }
  void Beep() override { ++beeps; }
  screen::DisplayCounters counters() const override { return {}; }

  std::vector<screen::Screen> frames;  // the screen at each key wait
  int beeps = 0;
};

struct Rig {
  screen::FakeClock clock;
  RecordingDisplay* display = nullptr;
  std::unique_ptr<screen::Console> console;
  std::unique_ptr<Native> nat;
  std::map<std::string, std::string> env;
  int alt_calls = 0;

  // `config_dir` holds the colour table files ("" for a directory that
  // does not exist). The time of day runs with the fake clock from 12:34:56.
  explicit Rig(const std::string& script = "", const std::string& config_dir = "") {
    auto items = screen::ParseKeyScript(script, "test.keys");
    EXPECT_TRUE(items.ok()) << (items.ok() ? "" : items.error().ToString());
    auto disp = std::make_unique<RecordingDisplay>();
    display = disp.get();
    screen::ConsoleOptions co;
    co.clock = &clock;
    co.exit = [](int code) { throw Ended{code}; };
    console = std::make_unique<screen::Console>(
        std::move(disp),
        std::make_unique<screen::ScriptKeySource>(
            items.ok() ? *items : std::vector<screen::ScriptItem>{}, clock),
        std::move(co));
    NativeOptions o;
    o.getenv = [this](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    o.config_dir = config_dir.empty() ? "/nonexistent-qnb-config" : config_dir;
    o.time_of_day = [this] { return 45296 + static_cast<int>(clock.Now() - 1000.0); };
    o.alt_c = [this] { ++alt_calls; };
    o.alt_d = [this] { ++alt_calls; };
    nat = std::make_unique<Native>(*console, std::move(o));
    SetSpeakerClock(&clock);
    Signal() = SignalSettings{};
  }
  ~Rig() { SetSpeakerClock(nullptr); }

  Native& n() { return *nat; }
  screen::Screen& screen() { return console->screen(); }

  // Fills the screen with a pattern of characters and attributes, so that a
  // restore that misses or shifts a cell shows.
  void Pattern() {
    for (int r = 0; r < screen::kRows; ++r) {
      for (int c = 0; c < screen::kCols; ++c) {
        screen().Put(r, c, static_cast<uint8_t>('A' + (r * 7 + c) % 26),
                     static_cast<uint8_t>((r * 31 + c * 3) & 0x7F));
      }
    }
  }

  // The first recorded frame showing `cp852` on some row, or nullptr.
  const screen::Screen* FrameShowing(const std::string& cp852) const {
    for (const auto& f : display->frames) {
      if (f.Shows(cp852)) return &f;
    }
    return nullptr;
  }
};

// `count` cells of a row from `col` as the screen shows them (UTF-8).
inline std::string Cells(const screen::Screen& s, int row, int col, int count) {
  return data::Cp852ScreenToUtf8(s.RowText(row).substr(col, count));
}

}  // namespace qnb::native::testing
