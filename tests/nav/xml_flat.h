// XML documents as "path=value" lines, for comparing what a writer made
// with an example element by element, and for picking single values.
//
// Every element gives one line in document order: "/a/b=text" for an
// element holding text, "/a/b" for one holding elements (or nothing).
// Names keep the prefix they were written with ("base:city"); attributes
// follow their element as "/a/b/@name=value" (namespace declarations are
// left out). Comments, processing instructions and whitespace-only text are
// ignored; other text is kept byte for byte.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qnb::testing {

// The lines of `xml`; a single line starting "not well-formed:" when it does
// not parse.
std::vector<std::string> FlattenXml(std::string_view xml);

// The value of the first line for `path` ("/InvoiceData/invoiceNumber"), or
// "<none>" when no element has that path.
std::string FlatValue(const std::vector<std::string>& lines, std::string_view path);

// How many lines have exactly `path` (with or without a value).
int FlatCount(const std::vector<std::string>& lines, std::string_view path);

// The lines joined with newlines, for readable failure messages.
std::string JoinLines(const std::vector<std::string>& lines);

// A file of tests/nav/fixtures as bytes; empty when it cannot be read.
std::string ReadNavFixture(std::string_view name);

}  // namespace qnb::testing
