// The system calls the program makes on files and locks, behind one
// interface.
//
// Every read, write, lock and path operation of the engine and the program
// goes through a FileSystem: data::File (file_io.h) for open files, the
// free functions of file_io.h (RemoveFile, RenameFile, ...) and DosPaths for
// the rest. The real one, FileSystem::Real(), is the POSIX implementation
// (open-file-description locks, pread/pwrite loops). A program selects the
// one it runs on once, from the environment (FileSystem::InitProcess): the
// real one, or the failing layer of fault_fs.h wrapped around it.
//
// This layer speaks errno: each call returns 0 on success or the error
// number, and never leaves anything meaningful in the global errno. Turning
// an error number into a Status with the file, offset and byte count is the
// job of data::File and the path layer above.
#pragma once

#include <cstddef>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/status.h"

namespace qnb::data {

enum class OpenFlags {
  kReadOnly,
  kReadWrite,
  kCreate,    // read/write, create if missing, keep contents
  kTruncate,  // read/write, create if missing, empty it
};

enum class LockMode { kShared, kExclusive };

// What a directory listing tells of an entry without examining it:
// kUnknown where the file system does not say.
enum class EntryKind : uint8_t { kUnknown, kRegular, kDirectory, kLink, kOther };

// What Stat reports.
struct FileInfo {
  bool is_regular = false;
  bool is_directory = false;
  bool is_link = false;  // only when the link itself was examined
  uint64_t size = 0;
  uint32_t mode = 0;  // permission bits (07777)
  // Which file it is: two names, or a name and an open file, with the same
  // device and inode are one file (0, 0 where the system does not say).
  uint64_t device = 0, inode = 0;
};

// One open file description. Its locks belong to it alone: two handles on one
// path exclude each other, and closing one never drops another's locks.
// Closed when destroyed. Not shared between threads.
class FileHandle {
 public:
  virtual ~FileHandle() = default;

  // Reads n bytes at `offset`, or fewer when the file ends first; *got
  // receives the count (also on error: the bytes read before it).
  virtual int Read(uint64_t offset, void* buf, size_t n, size_t* got) = 0;
  // Writes n bytes at `offset`; *done receives the bytes written (n on
  // success, the part that landed before the error otherwise).
  virtual int Write(uint64_t offset, const void* buf, size_t n, size_t* done) = 0;
  virtual int Size(uint64_t* size) = 0;
  // What Stat reports of the open file itself (fstat), so a caller can tell
  // whether a name still leads to it. ENOSYS where a handle cannot say.
  virtual int Stat(FileInfo* info) { return ENOSYS; }
  virtual int Truncate(uint64_t size) = 0;
  // Makes the file's data durable (fdatasync).
  virtual int Sync() = 0;
  // Locks [offset, offset+len) without waiting: a write lock when
  // `exclusive`, else a read lock. EAGAIN or EACCES: another holds a
  // conflicting lock.
  virtual int TryLock(uint64_t offset, uint64_t len, bool exclusive) = 0;
  virtual int Unlock(uint64_t offset, uint64_t len) = 0;
  // Tells, without taking anything, whether another open file holds a lock
  // on [offset, offset+len) that an exclusive lock would conflict with:
  // *held receives the answer.
  virtual int TestLock(uint64_t offset, uint64_t len, bool* held) = 0;
  // The descriptor to map the file with; -1 when this handle must not be
  // mapped (every access then has to be a call of this interface).
  virtual int MapFd() const = 0;
  // True when destroying this handle drops every lock it holds at that
  // moment: they belong to its own open file description, which no other
  // descriptor shares. A holder about to close it need not unlock first
  // (on a share each unlock is a round trip). A mapping of the file also
  // keeps the description, and its locks, alive: it must be gone first.
  virtual bool LocksEndWithClose() const { return false; }
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens `path`; the handle is readable, and writable unless kReadOnly.
  virtual int Open(const std::string& path, OpenFlags flags, std::unique_ptr<FileHandle>* out) = 0;
  // Creates `path` as a new empty file, read/write; EEXIST when anything of
  // that name exists (never reuses another writer's file).
  virtual int CreateNew(const std::string& path, std::unique_ptr<FileHandle>* out) = 0;
  // Removes a file (not a directory).
  virtual int Remove(const std::string& path) = 0;
  // Renames `from` to `to`. With `replace` an existing `to` is replaced
  // atomically; without it an existing `to` is EEXIST, also when it appears
  // at the last moment where the file system can refuse that.
  virtual int Rename(const std::string& from, const std::string& to, bool replace) = 0;
  // Examines `path`, following a final symbolic link when `follow_links`.
  virtual int Stat(const std::string& path, bool follow_links, FileInfo* info) = 0;
  virtual int SetMode(const std::string& path, uint32_t mode) = 0;
  // access(2) with the effective ids; `how` is R_OK, W_OK, X_OK or'ed.
  virtual int Access(const std::string& path, int how) = 0;
  // The absolute path with every symbolic link resolved; the path must exist.
  virtual int RealPath(const std::string& path, std::string* out) = 0;
  // Every entry name of a directory but "." and "..", in directory order.
  virtual int ListDir(const std::string& dir, std::vector<std::string>* names) = 0;
  // As ListDir, and in `kinds` (one per name) what the listing itself says
  // each entry is, so that a caller need not examine every name it meets.
  // One call, like ListDir; a layer that cannot tell gives kUnknown.
  virtual int ListDirKinds(const std::string& dir, std::vector<std::string>* names,
                           std::vector<EntryKind>* kinds) {
    int err = ListDir(dir, names);
    if (err == 0) kinds->assign(names->size(), EntryKind::kUnknown);
    return err;
  }
  virtual int MakeDir(const std::string& path) = 0;
  // Makes the directory's entries durable (after a rename or create).
  virtual int SyncDir(const std::string& dir) = 0;
  // False when files must not be mapped: every read and write of an open
  // file then has to be a call of this interface.
  virtual bool CanMap() const = 0;

  // The POSIX implementation; lives for the whole process.
  static FileSystem& Real();

  // The program-wide file system every File::Open and path operation uses.
  // The first call selects it from the environment (InitProcess); when that
  // fails, the process writes the message to stderr and ends with exit
  // code 2, so a program that did not call InitProcess itself still never
  // runs with a malformed selection.
  static FileSystem& Process();
  // Selects the program-wide file system from QNB_FAULT_FS (fault_fs.h):
  // unset or blank gives Real(), a valid value the failing layer over
  // Real(), counting from zero. QNB_FS_STATS or QNB_FS_DELAY_US (fs_stats.h)
  // put the counting layer over that. A malformed value is
  // kInvalidArgument with a message naming the variable and its value, and
  // changes nothing.
  // Mains call it first and end with exit code 2 on error.
  static Status InitProcess();
  // Installs `fs` as the program-wide file system and returns the previous
  // one (tests); nullptr makes the next Process() select again from the
  // environment. Files opened before keep the file system they came from.
  // REQUIRES: `fs` outlives its use as the program-wide one.
  static FileSystem* SetProcess(FileSystem* fs);
};

// Whether files of a file system with this statfs(2) type may be mapped:
// not on an SMB share, where mapped pages are not kept coherent between
// machines by byte-range locks. The real file system's handles of such
// files answer -1 to MapFd(), and every page is then read and written by a
// call.
bool MappableFileSystemType(uint64_t magic);

// The environment variable that selects the failing layer.
inline constexpr char kFaultFsEnvVar[] = "QNB_FAULT_FS";

}  // namespace qnb::data
