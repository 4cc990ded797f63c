// The print preview viewer on long lists: the time from WLIST to the first
// screen waiting for a key on a 1,000,000-line list file, the slowest
// answer to a scroll key (each of them, over and over, the screen drawn
// each time), and the peak memory of the whole run for 10,000 and for
// 1,000,000 lines. Each list is viewed in a fresh process of this program
// (so the peak memory is that of the viewer alone). Goals: open within 1 s,
// every key within 5 ms, the same peak memory for both lengths.
//
//   print_bench [--lines N]   N lines for the long list (default 1,000,000)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "data/engine.h"
#include "data/paths.h"
#include "foundation/runtime.h"
#include "foundation/workfiles.h"
#include "native/native.h"
#include "print/viewer.h"
#include "screen/console.h"
#include "screen/display.h"
#include "screen/keys.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Keys for the viewer, timing the answer to each: from the moment a key is
// handed over to the next wait for one. Looks without waiting find nothing,
// so every redraw runs to its end.
class TimedKeys : public qnb::screen::KeySource {
 public:
  TimedKeys(std::vector<int> keys, Clock::time_point start)
      : keys_(std::move(keys)), start_(start) {}

  qnb::screen::KeyEvent Next(double timeout) override {
    if (timeout == 0) return qnb::screen::KeyEvent::Timeout();
    Clock::time_point now = Clock::now();
    if (given_ == 0) {
      open_ms = Ms(now - start_);
    } else {
      slowest_ms = std::max(slowest_ms, Ms(now - handed_));
    }
    if (given_ >= keys_.size()) return {qnb::screen::KeyEvent::Kind::kExhausted, 0, {}};
    handed_ = Clock::now();
    return qnb::screen::KeyEvent::Key(keys_[given_++]);
  }
  bool scripted() const override { return true; }

  double open_ms = 0;
  double slowest_ms = 0;

 private:
  std::vector<int> keys_;
  size_t given_ = 0;
  Clock::time_point start_;
  Clock::time_point handed_;
};

std::vector<int> ScrollKeys() {
  namespace k = qnb::screen;
  const int every[] = {k::kKeyDown,     k::kKeyUp,       k::kKeyPgDn,     k::kKeyPgUp,
                       k::kKeyCtrlPgDn, k::kKeyCtrlPgUp, k::kKeyCtrlEnd,  k::kKeyUp,
                       k::kKeyPgUp,     k::kKeyCtrlHome, k::kKeyRight,    k::kKeyCtrlRight,
                       k::kKeyEnd,      k::kKeyLeft,     k::kKeyCtrlLeft, k::kKeyHome};
  std::vector<int> keys;
  for (int round = 0; round < 20; ++round) {
    keys.insert(keys.end(), std::begin(every), std::end(every));
    for (int i = 0; i < 25; ++i) keys.push_back(k::kKeyCtrlPgDn);
    for (int i = 0; i < 25; ++i) keys.push_back(k::kKeyDown);
  }
  keys.push_back(k::kKeyEsc);
  return keys;
}

long PeakKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// The child: views DIR/work/lista.prn and prints "open slowest peak".
int ViewOnce(const std::string& dir) {
  qnb::data::DosPaths paths;
  if (!paths.Configure("C=" + dir).ok() || !paths.SetDefault("C:\\work").ok()) return 2;
  qnb::data::Engine db;
  db.SetPaths(&paths);
  const Clock::time_point start = Clock::now();
  auto keys = std::make_unique<TimedKeys>(ScrollKeys(), start);
  TimedKeys* timed = keys.get();
  qnb::screen::ConsoleOptions co;
  qnb::screen::Console con(std::make_unique<qnb::screen::HeadlessDisplay>(), std::move(keys),
                           std::move(co));
  qnb::native::NativeOptions no;
  no.config_dir = "/nonexistent-qnb-config";
  qnb::native::Native nat(con, std::move(no));
  qnb::foundation::Runtime rt(con, nat, db);
  rt.State<qnb::foundation::WorkFilesState>().station = [] { return qnb::data::Result<int>(3); };
  const bool ok = qnb::print::WLIST(rt, "lista.prn");
  std::printf("%d %.3f %.3f %ld\n", ok ? 1 : 0, timed->open_ms, timed->slowest_ms, PeakKb());
  return ok ? 0 : 1;
}

bool MakeList(const std::string& path, long lines) {
  std::ofstream out(path, std::ios::binary);
  std::string buf;
  buf.reserve(1 << 20);
  char head[32];
  for (long i = 1; i <= lines; ++i) {
    int n = std::snprintf(head, sizeof head, "\r\n %9ld ", i);
    buf.append(head, size_t(n));
    buf.append("TERMEK-AZONOSITO    ARUNEV A LISTABAN, HOSSZU SZOVEG     12345.00     99.50");
    if (buf.size() > (1 << 20) - 200) {
      out.write(buf.data(), std::streamsize(buf.size()));
      buf.clear();
    }
  }
  buf += "\r\n\x1a";
  out.write(buf.data(), std::streamsize(buf.size()));
  return bool(out);
}

struct Result {
  bool ok = false;
  double open_ms = 0, slowest_ms = 0;
  long peak_kb = 0;
};

Result Measure(const std::string& self, const std::string& dir, long lines) {
  Result r;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/work");
  if (!MakeList(dir + "/work/lista.prn", lines)) return r;
  std::string cmd = "'" + self + "' --view-child '" + dir + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  int ok = 0;
  if (std::fscanf(p, "%d %lf %lf %ld", &ok, &r.open_ms, &r.slowest_ms, &r.peak_kb) == 4)
    r.ok = ok == 1;
  ::pclose(p);
  std::filesystem::remove_all(dir);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--view-child") == 0) return ViewOnce(argv[2]);
  long lines = 1000000;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--lines") == 0) lines = std::atol(argv[i + 1]);
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  const std::string dir = (std::filesystem::temp_directory_path() / "qnb_print_bench").string();
  Result small = Measure(self, dir, 10000);
  Result big = Measure(self, dir, lines);
  if (!small.ok || !big.ok) {
    std::fprintf(stderr, "print_bench: the viewer did not run\n");
    return 1;
  }
  char big_name[32], small_name[32];
  std::snprintf(big_name, sizeof big_name, "%ld lines", lines);
  std::snprintf(small_name, sizeof small_name, "%d lines", 10000);
  std::printf("\n== print preview viewer\n");
  std::printf("open, %-20s : %9.1f ms (goal < 1000 ms)\n", big_name, big.open_ms);
  std::printf("open, %-20s : %9.1f ms\n", small_name, small.open_ms);
  std::printf("slowest key, %-13s : %9.3f ms (goal < 5 ms)\n", big_name, big.slowest_ms);
  std::printf("slowest key, %-13s : %9.3f ms\n", small_name, small.slowest_ms);
  std::printf("peak memory                : %ld KiB (%s) / %ld KiB (%s) (goal: the same)\n",
              small.peak_kb, small_name, big.peak_kb, big_name);
  return 0;
}
