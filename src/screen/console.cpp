/*
 * Runs the console as an in-memory cell screen drawn in the current colours and flushed to a
 * Display before key waits. Keys come first from a stuffed buffer, then from a KeySource, which is
 * a terminal or a key script. The factories choose the key source from a script text, the QNB_KEYS
 * script file, or a terminal, and take an optional screen log from QNB_SCREEN_LOG. Console output
 * also goes to an alternate file written at a running offset and to a printer callback, each
 * retried while the output-error handler asks for it. Quit runs the end hooks once and then exits.
 */
#include "screen/console.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "data/held_locks.h"
#include "screen/key_script.h"
#include "screen/keys.h"
#include "screen/terminal.h"

namespace qnb::screen {

// The getter and setter capture the raw pointer, so `var` must outlive every use of the returned
// field.
GetField GetField::Bound(int row, int col, data::Value* var, std::string picture, Validator valid) {
  GetField f;
  f.row = row;
  f.col = col;
  f.picture = std::move(picture);
  f.get = [var] { return *var; };
  f.set = [var](const data::Value& v) { *var = v; };
  f.valid = std::move(valid);
  return f;
}

Console::Console(std::unique_ptr<Display> display, std::unique_ptr<KeySource> keys,
                 ConsoleOptions options)
    : display_(std::move(display)),
      keys_(std::move(keys)),
      clock_(options.clock ? options.clock : &SystemClock()),
      log_(std::move(options.log)),
      exit_(std::move(options.exit)) {
  // The key source receives a redraw callback that marks every cell dirty and flushes, and a probe
  // that reports whether the screen shows a given text.
  keys_->Attach(
      [this] {
        screen_.MarkAllDirty();
        display_->Flush(screen_);
      },
      [this](std::string_view text) { return screen_.Shows(text); });
}

Console::~Console() {
  alternate_.Close();
  display_->Shutdown();
}

data::Result<std::unique_ptr<Console>> Console::FromScript(std::string_view script_utf8,
                                                           std::string_view name,
                                                           ConsoleOptions options) {
  auto items = ParseKeyScript(script_utf8, name);
  if (!items.ok()) return items.error();
  Clock& clock = options.clock ? *options.clock : SystemClock();
  auto keys = std::make_unique<ScriptKeySource>(std::move(*items), clock);
  return std::make_unique<Console>(std::make_unique<HeadlessDisplay>(), std::move(keys),
                                   std::move(options));
}

data::Result<std::unique_ptr<Console>> Console::FromEnvironment(bool* script_refused) {
  // `*script_refused` is set only when the QNB_KEYS script fails to load, which tells that case
  // apart from a log or terminal failure.
  if (script_refused) *script_refused = false;
  ConsoleOptions options;
  const char* log_path = std::getenv("QNB_SCREEN_LOG");
  if (log_path && *log_path) {
    const char* attrs = std::getenv("QNB_SCREEN_ATTRS");
    auto log = ScreenLog::Open(log_path, attrs && std::string_view(attrs) == "1");
    if (!log.ok()) return log.error();
    options.log = std::move(*log);
  }
  const char* script = std::getenv("QNB_KEYS");
  if (script && *script) {
    auto items = LoadKeyScript(script);
    if (!items.ok()) {
      if (script_refused) *script_refused = true;
      return items.error();
    }
    auto keys = std::make_unique<ScriptKeySource>(std::move(*items), SystemClock());
    return std::make_unique<Console>(std::make_unique<HeadlessDisplay>(), std::move(keys),
                                     std::move(options));
  }
  auto term = OpenTerminal(SystemClock());
  if (!term.ok()) return term.error();
  return std::make_unique<Console>(std::move(term->display), std::move(term->keys),
                                   std::move(options));
}

void Console::Refresh() {
  display_->Flush(screen_);
}

// ---- Colours -------------------------------------------------------------

data::Status Console::SetColour(std::string_view text) {
  auto parsed = ParseColourText(text);
  if (!parsed.ok()) return parsed.error();
  colours_ = *parsed;
  // A blank text records the default text, so the stored text matches the default setting that
  // ParseColourText returned.
  bool blank = text.find_first_not_of(" \t") == std::string_view::npos;
  colour_text_ = blank ? std::string(kDefaultColourText) : std::string(text);
  return data::Status::Ok();
}

// ---- Positioned output ---------------------------------------------------

void Console::Say(int row, int col, const data::Value& value, std::string_view picture) {
  std::string text = FormatValue(value, ParsePicture(picture), format_);
  // With the printer device chosen and a sink set, the text goes only to the sink, and the screen
  // and cursor stay untouched.
  if (device_printer_ && printer_sink_) {
    printer_sink_(row, col, text);
    return;
  }
  screen_.PutText(row, col, text, colours_.standard);
  // The cursor ends just past the text: a 5-byte text at column 10 leaves it at column 15.
  screen_.SetCursor(row, col + static_cast<int>(text.size()));
}

// ---- Screen --------------------------------------------------------------

void Console::Clear() {
  screen_.Clear(colours_.standard);
  screen_.SetCursor(0, 0);
}

void Console::ClearFrom(int row, int col) {
  ClearRect(row, col, kRows - 1, kCols - 1);
}

void Console::ClearRect(int top, int left, int bottom, int right) {
  screen_.Fill(top, left, bottom, right, ' ', colours_.standard);
  screen_.SetCursor(top, left);
}

void Console::ClearToEol(int row, int col) {
  screen_.Fill(row, col, row, kCols - 1, ' ', colours_.standard);
  screen_.SetCursor(row, col);
}

void Console::Box(int top, int left, int bottom, int right, std::string_view frame) {
  if (bottom < top || right < left) return;
  uint8_t a = colours_.standard;
  // Frame bytes run clockwise from the top-left corner (0 top-left, 1 top, 2 top-right, 3 right, 4
  // bottom-right, 5 bottom, 6 bottom-left, 7 left, 8 fill); a missing byte gives -1, and that part
  // is not drawn.
  auto ch = [&](size_t i) -> int { return i < frame.size() ? static_cast<uint8_t>(frame[i]) : -1; };
  // The interior is filled only when a fill byte exists and the box spans at least three cells
  // each way.
  if (ch(8) >= 0 && bottom - top >= 2 && right - left >= 2) {
    screen_.Fill(top + 1, left + 1, bottom - 1, right - 1, static_cast<uint8_t>(ch(8)), a);
  }
  auto put = [&](int r, int c, int glyph) {
    if (glyph >= 0) screen_.Put(r, c, static_cast<uint8_t>(glyph), a);
  };
  for (int r = top + 1; r < bottom; ++r) {
    put(r, left, ch(7));
    put(r, right, ch(3));
  }
  for (int c = left + 1; c < right; ++c) {
    put(top, c, ch(1));
    put(bottom, c, ch(5));
  }
  // In a box one row high or one column wide the corners share cells, and the later put wins.
  put(top, left, ch(0));
  put(top, right, ch(2));
  put(bottom, right, ch(4));
  put(bottom, left, ch(6));
  screen_.SetCursor(top + 1, left + 1);
}

void Console::UpdateCursorShape() {
  // The cursor is hidden when off; when on, insert mode shows a block and overwrite mode the
  // normal shape.
  screen_.SetCursorShape(!cursor_on_ ? CursorShape::kHidden
                                     : (insert_ ? CursorShape::kBlock : CursorShape::kNormal));
}

void Console::SetCursorOn(bool on) {
  cursor_on_ = on;
  UpdateCursorShape();
}

void Console::SetInsertMode(bool on) {
  insert_ = on;
  UpdateCursorShape();
}

// ---- Keyboard ------------------------------------------------------------

int Console::WaitKey(double timeout) {
  int key;
  // Stuffed keys are returned first, without a flush or a lock release.
  if (!buffer_.empty()) {
    key = buffer_.front();
    buffer_.pop_front();
  } else {
    Refresh();
    // A station that waits for the operator keeps no index locked.
    if (timeout != 0) data::ReleaseKeptLocks();
    // Only a positive timeout is counted down against the clock; zero and negative values pass to
    // the key source unchanged.
    double deadline = timeout > 0 ? clock_->Now() + timeout : 0;
    while (true) {
      double t = timeout <= 0 ? timeout : std::max(0.0, deadline - clock_->Now());
      KeyEvent ev = keys_->Next(t);
      if (ev.kind == KeyEvent::Kind::kKey) {
        key = ev.key;
        break;
      }
      if (ev.kind == KeyEvent::Kind::kTimeout) {
        // A plain look (timeout 0) that finds nothing leaves the last key unchanged; a timed wait
        // that runs out sets it to 0.
        if (timeout != 0) last_key_ = 0;
        return 0;
      }
      if (ev.kind == KeyEvent::Kind::kCheckpoint) {
        if (log_) log_->Snapshot(screen_, true, ev.label);
        continue;
      }
      if (ev.kind == KeyEvent::Kind::kExhausted) {
        // A look finds nothing for a while, so drawing that looks at the
        // keyboard between rows can finish; a program that does nothing but
        // look is ended like one that waits.
        if (timeout == 0) {
          // The grace period starts at the first exhausted look and is not reset in this method,
          // so looks return 0 only until kExhaustedLookGrace seconds have passed.
          if (exhausted_since_ < 0) exhausted_since_ = clock_->Now();
          if (clock_->Now() - exhausted_since_ < kExhaustedLookGrace) return 0;
        }
        // Quit never returns: it ends through exit_ or std::exit.
        std::cerr << "key script: no keys left while the program waits for one\n";
        Quit(kExitScriptExhausted);
      }
      // kUntilTimedOut
      std::cerr << "key script: {UNTIL " << ev.label << "} was not met in time\n";
      Quit(kExitUntilNotMet);
    }
  }
  last_key_ = key;
  if (log_) log_->Snapshot(screen_, false);
  return key;
}

void Console::Stuff(const std::vector<int>& keys) {
  // Stuffing replaces any keys still waiting in the buffer instead of adding to them.
  ClearTypeahead();
  buffer_.assign(keys.begin(), keys.end());
}

void Console::StuffText(std::string_view cp852) {
  std::vector<int> keys;
  for (char c : cp852) keys.push_back(static_cast<uint8_t>(c));
  Stuff(keys);
}

void Console::ClearTypeahead() {
  buffer_.clear();
}

void Console::DiscardTyped() {
  buffer_.clear();
  // Unlike ClearTypeahead, this also drops keys already typed at the key source.
  keys_->DiscardTyped();
}

// A pause flushes the screen and releases kept locks, then waits through the key source for the
// remaining time. A checkpoint is logged and the pause goes on, while any other ordinary event
// ends it early.
void Console::Pause(double seconds) {
  if (seconds <= 0) return;
  Refresh();
  data::ReleaseKeptLocks();
  const double end = clock_->Now() + seconds;
  for (;;) {
    const double left = end - clock_->Now();
    if (left <= 0) return;
    KeyEvent ev = keys_->Pause(left);
    switch (ev.kind) {
      case KeyEvent::Kind::kCheckpoint:
        if (log_) log_->Snapshot(screen_, true, ev.label);
        continue;  // the rest of the pause
      case KeyEvent::Kind::kExhausted:
        std::cerr << "key script: no keys left while the program waits for one\n";
        Quit(kExitScriptExhausted);
      case KeyEvent::Kind::kUntilTimedOut:
        std::cerr << "key script: {UNTIL " << ev.label << "} was not met in time\n";
        Quit(kExitUntilNotMet);
      default:
        return;
    }
  }
}

// ---- Console output ------------------------------------------------------

void Console::NewLine() {
  // Past the last row the screen scrolls: each row takes the cells of the row below, and the
  // bottom row is blanked in the standard colour.
  int r = screen_.cursor_row() + 1;
  if (r >= kRows) {
    // Scroll the whole screen up one row.
    for (int y = 0; y < kRows - 1; ++y) {
      for (int x = 0; x < kCols; ++x) {
        Cell c = screen_.At(y + 1, x);
        screen_.Put(y, x, c.ch, c.attr);
      }
    }
    screen_.Fill(kRows - 1, 0, kRows - 1, kCols - 1, ' ', colours_.standard);
    r = kRows - 1;
  }
  screen_.SetCursor(r, 0);
}

void Console::WriteConsole(std::string_view cp852) {
  for (char ch : cp852) {
    if (ch == '\n') {
      NewLine();
      continue;
    }
    if (ch == '\r') {
      screen_.SetCursor(screen_.cursor_row(), 0);
      continue;
    }
    int r = screen_.cursor_row(), c = screen_.cursor_col();
    screen_.Put(r, c, static_cast<uint8_t>(ch), colours_.standard);
    if (c + 1 >= kCols) {
      NewLine();
    } else {
      screen_.SetCursor(r, c + 1);
    }
  }
}

void Console::WriteAlternateFile(std::string_view bytes) {
  if (!alternate_.is_open() || bytes.empty()) return;
  // The write goes to a fixed offset, so writing it again after a failure
  // neither loses nor doubles a byte.
  for (;;) {
    // alternate_size_ advances only after a whole write succeeds.
    data::Status s = alternate_.WriteAt(alternate_size_, bytes.data(), bytes.size());
    if (s.ok()) {
      alternate_size_ += bytes.size();
      return;
    }
    // A failed write is repeated only while the output-error handler returns true and the file is
    // still open, since the handler may close it.
    if (!output_error_ || !output_error_(s.error())) return;
    if (!alternate_.is_open()) return;
  }
}

void Console::WriteAlternate(std::string_view bytes) {
  if (alternate_on_) WriteAlternateFile(bytes);
}

void Console::WritePrinter(std::string_view bytes) {
  if (!printer_on_ || !printer_ || bytes.empty()) return;
  bool again = false;
  for (;;) {
    // `again` tells the printer callback that this call repeats the same bytes after a failure.
    data::Status s = printer_(bytes, again);
    if (s.ok()) return;
    if (!output_error_ || !output_error_(s.error())) return;
    if (!printer_) return;
    again = true;
  }
}

void Console::QOut(std::string_view cp852) {
  if (console_on_) {
    NewLine();
    WriteConsole(cp852);
  }
  // The line starts with CR LF, because QOut begins a new line before its text rather than after
  // it.
  if ((alternate_on_ && alternate_.is_open()) || (printer_on_ && printer_)) {
    std::string line;
    line.reserve(cp852.size() + 2);
    line += "\r\n";
    line += cp852;
    WriteAlternate(line);
    WritePrinter(line);
  }
}

void Console::QQOut(std::string_view cp852) {
  if (console_on_) WriteConsole(cp852);
  WriteAlternate(cp852);
  WritePrinter(cp852);
}

data::Status Console::SetAlternateFile(const std::string& path) {
  alternate_.Close();
  alternate_size_ = 0;
  if (path.empty()) return data::Status::Ok();
  // The file is opened truncated; an open error is reported as kIo, with the kIo DOS code and a
  // prefixed message.
  auto f = data::File::Open(path, data::OpenFlags::kTruncate);
  if (!f.ok()) {
    data::Error e = f.error();
    e.kind = data::ErrorKind::kIo;
    e.dos_code = data::DefaultDosCode(data::ErrorKind::kIo);
    e.message = "cannot create the alternate file: " + e.message;
    return e;
  }
  alternate_ = std::move(f.value());
  return data::Status::Ok();
}

void Console::CloseAlternateFile(std::string_view trailer) {
  WriteAlternateFile(trailer);
  alternate_.Close();
  alternate_size_ = 0;
}

// ---- Other ---------------------------------------------------------------

int Console::FreeMemoryKb() const {
  // Reads MemAvailable from /proc/meminfo and caps it at 999; a missing file or entry also gives
  // 999.
  std::ifstream in("/proc/meminfo");
  std::string name;
  long kb = 0;
  std::string unit;
  while (in >> name >> kb >> unit) {
    if (name == "MemAvailable:") return kb > 999 ? 999 : static_cast<int>(kb);
  }
  return 999;
}

void Console::Quit(int code) {
  // ending_ makes the shutdown run once, even if Quit is reached again, for example from an end
  // hook.
  if (!ending_) {
    ending_ = true;
    // Hooks run from the last entry of end_hooks_ back to the first.
    for (auto it = end_hooks_.rbegin(); it != end_hooks_.rend(); ++it) (*it)();
    if (log_) log_->Snapshot(screen_, true);
    Refresh();
    display_->Shutdown();
    alternate_.Close();
  }
  // exit_ lets a caller take over the exit; if it returns, std::exit still ends the process.
  if (exit_) exit_(code);
  std::exit(code);
}

void Console::End(int code) {
  // "O.K." is written at the top-left corner with the cursor after it before quitting.
  screen_.PutText(0, 0, "O.K.", colours_.standard);
  screen_.SetCursor(0, 4);
  Quit(code);
}

}  // namespace qnb::screen
