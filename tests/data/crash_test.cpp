// Writers killed in the middle: at each write of appends, page splits and
// key changes (the failing file layer stops the writer before its n-th
// write), and by real SIGKILLs at random moments. After every kill the
// check names what is left (a record missing from an index, the bytes of an
// append that did not finish, pages nothing reaches) and finds nothing
// else; later writers go on without failing; independent readers read the
// table and the indexes; a rebuild of the indexes and a check give OK.
//
// The real kill loop runs QNB_KILL_LOOPS kills (default 12); the long form
// is documented in the README. After every kill the check runs on the state
// the next writer builds on, and a copy of it is rebuilt and checked.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <regex>
#include <thread>

#include "data/check.h"
#include "data/engine.h"
#include "data/fault_fs.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace qnb::data {
namespace {

namespace fs = std::filesystem;
using qnb::testing::Child;
using qnb::testing::RunCommand;
using qnb::testing::TempDir;
using qnb::testing::WriteFileBytes;

// KOD is 60 wide: 12 keys a page, so a few dozen records split pages at
// every level, the root included.
const std::vector<FieldSpec> kFields = {{"KOD", 'C', 60, 0}, {"NEV", 'C', 10, 0}, {"AR", 'N', 8, 2}};
const std::vector<std::string> kIndexes = {"kod", "nev"};

std::string Kod(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "K%06d", n);
  return buf;
}

// An engine on `dir` as drive C.
struct Station {
  explicit Station(const std::string& dir) {
    (void)paths.Configure("C=" + dir);
    (void)paths.SetDefault("C:\\");
    db.SetPaths(&paths);
  }
  DosPaths paths;
  Engine db;
};

// The program's way of adding a record: APPEND BLANK, REPLACE, COMMIT.
Status AddRecord(Engine& db, int n) {
  QNB_RETURN_IF_ERROR(db.AppendBlank());
  QNB_RETURN_IF_ERROR(db.ReplaceMany({{"KOD", Value::Char(Kod(n))},
                                      {"NEV", Value::Char("N" + std::to_string(n % 97))},
                                      {"AR", Value::Num(n % 1000)}}));
  return db.Unlock();
}

// A REPLACE that moves record `recno`'s keys elsewhere.
Status MoveRecord(Engine& db, uint32_t recno, int n) {
  QNB_RETURN_IF_ERROR(db.Goto(recno));
  QNB_RETURN_IF_ERROR(db.RLock());
  QNB_RETURN_IF_ERROR(db.ReplaceMany(
      {{"KOD", Value::Char(Kod(n))}, {"NEV", Value::Char("M" + std::to_string(n % 89))}}));
  return db.Unlock();
}

// Problems a kill may leave, and nothing else: a record missing from an
// index (the write that enters it did not happen).
::testing::AssertionResult OnlyWhatAKillLeaves(const CheckReport& r) {
  static const std::regex kAllowed(
      R"(^(kod|nev)\.ntx: (record \d+ with key '[^']*' is missing|\d+ missing, 0 stray and 0 )"
      R"(out-of-range entries in all)$)");
  for (const std::string& p : r.problems)
    if (!std::regex_match(p, kAllowed)) return ::testing::AssertionFailure() << "problem: " << p;
  return ::testing::AssertionSuccess();
}

class CrashTest : public ::testing::Test {
 protected:
  std::string Table(const std::string& dir) const { return dir + "/aru.dbf"; }
  std::vector<std::string> Indexes(const std::string& dir) const {
    return {dir + "/kod.ntx", dir + "/nev.ntx"};
  }

  // The table with `records` records and both indexes, in `dir`.
  void MakeFixture(const std::string& dir, int records) {
    fs::create_directories(dir);
    ASSERT_TRUE(DbfTable::Create(Table(dir), kFields).ok());
    Station st(dir);
    ASSERT_TRUE(st.db.Use("ARU", "", ShareMode::kExclusive).ok());
    ASSERT_TRUE(st.db.IndexOn("KOD", "kod").ok());
    ASSERT_TRUE(st.db.IndexOn("NEV", "nev").ok());
    ASSERT_TRUE(st.db.SetIndex(kIndexes).ok());
    for (int i = 0; i < records; ++i) ASSERT_TRUE(AddRecord(st.db, i * 10).ok());
    ASSERT_TRUE(st.db.CloseArea().ok());
  }

  CheckReport Check(const std::string& dir) {
    CheckReport r;
    Status s = CheckTableAndIndexes(Table(dir), Indexes(dir), &r);
    EXPECT_TRUE(s.ok()) << s.ToString();
    return r;
  }

  // What a later writer does after a kill: it adds and moves records
  // without failing, and the check finds nothing the kill had not left.
  void LaterWritersGoOn(const std::string& dir, const CheckReport& before, int salt) {
    {
      Station st(dir);
      ASSERT_TRUE(st.db.Use("ARU", "", ShareMode::kShared, kIndexes).ok());
      for (int i = 0; i < 3; ++i) ASSERT_TRUE(AddRecord(st.db, 500000 + salt * 7 + i).ok());
      ASSERT_TRUE(MoveRecord(st.db, 1, 600000 + salt).ok());
      ASSERT_TRUE(st.db.CloseArea().ok());
    }
    CheckReport after = Check(dir);
    EXPECT_TRUE(OnlyWhatAKillLeaves(after));
    for (const std::string& p : after.problems)
      EXPECT_NE(std::find(before.problems.begin(), before.problems.end(), p),
                before.problems.end())
          << "new after the later writer: " << p;
  }

  // Rebuilding the indexes mends whatever the kills left.
  void ReindexGivesOk(const std::string& dir) {
    {
      Station st(dir);
      ASSERT_TRUE(st.db.Use("ARU", "", ShareMode::kExclusive, kIndexes).ok());
      ASSERT_TRUE(st.db.Reindex().ok());
      ASSERT_TRUE(st.db.CloseArea().ok());
    }
    CheckReport r = Check(dir);
    EXPECT_TRUE(r.problems.empty()) << r.problems.front();
  }

  // Independent readers (python3-dbfread, python3-dbf, Perl XBase) read the
  // table and the indexes of every directory: every record the header
  // counts, every index entry. Skipped when they are not installed.
  void IndependentReadersRead(const std::vector<std::string>& dirs) {
    std::string out;
    if (RunCommand("/usr/bin/python3 -c 'import dbfread, dbf' 2>&1", &out) != 0 ||
        RunCommand("/usr/bin/perl -MXBase::Index -e 1 2>&1", &out) != 0) {
      std::printf("independent readers not installed; not run\n");
      return;
    }
    std::string py =
        "import sys, dbfread, dbf\n"
        "for d in sys.argv[1:]:\n"
        "    t = dbfread.DBF(d + '/aru.dbf', encoding='cp852', char_decode_errors='strict')\n"
        "    n = sum(1 for r in t)\n"
        "    s = dbf.Table(d + '/aru.dbf')\n"
        "    s.open()\n"
        "    m = len(s)\n"
        "    s.close()\n"
        "    print(d, n, m)\n";
    std::string pl =
        "use XBase; use XBase::Index;\n"
        "for my $d (@ARGV) {\n"
        "  my $t = new XBase \"$d/aru.dbf\" or die XBase->errstr;\n"
        "  for my $i (0 .. $t->last_record) { my @r = $t->get_record($i); die \"$d $i\" unless @r; }\n"
        "  for my $x ('kod', 'nev') {\n"
        "    my $ix = new XBase::Index \"$d/$x.ntx\", type => 'C', tag => 'X'\n"
        "      or die XBase::Index->errstr;\n"
        "    $ix->prepare_select or die $ix->errstr;\n"
        "    my $k = 0; $k++ while (my @e = $ix->fetch);\n"
        "    print \"$d $x $k\\n\";\n"
        "  }\n"
        "}\n";
    WriteFileBytes(dir_.File("read.py"), py);
    WriteFileBytes(dir_.File("read.pl"), pl);
    std::string args;
    for (const std::string& d : dirs) args += " '" + d + "'";
    ASSERT_EQ(RunCommand("/usr/bin/python3 " + dir_.File("read.py") + args + " 2>&1", &out), 0)
        << out;
    for (const std::string& d : dirs) {
      auto t = DbfTable::Open(Table(d), ShareMode::kShared);
      ASSERT_TRUE(t.ok());
      const uint32_t n = (*t)->record_count();
      // dbfread reads up to the end-of-file mark, not the header's count:
      // it also shows the whole record of an append killed before the
      // count was written.
      const uint64_t need = (*t)->header_length() + uint64_t(n) * (*t)->record_length();
      const bool tail = fs::file_size(Table(d)) > need + 1;
      EXPECT_NE(out.find(d + " " + std::to_string(n + (tail ? 1 : 0)) + " " + std::to_string(n) +
                         "\n"),
                std::string::npos)
          << d << "\n"
          << out;
    }
    ASSERT_EQ(RunCommand("/usr/bin/perl " + dir_.File("read.pl") + args + " 2>&1", &out), 0)
        << out;
    for (const std::string& d : dirs) {
      for (const std::string& x : kIndexes) {
        auto ix = NtxIndex::Open(d + "/" + x + ".ntx", false);
        ASSERT_TRUE(ix.ok());
        NtxCheckInfo info;
        ASSERT_TRUE((*ix)->Check(UINT32_MAX, nullptr, &info).ok());
        EXPECT_NE(out.find(d + " " + x + " " + std::to_string(info.entries.size()) + "\n"),
                  std::string::npos)
            << d << " " << x << "\n"
            << out;
      }
    }
  }

  // Runs `write` on `dir` in a child process under the failing layer,
  // which kills it just before its n-th write. True when it was killed;
  // false when it finished first (the test fails when it failed).
  bool KilledAtWrite(uint64_t n, const std::string& dir,
                     const std::function<Status(Engine&)>& write) {
    pid_t pid = fork();
    if (pid == 0) {
      FaultFileSystem failing(FileSystem::Real(), {{FaultCall::kWrite, n, FaultAction::kKill}});
      FileSystem::SetProcess(&failing);
      Station st(dir);
      Status s = st.db.Use("ARU", "", ShareMode::kShared, kIndexes);
      if (s.ok()) s = write(st.db);
      if (s.ok()) s = st.db.CloseArea();
      if (!s.ok()) std::fprintf(stderr, "writer failed: %s\n", s.ToString().c_str());
      _exit(s.ok() ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
      return true;
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the writer failed before write " << n;
    return false;
  }

  // Kills a writer at each of its writes in turn, each time from the same
  // fixture; returns the number of kills.
  int KillAtEveryWrite(const std::string& name, int records,
                       const std::function<Status(Engine&)>& write,
                       std::vector<std::string>* states) {
    const std::string fixture = dir_.File(name + "_fixture");
    MakeFixture(fixture, records);
    if (HasFatalFailure()) return 0;
    int kills = 0;
    for (uint64_t n = 1;; ++n) {
      SCOPED_TRACE(name + ": killed before write " + std::to_string(n));
      const std::string dir = dir_.File(name + "_" + std::to_string(n));
      fs::copy(fixture, dir);
      if (!KilledAtWrite(n, dir, write)) {
        fs::remove_all(dir);
        break;
      }
      ++kills;
      CheckReport r = Check(dir);
      EXPECT_TRUE(OnlyWhatAKillLeaves(r));
      // The readers read the state as the kill left it.
      const std::string kept = dir + "_as_left";
      fs::copy(dir, kept);
      states->push_back(kept);
      LaterWritersGoOn(dir, r, int(n));
      ReindexGivesOk(dir);
      if (HasFatalFailure()) break;
    }
    return kills;
  }

  TempDir dir_;
};

TEST_F(CrashTest, KilledAtEachWriteOfAppendsSplitsAndKeyChanges) {
  std::vector<std::string> states;
  // Eleven records: the first append fills the root leaf of the KOD index,
  // the next splits it (a new root), later ones split leaves.
  int appends = KillAtEveryWrite("append", 11, [](Engine& db) -> Status {
    for (int i = 0; i < 16; ++i) QNB_RETURN_IF_ERROR(AddRecord(db, 5 + i * 20));
    return Status::Ok();
  }, &states);
  // Keys moved from one end to the other: removals that merge pages and
  // inserts that split them.
  int moves = KillAtEveryWrite("move", 40, [](Engine& db) -> Status {
    for (uint32_t r = 1; r <= 12; ++r) QNB_RETURN_IF_ERROR(MoveRecord(db, r, 900000 + int(r)));
    return Status::Ok();
  }, &states);
  EXPECT_GT(appends, 40);
  EXPECT_GT(moves, 40);
  std::printf("kills at each write: %d in appends, %d in key changes\n", appends, moves);
  IndependentReadersRead(states);
}

TEST_F(CrashTest, RealKillsInALoop) {
  const char* env = std::getenv("QNB_KILL_LOOPS");
  const int loops = env && *env ? std::atoi(env) : 12;
  const std::string dir = dir_.File("loop");
  MakeFixture(dir, 0);
  ASSERT_FALSE(HasFatalFailure());
  std::mt19937 rng(20261212);
  std::vector<std::string> states;
  int killed = 0;
  for (int loop = 0; loop < loops; ++loop) {
    SCOPED_TRACE("kill " + std::to_string(loop));
    const unsigned seed = unsigned(rng());
    pid_t pid = fork();
    if (pid == 0) {
      // Adds records with random keys and moves some, until it is killed.
      std::mt19937 r(seed);
      Station st(dir);
      Status s = st.db.Use("ARU", "", ShareMode::kShared, kIndexes);
      while (s.ok()) {
        s = AddRecord(st.db, int(r() % 1000000));
        uint32_t last = st.db.cur().lastrec();
        if (s.ok() && r() % 3 == 0) s = MoveRecord(st.db, 1 + r() % last, int(r() % 1000000));
      }
      std::fprintf(stderr, "writer failed: %s\n", s.ToString().c_str());
      _exit(3);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + rng() % 30000));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself with " << WEXITSTATUS(status);
    ++killed;
    CheckReport r = Check(dir);
    EXPECT_TRUE(OnlyWhatAKillLeaves(r));
    // The state as the kill left it goes on to the next writer; a copy is
    // read by the independent readers (every state in the short form, every
    // tenth in a long one, whose tables grow large) and mended by a rebuild.
    const std::string copy = dir_.File("loop_" + std::to_string(loop));
    fs::copy(dir, copy);
    ReindexGivesOk(copy);
    if (loops <= 20 || loop % 10 == 9) {
      states.push_back(copy + "_as_left");
      fs::copy(dir, states.back());
    }
    fs::remove_all(copy);
  }
  {
    auto t = DbfTable::Open(Table(dir), ShareMode::kShared);
    ASSERT_TRUE(t.ok());
    std::printf("%d real kills; %u records written between them\n", killed,
                (*t)->record_count());
  }
  IndependentReadersRead(states);
  ReindexGivesOk(dir);
}

// Records appended without their keys, as a writer killed between a record
// and its keys leaves them (the way the failing layer leaves them above, but
// always the same records): `n` records after the table's last, keys 800000...
void AppendUnkeyed(const std::string& table, int n) {
  auto t = DbfTable::Open(table, ShareMode::kShared);
  ASSERT_TRUE(t.ok());
  for (int i = 0; i < n; ++i) {
    std::string rec = (*t)->BlankRecord();
    ASSERT_TRUE((*t)->PutField(0, Value::Char(Kod(800000 + i)), &rec).ok());
    ASSERT_TRUE((*t)->PutField(1, Value::Char("U" + std::to_string(i)), &rec).ok());
    ASSERT_TRUE((*t)->AppendRecord(rec).ok());
  }
}

// The keys a killed writer left out are added while another station keeps
// appending: the mending runs again and again until the other station has
// appended a good many records meanwhile; it adds exactly the missing keys
// (once), leaves the records the other station is writing to it, and the
// check then finds nothing. A record another station holds locked is left
// to it and keyed by a later mending once it is free.
TEST_F(CrashTest, MissingKeysAddedWhileAnotherStationAppends) {
  const std::string dir = dir_.File("mend");
  MakeFixture(dir, 30);
  ASSERT_FALSE(HasFatalFailure());
  AppendUnkeyed(Table(dir), 4);  // records 31..34
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Check(dir).problems.size(), 8u);

  // Another station holds record 32 locked (a write in progress).
  Child holder([&](Child& c) {
    Station st(dir);
    if (!st.db.Use("ARU", "", ShareMode::kShared, kIndexes).ok() || !st.db.RLock(32).ok()) return 3;
    c.Signal();
    c.Await(-1);
    return st.db.CloseArea().ok() ? 0 : 4;
  });
  ASSERT_TRUE(holder.Await(-1));
  // And another one appends until it is told to stop.
  Child appender([&](Child& c) {
    Station st(dir);
    if (!st.db.Use("ARU", "", ShareMode::kShared, kIndexes).ok()) return 3;
    for (int i = 0; i < 1000000; ++i) {
      if (!AddRecord(st.db, 100000 + i).ok()) return 4;
      if (i == 0) c.Signal();
      if (c.Await(0)) break;
    }
    return st.db.CloseArea().ok() ? 0 : 5;
  });
  ASSERT_TRUE(appender.Await(-1));

  Station st(dir);
  ASSERT_TRUE(st.db.Use("ARU", "", ShareMode::kShared, kIndexes).ok());
  uint32_t keys = 0, keyed = 0, mendings = 0, seen_to = 0;
  for (; mendings < 10000 && seen_to < 34 + 200; ++mendings) {
    auto m = st.db.AddMissingKeysAfter(30);
    ASSERT_TRUE(m.ok()) << m.status().ToString();
    EXPECT_EQ(m->from, 31u);
    ASSERT_GE(m->to, 35u);
    seen_to = m->to;
    keys += m->keys_added;
    keyed += m->keyed;
    ASSERT_FALSE(m->busy.empty());
    EXPECT_EQ(m->busy.front(), 32u);
    for (size_t i = 1; i < m->busy.size(); ++i) EXPECT_GT(m->busy[i], 34u);
  }
  appender.Signal();
  EXPECT_EQ(appender.Wait(), 0);
  std::printf("%u mendings while %u records were appended\n", mendings, seen_to - 34);
  EXPECT_GE(seen_to, 34u + 200);
  EXPECT_EQ(keys, 6u);  // records 31, 33 and 34 in both indexes, once
  EXPECT_EQ(keyed, 3u);
  // Record 32 is still without its keys: while it is locked, a write in
  // progress to the check.
  CheckReport r = Check(dir);
  EXPECT_TRUE(r.problems.empty()) << r.problems.front();
  int waiting = 0;
  for (const std::string& n : r.notes)
    waiting += n.find("record 32 is not in the index yet") != std::string::npos;
  EXPECT_EQ(waiting, 2);

  holder.Signal();
  EXPECT_EQ(holder.Wait(), 0);
  auto m = st.db.AddMissingKeysAfter(30);
  ASSERT_TRUE(m.ok()) << m.status().ToString();
  EXPECT_EQ(m->keys_added, 2u);
  EXPECT_EQ(m->keyed, 1u);
  EXPECT_TRUE(m->busy.empty());
  ASSERT_TRUE(st.db.CloseArea().ok());
  r = Check(dir);
  EXPECT_TRUE(r.problems.empty()) << r.problems.front();
}

// A damaged index takes no keys: the mending stops with the damage, and
// the index before it in the area gets nothing either.
TEST_F(CrashTest, MissingKeysAreNotAddedToADamagedIndex) {
  const std::string dir = dir_.File("mend_damaged");
  MakeFixture(dir, 120);  // NEV: a root and leaves
  ASSERT_FALSE(HasFatalFailure());
  AppendUnkeyed(Table(dir), 2);
  ASSERT_FALSE(HasFatalFailure());
  // The NEV index's last leaf, where the new keys go, claims more keys than
  // a page holds.
  const std::string ntx = dir + "/nev.ntx";
  std::string b = qnb::testing::ReadFileBytes(ntx);
  auto u16 = [&](size_t o) { return uint32_t(uint8_t(b[o])) | uint32_t(uint8_t(b[o + 1])) << 8; };
  auto u32 = [&](size_t o) { return u16(o) | u16(o + 2) << 16; };
  const uint32_t root = u32(4);
  const uint32_t count = u16(root);
  ASSERT_GT(count, 0u) << "the root is a leaf";
  const uint32_t leaf = u32(root + u16(root + 2 + 2 * count));
  ASSERT_GT(leaf, 0u);
  ASSERT_LT(leaf + 2, b.size());
  b[leaf] = char(0xFF);
  b[leaf + 1] = 0x7F;
  WriteFileBytes(ntx, b);
  const std::string kod_before = qnb::testing::ReadFileBytes(dir + "/kod.ntx");

  Station st(dir);
  Status used = st.db.Use("ARU", "", ShareMode::kShared, kIndexes);
  ASSERT_TRUE(used.ok()) << used.ToString();
  auto m = st.db.AddMissingKeysAfter(30);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().kind, ErrorKind::kCorrupt) << m.status().ToString();
  EXPECT_NE(m.error().file.find("nev.ntx"), std::string::npos) << m.status().ToString();
  ASSERT_TRUE(st.db.CloseArea().ok());
  EXPECT_TRUE(qnb::testing::ReadFileBytes(dir + "/kod.ntx") == kod_before);
  EXPECT_TRUE(qnb::testing::ReadFileBytes(ntx) == b);
}

}  // namespace
}  // namespace qnb::data
