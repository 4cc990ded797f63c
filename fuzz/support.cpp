/*
 * Shared helpers for the fuzz targets: looking up a target by name in kTargets, a per-process
 * scratch directory removed at exit, writing bytes to a file, and aborting with a message when a
 * requirement fails.
 */
#include "targets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace qnb::fuzz {

// Linear search by exact name; returns nullptr when nothing matches, which callers must check.
Target FindTarget(std::string_view name) {
  for (const NamedTarget& t : kTargets)
    if (name == t.name) return t.run;
  return nullptr;
}

const std::string& ScratchDir() {
  static const std::string dir = [] {
    std::string base = "/dev/shm";
    struct stat st;
    // Falls back to TMPDIR, or /tmp when TMPDIR is unset or empty, if /dev/shm is not a directory.
    if (::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      const char* tmp = std::getenv("TMPDIR");
      base = tmp && *tmp ? tmp : "/tmp";
    }
    std::string d = base + "/qnb-fuzz-" + std::to_string(::getpid());
    std::filesystem::create_directories(d);
    // A static copy lets the captureless atexit lambda reach the path.
    static const std::string removed = d;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removed, ec);
    });
    return d;
  }();
  return dir;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Require(fd >= 0, "cannot write a scratch file");
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    Require(n > 0, "cannot write a scratch file");
    done += size_t(n);
  }
  ::close(fd);
}

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz target: %s\n", what);
  // Aborting rather than exiting makes the fuzzer or replay run report a crash.
  std::abort();
}

}  // namespace qnb::fuzz
