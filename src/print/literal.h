// Texts from outside (file, queue and table names, error messages) inside
// the markup of a message window.
#pragma once

#include <string>
#include <string_view>

namespace qnb::print {

// "$", "~" and ";" would be taken for colour codes and line breaks by the
// markup writer, so they show as "?".
inline std::string Literal(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c == '$' || c == '~' || c == ';') c = '?';
  return s;
}

}  // namespace qnb::print
