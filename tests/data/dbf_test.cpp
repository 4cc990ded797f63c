/*
 * Checks the dBASE table layer against its own byte layout and against outside readers and
 * writers. Each test makes a table in a temporary directory with DbfTable::Create. It then works
 * on it through opened handles: it fills records with BlankRecord and PutField, then appends or
 * writes them. Results are checked either in the raw file bytes or by reopening the table. Some
 * tests wrap the real file system in counting or fault-injecting layers installed with
 * ScopedFileSystem, to count calls or cut a write short. The lock and append tests fork child
 * processes that step in turn through Signal and Await.
 */
#include "data/dbf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

#include "data/fault_fs.h"
#include "data/fs_stats.h"
#include "support/bytes.h"
#include "support/processes.h"
#include "support/read_calls.h"
#include "support/scoped_file_system.h"
#include "support/temp_dir.h"

namespace qnb::data {
namespace {

using qnb::testing::ReadFileBytes;
using qnb::testing::RunCommand;
using qnb::testing::RunInChildren;
using qnb::testing::ScopedFileSystem;
using qnb::testing::TempDir;
using qnb::testing::U16;
using qnb::testing::WriteFileBytes;

// The record is 1 deletion-flag byte plus 20+10+8+1+300 = 340 bytes: a date is stored as 8 bytes
// and a logical as 1 whatever length is given, and the header is 32 + 5*32 + 1 = 193 bytes.
const std::vector<FieldSpec> kFields = {
    {"arukod", 'C', 20, 0}, {"ar", 'N', 10, 2}, {"datum", 'D', 0, 0},
    {"betet", 'L', 0, 0},   {"hosszu", 'C', 300, 0},
};

// On failure this records a non-fatal test failure and returns nullptr, so callers must check the
// pointer before using it.
std::unique_ptr<DbfTable> MustOpen(const std::string& path, ShareMode mode = ShareMode::kShared) {
  auto t = DbfTable::Open(path, mode);
  EXPECT_TRUE(t.ok()) << t.status().ToString();
  return t.ok() ? std::move(t.value()) : nullptr;
}

// Appends one record holding `code` and `price`, under the record lock.
uint32_t AppendRow(DbfTable& t, const std::string& code, double price) {
  std::string rec = t.BlankRecord();
  EXPECT_TRUE(t.PutField(0, Value::Char(code), &rec).ok());
  EXPECT_TRUE(t.PutField(1, Value::Num(price), &rec).ok());
  // Record numbers start at 1, so the 0 returned on failure can never be a real record number.
  auto n = t.AppendRecord(rec);
  EXPECT_TRUE(n.ok()) << n.status().ToString();
  return n.ok() ? *n : 0;
}

TEST(DbfFormat, CreatedHeaderHasExactBytes) {
  TempDir dir;
  std::string path = dir.File("t.dbf");
  ASSERT_TRUE(DbfTable::Create(path, kFields).ok());
  std::string b = ReadFileBytes(path);
  // The 32-byte file header, one 32-byte descriptor per field, and the 0x0D terminator, 193 bytes
  // in all.
  const size_t hdr = 32 + 5 * 32 + 1;
  // A new table has no records, only the header and the 0x1A end-of-file byte after it.
  ASSERT_EQ(b.size(), hdr + 1);
  EXPECT_EQ(uint8_t(b[0]), 0x03);
  // Bytes 4 to 7 hold the record count, zero for a new table.
  EXPECT_EQ(std::memcmp(b.data() + 4, "\0\0\0\0", 4), 0);
  // Bytes 8 to 9 hold the header length and bytes 10 to 11 the record length; U16 reads each as a
  // 16-bit value.
  EXPECT_EQ(U16(b, 8), int(hdr));
  // The leading 1 is the deletion-flag byte that starts every record.
  EXPECT_EQ(U16(b, 10), 1 + 20 + 10 + 8 + 1 + 300);
  // Create writes the remaining header bytes 12 to 31 as zeros.
  for (int i = 12; i < 32; ++i) EXPECT_EQ(b[size_t(i)], 0) << "reserved byte " << i;
  // Field 1: name NUL-padded, type, length; the long character field keeps
  // its high length byte in the decimals byte.
  EXPECT_EQ(std::string(b.data() + 32, 7), std::string("ARUKOD\0", 7));
  // In each descriptor the type is at offset 11, the length at 16 and the decimals at 17; field
  // 2's descriptor starts at 64.
  EXPECT_EQ(b[32 + 11], 'C');
  EXPECT_EQ(uint8_t(b[32 + 16]), 20);
  EXPECT_EQ(b[64 + 11], 'N');
  EXPECT_EQ(uint8_t(b[64 + 16]), 10);
  EXPECT_EQ(uint8_t(b[64 + 17]), 2);
  // 300 is 0x012C: the low byte 44 goes in the length byte and the high byte 1 in the decimals
  // byte of field 5's descriptor at 160.
  EXPECT_EQ(uint8_t(b[160 + 16]), 300 & 0xFF);
  EXPECT_EQ(uint8_t(b[160 + 17]), 300 >> 8);
  // The descriptor list ends with 0x0D at offset 192, and the 0x1A end marker follows at 193.
  EXPECT_EQ(b[hdr - 1], 0x0D);
  EXPECT_EQ(b[hdr], 0x1A);
}

TEST(DbfFormat, AppendKeepsCountEofAndReservedBytes) {
  TempDir dir;
  std::string path = dir.File("t.dbf");
  ASSERT_TRUE(DbfTable::Create(path, kFields).ok());
  std::string b = ReadFileBytes(path);
  b[20] = 0x5A;  // a reserved byte another program set
  WriteFileBytes(path, b);
  auto t = MustOpen(path);
  ASSERT_TRUE(t);
  AppendRow(*t, "A1", 1.5);
  AppendRow(*t, "A2", -2);
  b = ReadFileBytes(path);
  // The count byte reads 2 after two appends; the reserved byte set at offset 20 survives the
  // header rewrite.
  EXPECT_EQ(uint8_t(b[4]), 2);
  EXPECT_EQ(uint8_t(b[20]), 0x5A);
  // 193 + 2*340 + 1 = 874 bytes: each append moves the end marker past the new record.
  EXPECT_EQ(b.size(), size_t(t->header_length()) + 2 * t->record_length() + 1);
  EXPECT_EQ(b.back(), 0x1A);
  std::string rec;
  ASSERT_TRUE(t->ReadRecord(2, &rec).ok());
  // Offset 21 skips the flag byte and the 20-byte code; N(10,2) right-aligns -2 with two decimals
  // and pads with blanks to 10.
  EXPECT_EQ(rec.substr(21, 10), "     -2.00");
}

struct FieldCase {
  int field;
  Value in;
  // When not kNone, this is the error kind PutField must return.
  ErrorKind want;     // kNone: stored and read back equal
  std::string bytes;  // expected field bytes when stored
};

TEST(DbfFormat, FieldEncodingTable) {
  TempDir dir;
  std::string path = dir.File("t.dbf");
  ASSERT_TRUE(DbfTable::Create(path, kFields).ok());
  auto t = MustOpen(path);
  ASSERT_TRUE(t);
  // Worked cases: 25 x's are cut to the field's 20; 12345678.5 needs "12345678.50", 11 characters
  // for a 10-wide field, so it overflows; -0.004 rounds to 0.00 and keeps no minus sign; an empty
  // date is stored as eight blanks.
  const FieldCase cases[] = {
      {0, Value::Char("ABC"), ErrorKind::kNone, "ABC                 "},
      {0, Value::Char(std::string(25, 'x')), ErrorKind::kNone, std::string(20, 'x')},
      {1, Value::Num(1234567.5), ErrorKind::kNone, "1234567.50"},
      {1, Value::Num(12345678.5), ErrorKind::kOverflow, ""},
      {1, Value::Num(-0.004), ErrorKind::kNone, "      0.00"},
      {1, Value::Num(2.345), ErrorKind::kNone, "      2.35"},
      {1, Value::Char("12"), ErrorKind::kType, ""},
      {2, Value::Date(JdnFromYmd(2026, 12, 12)), ErrorKind::kNone, "20261212"},
      {2, Value::Date(kEmptyDate), ErrorKind::kNone, "        "},
      {3, Value::Logical(true), ErrorKind::kNone, "T"},
      {3, Value::Num(1), ErrorKind::kType, ""},
  };
  for (const FieldCase& c : cases) {
    std::string rec = t->BlankRecord();
    Status s = t->PutField(c.field, c.in, &rec);
    EXPECT_EQ(s.kind(), c.want) << "field " << c.field << " value " << c.in.DebugString();
    if (c.want != ErrorKind::kNone) {
      // A refused value must leave every byte of the record as it was, so the copy is compared
      // with a fresh blank record.
      EXPECT_EQ(rec, t->BlankRecord()) << "a refused value must leave the record unchanged";
      continue;
    }
    const DbfField& f = t->fields()[size_t(c.field)];
    // Only the field's slice is compared, found through the descriptor's offset and length.
    EXPECT_EQ(rec.substr(f.offset, f.len), c.bytes) << c.in.DebugString();
  }
}

TEST(DbfFormat, ReadingOddFieldContents) {
  TempDir dir;
  std::string path = dir.File("t.dbf");
  ASSERT_TRUE(DbfTable::Create(path, kFields).ok());
  auto t = MustOpen(path);
  ASSERT_TRUE(t);
  std::string rec = t->BlankRecord();
  const DbfField& num = t->fields()[1];
  // Each call starts from a copy of the blank record and right-aligns `s` into the 10-byte numeric
  // field before decoding it.
  auto num_with = [&](const std::string& s) {
    std::string r = rec;
    r.replace(num.offset, num.len, PadLeft(s, num.len));
    return t->GetField(1, r);
  };
  // An all-blank numeric field reads as 0 rather than as an error.
  EXPECT_EQ(num_with("").value().num(), 0);
  EXPECT_EQ(num_with("-12.50").value().num(), -12.5);
  // A field filled with stars, and one with a comma as decimal mark, are reported as corrupt
  // rather than read as some number.
  EXPECT_EQ(num_with("**********").status().kind(), ErrorKind::kCorrupt);
  EXPECT_EQ(num_with("12,5").status().kind(), ErrorKind::kCorrupt);
  const DbfField& date = t->fields()[2];
  std::string r = rec;
  // February 30 passes the digit format but is not a real date, so decoding refuses it as corrupt.
  r.replace(date.offset, 8, "20250230");
  EXPECT_EQ(t->GetField(2, r).status().kind(), ErrorKind::kCorrupt);
  r.replace(date.offset, 8, "        ");
  EXPECT_EQ(t->GetField(2, r).value().date(), kEmptyDate);
  const DbfField& lg = t->fields()[3];
  // T, t, Y and y read as true; every other byte, including '?' and a blank, reads as false
  // without an error.
  for (char c : std::string("TtYyFfNn? ")) {
    r.replace(lg.offset, 1, 1, c);
    EXPECT_EQ(t->GetField(3, r).value().logical(), std::string("TtYy").find(c) != std::string::npos)
        << c;
  }
}

struct CorruptCase {
  const char* name;
  std::function<void(std::string&)> damage;
  const char* message_part;
};

TEST(DbfFormat, CorruptTablesAreRefused) {
  TempDir dir;
  std::string good = dir.File("good.dbf");
  ASSERT_TRUE(DbfTable::Create(good, kFields).ok());
  {
    auto t = MustOpen(good);
    AppendRow(*t, "X", 1);
  }
  const std::string bytes = ReadFileBytes(good);
  // Each case damages one spot of a one-record table: a count of 9 where the file holds 1, a
  // record length one above the sum of the fields, a header length of 0x7F7F, and so on. Offset
  // 192 is where the 0x0D terminator belongs after five descriptors.
  const CorruptCase cases[] = {
      {"truncated header", [](std::string& b) { b.resize(20); }, "truncated"},
      {"version", [](std::string& b) { b[0] = 0x7F; }, "version"},
      {"count beyond file", [](std::string& b) { b[4] = 9; }, "beyond the end"},
      {"record length", [](std::string& b) { b[10] = char(b[10] + 1); }, "record length"},
      {"header length", [](std::string& b) { b[8] = 0x7F; b[9] = 0x7F; }, "header length"},
      {"unknown type", [](std::string& b) { b[32 + 11] = 'Q'; }, "unknown type"},
      {"no terminator", [](std::string& b) { b[32 + 5 * 32] = 'Z'; }, "not terminated"},
      {"zero width", [](std::string& b) { b[32 + 16] = 0; }, "length 0"},
  };
  for (const CorruptCase& c : cases) {
    std::string b = bytes;
    c.damage(b);
    // Every case rewrites the same bad.dbf from a fresh copy, so the damage never piles up from
    // case to case.
    std::string path = dir.File("bad.dbf");
    WriteFileBytes(path, b);
    auto t = DbfTable::Open(path, ShareMode::kShared);
    ASSERT_FALSE(t.ok()) << c.name;
    EXPECT_EQ(t.error().kind, ErrorKind::kCorrupt) << c.name;
    EXPECT_NE(t.error().ToString().find(c.message_part), std::string::npos)
        << c.name << ": " << t.error().ToString();
    // The error text must name the file as well as the fault.
    EXPECT_NE(t.error().ToString().find("bad.dbf"), std::string::npos) << c.name;
  }
}

// On a share each read is a round trip: an open reads the header and the
// field descriptors in one call, also where the file is shorter than that
// read (the short count is its end, not asked again), and a second call
// only for descriptors beyond the first read.
TEST(DbfOpen, TheHeaderIsReadInOneCall) {
  TempDir dir;
  std::vector<FieldSpec> many;
  // 130 descriptors make a 32 + 130*32 + 1 = 4193-byte header, which the case below expects to
  // need a second read.
  for (int i = 0; i < 130; ++i) many.push_back({"f" + std::to_string(i), 'C', 2, 0});
  struct Case {
    const char* name;
    const std::vector<FieldSpec>* fields;
    int rows;
    // Number of read calls the open is expected to make.
    uint64_t reads;
  };
  const Case cases[] = {
      {"empty table, shorter than the read", &kFields, 0, 1},
      {"a few records, shorter than the read", &kFields, 3, 1},
      {"longer than the read", &kFields, 40, 1},
      {"descriptors beyond the read", &many, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first five characters of each case name, "empty", "a few", "longe" and "descr", give
    // each case its own file.
    std::string path = dir.File(std::string(c.name).substr(0, 5) + ".dbf");
    ASSERT_TRUE(DbfTable::Create(path, *c.fields).ok());
    {
      auto t = MustOpen(path);
      for (int i = 0; i < c.rows; ++i) {
        std::string rec = t->BlankRecord();
        ASSERT_TRUE(t->AppendRecord(rec).ok());
      }
    }
    std::unique_ptr<DbfTable> t;
    // ReadSyscallsOf counts the process's read calls while the lambda runs; it gives no value
    // where the system keeps no such count.
    auto reads = qnb::testing::ReadSyscallsOf([&] { t = MustOpen(path); });
    if (!reads) GTEST_SKIP() << "the system keeps no count of read calls";
    ASSERT_TRUE(t);
    EXPECT_EQ(*reads, c.reads);
    EXPECT_EQ(t->record_count(), uint32_t(c.rows));
    EXPECT_EQ(t->fields().size(), c.fields->size());
  }
}

TEST(DbfLocks, OpenModesAndLocksBetweenOpens) {
  TempDir dir;
  std::string path = dir.File("t.dbf");
  ASSERT_TRUE(DbfTable::Create(path, kFields).ok());
  auto a = MustOpen(path);
  auto b = MustOpen(path);
  ASSERT_TRUE(a && b);
  // While two shared handles are open, both an exclusive open and a re-create of the file are
  // refused as sharing faults.
  EXPECT_EQ(DbfTable::Open(path, ShareMode::kExclusive).status().kind(), ErrorKind::kSharing);
  EXPECT_EQ(DbfTable::Create(path, kFields).kind(), ErrorKind::kSharing);
  AppendRow(*a, "A", 1);
  AppendRow(*a, "B", 2);
  // Handle b learns of a's two appends only when it reads the count again.
  ASSERT_TRUE(b->RefreshCount().ok());
  ASSERT_EQ(b->record_count(), 2u);

  ASSERT_TRUE(a->LockRecord(1).ok());
  EXPECT_EQ(b->LockRecord(1).kind(), ErrorKind::kLockBusy);
  // A file lock is refused while any record is locked through another handle.
  EXPECT_EQ(b->LockFile().kind(), ErrorKind::kLockBusy);
  EXPECT_TRUE(b->LockRecord(2).ok());
  // A second record lock of one table releases its first.
  ASSERT_TRUE(a->LockRecord(2).kind() == ErrorKind::kLockBusy);
  // Once b lets go of record 2, a can take it.
  ASSERT_TRUE(b->UnlockAll().ok());
  ASSERT_TRUE(a->LockRecord(2).ok());
  // Record 1 is free to b here, so a no longer holds it once it holds record 2.
  EXPECT_TRUE(b->LockRecord(1).ok()) << "a's lock on record 1 should have gone";

  // Writes need the lock on a shared table.
  std::string rec;
  ASSERT_TRUE(a->ReadRecord(1, &rec).ok());
  // Writing needs a lock on that record: a holds 2 but not 1.
  EXPECT_EQ(a->WriteRecord(1, rec).kind(), ErrorKind::kNotLocked);
  EXPECT_TRUE(a->WriteRecord(2, rec).ok());

  ASSERT_TRUE(a->UnlockAll().ok());
  ASSERT_TRUE(b->UnlockAll().ok());
  // A file lock blocks other handles' record locks and lets this handle write any record, record 1
  // included.
  ASSERT_TRUE(a->LockFile().ok());
  EXPECT_EQ(b->LockRecord(2).kind(), ErrorKind::kLockBusy);
  EXPECT_TRUE(a->WriteRecord(1, rec).ok());
  ASSERT_TRUE(a->UnlockAll().ok());
  EXPECT_TRUE(b->LockRecord(2).ok());

  a.reset();
  b.reset();
  auto x = MustOpen(path, ShareMode::kExclusive);
  ASSERT_TRUE(x);
  // With both handles closed the exclusive open succeeds, and it then keeps any shared open out.
  EXPECT_EQ(DbfTable::Open(path, ShareMode::kShared).status().kind(), ErrorKind::kSharing);
}

// A station that closes a table lets go of all of it: another process can
// take it exclusively at once. The close drops the locks itself (they
// belong to the table's own open file), so no unlock call precedes it.
TEST(DbfLocks, ClosingLetsAnotherProcessTakeTheTableAtOnce) {
  TempDir dir;
  std::string path = dir.File("t.dbf");
  ASSERT_TRUE(DbfTable::Create(path, kFields).ok());
  {
    auto t = MustOpen(path);
    AppendRow(*t, "A", 1);
    AppendRow(*t, "B", 2);
  }
  // Forked before the parent opens anything, so that it shares none of
  // the parent's open files.
  qnb::testing::Child station([&](qnb::testing::Child& self) {
    // Only the child counts calls: the counting layer wraps the real file system and is installed
    // for this process alone.
    CountingFileSystem counting(FileSystem::Real(), 0);
    ScopedFileSystem use(counting);
    auto t = DbfTable::Open(path, ShareMode::kShared);
    // Each failing step returns its own exit code, 2 to 6, so the parent's Wait shows which one
    // went wrong. HoldRecord takes record 2 while record 1 stays locked.
    if (!t.ok() || !(*t)->LockRecord(1).ok() || !(*t)->HoldRecord(2).ok()) return 2;
    self.Signal();
    if (!self.Await()) return 3;
    // Lock calls counted so far; any lock call during Close would show up as an unlock.
    const uint64_t locks = counting.calls(FsCall::kLock);
    if (!(*t)->Close().ok()) return 4;
    if (counting.calls(FsCall::kLock) != locks) return 5;  // an unlock before the close
    self.Signal();
    return self.Await() ? 0 : 6;
  });
  // The child signals once both records are locked, and then waits for the parent's go-ahead.
  ASSERT_TRUE(station.Await());
  EXPECT_EQ(DbfTable::Open(path, ShareMode::kExclusive).status().kind(), ErrorKind::kSharing);
  {
    auto shared = MustOpen(path);
    ASSERT_TRUE(shared);
    // Both records are refused, so the child holds the lock on record 1 and the hold on record 2
    // at once.
    EXPECT_EQ(shared->LockRecord(1).kind(), ErrorKind::kLockBusy);
    EXPECT_EQ(shared->LockRecord(2).kind(), ErrorKind::kLockBusy);
  }
  // Lets the child close its table; its next signal means the close has finished.
  station.Signal();
  ASSERT_TRUE(station.Await());
  // The station is still running, its table closed.
  auto x = DbfTable::Open(path, ShareMode::kExclusive);
  EXPECT_TRUE(x.ok()) << x.status().ToString();
  station.Signal();
  // The child's exit code, 0 only if every step inside it succeeded.
  EXPECT_EQ(station.Wait(), 0);
}

TEST(DbfTableOps, PackAndZapNeedExclusiveUse) {
  TempDir dir;
  std::string path = dir.File("t.dbf");
  ASSERT_TRUE(DbfTable::Create(path, kFields).ok());
  {
    auto t = MustOpen(path);
    for (int i = 1; i <= 5; ++i) AppendRow(*t, "R" + std::to_string(i), i);
    // A shared handle may neither pack nor zap, since both rewrite the whole file.
    EXPECT_EQ(t->Pack().kind(), ErrorKind::kSharing);
    EXPECT_EQ(t->Zap().kind(), ErrorKind::kSharing);
  }
  auto t = MustOpen(path, ShareMode::kExclusive);
  std::string rec;
  for (uint32_t r : {2u, 4u}) {
    ASSERT_TRUE(t->ReadRecord(r, &rec).ok());
    // A '*' in the flag byte marks the record deleted, here records 2 and 4.
    rec[0] = '*';
    ASSERT_TRUE(t->WriteRecord(r, rec).ok());
  }
  ASSERT_TRUE(t->Pack().ok());
  // Pack drops the deleted records and numbers the rest 1 to 3 in their old order.
  ASSERT_EQ(t->record_count(), 3u);
  std::vector<std::string> codes;
  for (uint32_t r = 1; r <= 3; ++r) {
    ASSERT_TRUE(t->ReadRecord(r, &rec).ok());
    codes.push_back(RTrim(t->GetField(0, rec).value().str()));
  }
  EXPECT_EQ(codes, (std::vector<std::string>{"R1", "R3", "R5"}));
  // The file shrinks to the header, three 340-byte records and the end marker.
  EXPECT_EQ(ReadFileBytes(path).size(), size_t(t->header_length()) + 3 * t->record_length() + 1);
  ASSERT_TRUE(t->Zap().ok());
  EXPECT_EQ(t->record_count(), 0u);
  // Zap leaves only the header and the end marker.
  EXPECT_EQ(ReadFileBytes(path).size(), size_t(t->header_length()) + 1);
}

// Under exclusive use a record is read from the file once and the count
// never; what this handle writes is what it reads back, a write that
// failed sends the next read to the file, and a zap forgets everything.
TEST(DbfTableOps, ExclusiveUseReadsARecordOnce) {
  TempDir dir;
  std::string path = dir.File("t.dbf");
  ASSERT_TRUE(DbfTable::Create(path, kFields).ok());
  {
    auto t = MustOpen(path);
    for (int i = 1; i <= 3; ++i) AppendRow(*t, "R" + std::to_string(i), i);
  }
  // The first write through this file system lands half its bytes, then
  // fails.
  FaultFileSystem fault(FileSystem::Real(), {{FaultCall::kWrite, 1, FaultAction::kShort}});
  // Counting sits above the fault layer, so both reads and the failed write pass through the
  // counter.
  CountingFileSystem counting(fault, 0);
  ScopedFileSystem use(counting);
  auto t = MustOpen(path, ShareMode::kExclusive);
  auto code = [&](uint32_t r) {
    std::string rec;
    EXPECT_TRUE(t->ReadRecord(r, &rec).ok());
    return RTrim(t->GetField(0, rec).value().str());
  };
  const uint64_t reads_at_open = counting.calls(FsCall::kRead);
  EXPECT_EQ(code(2), "R2");
  EXPECT_EQ(code(2), "R2");
  ASSERT_TRUE(t->RefreshCount().ok());
  // Two reads of record 2 and a count refresh cost one read in all: the record is read once and
  // the count never.
  EXPECT_EQ(counting.calls(FsCall::kRead), reads_at_open + 1);

  std::string rec;
  ASSERT_TRUE(t->ReadRecord(2, &rec).ok());
  ASSERT_TRUE(t->PutField(0, Value::Char("UJ"), &rec).ok());
  // A short write reports failure; the record's code at offset 1 lies in the part that landed.
  EXPECT_FALSE(t->WriteRecord(2, rec).ok()) << "the first write is cut short";
  EXPECT_EQ(code(2), "UJ") << "read again from the file, which has the half that landed";
  ASSERT_TRUE(t->WriteRecord(2, rec).ok());
  EXPECT_EQ(code(2), "UJ");
  EXPECT_EQ(code(3), "R3");

  ASSERT_TRUE(t->Zap().ok());
  // After a zap, record numbering starts again at 1.
  EXPECT_EQ(AppendRow(*t, "Z1", 1), 1u);
  EXPECT_EQ(code(1), "Z1");
  EXPECT_EQ(t->RefreshCount().value(), 1u);
}

// Several processes appending at once: no record lost or doubled, the count
// matches the file.
TEST(DbfConcurrency, ParallelAppendsFromProcesses) {
  TempDir dir;
  std::string path = dir.File("t.dbf");
  ASSERT_TRUE(DbfTable::Create(path, kFields).ok());
  // 4 processes of 150 appends give 600 records.
  const int kProcs = 4, kEach = 150;
  // RunInChildren gives each child's exit code; 10 to 12 name the step that failed.
  auto codes = RunInChildren(kProcs, [&](int i) {
    auto t = DbfTable::Open(path, ShareMode::kShared);
    if (!t.ok()) return 10;
    for (int k = 0; k < kEach; ++k) {
      std::string rec = (*t)->BlankRecord();
      if (!(*t)->PutField(0, Value::Char("P" + std::to_string(i) + "-" + std::to_string(k)), &rec).ok())
        return 11;
      if (!(*t)->AppendRecord(rec).ok()) return 12;
    }
    return 0;
  });
  for (int c : codes) EXPECT_EQ(c, 0);
  auto t = MustOpen(path);
  ASSERT_EQ(t->record_count(), uint32_t(kProcs * kEach));
  // 193 + 600*340 + 1 bytes: no gap and no overlap between appended records.
  EXPECT_EQ(ReadFileBytes(path).size(),
            size_t(t->header_length()) + size_t(kProcs * kEach) * t->record_length() + 1);
  std::set<std::string> seen;
  std::string rec;
  for (uint32_t r = 1; r <= t->record_count(); ++r) {
    ASSERT_TRUE(t->ReadRecord(r, &rec).ok());
    seen.insert(RTrim(t->GetField(0, rec).value().str()));
  }
  // Every code is unique, so 600 distinct codes in 600 records mean none was lost or written
  // twice.
  EXPECT_EQ(seen.size(), size_t(kProcs * kEach));
}

// Independent readers: the table we write is read by python3-dbfread and
// checked structurally by python3-dbf; a table python3-dbf writes is read by us.
TEST(DbfOracle, IndependentReadersAgree) {
  std::string out;
  // Both Python modules must import, or the test is skipped.
  if (RunCommand("/usr/bin/python3 -c 'import dbfread, dbf' 2>&1", &out) != 0)
    GTEST_SKIP() << "python3-dbfread / python3-dbf not installed: " << out;
  TempDir dir;
  std::string path = dir.File("ours.dbf");
  ASSERT_TRUE(DbfTable::Create(path, kFields).ok());
  {
    auto t = MustOpen(path);
    std::string rec = t->BlankRecord();
    ASSERT_TRUE(t->PutField(0, Value::Char("\xA0RV\x8B Z"), &rec).ok());  // cp852 á, ő
    ASSERT_TRUE(t->PutField(1, Value::Num(-12.25), &rec).ok());
    ASSERT_TRUE(t->PutField(2, Value::Date(JdnFromYmd(2024, 2, 29)), &rec).ok());
    ASSERT_TRUE(t->PutField(3, Value::Logical(true), &rec).ok());
    // 299 h's and a final '!' fill the 300-byte field, so the script prints 300 and '!' only if
    // the high length byte was read.
    ASSERT_TRUE(t->PutField(4, Value::Char(std::string(299, 'h') + "!"), &rec).ok());
    ASSERT_TRUE(t->AppendRecord(rec).ok());
  }
  // Strict decoding makes any byte that is not valid cp852 fail the script.
  std::string script =
      "import dbfread\n"
      "t = dbfread.DBF('" + path + "', encoding='cp852', char_decode_errors='strict')\n"
      "for r in t:\n"
      "    print(r['ARUKOD'], r['AR'], r['DATUM'], r['BETET'], len(r['HOSSZU']), r['HOSSZU'][-1])\n";
  WriteFileBytes(dir.File("read.py"), script);
  ASSERT_EQ(RunCommand("/usr/bin/python3 " + dir.File("read.py") + " 2>&1", &out), 0) << out;
  // Python prints the decoded name in UTF-8, the number as -12.25, the date in ISO form and the
  // logical as True.
  EXPECT_EQ(out, "\xC3\xA1RV\xC5\x91 Z -12.25 2024-02-29 True 300 !\n");

  // python3-dbf does not know character fields above 255, so its strict
  // structural check runs on a table without one.
  std::string plain = dir.File("plain.dbf");
  // The same fields without the last one, the 300-byte character field.
  ASSERT_TRUE(DbfTable::Create(plain, {kFields.begin(), kFields.end() - 1}).ok());
  {
    auto t = MustOpen(plain);
    AppendRow(*t, "P", 3.5);
  }
  script =
      "import dbf\n"
      "t = dbf.Table('" + plain + "')\n"
      "t.open()\n"
      "print(len(t))\n";
  WriteFileBytes(dir.File("check.py"), script);
  ASSERT_EQ(RunCommand("/usr/bin/python3 " + dir.File("check.py") + " 2>&1", &out), 0) << out;
  EXPECT_EQ(out, "1\n");

  std::string theirs = dir.File("theirs.dbf");
  // The Python library writes a dBASE III table with its own field set; the second record leaves
  // the date empty.
  script =
      "import dbf, datetime\n"
      "t = dbf.Table('" + theirs + "', 'KOD C(6); AR N(12,3); NAP D; JO L', dbf_type='db3', codepage='cp852')\n"
      "t.open(dbf.READ_WRITE)\n"
      "t.append(('K1', 1234.125, datetime.date(2026, 12, 12), True))\n"
      "t.append(('K2', -5, None, False))\n"
      "t.close()\n";
  WriteFileBytes(dir.File("write.py"), script);
  ASSERT_EQ(RunCommand("/usr/bin/python3 " + dir.File("write.py") + " 2>&1", &out), 0) << out;
  auto t = MustOpen(theirs);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->record_count(), 2u);
  std::string rec;
  ASSERT_TRUE(t->ReadRecord(1, &rec).ok());
  // FieldIndex matches "kod" to KOD, and the character field keeps its blank padding to 6.
  EXPECT_EQ(t->GetField(t->FieldIndex("kod"), rec).value().str(), "K1    ");
  EXPECT_DOUBLE_EQ(t->GetField(t->FieldIndex("ar"), rec).value().num(), 1234.125);
  EXPECT_EQ(t->GetField(t->FieldIndex("nap"), rec).value().date(), JdnFromYmd(2026, 12, 12));
  EXPECT_TRUE(t->GetField(t->FieldIndex("jo"), rec).value().logical());
  ASSERT_TRUE(t->ReadRecord(2, &rec).ok());
  // The date written as None reads back as the empty date.
  EXPECT_EQ(t->GetField(t->FieldIndex("nap"), rec).value().date(), kEmptyDate);
  EXPECT_EQ(t->GetField(t->FieldIndex("ar"), rec).value().num(), -5);
}

}  // namespace
}  // namespace qnb::data
