// Damage met in use: every walk and seek through a damaged index either
// gives exactly what the sound index gives or stops with an error naming
// the index, the byte offset and what is wrong; never a loop, never a
// listing that ends early in silence, never an entry out of order. Writers
// refuse to build on damage: nothing is written to the index, and nothing
// is appended to the table whose index could not take the key.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <set>

#include "data/check.h"
#include "data/engine.h"
#include "data/ntx.h"
#include "support/bytes.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace qnb::data {
namespace {

using qnb::testing::ReadFileBytes;
using qnb::testing::SetU16;
using qnb::testing::SetU32;
using qnb::testing::TempDir;
using qnb::testing::U16;
using qnb::testing::U32;
using qnb::testing::WriteFileBytes;

constexpr int kKeySize = 100;  // 8 keys a page: three levels from 600 entries
constexpr int kEntries = 600;

std::string Key(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06d", n);
  std::string k(buf);
  k.resize(kKeySize, '-');
  return k;
}

uint32_t Item(const std::string& b, uint32_t page, int i) {
  return page + U16(b, page + 2 + 2 * size_t(i));
}

// Where things are in the sound file.
struct Map {
  uint32_t root = 0;
  uint32_t child = 0;   // the root's first child (interior)
  uint32_t child2 = 0;  // the root's second child (interior)
  uint32_t leaf = 0;    // the first leaf
  uint32_t leaf2 = 0;   // the second leaf
  uint32_t size = 0;
};

Map MapOf(const std::string& b) {
  Map m;
  m.root = U32(b, 4);
  m.child = U32(b, Item(b, m.root, 0));
  m.child2 = U32(b, Item(b, m.root, 1));
  m.leaf = U32(b, Item(b, m.child, 0));
  m.leaf2 = U32(b, Item(b, m.child, 1));
  m.size = uint32_t(b.size());
  return m;
}

struct Damage {
  const char* name;
  std::function<void(std::string&, const Map&)> apply;
  const char* message;  // part of the error every walk over it ends with
};

const Damage kDamages[] = {
    {"one key out of order in a leaf",
     [](std::string& b, const Map& m) { b[Item(b, m.leaf, 2) + 8] = 'z'; }, "out of order"},
    {"a leaf's last key above its parent's separator",
     [](std::string& b, const Map& m) {
       int n = U16(b, m.leaf);
       std::string k = Key(kEntries - 1);
       b.replace(Item(b, m.leaf, n - 1) + 8, kKeySize, k);
     },
     "out of place"},
    {"record number 0", [](std::string& b, const Map& m) { SetU32(b, Item(b, m.leaf, 1) + 4, 0); },
     "record number 0"},
    {"key count raised over a free slot",
     [](std::string& b, const Map& m) { SetU16(b, m.leaf, uint16_t(U16(b, m.leaf) + 1)); },
     "index page"},
    {"key count 0 on a leaf", [](std::string& b, const Map& m) { SetU16(b, m.leaf2, 0); },
     "holds no keys"},
    {"key count 0 on an interior page",
     [](std::string& b, const Map& m) { SetU16(b, m.child2, 0); }, "has a child"},
    {"one child shared by two items",
     [](std::string& b, const Map& m) { SetU32(b, Item(b, m.child, 1), m.leaf); },
     "out of place"},
    {"a child pointing back at the root",
     [](std::string& b, const Map& m) { SetU32(b, Item(b, m.child, 1), m.root); }, "index page"},
    {"a child past the end of the file",
     [](std::string& b, const Map& m) { SetU32(b, Item(b, m.child, 1), m.size + 4096); },
     "outside the file"},
    {"a root item pointing past a level, at a leaf whose keys lie within its bounds",
     [](std::string& b, const Map& m) { SetU32(b, Item(b, m.root, 0), m.leaf); }, "depth"},
    {"an interior item pointing past a level, inside the tree",
     [](std::string& b, const Map& m) {
       const uint32_t deeper = U32(b, Item(b, m.child2, 0));
       SetU32(b, Item(b, m.root, 1), deeper);
     },
     "lie at depth"},
    {"a leaf item with a child",
     [](std::string& b, const Map& m) { SetU32(b, Item(b, m.leaf, 1), m.leaf2); },
     "mixes leaf and interior"},
};

class NtxDamage : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("d.ntx");
    std::vector<NtxEntry> in;
    for (int i = 0; i < kEntries; ++i) in.push_back({Key(i), uint32_t(i + 1)});
    ASSERT_TRUE(NtxIndex::Create(path_, "KOD", kKeySize, 0, false, in).ok());
    good_ = ReadFileBytes(path_);
    map_ = MapOf(good_);
    ASSERT_NE(map_.leaf, map_.child);
  }

  // Walks the whole index forwards (or backwards): the entries met, and
  // the error it ended with (ok when it reached the end).
  struct Walk {
    std::vector<NtxEntry> entries;
    Status end;
    bool looped = false;
  };
  static Walk WalkAll(NtxIndex& x, bool forward) {
    Walk w;
    auto e = forward ? x.First() : x.Last();
    // A bound far above what any walk may take: a loop fails the test.
    for (int steps = 0; e.ok() && *e; ++steps) {
      if (steps > 4 * kEntries) {
        w.looped = true;
        return w;
      }
      w.entries.push_back(**e);
      e = forward ? x.Next(**e) : x.Prev(**e);
    }
    if (!e.ok()) w.end = e.status();
    return w;
  }

  // What a walk gave is the sound index's entries, in order, as far as it
  // went: never an entry out of order, twice, or not in the index.
  void ExpectTruthful(const Walk& w, bool forward) {
    EXPECT_FALSE(w.looped) << "the walk did not end";
    for (size_t i = 0; i < w.entries.size(); ++i) {
      const NtxEntry& e = w.entries[i];
      int n = int(e.recno) - 1;
      ASSERT_TRUE(n >= 0 && n < kEntries && e.key == Key(n)) << "entry " << i << " is no entry";
      if (i > 0) {
        uint32_t before = w.entries[i - 1].recno;
        EXPECT_TRUE(forward ? e.recno > before : e.recno < before)
            << "entry " << e.recno << " after " << before;
      }
    }
  }

  void ExpectDamageError(const Status& st, const char* message) {
    ASSERT_FALSE(st.ok()) << "ended in silence";
    EXPECT_EQ(st.kind(), ErrorKind::kCorrupt) << st.ToString();
    EXPECT_EQ(st.error().file, path_);
    EXPECT_GT(st.error().offset, 0) << st.ToString();
    EXPECT_NE(st.error().message.find(message), std::string::npos) << st.ToString();
  }

  TempDir dir_;
  std::string path_, good_;
  Map map_;
};

TEST_F(NtxDamage, WalksAndSeeksStopAtDamageAndNeverGiveWrongEntries) {
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.name);
    std::string bytes = good_;
    d.apply(bytes, map_);
    WriteFileBytes(path_, bytes);
    for (bool forward : {true, false}) {
      SCOPED_TRACE(forward ? "forwards" : "backwards");
      auto ix = NtxIndex::Open(path_, false);
      ASSERT_TRUE(ix.ok()) << ix.error().ToString();
      Walk w = WalkAll(**ix, forward);
      ExpectTruthful(w, forward);
      ExpectDamageError(w.end, d.message);
      EXPECT_LT(w.entries.size(), size_t(kEntries));
    }
    // Each seek finds what the sound index finds, or stops with the error.
    auto ix = NtxIndex::Open(path_, false);
    ASSERT_TRUE(ix.ok());
    int errors = 0;
    for (int n = 0; n < kEntries; n += 7) {
      auto e = (*ix)->SeekGE(Key(n).substr(0, 6));
      if (!e.ok()) {
        ExpectDamageError(e.status(), "");
        ++errors;
        continue;
      }
      ASSERT_TRUE(e->has_value()) << n;
      EXPECT_EQ((*e)->key, Key(n));
      EXPECT_EQ((*e)->recno, uint32_t(n + 1));
    }
    EXPECT_GT(errors, 0) << "no seek met the damage";
    EXPECT_TRUE(ReadFileBytes(path_) == bytes) << "a reader wrote";
  }
}

TEST_F(NtxDamage, UpdatesOnTheWayOfDamageChangeNothing) {
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.name);
    std::string bytes = good_;
    d.apply(bytes, map_);
    // Fresh opens that met nothing before: each update finds the damage on
    // its own way down, or has none on it. The keys spread over the tree.
    int refused = 0;
    for (int n : {2, 10, 40, 100, kEntries / 2}) {
      for (int op = 0; op < 3; ++op) {
        SCOPED_TRACE("key " + std::to_string(n) + " op " + std::to_string(op));
        WriteFileBytes(path_, bytes);
        auto ix = NtxIndex::Open(path_, true);
        ASSERT_TRUE(ix.ok());
        Status st = op == 0   ? (*ix)->Insert(Key(n), 9000)
                    : op == 1 ? (*ix)->Remove(Key(n), uint32_t(n + 1))
                              : (*ix)->CheckPath(Key(n), 9000);
        if (st.ok()) continue;
        ++refused;
        ExpectDamageError(st, "");
        EXPECT_NE((*ix)->damage(), nullptr);
        EXPECT_EQ((*ix)->Insert(Key(kEntries - 2), 9003).kind(), ErrorKind::kCorrupt)
            << "a write after damage was met";
        EXPECT_TRUE(ReadFileBytes(path_) == bytes) << "written after the damage was met";
      }
    }
    EXPECT_GT(refused, 0) << "no update met the damage";
  }
}

// ---- The engine: a table whose index is damaged ----

class EngineDamage : public ::testing::Test {
 protected:
  static constexpr int kRecords = 200;

  void SetUp() override {
    ASSERT_TRUE(paths_.Configure("C=" + dir_.path()).ok());
    ASSERT_TRUE(paths_.SetDefault("C:\\").ok());
    db_.SetPaths(&paths_);
    ASSERT_TRUE(
        DbfTable::Create(dir_.File("aru.dbf"), {{"KOD", 'C', 8, 0}, {"NEV", 'C', 12, 0}}).ok());
    ASSERT_TRUE(db_.Use("ARU", "", ShareMode::kExclusive).ok());
    for (int i = 0; i < kRecords; ++i)
      ASSERT_TRUE(db_.AppendWith({{"KOD", Value::Char(Code(i))}}).ok());
    ASSERT_TRUE(db_.IndexOn("KOD", "kod").ok());
    ASSERT_TRUE(db_.CloseArea().ok());
    ntx_ = dir_.File("kod.ntx");
    good_ = ReadFileBytes(ntx_);
  }

  static std::string Code(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "K%05d", i * 10);
    return std::string(buf) + "  ";
  }

  // The second leaf of the code index (the root's second child), and the
  // key of its item 3 in the sound file.
  uint32_t Leaf() const { return U32(good_, Item(good_, U32(good_, 4), 1)); }
  std::string LeafKey(int i) const { return good_.substr(Item(good_, Leaf(), i) + 8, 8); }

  void Damage(const std::function<void(std::string&)>& fn) {
    std::string b = good_;
    fn(b);
    WriteFileBytes(ntx_, b);
  }

  // Opens the table with the code index and walks it in code order: the
  // codes met and how it ended.
  std::pair<std::vector<std::string>, Status> List() {
    std::vector<std::string> codes;
    Status s = db_.Use("ARU", "", ShareMode::kShared, {"kod"});
    while (s.ok() && !db_.cur().eof() && codes.size() < 4 * kRecords) {
      codes.push_back(db_.cur().Get("KOD")->str());
      s = db_.Skip(1);
    }
    return {codes, s};
  }

  TempDir dir_;
  DosPaths paths_;
  Engine db_;
  std::string ntx_, good_;
};

TEST_F(EngineDamage, ListingAndSeekStopWithTheIndexNamed) {
  const uint32_t leaf = Leaf();
  const std::string sought = LeafKey(3);
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* message;
  };
  const Case cases[] = {
      {"a key out of order (the listing that ran forever)",
       [&](std::string& b) { b[Item(b, leaf, 3) + 8 + 1] = '9'; }, "out of order"},
      {"an entry naming a record beyond the table",
       [&](std::string& b) { SetU32(b, Item(b, leaf, 3) + 4, 999); },
       "names record 999, beyond the 200 records"},
      {"an entry naming record 0",
       [&](std::string& b) { SetU32(b, Item(b, leaf, 3) + 4, 0); }, "record number 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Damage(c.damage);
    auto [codes, end] = List();
    ASSERT_FALSE(end.ok()) << "the listing ended in silence after " << codes.size();
    EXPECT_EQ(end.kind(), ErrorKind::kCorrupt);
    EXPECT_EQ(end.error().file, ntx_);
    EXPECT_GT(end.error().offset, 0);
    EXPECT_NE(end.error().message.find(c.message), std::string::npos) << end.ToString();
    EXPECT_GT(codes.size(), 10u) << "the damage lies in the second leaf";
    for (size_t i = 1; i < codes.size(); ++i) EXPECT_LT(codes[i - 1], codes[i]);
    (void)db_.CloseArea();
    // The seek of a code under the damage is an error, never "not found".
    ASSERT_TRUE(db_.Use("ARU", "", ShareMode::kShared, {"kod"}).ok());
    Status seek = db_.Seek(Value::Char(sought));
    EXPECT_EQ(seek.kind(), ErrorKind::kCorrupt) << seek.ToString();
    EXPECT_EQ(seek.error().file, ntx_);
    (void)db_.CloseArea();
  }
}

// Damage that leaves every page it is met on in order: the seek used to
// end on "not found", the listing to go on in the wrong order.
TEST_F(EngineDamage, AnEntryWhoseRecordHoldsAnotherKeyIsDamage) {
  const uint32_t leaf = Leaf();
  const uint32_t sep_at = Item(good_, U32(good_, 4), 0) + 8;  // the root's first key
  const std::string separator = good_.substr(sep_at, 8);
  // Codes go in tens: halfway to the code before it.
  char lowered[16];
  std::snprintf(lowered, sizeof lowered, "K%05d  ", std::stoi(separator.substr(1, 5)) - 5);
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    std::string sought;
    std::string message;
  };
  const Case cases[] = {
      {"an entry naming the record of another key",
       [&](std::string& b) { SetU32(b, Item(b, leaf, 3) + 4, 1); }, LeafKey(3),
       "names record 1, which holds the key 'K00000  '"},
      // Still above every key of the page to its left, so the way down to
      // the key it had goes right and finds nothing there.
      {"a separator key lowered in the root",
       [&](std::string& b) { b.replace(sep_at, 8, lowered); },
       separator, "which holds the key '" + separator + "'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Damage(c.damage);
    auto [codes, end] = List();
    ASSERT_FALSE(end.ok()) << "the listing ended in silence after " << codes.size();
    EXPECT_EQ(end.kind(), ErrorKind::kCorrupt);
    EXPECT_EQ(end.error().file, ntx_);
    EXPECT_GT(end.error().offset, 0);
    EXPECT_NE(end.error().message.find(c.message), std::string::npos) << end.ToString();
    for (size_t i = 1; i < codes.size(); ++i) EXPECT_LT(codes[i - 1], codes[i]);
    (void)db_.CloseArea();
    ASSERT_TRUE(db_.Use("ARU", "", ShareMode::kShared, {"kod"}).ok());
    Status seek = db_.Seek(Value::Char(c.sought.substr(0, 6)));
    ASSERT_EQ(seek.kind(), ErrorKind::kCorrupt) << "found: " << db_.cur().found();
    EXPECT_EQ(seek.error().file, ntx_);
    EXPECT_NE(seek.error().message.find(c.message), std::string::npos) << seek.ToString();
    // The offset is that of the damaged entry's item: its record number or
    // key lies within it.
    EXPECT_GT(seek.error().offset, 0);
    EXPECT_NE(ReadFileBytes(ntx_).compare(size_t(seek.error().offset), 12 + 8,
                                          good_, size_t(seek.error().offset), 12 + 8),
              0);
    (void)db_.CloseArea();
  }
}

// Another station moves records to other keys all the while: an entry read
// just before its record changed meets another key there, which is a write
// in progress and not damage. The listing passes over such entries and
// stays in key order; every seek of a code that stays put finds it.
TEST_F(EngineDamage, ARecordRewrittenByAnotherStationIsPassedOverNotDamage) {
  const std::string done = dir_.File("writer.done");
  qnb::testing::Child writer([&](qnb::testing::Child& self) {
    DosPaths paths;
    if (!paths.Configure("C=" + dir_.path()).ok() || !paths.SetDefault("C:\\").ok()) return 2;
    Engine db;
    db.SetPaths(&paths);
    if (!db.Use("ARU", "", ShareMode::kShared, {"kod"}).ok()) return 3;
    self.Signal();
    // Odd records only, each moved between its own code and one beyond the
    // last, and back.
    for (int round = 0; round < 1500; ++round) {
      const int i = 1 + 2 * (round % (kRecords / 2));
      if (!db.Goto(uint32_t(i + 1)).ok() || !db.RLock().ok()) return 4;
      const std::string now = db.cur().Get("KOD")->str();
      const std::string moved = now == Code(i) ? "Z" + Code(i).substr(1) : Code(i);
      if (!db.Replace("KOD", Value::Char(moved)).ok() || !db.Unlock().ok()) return 5;
    }
    (void)db.CloseArea();
    WriteFileBytes(done, "1");
    return 0;
  });
  ASSERT_TRUE(writer.Await());
  ASSERT_TRUE(db_.Use("ARU", "", ShareMode::kShared, {"kod"}).ok());
  int listings = 0;
  while (!std::ifstream(done).good()) {
    ASSERT_TRUE(db_.GoTop().ok());
    std::string last;
    for (int n = 0; !db_.cur().eof(); ++n) {
      const std::string code = db_.cur().Get("KOD")->str();
      ASSERT_LT(last, code) << "record " << db_.cur().recno();
      last = code;
      Status s = db_.Skip(1);
      ASSERT_TRUE(s.ok()) << s.ToString();
    }
    for (int i = 0; i < kRecords; i += 2) {
      Status s = db_.Seek(Value::Char(Code(i)));
      ASSERT_TRUE(s.ok()) << s.ToString();
      ASSERT_TRUE(db_.cur().found()) << Code(i);
      ASSERT_EQ(db_.cur().recno(), uint32_t(i + 1));
    }
    ++listings;
  }
  EXPECT_EQ(writer.Wait(), 0);
  EXPECT_GT(listings, 0);
  EXPECT_EQ(db_.cur().alias(), "ARU");
  (void)db_.CloseArea();
  // The index came through sound.
  CheckReport report;
  ASSERT_TRUE(CheckTableAndIndexes(dir_.File("aru.dbf"), {ntx_}, &report).ok());
  EXPECT_TRUE(report.problems.empty()) << report.problems[0];
}

TEST_F(EngineDamage, NothingIsAppendedWhenAnIndexCannotTakeTheKey) {
  const uint32_t leaf = Leaf();
  Damage([&](std::string& b) { b[Item(b, leaf, 3) + 8 + 1] = '9'; });
  // A code that belongs in the damaged leaf.
  const std::string code = LeafKey(5).substr(0, 5) + "5";
  const std::string damaged = ReadFileBytes(ntx_);
  const std::string table = ReadFileBytes(dir_.File("aru.dbf"));

  // A whole record at once: refused before the table is touched.
  ASSERT_TRUE(db_.Use("ARU", "", ShareMode::kShared, {"kod"}).ok());
  Status s = db_.AppendWith({{"KOD", Value::Char(code)}});
  EXPECT_EQ(s.kind(), ErrorKind::kCorrupt) << s.ToString();
  EXPECT_EQ(s.error().file, ntx_);
  EXPECT_TRUE(ReadFileBytes(dir_.File("aru.dbf")) == table);
  // Once damage is known, no append starts at all.
  EXPECT_EQ(db_.AppendBlank().kind(), ErrorKind::kCorrupt);
  EXPECT_EQ(db_.AppendWith({{"KOD", Value::Char("Z")}}).kind(), ErrorKind::kCorrupt);
  EXPECT_TRUE(ReadFileBytes(dir_.File("aru.dbf")) == table);
  ASSERT_TRUE(db_.CloseArea().ok());

  // APPEND BLANK, then REPLACE with a key under the damage: the write is
  // refused; the record appended for it stays blank and is marked deleted.
  ASSERT_TRUE(db_.Use("ARU", "", ShareMode::kShared, {"kod"}).ok());
  ASSERT_TRUE(db_.AppendBlank().ok());
  const uint32_t recno = db_.cur().recno();
  ASSERT_TRUE(db_.Replace("KOD", Value::Char(code)).ok());
  Status c = db_.Commit();
  EXPECT_EQ(c.kind(), ErrorKind::kCorrupt) << c.ToString();
  (void)db_.CloseArea();
  EXPECT_TRUE(ReadFileBytes(ntx_) == damaged);
  auto t = DbfTable::Open(dir_.File("aru.dbf"), ShareMode::kShared);
  ASSERT_TRUE(t.ok());
  std::string rec;
  ASSERT_TRUE((*t)->ReadRecord(recno, &rec).ok());
  std::string gone = (*t)->BlankRecord();
  gone[0] = '*';
  EXPECT_EQ(rec, gone);

  // A REPLACE that moves a key through the damage writes nothing either.
  t->reset();
  WriteFileBytes(dir_.File("aru.dbf"), table);
  ASSERT_TRUE(db_.Use("ARU", "", ShareMode::kShared, {"kod"}).ok());
  ASSERT_TRUE(db_.Goto(150).ok());
  ASSERT_TRUE(db_.RLock().ok());
  ASSERT_TRUE(db_.Replace("KOD", Value::Char(code)).ok());
  EXPECT_EQ(db_.Unlock().kind(), ErrorKind::kCorrupt);
  (void)db_.CloseArea();
  EXPECT_TRUE(ReadFileBytes(dir_.File("aru.dbf")) == table);
  EXPECT_TRUE(ReadFileBytes(ntx_) == damaged);
}

}  // namespace
}  // namespace qnb::data
