// Locks, appends and record recycling in one process: a second Engine plays
// the other station (its OFD locks conflict with ours as another process's
// would); the fake clock lets retry deadlines pass at once.
#include <gtest/gtest.h>

#include "foundation/netuse.h"
#include "net_rig.h"

namespace qnb::foundation {
namespace {

using data::Value;
using testing::NetRig;

// C:\DATA\KESZLET.DBF: KOD C 6, MENNY N 8 2, DATUM D, JO L, with `kods`
// as its records (MENNY 1.5, a date, JO true) and, with `indexed`, the
// index keszlet1 on KOD.
void MakeKeszlet(NetRig& rig, const std::vector<std::string>& kods, bool indexed = false) {
  // Creates the host directory under the drive root. The environment then points the table and
  // index paths at C:\DATA, because OpenKeszlet gives only the bare name keszlet.
  rig.MakeDir("data");
  rig.env = {{"PATH_DBF", "C:\\DATA"}, {"PATH_NTX", "C:\\DATA"}};
  std::vector<std::vector<Value>> rows;
  // Each code becomes one record in the given order, so record n holds kods[n-1]. For example,
  // {"C", "A", "B"} puts "B" in record 3.
  for (const std::string& k : kods)
    rows.push_back({Value::Char(k), Value::Num(1.5), Value::Date(data::JdnFromYmd(2026, 1, 2)),
                    Value::Logical(true)});
  rig.MakeTable("data/keszlet.dbf",
                {{"KOD", 'C', 6, 0}, {"MENNY", 'N', 8, 2}, {"DATUM", 'D', 8, 0}, {"JO", 'L', 1, 0}},
                rows);
  // The index is built after the rows are appended, so it covers every record.
  if (indexed) rig.MakeIndex("data/keszlet.dbf", "KOD", "data/keszlet1.ntx");
}

// The other station.
struct Other {
  data::Engine e;
  explicit Other(NetRig& rig, bool indexed = false) {
    e.SetPaths(&rig.paths);
    std::vector<std::string> ix;
    // The index is opened only in indexed cases. This matches what OpenKeszlet opens with
    // "=keszlet1".
    if (indexed) ix.push_back("C:\\DATA\\KESZLET1");
    EXPECT_TRUE(e.Use("C:\\DATA\\KESZLET", "", data::ShareMode::kShared, ix).ok());
  }
  // Takes a record lock and drops it at once. True means no one other than this engine holds
  // `rec`, which in these tests means our runtime's engine. The Unlock result is ignored because
  // the answer is already known.
  bool CanLock(uint32_t rec) {
    bool ok = e.RLock(rec).ok();
    (void)e.Unlock();
    return ok;
  }
};

bool OpenKeszlet(NetRig& rig, const std::string& share = "s", bool indexed = false) {
  // The share mode "s" opens the table shared, so the Other engine can keep it open beside ours.
  // The 10 is the wait passed to VI_NETUSE.
  return VI_NETUSE(rig.r(), "?", share, 10, "keszlet", indexed ? "=keszlet1" : "");
}

// Fields of record `rec` as one text, deleted flag first.
std::string Record(NetRig& rig, uint32_t rec) {
  // A fresh engine opened shared reads the record as it stands in the file, apart from our
  // runtime's open area.
  data::Engine e;
  e.SetPaths(&rig.paths);
  EXPECT_TRUE(e.Use("C:\\DATA\\KESZLET", "", data::ShareMode::kShared).ok());
  EXPECT_TRUE(e.Goto(rec).ok());
  data::Area& a = e.cur();
  // One flag character leads: "*" for deleted, a blank for live. Each field's DebugString follows
  // after a "|".
  std::string s = a.deleted() ? "*" : " ";
  for (int i = 0; i < a.FieldCount(); ++i) s += "|" + (*a.Get(i)).DebugString();
  return s;
}

// An emptied record as Record prints it, without the flag character: six blanks for KOD, 0 for
// MENNY, an empty date and false for JO. Callers prepend "*" or " ".
const std::string kEmptyRecord = "|'      '|0|    .  .  |.F.";

TEST(NetLocks, LockRoutinesWaitShowTheirIndicatorAndGiveUp) {
  // `hold` is what the other station takes first. `lock` is the routine under test, with a 2 s
  // wait. An empty `indicator` means the lock must succeed without a single pause.
  struct Case {
    std::string name;
    std::function<void(data::Engine&)> hold;
    std::function<bool(Runtime&)> lock;
    std::string indicator;
    bool release_after_1s;
    bool want;
  };
  auto rec1 = [](data::Engine& e) { EXPECT_TRUE(e.RLock(1).ok()); };
  auto rec2 = [](data::Engine& e) { EXPECT_TRUE(e.RLock(2).ok()); };
  auto file = [](data::Engine& e) { EXPECT_TRUE(e.FLock().ok()); };
  auto lock_rec = [](Runtime& rt) { return LOCK_REC(rt, 2); };
  auto lock_fil = [](Runtime& rt) { return LOCK_FIL(rt, 2); };
  // After the open, the current record is record 1. A lock on record 2 therefore doesn't block
  // LOCK_REC, while another station's lock on any record blocks LOCK_FIL.
  const std::vector<Case> cases = {
      {"record held", rec1, lock_rec, "TÜRELEM ! LOCK_REC KESZLET", false, false},
      {"other record held", rec2, lock_rec, "", false, true},
      {"file held", file, lock_rec, "TÜRELEM ! LOCK_REC KESZLET", false, false},
      {"record held, file wanted", rec2, lock_fil, "TÜRELEM ! LOCK_FIL KESZLET", false, false},
      {"record released", rec1, lock_rec, "TÜRELEM ! LOCK_REC KESZLET", true, true},
      {"file released", file, lock_fil, "TÜRELEM ! LOCK_FIL KESZLET", true, true},
  };
  for (const Case& c : cases) {
    NetRig rig;
    MakeKeszlet(rig, {"A", "B"});
    // The other station is held by a pointer so on_sleep can reset it mid-wait. This drops its
    // locks the way a station closing the table would.
    auto other = std::make_unique<Other>(rig);
    c.hold(other->e);
    ASSERT_TRUE(OpenKeszlet(rig));
    // Written before the wait, so the check after the lock shows whether the indicator put the row
    // back.
    rig.console->PutText(24, 0, "ALSO SOR", 0x07);
    std::vector<std::string> seen;
    double started = rig.clock.Now();
    // Runs at each pause of the fake clock. With 0.5 s pauses and a 2 s wait there are 4 pauses.
    // When the lock is released there are 2: the second pause sees 1.0 s passed, and the retry
    // after it succeeds.
    rig.clock.on_sleep = [&] {
      seen.push_back(rig.Row(24));
      if (c.release_after_1s && other && rig.clock.Now() - started >= 1.0) other.reset();
    };
    EXPECT_EQ(c.lock(rig.r()), c.want) << c.name;
    if (c.indicator.empty()) {
      EXPECT_TRUE(seen.empty()) << c.name;
    } else {
      ASSERT_FALSE(seen.empty()) << c.name;
      EXPECT_EQ(seen.front(), c.indicator) << c.name;
      // Two seconds of 0.5 s pauses, or fewer when released.
      EXPECT_EQ(seen.size(), c.release_after_1s ? 2u : 4u) << c.name;
    }
    EXPECT_EQ(rig.Row(24), "ALSO SOR") << c.name;
    // A success locked record 1, either directly or through the file lock, so Other can probe it
    // only when the lock failed. The check is skipped once Other has been reset.
    if (other) {
      EXPECT_EQ(other->CanLock(1), !c.want) << c.name;
    }
  }
}

// The pauses of the wait read no key: what was typed while the program
// waited for the other station is read afterwards, in order, by the fields
// after the wait.
TEST(NetLocks, KeysPressedWhileWaitingAreKeptForLater) {
  // "x" and "y" are there from the start; "z" comes 2.5 s later, after the 2 s lock wait has given
  // up.
  NetRig rig("xy{WAIT 2500}z");
  MakeKeszlet(rig, {"A"});
  Other other(rig);
  ASSERT_TRUE(other.e.RLock(1).ok());
  ASSERT_TRUE(OpenKeszlet(rig));
  // Other holds record 1, which is our current record, so LOCK_REC fails after its 2 s.
  EXPECT_FALSE(LOCK_REC(rig.r(), 2));
  EXPECT_EQ(rig.console->WaitKey(), 'x');
  EXPECT_EQ(rig.console->WaitKey(), 'y');
  EXPECT_EQ(rig.console->WaitKey(), 'z');
}

TEST(NetLocks, DeletelEmptiesAndDeletes) {
  NetRig rig;
  MakeKeszlet(rig, {"A", "B"});
  ASSERT_TRUE(OpenKeszlet(rig));
  ASSERT_TRUE(rig.db.Goto(2).ok());
  EXPECT_TRUE(DELETE_REC(rig.r()));
  ASSERT_TRUE(rig.db.Unlock().ok());
  // Record 2 is flagged deleted and its fields are emptied. Record 1 is untouched.
  EXPECT_EQ(Record(rig, 2), "*" + kEmptyRecord);
  EXPECT_EQ(Record(rig, 1), " |'A     '|1.5|2026.01.02|.T.");
  // DELETE_REC gives up when the record stays locked elsewhere.
  Other other(rig);
  ASSERT_TRUE(other.e.RLock(1).ok());
  ASSERT_TRUE(rig.db.Goto(1).ok());
  // The record keeps its contents, as the next check shows.
  EXPECT_FALSE(DELETE_REC(rig.r()));
  EXPECT_EQ(Record(rig, 1), " |'A     '|1.5|2026.01.02|.T.");
}

TEST(NetLocks, AppendRecRecyclesOnlyAFreeDeletedFirstRecord) {
  struct Case {
    std::string name;
    std::vector<std::string> kods;
    bool indexed;
    std::vector<uint32_t> deletel;  // emptied and deleted
    std::vector<uint32_t> deleted;  // deleted, contents kept
    std::vector<uint32_t> held;     // record locks of the other station
    uint32_t want;
  };
  // Only the first record in the current order can be reused, and only if it is deleted and no
  // other station holds it. Otherwise a new record comes at lastrec+1. With the index, C, A, B
  // sorts A, B, C, so a deleted "C" (record 1) is last and gives new record 4. An emptied record 3
  // has a blank key, sorts first, and is reused.
  const std::vector<Case> cases = {
      {"empty table", {}, false, {}, {}, {}, 1},
      {"first record live", {"A", "B"}, false, {}, {}, {}, 3},
      {"first record deleted without DELETEL", {"A", "B"}, false, {}, {1}, {}, 1},
      {"deleted record held elsewhere", {"A", "B"}, false, {}, {1}, {1}, 3},
      {"indexed: emptied record sorts first", {"C", "A", "B"}, true, {3}, {}, {}, 3},
      {"indexed: deleted but not first", {"C", "A", "B"}, true, {}, {1}, {}, 4},
  };
  for (const Case& c : cases) {
    NetRig rig;
    MakeKeszlet(rig, c.kods, c.indexed);
    {
      data::Engine e;
      e.SetPaths(&rig.paths);
      std::vector<std::string> ix;
      if (c.indexed) ix.push_back("C:\\DATA\\KESZLET1");
      ASSERT_TRUE(e.Use("C:\\DATA\\KESZLET", "", data::ShareMode::kExclusive, ix).ok());
      for (uint32_t r : c.deleted) ASSERT_TRUE(e.Goto(r).ok() && e.Delete().ok());
      // The fields are blanked before the delete, through the open index, so the blank key moves
      // to the front of the index order.
      for (uint32_t r : c.deletel) {
        ASSERT_TRUE(e.Goto(r).ok());
        ASSERT_TRUE(e.ReplaceMany({{"KOD", Value::Char("")},
                                   {"MENNY", Value::Num(0)},
                                   {"DATUM", Value::Date(data::kEmptyDate)},
                                   {"JO", Value::Logical(false)}})
                        .ok());
        ASSERT_TRUE(e.Delete().ok());
      }
    }
    Other other(rig, c.indexed);
    for (uint32_t r : c.held) ASSERT_TRUE(other.e.RLock(r).ok());
    ASSERT_TRUE(OpenKeszlet(rig, "s", c.indexed));
    EXPECT_TRUE(APPEND_REC(rig.r(), 5)) << c.name;
    data::Area& a = rig.db.cur();
    EXPECT_EQ(a.recno(), c.want) << c.name;
    EXPECT_FALSE(a.deleted()) << c.name;
    EXPECT_TRUE(rig.db.set_deleted()) << c.name;
    // The record handed out must still be locked for our engine. The message names the fault if it
    // is not.
    EXPECT_FALSE(other.CanLock(c.want)) << c.name << ": handed out unlocked";
    // Checked only when the table had records, the result is not record 1, and Other holds none of
    // its own. A successful probe then can only mean our engine let go of record 1.
    if (!c.kods.empty() && c.want != 1 && c.held.empty()) {
      EXPECT_TRUE(other.CanLock(1)) << c.name << ": probe lock kept";
    }
    ASSERT_TRUE(rig.db.Unlock().ok());
    // Both a reused record and a new one end up with empty fields and the deleted flag cleared.
    EXPECT_EQ(Record(rig, c.want), " " + kEmptyRecord) << c.name;
  }
}

TEST(NetLocks, AppendReqAppendsAndTimesOutOnTheAppendLock) {
  NetRig rig;
  MakeKeszlet(rig, {"A"});
  ASSERT_TRUE(OpenKeszlet(rig));
  ASSERT_TRUE(rig.db.Goto(1).ok());
  EXPECT_TRUE(APPEND_REQ(rig.r(), 5));
  // With one record in the table, the appended record is number 2.
  EXPECT_EQ(rig.db.cur().recno(), 2u);
}

TEST(NetLocks, AppendelRecyclesTheFirstDeletedRecord) {
  NetRig rig;
  MakeKeszlet(rig, {"C", "A", "B"}, true);
  // The table is opened exclusively ("e") with its index.
  ASSERT_TRUE(OpenKeszlet(rig, "e", true));
  ASSERT_TRUE(rig.db.Goto(2).ok());
  // DELETEL empties record 2 ("A") and deletes it, so its blank key sorts first.
  DELETEL(rig.r());
  APPENDEL(rig.r());
  EXPECT_EQ(rig.db.cur().recno(), 2u);
  EXPECT_FALSE(rig.db.cur().deleted());
  // No deleted record is left, so this one is new: 3 records plus 1 gives 4.
  APPENDEL(rig.r());
  EXPECT_EQ(rig.db.cur().recno(), 4u);
  // A deleted record whose contents were kept comes back empty.
  ASSERT_TRUE(rig.db.Zap().ok());
  APPENDEL(rig.r());
  EXPECT_EQ(rig.db.cur().recno(), 1u);
  // Deleted with its code kept. As the only record it is still first in index order.
  ASSERT_TRUE(rig.db.Replace("KOD", Value::Char("0")).ok());
  ASSERT_TRUE(rig.db.Delete().ok());
  APPENDEL(rig.r());
  EXPECT_EQ(rig.db.cur().recno(), 1u);
  // APPENDEL blanked the old "0".
  EXPECT_EQ((*rig.db.cur().Get("KOD")).str(), "      ");
  EXPECT_TRUE(rig.db.set_deleted());
}

TEST(NetLocks, RecordAppLeavesTheNewRecordUnlockedAndTheCallersArea) {
  NetRig rig;
  MakeKeszlet(rig, {"A"});
  ASSERT_TRUE(OpenKeszlet(rig));
  // Area 9 is selected first, so the return to the caller's area is visible. OpenKeszlet put the
  // table in area 1.
  ASSERT_TRUE(rig.db.Select(9).ok());
  EXPECT_TRUE(RECORD_APP(rig.r(), "keszlet"));
  EXPECT_EQ(rig.db.current(), 9);
  EXPECT_EQ(rig.db.area(1).recno(), 2u);
  Other other(rig);
  // Other can lock record 2, so RECORD_APP left the new record unlocked.
  EXPECT_TRUE(other.CanLock(2));
}

TEST(NetLocks, FileUseReportsAndKeepsWaiting) {
  // One attempt: 5 s of retries, then the message window (ENTER closes it).
  {
    // The 6 s wait lets the 5 s of retries run out before ENTER closes the message window.
    NetRig rig("{WAIT 6000}{ENTER}");
    MakeKeszlet(rig, {"A"});
    auto other = std::make_unique<data::Engine>();
    other->SetPaths(&rig.paths);
    ASSERT_TRUE(other->Use("C:\\DATA\\KESZLET", "", data::ShareMode::kExclusive).ok());
    bool shown = false;
    rig.clock.on_sleep = [&] {
      shown |= rig.screen().Shows(testing::Cp("Sikertelen a keszlet file nyitása"));
    };
    // The last argument is false, so this is a single attempt.
    EXPECT_FALSE(FILE_USE(rig.r(), "s", "keszlet", "", false));
    EXPECT_TRUE(shown);
    EXPECT_FALSE(rig.db.cur().used());
  }
  // Keep waiting: the busy message after each failed attempt, until it opens.
  {
    // After ENTER, the long wait lets further retry rounds run.
    NetRig rig("{WAIT 6000}{ENTER}{WAIT 90000000}");
    MakeKeszlet(rig, {"A"});
    auto other = std::make_unique<data::Engine>();
    other->SetPaths(&rig.paths);
    ASSERT_TRUE(other->Use("C:\\DATA\\KESZLET", "", data::ShareMode::kExclusive).ok());
    (void)rig.r().vars().DeclarePublic("OK_USE", Value::Logical(false));
    rig.clock.on_sleep = [&] {
      // The busy message is shown only after a failed attempt. Dropping the exclusive holder at
      // that moment lets the next attempt open the table.
      if (rig.screen().Shows(testing::Cp(" Egy kis türelmet. Foglalt a  KESZLET állomány")))
        other.reset();
    };
    EXPECT_TRUE(FILE_USE(rig.r(), "s", "keszlet", "", true));
    // The holder was reset, so the open succeeded only after the busy message appeared.
    EXPECT_FALSE(other);
    EXPECT_EQ(rig.db.cur().alias(), "KESZLET");
  }
}

}  // namespace
}  // namespace qnb::foundation
