// The native extension layer: window stack and save pool, colour palette,
// markup writer, message row, message and choice windows, key help.
//
// Calling pattern. All of this layer's state lives in one Native object,
// bound to the Console it draws on; the program makes one at start-up and
// keeps it as long as the Console. Every routine is a free function named as
// the system names it (ABLAK_DEFQ, WMESS, COLOR_SAY, QK, ...) and takes that
// Native explicitly as its first argument:
//
//   native::Native nat(console);
//   native::ABLAK_INI(nat, 0);
//   int w = native::ABLAK_DEFQ(nat, -1, -1, 9, 40);
//   ...
//   native::ABLAK_UNDQ(nat, w);
//
// There is no process-wide instance. Texts evaluated at run time reach the
// same Native through the routine registry (routines.h), which captures it.
//
// Everything draws into the Console's cell buffer, one cell at a time, and
// clips at the screen edges: windows may hang over the edge, texts are cut,
// nothing is ever written outside the 25 x 80 grid.
//
// Fatal stops (a 33rd window, a full save pool, an unbalanced position
// stack) show "ABORT : " and the message on row 0, wait for a key and end
// the program through Console::Quit(kFatalExitCode); they never return.
//
// Not thread-safe; the program is single-threaded.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/status.h"
#include "screen/console.h"

namespace qnb::native {

inline constexpr int kWindowCount = 32;    // window descriptors 0..31
inline constexpr int kPoolSize = 15000;    // bytes of the save pool
inline constexpr int kStackSize = 64;      // entries of the position stack
inline constexpr int kPaletteSize = 30;    // palette entries 0..29, three sets of ten
inline constexpr int kKeyTimeout = 32767;  // what a key wait returns when it timed out
// The exit code of a fatal stop: the program ends as after leaving without
// posting, so the calling menu system does not take it for a posting.
inline constexpr int kFatalExitCode = 0;

// One window descriptor. The first eight fields are the window system's
// own (QK reads them); the saved shape is kept beside them so a restore
// lays the cells back where they came from even if the caller resized the
// window in between (a shadow it forgot to grow back).
struct WindowDesc {
  int in_use = 0;       // 1 while defined
  int top = 0;          // first screen row (may lie off the screen)
  int left = 0;         // first screen column
  int height = 0;       // rows, frame included
  int width = 0;        // columns, frame included
  int save_offset = 0;  // offset of the saved cells in the pool
  int save_size = 0;    // bytes saved (rows x cols x 2); 0 when nothing is saved
  int shadow = 0;       // the shadow switch when the window was defined
  int save_rows = 0;    // shape of the saved rectangle (save_size = rows x cols x 2)
  int save_cols = 0;
};

struct WindowState {
  std::array<WindowDesc, kWindowCount> table{};
  int current = 0;            // the window drawing operations use
  std::vector<uint8_t> pool;  // kPoolSize bytes once allocated; empty before
  int used = 0;               // the pool's used mark; removal never lowers it
  // Cursor positions (row * 256 + col) and window numbers, two per
  // definition, at most kStackSize.
  std::vector<int> stack;
  bool shadow = false;  // the program-wide shadow switch (Alt-F10 in the key help)
};

struct PaletteState {
  std::array<uint8_t, kPaletteSize> entries{};  // PC text attributes
  int set = 0;         // current set: "$0".."$9" mean entries set*10 .. set*10+9
  uint8_t say = 0x07;  // current say attribute (all output of this layer)
  uint8_t get = 0x07;  // current get attribute (input fields)
  char mode = 'C';     // mode letter: C, M, P or S
  bool monochrome = false;
  // What the last set-up refused (a bad SCREEN value, palette file or
  // palette line): each names the file (or variable) and the byte offset.
  // The set-up never fails; the refused part keeps its default.
  std::vector<data::Error> warnings;
};

struct MessageRowState {
  int row = 24;
  int width = 80;
  uint8_t attr = 0;  // 0 until the first use takes the say attribute
  bool armed = false;
  bool saved = false;
  std::vector<screen::Cell> cells;  // the row saved by MSOR_24_SR(2)
};

// Settings of the next choice window; every choice puts them back.
struct ChoiceSettings {
  int preselect = 0;     // line to highlight first (1-based; 0 = the first)
  int max_visible = 12;  // lines shown at a time
  bool esc_means_no = false;
};

struct KeyHelpState {
  bool enabled = true;       // WHELP_SET
  bool auto_display = true;  // shown after 30 s without a key; F1 on, Space off
};

struct NativeOptions {
  // Reads an environment variable (SCREEN, TRACE); std::getenv when empty.
  std::function<std::optional<std::string>(const char* name)> getenv;
  // Directory of "rgb_tabl.set" and "rgb_tabl.bat"; "" means the current one.
  std::string config_dir;
  // Seconds since midnight, for the key help's clock and placement; the
  // local time when empty.
  std::function<int()> time_of_day;
  // The Alt-D and Alt-C hooks of the key wait; both do nothing by default
  // (there is no debugger to enter, and Alt-C never ends the program).
  std::function<void()> alt_d;
  std::function<void()> alt_c;
};

class Native {
 public:
  explicit Native(screen::Console& console, NativeOptions options = {});
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;

  screen::Console& console() { return *console_; }
  screen::Screen& screen() { return console_->screen(); }
  const NativeOptions& options() const { return options_; }

  std::optional<std::string> Env(const char* name) const;
  int TimeOfDay() const;

  WindowState windows;
  PaletteState palette;
  MessageRowState message_row;
  ChoiceSettings choice;
  KeyHelpState help;
  // Where the markup writer last stopped: its row and next column (QK 20, 21).
  int markup_row = 0;
  int markup_col = 0;
  // On when TRACE starts with "y" or "Y" (read by ABLAK_INI(0)).
  bool trace = false;

 private:
  screen::Console* console_;
  NativeOptions options_;
};

}  // namespace qnb::native
