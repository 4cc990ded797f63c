/*
 * Turns a UTF-8 key script into a list of key, wait and until items, then hands them out one event
 * at a time through ScriptKeySource. ParseKeyScript walks the text once and tracks a 1-based line
 * and a character column for its error messages; LoadKeyScript only reads a file and passes it on.
 * Next and Pause both go through Advance. Advance keeps the index of the current item and, for a
 * {WAIT} or {UNTIL}, a deadline. The deadline is set when the item is first reached and cleared
 * when it is passed, so one item can span many timed calls.
 */
#include "screen/key_script.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "data/codepage.h"
#include "screen/keys.h"

namespace qnb::screen {
namespace {

using data::ErrorKind;
using data::MakeError;

data::Error ScriptError(std::string_view file, int line, int col, const std::string& what) {
  return MakeError(
      ErrorKind::kSyntax,
      std::string(file) + ":" + std::to_string(line) + ":" + std::to_string(col) + ": " + what,
      std::string(file));
}

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

}  // namespace

data::Result<std::vector<ScriptItem>> ParseKeyScript(std::string_view utf8,
                                                     std::string_view file_name) {
  std::vector<ScriptItem> items;
  int line = 1;
  int col = 1;
  size_t pos = 0;
  while (pos < utf8.size()) {
    char c = utf8[pos];
    if (c == '\n') {
      ++pos;
      ++line;
      col = 1;
      continue;
    }
    // A CR changes neither line nor column, so CRLF scripts count like LF ones.
    if (c == '\r') {
      ++pos;
      continue;
    }
    // Anything but '{', a stray '}' included, is one typed character; the column moves by one per
    // decoded character, not per byte.
    if (c != '{') {
      size_t start = pos;
      char32_t ch = 0;
      if (!data::DecodeUtf8(utf8, &pos, &ch)) {
        return ScriptError(file_name, line, col, "malformed UTF-8");
      }
      int b = data::UnicodeToCp852(ch);
      if (b < 0) {
        return ScriptError(file_name, line, col,
                           "character \"" + std::string(utf8.substr(start, pos - start)) +
                               "\" has no code page 852 byte");
      }
      items.push_back({ScriptItem::Kind::kKey, b, 0, {}, {}, line, col});
      ++col;
      continue;
    }
    // A braced name: up to the next closing brace on the same line.
    size_t close = utf8.find('}', pos + 1);
    size_t eol = utf8.find('\n', pos + 1);
    // A newline before the closing brace makes the brace unterminated even if a later line has
    // one.
    if (close == std::string_view::npos || (eol != std::string_view::npos && eol < close)) {
      return ScriptError(file_name, line, col, "'{' without '}'");
    }
    std::string_view body = utf8.substr(pos + 1, close - pos - 1);
    // Errors about a braced item point at its opening brace, while col moves on past the whole
    // item.
    int item_col = col;
    // Advance the column over the braced text, counted in characters.
    for (size_t p = pos; p <= close;) {
      char32_t ignored;
      data::DecodeUtf8(utf8, &p, &ignored);
      ++col;
    }
    pos = close + 1;

    // Only a '#' right after the brace makes a comment; "{ #x}" is trimmed to "#X" and then
    // refused as an unknown key name.
    if (!body.empty() && body[0] == '#') continue;  // comment
    std::string trimmed = Trim(body);
    std::string upper = Upper(trimmed);
    // WAIT must stand alone or be followed by a blank: "{WAIT5}" and "{WAITING}" fall through to
    // the key-name lookup and fail there.
    if (upper.rfind("WAIT", 0) == 0 && (upper.size() == 4 || upper[4] == ' ')) {
      std::string num = Trim(std::string_view(trimmed).substr(4));
      // Nine digits at most keeps std::stoi within int (999999999 is below 2147483647); a sign is
      // not a digit, so no negative wait gets through.
      bool digits =
          !num.empty() && num.size() <= 9 &&
          std::all_of(num.begin(), num.end(), [](char d) { return d >= '0' && d <= '9'; });
      if (!digits) {
        return ScriptError(file_name, line, item_col,
                           "{WAIT n} needs a number of milliseconds, got \"" + num + "\"");
      }
      items.push_back({ScriptItem::Kind::kWait, 0, std::stoi(num), {}, {}, line, item_col});
      continue;
    }
    if (upper.rfind("UNTIL", 0) == 0 && (upper.size() == 5 || upper[5] == ' ')) {
      // The text comes from the trimmed original, not the upper-cased copy, so its case is kept
      // for the screen match.
      std::string text = Trim(std::string_view(trimmed).substr(5));
      if (text.empty()) return ScriptError(file_name, line, item_col, "{UNTIL} needs a text");
      auto cp = data::Utf8ToCp852(text, data::Unmappable::kRefuse);
      if (!cp.ok()) {
        return ScriptError(file_name, line, item_col, "{UNTIL} text: " + cp.error().message);
      }
      items.push_back({ScriptItem::Kind::kUntil, 0, 0, *cp, text, line, item_col});
      continue;
    }
    // Names match after trimming and upper-casing, so "{ enter }" is Enter; the error repeats the
    // body as written.
    auto key = KeyFromName(upper);
    if (!key) {
      return ScriptError(file_name, line, item_col, "unknown key name {" + std::string(body) + "}");
    }
    items.push_back({ScriptItem::Kind::kKey, *key, 0, {}, {}, line, item_col});
  }
  return items;
}

data::Result<std::vector<ScriptItem>> LoadKeyScript(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return MakeError(errno == ENOENT ? ErrorKind::kNotFound : ErrorKind::kIo,
                     "cannot read the key script: " + std::string(std::strerror(errno)), path);
  }
  std::ostringstream text;
  text << in.rdbuf();
  return ParseKeyScript(text.str(), path);
}

ScriptKeySource::ScriptKeySource(std::vector<ScriptItem> items, Clock& clock, double until_limit)
    : items_(std::move(items)), clock_(clock), until_limit_(until_limit) {}

KeyEvent ScriptKeySource::Next(double timeout) {
  return Advance(timeout, true);
}

KeyEvent ScriptKeySource::Pause(double seconds) {
  if (seconds <= 0) return KeyEvent::Timeout();
  // The end is fixed once, so waits passed on the way use up the same pause.
  const double end = clock_.Now() + seconds;
  for (;;) {
    const double left = end - clock_.Now();
    if (left <= 0) return KeyEvent::Timeout();
    if (next_ >= items_.size()) {
      KeyEvent ev;
      ev.kind = KeyEvent::Kind::kExhausted;
      return ev;
    }
    // A key ends the walk: the rest of the pause is slept and the key stays for Next().
    if (items_[next_].kind == ScriptItem::Kind::kKey) {
      clock_.Sleep(left);
      return KeyEvent::Timeout();
    }
    // Advance may return kTimeout after passing a {WAIT} or after sleeping on an {UNTIL}; the loop
    // then works out what is left and carries on.
    KeyEvent ev = Advance(left, false);
    if (ev.kind != KeyEvent::Kind::kTimeout) return ev;
  }
}

KeyEvent ScriptKeySource::Advance(double timeout, bool take_key) {
  while (next_ < items_.size()) {
    const ScriptItem& item = items_[next_];
    switch (item.kind) {
      case ScriptItem::Kind::kKey:
        if (!take_key) return KeyEvent::Timeout();
        ++next_;
        return KeyEvent::Key(item.key);

      case ScriptItem::Kind::kWait: {
        double now = clock_.Now();
        // Because the deadline is set only once per item, a {WAIT 500} read with Next(0.2) sleeps
        // 0.2, 0.2 and then the last 0.1 (on a clock that advances by its sleeps) before it
        // passes.
        if (item_deadline_ < 0) item_deadline_ = now + item.wait_ms / 1000.0;
        double remaining = item_deadline_ - now;
        if (remaining > 0) {
          // A look neither sleeps nor passes the wait.
          if (timeout == 0) return KeyEvent::Timeout();
          if (timeout > 0 && timeout < remaining) {
            clock_.Sleep(timeout);
            return KeyEvent::Timeout();
          }
          // An untimed wait, or a time-out at least as long as the rest, sleeps the rest; the loop
          // then goes on to the next item without returning.
          clock_.Sleep(remaining);
        }
        ++next_;
        item_deadline_ = -1;
        break;  // the next item is handed out at once
      }

      case ScriptItem::Kind::kUntil: {
        // The screen is checked before any deadline, so an {UNTIL} that is already met passes on
        // the first call.
        if (ScreenShows(item.text)) {
          ++next_;
          item_deadline_ = -1;
          KeyEvent ev;
          ev.kind = KeyEvent::Kind::kCheckpoint;
          ev.label = item.label;
          return ev;
        }
        double now = clock_.Now();
        if (item_deadline_ < 0) item_deadline_ = now + until_limit_;
        double remaining = item_deadline_ - now;
        // On kUntilTimedOut the item is not passed: next_ and the deadline stay as they are.
        if (remaining <= 0 || timeout < 0) {
          KeyEvent ev;
          ev.kind = KeyEvent::Kind::kUntilTimedOut;
          ev.label = item.label;
          return ev;
        }
        clock_.Sleep(std::min(timeout, remaining));
        return KeyEvent::Timeout();
      }
    }
  }
  KeyEvent ev;
  ev.kind = KeyEvent::Kind::kExhausted;
  return ev;
}

}  // namespace qnb::screen
