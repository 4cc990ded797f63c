// Posting on one installation with 1, 2, 4 and 8 stations at once, as real
// processes: every invoice (5 lines, 5 articles shared by all stations) is
// one run of the program, entered through its key script and posted. Each
// run is timed from the posting lock (the KONYVEL row "03", taken right
// before KONYVELES) to the end of the run, the posting journal synced
// (fdatasync) on the way; a file system around the real one times, at the
// same time, how long the run holds the posting lock and the file locks of
// BIZTOMB, FORG and SZLAF.
//
//   invoices/s   every station's invoices over the time its postings took,
//                summed over the stations: the rate of stations that do
//                nothing but post, each posting waiting for the others'
//                locks as it does
//   runs/s       all the runs over the wall time, start-up and entry
//                included (for comparison)
//
// Goals on a 2-CPU machine: >= 50 invoices/s with the stations together,
// >= 1.6x from 1 to 2 stations, no drop from 2 to 8.
//
//   posting_bench [--invoices N]     (N invoices per station, 40 by default)
//
// QNB_BENCH_KEEP=1 leaves the installation (/tmp/qnb_posting_bench) behind.
//
// The program it runs is this binary itself in station mode ("--station"):
// the program with stand-ins of the print routines (they print nothing).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "data/catalog.h"
#include "data/engine.h"
#include "data/file_system.h"
#include "data/lock_contract.h"
#include "data/paths.h"
#include "data/routines.h"
#include "foundation/vars.h"
#include "shell/program_main.h"
#include "stock/posting_report.h"
#include "stock/print_hooks.h"

using namespace qnb;
using data::Value;

namespace {

double NowMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ---- Station mode: lock timing --------------------------------------------------

// What the run's locks held: milliseconds per lock, and when posting began.
struct LockClock {
  double posting_start = -1;
  std::map<std::string, double> held;   // "KONYVEL", "BIZTOMB", "FORG", "SZLAF"
  std::map<std::string, double> since;  // lock -> when it was taken
};
LockClock& Clock() {
  static LockClock c;
  return c;
}

// The lock a call on `path` at (offset, len) is, "" for others.
std::string LockName(const std::string& path, uint64_t offset, uint64_t len) {
  std::string base = path.substr(path.find_last_of('/') + 1);
  for (char& ch : base) ch = char(std::tolower((unsigned char)ch));
  // A record lock of KONYVEL (the posting lock is row "03"), not the open
  // mode's byte further on.
  if (base == "konyvel.dbf" && len == 1 && offset > data::locks::kRecordBase &&
      offset < data::locks::kRecordBase + data::locks::kFileLockLength)
    return "KONYVEL";
  if (offset != data::locks::kFileLockOffset || len != data::locks::kFileLockLength) return "";
  if (base == "biztomb.dbf") return "BIZTOMB";
  if (base == "forg.dbf") return "FORG";
  if (base == "szlaf.dbf") return "SZLAF";
  return "";
}

class TimedHandle : public data::FileHandle {
 public:
  TimedHandle(std::unique_ptr<data::FileHandle> h, std::string path)
      : h_(std::move(h)), path_(std::move(path)) {}
  // A lock still held here ends with the handle (see LocksEndWithClose).
  ~TimedHandle() override {
    if (!h_ || !h_->LocksEndWithClose()) return;
    LockClock& c = Clock();
    for (auto it = c.since.begin(); it != c.since.end();) {
      if (OwnLock(it->first)) {
        c.held[it->first] += NowMs() - it->second;
        it = c.since.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Whether `name` (a LockName) is a lock on this handle's file.
  bool OwnLock(const std::string& name) const {
    std::string base = path_.substr(path_.find_last_of('/') + 1);
    for (char& ch : base) ch = char(std::toupper((unsigned char)ch));
    return base == name + ".DBF";
  }
  int Read(uint64_t o, void* b, size_t n, size_t* got) override { return h_->Read(o, b, n, got); }
  int Write(uint64_t o, const void* b, size_t n, size_t* done) override {
    return h_->Write(o, b, n, done);
  }
  int Size(uint64_t* s) override { return h_->Size(s); }
  int Stat(data::FileInfo* i) override { return h_->Stat(i); }
  int Truncate(uint64_t s) override { return h_->Truncate(s); }
  int Sync() override { return h_->Sync(); }
  int MapFd() const override { return h_->MapFd(); }
  bool LocksEndWithClose() const override { return h_->LocksEndWithClose(); }
  int TryLock(uint64_t offset, uint64_t len, bool exclusive) override {
    int r = h_->TryLock(offset, len, exclusive);
    const std::string name = LockName(path_, offset, len);
    if (!name.empty()) {
      LockClock& c = Clock();
      if (name == "KONYVEL" && c.posting_start < 0) c.posting_start = NowMs();
      if (r == 0 && !c.since.count(name)) c.since[name] = NowMs();
    }
    return r;
  }
  int Unlock(uint64_t offset, uint64_t len) override {
    const std::string name = LockName(path_, offset, len);
    LockClock& c = Clock();
    if (!name.empty() && c.since.count(name)) {
      c.held[name] += NowMs() - c.since[name];
      c.since.erase(name);
    }
    return h_->Unlock(offset, len);
  }
  int TestLock(uint64_t offset, uint64_t len, bool* held) override {
    return h_->TestLock(offset, len, held);
  }

 private:
  std::unique_ptr<data::FileHandle> h_;
  std::string path_;
};

class TimedFileSystem : public data::FileSystem {
 public:
  explicit TimedFileSystem(data::FileSystem& base) : base_(base) {}
  int Open(const std::string& p, data::OpenFlags f, std::unique_ptr<data::FileHandle>* out) override {
    int r = base_.Open(p, f, out);
    if (r == 0) *out = std::make_unique<TimedHandle>(std::move(*out), p);
    return r;
  }
  int CreateNew(const std::string& p, std::unique_ptr<data::FileHandle>* out) override {
    int r = base_.CreateNew(p, out);
    if (r == 0) *out = std::make_unique<TimedHandle>(std::move(*out), p);
    return r;
  }
  int Remove(const std::string& p) override { return base_.Remove(p); }
  int Rename(const std::string& a, const std::string& b, bool r) override {
    return base_.Rename(a, b, r);
  }
  int Stat(const std::string& p, bool f, data::FileInfo* i) override { return base_.Stat(p, f, i); }
  int SetMode(const std::string& p, uint32_t m) override { return base_.SetMode(p, m); }
  int Access(const std::string& p, int how) override { return base_.Access(p, how); }
  int RealPath(const std::string& p, std::string* o) override { return base_.RealPath(p, o); }
  int ListDir(const std::string& d, std::vector<std::string>* n) override {
    return base_.ListDir(d, n);
  }
  int ListDirKinds(const std::string& d, std::vector<std::string>* n,
                   std::vector<data::EntryKind>* k) override {
    return base_.ListDirKinds(d, n, k);
  }
  int MakeDir(const std::string& p) override { return base_.MakeDir(p); }
  int SyncDir(const std::string& d) override { return base_.SyncDir(d); }
  bool CanMap() const override { return base_.CanMap(); }

 private:
  data::FileSystem& base_;
};

// The program with print stand-ins, its locks timed; at its end one line
// "posting_ms KONYVEL BIZTOMB FORG SZLAF" (milliseconds) is appended to
// QNB_BENCH_OUT.
int Station(int argc, char** argv) {
  return shell::ProgramMain(argc, argv, [](foundation::Runtime& rt) {
    static TimedFileSystem timed(data::FileSystem::Real());
    data::FileSystem::SetProcess(&timed);
    // The prints hand off at once (the "m" route asks nothing).
    stock::PrintHooks& hooks = stock::Printing(rt);
    auto handed_off = [](foundation::Runtime& r, const print::InvoicePrint&) {
      foundation::AssignOrCreatePublic(r, "KIMENT", Value::Char("m"));
      return data::Status::Ok();
    };
    hooks.invoice = handed_off;
    hooks.receipt = handed_off;
    hooks.document = [](foundation::Runtime&, std::string_view, bool, std::string_view) {
      return data::Status::Ok();
    };
    rt.con().AddEndHook([&rt] {
      const LockClock& c = Clock();
      const char* out = std::getenv("QNB_BENCH_OUT");
      if (!out || c.posting_start < 0) return;
      if (FILE* f = std::fopen(out, "a")) {
        auto held = [&](const char* n) {
          auto it = c.held.find(n);
          return it == c.held.end() ? 0.0 : it->second;
        };
        const stock::ReportCost& report = rt.State<stock::ReportCost>();
        std::fprintf(f, "%.3f %.3f %.3f %.3f %.3f %.3f %.3f\n", NowMs() - c.posting_start,
                     held("KONYVEL"), held("BIZTOMB"), held("FORG"), held("SZLAF"),
                     report.make_ms, report.store_ms);
        std::fclose(f);
      }
    });
  });
}

// ---- The benchmark --------------------------------------------------------------------

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "posting_bench: %s\n", what.c_str());
  std::exit(1);
}

const char* const kArticles[] = {"99950001", "99950002", "99950003", "99950004", "99950005"};

// Five articles in plenty in warehouse 01.
void AddArticles(const std::string& dir) {
  data::DosPaths paths;
  if (!paths.Configure("C=" + dir).ok()) Fail("drive");
  data::Engine e;
  e.SetPaths(&paths);
  auto append = [&](const char* table, const std::vector<std::pair<std::string, Value>>& v) {
    std::vector<std::string> ix;
    for (const data::IndexDef& d : data::FindLayout(table)->indexes)
      ix.push_back("C:\\vkt\\ntx\\" + d.file);
    if (!e.Use(std::string("C:\\vkt\\adat\\") + table, table, data::ShareMode::kShared, ix).ok() ||
        !e.AppendBlank().ok() || !e.ReplaceMany(v).ok() || !e.CloseArea().ok())
      Fail(std::string("cannot append to ") + table);
  };
  for (const char* code : kArticles) {
    append("ARUTOR", {{"ARUKOD", Value::Char(code)}, {"ARUNEV", Value::Char("MERES ARU")},
                      {"MIN_KOD", Value::Char("1")}, {"AFA_JEL", Value::Char("I")},
                      {"AFA_SZAZ", Value::Num(27)}, {"NYILV_AR", Value::Num(100)},
                      {"FOGY_AR", Value::Num(254)}, {"ME", Value::Char("db")}});
    append("KESZLET", {{"ARUKOD", Value::Char(code)}, {"RAKTAR", Value::Char("01")},
                       {"SAKT_ME", Value::Num(1e8)}, {"SAKT_ERT", Value::Num(1e10)}});
  }
}

std::string Keys() {
  std::string k = "0001alma{ENTER}{ENTER}{ENTER}0001{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{UNTIL Jól írta}i";
  for (const char* code : kArticles)
    k += std::string("{ENTER}") + code + "{ENTER}{ENTER}{ENTER}{ENTER}1{ENTER}i";
  return k + "{ESC}K{UNTIL M E G J}{ESC}";
}

// One program run of station `s` through the installation's launcher.
int RunOnce(const std::string& dir, const std::string& self, int s, const std::string& keys,
            const std::string& out) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv("QNB_PROGRAM", self.c_str(), 1);
    setenv("STATION", std::to_string(s).c_str(), 1);
    setenv("QNB_KEYS", keys.c_str(), 1);
    setenv("QNB_BENCH_OUT", out.c_str(), 1);
    setenv("QNB_SCREEN_LOG", (out + ".screen").c_str(), 1);
    if (std::freopen("/dev/null", "w", stdout) == nullptr ||
        std::freopen("/dev/null", "w", stderr) == nullptr)
      _exit(126);
    const std::string launcher = dir + "/qnb";
    execl(launcher.c_str(), launcher.c_str(), "--station", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Sample {
  double posting = 0, konyvel = 0, biztomb = 0, forg = 0, szlaf = 0;
  double make = 0, store = 0;  // the report document: made, stored
};

std::vector<Sample> ReadSamples(const std::string& file) {
  std::vector<Sample> out;
  std::ifstream in(file);
  Sample s;
  while (in >> s.posting >> s.konyvel >> s.biztomb >> s.forg >> s.szlaf >> s.make >> s.store)
    out.push_back(s);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--station") == 0) return Station(1, argv);
  int invoices = 40;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--invoices") == 0) invoices = std::max(1, std::atoi(argv[i + 1]));
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  const std::string build = std::filesystem::path(self).parent_path().parent_path().string();
  const std::string dir = (std::filesystem::temp_directory_path() / "qnb_posting_bench").string();
  std::filesystem::remove_all(dir);
  const std::string make = "QNB_CLOCK='2026-12-12 17:00:00' " + build + "/tools/qnbdemo init " +
                           dir + " --articles 60 > /dev/null";
  if (std::system(make.c_str()) != 0) Fail("qnbdemo failed: " + make);
  AddArticles(dir);
  const std::string keys = dir + "/keys.txt";
  std::ofstream(keys) << Keys();

  std::printf("== posting: 5-line invoices, %d per station, KONYVELES to the end of the run\n",
              invoices);
  std::printf("stations  invoices/s  runs/s  posting ms (median, p90)  locks held per invoice, ms"
              " (KONYVEL BIZTOMB FORG SZLAF)\n");
  double one = 0, two = 0, one_median = 0, one_make = 0, one_store = 0;
  struct Measured {
    double rate = 0, median = 0;
    double make = 0, store = 0;  // medians of the report document's parts
  };
  auto measure = [&](int stations) {
    std::vector<std::string> outs;
    std::vector<pid_t> pids;
    std::fflush(nullptr);  // nothing printed twice by the children
    const double start = NowMs();
    for (int s = 1; s <= stations; ++s) {
      outs.push_back(dir + "/times" + std::to_string(stations) + "_" + std::to_string(s));
      std::filesystem::remove(outs.back());
      pid_t pid = fork();
      if (pid == 0) {
        for (int i = 0; i < invoices; ++i) {
          std::filesystem::remove(outs.back() + ".screen");
          int code = RunOnce(dir, self, s, keys, outs.back());
          if (code != 1) {
            std::fprintf(stderr, "station %d, invoice %d: exit code %d; its screens: %s.screen\n",
                         s, i + 1, code, outs.back().c_str());
            _exit(1);
          }
        }
        _exit(0);
      }
      pids.push_back(pid);
    }
    bool ok = true;
    for (pid_t pid : pids) {
      int status = 0;
      waitpid(pid, &status, 0);
      ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    const double wall = NowMs() - start;
    if (!ok) Fail("a run did not post; the installation is left in " + dir);
    double rate = 0;
    std::vector<double> postings, makes, stores;
    Sample sum;
    for (const std::string& f : outs) {
      std::vector<Sample> samples = ReadSamples(f);
      if (int(samples.size()) != invoices) Fail("missing timings in " + f);
      double total = 0;
      for (const Sample& s : samples) {
        total += s.posting;
        postings.push_back(s.posting);
        makes.push_back(s.make);
        stores.push_back(s.store);
        sum.konyvel += s.konyvel;
        sum.biztomb += s.biztomb;
        sum.forg += s.forg;
        sum.szlaf += s.szlaf;
      }
      rate += invoices / (total / 1000);
    }
    std::sort(postings.begin(), postings.end());
    const double n = double(postings.size());
    std::printf("%8d  %10.1f  %6.1f  %8.2f, %8.2f            %.3f %.3f %.3f %.3f\n", stations,
                rate, n / (wall / 1000), postings[postings.size() / 2],
                postings[size_t(n * 0.9)], sum.konyvel / n, sum.biztomb / n, sum.forg / n,
                sum.szlaf / n);
    std::sort(makes.begin(), makes.end());
    std::sort(stores.begin(), stores.end());
    return Measured{rate, postings[postings.size() / 2], makes[makes.size() / 2],
                    stores[stores.size() / 2]};
  };
  for (int stations : {1, 2, 4, 8}) {
    const Measured m = measure(stations);
    const double rate = m.rate;
    if (stations == 1) one_median = m.median;
    if (stations == 1) one_make = m.make, one_store = m.store;
    if (stations == 1) one = rate;
    if (stations == 2) two = rate;
    if (stations == 8)
      std::printf("goals: >= 50 invoices/s together (%s), 2 stations / 1 = %.2f (>= 1.6), "
                  "8 stations / 2 = %.2f (>= 1)\n",
                  rate >= 50 ? "met" : "not met", two / one, rate / two);
  }
  // The invoice's report document (made, checked against the schema,
  // stored with its row) is part of every posting above: the same station
  // again with reporting off shows what it costs.
  {
    const std::string ini = dir + "/vkt/work/qnbnav.ini";
    std::ifstream in(ini);
    std::stringstream text;
    text << in.rdbuf();
    std::string t = text.str();
    const size_t at = t.find("reporting = on");
    if (at == std::string::npos) Fail("the demo's qnbnav.ini does not switch reporting on");
    t.replace(at, 14, "reporting = off");
    std::ofstream(ini, std::ios::trunc) << t;
    std::printf("== the same with reporting off\n");
    const Measured off = measure(1);
    std::printf("the report document, one station: made in %.3f ms (goal <= 1 ms: %s), stored "
                "with its row in %.3f ms (medians); the posting's median %.2f ms with it, "
                "%.2f ms without\n",
                one_make, one_make <= 1 ? "met" : "not met", one_store, one_median, off.median);
  }
  if (!std::getenv("QNB_BENCH_KEEP")) std::filesystem::remove_all(dir);
  return 0;
}
