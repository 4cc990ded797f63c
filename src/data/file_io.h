// Files and byte-range locks: the one interface the engine does I/O through.
//
// Every File is its own open file description, and its locks are
// open-file-description locks: two Files on the same path (two work areas of
// one process, or two processes) exclude each other, and closing one File
// never drops another File's locks. Lock calls never wait; retries live in
// the callers (short bounded waits in the engine, operator-visible retries
// in the foundation routines).
//
// A File and the path functions below go through a FileSystem
// (file_system.h): the program-wide one unless one is given. Errors name the
// file; those of reads and writes also the offset and the byte count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/file_system.h"
#include "data/status.h"

namespace qnb::data {

// The error of a failed system call (from errno): kNotFound for a missing
// file, kIo otherwise, with the matching DOS code.
Error ErrorFromErrno(const std::string& what, const std::string& path);
// The same for an error number `err` returned by a FileSystem call.
Error ErrorFromSystem(int err, const std::string& what, const std::string& path);

class File {
 public:
  File() = default;
  ~File();
  File(File&& o) noexcept;
  File& operator=(File&& o) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens `path` (a host path) through `fs`, by default the program-wide
  // file system. Errors: kNotFound, kIo.
  static Result<File> Open(const std::string& path, OpenFlags flags);
  static Result<File> Open(FileSystem& fs, const std::string& path, OpenFlags flags);
  // Creates `path` as a new empty file open for reading and writing; a name
  // that exists already is kIo with kDosFileExists, and that file is left
  // alone. Errors otherwise as Open.
  static Result<File> CreateNew(const std::string& path);
  static Result<File> CreateNew(FileSystem& fs, const std::string& path);
  // Opens `path` like Open, taking the handle of a File of this thread that
  // was closed after KeepOnClose and is still kept (held_locks.h) when there
  // is one for the same path and flags: that costs no call, and *kept_mode
  // receives the open-mode lock the handle still holds. Otherwise
  // *kept_mode is empty.
  static Result<File> OpenKept(const std::string& path, OpenFlags flags,
                               std::optional<LockMode>* kept_mode);
  // Asks that closing this File keep its handle open, holding the open-mode
  // lock `mode` and no other (the caller has released the rest), for an
  // OpenKept of the same path by this thread. False when this process keeps
  // no files (held_locks.h) or an unlock of this File failed: the File
  // closes as usual.
  bool KeepOnClose(LockMode mode);

  bool is_open() const { return handle_ != nullptr; }
  const std::string& path() const { return path_; }
  bool writable() const { return writable_; }
  // The descriptor to map the file with; -1 when closed or when its file
  // system does not allow mapping (then every access must be a call).
  int MapFd() const { return handle_ ? handle_->MapFd() : -1; }
  void Close();
  // True when closing this File drops every lock it holds (see
  // FileHandle::LocksEndWithClose): no unlock is needed before Close().
  bool LocksEndWithClose() const { return handle_ && handle_->LocksEndWithClose(); }

  // Reads exactly n bytes at offset; fewer available is kCorrupt (short read)
  // with the offset where the file ended.
  Status ReadAt(uint64_t offset, void* buf, size_t n) const;
  // Reads up to n bytes; *got receives the count (0 at end of file). A
  // failed read is kIo with the offset and the byte count asked for.
  Status ReadSome(uint64_t offset, void* buf, size_t n, size_t* got) const;
  // Writes n bytes at offset. A failed write is kIo, kDosWriteFault, naming
  // the file, the offset, the byte count and how many landed before the
  // error (those bytes stay written).
  Status WriteAt(uint64_t offset, const void* buf, size_t n);
  Result<uint64_t> Size() const;
  // The open file's own FileInfo (device and inode included).
  Result<FileInfo> Info() const;
  Status Truncate(uint64_t size);
  // Makes the file's data durable (fdatasync).
  Status Sync();

  // Tries a lock on [offset, offset+len) without waiting. Busy is kLockBusy.
  Status TryLock(uint64_t offset, uint64_t len, LockMode mode);
  // Tries repeatedly for up to `wait_ms` milliseconds (short engine locks).
  Status LockWait(uint64_t offset, uint64_t len, LockMode mode, int wait_ms);
  // Drops every lock of this File on the range.
  Status Unlock(uint64_t offset, uint64_t len);
  // True when another open file holds a lock on the range; takes nothing.
  Result<bool> LockedElsewhere(uint64_t offset, uint64_t len) const;

 private:
  std::unique_ptr<FileHandle> handle_;
  bool writable_ = false;
  std::string path_;
  FileSystem* fs_ = nullptr;
  OpenFlags flags_ = OpenFlags::kReadOnly;
  std::optional<LockMode> keep_mode_;  // see KeepOnClose
  bool unlock_failed_ = false;         // an Unlock failed: never kept open
};

// A read-only view of bytes [offset, offset + n) of a File, mapped from it
// without copying. Empty (ok() false) when the file's system forbids
// mapping or the mapping fails: the caller then reads the bytes instead.
// REQUIRES: the bytes lie within the file, and nobody shortens the file
// while the view lives (a shared open keeps packs and zaps out).
class MappedBytes {
 public:
  MappedBytes() = default;
  MappedBytes(const File& file, uint64_t offset, size_t n);
  ~MappedBytes();
  MappedBytes(MappedBytes&& o) noexcept;
  MappedBytes& operator=(MappedBytes&& o) noexcept;
  MappedBytes(const MappedBytes&) = delete;
  MappedBytes& operator=(const MappedBytes&) = delete;

  bool ok() const { return base_ != nullptr; }
  std::string_view bytes() const { return {data_, size_}; }

 private:
  void Release();

  void* base_ = nullptr;  // the mapping, from a page boundary
  size_t length_ = 0;     // of the mapping
  const char* data_ = nullptr;
  size_t size_ = 0;
};

// Path operations through the program-wide file system, as Status. Each
// error names the path and is kNotFound for a missing file, kIo otherwise.

// Closes for good what this thread keeps open of `path` (File::KeepOnClose):
// the name is about to lead to another file or to none. The removes and
// renames below do it themselves.
void DropKeptFile(const std::string& path);
// Removes a file.
Status RemoveFile(const std::string& path);
// Renames `from` to `to`, replacing `to` atomically when it exists.
Status ReplaceFile(const std::string& from, const std::string& to);
// Makes a directory's entries (a create, rename or remove in it) durable.
Status SyncDirectory(const std::string& dir);
// Replaces the file at `path` with `bytes` at once: they go to a new
// temporary file in the same directory, which is flushed and renamed over
// `path` (keeping its permissions), so that a failure or a crash leaves
// either the old file or the new one, never a half-written one. On failure
// the temporary file is removed and `path` is untouched.
// kScratch is for a station's own work files, remade at every start: the
// replacement is as atomic, but neither the file nor its directory is
// flushed.
enum class Durability { kDurable, kScratch };
Status ReplaceFileWith(const std::string& path, std::string_view bytes,
                       Durability durability = Durability::kDurable);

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
  // Records a lock the File already holds (a kept handle's open-mode lock)
  // without asking for it again.
  void Adopt(uint64_t offset, uint64_t len, LockMode mode) { ranges_.push_back({offset, len, mode}); }
  const std::vector<Range>& ranges() const { return ranges_; }
  // Releases everything recorded.
  Status ReleaseAll();
  // Forgets everything recorded without unlocking anything: for a set whose
  // file is closed next, where the close drops the locks
  // (File::LocksEndWithClose).
  void Drop() { ranges_.clear(); }

 private:
  File* file_ = nullptr;
  std::vector<Range> ranges_;
};

}  // namespace qnb::data
