// How many read system calls the calling thread has made, from the
// kernel's own count (/proc/thread-self/io, "syscr"): what a file call costs
// below every layer of the program, where a wrapping file system cannot see
// (a read that loops inside one FileHandle::Read is several calls).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace qnb::testing {

// The thread's read system calls so far; nullopt where the system does not
// keep the count. The reading of the count is itself one read call, made
// after the count it returns was taken.
inline std::optional<uint64_t> ReadSyscalls() {
  int fd = ::open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[512];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  buf[n] = '\0';
  const char* p = std::strstr(buf, "syscr:");
  if (!p) return std::nullopt;
  return std::strtoull(p + 6, nullptr, 10);
}

// The read system calls `f` makes (the count's own reading left out).
template <class F>
std::optional<uint64_t> ReadSyscallsOf(F&& f) {
  auto before = ReadSyscalls();
  if (!before) return std::nullopt;
  f();
  auto after = ReadSyscalls();
  if (!after) return std::nullopt;
  return *after - *before - 1;
}

}  // namespace qnb::testing
