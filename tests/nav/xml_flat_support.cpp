/*
 * Flattens XML into the "path=value" lines described in xml_flat.h, using libxml2. The input is
 * parsed from memory with network access and error output turned off. Elements are then walked
 * depth-first, so each element's line comes before its attributes and its children. FlatValue and
 * FlatCount search these lines by prefix; JoinLines and ReadNavFixture are small helpers for
 * tests.
 */
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "xml_flat.h"

namespace qnb::testing {
namespace {

// The prefix is the one the namespace was bound to in the document, not the namespace URI.
std::string NameOf(const xmlNode* node) {
  std::string name = reinterpret_cast<const char*>(node->name);
  if (node->ns && node->ns->prefix)
    name = reinterpret_cast<const char*>(node->ns->prefix) + (":" + name);
  return name;
}

bool OnlyWhitespace(std::string_view s) {
  return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Only direct text and CDATA children count, joined together. For example, <a><b x="1">t</b></a>
// gives "/a", then "/a/b=t", then "/a/b/@x=1".
void Flatten(const xmlNode* element, const std::string& parent, std::vector<std::string>* out) {
  std::string path = parent + "/" + NameOf(element);
  std::string text;
  bool has_elements = false;
  for (const xmlNode* c = element->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) has_elements = true;
    if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
      text += reinterpret_cast<const char*>(c->content);
  }
  out->push_back(has_elements || OnlyWhitespace(text) ? path : path + "=" + text);
  for (const xmlAttr* a = element->properties; a; a = a->next) {
    // Passing 1 as the last argument expands entity references in the value. The result must be
    // freed with xmlFree, and a null result becomes an empty value.
    xmlChar* value = xmlNodeListGetString(element->doc, a->children, 1);
    std::string name = reinterpret_cast<const char*>(a->name);
    if (a->ns && a->ns->prefix) name = reinterpret_cast<const char*>(a->ns->prefix) + (":" + name);
    out->push_back(path + "/@" + name + "=" + (value ? reinterpret_cast<const char*>(value) : ""));
    xmlFree(value);
  }
  for (const xmlNode* c = element->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) Flatten(c, path, out);
  }
}

}  // namespace

std::vector<std::string> FlattenXml(std::string_view xml) {
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "flat.xml", nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
      xmlFreeDoc);
  // A parse failure, or a document with no root, returns the whole input after the marker, so the
  // failure message shows it.
  if (!doc || !xmlDocGetRootElement(doc.get())) return {"not well-formed: " + std::string(xml)};
  std::vector<std::string> lines;
  Flatten(xmlDocGetRootElement(doc.get()), "", &lines);
  return lines;
}

std::string FlatValue(const std::vector<std::string>& lines, std::string_view path) {
  std::string prefix = std::string(path) + "=";
  for (const std::string& line : lines) {
    if (line.starts_with(prefix)) return line.substr(prefix.size());
  }
  return "<none>";
}

int FlatCount(const std::vector<std::string>& lines, std::string_view path) {
  int n = 0;
  for (const std::string& line : lines) {
    std::string_view l(line);
    // A match must be the exact path: "/a/b" does not count "/a/bc" or "/a/b/@x".
    if (l.starts_with(path) && (l.size() == path.size() || l[path.size()] == '=')) ++n;
  }
  return n;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

std::string ReadNavFixture(std::string_view name) {
  // QNB_SOURCE_DIR is fixed at build time. A missing file leaves the stream empty, so an empty
  // string is returned.
  std::filesystem::path path = std::filesystem::path(QNB_SOURCE_DIR) / "tests/nav/fixtures" / name;
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace qnb::testing
