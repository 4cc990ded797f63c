// A headless console driven by key script text, for the screen tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "screen/clock.h"
#include "screen/console.h"
#include "support/exit_code.h"

namespace qnb::screen::testing {

// The console's exit function throws Ended instead of ending the process.
using ::qnb::testing::Ended;
using ::qnb::testing::ExitCode;

struct Scripted {
  FakeClock clock;
  std::unique_ptr<Console> console;

  // `log_path` "" means no screen log.
  explicit Scripted(const std::string& script, const std::string& log_path = "",
                    bool attrs = false) {
    ConsoleOptions o;
    o.clock = &clock;
    o.exit = [](int code) { throw Ended{code}; };
    if (!log_path.empty()) {
      auto log = ScreenLog::Open(log_path, attrs);
      EXPECT_TRUE(log.ok());
      if (log.ok()) o.log = std::move(*log);
    }
    auto c = Console::FromScript(script, "test.keys", std::move(o));
    EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error().ToString());
    if (c.ok()) console = std::move(*c);
  }
  Console* operator->() { return console.get(); }
};

}  // namespace qnb::screen::testing
