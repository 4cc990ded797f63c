// Files and byte-range locks: the one interface the engine does I/O through.
//
// Every File is its own open file description, and its locks are
// open-file-description locks: two Files on the same path (two work areas of
// one process, or two processes) exclude each other, and closing one File
// never drops another File's locks. Lock calls never wait; retries live in
// the callers (short bounded waits in the engine, operator-visible retries
// in the foundation routines).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "data/status.h"

namespace qnb::data {

// The error of a failed system call (from errno): kNotFound for a missing
// file, kIo otherwise, with the matching DOS code.
Error ErrorFromErrno(const std::string& what, const std::string& path);

enum class OpenFlags {
  kReadOnly,
  kReadWrite,
  kCreate,  // read/write, create if missing, keep contents
  kTruncate,  // read/write, create if missing, empty it
};

enum class LockMode { kShared, kExclusive };

class File {
 public:
  File() = default;
  ~File();
  File(File&& o) noexcept;
  File& operator=(File&& o) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens `path` (a host path). Errors: kNotFound, kIo.
  static Result<File> Open(const std::string& path, OpenFlags flags);

  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  bool writable() const { return writable_; }
  int fd() const { return fd_; }  // for mapping; -1 when closed
  void Close();

  // Reads exactly n bytes at offset; fewer available is kCorrupt (short read).
  Status ReadAt(uint64_t offset, void* buf, size_t n) const;
  // Reads up to n bytes; *got receives the count (0 at end of file).
  Status ReadSome(uint64_t offset, void* buf, size_t n, size_t* got) const;
  Status WriteAt(uint64_t offset, const void* buf, size_t n);
  Result<uint64_t> Size() const;
  Status Truncate(uint64_t size);
  Status Sync();

  // Tries a lock on [offset, offset+len) without waiting. Busy is kLockBusy.
  Status TryLock(uint64_t offset, uint64_t len, LockMode mode);
  // Tries repeatedly for up to `wait_ms` milliseconds (short engine locks).
  Status LockWait(uint64_t offset, uint64_t len, LockMode mode, int wait_ms);
  // Drops every lock of this File on the range.
  Status Unlock(uint64_t offset, uint64_t len);

 private:
  int fd_ = -1;
  bool writable_ = false;
  std::string path_;
};

// A File's logical set of locks. Releasing one lock only unlocks the bytes
// that no other remaining lock of the set covers, so a record lock released
// inside a held file lock does not punch a hole in it.
class LockSet {
 public:
  struct Range {
    uint64_t offset;
    uint64_t len;
    LockMode mode;
  };

  // REQUIRES: `file` outlives the set or Clear() is called first.
  explicit LockSet(File* file = nullptr) : file_(file) {}
  void Attach(File* file) { file_ = file; }

  // Takes the lock (no wait) and records it. Taking a range already held in
  // the same mode succeeds at once.
  Status Acquire(uint64_t offset, uint64_t len, LockMode mode);
  Status AcquireWait(uint64_t offset, uint64_t len, LockMode mode, int wait_ms);
  // Forgets one recorded lock equal to (offset, len) and unlocks what no other
  // recorded lock covers; the remaining locks are re-asserted in their modes.
  Status Release(uint64_t offset, uint64_t len);
  bool Holds(uint64_t offset, uint64_t len) const;
  const std::vector<Range>& ranges() const { return ranges_; }
  // Releases everything recorded.
  Status ReleaseAll();

 private:
  File* file_ = nullptr;
  std::vector<Range> ranges_;
};

}  // namespace qnb::data
