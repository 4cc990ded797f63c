// Code page 852 <-> Unicode and UTF-8.
//
// Text is code page 852 bytes everywhere inside the program and in every
// file; it becomes UTF-8 only on the terminal and in explicit exports. This
// header is the one place that knows the mapping:
//
//   * the text table: what each byte means as a character (bytes 0-127 are
//     ASCII, control characters included);
//   * the screen glyph table: what each byte looks like in a screen cell.
//     Bytes below 32 and 127 are drawn with the PC's glyphs (16 is a
//     right-pointing triangle, 24 an up arrow, ...), byte 0 and the
//     non-breaking space as a blank, the soft hyphen as a plain hyphen (a
//     terminal may draw a soft hyphen with no width). The terminal and the
//     screen log both draw through this table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "data/status.h"

namespace qnb::data {

// The character a code page 852 byte stands for in text.
char32_t Cp852ToUnicode(uint8_t byte);
// The character a screen cell holding `byte` shows.
char32_t Cp852ScreenGlyph(uint8_t byte);

// The code page 852 byte of a character; -1 when the code page has none.
// The screen glyphs of bytes below 32 are not text characters and give -1.
int UnicodeToCp852(char32_t ch);

// Appends the UTF-8 encoding of `ch` (which must be a valid code point).
void AppendUtf8(char32_t ch, std::string* out);

// Decodes one UTF-8 sequence starting at `*pos` and advances `*pos` past it.
// Returns false (advancing by one byte) on a malformed or truncated sequence.
bool DecodeUtf8(std::string_view s, size_t* pos, char32_t* ch);

// Code page 852 text to UTF-8 (control characters stay control characters).
std::string Cp852ToUtf8(std::string_view cp852);
// Code page 852 bytes as the screen shows them, one glyph per byte.
std::string Cp852ScreenToUtf8(std::string_view cp852);

enum class Unmappable {
  kReplace,  // a character the code page lacks (or a malformed sequence) becomes '?'
  kRefuse,   // ... is an error naming its byte offset
};
// UTF-8 text to code page 852. With kRefuse, the error is kInvalidArgument
// and its offset is that of the offending sequence in `utf8`.
Result<std::string> Utf8ToCp852(std::string_view utf8, Unmappable policy);

// Texts of the program's own, written in its UTF-8 source, as code page 852
// bytes. A character the code page lacks (or a malformed sequence) becomes
// '?'.
std::string Cp(std::string_view utf8);
// UTF-8 text that must map whole (demo and test data written into tables):
// the code page 852 bytes, or kInvalidArgument quoting the text when a
// character has no byte or a sequence is malformed.
Result<std::string> CpStrict(std::string_view utf8);

// Bytes shown in a report that must stay plain ASCII whatever the bytes are
// (names and keys read from damaged files): printable ASCII as it is, every
// other byte as \xNN.
std::string EscapeBytes(std::string_view bytes);
// Code page 852 text read from a file (an index key, a field) as a report
// shows it: each byte that stands for a character as that character in
// UTF-8, and only the control bytes (below 32, and 127) as \xNN, so that a
// key stays readable and on one line.
std::string Cp852ReportText(std::string_view cp852);
// `text` with every byte that is not part of a well-formed UTF-8 sequence
// written as \xNN, so that a message carrying bytes from a file prints as
// valid UTF-8.
std::string ValidUtf8(std::string_view text);

// Letter tests and simple case mapping over the whole code page (Latin-2
// letters included, so ő/Ő and ű/Ű too). Bytes that are no letters, and
// letters without a case partner in the code page (ß), map to themselves.
bool IsCp852Letter(uint8_t byte);
uint8_t Cp852Upper(uint8_t byte);
uint8_t Cp852Lower(uint8_t byte);

}  // namespace qnb::data
