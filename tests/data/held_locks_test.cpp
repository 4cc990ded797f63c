// Index read locks kept between reads: a run of reads locks once, and a
// kept lock never makes a writer - of this process or another - wait for
// a reader that is itself waiting.
#include "data/held_locks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "data/fs_stats.h"
#include "data/lock_contract.h"
#include "data/ntx.h"
#include "support/processes.h"
#include "support/scoped_file_system.h"
#include "support/temp_dir.h"

namespace qnb::data {
namespace {

using qnb::testing::Child;
using qnb::testing::ScopedFileSystem;
using qnb::testing::TempDir;

constexpr int kKeySize = 10;

std::string KeyOf(unsigned n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%05u", n);
  std::string k(buf);
  k.resize(kKeySize, '.');
  return k;
}

// Keys 0, 2, 4 ... 398 under record numbers n + 1.
std::string MakeIndex(const TempDir& dir, const std::string& name) {
  const std::string path = dir.File(name);
  std::vector<NtxEntry> entries;
  for (unsigned n = 0; n < 400; n += 2) entries.push_back({KeyOf(n), n + 1});
  EXPECT_TRUE(NtxIndex::Create(path, "KOD", kKeySize, 0, false, entries).ok());
  return path;
}

// Whether another process finds the index's shared lock taken: it cannot
// lock the byte exclusively.
bool LockedForWriters(const std::string& path) {
  auto f = File::Open(path, OpenFlags::kReadWrite);
  if (!f.ok()) return false;
  auto held = f->LockedElsewhere(locks::kIndexLockOffset, 1);
  return held.ok() && *held;
}

class KeptReadLocks : public ::testing::Test {
 protected:
  // Long enough that no lock goes for its time in the middle of a test.
  void SetUp() override { SetKeepReadLocks(true, 60000); }
  void TearDown() override { SetKeepReadLocks(false); }
  TempDir dir_;
};

// Seeks in a row take the lock once; a wait (here: the release a key wait
// makes) lets it go, and the next seek takes it again. Without keeping,
// every seek locks and unlocks.
TEST_F(KeptReadLocks, ReadsInARowLockOnce) {
  const std::string path = MakeIndex(dir_, "a.ntx");
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "kept" : "not kept");
    SetKeepReadLocks(keep, 60000);
    CountingFileSystem fs(FileSystem::Real(), 0);
    ScopedFileSystem use(fs);
    auto ix = NtxIndex::Open(path, false);
    ASSERT_TRUE(ix.ok()) << ix.error().ToString();
    const uint64_t after_open = fs.calls(FsCall::kLock);
    for (unsigned n = 0; n < 20; ++n) {
      auto e = (*ix)->SeekGE(KeyOf(2 * n));
      ASSERT_TRUE(e.ok() && *e);
      EXPECT_EQ((*e)->recno, 2 * n + 1);
    }
    EXPECT_EQ(fs.calls(FsCall::kLock) - after_open, keep ? 0u : 40u);
    EXPECT_EQ(LockedForWriters(path), keep);
    ReleaseKeptLocks();
    EXPECT_FALSE(LockedForWriters(path));
    ASSERT_TRUE((*ix)->First().ok());
    EXPECT_EQ(LockedForWriters(path), keep);
  }
}

// Another open of the same index in this process writes while the first
// keeps its read lock: the write goes through at once, and the first open
// sees the new entry at its next read (its lock went, so it reads the
// header again).
TEST_F(KeptReadLocks, AWriteThroughAnotherOpenOfThisProcessIsSeen) {
  const std::string path = MakeIndex(dir_, "b.ntx");
  auto reader = NtxIndex::Open(path, false);
  auto writer = NtxIndex::Open(path, true);
  ASSERT_TRUE(reader.ok() && writer.ok());
  auto e = (*reader)->SeekGE(KeyOf(1));
  ASSERT_TRUE(e.ok() && *e);
  EXPECT_EQ((*e)->key, KeyOf(2));
  // Refused at the end of the writer's lock wait if the kept lock stayed.
  ASSERT_TRUE((*writer)->Insert(KeyOf(1), 1000).ok());
  e = (*reader)->SeekGE(KeyOf(1));
  ASSERT_TRUE(e.ok() && *e);
  EXPECT_EQ((*e)->key, KeyOf(1));
  EXPECT_EQ((*e)->recno, 1000u);
}

// A write after reads on the same open turns the kept lock into the
// writer's, and lets it go after the write: another process can write
// next, and sees the entry.
TEST_F(KeptReadLocks, AWriteAfterReadsLeavesNoLockBehind) {
  const std::string path = MakeIndex(dir_, "c.ntx");
  Child other([&](Child& self) {
    auto ix = NtxIndex::Open(path, true);
    if (!ix.ok() || !self.Await()) return 2;
    auto e = (*ix)->SeekGE(KeyOf(3));
    if (!e.ok() || !*e || (*e)->recno != 2000) return 3;
    if (!(*ix)->Insert(KeyOf(5), 3000).ok()) return 4;
    self.Signal();
    return 0;
  });
  auto ix = NtxIndex::Open(path, true);
  ASSERT_TRUE(ix.ok());
  ASSERT_TRUE((*ix)->SeekGE(KeyOf(2)).ok());
  EXPECT_TRUE(LockedForWriters(path));
  ASSERT_TRUE((*ix)->Insert(KeyOf(3), 2000).ok());
  EXPECT_FALSE(LockedForWriters(path));
  other.Signal();
  ASSERT_TRUE(other.Await());
  EXPECT_EQ(other.Wait(), 0);
  auto e = (*ix)->SeekGE(KeyOf(5));
  ASSERT_TRUE(e.ok() && *e);
  EXPECT_EQ((*e)->recno, 3000u);
}

// Two stations each keep a read lock on one index and then want to write
// the other's: neither waits for the other (each lets its kept locks go
// when its lock is refused), so both writes land well within the writers'
// lock wait instead of both failing at its end.
TEST_F(KeptReadLocks, TwoStationsThatWantEachOthersIndexDoNotWaitForEachOther) {
  const std::string x = MakeIndex(dir_, "x.ntx"), y = MakeIndex(dir_, "y.ntx");
  auto station = [&](const std::string& read, const std::string& write, uint32_t recno) {
    return [=](Child& self) {
      SetKeepReadLocks(true, 60000);
      auto r = NtxIndex::Open(read, false);
      auto w = NtxIndex::Open(write, true);
      if (!r.ok() || !w.ok()) return 2;
      if (!(*r)->SeekGE(KeyOf(10)).ok()) return 3;
      self.Signal();  // holds the read lock now
      if (!self.Await()) return 4;
      Status st = (*w)->Insert(KeyOf(7), recno);
      if (!st.ok()) {
        std::fprintf(stderr, "%s\n", st.ToString().c_str());
        return 5;
      }
      return 0;
    };
  };
  SetKeepReadLocks(false);  // the children keep theirs
  Child a(station(x, y, 7001));
  Child b(station(y, x, 7002));
  ASSERT_TRUE(a.Await());
  ASSERT_TRUE(b.Await());
  EXPECT_TRUE(LockedForWriters(x));
  EXPECT_TRUE(LockedForWriters(y));
  a.Signal();
  b.Signal();
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(b.Wait(), 0);
  for (const auto& [path, recno] : {std::pair{x, 7002u}, {y, 7001u}}) {
    auto ix = NtxIndex::Open(path, false);
    ASSERT_TRUE(ix.ok());
    auto e = (*ix)->SeekGE(KeyOf(7));
    ASSERT_TRUE(e.ok() && *e);
    EXPECT_EQ((*e)->recno, recno) << path;
  }
}

struct FakeLock : HeldLock {
  int released = 0;
  void ReleaseHeld() override { ++released; }
};

// Kept locks go once the first has been kept for its time, at the next
// file call; before that they stay.
TEST_F(KeptReadLocks, GoAfterTheirTime) {
  SetKeepReadLocks(true, 20);
  FakeLock l;
  NoteKeptLock(&l);
  ExpireKeptLocks();
  EXPECT_EQ(l.released, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ExpireKeptLocks();
  EXPECT_EQ(l.released, 1);
  ReleaseKeptLocks();
  EXPECT_EQ(l.released, 1);
}

}  // namespace
}  // namespace qnb::data
