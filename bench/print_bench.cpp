// The print layer's speed.
//
// The print preview viewer on long lists: the time from WLIST to the first
// screen waiting for a key on a 1,000,000-line list file, the slowest
// answer to a scroll key (each of them, over and over, the screen drawn
// each time), and the peak memory of the whole run for 10,000 and for
// 1,000,000 lines. Each list is viewed in a fresh process of this program
// (so the peak memory is that of the viewer alone). Goals: open within 1 s,
// every key within 5 ms, the same peak memory for both lengths.
//
// The invoice form: a 500-line invoice (500 articles, each line looked up)
// printed by SZ_NYOMT to printer 1 on the direct route, the printer being
// a file (QNB_LPT1); from the call to its return, the job chosen by a key
// that is there at once. Goal: under 100 ms.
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

#include "data/catalog.h"
#include "data/codepage.h"
#include "data/dbf.h"
#include "data/engine.h"
#include "data/paths.h"
#include "foundation/runtime.h"
#include "foundation/station.h"
#include "native/native.h"
#include "print/forms.h"
#include "print/viewer.h"
#include "screen/console.h"
#include "screen/display.h"
#include "screen/keys.h"

namespace {

using Clock = std::chrono::steady_clock;

// Fractional milliseconds, so that key answers well under 1 ms keep their digits in the "%.3f"
// output.
double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Keys for the viewer, timing the answer to each: from the moment a key is
// handed over to the next wait for one. Looks without waiting find nothing,
// so every redraw runs to its end.
class TimedKeys : public qnb::screen::KeySource {
 public:
  // `start` is taken in ViewOnce before the console and runtime are built, so open_ms also covers
  // building them.
  TimedKeys(std::vector<int> keys, Clock::time_point start)
      : keys_(std::move(keys)), start_(start) {}

  qnb::screen::KeyEvent Next(double timeout) override {
    if (timeout == 0) return qnb::screen::KeyEvent::Timeout();
    Clock::time_point now = Clock::now();
    // The first blocking wait is the viewer's first screen, so it sets open_ms. Each later wait
    // ends the answer to the key handed out just before it, and only the largest such gap is kept.
    if (given_ == 0) {
      open_ms = Ms(now - start_);
    } else {
      slowest_ms = std::max(slowest_ms, Ms(now - handed_));
    }
    // After the last key (Esc), a further wait gets kExhausted rather than a key, but that wait is
    // still timed above.
    if (given_ >= keys_.size()) return {qnb::screen::KeyEvent::Kind::kExhausted, 0, {}};
    // Read again after the bookkeeping, so the time spent in this method is not charged to the
    // next answer.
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

// Each round is the 16 mixed keys, then 25 Ctrl+PgDn and 25 Down, which makes 66 keys. Twenty
// rounds give 1320 timed keys, plus the closing Esc.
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

// VmHWM is the resident set's high-water mark in KiB for the whole process. The offset 6 skips
// "VmHWM:", and atol skips the blanks after it. The result is -1 when the line is not found.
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
  // Drive C is `dir` and the default directory is C:\work, so "lista.prn" resolves to
  // DIR/work/lista.prn, the file Measure wrote.
  if (!paths.Configure("C=" + dir).ok() || !paths.SetDefault("C:\\work").ok()) return 2;
  qnb::data::Engine db;
  db.SetPaths(&paths);
  const Clock::time_point start = Clock::now();
  auto keys = std::make_unique<TimedKeys>(ScrollKeys(), start);
  // The pointer stays valid because the console owns the key source for as long as `con` lives,
  // and it is read only after WLIST returns.
  TimedKeys* timed = keys.get();
  qnb::screen::ConsoleOptions co;
  qnb::screen::Console con(std::make_unique<qnb::screen::HeadlessDisplay>(), std::move(keys),
                           std::move(co));
  qnb::native::NativeOptions no;
  no.config_dir = "/nonexistent-qnb-config";
  qnb::native::Native nat(con, std::move(no));
  qnb::foundation::Runtime rt(con, nat, db);
  rt.State<qnb::foundation::StationSource>().number = [] { return qnb::data::Result<int>(3); };
  const bool ok = qnb::print::WLIST(rt, "lista.prn");
  // One line, "ok open slowest peak", in the order that Measure's fscanf expects. Peak memory is
  // read after WLIST returns, so it covers the whole viewing.
  std::printf("%d %.3f %.3f %ld\n", ok ? 1 : 0, timed->open_ms, timed->slowest_ms, PeakKb());
  return ok ? 0 : 1;
}

// Every line begins with CR LF, so the file opens with an empty line. The file ends with CR LF and
// Ctrl-Z (0x1A), the DOS end-of-text byte.
bool MakeList(const std::string& path, long lines) {
  std::ofstream out(path, std::ios::binary);
  std::string buf;
  buf.reserve(1 << 20);
  char head[32];
  for (long i = 1; i <= lines; ++i) {
    int n = std::snprintf(head, sizeof head, "\r\n %9ld ", i);
    buf.append(head, size_t(n));
    buf.append("TERMEK-AZONOSITO    ARUNEV A LISTABAN, HOSSZU SZOVEG     12345.00     99.50");
    // A line is under 100 bytes (13 for the number part plus the text). Flushing 200 bytes short
    // of 1 MiB therefore keeps `buf` within its reserve, and it never reallocates.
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

// Each length gets a fresh directory and a fresh child process. Any failure (no list, no pipe, a
// short or missing output line, or a child that reports 0) leaves ok false.
Result Measure(const std::string& self, const std::string& dir, long lines) {
  Result r;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/work");
  if (!MakeList(dir + "/work/lista.prn", lines)) return r;
  // The paths are single-quoted for the shell that popen runs.
  std::string cmd = "'" + self + "' --view-child '" + dir + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  int ok = 0;
  // ViewOnce returns 2 without printing when the paths cannot be set. fscanf then matches fewer
  // than 4 fields, and r.ok stays false.
  if (std::fscanf(p, "%d %lf %lf %ld", &ok, &r.open_ms, &r.slowest_ms, &r.peak_kb) == 4)
    r.ok = ok == 1;
  ::pclose(p);
  std::filesystem::remove_all(dir);
  return r;
}

// ---- The invoice form -----------------------------------------------------------

// A key that is always there: the output chooser's "n".
class AlwaysKey : public qnb::screen::KeySource {
 public:
  explicit AlwaysKey(int key) : key_(key) {}
  // A look that does not wait finds nothing, and every blocking wait gets the same key. So a
  // prompt that is asked again is answered 'n' again and nothing ever blocks.
  qnb::screen::KeyEvent Next(double timeout) override {
    if (timeout == 0) return qnb::screen::KeyEvent::Timeout();
    return qnb::screen::KeyEvent::Key(key_);
  }
  bool scripted() const override { return true; }

 private:
  int key_;
};

using Row = std::vector<std::pair<std::string, qnb::data::Value>>;

// Creates DIR/work/`file`.dbf from the catalogue's layout with `rows` and
// leaves it open under `alias` (with the layout's indexes unless `work`).
bool MakeTable(qnb::data::Engine& db, const std::string& dir, const std::string& layout_name,
               const std::string& file, const std::string& alias, const std::vector<Row>& rows,
               bool work) {
  // The table takes its fields from the catalogue layout. It is created as a file first and then
  // opened through the engine in the area chosen by Select(0).
  const qnb::data::TableLayout* layout = qnb::data::FindLayout(layout_name);
  if (!layout) return false;
  std::vector<qnb::data::FieldSpec> fields;
  for (const auto& f : layout->fields) fields.push_back({f.name, f.type, f.len, f.dec});
  if (!qnb::data::DbfTable::Create(dir + "/work/" + file + ".dbf", fields).ok()) return false;
  if (!db.Select(0).ok()) return false;
  // The two work tables (invoice and movement) are opened exclusive. The looked-up tables are
  // opened shared and get the layout's indexes.
  const auto mode = work ? qnb::data::ShareMode::kExclusive : qnb::data::ShareMode::kShared;
  if (!db.Use("C:\\work\\" + file, alias, mode).ok()) return false;
  for (const Row& row : rows) {
    if (!db.AppendBlank().ok()) return false;
    if (!db.ReplaceMany(row).ok() || !db.Unlock().ok()) return false;
  }
  // The indexes are built after every row is in, so each one is built once over the full table and
  // then attached together.
  if (!work) {
    std::vector<std::string> names;
    for (const auto& ix : layout->indexes) {
      names.push_back("C:\\work\\" + ix.file);
      if (!db.IndexOn(ix.key_expr, names.back()).ok()) return false;
    }
    if (!db.SetIndex(names).ok()) return false;
  }
  // A failed GoTop also counts as failure, so the table is left on its first row.
  return db.GoTop().ok();
}

struct InvoiceResult {
  bool ok = false;
  double best_ms = 0, worst_ms = 0;
  long bytes = 0;
};

// The tables are built once, then SZ_NYOMT runs `runs` times against them. The best and worst
// times are kept, and the size of the printer file comes from the last run only.
InvoiceResult PrintInvoice(const std::string& dir, int lines, int runs) {
  namespace fs = std::filesystem;
  using qnb::data::Value;
  InvoiceResult r;
  fs::remove_all(dir);
  fs::create_directories(dir + "/work");
  qnb::data::DosPaths paths;
  if (!paths.Configure("C=" + dir).ok() || !paths.SetDefault("C:\\work").ok()) return r;
  qnb::data::Engine db;
  db.SetPaths(&paths);
  auto text = [](const std::string& utf8) { return Value::Char(qnb::data::Cp(utf8)); };

  std::vector<Row> articles, movement;
  double net = 0, vat = 0;
  for (int i = 1; i <= lines; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "A%05d", i);
    articles.push_back({{"ARUKOD", text(code)},
                        {"ARUNEV", text(std::string("Cikk neve, hosszú megnevezés ") + code)},
                        {"IDNEV", text("Article")},
                        {"ME", text("db")},
                        {"MIN_KOD", text("1")},
                        {"VTSZ", text("8205400000")}});
    // The quantity is negative, from -1 to -7. For example, i = 3 gives qty -4 and price 103,
    // which adds -412 net and -111.24 VAT. Every fifth line also carries E_F_ERT -10.
    const double qty = -(i % 7 + 1), price = 100 + i;
    movement.push_back({{"ARUKOD", text(code)},
                        {"MENNY", Value::Num(qty)},
                        {"NFOGY_AR", Value::Num(price)},
                        {"E_F_ERT", Value::Num(i % 5 == 0 ? -10 : 0)},
                        {"AFA_SZAZ", Value::Num(27)},
                        {"AFA_JEL", text("I")}});
    // These sums fill the header's ARUERT/ADOAL1 and ARUAFA/ADO1, and net + vat fills FIZOSSZ, so
    // the header totals are the sums of the lines.
    net += qty * price;
    vat += qty * price * 0.27;
  }
  // The && chain stops at the first table that fails, and nothing is printed then.
  const bool made =
      MakeTable(db, dir, "ARUTOR", "arutor", "ARUTOR", articles, false) &&
      MakeTable(db, dir, "PARTNER", "partner", "PARTNER",
                {{{"PARTKOD", text("P001")}, {"PARTNEV", text("VEVŐ ÉS TÁRSA BT.")}}}, false) &&
      MakeTable(
          db, dir, "KOD", "kod", "KOD",
          {{{"SZOTARKOD", text("02")}, {"KOD", text("0001")}, {"MEGNEVEZES", text("Átutalással")}}},
          false) &&
      MakeTable(db, dir, "SZLAF", "w3sz__", "W3SZ__",
                {{{"RAKTAR", text("01")},
                  {"BIZ_SZAM", text("23000042")},
                  {"PARTNER", text("P001")},
                  {"FIZMOD", text("1")},
                  {"ARUERT", Value::Num(net)},
                  {"ARUAFA", Value::Num(vat)},
                  {"ADOAL1", Value::Num(net)},
                  {"ADO1", Value::Num(vat)},
                  {"FIZOSSZ", Value::Num(net + vat)}}},
                true) &&
      MakeTable(db, dir, "FORG", "w3f__", "W3F__", movement, true);
  if (!made) return r;

  qnb::screen::ConsoleOptions co;
  qnb::screen::Console con(std::make_unique<qnb::screen::HeadlessDisplay>(),
                           std::make_unique<AlwaysKey>('n'), std::move(co));
  qnb::native::NativeOptions no;
  no.config_dir = "/nonexistent-qnb-config";
  qnb::native::Native nat(con, std::move(no));
  qnb::foundation::Runtime rt(con, nat, db);
  rt.State<qnb::foundation::StationSource>().number = [] { return qnb::data::Result<int>(3); };
  // V_AFA1 is 27, the same rate as every movement row's AFA_SZAZ.
  const std::vector<std::pair<const char*, Value>> settings = {
      {"T_ANSI", Value::Logical(false)}, {"T_CP852_S1", Value::Num(72)},
      {"T_CP852_S2", Value::Num(60)},    {"T_NY_DISZK", Value::Logical(false)},
      {"PT_PELDANY", Value::Num(1)},     {"V_K_E_L", text("PÉLDA KERESKEDŐ KFT.")},
      {"V_AFA1", Value::Num(27)},        {"W_FIZMOD", text("1")}};
  for (const auto& [name, v] : settings)
    if (!db.vars().DeclarePublic(name, v).ok()) return r;
  const std::string printer = dir + "/lpt1.prn";
  ::setenv("QNB_LPT1", printer.c_str(), 1);

  qnb::print::InvoicePrint p;
  p.invoice_table = "w3sz__";
  p.movement_table = "w3f__";
  p.title = qnb::data::Cp(" S Z Á M L A  ");
  for (int run = 0; run < runs; ++run) {
    // Removing the file before each run means the size read after the loop is that of one print,
    // not several appended.
    fs::remove(printer);
    const Clock::time_point start = Clock::now();
    const std::string out = qnb::print::SZ_NYOMT(rt, p);
    const double ms = Ms(Clock::now() - start);
    // The 'n' comes from AlwaysKey. Any other return ends the bench with ok false and skips the
    // cleanup below.
    if (out != "n") return r;
    // Best starts as the first run's time and then takes the minimum. Worst needs no seed because
    // the times are never negative.
    r.best_ms = run == 0 ? ms : std::min(r.best_ms, ms);
    r.worst_ms = std::max(r.worst_ms, ms);
  }
  std::error_code ec;
  // The error_code overload reports a missing file instead of throwing. ok needs a file that
  // exists and is not empty.
  r.bytes = long(fs::file_size(printer, ec));
  r.ok = !ec && r.bytes > 0;
  db.CloseAll();
  fs::remove_all(dir);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  // Child mode: the process that Measure starts through popen does only the viewing, so its peak
  // memory is the viewer's alone.
  if (argc == 3 && std::strcmp(argv[1], "--view-child") == 0) return ViewOnce(argv[2]);
  long lines = 1000000;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--lines") == 0) lines = std::atol(argv[i + 1]);
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  const std::string dir = (std::filesystem::temp_directory_path() / "qnb_print_bench").string();
  // Both measurements reuse `dir` because Measure clears it before and after each one. The
  // 10,000-line run goes first.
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

  // The invoice uses its own directory beside the viewer's. It prints 500 lines and runs 10 times.
  const InvoiceResult inv = PrintInvoice(dir + "_invoice", 500, 10);
  if (!inv.ok) {
    std::fprintf(stderr, "print_bench: the invoice was not printed\n");
    return 1;
  }
  std::printf("\n== invoice form\n");
  std::printf(
      "500-line invoice to a file : %9.1f ms best, %.1f ms worst of 10 (goal < 100 ms), "
      "%ld bytes\n",
      inv.best_ms, inv.worst_ms, inv.bytes);
  return 0;
}
