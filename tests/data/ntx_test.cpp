#include "data/ntx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>

#include "data/fs_stats.h"
#include "data/lock_contract.h"
#include "data/ntx_key.h"
#include "support/bytes.h"
#include "support/scoped_file_system.h"
#include "support/temp_dir.h"

namespace qnb::data {
namespace {

using qnb::testing::ReadFileBytes;
using qnb::testing::SetU16;
using qnb::testing::U16;
using qnb::testing::U32;
using qnb::testing::TempDir;
using qnb::testing::WriteFileBytes;
using Model = std::set<std::pair<std::string, uint32_t>>;

// A key of `size` bytes that sorts like n: zero-filled digits, then 'x'.
std::string Key(int n, int size) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06d", n);
  std::string k(buf);
  k.resize(size_t(size), 'x');
  return k;
}

std::vector<NtxEntry> ToEntries(const Model& m) {
  std::vector<NtxEntry> v;
  for (const auto& [k, r] : m) v.push_back({k, r});
  return v;
}

std::unique_ptr<NtxIndex> MustOpen(const std::string& path, bool writable = true) {
  auto r = NtxIndex::Open(path, writable);
  EXPECT_TRUE(r.ok()) << r.error().ToString();
  return r.ok() ? std::move(*r) : nullptr;
}

// Check() plus the shape our own writes must keep: no page under half full,
// leaves at one depth, no page lost.
void ExpectSound(NtxIndex& ix, const Model& want, uint32_t record_count = UINT32_MAX) {
  NtxCheckInfo info;
  std::string report;
  Status st = ix.Check(record_count, &report, &info);
  ASSERT_TRUE(st.ok()) << report;
  EXPECT_EQ(info.underfilled_pages, 0u) << report;
  EXPECT_TRUE(info.uniform_depth) << report;
  EXPECT_EQ(info.unreachable_pages, 0u) << report;
  ASSERT_EQ(info.entries.size(), want.size()) << report;
  EXPECT_TRUE(info.entries == ToEntries(want)) << report;
}

// Walks the index with First/Next and with Last/Prev.
void ExpectWalks(NtxIndex& ix, const Model& want) {
  std::vector<NtxEntry> fwd, back;
  auto e = ix.First();
  while (true) {
    ASSERT_TRUE(e.ok()) << e.error().ToString();
    if (!*e) break;
    fwd.push_back(**e);
    e = ix.Next(**e);
  }
  e = ix.Last();
  while (true) {
    ASSERT_TRUE(e.ok()) << e.error().ToString();
    if (!*e) break;
    back.push_back(**e);
    e = ix.Prev(**e);
  }
  std::reverse(back.begin(), back.end());
  EXPECT_TRUE(fwd == ToEntries(want));
  EXPECT_TRUE(back == ToEntries(want));
}

// ---- Layout ----

TEST(NtxLayout, MaxKeysPerPage) {
  struct Case {
    int key_size;
    int max;
  };
  // floor(1020 / (k + 10)) - 1, rounded down to even.
  const Case cases[] = {{1, 90}, {8, 54}, {10, 50}, {20, 32}, {100, 8}, {250, 2}, {330, 2}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE("key size " + std::to_string(c.key_size));
    std::string path = dir.File("m.ntx");
    ASSERT_TRUE(NtxIndex::Create(path, "K", c.key_size, 0, false, {}).ok());
    auto ix = MustOpen(path);
    ASSERT_TRUE(ix);
    EXPECT_EQ(ix->max_keys(), c.max);
    EXPECT_EQ(ix->half_keys(), c.max / 2);
    // The page bound holds.
    EXPECT_LE(2 + 2 * (c.max + 1) + (c.max + 1) * (c.key_size + 8), 1024);
  }
  EXPECT_EQ(NtxIndex::Create(dir.File("x.ntx"), "K", kMaxNtxKeySize + 1, 0, false, {}).kind(),
            ErrorKind::kInvalidArgument);
  EXPECT_EQ(NtxIndex::Create(dir.File("x.ntx"), std::string(256, 'E'), 10, 0, false, {}).kind(),
            ErrorKind::kInvalidArgument);
  EXPECT_EQ(NtxIndex::Create(dir.File("x.ntx"), "K", 4, 0, false, {{"ABC", 1}}).kind(),
            ErrorKind::kInvalidArgument);
  EXPECT_EQ(NtxIndex::Create(dir.File("x.ntx"), "K", 3, 0, false, {{"ABC", 0}}).kind(),
            ErrorKind::kInvalidArgument);
}

// The exact bytes of a small index, and of the page after an insert that
// fits: the offset array moves, the items stay where they are.
TEST(NtxLayout, ExactBytes) {
  TempDir dir;
  std::string path = dir.File("e.ntx");
  ASSERT_TRUE(NtxIndex::Create(path, "UPPER(NEV)", 10, 2, true,
                               {{"CCCCCCCCCC", 3}, {"AAAAAAAAAA", 9}, {"AAAAAAAAAA", 1}})
                  .ok());
  std::string b = ReadFileBytes(path);
  ASSERT_EQ(b.size(), 2048u);
  EXPECT_EQ(U16(b, 0), 6);        // signature
  EXPECT_EQ(U16(b, 2), 0);        // counter
  EXPECT_EQ(U32(b, 4), 1024u);    // root
  EXPECT_EQ(U32(b, 8), 0u);       // free list
  EXPECT_EQ(U16(b, 12), 18);      // item size
  EXPECT_EQ(U16(b, 14), 10);      // key size
  EXPECT_EQ(U16(b, 16), 2);       // decimals
  EXPECT_EQ(U16(b, 18), 50);      // max keys
  EXPECT_EQ(U16(b, 20), 25);      // half
  EXPECT_EQ(b.substr(22, 11), std::string("UPPER(NEV)\0", 11));
  EXPECT_EQ(b[278], 1);           // unique
  EXPECT_EQ(b.substr(279, 1024 - 279), std::string(1024 - 279, '\0'));
  const size_t p = 1024;
  const uint16_t base = 2 + 2 * 51;
  EXPECT_EQ(U16(b, p), 2);  // unique: AAAAAAAAAA keeps only record 1
  for (int j = 0; j <= 50; ++j) EXPECT_EQ(U16(b, p + 2 + 2 * j), base + 18 * j) << j;
  EXPECT_EQ(U32(b, p + base), 0u);
  EXPECT_EQ(U32(b, p + base + 4), 1u);
  EXPECT_EQ(b.substr(p + base + 8, 10), "AAAAAAAAAA");
  EXPECT_EQ(U32(b, p + base + 18 + 4), 3u);
  EXPECT_EQ(b.substr(p + base + 18 + 8, 10), "CCCCCCCCCC");

  {
    auto ix = MustOpen(path);
    ASSERT_TRUE(ix);
    ASSERT_TRUE(ix->Insert("BBBBBBBBBB", 7).ok());
  }
  b = ReadFileBytes(path);
  EXPECT_EQ(U16(b, 2), 1);  // counter moved on
  EXPECT_EQ(U16(b, p), 3);
  EXPECT_EQ(U16(b, p + 2), base);            // AAA stays in slot 0's item
  EXPECT_EQ(U16(b, p + 4), base + 18 * 3);   // BBB took the first free item
  EXPECT_EQ(U16(b, p + 6), base + 18);       // CCC's item did not move
  EXPECT_EQ(U16(b, p + 8), base + 18 * 2);   // nor the rightmost-child item
  EXPECT_EQ(b.substr(p + base + 54 + 8, 10), "BBBBBBBBBB");
  EXPECT_EQ(U32(b, p + base + 54 + 4), 7u);
}

// Bulk builds of every size around the page boundaries give sound, packed
// trees, for a fan-out of 2 keys per page and of 8.
TEST(NtxCreate, BulkBuildsAreSound) {
  TempDir dir;
  std::string path = dir.File("b.ntx");
  for (int key_size : {250, 100}) {
    for (int n = 0; n <= 140; ++n) {
      SCOPED_TRACE("key size " + std::to_string(key_size) + ", " + std::to_string(n) + " entries");
      Model m;
      std::vector<NtxEntry> in;
      for (int i = 0; i < n; ++i) {
        // Duplicate keys on purpose: records sort within a key.
        std::string k = Key((i * 37) % (n / 2 + 1), key_size);
        m.insert({k, uint32_t(n - i)});
        in.push_back({k, uint32_t(n - i)});
      }
      ASSERT_TRUE(NtxIndex::Create(path, "K", key_size, 0, false, in).ok());
      auto ix = MustOpen(path);
      ASSERT_TRUE(ix);
      ExpectSound(*ix, m);
    }
  }
}

TEST(NtxCreate, LargeBuildIsSoundAndFull) {
  TempDir dir;
  std::string path = dir.File("big.ntx");
  std::mt19937 rng(7);
  std::vector<NtxEntry> in;
  Model m;
  for (uint32_t r = 1; r <= 200000; ++r) {
    std::string k = Key(int(rng() % 150000), 10);
    in.push_back({k, r});
    m.insert({k, r});
  }
  ASSERT_TRUE(NtxIndex::Create(path, "KOD", 10, 0, false, in).ok());
  auto ix = MustOpen(path);
  ASSERT_TRUE(ix);
  NtxCheckInfo info;
  std::string report;
  ASSERT_TRUE(ix->Check(200000, &report, &info).ok()) << report;
  EXPECT_TRUE(info.entries == ToEntries(m));
  EXPECT_EQ(info.underfilled_pages, 0u);
  // Packed: no more pages than the entries need at nearly full pages.
  EXPECT_LE(info.tree_pages, 200000u / 49 + 3);
}

// ---- Updates against a model ----

class NtxRandomOps : public ::testing::TestWithParam<int> {};

TEST_P(NtxRandomOps, MatchModelAndStaySound) {
  const int key_size = GetParam();
  for (bool bulk_start : {false, true}) {
    SCOPED_TRACE(bulk_start ? "from a bulk build" : "from empty");
    TempDir dir;
    std::string path = dir.File("r.ntx");
    std::mt19937 rng(uint32_t(key_size * 2 + bulk_start));
    Model m;
    if (bulk_start)
      for (int i = 0; i < 300; ++i) m.insert({Key(int(rng() % 200), key_size), rng() % 5000 + 1});
    ASSERT_TRUE(NtxIndex::Create(path, "K", key_size, 0, false, ToEntries(m)).ok());
    auto ix = MustOpen(path);
    ASSERT_TRUE(ix);
    // Grow, then shrink to nothing, then grow again: splits, then merges and
    // borrows, then reuse of freed pages.
    const int phases[][2] = {{12, 80}, {12, 20}, {20, 0}, {6, 70}};  // batches, insert %
    for (const auto& phase : phases) {
      for (int batch = 0; batch < phase[0]; ++batch) {
        for (int op = 0; op < 60; ++op) {
          bool insert = int(rng() % 100) < phase[1] || m.empty();
          if (phase[1] == 0 && m.empty()) break;
          if (insert && phase[1] > 0) {
            std::string k = Key(int(rng() % 200), key_size);
            uint32_t r = rng() % 5000 + 1;
            ASSERT_TRUE(ix->Insert(k, r).ok()) << k << " " << r;
            m.insert({k, r});
          } else {
            auto it = m.begin();
            std::advance(it, rng() % m.size());
            ASSERT_TRUE(ix->Remove(it->first, it->second).ok()) << it->first << " " << it->second;
            m.erase(it);
          }
        }
        ExpectSound(*ix, m);
        if (HasFatalFailure()) return;
      }
    }
    ExpectWalks(*ix, m);
  }
}

// 250: 2 keys a page (a split or merge every few updates); 100: 8; 30: 24; 10: 50.
INSTANTIATE_TEST_SUITE_P(KeySizes, NtxRandomOps, ::testing::Values(250, 100, 30, 10));

// Files written elsewhere may carry other page sizes: an odd maximum, a half
// page below max / 2. Updates keep to the header's own numbers.
TEST(NtxUpdate, UsesTheHeadersOwnPageSizes) {
  struct Sizes {
    uint16_t max;
    uint16_t half;
  };
  for (Sizes sz : {Sizes{9, 4}, Sizes{10, 3}, Sizes{3, 1}}) {
    SCOPED_TRACE("max " + std::to_string(sz.max) + " half " + std::to_string(sz.half));
    TempDir dir;
    std::string path = dir.File("o.ntx");
    Model m;
    for (int i = 0; i < 3; ++i) m.insert({Key(i * 10, 12), uint32_t(i + 1)});
    ASSERT_TRUE(NtxIndex::Create(path, "K", 12, 0, false, ToEntries(m)).ok());
    std::string b = ReadFileBytes(path);
    SetU16(b, 18, sz.max);
    SetU16(b, 20, sz.half);
    WriteFileBytes(path, b);
    auto ix = MustOpen(path);
    ASSERT_TRUE(ix);
    EXPECT_EQ(ix->max_keys(), sz.max);
    std::mt19937 rng(sz.max);
    for (int op = 0; op < 1500; ++op) {
      if (rng() % 3 != 0 || m.empty()) {
        std::string k = Key(int(rng() % 300), 12);
        uint32_t r = rng() % 100 + 1;
        ASSERT_TRUE(ix->Insert(k, r).ok());
        m.insert({k, r});
      } else {
        auto it = m.begin();
        std::advance(it, rng() % m.size());
        ASSERT_TRUE(ix->Remove(it->first, it->second).ok());
        m.erase(it);
      }
      if (op % 100 == 99) ExpectSound(*ix, m);
    }
    // No tree page holds more keys than the header allows.
    b = ReadFileBytes(path);
    std::set<uint32_t> free_pages;
    for (uint32_t off = U32(b, 8); off != 0 && free_pages.insert(off).second; off = U32(b, off)) {
    }
    for (uint32_t p = 1024; p + 1024 <= b.size(); p += 1024)
      if (!free_pages.count(p) && U16(b, p) > sz.max)
        ADD_FAILURE() << "page " << p << " holds " << U16(b, p);
  }
}

TEST(NtxUpdate, DuplicatesAndUnique) {
  TempDir dir;
  std::string path = dir.File("u.ntx");
  ASSERT_TRUE(NtxIndex::Create(path, "K", 4, 0, true,
                               {{"BBBB", 5}, {"AAAA", 9}, {"BBBB", 2}, {"AAAA", 4}})
                  .ok());
  auto ix = MustOpen(path);
  ASSERT_TRUE(ix && ix->unique());
  ExpectSound(*ix, {{"AAAA", 4}, {"BBBB", 2}});
  // A key already present: nothing changes, not even the counter.
  std::string before = ReadFileBytes(path);
  EXPECT_TRUE(ix->Insert("AAAA", 1).ok());
  EXPECT_TRUE(ix->Insert("BBBB", 2).ok());
  EXPECT_EQ(ReadFileBytes(path), before);
  EXPECT_TRUE(ix->Insert("CCCC", 1).ok());
  ExpectSound(*ix, {{"AAAA", 4}, {"BBBB", 2}, {"CCCC", 1}});

  // Not unique: equal keys in record order, an entry given twice stored once.
  ix.reset();  // an index still open elsewhere is not replaced
  ASSERT_TRUE(NtxIndex::Create(path, "K", 4, 0, false, {{"BBBB", 5}, {"BBBB", 5}}).ok());
  ix = MustOpen(path);
  ASSERT_TRUE(ix);
  EXPECT_TRUE(ix->Insert("BBBB", 3).ok());
  EXPECT_TRUE(ix->Insert("BBBB", 9).ok());
  EXPECT_TRUE(ix->Insert("BBBB", 3).ok());
  ExpectSound(*ix, {{"BBBB", 3}, {"BBBB", 5}, {"BBBB", 9}});
}

TEST(NtxUpdate, BadCallsChangeNothing) {
  TempDir dir;
  std::string path = dir.File("x.ntx");
  ASSERT_TRUE(NtxIndex::Create(path, "K", 4, 0, false, {{"AAAA", 1}}).ok());
  std::string before = ReadFileBytes(path);
  auto ix = MustOpen(path);
  ASSERT_TRUE(ix);
  EXPECT_EQ(ix->Insert("AAA", 1).kind(), ErrorKind::kInvalidArgument);
  EXPECT_EQ(ix->Insert("AAAA", 0).kind(), ErrorKind::kInvalidArgument);
  Status missing = ix->Remove("AAAA", 2);
  EXPECT_EQ(missing.kind(), ErrorKind::kNotFound);
  EXPECT_EQ(missing.error().file, path);
  EXPECT_NE(missing.error().message.find("AAAA"), std::string::npos) << missing.ToString();
  auto ro = MustOpen(path, false);
  ASSERT_TRUE(ro);
  EXPECT_EQ(ro->Insert("BBBB", 1).kind(), ErrorKind::kReadOnly);
  EXPECT_EQ(ReadFileBytes(path), before);
  EXPECT_EQ(NtxIndex::Open(dir.File("none.ntx"), false).error().kind, ErrorKind::kNotFound);
}

// Freed pages go on the free list and are taken back most recently freed
// first; removing and inserting again does not grow the file.
TEST(NtxUpdate, FreeListReuse) {
  TempDir dir;
  std::string path = dir.File("f.ntx");
  Model m;
  for (int i = 0; i < 400; ++i) m.insert({Key(i, 100), uint32_t(i + 1)});
  ASSERT_TRUE(NtxIndex::Create(path, "K", 100, 0, false, ToEntries(m)).ok());
  auto ix = MustOpen(path);
  ASSERT_TRUE(ix);
  const size_t size0 = ReadFileBytes(path).size();
  for (int i = 0; i < 400; i += 2) {
    ASSERT_TRUE(ix->Remove(Key(i, 100), uint32_t(i + 1)).ok());
    ASSERT_EQ(ReadFileBytes(path).size(), size0);
    m.erase({Key(i, 100), uint32_t(i + 1)});
  }
  NtxCheckInfo info;
  ASSERT_TRUE(ix->Check(UINT32_MAX, nullptr, &info).ok());
  ASSERT_GE(info.free_pages, 5u);
  EXPECT_EQ(ReadFileBytes(path).size(), size0);

  auto free_chain = [&] {
    std::string b = ReadFileBytes(path);
    std::vector<uint32_t> chain;
    for (uint32_t off = U32(b, 8); off != 0 && chain.size() < 1000; off = U32(b, off))
      chain.push_back(off);
    return chain;
  };
  for (int i = 0; i < 400; i += 2) {
    std::vector<uint32_t> chain = free_chain();
    size_t size_before = ReadFileBytes(path).size();
    ASSERT_TRUE(ix->Insert(Key(i, 100), uint32_t(i + 1)).ok());
    m.insert({Key(i, 100), uint32_t(i + 1)});
    std::vector<uint32_t> after = free_chain();
    ASSERT_LE(after.size(), chain.size());
    size_t used = chain.size() - after.size();
    // The pages taken are the head of the list, in order.
    EXPECT_TRUE(std::equal(after.begin(), after.end(), chain.begin() + long(used)));
    // The file grows only once the free list is used up.
    if (ReadFileBytes(path).size() > size_before) {
      EXPECT_TRUE(after.empty()) << i;
    }
  }
  ExpectSound(*ix, m);
}

// ---- Navigation ----

TEST(NtxNavigate, SeekFirstLastNextPrev) {
  TempDir dir;
  std::string path = dir.File("n.ntx");
  ASSERT_TRUE(NtxIndex::Create(path, "K", 5, 0, false, {}).ok());
  auto ix = MustOpen(path);
  ASSERT_TRUE(ix);
  // Empty index.
  EXPECT_FALSE(*ix->First());
  EXPECT_FALSE(*ix->Last());
  EXPECT_FALSE(*ix->SeekGE("A"));
  EXPECT_FALSE(*ix->Next({"AAAAA", 1}));
  EXPECT_FALSE(*ix->Prev({"AAAAA", 1}));

  // Enough entries for a three-level tree (max 54 keys a page).
  Model m;
  for (int i = 0; i < 3000; ++i) {
    char k[8];
    std::snprintf(k, sizeof k, "%03d%c ", i % 1000, 'A' + i / 1000);
    m.insert({k, uint32_t(i + 1)});
  }
  ix.reset();
  ASSERT_TRUE(NtxIndex::Create(path, "K", 5, 0, false, ToEntries(m)).ok());
  ix = MustOpen(path);
  ASSERT_TRUE(ix);

  struct SeekCase {
    std::string search;
    std::optional<NtxEntry> want;
    bool match;
  };
  const SeekCase cases[] = {
      {"", NtxEntry{"000A ", 1}, true},
      {"0", NtxEntry{"000A ", 1}, true},
      {"123", NtxEntry{"123A ", 124}, true},
      {"123B", NtxEntry{"123B ", 1124}, true},
      {"123B ", NtxEntry{"123B ", 1124}, true},
      {"123D", NtxEntry{"124A ", 125}, false},   // soft seek: the next greater key
      {"999C ", NtxEntry{"999C ", 3000}, true},
      {"999D", std::nullopt, false},            // past the last key
      {"A", std::nullopt, false},
      {"123A  ", NtxEntry{"123A ", 124}, false},  // longer than the key: cut to place, no match
  };
  for (const SeekCase& c : cases) {
    SCOPED_TRACE("'" + c.search + "'");
    auto r = ix->SeekGE(c.search);
    ASSERT_TRUE(r.ok()) << r.error().ToString();
    ASSERT_EQ(r->has_value(), c.want.has_value());
    if (!c.want) continue;
    EXPECT_EQ((*r)->key, c.want->key);
    EXPECT_EQ((*r)->recno, c.want->recno);
    EXPECT_EQ(NtxIndex::KeyMatches((*r)->key, c.search), c.match);
  }

  EXPECT_EQ(**ix->First(), (NtxEntry{"000A ", 1}));
  EXPECT_EQ(**ix->Last(), (NtxEntry{"999C ", 3000}));
  // Next/Prev of entries that are not in the index.
  EXPECT_EQ(**ix->Next({"123A ", 0}), (NtxEntry{"123A ", 124}));
  EXPECT_EQ(**ix->Next({"123A ", 124}), (NtxEntry{"123B ", 1124}));
  EXPECT_EQ(**ix->Prev({"123A ", 124}), (NtxEntry{"122C ", 2123}));
  EXPECT_EQ(**ix->Prev({"5", 0}), (NtxEntry{"499C ", 2500}));
  EXPECT_FALSE(*ix->Next({"999C ", 3000}));
  EXPECT_FALSE(*ix->Prev({"000A ", 1}));
  ExpectWalks(*ix, m);
}

// A second open of the file (another station) changes it between calls;
// navigation by (key, recno) stays right and no stale page is used.
TEST(NtxNavigate, SeesOtherWritersBetweenCalls) {
  TempDir dir;
  std::string path = dir.File("s.ntx");
  Model m;
  for (int i = 0; i < 500; i += 2) m.insert({Key(i, 20), uint32_t(i + 1)});
  ASSERT_TRUE(NtxIndex::Create(path, "K", 20, 0, false, ToEntries(m)).ok());
  auto reader = MustOpen(path, false);
  auto writer = MustOpen(path);
  ASSERT_TRUE(reader && writer);
  auto e = reader->First();
  ASSERT_TRUE(e.ok() && *e);
  NtxEntry at = **e;
  for (int step = 0; step < 40; ++step) {
    e = reader->Next(at);
    ASSERT_TRUE(e.ok() && *e);
    at = **e;
  }
  // The writer fills the gap after `at` and removes the entry two further on.
  int n = std::stoi(at.key);
  ASSERT_TRUE(writer->Insert(Key(n + 1, 20), uint32_t(n + 2)).ok());
  ASSERT_TRUE(writer->Remove(Key(n + 4, 20), uint32_t(n + 5)).ok());
  e = reader->Next(at);
  ASSERT_TRUE(e.ok() && *e);
  EXPECT_EQ((*e)->key, Key(n + 1, 20));
  e = reader->Next(**e);
  ASSERT_TRUE(e.ok() && *e);
  EXPECT_EQ((*e)->key, Key(n + 2, 20));
  e = reader->Next(**e);
  ASSERT_TRUE(e.ok() && *e);
  EXPECT_EQ((*e)->key, Key(n + 6, 20));
  // Many changes that rebuild the tree shape under the reader.
  for (int i = 0; i < 500; i += 2)
    if (i != n + 4) {
      ASSERT_TRUE(writer->Remove(Key(i, 20), uint32_t(i + 1)).ok());
    }
  for (int i = 1; i < 500; i += 2)
    if (i != n + 1) {
      ASSERT_TRUE(writer->Insert(Key(i, 20), uint32_t(i + 1)).ok());
    }
  Model now;
  for (int i = 1; i < 500; i += 2) now.insert({Key(i, 20), uint32_t(i + 1)});
  ExpectWalks(*reader, now);
  ExpectSound(*reader, now);
}

TEST(NtxUpdate, CounterWrapsAndHeaderKeepsItsBytes) {
  TempDir dir;
  std::string path = dir.File("w.ntx");
  ASSERT_TRUE(NtxIndex::Create(path, "K", 4, 0, false, {{"AAAA", 1}}).ok());
  std::string b = ReadFileBytes(path);
  SetU16(b, 2, 65535);
  b[500] = 'z';  // bytes of the header we do not own stay as they are
  WriteFileBytes(path, b);
  auto ix = MustOpen(path);
  ASSERT_TRUE(ix);
  ASSERT_TRUE(ix->Insert("BBBB", 2).ok());
  b = ReadFileBytes(path);
  EXPECT_EQ(U16(b, 2), 0);
  EXPECT_EQ(b[500], 'z');
  ASSERT_TRUE(ix->Remove("AAAA", 1).ok());
  EXPECT_EQ(U16(ReadFileBytes(path), 2), 1);
}

// ---- Header flags ----

// On a share each read is a round trip: an open reads the header and the
// page after it in one call, which is the root of a small index; a root
// elsewhere costs its own read, and an index guarded by the other lock
// byte is read again under that one (nothing read under the first kept).
TEST(NtxOpen, TheHeaderAndARootBesideItAreReadInOneCall) {
  TempDir dir;
  std::vector<NtxEntry> few = {{"AAAA", 1}, {"BBBB", 2}};
  std::vector<NtxEntry> many;
  for (int i = 0; i < 400; ++i) many.push_back({Key(i, 4), uint32_t(i + 1)});
  struct Case {
    const char* name;
    const std::vector<NtxEntry>* entries;
    uint16_t flags;  // or'ed into the signature
    uint64_t reads;
  };
  const Case cases[] = {
      {"root beside the header", &few, 0, 1},
      {"root further on", &many, 0, 2},
      {"the other lock byte", &few, 0x10 | 0x08, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.File("o.ntx");
    ASSERT_TRUE(NtxIndex::Create(path, "K", 4, 0, false, *c.entries).ok());
    if (c.flags) {
      std::string b = ReadFileBytes(path);
      SetU16(b, 0, uint16_t(U16(b, 0) | c.flags));
      WriteFileBytes(path, b);
    }
    CountingFileSystem counting(FileSystem::Real(), 0);
    std::unique_ptr<NtxIndex> ix;
    {
      qnb::testing::ScopedFileSystem use(counting);
      ix = MustOpen(path, false);
    }
    ASSERT_TRUE(ix);
    EXPECT_EQ(counting.calls(FsCall::kRead), c.reads);
    // What was read ahead is what the file holds there.
    auto first = ix->First();
    ASSERT_TRUE(first.ok()) << first.error().ToString();
    EXPECT_EQ(**first, c.entries->front());
    auto last = ix->Last();
    ASSERT_TRUE(last.ok()) << last.error().ToString();
    EXPECT_EQ(**last, c.entries->back());
    ix.reset();
  }
}

TEST(NtxFlags, ConditionOldSignatureAndAlternativeLock) {
  TempDir dir;
  std::string path = dir.File("c.ntx");
  ASSERT_TRUE(NtxIndex::Create(path, "K", 4, 0, false, {{"AAAA", 1}}).ok());
  std::string good = ReadFileBytes(path);

  std::string b = good;
  SetU16(b, 0, 6 | 0x01);  // stored condition: read, never written
  WriteFileBytes(path, b);
  auto ix = MustOpen(path);
  ASSERT_TRUE(ix);
  EXPECT_TRUE(ix->has_condition());
  EXPECT_EQ(**ix->First(), (NtxEntry{"AAAA", 1}));
  Status st = ix->Insert("BBBB", 2);
  EXPECT_EQ(st.kind(), ErrorKind::kUnsupported);
  EXPECT_NE(st.error().message.find("condition"), std::string::npos);
  EXPECT_EQ(ix->Remove("AAAA", 1).kind(), ErrorKind::kUnsupported);
  EXPECT_EQ(ReadFileBytes(path), b);

  b = good;
  SetU16(b, 0, 3);  // older release: same layout, writable
  WriteFileBytes(path, b);
  ix = MustOpen(path);
  ASSERT_TRUE(ix);
  EXPECT_FALSE(ix->has_condition());
  EXPECT_TRUE(ix->Insert("BBBB", 2).ok());
  EXPECT_EQ(U16(ReadFileBytes(path), 0), 3);

  // Flag 0x10: the lock byte is 0xFFFFFFFF, not the usual one.
  b = good;
  SetU16(b, 0, 6 | 0x10 | 0x08);
  WriteFileBytes(path, b);
  ix = MustOpen(path);
  ASSERT_TRUE(ix);
  auto other = File::Open(path, OpenFlags::kReadWrite);
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(other->TryLock(locks::kIndexLockOffset, 1, LockMode::kExclusive).ok());
  EXPECT_TRUE(ix->Insert("BBBB", 2).ok());
  ASSERT_TRUE(other->Unlock(locks::kIndexLockOffset, 1).ok());
  ASSERT_TRUE(other->TryLock(locks::kIndexLockOffsetAlt, 1, LockMode::kExclusive).ok());
  std::string before = ReadFileBytes(path);
  // Waits the short lock time, then reports the lock as busy.
  EXPECT_EQ(ix->Insert("CCCC", 3).kind(), ErrorKind::kLockBusy);
  EXPECT_EQ(ReadFileBytes(path), before);
}

}  // namespace
}  // namespace qnb::data
