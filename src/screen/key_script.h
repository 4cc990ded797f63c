// The scripted keyboard: keys read from a text file instead of a terminal.
//
// Script text is UTF-8. Every character is typed as its code page 852 byte;
// line breaks (CR, LF) are ignored. Braces name keys and directives:
//
//   {ENTER} {ESC} {UP} {DOWN} {LEFT} {RIGHT} {HOME} {END} {PGUP} {PGDN}
//   {INS} {DEL} {BS} {TAB} {SHIFT-TAB} {F1}..{F10} {CTRL-HOME} {CTRL-END}
//   {CTRL-PGUP} {CTRL-PGDN} {CTRL-LEFT} {CTRL-RIGHT} {ALT-C} {ALT-D}
//   {ALT-F10} {LBRACE}            one key each (names are case-insensitive)
//   {WAIT n}                      n milliseconds pass with no key
//   {UNTIL text}                  no key until the screen shows `text`
//   {# anything}                  a comment
//
// A closing brace outside a name is typed as itself. Errors (an unknown
// name, an unterminated brace, a bad number, a character code page 852 does
// not have) are refused with the file, line and column (1-based, counted in
// characters).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "data/status.h"
#include "screen/clock.h"
#include "screen/key_source.h"

namespace qnb::screen {

struct ScriptItem {
  enum class Kind { kKey, kWait, kUntil };
  Kind kind = Kind::kKey;
  int key = 0;        // kKey
  int wait_ms = 0;    // kWait
  std::string text;   // kUntil: the text to look for, code page 852
  std::string label;  // kUntil: the text as written (UTF-8)
  int line = 0;
  int col = 0;
};

data::Result<std::vector<ScriptItem>> ParseKeyScript(std::string_view utf8,
                                                     std::string_view file_name);
// Reads and parses a script file; a file that cannot be read is kNotFound/kIo.
data::Result<std::vector<ScriptItem>> LoadKeyScript(const std::string& path);

// Hands out a script's keys.
//
// A wait of any length takes the next key at once. {WAIT n}: the wait
// sleeps (on the clock) through the rest of the n ms, or times out after its
// own time-out if that is shorter. {UNTIL text}: when the screen shows the
// text the item is passed with a kCheckpoint event; otherwise a timed wait
// sleeps its time-out and reports kTimeout, until `until_limit` seconds have
// passed since the item was first reached (kUntilTimedOut). An untimed wait
// on an unmet {UNTIL} reports kUntilTimedOut at once: nothing can change the
// screen while the program waits without a time-out. A look (time-out 0)
// never sleeps.
class ScriptKeySource : public KeySource {
 public:
  ScriptKeySource(std::vector<ScriptItem> items, Clock& clock, double until_limit = 30.0);

  KeyEvent Next(double timeout) override;
  // Sleeps on the clock and takes no key: a {WAIT} or {UNTIL} met on the
  // way is counted down (and an {UNTIL} passed) as a timed wait would, a
  // key stays for the next Next(). kExhausted when the script has nothing
  // left.
  KeyEvent Pause(double seconds) override;
  bool scripted() const override { return true; }
  bool exhausted() const { return next_ >= items_.size(); }

 private:
  std::vector<ScriptItem> items_;
  Clock& clock_;
  double until_limit_;
  // The next event; at a key item, with `take_key` false, kTimeout at once
  // and the key stays.
  KeyEvent Advance(double timeout, bool take_key);

  size_t next_ = 0;
  double item_deadline_ = -1;  // end of the current {WAIT} / {UNTIL}; < 0 when not started
};

}  // namespace qnb::screen
