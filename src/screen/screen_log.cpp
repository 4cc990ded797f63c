/*
 * Appends text snapshots of a Screen to a file opened in append mode. Snapshot compares the Save
 * bytes and the cursor with the last written snapshot. Only on a difference, or when forced, does
 * it number the snapshot, format it with Format and flush it to the file.
 */
#include "screen/screen_log.h"

#include <cerrno>
#include <cstring>

namespace qnb::screen {

data::Result<std::unique_ptr<ScreenLog>> ScreenLog::Open(const std::string& path, bool attrs) {
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) {
    return data::MakeError(data::ErrorKind::kIo,
                           "cannot open the screen log: " + std::string(std::strerror(errno)),
                           path);
  }
  return std::unique_ptr<ScreenLog>(new ScreenLog(f, attrs));
}

ScreenLog::~ScreenLog() {
  if (file_) std::fclose(file_);
}

std::string ScreenLog::Format(const Screen& screen, int n, bool attrs, std::string_view label) {
  std::string out = "=== screen " + std::to_string(n) + " cursor " +
                    std::to_string(screen.cursor_row()) + "," + std::to_string(screen.cursor_col());
  if (!label.empty()) {
    out += " {UNTIL ";
    out += label;
    out += "}";
  }
  out += "\n";
  for (int r = 0; r < kRows; ++r) {
    out += screen.RowUtf8(r);
    out += "\n";
  }
  if (attrs) {
    static const char kHex[] = "0123456789ABCDEF";
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kCols; ++c) {
        uint8_t a = screen.At(r, c).attr;
        // Each attribute byte becomes two hex digits, high nibble first; for example, 0x1F gives
        // "1F".
        out += kHex[a >> 4];
        out += kHex[a & 15];
      }
      out += "\n";
    }
  }
  return out;
}

bool ScreenLog::Snapshot(const Screen& screen, bool force, std::string_view label) {
  std::string cells = screen.Save();
  // The count_ > 0 test makes the first snapshot always written, since the last_ fields hold no
  // earlier screen yet.
  if (!force && count_ > 0 && cells == last_cells_ && screen.cursor_row() == last_row_ &&
      screen.cursor_col() == last_col_) {
    return false;
  }
  ++count_;
  std::string text = Format(screen, count_, attrs_, label);
  std::fwrite(text.data(), 1, text.size(), file_);
  // Flushing after each snapshot hands the complete text to the system at once, so the log holds
  // every written screen even if the object is never destroyed.
  std::fflush(file_);
  last_cells_ = std::move(cells);
  last_row_ = screen.cursor_row();
  last_col_ = screen.cursor_col();
  return true;
}

}  // namespace qnb::screen
