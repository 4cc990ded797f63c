/*
 * Keeps the 80x25 cell grid together with dirty marks per cell, per row and for the whole screen,
 * and a version counter. Every writer goes through Put, which clips and returns early on an
 * unchanged cell, so Touch runs only on real changes. Fill, SetAttr and Restore all reuse Put. A
 * display reads the marks, draws the marked cells and then calls ClearDirty; MarkAllDirty forces a
 * full redraw.
 */
#include "screen/screen.h"

#include <algorithm>

#include "data/codepage.h"

namespace qnb::screen {

Screen::Screen() {
  // A new screen marks every cell dirty so that the first flush draws the whole blank grid, even
  // though no cell differs from its default.
  MarkAllDirty();
}

Cell Screen::At(int row, int col) const {
  if (!Inside(row, col)) return Cell{};
  return cells_[row][col];
}

void Screen::Touch(int row, int col) {
  dirty_[row][col] = true;
  row_dirty_[row] = true;
  any_dirty_ = true;
  ++version_;
}

void Screen::Put(int row, int col, uint8_t ch, uint8_t attr) {
  if (!Inside(row, col)) return;
  Cell& c = cells_[row][col];
  if (c.ch == ch && c.attr == attr) return;
  c.ch = ch;
  c.attr = attr;
  Touch(row, col);
}

void Screen::PutText(int row, int col, std::string_view cp852, uint8_t attr) {
  if (row < 0 || row >= kRows) return;
  for (size_t i = 0; i < cp852.size(); ++i) {
    // The column is widened to long so that col plus the index cannot overflow int before the
    // bounds checks. For example, col -3 with "abcde" skips a, b and c, then writes d and e at
    // columns 0 and 1.
    long c = static_cast<long>(col) + static_cast<long>(i);
    if (c >= kCols) break;
    if (c < 0) continue;
    Put(row, static_cast<int>(c), static_cast<uint8_t>(cp852[i]), attr);
  }
}

void Screen::SetAttr(int row, int col, uint8_t attr) {
  if (!Inside(row, col)) return;
  Put(row, col, cells_[row][col].ch, attr);
}

void Screen::Fill(int top, int left, int bottom, int right, uint8_t ch, uint8_t attr) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, kRows - 1);
  right = std::min(right, kCols - 1);
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) Put(r, c, ch, attr);
  }
}

void Screen::SetCursor(int row, int col) {
  row = std::clamp(row, 0, kRows - 1);
  col = std::clamp(col, 0, kCols - 1);
  if (row == cursor_row_ && col == cursor_col_) return;
  cursor_row_ = row;
  cursor_col_ = col;
  ++version_;
}

void Screen::SetCursorShape(CursorShape shape) {
  if (shape == cursor_shape_) return;
  cursor_shape_ = shape;
  ++version_;
}

std::string Screen::Save() const {
  std::string out;
  out.reserve(kRows * kCols * 2);
  for (const auto& row : cells_) {
    for (const Cell& c : row) {
      out.push_back(static_cast<char>(c.ch));
      out.push_back(static_cast<char>(c.attr));
    }
  }
  return out;
}

void Screen::Restore(std::string_view saved) {
  // The cell count is half the byte count, capped at 2000, and cell i goes to row i/80, column
  // i%80. With 4001 bytes, 2000 cells are restored and the odd byte is ignored.
  size_t cells = std::min<size_t>(saved.size() / 2, kRows * kCols);
  for (size_t i = 0; i < cells; ++i) {
    Put(static_cast<int>(i / kCols), static_cast<int>(i % kCols),
        static_cast<uint8_t>(saved[2 * i]), static_cast<uint8_t>(saved[2 * i + 1]));
  }
}

std::string Screen::RowText(int row) const {
  std::string out(kCols, ' ');
  if (row < 0 || row >= kRows) return out;
  for (int c = 0; c < kCols; ++c) out[c] = static_cast<char>(cells_[row][c].ch);
  return out;
}

std::string Screen::RowUtf8(int row) const {
  return data::Cp852ScreenToUtf8(RowText(row));
}

bool Screen::Shows(std::string_view cp852) const {
  for (int r = 0; r < kRows; ++r) {
    if (RowText(r).find(cp852) != std::string::npos) return true;
  }
  return false;
}

void Screen::ClearDirty() {
  // Clearing the marks leaves version_ alone, since nothing visible changed.
  for (auto& row : dirty_) row.fill(false);
  row_dirty_.fill(false);
  any_dirty_ = false;
}

void Screen::MarkAllDirty() {
  for (auto& row : dirty_) row.fill(true);
  row_dirty_.fill(true);
  any_dirty_ = true;
  ++version_;
}

}  // namespace qnb::screen
