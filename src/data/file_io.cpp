#include "data/file_io.h"

#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "data/held_locks.h"

namespace qnb::data {

Error ErrorFromSystem(int err, const std::string& what, const std::string& path) {
  Error e = MakeError(ErrorKind::kIo, what + ": " + std::strerror(err), path);
  if (err == ENOENT) {
    e.kind = ErrorKind::kNotFound;
    e.dos_code = kDosFileNotFound;
  } else if (err == ENOTDIR) {  // a directory on the way is a file now
    e.kind = ErrorKind::kNotFound;
    e.dos_code = kDosPathNotFound;
  } else if (err == EACCES || err == EPERM) {
    e.dos_code = kDosAccessDenied;
  } else if (err == EMFILE || err == ENFILE) {
    e.dos_code = kDosTooManyOpen;
  }
  return e;
}

Error ErrorFromErrno(const std::string& what, const std::string& path) {
  return ErrorFromSystem(errno, what, path);
}

namespace {

std::string Bytes(size_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

}  // namespace

namespace {

// A closed File's handle kept open for this thread (held_locks.h); closed
// when it is destroyed.
class KeptFile final : public KeptHandle {
 public:
  FileSystem* fs = nullptr;
  std::string path;
  OpenFlags flags = OpenFlags::kReadOnly;
  bool writable = false;
  LockMode mode = LockMode::kShared;
  std::unique_ptr<FileHandle> handle;
};

}  // namespace

File::~File() { Close(); }

File::File(File&& o) noexcept
    : handle_(std::move(o.handle_)),
      writable_(o.writable_),
      path_(std::move(o.path_)),
      fs_(o.fs_),
      flags_(o.flags_),
      keep_mode_(std::exchange(o.keep_mode_, std::nullopt)),
      unlock_failed_(o.unlock_failed_) {}

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    Close();
    handle_ = std::move(o.handle_);
    writable_ = o.writable_;
    path_ = std::move(o.path_);
    fs_ = o.fs_;
    flags_ = o.flags_;
    keep_mode_ = std::exchange(o.keep_mode_, std::nullopt);
    unlock_failed_ = o.unlock_failed_;
  }
  return *this;
}

Result<File> File::Open(const std::string& path, OpenFlags flags) {
  return Open(FileSystem::Process(), path, flags);
}

Result<File> File::Open(FileSystem& fs, const std::string& path, OpenFlags flags) {
  File f;
  if (int err = fs.Open(path, flags, &f.handle_))
    return ErrorFromSystem(err, "cannot open file", path);
  f.writable_ = flags != OpenFlags::kReadOnly;
  f.path_ = path;
  f.fs_ = &fs;
  f.flags_ = flags;
  return f;
}

Result<File> File::OpenKept(const std::string& path, OpenFlags flags,
                            std::optional<LockMode>* kept_mode) {
  kept_mode->reset();
  FileSystem& fs = FileSystem::Process();
  std::unique_ptr<KeptHandle> taken = TakeKeptFile([&](const KeptHandle& h) {
    const auto& k = static_cast<const KeptFile&>(h);
    return k.fs == &fs && k.path == path && k.flags == flags;
  });
  if (!taken) return Open(fs, path, flags);
  auto& k = static_cast<KeptFile&>(*taken);
  File f;
  f.handle_ = std::move(k.handle);
  f.writable_ = k.writable;
  f.path_ = path;
  f.fs_ = &fs;
  f.flags_ = flags;
  *kept_mode = k.mode;
  return f;
}

bool File::KeepOnClose(LockMode mode) {
  if (!handle_ || !fs_ || unlock_failed_ || !MayKeepClosedFile()) return false;
  keep_mode_ = mode;
  return true;
}

Result<File> File::CreateNew(const std::string& path) {
  return CreateNew(FileSystem::Process(), path);
}

Result<File> File::CreateNew(FileSystem& fs, const std::string& path) {
  File f;
  if (int err = fs.CreateNew(path, &f.handle_)) {
    Error e = ErrorFromSystem(err, "cannot create file", path);
    if (err == EEXIST) e.dos_code = kDosFileExists;
    return e;
  }
  f.writable_ = true;
  f.path_ = path;
  return f;
}

void File::Close() {
  if (keep_mode_ && handle_ && !unlock_failed_) {
    auto k = std::make_unique<KeptFile>();
    k->fs = fs_;
    k->path = path_;
    k->flags = flags_;
    k->writable = writable_;
    k->mode = *keep_mode_;
    k->handle = std::move(handle_);
    NoteKeptFile(std::move(k));  // or closed there
  }
  keep_mode_.reset();
  handle_.reset();
}

Status File::ReadSome(uint64_t offset, void* buf, size_t n, size_t* got) const {
  *got = 0;
  // Work that goes on long enough lets the index locks it keeps go.
  ExpireKeptLocks();
  if (!handle_) return MakeError(ErrorKind::kIo, "read of a closed file", path_, int64_t(offset));
  if (int err = handle_->Read(offset, buf, n, got)) {
    Error e = ErrorFromSystem(err, "read of " + Bytes(n) + " failed", path_);
    e.offset = int64_t(offset);
    return e;
  }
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
  ExpireKeptLocks();
  if (!handle_) return MakeError(ErrorKind::kIo, "write to a closed file", path_, int64_t(offset));
  size_t done = 0;
  if (int err = handle_->Write(offset, buf, n, &done)) {
    std::string what = "write of " + Bytes(n) + " failed";
    if (done > 0) what += " after " + Bytes(done);
    Error e = ErrorFromSystem(err, what, path_);
    e.offset = int64_t(offset);
    e.dos_code = kDosWriteFault;
    return e;
  }
  return Status::Ok();
}

MappedBytes::MappedBytes(const File& file, uint64_t offset, size_t n) {
  const int fd = file.MapFd();
  if (fd < 0 || n == 0) return;
  const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
  const uint64_t from = offset - offset % page;
  const size_t length = size_t(offset - from) + n;
  // Populated at once: the caller reads every byte, one fault per page
  // would cost more than the copy it saves.
  void* p = mmap(nullptr, length, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, off_t(from));
  if (p == MAP_FAILED) return;
  base_ = p;
  length_ = length;
  data_ = static_cast<const char*>(p) + (offset - from);
  size_ = n;
}

MappedBytes::~MappedBytes() {
  Release();
}

MappedBytes::MappedBytes(MappedBytes&& o) noexcept
    : base_(o.base_), length_(o.length_), data_(o.data_), size_(o.size_) {
  o.base_ = nullptr;
  o.length_ = o.size_ = 0;
  o.data_ = nullptr;
}

MappedBytes& MappedBytes::operator=(MappedBytes&& o) noexcept {
  if (this != &o) {
    Release();
    base_ = o.base_;
    length_ = o.length_;
    data_ = o.data_;
    size_ = o.size_;
    o.base_ = nullptr;
    o.length_ = o.size_ = 0;
    o.data_ = nullptr;
  }
  return *this;
}

void MappedBytes::Release() {
  if (base_) munmap(base_, length_);
  base_ = nullptr;
  length_ = size_ = 0;
  data_ = nullptr;
}

Result<uint64_t> File::Size() const {
  uint64_t size = 0;
  if (!handle_) return MakeError(ErrorKind::kIo, "size of a closed file", path_);
  if (int err = handle_->Size(&size)) return ErrorFromSystem(err, "cannot read file size", path_);
  return size;
}

Result<FileInfo> File::Info() const {
  FileInfo info;
  if (!handle_) return MakeError(ErrorKind::kIo, "status of a closed file", path_);
  if (int err = handle_->Stat(&info)) return ErrorFromSystem(err, "cannot read file status", path_);
  return info;
}

Status File::Truncate(uint64_t size) {
  if (!handle_) return MakeError(ErrorKind::kIo, "truncation of a closed file", path_);
  if (int err = handle_->Truncate(size)) {
    Error e = ErrorFromSystem(err, "cannot truncate file", path_);
    e.offset = int64_t(size);
    return e;
  }
  return Status::Ok();
}

Status File::Sync() {
  ExpireKeptLocks();
  if (!handle_) return MakeError(ErrorKind::kIo, "flush of a closed file", path_);
  if (int err = handle_->Sync()) return ErrorFromSystem(err, "cannot flush file", path_);
  return Status::Ok();
}

Status File::TryLock(uint64_t offset, uint64_t len, LockMode mode) {
  if (!handle_) return MakeError(ErrorKind::kIo, "lock on a closed file", path_, int64_t(offset));
  // A shared lock needs a readable descriptor, an exclusive one a writable
  // descriptor; a read-only File takes its "exclusive" locks as shared ones.
  const bool exclusive = mode == LockMode::kExclusive && writable_;
  int err = handle_->TryLock(offset, len, exclusive);
  // A refused lock may be one of the read locks this thread keeps (another
  // open of the same index), and a station that waits must keep none that
  // another may be waiting for: they go, and the lock is asked once more.
  if ((err == EAGAIN || err == EACCES) && ReleaseKeptLocks())
    err = handle_->TryLock(offset, len, exclusive);
  if (err == 0) return Status::Ok();
  if (err == EAGAIN || err == EACCES)
    return MakeError(ErrorKind::kLockBusy, "lock held by another user", path_, int64_t(offset));
  return ErrorFromSystem(err, "lock failed", path_);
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

Result<bool> File::LockedElsewhere(uint64_t offset, uint64_t len) const {
  if (!handle_) return MakeError(ErrorKind::kIo, "lock test on a closed file", path_, int64_t(offset));
  bool held = false;
  if (int err = handle_->TestLock(offset, len, &held))
    return ErrorFromSystem(err, "lock test failed", path_);
  return held;
}

Status File::Unlock(uint64_t offset, uint64_t len) {
  if (!handle_) return MakeError(ErrorKind::kIo, "unlock on a closed file", path_, int64_t(offset));
  if (int err = handle_->Unlock(offset, len)) {
    // Which locks the handle still holds is not known: only its close
    // drops them for certain, so it is never kept open (KeepOnClose).
    unlock_failed_ = true;
    return ErrorFromSystem(err, "unlock failed", path_);
  }
  return Status::Ok();
}

void DropKeptFile(const std::string& path) {
  while (TakeKeptFile([&](const KeptHandle& h) {
    return static_cast<const KeptFile&>(h).path == path;
  })) {
  }
}

Status RemoveFile(const std::string& path) {
  DropKeptFile(path);
  if (int err = FileSystem::Process().Remove(path))
    return ErrorFromSystem(err, "cannot remove file", path);
  return Status::Ok();
}

Status ReplaceFile(const std::string& from, const std::string& to) {
  DropKeptFile(from);
  DropKeptFile(to);
  if (int err = FileSystem::Process().Rename(from, to, /*replace=*/true))
    return ErrorFromSystem(err, "cannot replace file", to);
  return Status::Ok();
}

Status SyncDirectory(const std::string& dir) {
  if (int err = FileSystem::Process().SyncDir(dir))
    return ErrorFromSystem(err, "cannot flush directory", dir.empty() ? "." : dir);
  return Status::Ok();
}

Status ReplaceFileWith(const std::string& path, std::string_view bytes, Durability durability) {
  const bool durable = durability == Durability::kDurable;
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) return MakeError(ErrorKind::kInvalidArgument, "file name is empty", path);

  static std::atomic<unsigned> counter{0};
  FileSystem& fs = FileSystem::Process();
  std::string tmp;
  Result<File> file = Error();
  for (int attempt = 0;; ++attempt) {
    tmp = dir + "." + base + "." + std::to_string(::getpid()) + "." +
          std::to_string(counter++) + ".tmp";
    // A new file only: never reuse a name another writer just created.
    file = File::CreateNew(fs, tmp);
    if (file.ok()) break;
    if (file.error().dos_code != kDosFileExists || attempt >= 100) return file.status();
  }

  Status st = [&]() -> Status {
    QNB_RETURN_IF_ERROR(file->WriteAt(0, bytes.data(), bytes.size()));
    if (durable) QNB_RETURN_IF_ERROR(file->Sync());
    file->Close();
    // A file that is replaced keeps its permissions.
    FileInfo old;
    // Best effort: the new file keeps the default permissions otherwise.
    if (fs.Stat(path, /*follow_links=*/true, &old) == 0) (void)fs.SetMode(tmp, old.mode);
    return ReplaceFile(tmp, path);
  }();
  if (!st.ok()) {
    file->Close();
    (void)fs.Remove(tmp);  // a left-over temporary file; the error returned is the write's
    return st;
  }
  // Make the rename itself durable. Some network file systems refuse to sync
  // a directory; the file is in place either way, so that is not an error.
  if (durable) (void)SyncDirectory(dir);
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
