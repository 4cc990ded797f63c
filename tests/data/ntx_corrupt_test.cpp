// Damaged index files: each is refused with a clear error naming the file,
// never a crash or an endless loop, and never written to afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "data/ntx.h"
#include "support/bytes.h"
#include "support/temp_dir.h"

namespace qnb::data {
namespace {

using qnb::testing::ReadFileBytes;
using qnb::testing::SetU16;
using qnb::testing::SetU32;
using qnb::testing::U16;
using qnb::testing::U32;
using qnb::testing::TempDir;
using qnb::testing::WriteFileBytes;

// Each item is the key plus 8 bytes in front of it; the first 4 bytes of an item hold a child page
// pointer, and the key starts at item offset + 8.
constexpr int kKeySize = 100;  // 8 keys a page: a few levels from few entries

// Builds a six-digit zero-padded number padded with '-' to the full key size, so string order
// matches numeric order: Key(42) is "000042" followed by 94 dashes.
std::string Key(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06d", n);
  std::string k(buf);
  k.resize(kKeySize, '-');
  return k;
}

// Where things are in the good file.
struct Map {
  // Read from header offset 4; the header itself is page 0, so a sound root is never 0.
  uint32_t root;
  // Read from header offset 8; 0 would mean an empty free list, which the test rules out below.
  uint32_t free_head;
  uint32_t child;  // the root's first child (an interior page)
  uint32_t leaf;   // the first leaf
  // Length of the sound file, used to build pointers that lie past its end.
  size_t size;
  // Offset of item `i` of the page at `page`.
  static uint32_t Item(const std::string& b, uint32_t page, int i) {
    // A page starts with a 16-bit key count, followed by an array of 16-bit item offsets relative
    // to the page. For the page at 1024 and i = 1, this reads the word at 1028 and adds 1024.
    return page + U16(b, page + 2 + 2 * size_t(i));
  }
};

// Follows first items down from the root. It assumes at least two levels below the root, which the
// asserts after the call check.
Map MapOf(const std::string& b) {
  Map m;
  m.root = U32(b, 4);
  m.free_head = U32(b, 8);
  // The child pointer of the root's first item.
  m.child = U32(b, Map::Item(b, m.root, 0));
  // Descends from the child through first items until a first item's child pointer is 0, which
  // marks a leaf.
  m.leaf = m.child;
  while (uint32_t c = U32(b, Map::Item(b, m.leaf, 0))) m.leaf = c;
  m.size = b.size();
  return m;
}

struct Case {
  const char* name;
  // Edits a copy of the sound bytes in place, given the map taken from the sound file.
  std::function<void(std::string&, const Map&)> damage;
  bool open_fails;       // refused at Open; otherwise Check finds it
  const char* message;   // part of the error message
};

TEST(NtxCorrupt, DamagedFilesAreRefused) {
  TempDir dir;
  const std::string path = dir.File("bad.ntx");
  // Three levels, with a free list.
  {
    std::vector<NtxEntry> in;
    // Record numbers run from 1 to 600, so Key(i) pairs with record i + 1.
    for (int i = 0; i < 600; ++i) in.push_back({Key(i), uint32_t(i + 1)});
    ASSERT_TRUE(NtxIndex::Create(path, "KOD", kKeySize, 0, false, in).ok());
    auto ix = NtxIndex::Open(path, true);
    ASSERT_TRUE(ix.ok());
    // Removing the 200 smallest keys empties pages, which puts them on the free list that the
    // free-list cases damage.
    for (int i = 0; i < 200; ++i) ASSERT_TRUE((*ix)->Remove(Key(i), uint32_t(i + 1)).ok());
  }
  const std::string good = ReadFileBytes(path);
  const Map map = MapOf(good);
  // The free-list cases read and write the page at free_head.
  ASSERT_NE(map.free_head, 0u);
  // Ensures three levels, so the child cases damage an interior page and the leaf cases damage a
  // different page.
  ASSERT_NE(map.leaf, map.child);

  const Case cases[] = {
      {"bad signature", [](std::string& b, const Map&) { SetU16(b, 0, 0x1234); }, true,
       "signature"},
      {"empty file", [](std::string& b, const Map&) { b.clear(); }, true, "signature"},
      {"cut inside the header", [](std::string& b, const Map&) { b.resize(600); }, true,
       "shorter than its header"},
      {"key size 0", [](std::string& b, const Map&) { SetU16(b, 14, 0); }, true, "key size"},
      {"item size not key size + 8", [](std::string& b, const Map&) { SetU16(b, 12, 99); }, true,
       "item size"},
      {"max keys past the page", [](std::string& b, const Map&) { SetU16(b, 18, 9); }, true,
       "does not fit a page"},
      {"half page 0", [](std::string& b, const Map&) { SetU16(b, 20, 0); }, true, "half page"},
      {"root off a page boundary", [](std::string& b, const Map& m) { SetU32(b, 4, m.root + 4); },
       true, "not on a page boundary"},
      {"root past the end", [](std::string& b, const Map& m) { SetU32(b, 4, uint32_t(m.size)); },
       true, "outside the file"},
      {"root is the header", [](std::string& b, const Map&) { SetU32(b, 4, 0); }, true,
       "points into the header"},
      {"free head off a page boundary", [](std::string& b, const Map&) { SetU32(b, 8, 1025); },
       true, "free list head"},
      {"expression not terminated",
       [](std::string& b, const Map&) { std::fill(b.begin() + 22, b.begin() + 278, 'A'); }, true,
       "not terminated"},
      {"root count above max", [](std::string& b, const Map& m) { SetU16(b, m.root, 9); }, true,
       "more than the maximum"},
      {"root item offset outside the page",
       [](std::string& b, const Map& m) { SetU16(b, m.root + 2, 1020); }, true,
       "outside the page's item area"},
      {"root item offset in the offset array",
       [](std::string& b, const Map& m) { SetU16(b, m.root + 4, 3); }, true,
       "outside the page's item area"},
      {"root items overlap",
       [](std::string& b, const Map& m) { SetU16(b, m.root + 4, U16(b, m.root + 2) + 1); }, true,
       "overlap"},
      {"child off a page boundary",
       [](std::string& b, const Map& m) { SetU32(b, Map::Item(b, m.root, 0), m.child + 1); },
       false, "not on a page boundary"},
      {"child past the end",
       [](std::string& b, const Map& m) {
         // Lies well beyond the end, while the off-boundary case stays inside the file.
         SetU32(b, Map::Item(b, m.root, 0), uint32_t(m.size + 8192));
       },
       false, "outside the file"},
      {"child pointing back at the root",
       [](std::string& b, const Map& m) { SetU32(b, Map::Item(b, m.child, 0), m.root); }, false,
       "reached twice"},
      {"child pointing at itself",
       [](std::string& b, const Map& m) { SetU32(b, Map::Item(b, m.child, 0), m.child); }, false,
       "reached twice"},
      {"leaf count above max", [](std::string& b, const Map& m) { SetU16(b, m.leaf, 200); },
       false, "more than the maximum"},
      {"keys out of order",
       [](std::string& b, const Map& m) { b[Map::Item(b, m.leaf, 0) + 8] = 'z'; }, false,
       "out of order"},
      {"free list loop",
       [](std::string& b, const Map& m) { SetU32(b, m.free_head, m.free_head); }, false,
       "loops back"},
      {"free page also in the tree",
       [](std::string& b, const Map& m) { SetU32(b, 8, m.leaf); }, false,
       "both in the tree and on the free list"},
      {"free list past the end",
       [](std::string& b, const Map& m) { SetU32(b, m.free_head, uint32_t(m.size + 1024)); },
       false, "outside the file"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the sound bytes, so every case carries exactly one damage.
    std::string bytes = good;
    c.damage(bytes, map);
    WriteFileBytes(path, bytes);
    auto ix = NtxIndex::Open(path, true);
    if (c.open_fails) {
      ASSERT_FALSE(ix.ok());
      const Error& e = ix.error();
      EXPECT_EQ(e.kind, ErrorKind::kCorrupt) << e.ToString();
      EXPECT_NE(e.message.find(c.message), std::string::npos) << e.ToString();
      EXPECT_EQ(e.file, path);
      EXPECT_GE(e.offset, 0);
      // A refused open must leave the file byte for byte as it was written.
      EXPECT_TRUE(ReadFileBytes(path) == bytes);
      continue;
    }
    ASSERT_TRUE(ix.ok()) << ix.error().ToString();
    NtxIndex& x = **ix;
    // A full walk by navigation ends, with an error or without.
    auto e = x.First();
    // The cap of 10000 steps is far above the 400 entries left, so reaching it means navigation
    // looped.
    for (int steps = 0; e.ok() && *e && steps < 10000; ++steps) e = x.Next(**e);
    ASSERT_TRUE(!e.ok() || !*e) << "navigation did not end";
    std::string report;
    // UINT32_MAX as the record limit means no record number counts as beyond the table, so any
    // failure comes from the damage.
    Status st = x.Check(UINT32_MAX, &report);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.kind(), ErrorKind::kCorrupt) << st.ToString();
    EXPECT_NE(st.error().message.find(c.message), std::string::npos) << st.ToString();
    // The report must name the same fault as the returned status.
    EXPECT_NE(report.find(c.message), std::string::npos) << report;
    EXPECT_EQ(st.error().file, path);
    EXPECT_GE(st.error().offset, 0);
    // Never written once it failed its check, wherever the update would go.
    EXPECT_EQ(x.Insert(Key(599), 7777).kind(), ErrorKind::kCorrupt);
    EXPECT_EQ(x.Remove(Key(599), 600).kind(), ErrorKind::kCorrupt);
    // Neither refused update may change a byte.
    EXPECT_TRUE(ReadFileBytes(path) == bytes);
  }

  // Updates meeting damage on their way refuse at once, before any write,
  // without a check first.
  for (const char* name : {"child pointing back at the root", "child off a page boundary"}) {
    SCOPED_TRACE(name);
    std::string bytes = good;
    // Applies only the named damage to the copy.
    for (const Case& c : cases)
      if (std::string(c.name) == name) c.damage(bytes, map);
    WriteFileBytes(path, bytes);
    auto ix = NtxIndex::Open(path, true);
    // These damages are found only by Check, so Open still succeeds.
    ASSERT_TRUE(ix.ok());
    // Both damages lie on the way to the smallest keys.
    EXPECT_EQ((*ix)->Insert(Key(0), 9999).kind(), ErrorKind::kCorrupt);
    EXPECT_EQ((*ix)->Remove(Key(200), 201).kind(), ErrorKind::kCorrupt);
    EXPECT_TRUE(ReadFileBytes(path) == bytes);
  }
}

TEST(NtxCorrupt, RecordNumbersOutsideTheTable) {
  TempDir dir;
  const std::string path = dir.File("r.ntx");
  // Two-byte keys with record numbers 1 and 5.
  ASSERT_TRUE(NtxIndex::Create(path, "K", 2, 0, false, {{"AA", 1}, {"BB", 5}}).ok());
  auto ix = NtxIndex::Open(path, true);
  ASSERT_TRUE(ix.ok());
  std::string report;
  // The first argument is the table's record count: record 5 passes with 5 and fails with 4.
  EXPECT_TRUE((*ix)->Check(5, &report).ok()) << report;
  Status st = (*ix)->Check(4, &report);
  EXPECT_EQ(st.kind(), ErrorKind::kCorrupt);
  EXPECT_NE(report.find("record number 5"), std::string::npos) << report;
}

}  // namespace
}  // namespace qnb::data
