#include "data/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace qnb::data {

Error ErrorFromErrno(const std::string& what, const std::string& path) {
  Error e = MakeError(ErrorKind::kIo, what + ": " + std::strerror(errno), path);
  if (errno == ENOENT) {
    e.kind = ErrorKind::kNotFound;
    e.dos_code = kDosFileNotFound;
  } else if (errno == EACCES || errno == EPERM) {
    e.dos_code = kDosAccessDenied;
  } else if (errno == EMFILE || errno == ENFILE) {
    e.dos_code = kDosTooManyOpen;
  }
  return e;
}

namespace {

Error IoError(const std::string& what, const std::string& path) { return ErrorFromErrno(what, path); }

}  // namespace

File::~File() { Close(); }

File::File(File&& o) noexcept : fd_(o.fd_), writable_(o.writable_), path_(std::move(o.path_)) {
  o.fd_ = -1;
}

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    Close();
    fd_ = o.fd_;
    writable_ = o.writable_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
  }
  return *this;
}

Result<File> File::Open(const std::string& path, OpenFlags flags) {
  int oflags = O_CLOEXEC;
  switch (flags) {
    case OpenFlags::kReadOnly: oflags |= O_RDONLY; break;
    case OpenFlags::kReadWrite: oflags |= O_RDWR; break;
    case OpenFlags::kCreate: oflags |= O_RDWR | O_CREAT; break;
    case OpenFlags::kTruncate: oflags |= O_RDWR | O_CREAT | O_TRUNC; break;
  }
  // Without access-time updates: on a file that is written all the time every
  // read would otherwise dirty the inode. Only the owner may ask for that.
  int fd = ::open(path.c_str(), oflags | O_NOATIME, 0666);
  if (fd < 0 && errno == EPERM) fd = ::open(path.c_str(), oflags, 0666);
  if (fd < 0) return IoError("cannot open file", path);
  File f;
  f.fd_ = fd;
  f.writable_ = flags != OpenFlags::kReadOnly;
  f.path_ = path;
  return f;
}

void File::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Status File::ReadSome(uint64_t offset, void* buf, size_t n, size_t* got) const {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd_, static_cast<char*>(buf) + done, n - done, off_t(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return IoError("read failed", path_);
    }
    if (r == 0) break;
    done += size_t(r);
  }
  *got = done;
  return Status::Ok();
}

Status File::ReadAt(uint64_t offset, void* buf, size_t n) const {
  size_t got = 0;
  QNB_RETURN_IF_ERROR(ReadSome(offset, buf, n, &got));
  if (got != n)
    return MakeError(ErrorKind::kCorrupt, "file ends before the expected data", path_,
                     int64_t(offset + got));
  return Status::Ok();
}

Status File::WriteAt(uint64_t offset, const void* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t r =
        ::pwrite(fd_, static_cast<const char*>(buf) + done, n - done, off_t(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      Error e = IoError("write failed", path_);
      e.dos_code = kDosWriteFault;
      return e;
    }
    done += size_t(r);
  }
  return Status::Ok();
}

Result<uint64_t> File::Size() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return IoError("cannot read file size", path_);
  return uint64_t(st.st_size);
}

Status File::Truncate(uint64_t size) {
  if (::ftruncate(fd_, off_t(size)) != 0) return IoError("cannot truncate file", path_);
  return Status::Ok();
}

Status File::Sync() {
  if (::fdatasync(fd_) != 0) return IoError("cannot flush file", path_);
  return Status::Ok();
}

Status File::TryLock(uint64_t offset, uint64_t len, LockMode mode) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  // A shared lock needs a readable descriptor, an exclusive one a writable
  // descriptor; a read-only File takes its "exclusive" locks as shared ones.
  fl.l_type = (mode == LockMode::kExclusive && writable_) ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(offset);
  fl.l_len = off_t(len);
  while (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) {
      Error e = MakeError(ErrorKind::kLockBusy, "lock held by another user", path_,
                          int64_t(offset));
      return e;
    }
    return IoError("lock failed", path_);
  }
  return Status::Ok();
}

Status File::LockWait(uint64_t offset, uint64_t len, LockMode mode, int wait_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  int pause_us = 50;
  for (;;) {
    Status s = TryLock(offset, len, mode);
    if (s.ok() || s.kind() != ErrorKind::kLockBusy) return s;
    if (std::chrono::steady_clock::now() >= deadline) return s;
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us));
    pause_us = std::min(pause_us * 2, 5000);
  }
}

Status File::Unlock(uint64_t offset, uint64_t len) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(offset);
  fl.l_len = off_t(len);
  while (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
    if (errno == EINTR) continue;
    return IoError("unlock failed", path_);
  }
  return Status::Ok();
}

// ---- LockSet ----

Status LockSet::Acquire(uint64_t offset, uint64_t len, LockMode mode) {
  for (const Range& r : ranges_)
    if (r.offset == offset && r.len == len && r.mode == mode) {
      ranges_.push_back({offset, len, mode});
      return Status::Ok();
    }
  // A shared request inside a range this set already holds exclusively must
  // not downgrade it: the exclusive lock already covers it.
  if (mode == LockMode::kShared) {
    for (const Range& r : ranges_)
      if (r.mode == LockMode::kExclusive && r.offset <= offset && offset + len <= r.offset + r.len) {
        ranges_.push_back({offset, len, mode});
        return Status::Ok();
      }
  }
  QNB_RETURN_IF_ERROR(file_->TryLock(offset, len, mode));
  ranges_.push_back({offset, len, mode});
  return Status::Ok();
}

Status LockSet::AcquireWait(uint64_t offset, uint64_t len, LockMode mode, int wait_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  int pause_us = 50;
  for (;;) {
    Status s = Acquire(offset, len, mode);
    if (s.ok() || s.kind() != ErrorKind::kLockBusy) return s;
    if (std::chrono::steady_clock::now() >= deadline) return s;
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us));
    pause_us = std::min(pause_us * 2, 5000);
  }
}

bool LockSet::Holds(uint64_t offset, uint64_t len) const {
  for (const Range& r : ranges_)
    if (r.offset <= offset && offset + len <= r.offset + r.len) return true;
  return false;
}

Status LockSet::Release(uint64_t offset, uint64_t len) {
  auto it = std::find_if(ranges_.begin(), ranges_.end(),
                         [&](const Range& r) { return r.offset == offset && r.len == len; });
  if (it == ranges_.end()) return Status::Ok();
  ranges_.erase(it);
  if (!file_ || !file_->is_open()) return Status::Ok();
  // Unlock the whole released range, then re-assert every remaining lock
  // that overlaps it. OFD locks of one open file never conflict with each
  // other, so re-asserting cannot fail on our own locks; if another process
  // slipped into the gap, the re-assert reports it.
  QNB_RETURN_IF_ERROR(file_->Unlock(offset, len));
  Status result;
  // Exclusive locks last, so an overlapping shared lock cannot downgrade them.
  for (int pass = 0; pass < 2; ++pass) {
    LockMode want = pass == 0 ? LockMode::kShared : LockMode::kExclusive;
    for (const Range& r : ranges_) {
      if (r.mode != want) continue;
      uint64_t lo = std::max(r.offset, offset);
      uint64_t hi = std::min(r.offset + r.len, offset + len);
      if (lo >= hi) continue;
      Status s = file_->TryLock(lo, hi - lo, r.mode);
      if (!s.ok() && result.ok()) result = s;
    }
  }
  return result;
}

Status LockSet::ReleaseAll() {
  Status result;
  if (file_ && file_->is_open()) {
    for (const Range& r : ranges_) {
      Status s = file_->Unlock(r.offset, r.len);
      if (!s.ok() && result.ok()) result = s;
    }
  }
  ranges_.clear();
  return result;
}

}  // namespace qnb::data
