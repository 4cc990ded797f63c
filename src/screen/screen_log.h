// The screen log of scripted runs: a text file of snapshots.
//
// A snapshot is the line
//   === screen N cursor R,C
// (with " {UNTIL text}" appended for the snapshot an {UNTIL} forces),
// followed by the 25 screen rows as UTF-8 text of 80 characters each (bytes
// below 32 as the PC glyphs, see data/codepage.h), and, when attributes are
// asked for, 25 more lines of 160 hexadecimal digits: the attribute bytes of
// each row. N counts from 1 in each run; the file is appended to and never
// truncated, so several runs can share one log.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "data/status.h"
#include "screen/screen.h"

namespace qnb::screen {

class ScreenLog {
 public:
  // Opens `path` for appending. kIo when it cannot be opened.
  static data::Result<std::unique_ptr<ScreenLog>> Open(const std::string& path, bool attrs);
  ~ScreenLog();
  ScreenLog(const ScreenLog&) = delete;
  ScreenLog& operator=(const ScreenLog&) = delete;

  // Appends a snapshot when the screen (characters, attributes, cursor)
  // differs from the last one written, or always when `force`. Returns true
  // when one was written.
  bool Snapshot(const Screen& screen, bool force, std::string_view label = {});
  int count() const { return count_; }

  // The snapshot text itself (without writing it), for tests and tools.
  static std::string Format(const Screen& screen, int n, bool attrs, std::string_view label);

 private:
  ScreenLog(std::FILE* f, bool attrs) : file_(f), attrs_(attrs) {}

  std::FILE* file_;
  bool attrs_;
  int count_ = 0;
  std::string last_cells_;
  int last_row_ = -1;
  int last_col_ = -1;
};

}  // namespace qnb::screen
