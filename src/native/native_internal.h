// Helpers shared by the native layer's own files; not for callers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "native/native.h"

namespace qnb::native::internal {

// A UTF-8 literal of the source as code page 852 bytes (the sources are
// UTF-8; every text on the screen is code page 852).

// Geometry of the current window.
struct Geom {
  int top = 0, left = 0, height = 0, width = 0;
  int bottom() const { return top + height - 1; }
  int right() const { return left + width - 1; }
};
Geom Current(Native& n);

// Say attribute = entry `d` of the current set (the console's colour
// setting is left alone).
void SelectSetEntry(Native& n, int d);

// Splits at ";"; a trailing ";" adds no line, so "a;" is one line and
// "a;;b" three. An empty text is one empty line.
std::vector<std::string> SplitLines(std::string_view text);

// Saves the palette set and say attribute and switches to set 1; the
// destructor puts them back. Message, choice and help windows draw inside
// one, so the caller's colours are as they were afterwards.
class WindowColours {
 public:
  explicit WindowColours(Native& n) : n_(n), set_(n.palette.set), say_(n.palette.say) {
    n.palette.set = 1;
  }
  ~WindowColours() {
    n_.palette.set = set_;
    n_.palette.say = say_;
  }
  WindowColours(const WindowColours&) = delete;
  WindowColours& operator=(const WindowColours&) = delete;

 private:
  Native& n_;
  int set_;
  uint8_t say_;
};

}  // namespace qnb::native::internal
