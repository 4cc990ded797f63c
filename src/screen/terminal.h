// The terminal backend on ncursesw: a Display that sends only changed cells
// (code page 852 shown as UTF-8, the 16 PC colours, bright backgrounds when
// the terminal has 16 colours and blink otherwise, cursor shape), and a
// KeySource that decodes the terminal's keys into the run-time's codes
// (function keys, Ctrl and Alt combinations, typed UTF-8 letters as their
// code page 852 byte; characters the code page lacks are ignored).
//
// A terminal smaller than 80 x 25 shows a notice instead of the screen; when
// it grows again (or any resize) the whole screen is drawn anew.
//
// The byte counter reads the process's write total (/proc/self/io) around
// each update, so it is exact as long as nothing else writes during a
// flush; it stays 0 where that file is missing.
#pragma once

#include <memory>

#include "data/status.h"
#include "screen/clock.h"
#include "screen/display.h"
#include "screen/key_source.h"

namespace qnb::screen {

struct TerminalParts {
  std::unique_ptr<Display> display;
  std::unique_ptr<KeySource> keys;
};

// Starts curses on the controlling terminal (stdin/stdout). Errors
// (kUnsupported): no terminal on stdin/stdout, TERM unset, a terminal type
// without cursor addressing (TERM=dumb), TERM unknown. Forces a UTF-8 character type
// (C.UTF-8) when the locale has none. Only one terminal may be open.
data::Result<TerminalParts> OpenTerminal(Clock& clock);

}  // namespace qnb::screen
