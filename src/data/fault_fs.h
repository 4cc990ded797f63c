// A file system that fails on demand, for tests of what a failed or cut-off
// write, read, lock, flush or open leaves behind.
//
// Selected in any program by the environment:
//
//   QNB_FAULT_FS=<call>:<n>:<action>[,<call>:<n>:<action>...]
//
// <call>    read   File reads (ReadAt, ReadSome)
//           write  File writes and truncations (WriteAt, Truncate)
//           lock   lock attempts (TryLock; every retry of a waiting lock and
//                  every lock a LockSet re-asserts is one attempt)
//           sync   flushes of a file (File::Sync) and of a directory
//                  (SyncDirectory)
//           open   opens of a file (File::Open, File::CreateNew)
// <n>       the n-th call of that kind, counted from 1 since the layer was
//           selected (process start in a program); decimal, 1 or more.
// <action>  fail   the call does nothing and reports an I/O error (EIO)
//           short  read: only the first n/2 bytes are delivered, as if the
//                  file ended there (ReadAt then reports the file as too
//                  short); write: the first n/2 bytes land, then the call
//                  reports "no space left on device" (ENOSPC), as a full
//                  disk does. A truncation met by a short write spec
//                  fails as with "fail". Lock, sync and open have no
//                  "short": such a spec is refused.
//           kill   the process kills itself with SIGKILL before the call.
//
// Only the n-th call of the kind is affected; the calls before and after go
// through. Several specs may be given; two for the same call and n are
// refused. Blanks around items are ignored. Unlocks, looks at a lock
// (TestLock), sizes, path operations (stat, rename, remove, directory
// listing) are never failed or counted.
// Files are never mapped under this layer (CanMap() is false), so every page
// of an index is read and written by counted calls.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "data/file_system.h"

namespace qnb::data {

enum class FaultCall { kRead, kWrite, kLock, kSync, kOpen };
inline constexpr int kFaultCallKinds = 5;

enum class FaultAction { kFail, kShort, kKill };

struct FaultSpec {
  FaultCall call = FaultCall::kWrite;
  uint64_t n = 0;  // 1-based
  FaultAction action = FaultAction::kFail;

  bool operator==(const FaultSpec&) const = default;
};

// "read", "write", "lock", "sync", "open".
const char* FaultCallName(FaultCall call);

// Parses a QNB_FAULT_FS value (without the variable name). A blank value is
// no spec at all. Errors: kInvalidArgument naming the item and what is
// wrong with it.
Result<std::vector<FaultSpec>> ParseFaultSpecs(std::string_view value);

class FaultFileSystem : public FileSystem {
 public:
  // Forwards every call to `base`, failing those the specs name.
  // REQUIRES: `base` outlives this object and every handle it opened.
  FaultFileSystem(FileSystem& base, std::vector<FaultSpec> specs);
  ~FaultFileSystem() override;

  // Calls of a kind made so far (the failed one included).
  uint64_t calls(FaultCall call) const;

  int Open(const std::string& path, OpenFlags flags, std::unique_ptr<FileHandle>* out) override;
  int CreateNew(const std::string& path, std::unique_ptr<FileHandle>* out) override;
  int Remove(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to, bool replace) override;
  int Stat(const std::string& path, bool follow_links, FileInfo* info) override;
  int SetMode(const std::string& path, uint32_t mode) override;
  int Access(const std::string& path, int how) override;
  int RealPath(const std::string& path, std::string* out) override;
  int ListDir(const std::string& dir, std::vector<std::string>* names) override;
  int ListDirKinds(const std::string& dir, std::vector<std::string>* names,
                   std::vector<EntryKind>* kinds) override;
  int MakeDir(const std::string& path) override;
  int SyncDir(const std::string& dir) override;
  bool CanMap() const override { return false; }

  // The counters and specs, shared with the handles this layer opened so
  // that they keep counting after the layer itself is gone.
  struct State {
    std::vector<FaultSpec> specs;
    std::array<std::atomic<uint64_t>, kFaultCallKinds> counts{};
    // Counts one call of `call`; the action to take, or nullptr to go on.
    const FaultAction* Next(FaultCall call);
  };

 private:
  FileSystem& base_;
  std::shared_ptr<State> state_;
};

}  // namespace qnb::data
