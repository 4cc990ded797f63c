// Where the cell buffer goes: a narrow interface with two implementations,
// the ncursesw terminal (terminal.h) and a headless one for scripted runs
// that draws nowhere (the screen log is written by the Console, not here).
#pragma once

#include <cstdint>

#include "screen/screen.h"

namespace qnb::screen {

// What a backend has sent, for the benchmarks.
struct DisplayCounters {
  uint64_t flushes = 0;  // Flush calls that had something to send
  uint64_t cells = 0;    // cells handed to the device
  uint64_t bytes = 0;    // bytes written to the device (0 when headless)
};

class Display {
 public:
  virtual ~Display() = default;
  // Sends the cells marked changed, the cursor position and shape, and
  // clears the marks. Never fails: a device that cannot show the screen (a
  // terminal that is too small) shows a notice instead and redraws later.
  virtual void Flush(Screen& screen) = 0;
  // The short signal.
  virtual void Beep() {}
  // Gives the device back (leaves curses mode). Idempotent.
  virtual void Shutdown() {}
  virtual DisplayCounters counters() const = 0;
};

// Draws nowhere; counts the cells it is handed.
class HeadlessDisplay : public Display {
 public:
  void Flush(Screen& screen) override;
  DisplayCounters counters() const override { return counters_; }

 private:
  DisplayCounters counters_;
};

}  // namespace qnb::screen
