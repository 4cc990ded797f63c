// The seam for the table browse (not built yet: it needs the engine's work
// areas).
//
// The browse will be a Console service like MENU TO: it draws rows of the
// current table between four corners with column headings, a heading
// separator and a column separator; arrows, PgUp/PgDn, Home/End,
// Ctrl-Home/Ctrl-End and Ctrl-PgUp/Ctrl-PgDn move; columns scroll sideways
// when they do not fit. It reads keys through Console::WaitKey and writes
// cells through Console::screen(), like READ and MENU TO, and reaches the
// table only through the interfaces below, so the engine plugs in without
// the screen layer knowing work areas.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qnb::screen {

// The rows the browse moves over: the current table in its order, with
// deleted and filtered records already stepped over.
class BrowseRows {
 public:
  virtual ~BrowseRows() = default;
  virtual void GoTop() = 0;
  virtual void GoBottom() = 0;
  // Moves by n rows (negative: back); returns how many it really moved.
  virtual long Skip(long n) = 0;
  virtual bool AtEof() const = 0;  // on the phantom record after the last
  virtual bool Empty() const = 0;
};

struct BrowseColumn {
  std::string heading;                // code page 852
  std::function<std::string()> text;  // the column's text on the current row
};

// The key-handler routine: called with the mode (0 idle, 1 top reached,
// 2 bottom reached, 3 empty table, 4 a key the browse does not handle) and
// the column number; returns 0 to end, 1 to continue, 2 to redraw and
// continue.
using BrowseHandler = std::function<int(int mode, int column)>;

}  // namespace qnb::screen
