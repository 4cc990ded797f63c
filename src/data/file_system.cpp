#include "data/file_system.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "data/fault_fs.h"
#include "data/fs_stats.h"

namespace qnb::data {

bool MappableFileSystemType(uint64_t magic) {
  // SMB clients write a mapped page to the server only when it is synced or
  // unmapped, and may keep showing a mapped page another machine has
  // rewritten: byte-range locks do not make them coherent, as they do on
  // NFS (the client revalidates a mapped file at each lock and writes it
  // back at each unlock).
  constexpr uint64_t kCifs = 0xFF534D42, kSmb2 = 0xFE534D42, kSmb = 0x517B;
  return magic != kCifs && magic != kSmb2 && magic != kSmb;
}

namespace {

class PosixFile final : public FileHandle {
 public:
  // What one read(2) transfers at most on Linux (MAX_RW_COUNT).
  static constexpr size_t kMaxOneRead = 0x7ffff000;

  PosixFile(int fd, bool mappable) : fd_(fd), mappable_(mappable) {}
  ~PosixFile() override { ::close(fd_); }

  int Read(uint64_t offset, void* buf, size_t n, size_t* got) override {
    size_t done = 0;
    int err = 0;
    while (done < n) {
      const size_t want = n - done;
      ssize_t r = ::pread(fd_, static_cast<char*>(buf) + done, want, off_t(offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      done += size_t(r);
      // A regular file gives fewer bytes than asked only where it ends: no
      // second call to hear that (on a share each is a round trip). Only a
      // read larger than the system hands out at once is continued.
      if (r == 0 || (size_t(r) < want && want <= kMaxOneRead)) break;
    }
    *got = done;
    return err;
  }

  int Write(uint64_t offset, const void* buf, size_t n, size_t* done_out) override {
    size_t done = 0;
    int err = 0;
    while (done < n) {
      ssize_t r =
          ::pwrite(fd_, static_cast<const char*>(buf) + done, n - done, off_t(offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      done += size_t(r);
    }
    *done_out = done;
    return err;
  }

  int Size(uint64_t* size) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return errno;
    *size = uint64_t(st.st_size);
    return 0;
  }

  int Stat(FileInfo* info) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return errno;
    info->is_regular = S_ISREG(st.st_mode);
    info->is_directory = S_ISDIR(st.st_mode);
    info->size = uint64_t(st.st_size);
    info->mode = uint32_t(st.st_mode & 07777);
    info->device = uint64_t(st.st_dev);
    info->inode = uint64_t(st.st_ino);
    return 0;
  }

  int Truncate(uint64_t size) override { return ::ftruncate(fd_, off_t(size)) == 0 ? 0 : errno; }

  int Sync() override { return ::fdatasync(fd_) == 0 ? 0 : errno; }

  int TryLock(uint64_t offset, uint64_t len, bool exclusive) override {
    return SetLock(exclusive ? F_WRLCK : F_RDLCK, offset, len);
  }

  int Unlock(uint64_t offset, uint64_t len) override { return SetLock(F_UNLCK, offset, len); }

  int TestLock(uint64_t offset, uint64_t len, bool* held) override {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(offset);
    fl.l_len = off_t(len);
    while (::fcntl(fd_, F_OFD_GETLK, &fl) != 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    *held = fl.l_type != F_UNLCK;
    return 0;
  }

  int MapFd() const override { return mappable_ ? fd_ : -1; }

  // Open-file-description locks, and the descriptor is never duplicated
  // (O_CLOEXEC: a started program does not inherit it either).
  bool LocksEndWithClose() const override { return true; }

 private:
  // Open-file-description locks: they belong to this descriptor, not to the
  // process, so closing another descriptor of the file keeps them.
  int SetLock(short type, uint64_t offset, uint64_t len) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(offset);
    fl.l_len = off_t(len);
    while (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    return 0;
  }

  int fd_;
  bool mappable_;
};

class PosixFileSystem final : public FileSystem {
 public:
  int Open(const std::string& path, OpenFlags flags, std::unique_ptr<FileHandle>* out) override {
    int oflags = O_CLOEXEC;
    switch (flags) {
      case OpenFlags::kReadOnly:
        oflags |= O_RDONLY;
        break;
      case OpenFlags::kReadWrite:
        oflags |= O_RDWR;
        break;
      case OpenFlags::kCreate:
        oflags |= O_RDWR | O_CREAT;
        break;
      case OpenFlags::kTruncate:
        oflags |= O_RDWR | O_CREAT | O_TRUNC;
        break;
    }
    // Without access-time updates: on a file that is written all the time
    // every read would otherwise dirty the inode. Only the owner may ask for
    // that.
    int fd = ::open(path.c_str(), oflags | O_NOATIME, 0666);
    if (fd < 0 && errno == EPERM) fd = ::open(path.c_str(), oflags, 0666);
    if (fd < 0) return errno;
    *out = std::make_unique<PosixFile>(fd, Mappable(path, fd));
    return 0;
  }

  int CreateNew(const std::string& path, std::unique_ptr<FileHandle>* out) override {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    *out = std::make_unique<PosixFile>(fd, Mappable(path, fd));
    return 0;
  }

  int Remove(const std::string& path) override { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

  int Rename(const std::string& from, const std::string& to, bool replace) override {
    if (replace) return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // The file system cannot refuse replacing itself: check, then rename.
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }

  int Stat(const std::string& path, bool follow_links, FileInfo* info) override {
    struct stat st;
    int r = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (r != 0) return errno;
    info->is_regular = S_ISREG(st.st_mode);
    info->is_directory = S_ISDIR(st.st_mode);
    info->is_link = S_ISLNK(st.st_mode);
    info->size = uint64_t(st.st_size);
    info->mode = uint32_t(st.st_mode & 07777);
    info->device = uint64_t(st.st_dev);
    info->inode = uint64_t(st.st_ino);
    return 0;
  }

  int SetMode(const std::string& path, uint32_t mode) override {
    return ::chmod(path.c_str(), mode_t(mode)) == 0 ? 0 : errno;
  }

  int Access(const std::string& path, int how) override {
    return ::faccessat(AT_FDCWD, path.c_str(), how, AT_EACCESS) == 0 ? 0 : errno;
  }

  int RealPath(const std::string& path, std::string* out) override {
    char* r = ::realpath(path.c_str(), nullptr);
    if (!r) return errno;
    *out = r;
    ::free(r);
    return 0;
  }

  int ListDir(const std::string& dir, std::vector<std::string>* names) override {
    return List(dir, names, nullptr);
  }

  int ListDirKinds(const std::string& dir, std::vector<std::string>* names,
                   std::vector<EntryKind>* kinds) override {
    return List(dir, names, kinds);
  }

  int MakeDir(const std::string& path) override {
    return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
  }

  int SyncDir(const std::string& dir) override {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return err;
  }

  bool CanMap() const override { return true; }

 private:
  // Whether pages of the file at `path` may be mapped: asked of the file
  // system once per directory (a mount cannot change under a running
  // program).
  bool Mappable(const std::string& path, int fd) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    std::lock_guard<std::mutex> lock(dirs_mu_);
    if (auto it = mappable_dirs_.find(dir); it != mappable_dirs_.end()) return it->second;
    struct statfs sf;
    const bool mappable = ::fstatfs(fd, &sf) != 0 || MappableFileSystemType(uint64_t(sf.f_type));
    return mappable_dirs_.emplace(dir, mappable).first->second;
  }

  static EntryKind KindOf(unsigned char d_type) {
    switch (d_type) {
      case DT_REG:
        return EntryKind::kRegular;
      case DT_DIR:
        return EntryKind::kDirectory;
      case DT_LNK:
        return EntryKind::kLink;
      case DT_UNKNOWN:
        return EntryKind::kUnknown;
      default:
        return EntryKind::kOther;
    }
  }

  static int List(const std::string& dir, std::vector<std::string>* names,
                  std::vector<EntryKind>* kinds) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return errno;
    names->clear();
    if (kinds) kinds->clear();
    while (dirent* e = ::readdir(d)) {
      std::string_view n = e->d_name;
      if (n == "." || n == "..") continue;
      names->emplace_back(n);
      if (kinds) kinds->push_back(KindOf(e->d_type));
    }
    ::closedir(d);
    return 0;
  }

  std::mutex dirs_mu_;
  std::map<std::string, bool> mappable_dirs_;
};

std::mutex g_select_mu;
std::atomic<FileSystem*> g_process{nullptr};

// Every failing layer ever selected. Kept for the life of the process: a
// caller may still hold a reference taken from Process() before a later
// selection.
std::vector<std::unique_ptr<FaultFileSystem>>& Selected() {
  static auto* v = new std::vector<std::unique_ptr<FaultFileSystem>>();
  return *v;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Every counting layer ever selected, for the same reason; the last one
// is the one whose counts QNB_FS_STATS receives at exit.
std::vector<std::unique_ptr<CountingFileSystem>>& Counting() {
  static auto* v = new std::vector<std::unique_ptr<CountingFileSystem>>();
  return *v;
}
std::string* g_stats_file = nullptr;  // guarded by g_select_mu

void WriteStatsAtExit() {
  std::lock_guard<std::mutex> lock(g_select_mu);
  if (!g_stats_file || g_stats_file->empty() || Counting().empty()) return;
  if (Status s = WriteFsStats(*Counting().back(), *g_stats_file); !s.ok())
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, s.ToString().c_str());
}

// REQUIRES: g_select_mu held.
Status SelectLocked() {
  const char* v = ::getenv(kFaultFsEnvVar);
  std::string value = v ? v : "";
  auto specs = ParseFaultSpecs(value);
  if (!specs.ok()) {
    Error e = specs.error();
    e.message = std::string(kFaultFsEnvVar) + "=\"" + value + "\": " + e.message;
    return e;
  }
  auto stats = FsStatsFromEnvironment();
  if (!stats.ok()) return stats.error();
  FileSystem* fs = &FileSystem::Real();
  if (!TrimBlanks(value).empty()) {
    Selected().push_back(std::make_unique<FaultFileSystem>(*fs, std::move(*specs)));
    fs = Selected().back().get();
  }
  if (stats->wanted()) {
    Counting().push_back(std::make_unique<CountingFileSystem>(*fs, stats->delay_us));
    fs = Counting().back().get();
    if (!g_stats_file) {
      g_stats_file = new std::string();
      std::atexit(WriteStatsAtExit);
    }
    *g_stats_file = stats->stats_file;
  }
  g_process.store(fs);
  return Status::Ok();
}

}  // namespace

FileSystem& FileSystem::Real() {
  static auto* fs = new PosixFileSystem();
  return *fs;
}

FileSystem& FileSystem::Process() {
  if (FileSystem* fs = g_process.load()) return *fs;
  std::lock_guard<std::mutex> lock(g_select_mu);
  if (FileSystem* fs = g_process.load()) return *fs;
  Status s = SelectLocked();
  if (!s.ok()) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, s.ToString().c_str());
    std::fflush(stderr);
    ::_exit(2);
  }
  return *g_process.load();
}

Status FileSystem::InitProcess() {
  std::lock_guard<std::mutex> lock(g_select_mu);
  return SelectLocked();
}

FileSystem* FileSystem::SetProcess(FileSystem* fs) {
  std::lock_guard<std::mutex> lock(g_select_mu);
  return g_process.exchange(fs);
}

}  // namespace qnb::data
