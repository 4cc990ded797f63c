// One operator's work as on a network share: the program on a demo
// installation, driven by a key script through login, an invoice header,
// five items and the posting, with each file call made QNB_FS_DELAY_US
// slower (0 and 300 us, a LAN round trip). Prints the file calls of each
// step (QNB_FS_STATS) and its time beside the goals:
//   the whole run in at most 1,000 calls;
//   at 300 us: login to the header menu within 150 ms, an item within
//   10 ms, the posting within 200 ms.
// Every run starts on a fresh copy of one demo installation on which a
// station has logged in once. The steps are
// timed as differences of runs that stop after them (the program ends when
// the script runs out), the best of QNB_BENCH_RUNS (3) each.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kLogin = "0001alma{ENTER}";
const std::string kHeader =
    "{ENTER}{ENTER}0001{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{UNTIL Jól írta}i";
const char* const kItems[5][2] = {{"10100001", "1"},
                                  {"10200001", "2"},
                                  {"10600001", "1"},
                                  {"10500001", "1"},
                                  {"10700001", "3"}};
const std::string kPosting = "{ESC}K{UNTIL M E G J}{ESC}";

struct Run {
  double ms = 0;
  long calls = 0;
  std::map<std::string, long> kinds;
};

// Runs the installation's launcher with the key script; the wall time and
// the counts the program wrote at exit.
Run RunScript(const std::string& dir, const std::string& script, int delay_us, bool* ok) {
  const std::string keys = dir + ".keys", stats = dir + ".stats";
  std::ofstream(keys) << script;
  fs::remove(stats);
  std::vector<std::string> env = {"STATION=1", "QNB_KEYS=" + keys, "QNB_FS_STATS=" + stats,
                                  "QNB_FS_DELAY_US=" + std::to_string(delay_us)};
  const std::string launcher = dir + "/qnb";
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execl(launcher.c_str(), launcher.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Run r;
  r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 99) {
    std::fprintf(stderr, "the program ended with %d instead of waiting for a key (script %s)\n",
                 WIFEXITED(status) ? WEXITSTATUS(status) : -1, keys.c_str());
    *ok = false;
  }
  std::ifstream in(stats);
  std::string kind;
  long n = 0;
  while (in >> kind >> n) {
    if (kind == "total") r.calls = n;
    else if (kind != "delay_us") r.kinds[kind] = n;
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string build = fs::path(argv[0]).parent_path().parent_path().string();
  const fs::path base = fs::temp_directory_path() / "qnb_share_bench";
  const std::string pristine = (base / "pristine").string(), dir = (base / "run").string();
  const char* runs_env = std::getenv("QNB_BENCH_RUNS");
  const int runs = runs_env ? std::max(1, std::atoi(runs_env)) : 3;
  fs::remove_all(base);
  fs::create_directories(base);
  // Made where the runs happen (its files name their own directory), then
  // kept aside as the copy every run starts from.
  std::string make = build + "/tools/qnbdemo init " + dir + " --program " + build +
                     "/src/shell/qnb_z624 > /dev/null";
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "qnbdemo failed: %s\n", make.c_str());
    return 1;
  }
  // A station has started on it once: what the first start of an
  // installation makes (the report folder's table) is there, as on a site.
  bool warm = true;
  RunScript(dir, kLogin, 0, &warm);
  if (!warm) return 1;
  fs::rename(dir, pristine);

  std::string items;
  for (const auto& it : kItems)
    items += std::string("{ENTER}") + it[0] + "{ENTER}{ENTER}{ENTER}{ENTER}" + it[1] + "{ENTER}i";
  const std::vector<std::string> scripts = {kLogin, kLogin + kHeader, kLogin + kHeader + items,
                                            kLogin + kHeader + items + kPosting};
  bool ok = true;
  for (int delay : {0, 300}) {
    std::vector<Run> best(scripts.size());
    for (size_t s = 0; s < scripts.size(); ++s) {
      best[s].ms = 1e18;
      for (int i = 0; i < runs; ++i) {
        fs::remove_all(dir);
        fs::copy(pristine, dir, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        Run r = RunScript(dir, scripts[s], delay, &ok);
        if (r.ms < best[s].ms) best[s] = r;
      }
    }
    const Run &login = best[0], &header = best[1], &item = best[2], &post = best[3];
    std::printf("== QNB_FS_DELAY_US=%d (best of %d)\n", delay, runs);
    std::printf("%-28s %8s %10s   %s\n", "step", "calls", "ms", "goal");
    std::printf("%-28s %8ld %10.1f   %s\n", "login to the header menu", login.calls, login.ms,
                delay == 300 ? "<= 150 ms" : "");
    std::printf("%-28s %8ld %10.1f\n", "invoice header", header.calls - login.calls,
                header.ms - login.ms);
    std::printf("%-28s %8.1f %10.1f   %s\n", "an item (mean of 5)", (item.calls - header.calls) / 5.0,
                (item.ms - header.ms) / 5, delay == 300 ? "<= 10 ms" : "");
    std::printf("%-28s %8ld %10.1f   %s\n", "posting", post.calls - item.calls, post.ms - item.ms,
                delay == 300 ? "<= 200 ms" : "");
    std::printf("%-28s %8ld %10.1f   %s\n", "whole run", post.calls, post.ms, "<= 1000 calls");
    std::printf("  calls of the whole run by kind:");
    for (const auto& [kind, n] : post.kinds) std::printf(" %s %ld", kind.c_str(), n);
    std::printf("\n");
  }
  fs::remove_all(base);
  return ok ? 0 : 1;
}
