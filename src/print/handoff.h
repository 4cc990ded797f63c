// The hand-off file as plain UTF-8 text, for a print queue that takes text.
//
// The hand-off file is code page 852 with the printer control bytes the
// forms write. Converted byte by byte with the table of HandoffToText:
//
//   byte 21 (the section sign of the invoice's legal line)   "§"
//   bytes 15, 18, 26, 14 (format, end of file, double width) removed
//   ESC and the byte after it (emphasis on and off)           removed
//   CR                                                        removed (LF ends a line)
//   LF, form feed 12, tab                                     kept
//   other bytes below 32, and 127                             removed
//   box drawing characters (│ ─ ║ ═ and their joins)          | - | = and +
//   blocks and shades (░ ▒ ▓ █ ▄ ▀ ■)                         #
//   the non-breaking space 255, the soft hyphen 240           " " and "-"
//   every other byte                                          its character in UTF-8
#pragma once

#include <string>
#include <string_view>

namespace qnb::print {

std::string HandoffToText(std::string_view cp852);

}  // namespace qnb::print
