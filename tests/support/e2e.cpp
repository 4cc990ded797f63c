/*
 * Runs the program end to end and reads back its screens. DemoInstallation runs qnbdemo init into
 * its own temporary directory. Run puts the key script in a scratch directory, points QNB_KEYS and
 * QNB_SCREEN_LOG there, starts DIR/qnb with its output captured in a file, and turns the log into
 * Snapshots. ParseScreenLog opens a snapshot at each "=== screen" header and gives it the lines
 * that follow as rows.
 */
#include "support/e2e.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/processes.h"
#include "support/temp_dir.h"

namespace qnb::testing {

bool Snapshot::Shows(const std::string& text) const {
  for (const std::string& r : rows)
    if (r.find(text) != std::string::npos) return true;
  return false;
}

std::string Snapshot::Row(int r) const {
  return r >= 0 && r < int(rows.size()) ? rows[size_t(r)] : std::string();
}

std::vector<Snapshot> ParseScreenLog(const std::string& text) {
  std::vector<Snapshot> out;
  std::istringstream in(text);
  std::string line;
  Snapshot* cur = nullptr;
  while (std::getline(in, line)) {
    if (line.rfind("=== screen ", 0) == 0) {
      Snapshot s;
      int n = 0, r = 0, c = 0, used = 0;
      // %n records how many characters the header used, so `used` ends just after the column
      // number. A header with fewer than three numbers keeps the zero defaults but still opens a
      // snapshot.
      if (std::sscanf(line.c_str(), "=== screen %d cursor %d,%d%n", &n, &r, &c, &used) >= 3) {
        s.number = n;
        s.cursor_row = r;
        s.cursor_col = c;
        // The mark skips the one separator after the position, so "=== screen 3 cursor 4,5 {UNTIL
        // x}" gives "{UNTIL x}".
        if (used > 0 && size_t(used) < line.size()) s.mark = line.substr(size_t(used) + 1);
      }
      out.push_back(std::move(s));
      cur = &out.back();
      continue;
    }
    // Lines before the first header are dropped, and any line past the 25th row of a snapshot is
    // ignored.
    if (cur && cur->rows.size() < 25) cur->rows.push_back(line);
  }
  return out;
}

const Snapshot* RunResult::FirstShowing(const std::string& text) const {
  for (const Snapshot& s : snapshots)
    if (s.Shows(text)) return &s;
  return nullptr;
}

std::string BuiltPath(const std::string& relative) {
  const char* dir = std::getenv("QNB_BINARY_DIR");
#ifdef QNB_BINARY_DIR
  if (!dir) dir = QNB_BINARY_DIR;
#endif
  return std::string(dir ? dir : ".") + "/" + relative;
}

std::vector<std::vector<std::string>> ListedRows(const std::string& listing, size_t min_fields) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    // Empty fields between bars are kept, but a trailing bar adds no empty field, because getline
    // extracts nothing at the end; "7|a|" gives two fields.
    for (std::string x; std::getline(fields, x, '|');) f.push_back(x);
    if (f.size() >= min_fields) rows.push_back(f);
  }
  return rows;
}

DemoInstallation::DemoInstallation(const std::vector<std::string>& args) {
  // The pid keeps concurrent test binaries apart, and the counter keeps installations within one
  // process apart.
  static std::atomic<int> serial{0};
  dir_ = (std::filesystem::temp_directory_path() /
          ("qnbe2e." + std::to_string(getpid()) + "." + std::to_string(serial++)))
             .string();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
  std::string cmd = BuiltPath("tools/qnbdemo") + " init '" + dir_ + "' --program '" +
                    BuiltPath("src/shell/qnb_z624") + "'";
  for (const std::string& a : args) cmd += " '" + a + "'";
  std::string out;
  int rc = RunCommand(cmd + " 2>&1", &out);
  ok_ = rc == 0;
  if (!ok_) error_ = "qnbdemo failed (" + std::to_string(rc) + "): " + out;
}

DemoInstallation::~DemoInstallation() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

RunResult DemoInstallation::Run(const std::string& keys,
                                const std::map<std::string, std::string>& env,
                                int timeout_ms) const {
  RunResult result;
  TempDir work;
  std::string key_file = work.File("keys.txt"), log_file = work.File("screen.log"),
              out_file = work.File("out.txt");
  WriteFileBytes(key_file, keys);
  std::map<std::string, std::string> all = env;
  all["QNB_KEYS"] = key_file;
  all["QNB_SCREEN_LOG"] = log_file;
  if (!all.count("STATION")) all["STATION"] = "1";
  Spawned p = SpawnProgram({dir_ + "/qnb"}, all, dir_, out_file);
  // A timeout kills the program and gives exit code -1, but the output and the log written so far
  // are still read back.
  result.exit_code = WaitProgram(p, timeout_ms);
  result.output = ReadFileBytes(out_file);
  result.snapshots = ParseScreenLog(ReadFileBytes(log_file));
  return result;
}

}  // namespace qnb::testing
