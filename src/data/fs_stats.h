// What the program's file calls would cost on a network share.
//
// On a file server every open, close, path look-up, directory read, lock,
// read, write and flush is a round trip. This layer counts the calls of the
// program-wide file system by kind and can make each of them slower, so the
// cost of a share can be seen and measured on one machine:
//
//   QNB_FS_STATS=FILE    at exit, FILE (a host path) is replaced by the
//                        counts: one "KIND COUNT" line per kind, then
//                        "total COUNT" and "delay_us N".
//   QNB_FS_DELAY_US=N    every counted call waits N microseconds more
//                        (0 to 1000000) before it is made.
//
// Kinds: open (opens and creations of files), close, lookup (stat, access,
// real path of a name), dirread (one directory listing), lock (lock, unlock
// and lock test), read, write (writes and truncations), sync (a file's or a
// directory's flush), size (the size or identity of an open file), other
// (remove, rename, make directory, change of mode).
//
// Reads and writes of pages the engine has mapped are not calls and are not
// counted; neither does the delay touch them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "data/file_system.h"

namespace qnb::data {

enum class FsCall { kOpen, kClose, kLookup, kDirRead, kLock, kRead, kWrite, kSync, kSize, kOther };
inline constexpr int kFsCallKinds = 10;

// "open", "close", "lookup", "dirread", "lock", "read", "write", "sync",
// "size", "other".
const char* FsCallName(FsCall call);

inline constexpr char kFsStatsEnvVar[] = "QNB_FS_STATS";
inline constexpr char kFsDelayEnvVar[] = "QNB_FS_DELAY_US";

class CountingFileSystem : public FileSystem {
 public:
  // The counters, shared with the handles this layer opened so that they
  // keep counting after the layer itself is gone.
  struct State {
    std::array<std::atomic<uint64_t>, kFsCallKinds> counts{};
    uint32_t delay_us = 0;
    // Counts one call and waits the delay.
    void Count(FsCall call);
  };

  // Forwards every call to `base`.
  // REQUIRES: `base` outlives this object and every handle it opened.
  CountingFileSystem(FileSystem& base, uint32_t delay_us);

  uint64_t calls(FsCall call) const;
  uint64_t total() const;
  uint32_t delay_us() const { return state_->delay_us; }
  // The report QNB_FS_STATS receives.
  std::string Report() const;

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
  bool CanMap() const override { return base_.CanMap(); }

 private:
  FileSystem& base_;
  std::shared_ptr<State> state_;
};

// The settings of QNB_FS_STATS and QNB_FS_DELAY_US.
struct FsStatsSettings {
  std::string stats_file;  // empty: no report
  uint32_t delay_us = 0;
  bool wanted() const { return !stats_file.empty() || delay_us > 0; }
};

// Reads both variables. A malformed delay is kInvalidArgument naming the
// variable and its value.
Result<FsStatsSettings> FsStatsFromEnvironment();

// Writes `fs`'s report to `file` (replacing it). Errors name the file.
Status WriteFsStats(const CountingFileSystem& fs, const std::string& file);

}  // namespace qnb::data
