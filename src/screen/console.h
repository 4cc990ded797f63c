// The text screen and keyboard services of the run-time, in one object.
//
// A Console owns the cell buffer, a display backend, a key source with the
// key buffer in front of it, the colour setting, the switches the input
// routines obey (confirm, insert, century, wrap), pending input fields and
// menu prompts, console and alternate output, and the orderly end.
//
// Two ways to build one (FromEnvironment): with QNB_KEYS set, keys come from
// that script file and nothing is drawn (a headless display); otherwise the
// terminal. QNB_SCREEN_LOG names a screen log (screen_log.h) in either mode;
// QNB_SCREEN_ATTRS=1 adds the attribute lines to it.
//
// Key buffer: one queue for stuffed and pushed-back keys in front of the
// source. Stuff() empties it and puts its keys in, so they are read before
// anything typed afterwards. Keys typed at the terminal, like a script's,
// count as typed only when the program reads them: emptying the buffer
// never discards them, and a burst of keys (a fast typist, a bar code
// scanner) is read key by key, in order, by whatever reads next, exactly as
// if it had been typed slowly. Only the end after a fatal error throws typed
// keys away (DiscardTyped).
//
// Every key wait flushes the changed cells to the display first, and sets
// LASTKEY: to the key, or to 0 when a timed wait timed out (a look without
// waiting that finds nothing leaves it alone).
//
// Not thread-safe; the program is single-threaded.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/file_io.h"
#include "data/status.h"
#include "data/value.h"
#include "screen/clock.h"
#include "screen/colour.h"
#include "screen/display.h"
#include "screen/key_source.h"
#include "screen/picture.h"
#include "screen/screen.h"
#include "screen/screen_log.h"

namespace qnb::screen {

// A validation routine of an input field: true accepts the field, false
// keeps the cursor in it. It runs after the edited value was stored and
// reads the variables itself (and LASTKEY, to let Up through).
using Validator = std::function<bool()>;

// One input field placed with GET.
struct GetField {
  int row = 0;
  int col = 0;
  std::string picture;                          // code page 852
  std::function<data::Value()> get;             // the variable's value
  std::function<void(const data::Value&)> set;  // stores an edited value
  Validator valid;                              // optional
  bool hidden = false;                          // a password: its cells show blanks, never the text

  // A field bound to a value the caller owns; it must outlive the READ.
  static GetField Bound(int row, int col, data::Value* var, std::string picture = {},
                        Validator valid = {});
};

struct ReadResult {
  int last_key = 0;      // how the read ended (also LASTKEY)
  bool updated = false;  // some field stored an edited value
};

struct ConsoleOptions {
  Clock* clock = nullptr;          // the system clock when null
  std::unique_ptr<ScreenLog> log;  // optional screen log
  // How the process ends; must not return (tests throw from it). Default:
  // std::exit.
  std::function<void(int code)> exit;
};

// Exit codes of a scripted run that does not end by the program's own
// choice: the key script refused at start (97), an {UNTIL} text that never
// appeared (98), the script exhausted while the program waits (99).
inline constexpr int kExitScriptRefused = 97;
inline constexpr int kExitUntilNotMet = 98;
inline constexpr int kExitScriptExhausted = 99;

class Console {
 public:
  Console(std::unique_ptr<Display> display, std::unique_ptr<KeySource> keys,
          ConsoleOptions options);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Builds the console the environment asks for (see the top of this file).
  // Errors: a key script that cannot be read or parsed (the message names
  // file, line and column), a screen log that cannot be opened, a terminal
  // that cannot be started. On an error `*script_refused` (when given) tells
  // whether it was the key script's; a program then ends with
  // kExitScriptRefused, so whatever drives it does not take the refusal for
  // a normal end.
  static data::Result<std::unique_ptr<Console>> FromEnvironment(bool* script_refused = nullptr);
  // A headless console reading keys from script text (tests, tools).
  static data::Result<std::unique_ptr<Console>> FromScript(std::string_view script_utf8,
                                                           std::string_view name,
                                                           ConsoleOptions options);

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }
  bool scripted() const { return keys_->scripted(); }
  // Sends the changed cells to the display now.
  void Refresh();
  DisplayCounters display_counters() const { return display_->counters(); }
  void Beep() { display_->Beep(); }

  // ---- Colours ---------------------------------------------------------
  // Sets the colour text; "" restores "W/N,N/W". A text that cannot be read
  // is refused (kInvalidArgument, the message names the pair) and the
  // setting stays as it was.
  data::Status SetColour(std::string_view text);
  // The colour text in force, as it was set ("W/N,N/W" by default).
  const std::string& colour() const { return colour_text_; }
  const ColourSetting& colours() const { return colours_; }

  // ---- Positioned output -----------------------------------------------
  // @ row, col SAY value PICTURE picture: in the standard colour; the cursor
  // ends after the text. While the device is the printer and a printer sink
  // is set, the text goes there instead.
  void Say(int row, int col, const data::Value& value, std::string_view picture = {});
  void SayText(int row, int col, std::string_view cp852) {
    Say(row, col, data::Value::Char(std::string(cp852)));
  }
  // Writes a text in a given attribute without touching the cursor.
  void PutText(int row, int col, std::string_view cp852, uint8_t attr) {
    screen_.PutText(row, col, cp852, attr);
  }
  void SetDevicePrinter(bool on) { device_printer_ = on; }
  bool device_printer() const { return device_printer_; }
  using PrinterSink = std::function<void(int row, int col, std::string_view text)>;
  void SetPrinterSink(PrinterSink sink) { printer_sink_ = std::move(sink); }

  // The formatting switches of output and input fields.
  void SetCentury(bool on) { format_.century = on; }
  bool century() const { return format_.century; }
  void SetDecimals(int n) { format_.decimals = n; }
  const FormatOptions& format() const { return format_; }

  // ---- Input fields ----------------------------------------------------
  // Places a field: shows it in the unselected colour and adds it to the
  // pending fields.
  void Get(GetField field);
  // Edits the pending fields in order and clears them; with none it returns
  // at once. Typed characters overwrite (Ins toggles insert mode); Left,
  // Right, Home, End move; Backspace and Del edit; Enter and Down go to the
  // next field, Up to the previous one (Up on the first and Down on the last
  // stay put); PgUp, PgDn and Ctrl-W end the read. Leaving a field stores
  // the edited value (only when a key changed it), then runs its validation;
  // false keeps the cursor in the field, which then shows what the variable
  // holds. The read ends when the last field is left with Enter (or filled,
  // confirm off), or on Esc without validation: the field being edited gets
  // back the value it had when the cursor entered it, fields already left
  // keep what was typed. LASTKEY tells how it ended.
  ReadResult Read();
  // Forgets the pending fields (they keep their values).
  void ClearGets() { gets_.clear(); }
  size_t pending_gets() const { return gets_.size(); }
  // Confirm off (the default): filling a field's last place leaves it as
  // Enter would.
  void SetConfirm(bool on) { confirm_ = on; }
  bool confirm() const { return confirm_; }
  void SetInsertMode(bool on);
  bool insert_mode() const { return insert_; }

  // ---- Light-bar menu --------------------------------------------------
  // @ row, col PROMPT text MESSAGE message.
  void Prompt(int row, int col, std::string text, std::string message = {});
  // MENU TO: highlights the prompt `start` (1-based; out of range: the
  // first), returns the chosen prompt's number, 0 on Esc; clears the prompts.
  // Up/Left and Down/Right move (wrapping with the wrap switch on),
  // Home/End go to the first/last, Enter and PgUp/PgDn choose, the first
  // letter of a prompt (case ignored, the first prompt wins) chooses at once.
  int MenuTo(int start);
  // Where prompt messages go: a row, or -1 for nowhere (the default).
  void SetMessageRow(int row, bool centre) {
    message_row_ = row;
    message_centre_ = centre;
  }
  void SetWrap(bool on) { wrap_ = on; }
  bool wrap() const { return wrap_; }

  // ---- Key handlers (SET KEY) ------------------------------------------
  // While READ or MENU TO waits for a key, `key` runs `handler` instead of
  // its own effect, and the wait goes on (the field or the highlight is
  // drawn again, so a handler may restore the screen it drew over). Other
  // waits (browses, choice windows, messages) keep the key for themselves.
  // An empty handler removes the key's. Returns the handler it replaces.
  using KeyHandler = std::function<void()>;
  KeyHandler SetKeyHandler(int key, KeyHandler handler);

  // ---- Screen ----------------------------------------------------------
  // The whole screen as 4000 bytes (character, attribute per cell).
  std::string SaveScreen() const { return screen_.Save(); }
  void RestoreScreen(std::string_view saved) { screen_.Restore(saved); }
  // Clears in the standard colour; the cursor goes to the cleared corner.
  void Clear();
  void ClearFrom(int row, int col);  // row..24 x col..79
  void ClearRect(int top, int left, int bottom, int right);
  void ClearToEol(int row, int col);
  // A box from 8 frame characters (top-left, top, top-right, right,
  // bottom-right, bottom, bottom-left, left) and an optional 9th fill
  // character; a shorter frame text draws only the characters it has.
  void Box(int top, int left, int bottom, int right, std::string_view frame);
  void SetCursorOn(bool on);
  bool cursor_on() const { return cursor_on_; }
  void SetPos(int row, int col) { screen_.SetCursor(row, col); }
  int row() const { return screen_.cursor_row(); }
  int col() const { return screen_.cursor_col(); }

  // ---- Keyboard --------------------------------------------------------
  // Waits for a key: timeout < 0 without limit, 0 only looks, > 0 at most
  // that many seconds (fractions allowed). Returns the key, 0 on time-out.
  // In scripted mode a wait with the script exhausted ends the program with
  // 99 (a look returns 0 for 10 s of clock time first), an {UNTIL} not met
  // in time with 98.
  int WaitKey(double timeout = -1);
  int Inkey() { return WaitKey(0); }
  int LastKey() const { return last_key_; }
  // Lets `seconds` pass without reading a key (the pause of a retry loop):
  // the changed cells are shown first, keys typed meanwhile stay for the
  // reads after it, LASTKEY is left alone. In scripted mode the pause runs
  // on the clock through the script's {WAIT} and {UNTIL} items but takes no
  // key; a script exhausted or an {UNTIL} not met in time ends the run as a
  // timed wait does.
  void Pause(double seconds);
  // KEYBOARD: empties the buffer, then queues the keys; they are read
  // before the keys typed (or scripted) after them.
  void Stuff(const std::vector<int>& keys);
  void StuffText(std::string_view cp852);
  // Puts a key back in front of the buffer (it is read next).
  void PushBack(int key) { buffer_.push_front(key); }
  // Empties the buffer of stuffed and pushed-back keys. Keys typed at the
  // terminal and script keys stay: they count as typed when read.
  void ClearTypeahead();
  // Empties the buffer and throws away the keys typed at the terminal so
  // far (script keys stay). For the end after a fatal error only, whose
  // message must wait for a key pressed after it appeared.
  void DiscardTyped();

  // ---- Console output --------------------------------------------------
  // ? text: a new line, then the text. ?? text: the text at the cursor.
  // Each goes to the screen (console output on), the alternate file
  // (alternate output on and a file set) and the printer (printer output on
  // and a printer target set); the new line is CR LF in the file and on the
  // printer.
  void QOut(std::string_view cp852);
  void QQOut(std::string_view cp852);
  void SetConsoleOutput(bool on) { console_on_ = on; }
  bool console_output() const { return console_on_; }
  // SET ALTERNATE TO path: the host file is created or emptied and written
  // through data::File; "" closes it. Errors: the file cannot be created
  // (the alternate file is then closed).
  data::Status SetAlternateFile(const std::string& path);
  // Writes `trailer` (the DOS end-of-file byte 26 of a print file, say) at
  // the end of the alternate file, whatever the ON/OFF switch, and closes
  // it. A failed write goes to the output error handler like any other.
  void CloseAlternateFile(std::string_view trailer);
  void SetAlternate(bool on) { alternate_on_ = on; }
  bool alternate() const { return alternate_on_; }
  bool alternate_open() const { return alternate_.is_open(); }
  // SET PRINTER TO: where console lines go while printer output is on. The
  // sink gets the bytes and `again`, true when the same bytes come once
  // more after a failed write the error handler chose to retry. An empty
  // sink means no printer.
  using ByteSink = std::function<data::Status(std::string_view bytes, bool again)>;
  void SetPrinterTarget(ByteSink sink) { printer_ = std::move(sink); }
  // SET PRINT ON/OFF.
  void SetPrinterOutput(bool on) { printer_on_ = on; }
  bool printer_output() const { return printer_on_; }
  // A failed write to the alternate file or the printer goes to this
  // handler: true writes the same bytes again, false drops them. Without a
  // handler the bytes are dropped (the output routines never fail).
  using OutputErrorHandler = std::function<bool(const data::Error& error)>;
  void SetOutputErrorHandler(OutputErrorHandler handler) { output_error_ = std::move(handler); }

  // ---- Other -----------------------------------------------------------
  // Free memory in kilobytes, as the page frame shows it (at most 999).
  int FreeMemoryKb() const;
  // Runs at Quit, most recently added first (closing tables, releasing
  // locks).
  void AddEndHook(std::function<void()> hook) { end_hooks_.push_back(std::move(hook)); }
  // Orderly end: end hooks, the final screen log snapshot, the terminal
  // given back, then the process ends with `code`.
  [[noreturn]] void Quit(int code);
  // The program's own end: "O.K." at row 0, column 0, then Quit(code).
  [[noreturn]] void End(int code);

 private:
  void DrawField(const GetField& f, const std::string& text, uint8_t attr);
  void ShowFieldValue(const GetField& f, uint8_t attr);
  void NewLine();
  void WriteConsole(std::string_view cp852);
  void WriteAlternate(std::string_view bytes);
  void WriteAlternateFile(std::string_view bytes);
  void WritePrinter(std::string_view bytes);
  void UpdateCursorShape();

  Screen screen_;
  std::unique_ptr<Display> display_;
  std::unique_ptr<KeySource> keys_;
  Clock* clock_;
  std::unique_ptr<ScreenLog> log_;
  std::function<void(int)> exit_;

  std::string colour_text_{kDefaultColourText};
  ColourSetting colours_;
  FormatOptions format_;

  std::deque<int> buffer_;
  int last_key_ = 0;

  bool confirm_ = false;
  bool insert_ = false;
  bool wrap_ = false;
  bool cursor_on_ = true;
  int message_row_ = -1;
  bool message_centre_ = false;

  std::vector<GetField> gets_;
  std::map<int, KeyHandler> key_handlers_;
  // Runs the handler of `key`, if it has one; true when it ran.
  bool RunKeyHandler(int key);
  struct MenuPrompt {
    int row, col;
    std::string text, message;
  };
  std::vector<MenuPrompt> prompts_;

  bool device_printer_ = false;
  PrinterSink printer_sink_;

  bool console_on_ = true;
  bool alternate_on_ = false;
  data::File alternate_;
  uint64_t alternate_size_ = 0;  // where the next alternate byte goes
  bool printer_on_ = false;
  ByteSink printer_;
  OutputErrorHandler output_error_;

  std::vector<std::function<void()>> end_hooks_;
  bool ending_ = false;
  // Seconds a script may be exhausted while the program only looks at the
  // keyboard without waiting, before the run ends with 99.
  static constexpr double kExhaustedLookGrace = 10.0;
  double exhausted_since_ = -1;
};

}  // namespace qnb::screen
