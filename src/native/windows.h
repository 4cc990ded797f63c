// The window stack: up to 32 rectangular windows over the text screen, the
// screen under each kept in a 15000-byte save pool and put back when the
// window is removed; frames, fills, outline highlight, shadows and the
// window-system queries (QK).
//
// Windows are defined and removed in nested pairs: a definition pushes the
// cursor position and the previously current window on the position stack,
// a removal pops them. The geometry of the current window is what every
// drawing routine here uses; colours are the say attribute of the palette
// (palette.h).
//
// Limits end the program (see native.h, fatal stops): "Nincs szabad ablak
// sorszám" (a 33rd window), "Ablak memória megtelt !" (the pool is full even
// after compaction; the window table is listed on the screen first), "Ablak
// memória allokálás" (the pool cannot be allocated), "Hibás ablak sorszám"
// (a pool index out of range while compacting), "MODUL EXT_C1 : Stack full"
// and "MODUL EXT_C1 : Stack empty" (a removal without a definition).
#pragma once

#include <cstdint>
#include <string_view>

#include "native/native.h"

namespace qnb::native {

// 0: detect the display and set up the palette (palette.h), allocate the
// save pool if it is not allocated yet, free every window, empty the pool,
// shadows off. Non-zero: give the pool back (the next save allocates it
// again).
void ABLAK_INI(Native& n, int code);

// Makes window `number` current; numbers outside 0-31 are ignored.
void ABLAK_SEL(Native& n, int number);

// Defines a window and makes it current; returns its number. A negative top
// (left) centres it vertically (horizontally). ABLAK_DEFQ saves the screen
// under it, ABLAK_DEFW does not. The window may lie partly or wholly off the
// screen; cells off the screen save as blanks and are never written.
int ABLAK_DEFQ(Native& n, int top, int left, int height, int width);
int ABLAK_DEFW(Native& n, int top, int left, int height, int width);

// Removes window `number` (ABLAK_UNDQ puts the saved screen back first),
// then returns to the previous window and cursor position. A number outside
// 0-31 removes the current window, as selecting it is ignored.
void ABLAK_UNDQ(Native& n, int number);
void ABLAK_UNDW(Native& n, int number);

// Fills the whole current window (ABLAK_FILL) or its interior, one cell in
// from each side (ABLAK_FIL2), with `ch` in the say attribute.
void ABLAK_FILL(Native& n, uint8_t ch = ' ');
void ABLAK_FIL2(Native& n, uint8_t ch = ' ');

// Frames on the outline of the current window in the say attribute:
// single line (ABLAK_BOX) or double line (ABLAK_BOXX, ABLAK_BOXD).
void ABLAK_BOX(Native& n);
void ABLAK_BOXX(Native& n);
void ABLAK_BOXD(Native& n);
// Sets (true) or clears (false) the intensity bit of every outline cell,
// characters unchanged.
void ABLAK_BOXA(Native& n, bool bright = true);

// A window-system value (codes as below); 0 for other codes.
//   0 current window, 1 top, 2 left, 3 height, 4 width, 5 bottom row,
//   6 pool bytes in use, 7 pool size, 9 first free window (-1: none),
//   10 say attribute, 11 get attribute, 20/21 where the markup writer
//   stopped (row, next column), 22/23 screen rows/columns, 30 the shadow
//   switch (1/0), 31 position stack entries in use, 41 height - 2,
//   42 width - 2, 51 top + 1, 52 left + 1, 53 top + height - 2,
//   54 left + width - 2, 55 bottom - 1.
int QK(Native& n, int code);

// Shadow of a message, choice or help window whose shadow field is 1 (the
// caller made it one row and one column larger than its content): darkens
// the last row and column (attribute reduced to its low three bits) and
// shrinks the current window by one row and column. ShadowEnd grows it back
// before the removal, so the restore covers the shadow. Both do nothing for
// a window defined with the shadow switch off.
void ShadowBegin(Native& n);
void ShadowEnd(Native& n);

// Shows "ABORT : " and `message` on row 0, sounds the bell, empties the
// keyboard buffer, waits for a key and ends the program. `message` is code
// page 852.
[[noreturn]] void FatalStop(Native& n, std::string_view message);

}  // namespace qnb::native
