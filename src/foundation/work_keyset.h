// Key sets: which keys end a browse or a choice, written as a text of
// ".c." items (the character c) and "^n^" items (the key code n in
// decimal), for example ".A.a." or ".a.^27^".
#pragma once

#include <string>
#include <string_view>

namespace qnb::foundation {

// True when `set` holds "." + the character of `key` + "." or "^" + `key`
// in decimal + "^". Only keys 0-255 have a character; other codes (the
// function keys are negative) match by their number alone.
inline bool KeyInSet(int key, std::string_view set) {
  if (key >= 0 && key <= 255) {
    const char item[] = {'.', char(key), '.'};
    if (set.find(std::string_view(item, 3)) != std::string_view::npos) return true;
  }
  return set.find("^" + std::to_string(key) + "^") != std::string_view::npos;
}

}  // namespace qnb::foundation
