// A file system that passes every call to the real one and counts the
// directory listings, examinations and opens, each by path, and the reads
// and locks of the files it opened, so that a test can say how often
// something was read without timing anything.
#pragma once

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/file_system.h"

namespace qnb::testing {

class CountingFileSystem : public data::FileSystem {
 public:
  // Calls by path.
  std::map<std::string, int> listings, stats, opens;
  // Reads, and locks (lock, unlock and lock test), of the files opened
  // here, by path; shared with their handles, which may outlive this object.
  struct HandleCalls {
    std::map<std::string, int> reads, locks;
    // Unlocks then fail with EIO and leave the lock where it was.
    bool fail_unlocks = false;
  };
  std::shared_ptr<HandleCalls> handle_calls = std::make_shared<HandleCalls>();

  int Listings() const { return Sum(listings); }
  int Stats() const { return Sum(stats); }
  void Reset() {
    listings.clear();
    stats.clear();
    opens.clear();
    handle_calls->reads.clear();
    handle_calls->locks.clear();
  }
  // Reads and locks of the files whose path ends in `suffix`.
  int ReadsOf(const std::string& suffix) const { return SumOf(handle_calls->reads, suffix); }
  int LocksOf(const std::string& suffix) const { return SumOf(handle_calls->locks, suffix); }

  int Open(const std::string& path, data::OpenFlags flags,
           std::unique_ptr<data::FileHandle>* out) override {
    ++opens[path];
    return Counted(path, real_.Open(path, flags, out), out);
  }
  int CreateNew(const std::string& path, std::unique_ptr<data::FileHandle>* out) override {
    ++opens[path];
    return Counted(path, real_.CreateNew(path, out), out);
  }
  int Remove(const std::string& path) override { return real_.Remove(path); }
  int Rename(const std::string& from, const std::string& to, bool replace) override {
    return real_.Rename(from, to, replace);
  }
  int Stat(const std::string& path, bool follow_links, data::FileInfo* info) override {
    ++stats[path];
    return real_.Stat(path, follow_links, info);
  }
  int SetMode(const std::string& path, uint32_t mode) override { return real_.SetMode(path, mode); }
  int Access(const std::string& path, int how) override { return real_.Access(path, how); }
  int RealPath(const std::string& path, std::string* out) override {
    return real_.RealPath(path, out);
  }
  int ListDir(const std::string& dir, std::vector<std::string>* names) override {
    ++listings[dir];
    return real_.ListDir(dir, names);
  }
  int ListDirKinds(const std::string& dir, std::vector<std::string>* names,
                   std::vector<data::EntryKind>* kinds) override {
    ++listings[dir];
    return real_.ListDirKinds(dir, names, kinds);
  }
  int MakeDir(const std::string& path) override { return real_.MakeDir(path); }
  int SyncDir(const std::string& dir) override { return real_.SyncDir(dir); }
  bool CanMap() const override { return real_.CanMap(); }

 private:
  class CountingHandle : public data::FileHandle {
   public:
    CountingHandle(std::unique_ptr<data::FileHandle> real, std::string path,
                   std::shared_ptr<HandleCalls> calls)
        : real_(std::move(real)), path_(std::move(path)), calls_(std::move(calls)) {}
    int Read(uint64_t offset, void* buf, size_t n, size_t* got) override {
      ++calls_->reads[path_];
      return real_->Read(offset, buf, n, got);
    }
    int Write(uint64_t offset, const void* buf, size_t n, size_t* done) override {
      return real_->Write(offset, buf, n, done);
    }
    int Size(uint64_t* size) override { return real_->Size(size); }
    int Stat(data::FileInfo* info) override { return real_->Stat(info); }
    int Truncate(uint64_t size) override { return real_->Truncate(size); }
    int Sync() override { return real_->Sync(); }
    int TryLock(uint64_t offset, uint64_t len, bool exclusive) override {
      ++calls_->locks[path_];
      return real_->TryLock(offset, len, exclusive);
    }
    int Unlock(uint64_t offset, uint64_t len) override {
      ++calls_->locks[path_];
      if (calls_->fail_unlocks) return EIO;
      return real_->Unlock(offset, len);
    }
    int TestLock(uint64_t offset, uint64_t len, bool* held) override {
      ++calls_->locks[path_];
      return real_->TestLock(offset, len, held);
    }
    int MapFd() const override { return real_->MapFd(); }

   private:
    std::unique_ptr<data::FileHandle> real_;
    std::string path_;
    std::shared_ptr<HandleCalls> calls_;
  };

  int Counted(const std::string& path, int rc, std::unique_ptr<data::FileHandle>* out) {
    if (rc == 0 && *out) *out = std::make_unique<CountingHandle>(std::move(*out), path, handle_calls);
    return rc;
  }
  static int SumOf(const std::map<std::string, int>& m, const std::string& suffix) {
    int n = 0;
    for (const auto& [path, count] : m)
      if (path.size() >= suffix.size() &&
          path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
        n += count;
    return n;
  }
  static int Sum(const std::map<std::string, int>& m) {
    int n = 0;
    for (const auto& [path, count] : m) n += count;
    return n;
  }

  data::FileSystem& real_ = data::FileSystem::Real();
};

}  // namespace qnb::testing
