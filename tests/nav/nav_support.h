// Shared by the nav tests: the example documents, and the text of an
// element picked out of one of them.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qnb::nav::testing {

inline std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(QNB_SOURCE_DIR) + "/tests/nav/fixtures/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The texts of every <tag ...>text</tag> of `xml`, in order (tag with its
// prefix, as written).
inline std::vector<std::string> TextsOf(const std::string& xml, const std::string& tag) {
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

inline std::string TextOf(const std::string& xml, const std::string& tag) {
  std::vector<std::string> all = TextsOf(xml, tag);
  return all.empty() ? std::string() : all.front();
}

}  // namespace qnb::nav::testing
