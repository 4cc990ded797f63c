// What the engine gives a step that must keep several records locked and
// record each write before it lands: held record locks, the write observer,
// whole-record appends and the keys of a cut-off append; and the named
// fault points that kill the process.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "data/check.h"
#include "data/engine.h"
#include "data/fault_point.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace qnb::data {
namespace {

using qnb::testing::RunInChildren;
using qnb::testing::TempDir;

// A stock-like table (code, warehouse, quantity) with an index on
// warehouse + code, opened shared in two engines of this process: each open
// is its own open file description, so the second engine is another
// station as far as locks go.
class PostingSupport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(paths_.Configure("C=" + dir_.path()).ok());
    ASSERT_TRUE(paths_.SetDefault("C:\\").ok());
    ASSERT_TRUE(DbfTable::Create(dir_.File("keszlet.dbf"),
                                 {{"ARUKOD", 'C', 6, 0}, {"RAKTAR", 'C', 2, 0}, {"ME", 'N', 8, 2}})
                    .ok());
    Engine e;
    e.SetPaths(&paths_);
    ASSERT_TRUE(e.Use("keszlet", "", ShareMode::kExclusive).ok());
    for (const char* code : {"A1", "A2", "A3", "A4"}) {
      ASSERT_TRUE(e.AppendBlank().ok());
      ASSERT_TRUE(e.ReplaceMany({{"ARUKOD", Value::Char(code)},
                                 {"RAKTAR", Value::Char("01")},
                                 {"ME", Value::Num(10)}})
                      .ok());
    }
    ASSERT_TRUE(e.IndexOn("raktar+arukod", "keszl1").ok());
    ASSERT_TRUE(e.CloseAll().ok());
    for (Engine* db : {&a_, &b_}) {
      db->SetPaths(&paths_);
      ASSERT_TRUE(db->Use("keszlet", "KESZLET", ShareMode::kShared, {"keszl1"}).ok());
    }
  }

  std::vector<std::string> Problems() {
    CheckReport r;
    Status s = CheckTableAndIndexes(dir_.File("keszlet.dbf"), {dir_.File("keszl1.ntx")}, &r);
    EXPECT_TRUE(s.ok()) << s.ToString();
    return r.problems;
  }

  TempDir dir_;
  DosPaths paths_;
  Engine a_, b_;
};

// Held records stay locked through every other lock and unlock of their
// area, and only through ReleaseHeld go free; the records around them come
// and go as ever.
TEST_F(PostingSupport, HeldRecordsOutliveOtherLocksAndUnlocks) {
  ASSERT_TRUE(a_.HoldRecord(2).ok());
  ASSERT_TRUE(a_.HoldRecord(4).ok());
  auto busy = [&](uint32_t rec) { return b_.RLock(rec).kind() == ErrorKind::kLockBusy; };
  EXPECT_TRUE(busy(2));
  EXPECT_TRUE(busy(4));
  // A record lock of another record, then unlock: 2 and 4 stay held, 3 goes.
  ASSERT_TRUE(a_.RLock(3).ok());
  EXPECT_TRUE(busy(3));
  ASSERT_TRUE(a_.Unlock().ok());
  EXPECT_FALSE(busy(3));
  ASSERT_TRUE(b_.Unlock().ok());
  EXPECT_TRUE(busy(2));
  EXPECT_TRUE(busy(4));
  // Locking a held record again and writing it keeps it held.
  ASSERT_TRUE(a_.Goto(2).ok());
  ASSERT_TRUE(a_.RLock().ok());
  ASSERT_TRUE(a_.Replace("ME", Value::Num(7)).ok());
  ASSERT_TRUE(a_.Unlock().ok());
  EXPECT_TRUE(busy(2));
  // The file lock comes and goes over the held records.
  ASSERT_TRUE(a_.FLock().ok());
  EXPECT_TRUE(busy(1));
  ASSERT_TRUE(a_.Unlock().ok());
  EXPECT_FALSE(busy(1));
  ASSERT_TRUE(b_.Unlock().ok());
  EXPECT_TRUE(busy(2));
  EXPECT_EQ(b_.FLock().kind(), ErrorKind::kLockBusy);
  // Released: the other station gets them.
  ASSERT_TRUE(a_.ReleaseHeld().ok());
  EXPECT_TRUE(b_.RLock(2).ok());
  EXPECT_TRUE(b_.RLock(4).ok());
  ASSERT_TRUE(b_.Goto(2).ok());
  EXPECT_EQ(b_.cur().Get("ME")->num(), 7);
}

// The observer sees each buffered write twice, before with the bytes on
// disk and after with the bytes written; its error stops the write.
TEST_F(PostingSupport, WriteObserverSeesBeforeAndAfterAndCanStopAWrite) {
  struct Seen {
    uint32_t recno;
    std::string before, after;
    bool done;
  };
  std::vector<Seen> seen;
  bool refuse = false;
  a_.SetWriteObserver([&](const RecordWrite& w) -> Status {
    seen.push_back({w.recno, std::string(w.before), std::string(w.after), w.done});
    if (refuse && !w.done) return MakeError(ErrorKind::kIo, "journal full");
    return Status::Ok();
  });
  ASSERT_TRUE(a_.Goto(3).ok());
  ASSERT_TRUE(a_.RLock().ok());
  ASSERT_TRUE(a_.Replace("ME", Value::Num(4.5)).ok());
  ASSERT_TRUE(a_.Unlock().ok());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[0].done);
  EXPECT_TRUE(seen[1].done);
  EXPECT_EQ(seen[0].recno, 3u);
  EXPECT_EQ(seen[0].before, " A3    01   10.00");
  EXPECT_EQ(seen[0].after, " A3    01    4.50");
  EXPECT_EQ(seen[1].after, seen[0].after);

  seen.clear();
  refuse = true;
  ASSERT_TRUE(a_.RLock().ok());
  ASSERT_TRUE(a_.Replace("ME", Value::Num(1)).ok());
  EXPECT_EQ(a_.Unlock().kind(), ErrorKind::kIo);
  ASSERT_EQ(seen.size(), 1u) << "no write, so no second call";
  a_.SetWriteObserver({});
  ASSERT_TRUE(b_.Goto(3).ok());
  EXPECT_EQ(b_.cur().Get("ME")->num(), 4.5) << "the refused write never reached the table";
}

// A whole record goes in with one append and its keys, or over the current
// record; a record whose keys never reached the index gets them from
// AddMissingKeys, and a second call changes nothing.
TEST_F(PostingSupport, WholeRecordsAndTheKeysOfACutOffAppend) {
  ASSERT_TRUE(a_.Goto(1).ok());
  ASSERT_TRUE(a_.RLock().ok());
  EXPECT_EQ(a_.ReplaceRecord(" A1").kind(), ErrorKind::kInvalidArgument);
  ASSERT_TRUE(a_.ReplaceRecord(" B1    02   99.00").ok());
  ASSERT_TRUE(a_.Unlock().ok());
  ASSERT_TRUE(b_.Seek(Value::Char("02B1")).ok());
  ASSERT_TRUE(b_.cur().found()) << "the index follows the new key";
  EXPECT_EQ(b_.cur().Get("ME")->num(), 99);

  std::string rec = std::string(" A0    01    3.00");
  auto n = a_.AppendImage(rec);
  ASSERT_TRUE(n.ok()) << n.status().ToString();
  EXPECT_EQ(*n, 5u);
  EXPECT_TRUE(Problems().empty());
  ASSERT_TRUE(b_.Seek(Value::Char("01A0")).ok());
  EXPECT_TRUE(b_.cur().found());
  EXPECT_EQ(a_.AppendImage("short").status().kind(), ErrorKind::kInvalidArgument);

  // A record appended without its keys, as a crash between the two leaves it.
  ASSERT_TRUE(a_.cur().table()->AppendRecord(" A9    01    1.00").ok());
  EXPECT_FALSE(Problems().empty());
  ASSERT_TRUE(a_.Goto(6).ok());
  ASSERT_TRUE(a_.AddMissingKeys().ok());
  ASSERT_TRUE(a_.AddMissingKeys().ok());
  EXPECT_TRUE(Problems().empty());
}

// QNB_FAULT kills the process at the pass of the point it names, at no
// other.
TEST(FaultPoint, KillsOnlyAtTheNamedPass) {
  const char* settings[] = {" stock-written ", " stock-written ", "", "stock-written:3",
                            "stock-written:x"};
  std::vector<int> codes = RunInChildren(5, [&](int i) {
    setenv(kFaultPointEnvVar, settings[i], 1);
    FaultPoint("journal-begun");
    if (i == 1) return 5;
    for (int pass = 1; pass <= 4; ++pass) {
      FaultPoint("stock-written");
      if (i == 3 && pass == 2) FaultPoint("journal-begun");
    }
    return 0;
  });
  EXPECT_EQ(codes[0], 128 + SIGKILL);
  EXPECT_EQ(codes[1], 5);
  EXPECT_EQ(codes[2], 0);
  EXPECT_EQ(codes[3], 128 + SIGKILL);
  EXPECT_EQ(codes[4], 0) << "a malformed count names no pass";
}

}  // namespace
}  // namespace qnb::data
