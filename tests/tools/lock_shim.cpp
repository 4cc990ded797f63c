// A preloaded library that makes byte-range locks misbehave the way some
// file systems do, on the lock test's scratch files only (a name with
// "qnb_lock_"), so that check-installation can be run against them:
//
//   QNB_TEST_LOCKS=ignore  every lock is granted and nothing is held; a look
//                          at the locks finds none (a file system that keeps
//                          no locks: each process is alone)
//   QNB_TEST_LOCKS=enolck  taking a lock fails with ENOLCK (an NFS mount
//                          whose lock service cannot be reached)
//
// Without the variable every call goes through unchanged.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using FcntlFn = int (*)(int, int, ...);

FcntlFn Next(const char* name) {
  void* f = dlsym(RTLD_NEXT, name);
  if (f == nullptr) f = dlsym(RTLD_NEXT, "fcntl");
  return reinterpret_cast<FcntlFn>(f);
}

bool IsScratch(int fd) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  return std::strstr(target, "qnb_lock_") != nullptr;
}

bool IsLockCall(int cmd) {
  return cmd == F_SETLK || cmd == F_SETLKW || cmd == F_GETLK || cmd == F_OFD_SETLK ||
         cmd == F_OFD_SETLKW || cmd == F_OFD_GETLK;
}

int Shim(FcntlFn next, int fd, int cmd, void* arg) {
  const char* mode = std::getenv("QNB_TEST_LOCKS");
  if (mode == nullptr || !IsLockCall(cmd) || !IsScratch(fd)) return next(fd, cmd, arg);
  auto* fl = static_cast<struct flock*>(arg);
  const bool get = cmd == F_GETLK || cmd == F_OFD_GETLK;
  if (std::strcmp(mode, "ignore") == 0) {
    if (get) fl->l_type = F_UNLCK;
    return 0;
  }
  if (std::strcmp(mode, "enolck") == 0 && !get && fl->l_type != F_UNLCK) {
    errno = ENOLCK;
    return -1;
  }
  return next(fd, cmd, arg);
}

}  // namespace

extern "C" int fcntl(int fd, int cmd, ...) {
  static FcntlFn next = Next("fcntl");
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return Shim(next, fd, cmd, arg);
}

extern "C" int fcntl64(int fd, int cmd, ...) {
  static FcntlFn next = Next("fcntl64");
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return Shim(next, fd, cmd, arg);
}
