// The check of a table, its indexes and memory files: every field of every
// record against what the format allows, strict header bytes, the leftovers
// of an interrupted append named as such, output that is valid UTF-8
// whatever bytes the files hold; and, while stations work, nothing reported
// that is only a write in progress.
#include "data/check.h"

#include <gtest/gtest.h>

#include <cstring>

#include "data/codepage.h"
#include "data/engine.h"
#include "data/memfile.h"
#include "support/bytes.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace qnb::data {
namespace {

using qnb::testing::Child;
using qnb::testing::ReadFileBytes;
using qnb::testing::TempDir;
using qnb::testing::WriteFileBytes;

// NEV C 6, AR N 8 2, DATUM D, JO L: header 32 + 4 * 32 + 1 = 161, record
// 1 + 6 + 8 + 8 + 1 = 24; AR at 7, DATUM at 15, JO at 23.
const std::vector<FieldSpec> kFields = {
    {"NEV", 'C', 6, 0}, {"AR", 'N', 8, 2}, {"DATUM", 'D', 8, 0}, {"JO", 'L', 1, 0}};
constexpr int kHeader = 161, kRecord = 24;

class CheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = dir_.File("t.dbf");
    ASSERT_TRUE(DbfTable::Create(table_, kFields).ok());
    auto t = DbfTable::Open(table_, ShareMode::kShared);
    ASSERT_TRUE(t.ok());
    for (int i = 0; i < 3; ++i) {
      std::string rec = (*t)->BlankRecord();
      ASSERT_TRUE((*t)->PutField(0, Value::Char("N" + std::to_string(i)), &rec).ok());
      ASSERT_TRUE((*t)->PutField(1, Value::Num(12.5 + i), &rec).ok());
      ASSERT_TRUE((*t)->PutField(2, Value::Date(JdnFromYmd(2024, 2, 29)), &rec).ok());
      ASSERT_TRUE((*t)->PutField(3, Value::Logical(i % 2 == 0), &rec).ok());
      ASSERT_TRUE((*t)->AppendRecord(rec).ok());
    }
    good_ = ReadFileBytes(table_);
  }

  CheckReport Check(const std::vector<std::string>& indexes = {}) {
    CheckReport r;
    Status s = CheckTableAndIndexes(table_, indexes, &r);
    EXPECT_TRUE(s.ok()) << s.ToString();
    return r;
  }

  // Offset of byte `at` of record `recno`.
  static size_t At(int recno, int at) { return size_t(kHeader + (recno - 1) * kRecord + at); }

  TempDir dir_;
  std::string table_, good_;
};

std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += x + "\n";
  return s;
}

TEST_F(CheckTest, EveryFieldOfEveryRecordIsRead) {
  EXPECT_EQ(Check().problems, std::vector<std::string>{});
  struct Case {
    const char* what;
    int at;             // byte within record 2
    const char* bytes;  // written there
    const char* want;   // the whole problem line, after "t.dbf: "
  };
  const Case cases[] = {
      {"letters in a number", 7, "  12a.50", "record 2, field AR: \"  12a.50\" is not a number"},
      {"asterisks", 7, "********",
       "record 2, field AR: \"********\" holds asterisks (a value that did not fit)"},
      {"decimals not as declared", 7, "1234.567",
       "record 2, field AR: \"1234.567\" has 3 decimals; the field has 2"},
      {"no decimal point", 7, "    1250", "record 2, field AR: \"    1250\" has 0 decimals; the field has 2"},
      {"left-aligned", 7, "12.50   ", "record 2, field AR: \"12.50   \" is not right-aligned"},
      {"two signs", 7, "  --2.50", "record 2, field AR: \"  --2.50\" is not a number"},
      {"a day that does not exist", 15, "20230229",
       "record 2, field DATUM: \"20230229\" is not a date (YYYYMMDD of a real day, or blank)"},
      {"letters in a date", 15, "2024AB01",
       "record 2, field DATUM: \"2024AB01\" is not a date (YYYYMMDD of a real day, or blank)"},
      {"a half-blank date", 15, "2024    ",
       "record 2, field DATUM: \"2024    \" is not a date (YYYYMMDD of a real day, or blank)"},
      {"a logical X", 23, "X",
       "record 2, field JO: \"X\" is not a logical (T, t, Y, y, F, f, N, n, ? or blank)"},
      {"a record flag that is no flag", 0, "A",
       "record 2: flag byte 0x41 is neither blank nor '*'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string b = good_;
    b.replace(At(2, c.at), std::strlen(c.bytes), c.bytes);
    WriteFileBytes(table_, b);
    CheckReport r = Check();
    ASSERT_EQ(r.problems.size(), 1u) << Joined(r.problems);
    // The record, the field, and where the bytes are.
    const std::string where =
        " (" + table_ + " at offset " + std::to_string(At(2, c.at)) + ")";
    EXPECT_EQ(r.problems[0], std::string("t.dbf: ") + c.want + where);
  }
  // What the format allows passes: blanks everywhere, a negative number,
  // the empty date written as zeros, every logical letter.
  std::string b = good_;
  b.replace(At(1, 7), 8, "        ");
  b.replace(At(2, 7), 8, "   -0.50");
  b.replace(At(2, 15), 8, "00000000");
  b.replace(At(3, 15), 8, "        ");
  for (const char* l : {"T", "t", "Y", "y", "F", "f", "N", "n", "?", " "}) {
    b.replace(At(3, 23), 1, l);
    WriteFileBytes(table_, b);
    EXPECT_EQ(Check().problems, std::vector<std::string>{}) << l;
  }
}

TEST_F(CheckTest, StrictHeaderAndMisalignedRecords) {
  // A version byte the open accepts (dBASE III's low bits) but the format
  // does not know.
  std::string b = good_;
  b[0] = char(0x13);
  WriteFileBytes(table_, b);
  CheckReport r = Check();
  ASSERT_EQ(r.problems.size(), 1u) << Joined(r.problems);
  EXPECT_EQ(r.problems[0], "t.dbf: unknown version byte 0x13 (0x03 or 0x83 expected) (" + table_ +
                               " at offset 0)");

  // The header length one byte short of where the records are: every
  // record is misread, and the check says why.
  b = good_;
  b.insert(size_t(kHeader), 1, '\0');  // a writer that left one extra byte
  WriteFileBytes(table_, b);
  r = Check();
  EXPECT_NE(Joined(r.problems).find("t.dbf: records are misaligned to the header length 161: "
                                    "they appear to begin 1 bytes later"),
            std::string::npos)
      << Joined(r.problems);
}

TEST_F(CheckTest, AnAppendThatDidNotFinishIsANoteOnlyMoreIsAProblem) {
  // A whole record and the end mark after the counted ones: an append
  // killed before it raised the count.
  std::string b = good_;
  b.pop_back();  // the end-of-file byte
  b += std::string(size_t(kRecord), ' ') + "\x1A";
  WriteFileBytes(table_, b);
  CheckReport r = Check();
  EXPECT_EQ(r.problems, std::vector<std::string>{});
  ASSERT_EQ(r.notes.size(), 1u) << Joined(r.notes);
  EXPECT_EQ(r.notes[0], "t.dbf: 25 bytes after the last of the 3 records: an append that did "
                        "not finish (the next append writes over them)");
  // The next append writes over it.
  {
    auto t = DbfTable::Open(table_, ShareMode::kShared);
    ASSERT_TRUE(t.ok());
    ASSERT_EQ(*(*t)->AppendRecord((*t)->BlankRecord()), 4u);
  }
  EXPECT_TRUE(Check().notes.empty());

  // What lies after the counted records and is no record is named too.
  struct Tail {
    const char* name;
    std::string tail;
    std::string note;
  };
  const Tail tails[] = {
      {"another byte in place of the end-of-file mark", "X",
       "t.dbf: the byte after the last of the 3 records is 0x58, not the end-of-file mark 0x1A (" +
           table_ + " at offset 233)"},
      {"bytes after the end-of-file mark", "\x1A" + std::string(7, 'Q'),
       "t.dbf: 7 bytes after the end-of-file mark that follows the last of the 3 records: left "
       "over, not records (" + table_ + " at offset 234)"},
      {"a whole record and more after the end-of-file mark",
       "\x1A" + std::string(size_t(kRecord) + 3, ' '),
       "t.dbf: 27 bytes after the end-of-file mark that follows the last of the 3 records: left "
       "over, not records (" + table_ + " at offset 234)"},
  };
  for (const Tail& t : tails) {
    SCOPED_TRACE(t.name);
    b = good_;
    b.pop_back();
    WriteFileBytes(table_, b + t.tail);
    r = Check();
    EXPECT_EQ(r.problems, std::vector<std::string>{});
    EXPECT_EQ(r.notes, std::vector<std::string>{t.note});
  }
  // The end-of-file mark alone, or nothing at all, is no note.
  b = good_;
  b.pop_back();
  for (const std::string& end : {std::string("\x1A"), std::string()}) {
    WriteFileBytes(table_, b + end);
    r = Check();
    EXPECT_EQ(r.problems, std::vector<std::string>{});
    EXPECT_EQ(r.notes, std::vector<std::string>{});
  }

  // Two records more than the count: the count is wrong.
  b = good_;
  b.pop_back();
  b += std::string(size_t(2 * kRecord), ' ') + "\x1A";
  WriteFileBytes(table_, b);
  r = Check();
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0], "t.dbf: header count 3 needs 233 bytes, the file has 282 (" + table_ +
                               " at offset 4)");
}

TEST_F(CheckTest, ReportsAreValidUtf8WhateverTheFilesHold) {
  // A field name with byte FFh holding a bad number, and an index whose key
  // expression holds code page 852 bytes.
  std::string b = good_;
  b[32 + 32 + 2] = char(0xFF);  // the third letter of AR's name: "AR\xFF"
  b.replace(At(1, 7), 8, "\x82\xA0  0.00");
  WriteFileBytes(table_, b);
  CheckReport r = Check();
  ASSERT_EQ(r.problems.size(), 1u) << Joined(r.problems);
  EXPECT_EQ(r.problems[0], "t.dbf: record 1, field AR\\xFF: \"\\x82\\xA0  0.00\" is not a number (" +
                               table_ + " at offset " + std::to_string(At(1, 7)) + ")");
  for (const std::string& p : r.problems) EXPECT_EQ(ValidUtf8(p), p);

  WriteFileBytes(table_, good_);
  const std::string ntx = dir_.File("x.ntx");
  ASSERT_TRUE(NtxIndex::Create(ntx, "N\x82V(", 6, 0, false, {}).ok());
  r = Check({ntx});
  ASSERT_FALSE(r.problems.empty());
  EXPECT_NE(r.problems[0].find("x.ntx: key expression 'N\\x82V(' does not parse"),
            std::string::npos)
      << r.problems[0];
  for (const std::string& p : r.problems) EXPECT_EQ(ValidUtf8(p), p);
}

TEST(CheckMem, ImpossibleWidthsAndDecimalsWithTheirOffset) {
  TempDir dir;
  const std::string path = dir.File("m.mem");
  auto bytes = EncodeMemFile({{"A", Value::Char("x")}, {"B", Value::Num(1.5, 5, 1)},
                              {"C", Value::Num(2, 3, 0)}});
  ASSERT_TRUE(bytes.ok());
  WriteFileBytes(path, *bytes);
  CheckReport r;
  ASSERT_TRUE(CheckMemFile(path, &r).ok());
  EXPECT_EQ(r.problems, std::vector<std::string>{});
  EXPECT_EQ(r.records, 3u);
  // B at 34 (A: 32 + "x\0"), C at 74: width and decimals at +16, +17.
  struct Case {
    size_t at;
    uint8_t width, dec;
    const char* want;
  };
  const Case cases[] = {
      {34, 0, 0, "memory file: variable B has width 0 and 0 decimals, which no number can have"},
      {34, 3, 2, "memory file: variable B has width 3 and 2 decimals, which no number can have"},
      {74, 2, 5, "memory file: variable C has width 2 and 5 decimals, which no number can have"},
  };
  for (const Case& c : cases) {
    std::string b = *bytes;
    b[c.at + 16] = char(c.width);
    b[c.at + 17] = char(c.dec);
    WriteFileBytes(path, b);
    ASSERT_TRUE(CheckMemFile(path, &r).ok());
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(r.problems[0],
              std::string(c.want) + " (" + path + " at offset " + std::to_string(c.at + 16) + ")");
  }
  // What the reader refuses is a problem with its offset too.
  std::string b = *bytes;
  b[34 + 11] = char(0xC9);
  WriteFileBytes(path, b);
  ASSERT_TRUE(CheckMemFile(path, &r).ok());
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0], "memory file: unknown type byte C9h (" + path + " at offset 45)");
}

// ---- While stations work ----

Status AddRecord(Engine& db, int n) {
  QNB_RETURN_IF_ERROR(db.AppendBlank());
  QNB_RETURN_IF_ERROR(db.ReplaceMany({{"NEV", Value::Char("W" + std::to_string(n))},
                                      {"AR", Value::Num(n % 1000)}}));
  return db.Unlock();
}

class CheckWhileStationsWork : public CheckTest {
 protected:
  void SetUp() override {
    CheckTest::SetUp();
    ASSERT_TRUE(paths_.Configure("C=" + dir_.path()).ok());
    ASSERT_TRUE(paths_.SetDefault("C:\\").ok());
    db_.SetPaths(&paths_);
    ASSERT_TRUE(db_.Use("T", "", ShareMode::kExclusive).ok());
    ASSERT_TRUE(db_.IndexOn("NEV", "nev").ok());
    ASSERT_TRUE(db_.IndexOn("AR", "ar").ok());
    ASSERT_TRUE(db_.CloseArea().ok());
    indexes_ = {dir_.File("nev.ntx"), dir_.File("ar.ntx")};
  }

  // A station's engine in a child process.
  std::function<int(Child&)> Station(std::function<int(Engine&, Child&)> body) {
    return [this, body](Child& self) {
      DosPaths paths;
      (void)paths.Configure("C=" + dir_.path());
      (void)paths.SetDefault("C:\\");
      Engine db;
      db.SetPaths(&paths);
      if (!db.Use("T", "", ShareMode::kShared, {"nev", "ar"}).ok()) return 2;
      return body(db, self);
    };
  }

  DosPaths paths_;
  Engine db_;
  std::vector<std::string> indexes_;
};

TEST_F(CheckWhileStationsWork, NothingThatIsOnlyAWriteInProgressIsReported) {
  // A station that appended a record and holds it, still blank and in no
  // index, for as long as the checks run.
  Child holder(Station([](Engine& db, Child& self) {
    if (!db.AppendBlank().ok()) return 2;
    self.Signal();
    self.Await(60000);
    return db.Unlock().ok() ? 0 : 4;
  }));
  ASSERT_TRUE(holder.Await());
  // Two stations appending and changing records all the time.
  auto writer = [this](int salt) {
    return Station([salt](Engine& db, Child& self) {
      for (int i = 0; i < 1500; ++i) {
        if (!AddRecord(db, salt + i).ok()) return 3;
        // And a price changed: its key moves in the price index.
        if (i % 4 == 0) {
          uint32_t r = 1 + uint32_t(salt + i * 7) % db.cur().lastrec();
          if (!db.Goto(r).ok() || !db.RLock().ok()) continue;  // the other holds it
          if (!db.Replace("AR", Value::Num((salt + i) % 977)).ok() || !db.Unlock().ok()) return 4;
        }
      }
      self.Signal();
      return 0;
    });
  };
  Child w1(writer(1000)), w2(writer(5000));
  int checks = 0, passes = 0;
  bool done1 = false, done2 = false;
  while (!done1 || !done2) {
    CheckReport r;
    ASSERT_TRUE(CheckTableAndIndexes(table_, indexes_, &r).ok());
    EXPECT_EQ(r.problems, std::vector<std::string>{}) << "check " << checks;
    ++checks;
    passes += r.passes;
    if (!done1) done1 = w1.Await(1);
    if (!done2) done2 = w2.Await(1);
  }
  EXPECT_EQ(w1.Wait(), 0);
  EXPECT_EQ(w2.Wait(), 0);
  CheckReport r;
  ASSERT_TRUE(CheckTableAndIndexes(table_, indexes_, &r).ok());
  EXPECT_EQ(r.problems, std::vector<std::string>{});
  EXPECT_NE(Joined(r.notes).find("record 4 is not in the index yet: another station holds it "
                                 "locked (a write in progress)"),
            std::string::npos)
      << Joined(r.notes);
  std::printf("%d checks (%d passes) while 3000 records were appended\n", checks, passes);
  holder.Signal();
  EXPECT_EQ(holder.Wait(), 0);
  ASSERT_TRUE(CheckTableAndIndexes(table_, indexes_, &r).ok());
  EXPECT_EQ(r.problems, std::vector<std::string>{});
  EXPECT_EQ(r.notes, std::vector<std::string>{});
}

TEST_F(CheckWhileStationsWork, TheFileLockOfAStationDoesNotStopTheCheck) {
  Child holder(Station([](Engine& db, Child& self) {
    if (!db.FLock().ok()) return 2;
    self.Signal();
    self.Await(60000);
    return 0;
  }));
  ASSERT_TRUE(holder.Await());
  CheckReport r;
  ASSERT_TRUE(CheckTableAndIndexes(table_, indexes_, &r).ok());
  EXPECT_EQ(r.problems, std::vector<std::string>{});
  EXPECT_EQ(r.records, 3u);
  holder.Signal();
  EXPECT_EQ(holder.Wait(), 0);
}

}  // namespace
}  // namespace qnb::data
