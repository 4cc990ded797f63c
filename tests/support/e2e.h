// End-to-end runs of the program: a demo installation made once per test
// binary with tools/qnbdemo, the program started through the installation's
// launcher with a key script, and the screen log read back as snapshots.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qnb::testing {

// One snapshot of the screen log: its header line and the 25 rows (UTF-8).
struct Snapshot {
  int number = 0;
  int cursor_row = 0, cursor_col = 0;
  std::string mark;               // the text after the cursor position ({UNTIL ...})
  std::vector<std::string> rows;  // 25 rows

  // True when some row contains `text` (UTF-8).
  bool Shows(const std::string& text) const;
  // Row `r` (0-based), "" when out of range.
  std::string Row(int r) const;
};

// Parses a screen log; a malformed log gives the snapshots read so far.
std::vector<Snapshot> ParseScreenLog(const std::string& text);

struct RunResult {
  int exit_code = -1;
  std::string output;                // what the program wrote to stdout/stderr
  std::vector<Snapshot> snapshots;   // the screen log
  const Snapshot* Last() const { return snapshots.empty() ? nullptr : &snapshots.back(); }
  // The first snapshot showing `text`, nullptr when none does.
  const Snapshot* FirstShowing(const std::string& text) const;
};

// A demo installation in a fresh temporary directory (qnbdemo init with the
// given extra arguments), removed with the object.
class DemoInstallation {
 public:
  explicit DemoInstallation(const std::vector<std::string>& args = {"--articles", "60"});
  ~DemoInstallation();
  DemoInstallation(const DemoInstallation&) = delete;
  DemoInstallation& operator=(const DemoInstallation&) = delete;

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  const std::string& dir() const { return dir_; }

  // Runs DIR/qnb with the key script (UTF-8 text) and extra environment
  // (for example STATION); waits at most `timeout_ms`.
  RunResult Run(const std::string& keys, const std::map<std::string, std::string>& env = {},
                int timeout_ms = 30000) const;

 private:
  std::string dir_;
  std::string error_;
  bool ok_ = false;
};

// The build directory's tool or program path (QNB_BINARY_DIR + relative).
std::string BuiltPath(const std::string& relative);

// The records of a `qnbdbf list` output, each split at "|" (the record
// number first); lines of fewer than `min_fields` fields are left out.
std::vector<std::vector<std::string>> ListedRows(const std::string& listing, size_t min_fields);

}  // namespace qnb::testing
