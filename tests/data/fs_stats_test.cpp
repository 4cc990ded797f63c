// The counting layer: every call of the file system is counted under its
// kind, the delay is added to each, and a program run with QNB_FS_STATS
// leaves its counts behind.
#include "data/fs_stats.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "data/dbf.h"
#include "data/engine.h"
#include "support/processes.h"
#include "support/scoped_env.h"
#include "support/scoped_file_system.h"
#include "support/temp_dir.h"

namespace qnb::data {
namespace {

using qnb::testing::ReadFileBytes;
using qnb::testing::ScopedEnv;
using qnb::testing::ScopedFileSystem;
using qnb::testing::SpawnProgram;
using qnb::testing::TempDir;
using qnb::testing::WaitProgram;

const std::string kQnbdbf = std::string(QNB_BINARY_DIR) + "/tools/qnbdbf";

std::map<std::string, uint64_t> Counts(const CountingFileSystem& fs) {
  std::map<std::string, uint64_t> m;
  for (int i = 0; i < kFsCallKinds; ++i)
    if (uint64_t n = fs.calls(FsCall(i))) m[FsCallName(FsCall(i))] = n;
  return m;
}

// Each call lands under its own kind, the handle's close included, and
// the total is their sum.
TEST(FsStats, EveryCallCountsUnderItsKind) {
  TempDir dir;
  CountingFileSystem fs(FileSystem::Real(), 0);
  std::vector<std::string> names;
  FileInfo info;
  {
    std::unique_ptr<FileHandle> h;
    ASSERT_EQ(fs.Open(dir.File("a"), OpenFlags::kCreate, &h), 0);
    size_t done = 0;
    uint64_t size = 0;
    bool held = true;
    char buf[4];
    ASSERT_EQ(h->Write(0, "abcd", 4, &done), 0);
    ASSERT_EQ(h->Truncate(3), 0);
    ASSERT_EQ(h->Read(0, buf, 4, &done), 0);
    EXPECT_EQ(done, 3u);
    ASSERT_EQ(h->TryLock(0, 1, true), 0);
    ASSERT_EQ(h->TestLock(0, 1, &held), 0);
    ASSERT_EQ(h->Unlock(0, 1), 0);
    ASSERT_EQ(h->Size(&size), 0);
    ASSERT_EQ(h->Sync(), 0);
  }
  ASSERT_EQ(fs.SyncDir(dir.path()), 0);
  ASSERT_EQ(fs.ListDir(dir.path(), &names), 0);
  ASSERT_EQ(fs.Stat(dir.File("a"), true, &info), 0);
  EXPECT_EQ(fs.Stat(dir.File("missing"), true, &info), ENOENT) << "a failed call counts too";
  ASSERT_EQ(fs.Rename(dir.File("a"), dir.File("b"), true), 0);
  ASSERT_EQ(fs.Remove(dir.File("b")), 0);
  const std::map<std::string, uint64_t> want = {
      {"open", 1},    {"close", 1}, {"write", 2}, {"read", 1},  {"lock", 3},
      {"size", 1},    {"sync", 2},  {"dirread", 1}, {"lookup", 2}, {"other", 2}};
  EXPECT_EQ(Counts(fs), want);
  EXPECT_EQ(fs.total(), 16u);
  EXPECT_NE(fs.Report().find("\ntotal 16\n"), std::string::npos) << fs.Report();
}

// The engine's own work goes through the layer when it is the program-wide
// file system: an append is seen as its opens, locks, reads and writes.
TEST(FsStats, TheEnginesCallsAreCounted) {
  TempDir dir;
  const std::string table = dir.File("aru.dbf");
  ASSERT_TRUE(DbfTable::Create(table, {{"KOD", 'C', 6, 0}}).ok());
  CountingFileSystem fs(FileSystem::Real(), 0);
  {
    ScopedFileSystem use(fs);
    auto t = DbfTable::Open(table, ShareMode::kShared);
    ASSERT_TRUE(t.ok()) << t.error().ToString();
    ASSERT_TRUE((*t)->AppendRecord((*t)->BlankRecord()).ok());
  }
  EXPECT_EQ(fs.calls(FsCall::kOpen), 1u);
  EXPECT_EQ(fs.calls(FsCall::kClose), 1u);
  EXPECT_GE(fs.calls(FsCall::kLock), 2u) << "the append lock, taken and let go";
  EXPECT_GE(fs.calls(FsCall::kWrite), 2u) << "the record and the header's count";
}

// The delay is added to every counted call (a lower bound only: a loaded
// machine may add more).
TEST(FsStats, EachCallWaitsTheDelay) {
  TempDir dir;
  CountingFileSystem fs(FileSystem::Real(), 20000);
  FileInfo info;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) (void)fs.Stat(dir.path(), true, &info);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

TEST(FsStats, DelayValues) {
  struct Case {
    const char* value;
    bool ok;
    uint32_t us;
  };
  for (const Case& c : {Case{"", true, 0}, Case{"0", true, 0}, Case{"300", true, 300},
                        Case{"1000000", true, 1000000}, Case{"1000001", false, 0},
                        Case{"-1", false, 0}, Case{"3e2", false, 0}, Case{" 300", false, 0},
                        Case{"300us", false, 0}}) {
    ScopedEnv env(kFsDelayEnvVar, c.value);
    auto s = FsStatsFromEnvironment();
    EXPECT_EQ(s.ok(), c.ok) << c.value;
    if (s.ok()) {
      EXPECT_EQ(s->delay_us, c.us) << c.value;
    } else {
      EXPECT_NE(s.error().message.find(std::string("QNB_FS_DELAY_US=\"") + c.value + "\""),
                std::string::npos)
          << s.error().message;
    }
  }
}

// A program run with QNB_FS_STATS writes its counts at exit; a malformed
// delay ends it with code 2 before it touches a file.
TEST(FsStats, AProgramWritesItsCountsAtExit) {
  TempDir dir;
  const std::string table = dir.File("aru.dbf");
  ASSERT_TRUE(DbfTable::Create(table, {{"KOD", 'C', 6, 0}}).ok());
  const std::string stats = dir.File("stats.txt"), log = dir.File("out.txt");
  int code = WaitProgram(SpawnProgram({kQnbdbf, "list", table},
                                      {{"QNB_DRIVES", ""}, {"QNB_FS_STATS", stats}}, dir.path(), log));
  ASSERT_EQ(code, 0) << ReadFileBytes(log);
  std::istringstream in(ReadFileBytes(stats));
  std::map<std::string, uint64_t> got;
  std::string kind;
  uint64_t n = 0, sum = 0;
  while (in >> kind >> n) {
    got[kind] = n;
    if (kind != "total" && kind != "delay_us") sum += n;
  }
  EXPECT_EQ(got.size(), size_t(kFsCallKinds) + 2) << ReadFileBytes(stats);
  EXPECT_GE(got["open"], 1u);
  EXPECT_GE(got["read"], 1u);
  EXPECT_EQ(got["total"], sum);
  EXPECT_EQ(got["delay_us"], 0u);

  code = WaitProgram(SpawnProgram({kQnbdbf, "list", table},
                                  {{"QNB_DRIVES", ""}, {"QNB_FS_DELAY_US", "fast"}}, dir.path(), log));
  EXPECT_EQ(code, 2);
  EXPECT_NE(ReadFileBytes(log).find("QNB_FS_DELAY_US=\"fast\""), std::string::npos)
      << ReadFileBytes(log);
}

}  // namespace
}  // namespace qnb::data
