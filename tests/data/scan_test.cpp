#include "data/scan.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qnb::data
