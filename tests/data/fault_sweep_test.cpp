// Fault injection on every write path of the engine: append, replace,
// index insert and split, pack, zap, reindex, memory file save, and the
// admin tool's import. Each path is run once to count its reads, writes,
// locks and flushes; then once more for each of them failing (and, for
// reads and writes, cut short), each time from the same files. The error
// reaches the caller naming its file (and, for a read or write, the
// offset), and the files afterwards pass the check or are named by it:
// a failed call leaves at worst records missing from an index; a write cut
// short may also leave the fields it was writing; a rebuild of the indexes
// gives OK where the table holds.
//
// The short form fails every write, lock and flush and every third read;
// QNB_FAULT_SWEEP=all fails every read too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>

#include "data/check.h"
#include "data/engine.h"
#include "data/fault_fs.h"
#include "data/memfile.h"
#include "support/processes.h"
#include "support/scoped_env.h"
#include "support/scoped_file_system.h"
#include "support/temp_dir.h"

namespace qnb::data {
namespace {

namespace fs = std::filesystem;
using qnb::testing::ReadFileBytes;
using qnb::testing::ScopedEnv;
using qnb::testing::ScopedFileSystem;
using qnb::testing::SpawnProgram;
using qnb::testing::TempDir;
using qnb::testing::WaitProgram;
using qnb::testing::WriteFileBytes;

const std::string kQnbdbf = std::string(QNB_BINARY_DIR) + "/tools/qnbdbf";

// KOD 60 wide: 12 keys a page, so a few records split pages.
const std::vector<FieldSpec> kFields = {{"KOD", 'C', 60, 0}, {"NEV", 'C', 10, 0}, {"AR", 'N', 8, 2}};

std::string Kod(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "K%06d", n);
  return buf;
}

struct Station {
  explicit Station(const std::string& dir) {
    (void)paths.Configure("C=" + dir);
    (void)paths.SetDefault("C:\\");
    db.SetPaths(&paths);
  }
  DosPaths paths;
  Engine db;
};

struct Path {
  const char* name;
  int records;  // in the fixture
  // The write, on a station whose drive C is the directory.
  std::function<Status(Engine&, const std::string& dir)> run;
  bool keeps_table = true;  // the table itself is only added to or changed in place
};

Status Open(Engine& db, ShareMode mode) { return db.Use("ARU", "", mode, {"kod", "nev"}); }

const Path kPaths[] = {
    {"append", 11,
     [](Engine& db, const std::string&) -> Status {
       QNB_RETURN_IF_ERROR(Open(db, ShareMode::kShared));
       for (int i = 0; i < 3; ++i) {
         QNB_RETURN_IF_ERROR(db.AppendBlank());
         QNB_RETURN_IF_ERROR(db.ReplaceMany(
             {{"KOD", Value::Char(Kod(5 + 20 * i))}, {"NEV", Value::Char("A" + std::to_string(i))}}));
         QNB_RETURN_IF_ERROR(db.Unlock());
       }
       return db.CloseArea();
     }},
    {"replace", 30,
     [](Engine& db, const std::string&) -> Status {
       QNB_RETURN_IF_ERROR(Open(db, ShareMode::kShared));
       for (uint32_t r = 1; r <= 4; ++r) {
         QNB_RETURN_IF_ERROR(db.Goto(r));
         QNB_RETURN_IF_ERROR(db.RLock());
         QNB_RETURN_IF_ERROR(db.ReplaceMany({{"KOD", Value::Char(Kod(900 + int(r)))},
                                             {"AR", Value::Num(r * 1.25)}}));
         QNB_RETURN_IF_ERROR(db.Unlock());
       }
       return db.CloseArea();
     }},
    {"index insert and split", 23,
     [](Engine& db, const std::string&) -> Status {
       QNB_RETURN_IF_ERROR(Open(db, ShareMode::kShared));
       for (int i = 0; i < 4; ++i)
         QNB_RETURN_IF_ERROR(db.AppendWith({{"KOD", Value::Char(Kod(3 + 10 * i))},
                                            {"NEV", Value::Char("S" + std::to_string(i))}}));
       return db.CloseArea();
     }},
    {"pack", 20,
     [](Engine& db, const std::string&) -> Status {
       QNB_RETURN_IF_ERROR(Open(db, ShareMode::kExclusive));
       for (uint32_t r : {2u, 5u, 6u}) {
         QNB_RETURN_IF_ERROR(db.Goto(r));
         QNB_RETURN_IF_ERROR(db.Delete());
       }
       QNB_RETURN_IF_ERROR(db.Pack());
       return db.CloseArea();
     },
     false},
    {"zap", 20,
     [](Engine& db, const std::string&) -> Status {
       QNB_RETURN_IF_ERROR(Open(db, ShareMode::kExclusive));
       QNB_RETURN_IF_ERROR(db.Zap());
       return db.CloseArea();
     },
     false},
    {"reindex", 20,
     [](Engine& db, const std::string&) -> Status {
       QNB_RETURN_IF_ERROR(Open(db, ShareMode::kExclusive));
       QNB_RETURN_IF_ERROR(db.Reindex());
       return db.CloseArea();
     }},
    {"memory file save", 0,
     [](Engine& db, const std::string& dir) -> Status {
       QNB_RETURN_IF_ERROR(db.vars().DeclarePublic("SZAM", Value::Num(12.5, 5, 1)));
       QNB_RETURN_IF_ERROR(db.vars().DeclarePublic("NEV", Value::Char("alma")));
       return db.SaveVars("vars", "*");
     }},
};

// A problem a failed call may leave: a record missing from an index.
bool Missing(const std::string& p) {
  static const std::regex kMissing(
      R"(^(kod|nev)\.ntx: (record \d+ with key '[^']*' is missing|\d+ missing, 0 stray and 0 )"
      R"(out-of-range entries in all)$)");
  return std::regex_match(p, kMissing);
}
// A field or flag of a record a write cut short was writing.
bool CutField(const std::string& p) {
  static const std::regex kField(R"(^aru\.dbf: record \d+(, field \w+)?: .*)");
  return std::regex_match(p, kField);
}

class FaultSweep : public ::testing::Test {
 protected:
  std::string Table(const std::string& dir) const { return dir + "/aru.dbf"; }
  std::vector<std::string> Indexes(const std::string& dir) const {
    return {dir + "/kod.ntx", dir + "/nev.ntx"};
  }

  void MakeFixture(const std::string& dir, int records) {
    fs::create_directories(dir);
    ASSERT_TRUE(DbfTable::Create(Table(dir), kFields).ok());
    Station st(dir);
    ASSERT_TRUE(st.db.Use("ARU", "", ShareMode::kExclusive).ok());
    for (int i = 0; i < records; ++i)
      ASSERT_TRUE(st.db.AppendWith({{"KOD", Value::Char(Kod(i * 10))},
                                    {"NEV", Value::Char("N" + std::to_string(i % 7))},
                                    {"AR", Value::Num(i)}})
                      .ok());
    ASSERT_TRUE(st.db.IndexOn("KOD", "kod").ok());
    ASSERT_TRUE(st.db.IndexOn("NEV", "nev").ok());
    ASSERT_TRUE(st.db.CloseArea().ok());
  }

  // Runs `p` on a fresh copy of `fixture` under the failing layer with
  // `specs`; the status it ended with. *counts receives the calls made.
  Status RunOnce(const Path& p, const std::string& fixture, const std::string& dir,
                 const std::vector<FaultSpec>& specs, std::array<uint64_t, kFaultCallKinds>* counts) {
    fs::remove_all(dir);
    fs::copy(fixture, dir);
    FaultFileSystem failing(FileSystem::Real(), specs);
    Status s;
    {
      ScopedFileSystem scope(failing);
      Station st(dir);
      s = p.run(st.db, dir);
      // Closing may meet the same injected fault; what the files hold
      // afterwards is checked by the caller.
      (void)st.db.CloseAll();
    }
    if (counts)
      for (int k = 0; k < kFaultCallKinds; ++k) (*counts)[size_t(k)] = failing.calls(FaultCall(k));
    return s;
  }

  // What the files are after a fault: the check runs, and finds only what
  // the fault may leave.
  void ExpectNamedByCheck(const Path& p, const std::string& dir, FaultAction action) {
    if (std::string(p.name) == "memory file save") {
      CheckReport r;
      Status s = CheckMemFile(dir + "/vars.mem", &r);
      if (s.kind() == ErrorKind::kNotFound) return;  // never written: the old state
      ASSERT_TRUE(s.ok()) << s.ToString();
      EXPECT_TRUE(r.problems.empty()) << r.problems.front();
      EXPECT_EQ(r.records, 2u);  // all or nothing
      return;
    }
    CheckReport r;
    Status s = CheckTableAndIndexes(Table(dir), Indexes(dir), &r);
    if (!p.keeps_table) {
      // A rewrite of the whole table that failed half way: whatever the
      // check finds, it finds and names.
      EXPECT_TRUE(s.ok() || s.kind() == ErrorKind::kCorrupt) << s.ToString();
      return;
    }
    ASSERT_TRUE(s.ok()) << s.ToString();
    for (const std::string& prob : r.problems)
      EXPECT_TRUE(Missing(prob) || (action == FaultAction::kShort && CutField(prob)))
          << "left: " << prob;
    if (r.problems.empty()) return;
    // A rebuild of the indexes mends what the fault left in them.
    {
      Station st(dir);
      ASSERT_TRUE(st.db.Use("ARU", "", ShareMode::kExclusive, {"kod", "nev"}).ok());
      ASSERT_TRUE(st.db.Reindex().ok());
      ASSERT_TRUE(st.db.CloseArea().ok());
    }
    ASSERT_TRUE(CheckTableAndIndexes(Table(dir), Indexes(dir), &r).ok());
    for (const std::string& prob : r.problems) EXPECT_TRUE(CutField(prob)) << "after reindex: " << prob;
  }

  TempDir dir_;
};

TEST_F(FaultSweep, EveryCallOfEveryWritePathFailing) {
  const char* env = std::getenv("QNB_FAULT_SWEEP");
  const bool all = env && std::string(env) == "all";
  int points = 0;
  std::string summary;
  for (const Path& p : kPaths) {
    SCOPED_TRACE(p.name);
    const std::string fixture = dir_.File(std::string(p.name) + "_fixture");
    fs::create_directories(fixture);
    if (p.records > 0) MakeFixture(fixture, p.records);
    ASSERT_FALSE(HasFatalFailure());
    const std::string dir = dir_.File("run");
    std::array<uint64_t, kFaultCallKinds> counts{};
    Status clean = RunOnce(p, fixture, dir, {}, &counts);
    ASSERT_TRUE(clean.ok()) << clean.ToString();
    int here = 0;
    for (FaultCall call : {FaultCall::kRead, FaultCall::kWrite, FaultCall::kLock, FaultCall::kSync}) {
      const uint64_t made = counts[size_t(call)];
      for (uint64_t n = 1; n <= made; ++n) {
        if (call == FaultCall::kRead && !all && n % 3 != 1) continue;
        for (FaultAction action : {FaultAction::kFail, FaultAction::kShort}) {
          if (action == FaultAction::kShort && call != FaultCall::kRead && call != FaultCall::kWrite)
            continue;
          SCOPED_TRACE(std::string(FaultCallName(call)) + ":" + std::to_string(n) +
                       (action == FaultAction::kFail ? ":fail" : ":short"));
          ++here;
          Status s = RunOnce(p, fixture, dir, {{call, n, action}}, nullptr);
          if (!s.ok()) {
            EXPECT_FALSE(s.error().file.empty()) << s.ToString();
            if (call == FaultCall::kRead || call == FaultCall::kWrite) {
              EXPECT_GE(s.error().offset, 0) << s.ToString();
            }
          }
          ExpectNamedByCheck(p, dir, action);
          if (HasFatalFailure()) return;
        }
      }
    }
    points += here;
    summary += std::string(p.name) + ": " + std::to_string(here) + " (" +
               std::to_string(counts[0]) + " reads, " + std::to_string(counts[1]) + " writes, " +
               std::to_string(counts[2]) + " locks, " + std::to_string(counts[3]) + " flushes)\n";
  }
  std::printf("%d fault points\n%s", points, summary.c_str());
}

// The admin tool's import under the failing layer, as a real process.
TEST_F(FaultSweep, ImportUnderEveryFailingWrite) {
  const std::string fixture = dir_.File("import_fixture");
  MakeFixture(fixture, 11);
  ASSERT_FALSE(HasFatalFailure());
  WriteFileBytes(dir_.File("rows.csv"), "KOD,NEV,AR\nK000005,X,1.50\nK000055,Y,2\nK000105,Z,3\n");
  const std::string dir = dir_.File("run");
  auto import = [&](const char* fault) {
    fs::remove_all(dir);
    fs::copy(fixture, dir);
    ScopedEnv env(kFaultFsEnvVar, fault);
    std::string log = dir_.File("out.txt");
    int code = WaitProgram(SpawnProgram({kQnbdbf, "import", Table(dir), dir_.File("rows.csv"),
                                         "--index", dir + "/kod.ntx", dir + "/nev.ntx"},
                                        {}, dir, log));
    return std::make_pair(code, ReadFileBytes(log));
  };
  auto [code, out] = import(nullptr);
  ASSERT_EQ(code, 0) << out;
  int points = 0;
  for (const char* call : {"write", "lock", "sync"}) {
    for (int n = 1; n <= 60; ++n) {
      for (const char* action : {"fail", "short"}) {
        if (std::string(action) == "short" && std::string(call) != "write") continue;
        const std::string spec = std::string(call) + ":" + std::to_string(n) + ":" + action;
        SCOPED_TRACE(spec);
        auto [c, o] = import(spec.c_str());
        if (c == 0) continue;  // the run had fewer such calls
        ++points;
        EXPECT_EQ(c, 2) << o;
        // The message names a file of the import.
        EXPECT_NE(o.find(dir + "/"), std::string::npos) << o;
        ExpectNamedByCheck(kPaths[0], dir, std::string(action) == "short" ? FaultAction::kShort
                                                                          : FaultAction::kFail);
      }
    }
  }
  EXPECT_GT(points, 20);
  std::printf("%d fault points in the import\n", points);
}

}  // namespace
}  // namespace qnb::data
