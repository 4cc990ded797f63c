#include "data/file_io.h"

#include <gtest/gtest.h>

#include "data/fs_stats.h"
#include "data/lock_contract.h"
#include "support/scoped_file_system.h"
#include "support/temp_dir.h"

namespace qnb::data {
namespace {

using qnb::testing::ReadFileBytes;
using qnb::testing::ScopedFileSystem;
using qnb::testing::TempDir;

// Two Files on one path behave like two stations: each lock excludes the
// other's, and closing one releases only its own.
TEST(FileLocks, TwoOpenFilesExcludeEachOther) {
  TempDir dir;
  auto a = File::Open(dir.File("t.dbf"), OpenFlags::kCreate);
  auto b = File::Open(dir.File("t.dbf"), OpenFlags::kReadWrite);
  ASSERT_TRUE(a.ok() && b.ok());
  ASSERT_TRUE(a->TryLock(locks::RecordLockOffset(5), 1, LockMode::kExclusive).ok());
  EXPECT_EQ(b->TryLock(locks::RecordLockOffset(5), 1, LockMode::kExclusive).kind(),
            ErrorKind::kLockBusy);
  EXPECT_TRUE(b->TryLock(locks::RecordLockOffset(6), 1, LockMode::kExclusive).ok());
  // A third open of the same file, closed again, must not drop a's lock.
  {
    auto c = File::Open(dir.File("t.dbf"), OpenFlags::kReadWrite);
    ASSERT_TRUE(c.ok());
  }
  EXPECT_EQ(b->TryLock(locks::RecordLockOffset(5), 1, LockMode::kExclusive).kind(),
            ErrorKind::kLockBusy);
  a->Close();
  EXPECT_TRUE(b->TryLock(locks::RecordLockOffset(5), 1, LockMode::kExclusive).ok());
}

// Releasing a record lock inside a held file lock leaves the file lock whole.
TEST(FileLocks, ReleaseDoesNotPunchHoles) {
  TempDir dir;
  auto a = File::Open(dir.File("t.dbf"), OpenFlags::kCreate);
  auto b = File::Open(dir.File("t.dbf"), OpenFlags::kReadWrite);
  ASSERT_TRUE(a.ok() && b.ok());
  LockSet set(&*a);
  ASSERT_TRUE(set.Acquire(locks::kFileLockOffset, locks::kFileLockLength, LockMode::kExclusive).ok());
  ASSERT_TRUE(set.Acquire(locks::kAppendLockOffset, 1, LockMode::kExclusive).ok());
  ASSERT_TRUE(set.Release(locks::kAppendLockOffset, 1).ok());
  EXPECT_EQ(b->TryLock(locks::kAppendLockOffset, 1, LockMode::kExclusive).kind(),
            ErrorKind::kLockBusy);
  EXPECT_EQ(b->TryLock(locks::RecordLockOffset(3), 1, LockMode::kExclusive).kind(),
            ErrorKind::kLockBusy);
  ASSERT_TRUE(set.ReleaseAll().ok());
  EXPECT_TRUE(b->TryLock(locks::kAppendLockOffset, 1, LockMode::kExclusive).ok());
}

TEST(FileLocks, SharedLocksCoexistExclusiveDoesNot) {
  TempDir dir;
  auto a = File::Open(dir.File("t.ntx"), OpenFlags::kCreate);
  auto b = File::Open(dir.File("t.ntx"), OpenFlags::kReadWrite);
  ASSERT_TRUE(a.ok() && b.ok());
  ASSERT_TRUE(a->TryLock(locks::kIndexLockOffset, 1, LockMode::kShared).ok());
  EXPECT_TRUE(b->TryLock(locks::kIndexLockOffset, 1, LockMode::kShared).ok());
  EXPECT_EQ(b->TryLock(locks::kIndexLockOffset, 1, LockMode::kExclusive).kind(),
            ErrorKind::kLockBusy);
}

TEST(FileIo, ShortReadIsCorruption) {
  TempDir dir;
  auto f = File::Open(dir.File("x"), OpenFlags::kTruncate);
  ASSERT_TRUE(f.ok());
  ASSERT_TRUE(f->WriteAt(0, "abc", 3).ok());
  char buf[8];
  Status s = f->ReadAt(1, buf, 4);
  EXPECT_EQ(s.kind(), ErrorKind::kCorrupt);
  EXPECT_EQ(s.error().offset, 3);
}

// A file replaced whole is flushed, with its directory, unless it is a
// station's scratch file; either way the new bytes are in place and no
// temporary file is left.
TEST(ReplaceFileWithTest, ScratchFilesAreNotFlushed) {
  for (auto [durability, syncs] : {std::pair{Durability::kDurable, 2u}, {Durability::kScratch, 0u}}) {
    TempDir dir;
    const std::string path = dir.File("w1_inf.ntx");
    CountingFileSystem counting(FileSystem::Real(), 0);
    {
      ScopedFileSystem use(counting);
      ASSERT_TRUE(ReplaceFileWith(path, "old").ok());
    }
    const uint64_t before = counting.calls(FsCall::kSync);
    {
      ScopedFileSystem use(counting);
      ASSERT_TRUE(ReplaceFileWith(path, "new bytes", durability).ok());
    }
    EXPECT_EQ(counting.calls(FsCall::kSync) - before, syncs);
    EXPECT_EQ(ReadFileBytes(path), "new bytes");
    std::vector<std::string> names;
    ASSERT_EQ(FileSystem::Real().ListDir(dir.path(), &names), 0);
    EXPECT_EQ(names, std::vector<std::string>{"w1_inf.ntx"});
  }
}

// Files on an SMB share are never mapped; local disks, tmpfs and NFS are.
TEST(MappableFileSystemTypeTest, NotOnSmbShares) {
  struct Case {
    uint64_t magic;
    bool mappable;
  };
  for (const Case& c : {Case{0xEF53, true} /* ext4 */, Case{0x01021994, true} /* tmpfs */,
                        Case{0x6969, true} /* nfs */, Case{0xFF534D42, false} /* cifs */,
                        Case{0xFE534D42, false} /* smb2 */, Case{0x517B, false} /* smb */})
    EXPECT_EQ(MappableFileSystemType(c.magic), c.mappable) << std::hex << c.magic;
}

}  // namespace
}  // namespace qnb::data
