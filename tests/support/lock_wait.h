// Proof that a station waited for another station's lock: a file system
// over the real one that tells, once, when a lock attempt on a table's
// record and file-lock bytes is refused because someone else holds them.
//
// A test that holds a lock lets the other station go, waits for this report
// and only then releases, so the other station's retry loop has provably met
// the lock (no sleeping in between, no timing):
//
//   Child station(SecondStation("keszlet.dbf", start, act));  // reports in the child
//   ...
//   ChangeWhileStationWaits(db, station, change);  // releases after the report
//
// Install it before the station opens its tables: a file keeps the file
// system it was opened through.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/file_system.h"

namespace qnb::testing {

class LockWaitReporter : public data::FileSystem {
 public:
  // Reports through `on_refused` the first refused lock attempt on the bytes
  // of the record and file locks (lock_contract.h) of a file whose name is
  // `file_name` (compared without case, any directory).
  LockWaitReporter(std::string file_name, std::function<void()> on_refused);

  // True once the report was made.
  bool reported() const { return state_->reported; }

  int Open(const std::string& path, data::OpenFlags flags,
           std::unique_ptr<data::FileHandle>* out) override;
  int CreateNew(const std::string& path, std::unique_ptr<data::FileHandle>* out) override;
  int Remove(const std::string& path) override { return base_.Remove(path); }
  int Rename(const std::string& from, const std::string& to, bool replace) override {
    return base_.Rename(from, to, replace);
  }
  int Stat(const std::string& path, bool follow_links, data::FileInfo* info) override {
    return base_.Stat(path, follow_links, info);
  }
  int SetMode(const std::string& path, uint32_t mode) override { return base_.SetMode(path, mode); }
  int Access(const std::string& path, int how) override { return base_.Access(path, how); }
  int RealPath(const std::string& path, std::string* out) override {
    return base_.RealPath(path, out);
  }
  int ListDir(const std::string& dir, std::vector<std::string>* names) override {
    return base_.ListDir(dir, names);
  }
  int ListDirKinds(const std::string& dir, std::vector<std::string>* names,
                   std::vector<data::EntryKind>* kinds) override {
    return base_.ListDirKinds(dir, names, kinds);
  }
  int MakeDir(const std::string& path) override { return base_.MakeDir(path); }
  int SyncDir(const std::string& dir) override { return base_.SyncDir(dir); }
  bool CanMap() const override { return base_.CanMap(); }

  // Shared with the handles, which may outlive the reporter.
  struct State {
    std::string file_name;  // lower case
    std::function<void()> on_refused;
    bool reported = false;
  };

 private:
  std::unique_ptr<data::FileHandle> Watch(const std::string& path,
                                          std::unique_ptr<data::FileHandle> handle);

  data::FileSystem& base_;
  std::shared_ptr<State> state_;
};

}  // namespace qnb::testing
