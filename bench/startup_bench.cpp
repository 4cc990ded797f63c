// Start-up of the program on a demo installation with 200,000 articles: the
// time from launch to the header menu being on screen (the run ends there:
// the key script logs in and stops) and the peak memory of the process,
// next to starting `cat` the same way. Goals: under 50 ms and under 16 MB.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Run {
  double ms = 0;
  long max_rss_kb = 0;
  int code = -1;
};

// Runs argv with extra environment; wall time and the child's peak memory.
Run Measure(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  Run r;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  r.max_rss_kb = ru.ru_maxrss;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::string build = std::filesystem::path(argv[0]).parent_path().parent_path().string();
  std::string dir = (std::filesystem::temp_directory_path() / "qnb_startup_bench").string();
  const char* n = std::getenv("QNB_BENCH_ARTICLES");
  std::string articles = n ? n : "200000";
  std::filesystem::remove_all(dir);
  std::string make = build + "/tools/qnbdemo init " + dir + " --articles " + articles +
                     " --program " + build + "/src/shell/qnb_z624 > /dev/null";
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "qnbdemo failed: %s\n", make.c_str());
    return 1;
  }
  std::string keys = dir + "/keys.txt";
  std::ofstream(keys) << "0001alma{ENTER}";
  std::vector<std::string> env = {"STATION=1", "QNB_KEYS=" + keys};
  const int kRuns = 5;
  Run best_prog, best_cat;
  best_prog.ms = best_cat.ms = 1e9;
  for (int i = 0; i < kRuns; ++i) {
    Run p = Measure({dir + "/qnb"}, env);
    if (p.code != 99) {
      std::fprintf(stderr, "the program ended with %d instead of waiting at the header\n", p.code);
      return 1;
    }
    if (p.ms < best_prog.ms) best_prog = p;
    Run c = Measure({"/bin/cat", "/dev/null"}, {});
    if (c.ms < best_cat.ms) best_cat = c;
  }
  std::printf("== start-up to the header menu (%s articles, best of %d)\n", articles.c_str(), kRuns);
  std::printf("program   : %7.1f ms  %6ld KiB peak   (goals: < 50 ms, < 16384 KiB)\n", best_prog.ms,
              best_prog.max_rss_kb);
  std::printf("cat       : %7.1f ms  %6ld KiB peak\n", best_cat.ms, best_cat.max_rss_kb);
  std::filesystem::remove_all(dir);
  return 0;
}
