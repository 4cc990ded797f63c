// Table engine benchmarks on a 200,000-record article table with three
// indexes. Each figure is printed next to its goal as a ratio measured in
// the same run:
//   seek      cached SEEK rate against std::map::find on the same keys (>= 65%)
//   append    APPEND BLANK + REPLACE with three indexes kept current (>= 60,000/s)
//   scan      name substring scan against `grep -F` on the same file (>= 50%)
//   memory    peak resident memory of the process
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "data/catalog.h"
#include "data/engine.h"
#include "data/held_locks.h"
#include "data/scan.h"

using namespace qnb::data;

namespace {

// QNB_BENCH_ARTICLES overrides the table size for quick runs.
int Articles() {
  // A value that atoi reads as 0 or below, or no variable at all, keeps the default of 200,000
  // records; "5000" gives 5,000.
  const char* e = std::getenv("QNB_BENCH_ARTICLES");
  return e && std::atoi(e) > 0 ? std::atoi(e) : 200000;
}
// Read once during static initialization, before main runs; every benchmark and the summary line
// use this count.
const int kArticles = Articles();

// One table shared by all benchmarks. It is built in a fresh temporary directory, filled with
// kArticles random records and indexed, then reopened shared with its three indexes. codes keeps
// each record's code in append order, and map holds the same codes for the std::map comparison.
struct Fixture {
  std::string dir;
  DosPaths paths;
  Engine db;
  std::vector<std::string> codes;
  std::map<std::string, uint32_t> map;

  Fixture() {
    dir = (std::filesystem::temp_directory_path() / "qnb_engine_bench").string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Drive C is mapped onto the temporary directory and made the default, so Use("arutor") below
    // opens the file DbfTable::Create writes there.
    if (!paths.Configure("C=" + dir).ok() || !paths.SetDefault("C:\\").ok()) std::abort();
    db.SetPaths(&paths);
    const TableLayout* arutor = FindLayout("ARUTOR");
    std::vector<FieldSpec> specs;
    // The table gets the ARUTOR layout's fields as defined: name, type, length and decimals.
    for (const FieldDef& f : arutor->fields) specs.push_back({f.name, f.type, f.len, f.dec});
    Must(DbfTable::Create(dir + "/arutor.dbf", specs));
    Must(db.Use("arutor", "", ShareMode::kExclusive));
    // A fixed seed means every run builds the same codes and names, so results compare across
    // runs.
    std::mt19937 rng(42);
    const char* words[] = {"ALMA", "KORTE", "SZILVA", "CSAVAR", "ANYA", "ALATET", "KABEL",
                           "FESTEK", "ECSET", "LEC", "DESZKA", "SZEG", "RAGASZTO", "CSO"};
    for (int i = 0; i < kArticles; ++i) {
      char code[32];
      // Codes are eight digits with leading zeros, e.g. 42 becomes "00000042"; two records can
      // draw the same code.
      std::snprintf(code, sizeof code, "%08u", unsigned(rng() % 100000000));
      std::string name = std::string(words[rng() % 14]) + " " + words[rng() % 14] + " " +
                         std::to_string(i) + " TÍPUS";
      // The only name that contains VIZCSAP, ten records before the end. None of the words holds
      // it, so the name scan and grep each look for this one record.
      if (i == kArticles - 10) name = "KULONLEGES VIZCSAP";
      Must(db.AppendBlank());
      Must(db.ReplaceMany({{"ARUKOD", Value::Char(code)},
                           {"ARUNEV", Value::Char(name)},
                           {"VTSZ", Value::Char(std::to_string(rng() % 9999))},
                           {"FOGY_AR", Value::Num(double(rng() % 100000) / 100)}}));
      codes.push_back(code);
      // Keys are padded to 20 characters, as each lookup in BM_MapFind pads them. On a repeated
      // code, emplace keeps the first record number. Record numbers start at 1, so the i-th append
      // is record i+1.
      map.emplace(PadRight(code, 20), uint32_t(i + 1));
    }
    // The indexes are built after loading, so the appends above update none of them. Reopening
    // shared below with all three attached makes later appends keep them current.
    Must(db.IndexOn("ARUKOD", "arutor1"));
    Must(db.IndexOn("substr(arunev,1,25)", "arutor2"));
    Must(db.IndexOn("vtsz", "arutor3"));
    Must(db.CloseArea());
    Must(db.Use("arutor", "", ShareMode::kShared, {"arutor1", "arutor2", "arutor3"}));
  }
  // The static fixture is destroyed at process exit, which removes the table and its indexes.
  ~Fixture() { std::filesystem::remove_all(dir); }

  // Any setup or benchmark step that fails ends the process with abort, so no timing is reported
  // over a broken table.
  static void Must(const Status& s) {
    if (!s.ok()) {
      std::fprintf(stderr, "setup failed: %s\n", s.ToString().c_str());
      std::abort();
    }
  }
};

// Built on the first call; main makes that call before any benchmark, so the load is not timed.
Fixture& F() {
  static Fixture f;
  return f;
}

void BM_SeekIndexed(benchmark::State& state) {
  Fixture& f = F();
  // Seed 7 is also used by BM_SeekIndexedKept and BM_MapFind, so all three look up the same
  // sequence of codes.
  std::mt19937 rng(7);
  // Order 1 is the first index passed to Use, arutor1 on ARUKOD.
  Fixture::Must(f.db.SetOrder(1));
  for (auto _ : state) {
    const std::string& c = f.codes[rng() % f.codes.size()];
    Fixture::Must(f.db.Seek(Value::Char(c)));
    // Every code was stored, so a seek that fails aborts the run instead of timing a different
    // path.
    if (!f.db.cur().found()) std::abort();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SeekIndexed)->MinTime(1.0);

// The same seeks as the program makes them: it keeps an index's read lock
// between reads (100 calls at a time, then 20 calls not).
void BM_SeekIndexedKept(benchmark::State& state) {
  Fixture& f = F();
  std::mt19937 rng(7);
  Fixture::Must(f.db.SetOrder(1));
  // Switched off after the loop so the read-lock setting does not carry into the benchmarks that
  // follow.
  SetKeepReadLocks(true);
  for (auto _ : state) {
    const std::string& c = f.codes[rng() % f.codes.size()];
    Fixture::Must(f.db.Seek(Value::Char(c)));
    if (!f.db.cur().found()) std::abort();
  }
  SetKeepReadLocks(false);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SeekIndexedKept)->MinTime(1.0);

// A code that is not there: the seek that ends on "not found".
void BM_SeekMissing(benchmark::State& state) {
  Fixture& f = F();
  std::mt19937 rng(11);
  Fixture::Must(f.db.SetOrder(1));
  for (auto _ : state) {
    // With "X" appended the key has nine characters, so it never equals an eight-digit code and
    // each seek must end not found.
    std::string c = f.codes[rng() % f.codes.size()] + "X";
    Fixture::Must(f.db.Seek(Value::Char(c)));
    if (f.db.cur().found()) std::abort();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SeekMissing)->MinTime(1.0);

// SKIP 1 in code order, from the top to the end and again.
void BM_SkipIndexed(benchmark::State& state) {
  Fixture& f = F();
  Fixture::Must(f.db.SetOrder(1));
  Fixture::Must(f.db.GoTop());
  for (auto _ : state) {
    // At eof the position wraps to the top, so each iteration is a real one-record skip.
    if (f.db.cur().eof()) Fixture::Must(f.db.GoTop());
    Fixture::Must(f.db.Skip(1));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SkipIndexed)->MinTime(1.0);

void BM_MapFind(benchmark::State& state) {
  Fixture& f = F();
  std::mt19937 rng(7);
  for (auto _ : state) {
    const std::string& c = f.codes[rng() % f.codes.size()];
    // The padding sits inside the loop as well, so the map pays for building the same key form the
    // seek uses.
    auto it = f.map.find(PadRight(c, 20));
    benchmark::DoNotOptimize(it);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MapFind)->MinTime(1.0);

void BM_AppendThreeIndexes(benchmark::State& state) {
  Fixture& f = F();
  // Codes "N0", "N1" and so on cannot equal the eight-digit codes. The 20,000 records stay in the
  // table, so in registration order the scan and grep benchmarks run over kArticles + 20,000
  // records.
  int n = 0;
  for (auto _ : state) {
    Fixture::Must(f.db.AppendBlank());
    Fixture::Must(f.db.ReplaceMany({{"ARUKOD", Value::Char("N" + std::to_string(n))},
                                    {"ARUNEV", Value::Char("UJ CIKK " + std::to_string(n))},
                                    {"VTSZ", Value::Char(std::to_string(n % 977))}}));
    ++n;
  }
  // Releases the locks the area holds after the appends, before the next benchmark reads the file.
  Fixture::Must(f.db.Unlock());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendThreeIndexes)->Iterations(20000);

void BM_NameScan(benchmark::State& state) {
  Fixture& f = F();
  // The scanner is opened on the file path rather than through the engine's open area.
  auto scanner = TableScanner::Open(f.dir + "/arutor.dbf");
  if (!scanner.ok()) std::abort();
  int field = scanner->table().FieldIndex("ARUNEV");
  for (auto _ : state) {
    auto r = scanner->FindContaining(field, "vizcsap", 0, true);
    if (!r.ok()) std::abort();
    benchmark::DoNotOptimize(*r);
  }
}
BENCHMARK(BM_NameScan)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_GrepF(benchmark::State& state) {
  Fixture& f = F();
  // Each call starts a new process, so grep's time includes process start-up; -c and the redirect
  // to /dev/null keep output out of the measurement.
  std::string cmd = "grep -F -c 'VIZCSAP' " + f.dir + "/arutor.dbf > /dev/null";
  for (auto _ : state) {
    int rc = std::system(cmd.c_str());
    benchmark::DoNotOptimize(rc);
  }
}
BENCHMARK(BM_GrepF)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps each run's time per iteration to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns_per_iter;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      ns_per_iter[r.benchmark_name()] = r.GetAdjustedRealTime() *
                                        (r.time_unit == benchmark::kMillisecond ? 1e6 : 1.0);
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  F();  // the setup is not measured
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.ns_per_iter;
  // Returns the first run whose name starts with prefix, or 0 when that run did not take place
  // (for example, filtered out); its summary line is then skipped.
  auto get = [&](const char* prefix) {
    for (auto& [k, v] : t)
      if (k.rfind(prefix, 0) == 0) return v;
    return 0.0;
  };
  // The slash in "BM_SeekIndexed/" keeps BM_SeekIndexedKept from matching that prefix.
  double seek = get("BM_SeekIndexed/"), kept = get("BM_SeekIndexedKept"), map = get("BM_MapFind"), append = get("BM_AppendThreeIndexes"),
         scan = get("BM_NameScan"), grep = get("BM_GrepF");
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  std::printf("\n== engine ratios (%d articles, 3 indexes)\n", kArticles);
  // The ratio is map time over seek time: 80 ns for the map and 100 ns for a seek print 80.0%,
  // above the 65% goal.
  if (seek > 0 && map > 0)
    std::printf("seek rate vs std::map::find : %5.1f%%   (goal >= 65%%)  %.0f ns vs %.0f ns\n",
                100.0 * map / seek, seek, map);
  if (kept > 0 && map > 0)
    std::printf("  with read locks kept      : %5.1f%%   (as the program seeks)  %.0f ns\n",
                100.0 * map / kept, kept);
  if (append > 0)
    std::printf("append with 3 indexes       : %7.0f records/s (goal >= 60000)\n", 1e9 / append);
  if (scan > 0 && grep > 0)
    std::printf("name scan vs grep -F        : %5.1f%%   (goal >= 50%%)  %.1f ms vs %.1f ms\n",
                100.0 * grep / scan, scan / 1e6, grep / 1e6);
  // The printed unit assumes ru_maxrss is in KiB, as it is on Linux.
  std::printf("peak memory                 : %ld KiB\n", ru.ru_maxrss);
  return 0;
}
