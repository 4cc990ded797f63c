// Screen benchmarks on a real terminal: the ncursesw backend renders into a
// pseudo-terminal of 80 x 25 (TERM=xterm-256color) whose other side a
// thread keeps drained. Bytes are the backend's own count (display
// counters). Figures, printed at the end next to their baseline:
//   full redraw  time, bytes and cells to repaint a screen whose every cell
//                changed (a page of a browse), through the cell buffer and
//                the backend, against one plain write() of the same screen
//                as UTF-8 with its colour changes
//   keystroke    bytes, cells and time per key typed into a GET field,
//                from two READs that differ only in the number of keys
//
// The pseudo-terminal takes the place of standard input and output while
// the benchmarks run; the report goes to the real standard output after.
// Type-ahead checking of curses is turned off so that every key is drawn
// as it would be for a person typing (curses otherwise skips drawing while
// input is pending, and all keys of a READ are queued before it starts).
#include <benchmark/benchmark.h>
#include <curses.h>  // typeahead() only; the program itself never includes it
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/codepage.h"
#include "screen/clock.h"
#include "screen/console.h"
#include "screen/terminal.h"

using namespace qnb;
using namespace qnb::screen;

namespace {

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "screen_bench: %s\n", what.c_str());
  std::exit(1);
}

// The terminal side: a pseudo-terminal on fds 0 and 1, a drain thread.
struct Pty {
  int master = -1;
  int slave = -1;
  int saved_in = -1;
  int saved_out = -1;
  std::atomic<bool> stop{false};
  std::thread drain;

  void Open() {
    struct winsize ws = {};
    ws.ws_row = kRows;
    ws.ws_col = kCols;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) Die("openpty failed");
    std::fflush(stdout);
    saved_in = dup(0);
    saved_out = dup(1);
    if (dup2(slave, 0) < 0 || dup2(slave, 1) < 0) Die("dup2 failed");
    setenv("TERM", "xterm-256color", 1);
    drain = std::thread([this] {
      char buf[65536];
      while (!stop.load()) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        if (read(master, buf, sizeof buf) < 0) std::this_thread::yield();
      }
    });
  }

  // Keys as the terminal would send them.
  void Type(const std::string& bytes) const {
    size_t off = 0;
    while (off < bytes.size()) {
      ssize_t n = write(master, bytes.data() + off, bytes.size() - off);
      if (n <= 0) Die("writing keys failed");
      off += static_cast<size_t>(n);
    }
  }

  void Close() {
    std::fflush(stdout);
    // Let the last output arrive before the drain stops.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop = true;
    drain.join();
    dup2(saved_in, 0);
    dup2(saved_out, 1);
    close(master);
    close(slave);
  }
};

Pty g_pty;
Console* g_con = nullptr;

// Two full screens that differ in every cell, with the colours of a page
// (title rows, body, highlighted bar, legend).
std::string g_screens[2];
std::string g_plain[2];  // the same screens as UTF-8 with colour changes

uint8_t RowAttr(int r) {
  if (r < 4) return 0x1F;    // white on blue
  if (r == 12) return 0x70;  // the highlighted row
  if (r >= 23) return 0x30;  // black on cyan
  return 0x07;
}

void MakeScreens() {
  // Hungarian letters (two bytes of UTF-8), digits, box lines (three).
  auto letters = data::Utf8ToCp852(
      "árvíztűrőtükörfúrógépÁRVÍZTŰRŐTÜKÖRFÚRÓGÉP0123456789abcdefghijklmnopqrstuvwxyz═║─│",
      data::Unmappable::kRefuse);
  if (!letters.ok()) Die(letters.error().ToString());
  std::string alphabet;
  for (char ch : *letters) {
    if (alphabet.find(ch) == std::string::npos) alphabet += ch;
  }
  static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  // Random characters: no row or part of a row of one screen reappears in
  // the other, so curses can only send every cell (no scrolling or
  // character insertion shortcuts).
  std::mt19937 rng(1);
  std::vector<char> prev(static_cast<size_t>(kRows * kCols), 0);
  for (int k = 0; k < 2; ++k) {
    std::string cells;
    std::string plain = "\033[H";
    for (int r = 0; r < kRows; ++r) {
      uint8_t attr = RowAttr(r);
      plain += "\033[0;" + std::to_string(30 + kAnsi[attr & 7]) + ";" +
               std::to_string(40 + kAnsi[(attr >> 4) & 7]) + ((attr & 8) ? ";1" : "") + "m";
      std::string row;
      for (int c = 0; c < kCols; ++c) {
        char& last = prev[static_cast<size_t>(r * kCols + c)];
        char ch;
        do {
          ch = alphabet[rng() % alphabet.size()];
        } while (ch == last);
        last = ch;
        row += ch;
        cells += ch;
        cells += static_cast<char>(attr);
      }
      plain += data::Cp852ScreenToUtf8(row);
      if (r < kRows - 1) plain += "\r\n";
    }
    plain += "\033[0m";
    g_screens[k] = cells;
    g_plain[k] = plain;
  }
}

void BM_FullRedraw(benchmark::State& state) {
  Console& con = *g_con;
  int k = 0;  // the screen shown; each iteration shows the other one
  con.RestoreScreen(g_screens[0]);
  con.Refresh();
  DisplayCounters before = con.display_counters();
  for (auto _ : state) {
    k ^= 1;
    con.RestoreScreen(g_screens[k]);
    con.Refresh();
  }
  DisplayCounters after = con.display_counters();
  double n = static_cast<double>(state.iterations());
  state.counters["bytes"] = static_cast<double>(after.bytes - before.bytes) / n;
  state.counters["cells"] = static_cast<double>(after.cells - before.cells) / n;
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_PlainWrite(benchmark::State& state) {
  int k = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    k ^= 1;
    const std::string& s = g_plain[k];
    size_t off = 0;
    while (off < s.size()) {
      ssize_t w = write(1, s.data() + off, s.size() - off);
      if (w <= 0) Die("plain write failed");
      off += static_cast<size_t>(w);
    }
    bytes += s.size();
  }
  state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// One READ of a 60-character field: `keys` typed letters (Hungarian ones
// among them, sent as UTF-8 like a terminal does), then ENTER.
void BM_ReadField(benchmark::State& state) {
  Console& con = *g_con;
  const int keys = static_cast<int>(state.range(0));
  // The letters one by one, each as the terminal sends it (1 or 2 bytes).
  const std::string letters = "árvíztűrő tükörfúrógép ";
  std::vector<std::string> chars;
  for (size_t p = 0; p < letters.size(); ++p) {
    if ((static_cast<unsigned char>(letters[p]) & 0xC0) == 0x80)
      chars.back() += letters[p];
    else
      chars.emplace_back(1, letters[p]);
  }
  std::string typed;
  for (int i = 0; i < keys; ++i) typed += chars[static_cast<size_t>(i) % chars.size()];
  typed += "\r";
  con.Clear();
  con.SayText(10, 4, "Nev:");
  DisplayCounters total;
  for (auto _ : state) {
    data::Value v = data::Value::Char(std::string(60, ' '));
    con.Get(GetField::Bound(10, 10, &v, std::string(60, 'X')));
    con.Refresh();  // the field as placed: not part of the typing
    g_pty.Type(typed);
    DisplayCounters before = con.display_counters();
    auto t0 = std::chrono::steady_clock::now();
    con.Read();
    auto t1 = std::chrono::steady_clock::now();
    DisplayCounters after = con.display_counters();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    total.bytes += after.bytes - before.bytes;
    total.cells += after.cells - before.cells;
    total.flushes += after.flushes - before.flushes;
    benchmark::DoNotOptimize(v);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["bytes"] = static_cast<double>(total.bytes) / n;
  state.counters["cells"] = static_cast<double>(total.cells) / n;
  state.counters["flushes"] = static_cast<double>(total.flushes) / n;
}
BENCHMARK(BM_ReadField)
    ->Arg(5)
    ->Arg(45)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

// What the backend's byte counter costs per flush: it reads the process's
// write total twice (before and after the update).
void BM_CounterRead(benchmark::State& state) {
  for (auto _ : state) {
    std::FILE* f = std::fopen("/proc/self/io", "r");
    char line[128];
    long long v = 0;
    while (f && std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, "wchar:", 6) == 0) v = std::atoll(line + 6);
    }
    if (f) std::fclose(f);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_CounterRead)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

// Keeps each run's time and counters for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  SummaryReporter() : ConsoleReporter(OO_Tabular) {}
  struct Figures {
    double us = 0;
    std::map<std::string, double> counters;
  };
  std::map<std::string, Figures> runs;
  void ReportRuns(const std::vector<Run>& rs) override {
    for (const Run& r : rs) {
      Figures f;
      f.us = r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMillisecond ? 1e3 : 1.0);
      for (const auto& [k, c] : r.counters) f.counters[k] = c.value;
      runs[r.benchmark_name()] = f;
    }
    ConsoleReporter::ReportRuns(rs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MakeScreens();
  g_pty.Open();
  auto term = OpenTerminal(SystemClock());
  if (!term.ok()) {
    g_pty.Close();
    Die(term.error().ToString());
  }
  typeahead(-1);
  auto con =
      std::make_unique<Console>(std::move(term->display), std::move(term->keys), ConsoleOptions{});
  g_con = con.get();

  std::ostringstream out;
  SummaryReporter reporter;
  reporter.SetOutputStream(&out);
  reporter.SetErrorStream(&out);
  benchmark::RunSpecifiedBenchmarks(&reporter);

  con.reset();  // gives the terminal back
  g_pty.Close();

  std::fputs(out.str().c_str(), stdout);
  auto& t = reporter.runs;
  auto get = [&](const char* prefix) -> const SummaryReporter::Figures* {
    for (auto& [k, v] : t)
      if (k.rfind(prefix, 0) == 0) return &v;
    return nullptr;
  };
  const auto* redraw = get("BM_FullRedraw");
  const auto* plain = get("BM_PlainWrite");
  const auto* few = get("BM_ReadField/5");
  const auto* many = get("BM_ReadField/45");
  std::printf("\n== screen (80x25 on a pseudo-terminal, TERM=xterm-256color)\n");
  if (redraw && plain) {
    double rb = redraw->counters.at("bytes"), pb = plain->counters.at("bytes");
    std::printf("full redraw              : %7.1f us, %6.0f bytes, %4.0f cells\n", redraw->us, rb,
                redraw->counters.at("cells"));
    std::printf("plain write of the screen: %7.1f us, %6.0f bytes\n", plain->us, pb);
    std::printf("redraw vs plain write    : %5.2fx the time, %5.2fx the bytes\n",
                redraw->us / plain->us, rb / pb);
  }
  if (few && many) {
    double keys = 40;
    std::printf("keystroke in a GET field : %5.1f bytes, %4.2f cells, %5.1f us per key\n",
                (many->counters.at("bytes") - few->counters.at("bytes")) / keys,
                (many->counters.at("cells") - few->counters.at("cells")) / keys,
                (many->us - few->us) / keys);
    std::printf("  (a whole READ of 45 keys + ENTER: %.0f bytes, %.0f cells, %.0f flushes)\n",
                many->counters.at("bytes"), many->counters.at("cells"),
                many->counters.at("flushes"));
  }
  if (const auto* counter = get("BM_CounterRead")) {
    std::printf("byte counter (2 reads of /proc/self/io per flush): %.1f us of each flush\n",
                2 * counter->us);
  }
  return 0;
}
