// Several real processes on real files: a station that waits for another's
// lock or exclusive use (the lock driver, watched through its screen log),
// and stations appending to one table at the same time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>
#include <thread>

#include "data/dbf.h"
#include "data/engine.h"
#include "data/paths.h"
#include "foundation/netuse.h"
#include "native/native.h"
#include "screen/clock.h"
#include "screen/console.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace qnb::foundation {
namespace {

using data::Value;
using ::qnb::testing::ReadFileBytes;
using ::qnb::testing::TempDir;
using ::qnb::testing::WriteFileBytes;

// C:\DATA\KESZLET.DBF (KOD C 6) with `kods`, indexed on KOD in keszlet1.
struct Installation {
  // The temporary host directory. Drive C is mapped onto it for the whole test.
  TempDir dir;
  data::DosPaths paths;

  explicit Installation(const std::vector<std::string>& kods) {
    EXPECT_TRUE(paths.Configure("C=" + dir.path()).ok());
    EXPECT_TRUE(paths.MakeDir("C:\\DATA").ok());
    // Creates the empty table through its host path. The engine below opens it through the DOS
    // path.
    EXPECT_TRUE(data::DbfTable::Create(dir.File("data/keszlet.dbf"), {{"KOD", 'C', 6, 0}}).ok());
    data::Engine e;
    e.SetPaths(&paths);
    EXPECT_TRUE(e.Use("C:\\DATA\\KESZLET", "", data::ShareMode::kExclusive).ok());
    // The index is built before any rows, so each append and replace keeps it current.
    EXPECT_TRUE(e.IndexOn("KOD", "C:\\DATA\\KESZLET1").ok());
    for (const std::string& k : kods) {
      EXPECT_TRUE(e.AppendBlank().ok());
      EXPECT_TRUE(e.Replace("KOD", Value::Char(k)).ok());
    }
  }
  // Another station's engine on the table.
  std::unique_ptr<data::Engine> Open(data::ShareMode mode) {
    // The table is opened with its index, so this station's changes keep the index up to date.
    auto e = std::make_unique<data::Engine>();
    e->SetPaths(&paths);
    EXPECT_TRUE(e->Use("C:\\DATA\\KESZLET", "", mode, {"C:\\DATA\\KESZLET1"}).ok());
    return e;
  }
};

// The bottom row of the snapshot the {UNTIL} wrote, and of the last one.
struct LogRows {
  std::string at_until;
  std::string last;
  bool until_seen = false;
};

// Each snapshot in the log starts with a line beginning "=== screen ", followed by 25 screen rows;
// the one at index 24 is the bottom row. Only the first snapshot whose header contains "{UNTIL"
// fills at_until. `last` ends up with the bottom row of the final snapshot. A snapshot cut short
// at the end of the file leaves `last` empty.
LogRows ReadLog(const std::string& log) {
  LogRows r;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("=== screen ", 0) != 0) continue;
    bool until = line.find("{UNTIL") != std::string::npos;
    std::string bottom;
    for (int i = 0; i < 25 && std::getline(in, line); ++i)
      if (i == 24) bottom = data::RTrim(line);
    if (until && !r.until_seen) {
      r.at_until = bottom;
      r.until_seen = true;
    }
    r.last = bottom;
  }
  return r;
}

TEST(NetProcesses, AStationWaitsForAnothersLockAndGetsItWhenReleased) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    data::ShareMode mode;                     // the holder's open
    std::function<void(data::Engine&)> hold;  // and its lock
    std::string indicator;
  };
  // "lockrec" waits 20 s for record 2, which the holder has locked. "lockfil" is blocked by the
  // holder's lock on record 1. The "use" cases pit a shared open against an exclusive one, in
  // either direction.
  const std::vector<Case> cases = {
      {"record lock",
       {"lockrec", "keszlet", "2", "20"},
       data::ShareMode::kShared,
       [](data::Engine& e) { EXPECT_TRUE(e.RLock(2).ok()); },
       "TÜRELEM ! LOCK_REC KESZLET"},
      {"file lock",
       {"lockfil", "keszlet", "20"},
       data::ShareMode::kShared,
       [](data::Engine& e) { EXPECT_TRUE(e.RLock(1).ok()); },
       "TÜRELEM ! LOCK_FIL KESZLET"},
      {"exclusive use",
       {"use", "keszlet", "s", "20"},
       data::ShareMode::kExclusive,
       [](data::Engine&) {},
       "TÜRELEM ! Use Sh:s Fn:keszlet"},
      {"exclusive wanted",
       {"use", "keszlet", "e", "20"},
       data::ShareMode::kShared,
       [](data::Engine&) {},
       "TÜRELEM ! Use Sh:e Fn:keszlet"},
  };
  for (const Case& c : cases) {
    Installation inst({"A", "B"});
    auto holder = inst.Open(c.mode);
    c.hold(*holder);
    std::string keys = inst.dir.File("keys.txt"), log = inst.dir.File("screen.log");
    // ReadLog takes the snapshot tagged {UNTIL; its bottom row must be the wait indicator.
    WriteFileBytes(keys, "{UNTIL TÜRELEM}{WAIT 20000}");
    std::vector<std::string> argv = {QNB_LOCKDRIVER};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto p = ::qnb::testing::SpawnProgram(argv,
                                          {{"QNB_DRIVES", "C=" + inst.dir.path()},
                                           {"PATH_DBF", "C:\\DATA"},
                                           {"QNB_KEYS", keys},
                                           {"QNB_SCREEN_LOG", log}},
                                          inst.dir.path(), inst.dir.File("out.txt"));
    // Wait until the station shows that it waits.
    LogRows rows;
    // Polls every 50 ms, at most 300 times, which is about 15 s in all.
    for (int i = 0; i < 300 && !rows.until_seen; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      rows = ReadLog(ReadFileBytes(log));
    }
    EXPECT_TRUE(rows.until_seen) << c.name << ": " << ReadFileBytes(inst.dir.File("out.txt"));
    EXPECT_EQ(rows.at_until, c.indicator) << c.name;
    // Once the holder closes, the driver's retry within its 20 s should succeed. It then prints
    // OK, exits with 0, and restores the bottom row to "ALSO SOR".
    holder.reset();  // let go
    EXPECT_EQ(::qnb::testing::WaitProgram(p, 20000), 0)
        << c.name << ": " << ReadFileBytes(inst.dir.File("out.txt"));
    EXPECT_EQ(ReadFileBytes(inst.dir.File("out.txt")), "OK\n") << c.name;
    EXPECT_EQ(ReadLog(ReadFileBytes(log)).last, "ALSO SOR") << c.name;
  }
}

TEST(NetProcesses, AStationGivesUpWhenTheLockStaysTaken) {
  Installation inst({"A"});
  auto holder = inst.Open(data::ShareMode::kShared);
  ASSERT_TRUE(holder->RLock(1).ok());
  std::string keys = inst.dir.File("keys.txt");
  WriteFileBytes(keys, "{WAIT 20000}");
  // A wait of 0.5 s, with record 1 held throughout, ends in exit code 1.
  auto p = ::qnb::testing::SpawnProgram(
      {QNB_LOCKDRIVER, "lockrec", "keszlet", "1", "0.5"},
      {{"QNB_DRIVES", "C=" + inst.dir.path()}, {"PATH_DBF", "C:\\DATA"}, {"QNB_KEYS", keys}},
      inst.dir.path(), inst.dir.File("out.txt"));
  EXPECT_EQ(::qnb::testing::WaitProgram(p, 20000), 1);
  EXPECT_EQ(ReadFileBytes(inst.dir.File("out.txt")), "TIMEOUT\n");
}

// Each child appends `kPerChild` records with APPEND_REC, writes its code
// into each and lists the record numbers it got.
constexpr int kChildren = 3;
constexpr int kPerChild = 50;

// Runs in a child process. The return codes 10 to 15 tell which step failed, and 0 means success.
int AppendingStation(const std::string& root, int id) {
  data::DosPaths paths;
  if (!paths.Configure("C=" + root).ok()) return 10;
  data::Engine db;
  db.SetPaths(&paths);
  db.SetDeleted(true);
  screen::FakeClock clock;  // pauses pass at once; the retry timer runs on real time
  screen::ConsoleOptions co;
  co.clock = &clock;
  // _exit ends the child without running the parent's atexit handlers or flushing its inherited
  // stdio buffers.
  co.exit = [](int code) { _exit(code); };
  auto con = screen::Console::FromScript("{WAIT 600000}", "station", std::move(co));
  if (!con.ok()) return 11;
  native::Native nat(**con);
  Runtime rt(**con, nat, db);
  // Full DOS paths. The "=" prefix opens the index together with the table.
  if (!VI_NETUSE(rt, "?", "s", 10, "C:\\DATA\\KESZLET", "=C:\\DATA\\KESZLET1")) return 12;
  std::string got;
  for (int k = 1; k <= kPerChild; ++k) {
    if (!APPEND_REC(rt, 30)) return 13;
    uint32_t rec = db.cur().recno();
    char kod[8];
    // The code is the station letter plus two digits. For example, station 1 at k = 7 gives "b07",
    // so codes are distinct across stations and fit KOD's 6 characters.
    std::snprintf(kod, sizeof kod, "%c%02d", 'a' + id, k);
    if (!db.Replace("KOD", Value::Char(kod)).ok()) return 14;
    // The lock is released only after the record has its code, so no other station can reuse the
    // record while it is still blank.
    if (!db.Unlock().ok()) return 15;
    got += std::to_string(rec) + "\n";
  }
  WriteFileBytes(root + "/got" + std::to_string(id) + ".txt", got);
  return 0;
}

TEST(NetProcesses, StationsAppendingAtOnceNeverShareARecord) {
  // R2 and R4 were deleted through DELETEL: emptied, so they sort first.
  Installation inst({"R1", "R2", "R3", "R4", "R5"});
  {
    // Blanking KOD through the indexed engine and then deleting leaves records 2 and 4 deleted
    // with blank keys. That is the state the comment above describes.
    auto e = inst.Open(data::ShareMode::kExclusive);
    for (uint32_t r : {2u, 4u}) {
      ASSERT_TRUE(e->Goto(r).ok());
      ASSERT_TRUE(e->Replace("KOD", Value::Char("")).ok());
      ASSERT_TRUE(e->Delete().ok());
    }
  }
  std::string root = inst.dir.path();
  std::vector<int> codes =
      ::qnb::testing::RunInChildren(kChildren, [&](int i) { return AppendingStation(root, i); });
  for (int i = 0; i < kChildren; ++i) ASSERT_EQ(codes[size_t(i)], 0) << "station " << i;

  std::map<uint32_t, int> owner;
  for (int i = 0; i < kChildren; ++i) {
    std::istringstream in(ReadFileBytes(inst.dir.File("got" + std::to_string(i) + ".txt")));
    uint32_t rec;
    int n = 0;
    while (in >> rec) {
      ++n;
      // emplace fails on a record number already seen, which would mean two stations got the same
      // record.
      EXPECT_TRUE(owner.emplace(rec, i).second)
          << "record " << rec << " given to stations " << owner[rec] << " and " << i;
    }
    EXPECT_EQ(n, kPerChild) << "station " << i;
  }
  // Both deleted records were recycled, each by one station; the rest are new.
  EXPECT_TRUE(owner.count(2) && owner.count(4));
  // 5 original records, plus 3 × 50 appends, minus the 2 reused records, gives 153.
  const uint32_t total = 5 + kChildren * kPerChild - 2;
  auto e = inst.Open(data::ShareMode::kShared);
  EXPECT_EQ(e->cur().lastrec(), total);
  std::set<std::string> kods;
  uint32_t in_index = 0;
  std::string prev;
  // Deleted records are shown again, so the walk would reach any that were left and the deleted
  // check would catch them.
  e->SetDeleted(false);
  ASSERT_TRUE(e->GoTop().ok());
  while (!e->cur().eof()) {
    ++in_index;
    EXPECT_FALSE(e->cur().deleted()) << "record " << e->cur().recno();
    std::string k = (*e->cur().Get("KOD")).str();
    // The walk follows index order, so codes must never decrease.
    EXPECT_LE(prev, k);
    prev = k;
    kods.insert(k);
    ASSERT_TRUE(e->Skip(1).ok());
  }
  // The index must hold every record. Distinct codes equal to the total also show that no record
  // was left blank.
  EXPECT_EQ(in_index, total);
  EXPECT_EQ(kods.size(), size_t(total));
  for (uint32_t r : {2u, 4u}) {
    ASSERT_TRUE(e->Goto(r).ok());
    std::string k = (*e->cur().Get("KOD")).str();
    // A reused record holds its owner's letter. For example, owner 2 gives 'c'.
    EXPECT_EQ(k[0], char('a' + owner[r])) << "record " << r << " holds " << k;
  }
}

}  // namespace
}  // namespace qnb::foundation
