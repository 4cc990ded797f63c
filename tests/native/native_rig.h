// A Native on a headless console for the native layer's tests (the shared
// console rig): keys from a script on a fake clock, a display that keeps a
// copy of the screen at every key wait and counts bells, an environment and
// a time of day of the test's choosing, Alt-C and Alt-D counted, and an exit
// that throws instead of ending the process.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "data/codepage.h"
#include "native/native.h"
#include "screen/console.h"
#include "support/console_rig.h"
#include "support/cp852.h"
#include "support/exit_code.h"

namespace qnb::native::testing {

// Code page 852 bytes of UTF-8 literals; the console's exit function throws
// Ended instead of ending the process.
using ::qnb::testing::Cp;
using ::qnb::testing::Ended;
using ::qnb::testing::ExitCode;

using ::qnb::testing::RecordingDisplay;

// The console settings of the native layer's tests: the time of day runs
// with the fake clock from 12:34:56.
inline ::qnb::testing::ConsoleSetup NativeSetup() {
  ::qnb::testing::ConsoleSetup s;
  s.clock_time_of_day = 45296;
  return s;
}

struct Rig : ::qnb::testing::ConsoleRig {
  int alt_calls = 0;

  // `config_dir` holds the colour table files ("" for a directory that
  // does not exist). The time of day runs with the fake clock from 12:34:56.
  explicit Rig(const std::string& script = "", const std::string& config_dir = "") {
    Setup s = NativeSetup();
    if (!config_dir.empty()) s.config_dir = config_dir;
    s.alt_c = [this] { ++alt_calls; };
    s.alt_d = [this] { ++alt_calls; };
    StartConsole(script, std::move(s));
  }

  // The first recorded frame showing `cp852` on some row, or nullptr.
  const screen::Screen* FrameShowing(const std::string& cp852) const {
    return FrameShowingCp852(cp852);
  }
};

// `count` cells of a row from `col` as the screen shows them (UTF-8).
inline std::string Cells(const screen::Screen& s, int row, int col, int count) {
  return data::Cp852ScreenToUtf8(s.RowText(row).substr(col, count));
}

}  // namespace qnb::native::testing
