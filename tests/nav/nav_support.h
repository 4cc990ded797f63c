// Shared by the interface tests: the text of an element picked out of a
// request or answer as written (prefix included), without parsing it.
#pragma once

#include <string>
#include <vector>

namespace qnb::testing {

// The texts of every <tag ...>text</tag> of `xml`, in order (tag with its
// prefix, as written).
inline std::vector<std::string> ElementTexts(const std::string& xml, const std::string& tag) {
  std::vector<std::string> out;
  size_t at = 0;
  while ((at = xml.find("<" + tag, at)) != std::string::npos) {
    size_t open_end = xml.find('>', at);
    char next = xml[at + 1 + tag.size()];
    if (open_end == std::string::npos) break;
    if (next != '>' && next != ' ') {
      at = open_end;
      continue;
    }
    size_t close = xml.find("</" + tag + ">", open_end);  // tag: no attributes
    if (close == std::string::npos) break;
    out.push_back(xml.substr(open_end + 1, close - open_end - 1));
    at = close;
  }
  return out;
}

inline std::string ElementText(const std::string& xml, const std::string& tag) {
  std::vector<std::string> all = ElementTexts(xml, tag);
  return all.empty() ? std::string() : all.front();
}

}  // namespace qnb::testing
