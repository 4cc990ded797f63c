// The colour markup writer and the message row.
//
// Markup codes inside a code page 852 text:
//   "$" digit d   attribute = entry d of the current palette set
//   "$$"          as "$0"
//   "$" x         attribute = entry 0 of the set, then x is written
//   "~+" "~-" "~!"  set, clear, toggle the intensity bit
//   "~#"          swap foreground and background (intensity, blink stay)
//   "~~"          attribute = 7
//   "~=" digit d  entry d of the current set = the current attribute
//   "~" x         x is written
//   byte 234      blank the rest of the row, continue at column 0 of it
//   byte 240      the short signal, nothing written
//   "@" first     the text is written only while the trace switch is on
// A "$" or "~" at the end ends the text. The writer starts in the say
// attribute and leaves the say attribute at whatever the text ended with.
// Every character takes one cell; nothing wraps; cells off the screen are
// skipped (a text longer than the row is cut), the column still counts on.
#pragma once

#include <string_view>
#include <vector>

#include "native/native.h"

namespace qnb::native {

// Writes `text` with markup at the cursor, or at row, column. The cursor
// and QK(20)/QK(21) end where the writer stopped (the cursor kept on the
// screen).
void RGB_SAY(Native& n, std::string_view text);
void RGB_SAY(Native& n, int row, int col, std::string_view text);

// Visible characters of a markup text: every character the writer puts on
// the screen (byte 234 counts one; codes and byte 240 count nothing).
int RGB_LEN(std::string_view text);

// The visible characters themselves (byte 234 as a blank), for layout and
// hot keys.
std::string MarkupVisible(std::string_view text);

// Writes with markup; `bright` tells, by visible-character index, which
// characters get the intensity bit (nullptr: none). Nothing is written
// right of column `right` (byte 234 blanks up to it), so a text is cut at a
// window's frame. The stop position is in n.markup_row / n.markup_col.
void WriteMarkup(Native& n, int row, int col, std::string_view text,
                 const std::vector<bool>* bright = nullptr, int right = screen::kCols - 1);

// The message row (row 24): clears it and writes `text` (cut to 132
// characters) from column 0, or centred when it begins with byte 155. The
// row's attribute is the say attribute at the first use; afterwards it is
// the attribute the last text ended with, and each call makes it the say
// attribute before clearing.
void MSOR_24(Native& n, std::string_view text = {});
void MSOR(Native& n, std::string_view text = {});
// Writes `text` at `col` of the message row without clearing it.
void MSOR_IN(Native& n, int col, std::string_view text);
// Save/restore of the message row: 0 disarms and forgets, 1 arms, 2 saves
// the row once (armed and not yet saved), 3 puts a saved row back (armed
// and saved) and forgets it. Other codes do nothing.
void MSOR_24_SR(Native& n, int code);

}  // namespace qnb::native
