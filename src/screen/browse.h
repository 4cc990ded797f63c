// The table browse: a window over the rows of the current table.
//
// Browse() shows the visible records of the current work area, in its
// controlling order, between four corners: heading rows, a heading
// separator row, then one data row per record, columns left to right with a
// column separator between them. The current record of the table is the
// cursor row at all times; the cursor cell (cursor row x current column) is
// shown in the enhanced colour, everything else in the standard one. When
// the browse ends the table stands on the cursor row's record.
//
// Keys the browse handles itself:
//   Up / Down              one row (the window scrolls at its edges)
//   PgUp / PgDn            one window of rows, the cursor keeping its row
//   Ctrl-PgUp / Ctrl-PgDn  the first / last record
//   Left / Right           previous / next column (columns scroll sideways
//                          when they do not all fit)
//   Home / End             the leftmost / rightmost column on screen
//   Ctrl-Home / Ctrl-End   the first / last column
//   Ctrl-Left / Ctrl-Right the columns pan by one, the cursor staying on
//                          screen
// A move that cannot move (Up on the first record, PgDn on the last, ...)
// calls the handler with mode 1 (top) or 2 (bottom). Every other key calls
// it with mode 4. Each time the browse is about to wait for a key, the
// window drawn, it calls mode 0 (idle), or mode 3 while the table has no
// visible record (movement keys then do nothing). The handler returns 0 to
// end the browse, 1 to continue, 2 to read the rows again and continue.
// After a return of 2 from the idle call the browse waits for a key before
// calling idle again (a handler that always asks for a redraw cannot spin).
// The handler may move the table (SKIP, GOTO, SEEK): whenever the record
// differs after a call the rows are read again as for 2, the cursor going to
// the row where that record is shown, if it is. The browse selects its work
// area again after each call. Without a handler ENTER and ESC end the
// browse and other keys are ignored. LASTKEY() tells the caller which key
// ended it.
//
// The window is drawn anew from the rows last read before every key wait,
// so whatever a handler drew inside it is covered again; the rows are read
// from the table only when the window moves or after a handler as above.
// The window is read only around the current record, with SKIP; the table
// is never read whole. Deleted (when hidden) and filtered records are
// stepped over by the engine. Everything is drawn into the console's cell
// buffer; keys come from Console::WaitKey, so a key script drives the
// browse like a keyboard.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "data/engine.h"
#include "data/status.h"
#include "screen/console.h"

namespace qnb::screen {

// Modes the handler is called with.
inline constexpr int kBrowseIdle = 0;
inline constexpr int kBrowseTop = 1;     // a move up or back could not move
inline constexpr int kBrowseBottom = 2;  // a move down or on could not move
inline constexpr int kBrowseEmpty = 3;   // idle, with no visible record
inline constexpr int kBrowseKey = 4;     // a key the browse does not handle
// What the handler returns.
inline constexpr int kBrowseEnd = 0;
inline constexpr int kBrowseContinue = 1;
inline constexpr int kBrowseRedraw = 2;

// Code page 852: "─┼─" and " │ ".
inline constexpr char kBrowseHeadingSeparator[] = "\xC4\xC5\xC4";
inline constexpr char kBrowseColumnSeparator[] = " \xB3 ";

// A handler in C++: (mode, column number from 1) -> 0, 1 or 2. An error
// ends the browse with that error.
using BrowseHandler = std::function<data::Result<int>(int mode, int column)>;

struct BrowseSpec {
  // Expression texts of the columns, evaluated in the browsed work area for
  // every row shown (fields, functions, registered routines: "TAKAR1(kod)").
  std::vector<std::string> columns;
  // Headings (code page 852); ";" breaks one into lines. A column without an
  // entry is headed by its expression text; "" heads it with nothing. With
  // no heading lines at all there is neither heading nor separator row.
  std::vector<std::string> headings;
  // Drawn on the row under the headings: under every column its last
  // character repeated, under each column separator the text itself (padded
  // with its last character or cut to the separator's width). "" draws no
  // separator row.
  std::string heading_separator = kBrowseHeadingSeparator;
  // Between two columns, on every row of the window.
  std::string column_separator = kBrowseColumnSeparator;
  // Pictures of the columns (TRANSFORM); missing or "" shows the plain value.
  std::vector<std::string> pictures;
  // The handler: a routine of data::RoutineRegistry::Global() called with
  // (mode, column) as numbers and returning a number, or, when the name is
  // empty, `handler`. Neither: the default (ENTER and ESC end).
  std::string handler_name;
  BrowseHandler handler;
};

// Runs the browse on the current work area of `db` inside top..bottom x
// left..right (inclusive) until the handler ends it. Each column is as wide
// as its heading or its value on the record the browse starts on, whichever
// is wider (at most the window's width); values of other rows are padded or
// cut to that width. The browse starts on the current record (the last one
// when the table stands after its end).
//
// Returns ok when the handler (or ENTER/ESC) ended the browse. Errors, with
// nothing drawn: kNotFound when the area holds no table, kInvalidArgument
// for corners outside the screen or a window with no room for a data row or
// no columns, kSyntax for a column that does not parse (the message names
// the column), kUndefined for a handler name that is not registered. Errors
// that end a running browse (the screen stays as drawn): a column that fails
// to evaluate on some row (the message names the column and its text), a
// handler that fails or returns something other than 0, 1 or 2, a table
// error while moving.
data::Status Browse(Console& con, data::Engine& db, int top, int left, int bottom, int right,
                    const BrowseSpec& spec);

// The same, with the arguments in the order of the run-time's browse call.
data::Status Browse(Console& con, data::Engine& db, int top, int left, int bottom, int right,
                    std::vector<std::string> columns, std::string handler_name,
                    std::vector<std::string> headings = {},
                    std::string heading_separator = kBrowseHeadingSeparator,
                    std::string column_separator = kBrowseColumnSeparator);

}  // namespace qnb::screen
