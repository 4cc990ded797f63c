// Where keys come from: the terminal (terminal.h) or a key script
// (key_script.h). The Console puts its key buffer in front of either.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qnb::screen {

struct KeyEvent {
  enum class Kind {
    kKey,            // `key` holds the key code
    kTimeout,        // the time-out passed with no key
    kExhausted,      // a script has no keys left
    kCheckpoint,     // a script's {UNTIL text} was met; `label` is the text
    kUntilTimedOut,  // a script's {UNTIL text} was not met in time
  };
  Kind kind = Kind::kTimeout;
  int key = 0;
  std::string label;

  static KeyEvent Key(int k) { return {Kind::kKey, k, {}}; }
  static KeyEvent Timeout() { return {Kind::kTimeout, 0, {}}; }
};

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Waits for the next key. `timeout` in seconds: below 0 waits without
  // limit, 0 only looks (never blocks), above 0 waits at most that long.
  virtual KeyEvent Next(double timeout) = 0;
  // Lets `seconds` pass without taking a key: keys typed meanwhile stay for
  // the next Next(). (A pause of a retry loop; what the operator types while
  // the program waits for another station belongs to the fields after it.)
  // Returns kTimeout once the time has passed; a script may end the pause
  // sooner with kCheckpoint, kUntilTimedOut or kExhausted, as a timed wait
  // would (the caller pauses on for the rest after a checkpoint). The
  // default lets no time pass (a source without a clock).
  virtual KeyEvent Pause(double /*seconds*/) { return KeyEvent::Timeout(); }
  // Throws away the keys typed so far. Only the end of the program after a
  // fatal error does this, so that its message waits for a key pressed
  // after it appeared. A script keeps its keys: in scripted mode they count
  // as typed only when the program waits for them.
  virtual void DiscardTyped() {}
  // True for a script source (no terminal behind it).
  virtual bool scripted() const { return false; }
  // The Console attaches itself: `redraw` draws the whole screen again (a
  // terminal that was resized); `screen_shows` tells whether some screen row
  // holds a code page 852 text (a script's {UNTIL}).
  void Attach(std::function<void()> redraw,
              std::function<bool(std::string_view cp852)> screen_shows) {
    redraw_ = std::move(redraw);
    screen_shows_ = std::move(screen_shows);
  }

 protected:
  void Redraw() {
    if (redraw_) redraw_();
  }
  bool ScreenShows(std::string_view cp852) const { return screen_shows_ && screen_shows_(cp852); }

 private:
  std::function<void()> redraw_;
  std::function<bool(std::string_view)> screen_shows_;
};

}  // namespace qnb::screen
