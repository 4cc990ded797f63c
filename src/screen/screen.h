// The 80 x 25 text screen as a buffer of cells.
//
// Everything that draws (positioned output, fields, menus, the native window
// functions) writes cells here, never to the terminal. Each cell holds a code
// page 852 byte and a PC attribute byte (bits 0-2 foreground, 3 intensity,
// 4-6 background, 7 blink). The buffer remembers which cells changed since
// the display last took them, so a backend sends only those.
//
// Every writer clips: coordinates outside the grid are ignored, texts are cut
// at the right edge, nothing is ever written past the buffer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qnb::screen {

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;
inline constexpr uint8_t kDefaultAttr = 0x07;  // white on black

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = kDefaultAttr;
  bool operator==(const Cell&) const = default;
};

enum class CursorShape : uint8_t {
  kHidden,
  kNormal,  // underline: overwrite mode
  kBlock,   // insert mode
};

class Screen {
 public:
  Screen();

  static bool Inside(int row, int col) {
    return row >= 0 && row < kRows && col >= 0 && col < kCols;
  }

  // The cell at row, col; a blank default cell outside the grid.
  Cell At(int row, int col) const;

  // Single cells and texts. A text is written from col on and cut at the
  // right edge; a negative col skips the part left of the screen.
  void Put(int row, int col, uint8_t ch, uint8_t attr);
  void PutText(int row, int col, std::string_view cp852, uint8_t attr);
  void SetAttr(int row, int col, uint8_t attr);
  // Fills the rectangle top..bottom x left..right (inclusive, clipped).
  void Fill(int top, int left, int bottom, int right, uint8_t ch, uint8_t attr);
  void Clear(uint8_t attr = kDefaultAttr) { Fill(0, 0, kRows - 1, kCols - 1, ' ', attr); }

  // Cursor position (kept inside the grid) and shape.
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  void SetCursor(int row, int col);
  CursorShape cursor_shape() const { return cursor_shape_; }
  void SetCursorShape(CursorShape shape);

  // The whole screen as 4000 bytes: character, attribute, row by row.
  std::string Save() const;
  // Puts saved bytes back. A shorter text restores only the cells it covers;
  // an odd trailing byte and bytes past 4000 are ignored.
  void Restore(std::string_view saved);

  // Characters of a row (80 code page 852 bytes) and as UTF-8 screen glyphs.
  std::string RowText(int row) const;
  std::string RowUtf8(int row) const;
  // True when some row holds `cp852` (an empty text is always found).
  bool Shows(std::string_view cp852) const;

  // Change tracking. A write that leaves a cell as it was marks nothing.
  bool dirty(int row, int col) const { return dirty_[row][col]; }
  bool row_dirty(int row) const { return row_dirty_[row]; }
  bool any_dirty() const { return any_dirty_; }
  void ClearDirty();
  void MarkAllDirty();
  // Counts changes of cells, cursor position and cursor shape; equal
  // versions mean nothing changed in between.
  uint64_t version() const { return version_; }

 private:
  void Touch(int row, int col);

  std::array<std::array<Cell, kCols>, kRows> cells_;
  std::array<std::array<bool, kCols>, kRows> dirty_{};
  std::array<bool, kRows> row_dirty_{};
  bool any_dirty_ = false;
  int cursor_row_ = 0;
  int cursor_col_ = 0;
  CursorShape cursor_shape_ = CursorShape::kNormal;
  uint64_t version_ = 0;
};

}  // namespace qnb::screen
