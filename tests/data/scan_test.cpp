#include "data/scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "data/fault_fs.h"
#include "support/scoped_file_system.h"
#include "support/temp_dir.h"

namespace qnb::data {
namespace {

using qnb::testing::TempDir;

// Builds a table whose ARUNEV field holds `names`; a name starting with '*'
// makes a deleted record.
std::string MakeArticles(const TempDir& dir, const std::vector<std::string>& names) {
  std::string path = dir.File("arutor.dbf");
  EXPECT_TRUE(DbfTable::Create(path, {{"ARUKOD", 'C', 6, 0}, {"ARUNEV", 'C', 10, 0}, {"ME", 'C', 4, 0}}).ok());
  auto t = DbfTable::Open(path, ShareMode::kShared);
  EXPECT_TRUE(t.ok());
  for (const std::string& n : names) {
    std::string rec = (*t)->BlankRecord();
    bool del = !n.empty() && n[0] == '*';
    EXPECT_TRUE((*t)->PutField(0, Value::Char("ALMAKO"), &rec).ok());  // decoy in another field
    EXPECT_TRUE((*t)->PutField(1, Value::Char(del ? n.substr(1) : n), &rec).ok());
    EXPECT_TRUE((*t)->PutField(2, Value::Char("alma"), &rec).ok());    // decoy after the field
    if (del) rec[0] = '*';
    EXPECT_TRUE((*t)->AppendRecord(rec).ok());
  }
  return path;
}

TEST(TableScanner, FindsNamesInOrderAndOnlyInsideTheField) {
  TempDir dir;
  std::string path = MakeArticles(
      dir, {"korte", "szilva", "piros alma", "barack", "*alma", "dio", "ALMASPITE", "xxxxxxxxal"});
  auto s = TableScanner::Open(path);
  ASSERT_TRUE(s.ok());
  struct Case {
    std::string needle;
    uint32_t start;
    bool fold;
    uint32_t want;
  } cases[] = {
      {"ALMA", 0, true, 3},   {"ALMA", 3, true, 7},   {"ALMA", 7, true, 9},
      {"alma", 0, false, 3},  {"alma", 3, false, 9},  // record 5 is deleted, 7 is upper case
      {"AL", 7, true, 8},     // at the very end of the field
      {"xal", 0, false, 8},   {"xalm", 0, false, 9},  // must not run past the field into ME
      {"", 0, true, 1},       {"SZILVA", 2, true, 9},  {"KOZEPESEN HOSSZU", 0, true, 9},
  };
  for (const Case& c : cases) {
    auto r = s->FindContaining(1, c.needle, c.start, c.fold);
    ASSERT_TRUE(r.ok()) << c.needle;
    EXPECT_EQ(*r, c.want) << "needle '" << c.needle << "' start " << c.start;
  }
}

TEST(TableScanner, ScansAcrossBlockBoundaries) {
  TempDir dir;
  std::vector<std::string> names(30000, "semmi");
  names[12345] = "talalat";
  names[29999] = "vege";
  std::string path = MakeArticles(dir, names);
  auto s = TableScanner::Open(path);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(*s->FindContaining(1, "TALALAT", 0, true), 12346u);
  EXPECT_EQ(*s->FindContaining(1, "vege", 12346, false), 30000u);
  uint32_t seen = 0;
  ASSERT_TRUE(s->ForEach(100, [&](uint32_t r, std::string_view) {
    EXPECT_EQ(r, 101 + seen);
    return ++seen < 20000;
  }).ok());
  EXPECT_EQ(seen, 20000u);
}

// Every match after the start in one pass gives the records that
// FindContaining gives one after the other, with the file mapped or read
// (the failing layer, here failing nothing, never maps a file).
TEST(TableScanner, ForEachContainingGivesEveryMatchInOnePass) {
  TempDir dir;
  std::vector<std::string> names(30000, "semmi");
  for (int i : {0, 5, 3000, 3065, 12345, 29999}) names[size_t(i)] = "xx alma yy";
  names[7] = "*alma";          // deleted
  names[8] = "ALMA";           // folded only
  names[9] = "almaalma";       // twice in one name: once
  names[3100] = "xxxxxxxxal";  // "al" + the next name's "ma": no match across records
  names[3101] = "ma";
  const std::string path = MakeArticles(dir, names);
  for (bool mapped : {true, false}) {
    SCOPED_TRACE(mapped ? "mapped" : "read");
    data::FaultFileSystem reading(FileSystem::Real(), {});
    std::optional<qnb::testing::ScopedFileSystem> use;
    if (!mapped) use.emplace(reading);
    auto s = TableScanner::Open(path);
    ASSERT_TRUE(s.ok());
    for (bool fold : {true, false}) {
      for (uint32_t start : {0u, 9u, 3065u}) {
        std::vector<uint32_t> want;
        for (uint32_t r = start;;) {
          auto next = s->FindContaining(1, fold ? "ALMA" : "alma", r, fold);
          ASSERT_TRUE(next.ok());
          if (*next > 30000) break;
          want.push_back(*next);
          r = *next;
        }
        std::vector<uint32_t> got;
        ASSERT_TRUE(s->ForEachContaining(1, fold ? "ALMA" : "alma", start, fold, [&](uint32_t r) {
                       got.push_back(r);
                       return true;
                     }).ok());
        EXPECT_EQ(got, want) << "fold " << fold << " start " << start;
      }
    }
    std::vector<uint32_t> all;
    ASSERT_TRUE(s->ForEachContaining(1, "alma", 0, true, [&](uint32_t r) {
                   all.push_back(r);
                   return true;
                 }).ok());
    EXPECT_EQ(all, (std::vector<uint32_t>{1, 6, 9, 10, 3001, 3066, 12346, 30000}));
    // fn stops the scan.
    int calls = 0;
    ASSERT_TRUE(
        s->ForEachContaining(1, "alma", 0, true, [&](uint32_t) { return ++calls < 2; }).ok());
    EXPECT_EQ(calls, 2);
  }
}

// A table cut short while it is scanned (which its open refuses to begin
// with) is never read through the mapping beyond the end of the file: the
// records the file still holds are scanned, the rest is not there.
TEST(TableScanner, CountBeyondTheFileEndIsNoCrash) {
  TempDir dir;
  std::vector<std::string> names(5000, "alma");
  const std::string path = MakeArticles(dir, names);
  auto s = TableScanner::Open(path);
  ASSERT_TRUE(s.ok());
  const uint64_t keep = s->table().header_length() + uint64_t(1000) * s->table().record_length();
  std::filesystem::resize_file(path, keep);
  uint32_t last = 0;
  data::Status st = s->ForEachContaining(1, "ALMA", 0, true, [&](uint32_t r) {
    last = r;
    return true;
  });
  if (st.ok()) {
    EXPECT_EQ(last, 1000u);
  } else {
    EXPECT_EQ(st.kind(), ErrorKind::kCorrupt) << st.ToString();
  }
}

}  // namespace
}  // namespace qnb::data
