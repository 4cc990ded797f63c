// A headless console reading a key script on a fake clock, its exit
// throwing Ended instead of ending the process, and a Native bound to it
// whose environment is the rig's map: the base of every in-process rig
// (support/runtime_rig.h adds the drive, the engine and the Runtime).
//
// Header only: it needs the screen and native layers, which
// qnb_test_support does not link; a test using it links them through its
// own libraries.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "native/native.h"
#include "native/sound.h"
#include "native/utils.h"
#include "screen/console.h"
#include "screen/display.h"
#include "screen/key_script.h"
#include "support/exit_code.h"
#include "support/linked_clock.h"

namespace qnb::testing {

// A display that keeps a copy of the screen at every key wait and counts
// the short signals.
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

// What differs between the rigs built on the console rig.
struct ConsoleSetup {
  // The program clock (data::Clock) moves with the console's clock, so
  // retry deadlines pass without real waiting.
  bool link_program_clock = false;
  // A RecordingDisplay; a plain headless display (nothing kept) when
  // false, for runs of many thousand key waits.
  bool record_frames = true;
  // Tones wait on the console's clock, the signal settings start afresh.
  bool speaker_on_clock = true;
  // The colour table files; the default directory does not exist.
  std::string config_dir = "/nonexistent-qnb-config";
  // Seconds since midnight; noon when empty.
  std::function<int()> time_of_day;
  // When 0 or more (and no time_of_day is given): the time of day runs with
  // the console's clock from this second of the day.
  int clock_time_of_day = -1;
  std::function<void()> alt_c, alt_d;
  // Called before each key is handed to the program (without {UNTIL} in
  // the script: the inner script source sees no screen).
  std::function<void(int key)> before_key;
};

struct ConsoleRig {
  using Setup = ConsoleSetup;

  LinkedClock clock;
  RecordingDisplay* display = nullptr;  // null on a headless display
  std::unique_ptr<screen::Console> console;
  std::unique_ptr<native::Native> nat;
  std::map<std::string, std::string> env;

  ConsoleRig() = default;
  ConsoleRig(const ConsoleRig&) = delete;
  ConsoleRig& operator=(const ConsoleRig&) = delete;
  ~ConsoleRig() { StopConsole(); }

  // A fresh clock (from 1000.0 seconds), console and Native; a script that
  // does not parse is a test failure and gives no keys.
  void StartConsole(const std::string& script, Setup setup = {}) {
    StopConsole();
    clock = LinkedClock();
    clock.moves_program_clock = setup.link_program_clock;
    auto items = screen::ParseKeyScript(script, "test.keys");
    EXPECT_TRUE(items.ok()) << (items.ok() ? "" : items.error().ToString());
    std::unique_ptr<screen::Display> disp;
    if (setup.record_frames) {
      auto rec = std::make_unique<RecordingDisplay>();
      display = rec.get();
      disp = std::move(rec);
    } else {
      display = nullptr;
      disp = std::make_unique<screen::HeadlessDisplay>();
    }
    screen::ConsoleOptions co;
    co.clock = &clock;
    co.exit = [](int code) { throw Ended{code}; };
    std::unique_ptr<screen::KeySource> keys = std::make_unique<screen::ScriptKeySource>(
        items.ok() ? *items : std::vector<screen::ScriptItem>{}, clock);
    if (setup.before_key)
      keys = std::make_unique<HookedKeys>(std::move(keys), std::move(setup.before_key));
    console = std::make_unique<screen::Console>(std::move(disp), std::move(keys), std::move(co));
    native::NativeOptions o;
    o.getenv = [this](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    o.config_dir = setup.config_dir;
    if (setup.time_of_day)
      o.time_of_day = std::move(setup.time_of_day);
    else if (setup.clock_time_of_day >= 0)
      o.time_of_day = [this, from = setup.clock_time_of_day] {
        return from + static_cast<int>(clock.Now() - 1000.0);
      };
    else
      o.time_of_day = [] { return 43200; };
    o.alt_c = std::move(setup.alt_c);
    o.alt_d = std::move(setup.alt_d);
    nat = std::make_unique<native::Native>(*console, std::move(o));
    speaker_on_clock_ = setup.speaker_on_clock;
    if (speaker_on_clock_) {
      native::SetSpeakerClock(&clock);
      native::Signal() = native::SignalSettings{};
    }
  }

  // Lets go of the Native and the console and of the process-wide hooks
  // that point at them.
  void StopConsole() {
    if (console) console->SetOutputErrorHandler({});
    if (signal_attached_) native::AttachSignalConsole(nullptr);
    signal_attached_ = false;
    if (speaker_on_clock_) native::SetSpeakerClock(nullptr);
    speaker_on_clock_ = false;
    nat.reset();
    console.reset();
    display = nullptr;
  }

  // Lets the program's short signals reach this console's display (undone
  // by StopConsole).
  void AttachSignal() {
    native::AttachSignalConsole(console.get());
    signal_attached_ = true;
  }

  native::Native& n() { return *nat; }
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
  // The screens recorded at the key waits (none on a headless display).
  const std::vector<screen::Screen>& frames() const {
    static const std::vector<screen::Screen> none;
    return display ? display->frames : none;
  }
  // The first recorded frame showing `cp852` on some row, or nullptr.
  const screen::Screen* FrameShowingCp852(const std::string& cp852) const {
    for (const auto& f : frames())
      if (f.Shows(cp852)) return &f;
    return nullptr;
  }

 private:
  bool speaker_on_clock_ = false;
  bool signal_attached_ = false;
};

}  // namespace qnb::testing
