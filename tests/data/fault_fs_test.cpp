// The failing file system: its spec language, its counting per kind of call,
// what each action leaves on disk, and real programs run under it.
#include "data/fault_fs.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/dbf.h"
#include "data/engine.h"
#include "data/file_io.h"
#include "data/ntx.h"
#include "support/processes.h"
#include "support/scoped_env.h"
#include "support/scoped_file_system.h"
#include "support/temp_dir.h"

namespace qnb::data {
namespace {

using qnb::testing::ReadFileBytes;
using qnb::testing::RunInChildren;
using qnb::testing::ScopedEnv;
using qnb::testing::ScopedFileSystem;
using qnb::testing::SpawnProgram;
using qnb::testing::TempDir;
using qnb::testing::WaitProgram;
using qnb::testing::WriteFileBytes;

const std::string kQnbdbf = std::string(QNB_BINARY_DIR) + "/tools/qnbdbf";
constexpr int kKilled = 128 + SIGKILL;

std::string Show(const std::vector<FaultSpec>& specs) {
  std::string s;
  for (const FaultSpec& f : specs)
    s += std::string(FaultCallName(f.call)) + ":" + std::to_string(f.n) + ":" +
         (f.action == FaultAction::kFail    ? "fail"
          : f.action == FaultAction::kShort ? "short"
                                            : "kill") +
         " ";
  return s;
}

// ---- Parsing QNB_FAULT_FS ----

TEST(FaultSpecs, GoodValues) {
  using C = FaultCall;
  using A = FaultAction;
  struct Case {
    const char* value;
    std::vector<FaultSpec> want;
  };
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"write:3:fail", {{C::kWrite, 3, A::kFail}}},
      {"read:1:short", {{C::kRead, 1, A::kShort}}},
      {"write:12:short", {{C::kWrite, 12, A::kShort}}},
      {"lock:2:kill", {{C::kLock, 2, A::kKill}}},
      {"sync:1:fail", {{C::kSync, 1, A::kFail}}},
      {"open:7:kill", {{C::kOpen, 7, A::kKill}}},
      {"write:007:fail", {{C::kWrite, 7, A::kFail}}},
      {" write:1:fail , read:2:short ", {{C::kWrite, 1, A::kFail}, {C::kRead, 2, A::kShort}}},
      {"write:1:fail,write:2:kill", {{C::kWrite, 1, A::kFail}, {C::kWrite, 2, A::kKill}}},
      {"write:18446744073709551615:fail", {{C::kWrite, 18446744073709551615ULL, A::kFail}}},
  };
  for (const Case& c : cases) {
    auto r = ParseFaultSpecs(c.value);
    ASSERT_TRUE(r.ok()) << "\"" << c.value << "\": " << r.status().ToString();
    EXPECT_EQ(*r, c.want) << "\"" << c.value << "\" gave " << Show(*r);
  }
}

TEST(FaultSpecs, MalformedValuesAreRefusedWithTheReason) {
  struct Case {
    const char* value;
    const char* reason;  // part of the message
  };
  const Case cases[] = {
      {"write", "not <call>:<n>:<action>"},
      {"write:3", "not <call>:<n>:<action>"},
      {"write:3:fail:now", "not <call>:<n>:<action>"},
      {"WRITE:1:fail", "unknown call \"WRITE\""},
      {"erase:1:fail", "unknown call \"erase\""},
      {":1:fail", "unknown call \"\""},
      {"write:0:fail", "counted from 1"},
      {"write:-1:fail", "not a decimal number"},
      {"write:+1:fail", "not a decimal number"},
      {"write: 1:fail", "not a decimal number"},
      {"write::fail", "not a decimal number"},
      {"write:x:fail", "not a decimal number"},
      {"write:18446744073709551616:fail", "not a decimal number"},
      {"write:1:crash", "unknown action \"crash\""},
      {"write:1:", "unknown action \"\""},
      {"lock:1:short", "\"short\" applies to read and write only"},
      {"sync:1:short", "\"short\" applies to read and write only"},
      {"open:1:short", "\"short\" applies to read and write only"},
      {"write:1:fail,", "empty item"},
      {",write:1:fail", "empty item"},
      {"write:1:fail,,read:1:fail", "empty item"},
      {"write:1:fail;read:1:fail", "not <call>:<n>:<action>"},
      {"write:2:fail,write:2:kill", "a second spec for write call 2"},
  };
  for (const Case& c : cases) {
    auto r = ParseFaultSpecs(c.value);
    ASSERT_FALSE(r.ok()) << "\"" << c.value << "\" accepted as " << Show(*r);
    EXPECT_EQ(r.error().kind, ErrorKind::kInvalidArgument) << c.value;
    EXPECT_NE(r.error().message.find(c.reason), std::string::npos)
        << "\"" << c.value << "\": " << r.error().message;
  }
}

// A malformed value is refused naming the variable and the value, and the
// program-wide file system stays as it was; a good one installs the layer.
TEST(FaultSpecs, SelectionFromTheEnvironment) {
  FileSystem* before = &FileSystem::Process();
  {
    ScopedEnv env(kFaultFsEnvVar, "write:x:fail");
    Status s = FileSystem::InitProcess();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.kind(), ErrorKind::kInvalidArgument);
    EXPECT_NE(s.error().message.find("QNB_FAULT_FS=\"write:x:fail\": "), std::string::npos)
        << s.ToString();
    EXPECT_EQ(&FileSystem::Process(), before);
  }
  {
    ScopedEnv env(kFaultFsEnvVar, "read:1000000:fail");
    ASSERT_TRUE(FileSystem::InitProcess().ok());
    EXPECT_NE(&FileSystem::Process(), before);
    EXPECT_FALSE(FileSystem::Process().CanMap());
  }
  {
    ScopedEnv env(kFaultFsEnvVar, nullptr);
    ASSERT_TRUE(FileSystem::InitProcess().ok());
    EXPECT_EQ(&FileSystem::Process(), &FileSystem::Real());
    EXPECT_TRUE(FileSystem::Process().CanMap());
  }
  FileSystem::SetProcess(before);
}

// A program that never selected a file system itself still refuses a
// malformed value at its first file operation: message and exit code 2.
TEST(FaultSpecs, FirstUseRefusesAMalformedValue) {
  TempDir dir;
  std::string out = dir.File("stderr");
  std::vector<int> codes = RunInChildren(1, [&](int) {
    std::freopen(out.c_str(), "w", stderr);
    setenv(kFaultFsEnvVar, "lock:1:short", 1);
    FileSystem::SetProcess(nullptr);
    (void)File::Open(dir.File("x"), OpenFlags::kCreate);
    return 0;
  });
  EXPECT_EQ(codes, std::vector<int>{2});
  EXPECT_NE(ReadFileBytes(out).find("QNB_FAULT_FS=\"lock:1:short\""), std::string::npos)
      << ReadFileBytes(out);
}

// ---- Counting ----

// The n-th call of a kind fails, the ones before and after it do not, and
// calls of other kinds leave the count alone.
TEST(FaultFs, FailsTheNthCallOfItsKindOnly) {
  struct Case {
    FaultCall call;
    // One call of the kind on `f` (opened through `fs`); the i-th call.
    std::function<Status(FileSystem& fs, File& f, const std::string& path, int i)> op;
  };
  const Case cases[] = {
      {FaultCall::kWrite, [](FileSystem&, File& f, const std::string&,
                             int i) { return f.WriteAt(uint64_t(i) * 4, "abcd", 4); }},
      {FaultCall::kRead,
       [](FileSystem&, File& f, const std::string&, int) {
         char b[4];
         return f.ReadAt(0, b, 4);
       }},
      {FaultCall::kLock,
       [](FileSystem&, File& f, const std::string&, int i) {
         return f.TryLock(1000 + uint64_t(i), 1, LockMode::kExclusive);
       }},
      {FaultCall::kSync, [](FileSystem&, File& f, const std::string&, int) { return f.Sync(); }},
      {FaultCall::kOpen, [](FileSystem& fs, File&, const std::string& path,
                            int) { return File::Open(fs, path, OpenFlags::kReadOnly).status(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FaultCallName(c.call));
    TempDir dir;
    std::string path = dir.File("t.dat");
    WriteFileBytes(path, "0123456789");
    // The open of `f` below is open call 1: the third of the loop is call 4.
    const uint64_t n = c.call == FaultCall::kOpen ? 4 : 3;
    FaultFileSystem fs(FileSystem::Real(), {{c.call, n, FaultAction::kFail}});
    auto f = File::Open(fs, path, OpenFlags::kReadWrite);
    ASSERT_TRUE(f.ok()) << f.status().ToString();
    const uint64_t opens = fs.calls(FaultCall::kOpen);
    for (int i = 1; i <= 5; ++i) {
      Status s = c.op(fs, *f, path, i);
      if (i == 3) {
        EXPECT_EQ(s.kind(), ErrorKind::kIo) << "call " << i;
        EXPECT_EQ(s.error().file, path);
        EXPECT_NE(s.error().message.find("Input/output error"), std::string::npos) << s.ToString();
      } else {
        EXPECT_TRUE(s.ok()) << "call " << i << ": " << s.ToString();
      }
    }
    EXPECT_EQ(fs.calls(c.call), c.call == FaultCall::kOpen ? 6u : 5u);
    for (FaultCall other : {FaultCall::kRead, FaultCall::kWrite, FaultCall::kLock, FaultCall::kSync,
                            FaultCall::kOpen}) {
      if (other == c.call) continue;
      EXPECT_EQ(fs.calls(other), other == FaultCall::kOpen ? opens : 0u) << FaultCallName(other);
    }
  }
}

TEST(FaultFs, FailedWriteNamesFileOffsetAndCountAndWritesNothing) {
  TempDir dir;
  std::string path = dir.File("t.dat");
  FaultFileSystem fs(FileSystem::Real(), {{FaultCall::kWrite, 2, FaultAction::kFail}});
  auto f = File::Open(fs, path, OpenFlags::kCreate);
  ASSERT_TRUE(f.ok());
  ASSERT_TRUE(f->WriteAt(0, "0123456789", 10).ok());
  Status s = f->WriteAt(100, "abcdefghij", 10);
  ASSERT_EQ(s.kind(), ErrorKind::kIo);
  EXPECT_EQ(s.error().dos_code, kDosWriteFault);
  EXPECT_EQ(s.error().file, path);
  EXPECT_EQ(s.error().offset, 100);
  EXPECT_EQ(s.ToString(),
            "write of 10 bytes failed: Input/output error (" + path + " at offset 100)");
  EXPECT_EQ(ReadFileBytes(path), "0123456789");
}

// A short write lands half the bytes, then reports a full disk.
TEST(FaultFs, ShortWriteLandsHalfThenFails) {
  TempDir dir;
  std::string path = dir.File("t.dat");
  FaultFileSystem fs(FileSystem::Real(), {{FaultCall::kWrite, 1, FaultAction::kShort}});
  auto f = File::Open(fs, path, OpenFlags::kCreate);
  ASSERT_TRUE(f.ok());
  Status s = f->WriteAt(4, "abcdefghij", 10);
  ASSERT_EQ(s.kind(), ErrorKind::kIo);
  EXPECT_EQ(s.error().offset, 4);
  EXPECT_EQ(s.error().message, "write of 10 bytes failed after 5 bytes: No space left on device");
  EXPECT_EQ(ReadFileBytes(path), std::string(4, '\0') + "abcde");
}

// A short read delivers half the bytes as if the file ended there; a failed
// read names the offset and the count.
TEST(FaultFs, ShortAndFailedReads) {
  TempDir dir;
  std::string path = dir.File("t.dat");
  WriteFileBytes(path, "0123456789");
  FaultFileSystem fs(FileSystem::Real(), {{FaultCall::kRead, 1, FaultAction::kShort},
                                          {FaultCall::kRead, 2, FaultAction::kShort},
                                          {FaultCall::kRead, 3, FaultAction::kFail}});
  auto f = File::Open(fs, path, OpenFlags::kReadOnly);
  ASSERT_TRUE(f.ok());
  char buf[8] = {};
  size_t got = 0;
  ASSERT_TRUE(f->ReadSome(2, buf, 8, &got).ok());
  EXPECT_EQ(std::string(buf, got), "2345");
  Status s = f->ReadAt(2, buf, 8);
  EXPECT_EQ(s.kind(), ErrorKind::kCorrupt);
  EXPECT_EQ(s.error().offset, 6);
  s = f->ReadAt(2, buf, 8);
  EXPECT_EQ(s.kind(), ErrorKind::kIo);
  EXPECT_EQ(s.ToString(), "read of 8 bytes failed: Input/output error (" + path + " at offset 2)");
  EXPECT_TRUE(f->ReadAt(2, buf, 8).ok());
  EXPECT_EQ(std::string(buf, 8), "23456789");
}

// Kill ends the process before the call: what came before stays, the call
// itself never happens.
TEST(FaultFs, KillEndsTheProcessBeforeTheCall) {
  TempDir dir;
  std::string path = dir.File("t.dat");
  std::vector<int> codes = RunInChildren(1, [&](int) {
    FaultFileSystem fs(FileSystem::Real(), {{FaultCall::kWrite, 2, FaultAction::kKill}});
    auto f = File::Open(fs, path, OpenFlags::kCreate);
    if (!f.ok() || !f->WriteAt(0, "first", 5).ok()) return 1;
    (void)f->WriteAt(5, "second", 6);
    return 0;
  });
  EXPECT_EQ(codes, std::vector<int>{kKilled});
  EXPECT_EQ(ReadFileBytes(path), "first");
}

// Files of the failing layer are never mapped; those of the real one are.
TEST(FaultFs, NeverMapped) {
  TempDir dir;
  FaultFileSystem fs(FileSystem::Real(), {});
  auto faulty = File::Open(fs, dir.File("a"), OpenFlags::kCreate);
  auto real = File::Open(FileSystem::Real(), dir.File("a"), OpenFlags::kCreate);
  ASSERT_TRUE(faulty.ok() && real.ok());
  EXPECT_FALSE(fs.CanMap());
  EXPECT_LT(faulty->MapFd(), 0);
  EXPECT_GE(real->MapFd(), 0);
}

std::string Key(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%010d", n);
  return buf;
}

// Under the failing layer an index reads and writes its pages by calls, so
// every insert is counted and a failed page write reaches the caller.
TEST(FaultFs, IndexWritesAreCountedCalls) {
  TempDir dir;
  std::string path = dir.File("k.ntx");
  ASSERT_TRUE(NtxIndex::Create(path, "K", 10, 0, false, {}).ok());
  {
    FaultFileSystem counting(FileSystem::Real(), {});
    ScopedFileSystem scope(counting);
    auto ix = NtxIndex::Open(path, true);
    ASSERT_TRUE(ix.ok()) << ix.status().ToString();
    for (int i = 1; i <= 300; ++i) {
      uint64_t before = counting.calls(FaultCall::kWrite);
      ASSERT_TRUE((*ix)->Insert(Key(i), uint32_t(i)).ok());
      // At least the changed page and the header.
      EXPECT_GE(counting.calls(FaultCall::kWrite), before + 2) << "insert " << i;
    }
  }
  FaultFileSystem failing(FileSystem::Real(), {{FaultCall::kWrite, 101, FaultAction::kFail}});
  ScopedFileSystem scope(failing);
  auto ix = NtxIndex::Open(path, true);
  ASSERT_TRUE(ix.ok());
  std::optional<Status> failed;
  for (int i = 301; i <= 600 && !failed; ++i) {
    Status s = (*ix)->Insert(Key(i), uint32_t(i));
    if (!s.ok()) failed = s;
  }
  ASSERT_TRUE(failed.has_value()) << "no insert failed in " << failing.calls(FaultCall::kWrite)
                                  << " writes";
  EXPECT_EQ(failed->kind(), ErrorKind::kIo);
  EXPECT_EQ(failed->error().file, path);
  EXPECT_GE(failed->error().offset, 0);
  EXPECT_NE(failed->error().message.find("write of "), std::string::npos) << failed->ToString();
}

// The table engine hands a failed append back with the file and offset.
TEST(FaultFs, TableAppendErrorReachesTheCaller) {
  TempDir dir;
  std::string path = dir.File("t.dbf");
  ASSERT_TRUE(DbfTable::Create(path, {{"KOD", 'C', 6, 0}}).ok());
  FaultFileSystem fs(FileSystem::Real(), {{FaultCall::kWrite, 1, FaultAction::kFail}});
  ScopedFileSystem scope(fs);
  auto t = DbfTable::Open(path, ShareMode::kShared);
  ASSERT_TRUE(t.ok());
  auto n = (*t)->AppendRecord((*t)->BlankRecord());
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().kind, ErrorKind::kIo);
  EXPECT_EQ(n.error().file, path);
  EXPECT_EQ(n.error().offset, int64_t((*t)->header_length()));
  auto again = (*t)->AppendRecord((*t)->BlankRecord());
  ASSERT_TRUE(again.ok()) << again.status().ToString();
  EXPECT_EQ(*again, 1u);
}

// A buffered record whose write fails is never dropped by a close or an
// unlock of everything: they report the failure (the area is closed all
// the same).
TEST(FaultFs, CloseAndUnlockReportAFailedWrite) {
  for (bool close : {true, false}) {
    SCOPED_TRACE(close ? "CloseAll" : "UnlockAll");
    TempDir dir;
    ASSERT_TRUE(DbfTable::Create(dir.File("t.dbf"), {{"KOD", 'C', 6, 0}}).ok());
    DosPaths paths;
    ASSERT_TRUE(paths.Configure("C=" + dir.path()).ok());
    Engine db;
    db.SetPaths(&paths);
    ASSERT_TRUE(db.Use("C:\\T", "", ShareMode::kExclusive).ok());
    ASSERT_TRUE(db.AppendBlank().ok());
    ASSERT_TRUE(db.CloseAll().ok());
    // The first write through this layer is the buffered record's.
    FaultFileSystem fs(FileSystem::Process(), {{FaultCall::kWrite, 1, FaultAction::kFail}});
    ScopedFileSystem scope(fs);
    ASSERT_TRUE(db.Use("C:\\T", "", ShareMode::kExclusive).ok());
    ASSERT_TRUE(db.Replace("KOD", Value::Char("ALMA")).ok());
    Status s = close ? db.CloseAll() : db.UnlockAll();
    EXPECT_EQ(s.kind(), ErrorKind::kIo) << s.ToString();
    EXPECT_EQ(s.error().file, dir.File("t.dbf"));
    if (close) {
      EXPECT_FALSE(db.Used(1));
    }
  }
}

// The change of a record whose write failed can be dropped: the record reads
// as it is on disk and no later move writes it.
TEST(FaultFs, DroppedChangeIsNotWrittenLater) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  ASSERT_TRUE(DbfTable::Create(path, {{"KOD", 'C', 6, 0}}).ok());
  DosPaths paths;
  ASSERT_TRUE(paths.Configure("C=" + dir.path()).ok());
  Engine db;
  db.SetPaths(&paths);
  ASSERT_TRUE(db.Use("C:\\T", "", ShareMode::kExclusive).ok());
  ASSERT_TRUE(db.AppendBlank().ok());
  ASSERT_TRUE(db.Replace("KOD", Value::Char("ALMA")).ok());
  ASSERT_TRUE(db.Commit().ok());
  EXPECT_TRUE(db.CloseAll().ok());
  const std::string before = ReadFileBytes(path);
  FaultFileSystem fs(FileSystem::Process(), {{FaultCall::kWrite, 1, FaultAction::kFail}});
  ScopedFileSystem scope(fs);
  ASSERT_TRUE(db.Use("C:\\T", "", ShareMode::kExclusive).ok());
  ASSERT_TRUE(db.Replace("KOD", Value::Char("KORTE")).ok());
  ASSERT_FALSE(db.Commit().ok());
  EXPECT_EQ(db.cur().Get("KOD")->str(), "KORTE ") << "kept for another try until dropped";
  ASSERT_TRUE(db.DiscardChanges().ok());
  EXPECT_EQ(db.cur().Get("KOD")->str(), "ALMA  ");
  ASSERT_TRUE(db.GoTop().ok());
  ASSERT_TRUE(db.Commit().ok());
  EXPECT_TRUE(db.CloseAll().ok());
  EXPECT_EQ(ReadFileBytes(path), before);
}

// ---- Real programs under the failing layer ----

class FaultFsProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = dir_.File("aru.dbf");
    ASSERT_TRUE(DbfTable::Create(table_, {{"KOD", 'C', 6, 0}, {"AR", 'N', 8, 2}}).ok());
    auto t = DbfTable::Open(table_, ShareMode::kShared);
    ASSERT_TRUE(t.ok());
    for (const char* kod : {"ALMA", "KORTE"}) {
      std::string rec = (*t)->BlankRecord();
      ASSERT_TRUE((*t)->PutField(0, Value::Char(kod), &rec).ok());
      ASSERT_TRUE((*t)->AppendRecord(rec).ok());
    }
    header_ = (*t)->header_length();
    reclen_ = (*t)->record_length();
    csv_ = dir_.File("new.csv");
    WriteFileBytes(csv_, "KOD,AR\nSZILVA,1.50\nDIO,2.00\n");
  }

  // Runs qnbdbf with `fault` as QNB_FAULT_FS (none when null); the exit
  // code, and stdout and stderr in *out.
  int Qnbdbf(const std::vector<std::string>& args, const char* fault, std::string* out) {
    std::vector<std::string> argv = {kQnbdbf};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string log = dir_.File("out.txt");
    ScopedEnv env(kFaultFsEnvVar, fault);
    int code = WaitProgram(SpawnProgram(argv, {{"QNB_DRIVES", ""}}, dir_.path(), log));
    *out = ReadFileBytes(log);
    return code;
  }

  // The table lists as the two records it had, and (when `check`) checks
  // clean, run without a fault.
  void ExpectOriginalTable(bool check) {
    std::string out;
    EXPECT_EQ(Qnbdbf({"list", table_}, nullptr, &out), 0) << out;
    EXPECT_EQ(out, "1 |ALMA|\n2 |KORTE|\n");
    if (check) {
      EXPECT_EQ(Qnbdbf({"check", table_}, nullptr, &out), 0) << out;
      EXPECT_NE(out.find("OK"), std::string::npos) << out;
    }
  }

  TempDir dir_;
  std::string table_, csv_;
  uint32_t header_ = 0, reclen_ = 0;
};

TEST_F(FaultFsProgram, FailedAppendIsReportedAndTheTableStaysReadable) {
  std::string out;
  // The first write of an import is the first record's append.
  int code = Qnbdbf({"import", table_, csv_}, "write:1:fail", &out);
  EXPECT_EQ(code, 2) << out;
  const std::string where =
      "(" + table_ + " at offset " + std::to_string(header_ + 2 * reclen_) + ")";
  EXPECT_NE(out.find("write of " + std::to_string(reclen_ + 1) + " bytes failed"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(where), std::string::npos) << out;
  ExpectOriginalTable(/*check=*/true);
}

TEST_F(FaultFsProgram, KilledAppendLeavesTheTableReadable) {
  std::string out;
  // Killed after the record went out, before the count that makes it part
  // of the table.
  int code = Qnbdbf({"import", table_, csv_}, "write:2:kill", &out);
  EXPECT_EQ(code, kKilled) << out;
  ExpectOriginalTable(/*check=*/false);
}

TEST_F(FaultFsProgram, MalformedValueEndsTheProgramWithCode2) {
  std::string out;
  int code = Qnbdbf({"list", table_}, "write:0:fail", &out);
  EXPECT_EQ(code, 2);
  EXPECT_NE(out.find("qnbdbf: QNB_FAULT_FS=\"write:0:fail\": "), std::string::npos) << out;
  EXPECT_EQ(out.find("ALMA"), std::string::npos) << out;
}

}  // namespace
}  // namespace qnb::data
