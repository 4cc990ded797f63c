// A file system that passes every call to the real one and counts the
// directory listings, examinations and opens, each by path, so that a test
// can say how often something was read without timing anything.
#pragma once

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

  int Listings() const { return Sum(listings); }
  int Stats() const { return Sum(stats); }
  void Reset() {
    listings.clear();
    stats.clear();
    opens.clear();
  }

  int Open(const std::string& path, data::OpenFlags flags,
           std::unique_ptr<data::FileHandle>* out) override {
    ++opens[path];
    return real_.Open(path, flags, out);
  }
  int CreateNew(const std::string& path, std::unique_ptr<data::FileHandle>* out) override {
    ++opens[path];
    return real_.CreateNew(path, out);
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
  static int Sum(const std::map<std::string, int>& m) {
    int n = 0;
    for (const auto& [path, count] : m) n += count;
    return n;
  }

  data::FileSystem& real_ = data::FileSystem::Real();
};

}  // namespace qnb::testing
