/*
 * Counts what a headless flush would send: one flush per call that has changed cells, one cell for
 * each changed cell, then clears the marks.
 */
#include "screen/display.h"

namespace qnb::screen {

void HeadlessDisplay::Flush(Screen& screen) {
  if (!screen.any_dirty()) return;
  ++counters_.flushes;
  for (int r = 0; r < kRows; ++r) {
    if (!screen.row_dirty(r)) continue;
    for (int c = 0; c < kCols; ++c) counters_.cells += screen.dirty(r, c) ? 1 : 0;
  }
  screen.ClearDirty();
}

}  // namespace qnb::screen
