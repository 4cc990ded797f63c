// Our indexes read by an independent reader: the packaged index_dump lists
// keys and record numbers in index order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <set>

#include "data/ntx.h"
#include "support/temp_dir.h"

namespace qnb::data {
namespace {

using qnb::testing::TempDir;

constexpr const char* kIndexDump = "/usr/bin/index_dump";

// index_dump's listing: one "KEY RECNO" line per entry. Empty on failure.
std::vector<NtxEntry> Dump(const std::string& path, std::string* err) {
  // The trailing dummy argument is needed for .ntx files.
  std::string cmd = std::string(kIndexDump) + " --type=char '" + path + "' X 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    *err = "popen failed";
    return {};
  }
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  if (rc != 0) {
    *err = "index_dump failed: " + out.substr(0, 500);
    return {};
  }
  std::vector<NtxEntry> v;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t nl = out.find('\n', pos);
    if (nl == std::string::npos) nl = out.size();
    std::string line = out.substr(pos, nl - pos);
    pos = nl + 1;
    size_t sp = line.rfind(' ');
    if (sp == std::string::npos) {
      *err = "unexpected line: " + line;
      return {};
    }
    v.push_back({line.substr(0, sp), uint32_t(std::stoul(line.substr(sp + 1)))});
  }
  return v;
}

std::string RandomKey(std::mt19937& rng, int size) {
  // Letters, a blank and two code page 852 bytes; short alphabet for duplicates.
  static const char kBytes[] = "ABCD \xA0\xB5";
  std::string k;
  for (int i = 0; i < size; ++i) k += kBytes[rng() % 7];
  return k;
}

void ExpectDumpMatches(NtxIndex& ix, const std::string& path) {
  NtxCheckInfo info;
  std::string report;
  ASSERT_TRUE(ix.Check(UINT32_MAX, &report, &info).ok()) << report;
  std::string err;
  std::vector<NtxEntry> dumped = Dump(path, &err);
  ASSERT_TRUE(err.empty()) << err;
  ASSERT_EQ(dumped.size(), info.entries.size());
  for (size_t i = 0; i < dumped.size(); ++i) {
    ASSERT_EQ(dumped[i].key, info.entries[i].key) << "entry " << i;
    ASSERT_EQ(dumped[i].recno, info.entries[i].recno) << "entry " << i;
  }
}

class NtxOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kIndexDump, X_OK) != 0) GTEST_SKIP() << kIndexDump << " not installed";
  }
  TempDir dir_;
};

TEST_F(NtxOracle, BulkBuild) {
  std::string path = dir_.File("BULK.NTX");
  std::mt19937 rng(11);
  std::vector<NtxEntry> in;
  for (uint32_t r = 1; r <= 5000; ++r) in.push_back({RandomKey(rng, 6), r});
  ASSERT_TRUE(NtxIndex::Create(path, "KOD", 6, 0, false, in).ok());
  auto ix = NtxIndex::Open(path, false);
  ASSERT_TRUE(ix.ok()) << ix.error().ToString();
  ExpectDumpMatches(**ix, path);
}

// Built by inserts and removes: interior pages with real entries, pages
// filled by splits and thinned by merges, free pages.
TEST_F(NtxOracle, InsertsAndRemoves) {
  for (int key_size : {100, 250}) {
    SCOPED_TRACE("key size " + std::to_string(key_size));
    std::string path = dir_.File("UPD.NTX");
    ASSERT_TRUE(NtxIndex::Create(path, "KOD", key_size, 0, false, {}).ok());
    auto ix = NtxIndex::Open(path, true);
    ASSERT_TRUE(ix.ok()) << ix.error().ToString();
    std::mt19937 rng{uint32_t(key_size)};
    std::set<std::pair<std::string, uint32_t>> live;
    for (uint32_t r = 1; r <= 1500; ++r) {
      std::string k = RandomKey(rng, 3) + std::string(size_t(key_size - 3), '-');
      ASSERT_TRUE((*ix)->Insert(k, r).ok());
      live.insert({k, r});
      if (r % 3 == 0) {
        auto it = live.begin();
        std::advance(it, rng() % live.size());
        ASSERT_TRUE((*ix)->Remove(it->first, it->second).ok());
        live.erase(it);
      }
    }
    ExpectDumpMatches(**ix, path);
  }
}

}  // namespace
}  // namespace qnb::data
