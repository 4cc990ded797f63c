/*
 * Helpers: window geometry from the current descriptor, a say attribute from the current palette
 * set, and splitting at ';'.
 */
#include "native/native_internal.h"

#include "data/codepage.h"

namespace qnb::native::internal {

Geom Current(Native& n) {
  const WindowDesc& d = n.windows.table[n.windows.current];
  return Geom{d.top, d.left, d.height, d.width};
}

void SelectSetEntry(Native& n, int d) {
  n.palette.say = n.palette.entries[n.palette.set * 10 + d];
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t semi = text.find(';', start);
    if (semi == std::string_view::npos) {
      // A final empty piece is dropped unless no line exists yet, so ";" gives one empty line.
      if (start < text.size() || lines.empty()) lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, semi - start));
    start = semi + 1;
  }
  return lines;
}

}  // namespace qnb::native::internal
