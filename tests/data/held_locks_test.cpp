// Index read locks kept between reads: a run of reads locks once, and a
// kept lock never makes a writer - of this process or another - wait for
// a reader that is itself waiting.
#include "data/held_locks.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "data/dbf.h"
#include "data/engine.h"
#include "data/fs_stats.h"
#include "data/lock_contract.h"
#include "data/ntx.h"
#include "data/paths.h"
#include "support/counting_file_system.h"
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
  // Long enough that no lock goes for its count in the middle of a test.
  void SetUp() override { SetKeepReadLocks(true, 1000000); }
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
    SetKeepReadLocks(keep, 1000000);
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
    self.Signal();  // opened: from here it holds no lock until told
    if (!ix.ok() || !self.Await()) return 2;
    auto e = (*ix)->SeekGE(KeyOf(3));
    if (!e.ok() || !*e || (*e)->recno != 2000) return 3;
    if (!(*ix)->Insert(KeyOf(5), 3000).ok()) return 4;
    self.Signal();
    return 0;
  });
  ASSERT_TRUE(other.Await());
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
      SetKeepReadLocks(true, 1000000);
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

// Kept locks go once the first has been kept for so many file calls, and
// none is kept for a fifth of that many calls after.
TEST_F(KeptReadLocks, GoAfterSoManyCalls) {
  SetKeepReadLocks(true, 10);
  FakeLock l;
  NoteKeptLock(&l);
  for (int i = 0; i < 9; ++i) ExpireKeptLocks();
  EXPECT_EQ(l.released, 0);
  ExpireKeptLocks();
  EXPECT_EQ(l.released, 1);
  EXPECT_FALSE(MayKeepReadLock());
  ExpireKeptLocks();
  EXPECT_FALSE(MayKeepReadLock());
  ExpireKeptLocks();
  EXPECT_TRUE(MayKeepReadLock());
  EXPECT_FALSE(ReleaseKeptLocks());
}

// A table with an index, closed and used again within one stretch of work
// (the posting's close, post and reopen).
class KeptFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(paths_.Configure("C=" + dir_.path()).ok());
    ASSERT_TRUE(paths_.SetDefault("C:\\").ok());
    db_.SetPaths(&paths_);
    ASSERT_TRUE(DbfTable::Create(dir_.File("t.dbf"), {{"KOD", 'C', 8, 0}}).ok());
    ASSERT_TRUE(db_.Use("T", "", ShareMode::kExclusive).ok());
    for (const char* k : {"AAZ", "BBY", "CCX"}) {
      ASSERT_TRUE(db_.AppendBlank().ok());
      ASSERT_TRUE(db_.Replace("KOD", Value::Char(k)).ok());
    }
    ASSERT_TRUE(db_.IndexOn("KOD", "T1").ok());
    ASSERT_TRUE(db_.CloseAll().ok());
    SetKeepReadLocks(true, 1000000);
  }
  void TearDown() override {
    ASSERT_TRUE(db_.CloseAll().ok());
    SetKeepReadLocks(false);
  }

  Status UseShared() { return db_.Use("T", "", ShareMode::kShared, {"T1"}); }
  std::string Kod() { return db_.cur().Get("KOD").value().str(); }

  // What another process gets when it opens the table: kSharing while this
  // one keeps it open in a way that excludes that.
  ErrorKind OtherOpens(ShareMode mode) {
    Child other([&](Child&) {
      DosPaths paths;
      Engine db;
      if (!paths.Configure("C=" + dir_.path()).ok() || !paths.SetDefault("C:\\").ok()) return 99;
      db.SetPaths(&paths);
      Status s = db.Use("T", "", mode, {"T1"});
      return s.ok() ? 0 : int(s.kind());
    });
    int rc = other.Wait();
    return rc == 0 ? ErrorKind::kNone : ErrorKind(rc);
  }

  TempDir dir_;
  DosPaths paths_;
  Engine db_;
};

// Opened again without an open, a look-up or a lock of its open mode; the
// handles close at the next wait, and until then the table counts as open
// (nobody else gets it for himself).
TEST_F(KeptFiles, ATableClosedAndUsedAgainKeepsItsHandles) {
  CountingFileSystem fs(FileSystem::Real(), 0);
  ScopedFileSystem use(fs);
  ASSERT_TRUE(UseShared().ok());
  ASSERT_TRUE(db_.CloseArea().ok());
  const uint64_t opens = fs.calls(FsCall::kOpen), closes = fs.calls(FsCall::kClose),
                 locks = fs.calls(FsCall::kLock);
  EXPECT_EQ(OtherOpens(ShareMode::kExclusive), ErrorKind::kSharing);
  ASSERT_TRUE(UseShared().ok());
  EXPECT_EQ(Kod(), "AAZ     ");
  EXPECT_EQ(fs.calls(FsCall::kOpen), opens);
  EXPECT_EQ(fs.calls(FsCall::kClose), closes);
  ASSERT_TRUE(db_.CloseArea().ok());
  EXPECT_TRUE(ReleaseKeptLocks());
  EXPECT_EQ(fs.calls(FsCall::kClose), closes + 2);  // the table and its index
  EXPECT_EQ(fs.calls(FsCall::kLock) - locks, 2u);  // the index read lock, taken and let go
  EXPECT_EQ(OtherOpens(ShareMode::kExclusive), ErrorKind::kNone);
}

// What another station wrote while the table was closed is there when it
// is used again: the header, the records and the index are read anew.
TEST_F(KeptFiles, WhatAnotherStationWroteMeanwhileIsSeen) {
  ASSERT_TRUE(UseShared().ok());
  ASSERT_TRUE(db_.CloseArea().ok());
  Child other([&](Child&) {
    DosPaths paths;
    Engine db;
    if (!paths.Configure("C=" + dir_.path()).ok() || !paths.SetDefault("C:\\").ok()) return 2;
    db.SetPaths(&paths);
    if (!db.Use("T", "", ShareMode::kShared, {"T1"}).ok()) return 3;
    if (!db.AppendBlank().ok() || !db.Replace("KOD", Value::Char("ZZZ")).ok()) return 4;
    if (!db.Goto(1).ok() || !db.RLock().ok() || !db.Replace("KOD", Value::Char("ABC")).ok())
      return 5;
    return db.CloseAll().ok() ? 0 : 6;
  });
  ASSERT_EQ(other.Wait(), 0);
  ASSERT_TRUE(UseShared().ok());
  EXPECT_EQ(db_.cur().lastrec(), 4u);
  EXPECT_EQ(Kod(), "ABC     ");
  ASSERT_TRUE(db_.Seek(Value::Char("ZZZ")).ok());
  EXPECT_TRUE(db_.cur().found());
}

// A record lock goes at the close as before; only the open mode stays.
TEST_F(KeptFiles, RecordLocksGoAtTheClose) {
  ASSERT_TRUE(UseShared().ok());
  ASSERT_TRUE(db_.RLock().ok());
  ASSERT_TRUE(db_.CloseArea().ok());
  Child other([&](Child&) {
    auto f = File::Open(dir_.File("t.dbf"), OpenFlags::kReadWrite);
    if (!f.ok()) return 2;
    return f->TryLock(locks::RecordLockOffset(1), 1, LockMode::kExclusive).ok() ? 0 : 3;
  });
  EXPECT_EQ(other.Wait(), 0);
}

// A lock that would not go at the close (a failed unlock) must not stay
// with a handle kept open: the handle is closed for good, which drops it.
TEST_F(KeptFiles, AHandleWhoseUnlockFailedIsClosed) {
  qnb::testing::CountingFileSystem fs;
  ScopedFileSystem use(fs);
  ASSERT_TRUE(UseShared().ok());
  ASSERT_TRUE(db_.RLock().ok());
  fs.handle_calls->fail_unlocks = true;
  EXPECT_FALSE(db_.CloseArea().ok());
  fs.handle_calls->fail_unlocks = false;
  EXPECT_EQ(OtherOpens(ShareMode::kExclusive), ErrorKind::kNone);
}

// This process wants the table for itself next: it gets it at once, and
// nobody else can open it meanwhile.
TEST_F(KeptFiles, AnExclusiveUseOfThisProcessTakesTheKeptFile) {
  ASSERT_TRUE(UseShared().ok());
  ASSERT_TRUE(db_.CloseArea().ok());
  ASSERT_TRUE(db_.Use("T", "", ShareMode::kExclusive).ok());
  EXPECT_EQ(OtherOpens(ShareMode::kShared), ErrorKind::kSharing);
  ASSERT_TRUE(db_.CloseArea().ok());
  ASSERT_TRUE(UseShared().ok());
  EXPECT_EQ(OtherOpens(ShareMode::kShared), ErrorKind::kNone);
}

// An index built again (a new file under the old name) while the old one is
// kept open: the next use opens the new one.
TEST_F(KeptFiles, AnIndexMadeAgainIsTheOneUsedNext) {
  ASSERT_TRUE(UseShared().ok());
  ASSERT_TRUE(db_.CloseArea().ok());
  ASSERT_TRUE(db_.Use("T", "", ShareMode::kExclusive).ok());
  ASSERT_TRUE(db_.IndexOn("SUBSTR(KOD,3,1)", "T1").ok());
  ASSERT_TRUE(db_.CloseArea().ok());
  ASSERT_TRUE(UseShared().ok());
  EXPECT_EQ(Kod(), "CCX     ");
}

}  // namespace
}  // namespace qnb::data
