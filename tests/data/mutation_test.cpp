// Damaged files by the thousand: a sound table and its two indexes, one
// random mutation at a time (bytes flipped or set, counts and pointers set
// to odd values, the file cut, pages swapped or zeroed). Whatever the
// damage: no crash, no endless walk; a walk by index gives its entries in
// strictly ascending order or stops with an error naming the file; the
// check runs to its end; a write either refuses or leaves an index that
// passed its check still passing it.
//
// The suite runs QNB_MUTATIONS mutations (default 300); the long form is
// documented in the README.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "data/check.h"
#include "data/engine.h"
#include "support/temp_dir.h"

namespace qnb::data {
namespace {

using qnb::testing::ReadFileBytes;
using qnb::testing::TempDir;
using qnb::testing::WriteFileBytes;

constexpr int kRecords = 300;

std::string Mutate(std::string b, std::mt19937& rng) {
  if (b.empty()) return b;
  auto at = [&] { return size_t(rng() % b.size()); };
  switch (rng() % 9) {
    case 0:  // one bit
      b[at()] ^= char(1 << (rng() % 8));
      break;
    case 1:  // a few bytes set
      for (int i = 0, n = 1 + int(rng() % 4); i < n; ++i) b[at()] = char(rng());
      break;
    case 2: {  // a 16-bit count or offset set to an odd value
      static const uint16_t kOdd[] = {0, 1, 2, 0x7F, 0x80, 0xFF, 0x3FF, 0x400, 0xFFFF};
      size_t i = at() & ~size_t(1);
      if (i + 1 < b.size()) {
        uint16_t v = kOdd[rng() % 9];
        b[i] = char(v & 0xFF);
        b[i + 1] = char(v >> 8);
      }
      break;
    }
    case 3: {  // a 32-bit pointer or record number set to an odd value
      size_t i = at() & ~size_t(3);
      uint32_t v = rng() % 3 == 0 ? uint32_t(rng()) : uint32_t(rng() % 16) * 1024 + (rng() % 2);
      for (int k = 0; k < 4 && i + k < b.size(); ++k) b[i + k] = char(v >> (8 * k));
      break;
    }
    case 4:  // cut short
      b.resize(at());
      break;
    case 5: {  // a page zeroed
      size_t page = (at() / 1024) * 1024;
      for (size_t i = page; i < page + 1024 && i < b.size(); ++i) b[i] = 0;
      break;
    }
    case 6: {  // two pages swapped
      size_t p = (at() / 1024) * 1024, q = (at() / 1024) * 1024;
      if (p + 1024 <= b.size() && q + 1024 <= b.size())
        for (size_t i = 0; i < 1024; ++i) std::swap(b[p + i], b[q + i]);
      break;
    }
    case 7: {  // one page copied over another: a page shared
      size_t p = (at() / 1024) * 1024, q = (at() / 1024) * 1024;
      if (p + 1024 <= b.size() && q + 1024 <= b.size()) b.replace(q, 1024, b, p, 1024);
      break;
    }
    default:  // a key byte out of order
      b[at()] = char(rng() % 2 ? 'z' : ' ');
      break;
  }
  return b;
}

class Mutation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(paths_.Configure("C=" + dir_.path()).ok());
    ASSERT_TRUE(paths_.SetDefault("C:\\").ok());
    db_.SetPaths(&paths_);
    ASSERT_TRUE(DbfTable::Create(dir_.File("aru.dbf"),
                                 {{"KOD", 'C', 30, 0}, {"AR", 'N', 9, 2}, {"NAP", 'D', 8, 0}})
                    .ok());
    ASSERT_TRUE(db_.Use("ARU", "", ShareMode::kExclusive).ok());
    std::mt19937 rng(7);
    for (int i = 0; i < kRecords; ++i)
      ASSERT_TRUE(db_.AppendWith({{"KOD", Value::Char("K" + std::to_string(rng() % 100000))},
                                  {"AR", Value::Num(double(rng() % 100000) / 100)},
                                  {"NAP", Value::Date(JdnFromYmd(2024, 1, 1) + int(rng() % 400))}})
                      .ok());
    ASSERT_TRUE(db_.IndexOn("KOD", "kod").ok());
    ASSERT_TRUE(db_.IndexOn("AR", "ar").ok());
    ASSERT_TRUE(db_.CloseArea().ok());
    for (const char* f : {"aru.dbf", "kod.ntx", "ar.ntx"}) good_.push_back(ReadFileBytes(dir_.File(f)));
  }

  TempDir dir_;
  DosPaths paths_;
  Engine db_;
  std::vector<std::string> good_;
};

TEST_F(Mutation, DamagedFilesNeverCrashLoopOrMislead) {
  const char* env = std::getenv("QNB_MUTATIONS");
  const int runs = env && *env ? std::atoi(env) : 300;
  const char* names[] = {"aru.dbf", "kod.ntx", "ar.ntx"};
  std::mt19937 rng(20261212);
  int walks_stopped = 0, checks_found = 0, writes_refused = 0;
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE("mutation " + std::to_string(run));
    const int which = int(rng() % 3);
    for (int f = 0; f < 3; ++f) WriteFileBytes(dir_.File(names[f]), good_[size_t(f)]);
    WriteFileBytes(dir_.File(names[which]), Mutate(good_[size_t(which)], rng));

    // The index on its own: walks forward end, in order, or stop loudly.
    for (const char* ix_name : {"kod.ntx", "ar.ntx"}) {
      auto ix = NtxIndex::Open(dir_.File(ix_name), false);
      if (!ix.ok()) {
        EXPECT_FALSE(ix.error().file.empty());
        continue;
      }
      std::optional<NtxEntry> prev;
      auto e = (*ix)->First();
      int steps = 0;
      for (; e.ok() && *e; e = (*ix)->Next(**e)) {
        ASSERT_LE(++steps, kRecords + 1) << ix_name << ": the walk does not end";
        if (prev) {
          ASSERT_TRUE(prev->key < (*e)->key || (prev->key == (*e)->key && prev->recno < (*e)->recno))
              << ix_name << ": entry out of order after " << steps;
        }
        prev = **e;
      }
      if (!e.ok()) {
        ++walks_stopped;
        EXPECT_EQ(e.status().error().file, dir_.File(ix_name));
      }
    }

    // The table in index order through the engine: ends, or stops loudly.
    Status s = db_.Use("ARU", "", ShareMode::kShared, {"kod", "ar"});
    int listed = 0;
    while (s.ok() && !db_.cur().eof()) {
      ASSERT_LE(++listed, kRecords + 1) << "the listing does not end";
      for (int i = 0; i < db_.cur().FieldCount(); ++i) (void)db_.cur().Get(i);
      s = db_.Skip(1);
    }
    if (!s.ok()) {
      EXPECT_FALSE(s.error().message.empty());
    }
    (void)db_.CloseArea();

    // The check runs to its end on whatever is there.
    CheckReport report;
    Status c = CheckTableAndIndexes(dir_.File("aru.dbf"), {dir_.File("kod.ntx"), dir_.File("ar.ntx")},
                                    &report);
    EXPECT_TRUE(c.ok() || c.kind() == ErrorKind::kCorrupt) << c.ToString();
    if (!c.ok() || !report.problems.empty()) ++checks_found;

    // A write: refused, or the index that passed its check still passes.
    auto ix = NtxIndex::Open(dir_.File("kod.ntx"), true);
    if (ix.ok()) {
      bool sound_before = (*ix)->Check(UINT32_MAX, nullptr).ok();
      auto ix2 = NtxIndex::Open(dir_.File("kod.ntx"), true);
      ASSERT_TRUE(ix2.ok());
      std::string key(size_t((*ix2)->key_size()), ' ');
      key.replace(0, 6, "K" + std::to_string(rng() % 100000));
      Status w = (*ix2)->Insert(key, uint32_t(1 + rng() % kRecords));
      if (!w.ok()) ++writes_refused;
      if (sound_before) {
        EXPECT_TRUE((*ix)->Check(UINT32_MAX, nullptr).ok()) << "a write damaged it";
      }
    }
  }
  std::printf("%d mutations: %d walks stopped at damage, %d checks found problems, %d writes "
              "refused\n",
              runs, walks_stopped, checks_found, writes_refused);
}

}  // namespace
}  // namespace qnb::data
