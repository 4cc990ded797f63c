#include "nav/report_store.h"

#include <unistd.h>

#include <fstream>
#include <map>

#include "data/dbf.h"
#include "data/file_io.h"
#include "support/counting_file_system.h"
#include "support/processes.h"
#include "support/scoped_file_system.h"
#include "support/temp_dir.h"

namespace qnb::nav {
namespace {

using qnb::testing::TempDir;

std::unique_ptr<ReportFolder> OpenFolder(const std::string& dir, bool create = true) {
  auto f = ReportFolder::Open(dir, create);
  EXPECT_TRUE(f.ok()) << f.status().ToString();
  return f.ok() ? std::move(*f) : nullptr;
}

TEST(ReportFolder, AnInvoiceGetsOneDocumentAndOneRowHoweverOftenItIsStored) {
  TempDir tmp;
  const std::string dir = tmp.File("nav/reports");  // made with its parents
  auto folder = OpenFolder(dir);
  ASSERT_TRUE(folder);

  auto first = folder->Store("03000042", "CREATE", "<a>1</a>");
  ASSERT_TRUE(first.ok()) << first.status().ToString();
  EXPECT_TRUE(*first);
  // A completion stores again: nothing changes, not even the file.
  auto again = folder->Store("03000042", "CREATE", "<a>2</a>");
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(*again);
  // A number that is a prefix of the stored one is another invoice.
  ASSERT_TRUE(folder->Store("0300004", "MODIFY", "<b/>").ok());

  EXPECT_EQ(*folder->Document("03000042"), "<a>1</a>");
  auto rows = folder->Rows();
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].number, "03000042");
  EXPECT_EQ((*rows)[0].operation, "CREATE");
  EXPECT_EQ((*rows)[0].status, "WAITING");
  EXPECT_EQ((*rows)[0].file, "03000042.xml");
  EXPECT_EQ((*rows)[0].made.size(), 19u);
  EXPECT_EQ((*rows)[1].operation, "MODIFY");

  // The sender's writes come back as written, in another open.
  ReportRow row = (*rows)[0];
  row.status = "DONE";
  row.transaction_id = "4ZUV4ABCDEF12345";
  row.transaction_index = 2;
  row.attempts = 1;
  row.warnings = 1;
  row.message = "WARN 1: figyelmeztetés";
  ASSERT_TRUE(folder->Update(row).ok());
  auto other = OpenFolder(dir, false);
  auto found = other->Find("03000042");
  ASSERT_TRUE(found.ok() && found->has_value());
  EXPECT_EQ((*found)->status, "DONE");
  EXPECT_EQ((*found)->transaction_id, "4ZUV4ABCDEF12345");
  EXPECT_EQ((*found)->transaction_index, 2);
  EXPECT_EQ((*found)->warnings, 1);
  EXPECT_EQ((*found)->message, "WARN 1: figyelmeztetés");
  EXPECT_FALSE(other->Find("0300004 ")->value().number.empty());
  EXPECT_FALSE(other->Find("99999999")->has_value());
}

// A document made again takes the place of a refused one, or gives a
// FAULTY row its first: the row waits again with its sends kept, its
// message and transaction cleared, as another open sees it.
// A folder made before is opened as it is: nothing is made, and its lock
// file (taken only to make what is missing) is not opened. A folder that
// lost its index gets it again.
TEST(ReportFolder, AFolderMadeBeforeIsOpenedWithoutMakingAnything) {
  TempDir tmp;
  const std::string dir = tmp.File("nav/reports");
  {
    auto made = OpenFolder(dir);
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->Store("03000042", "CREATE", "<a>1</a>").ok());
    ASSERT_TRUE(made->Close().ok());
  }
  qnb::testing::CountingFileSystem fs;
  {
    qnb::testing::ScopedFileSystem counting(fs);
    auto again = OpenFolder(dir);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again->Document("03000042"), "<a>1</a>");
    ASSERT_TRUE(again->Close().ok());
  }
  EXPECT_EQ(fs.opens.count(dir + "/navjel.lck"), 0u);

  ASSERT_EQ(::unlink((dir + "/navjel.ntx").c_str()), 0);
  auto remade = OpenFolder(dir);
  ASSERT_TRUE(remade);
  EXPECT_EQ(*remade->Document("03000042"), "<a>1</a>");
  EXPECT_EQ(::access((dir + "/navjel.ntx").c_str(), F_OK), 0);
}

TEST(ReportFolder, ADocumentMadeAgainReplacesTheStoredOneAndWaitsAgain) {
  TempDir tmp;
  auto folder = OpenFolder(tmp.path());
  ASSERT_TRUE(folder->Store("01-03000042", "CREATE", "<old/>").ok());
  ASSERT_TRUE(folder->StoreFault("01-03000043", "CREATE", "no town").ok());
  ReportRow refused = **folder->Find("01-03000042");
  refused.status = "ABORTED";
  refused.transaction_id = "4ZUV4ABCDEF12345";
  refused.transaction_index = 3;
  refused.attempts = 2;
  refused.message = "ERROR INVALID_CUSTOMER";
  ASSERT_TRUE(folder->Update(refused).ok());
  ASSERT_TRUE(data::ReplaceFileWith(tmp.File("01-03000042.msg"), "ERROR INVALID_CUSTOMER\n").ok());

  ASSERT_TRUE(folder->Replace(refused, "MODIFY", "<new/>").ok());
  ASSERT_TRUE(folder->Replace(**folder->Find("01-03000043"), "CREATE", "<first/>").ok());

  auto other = OpenFolder(tmp.path(), false);
  const ReportRow r = **other->Find("01-03000042");
  EXPECT_EQ(r.status, "WAITING");
  EXPECT_EQ(r.operation, "MODIFY");
  EXPECT_EQ(r.attempts, 2);
  EXPECT_EQ(r.message, "");
  EXPECT_EQ(r.transaction_id, "");
  EXPECT_EQ(r.transaction_index, 0);
  EXPECT_EQ(*other->Document("01-03000042"), "<new/>");
  const ReportRow f = **other->Find("01-03000043");
  EXPECT_EQ(f.status, "WAITING");
  EXPECT_EQ(f.file, "01-03000043.xml");
  EXPECT_EQ(*other->Document("01-03000043"), "<first/>");
  EXPECT_FALSE(std::ifstream(tmp.File("01-03000043.hiba")).good());
  // The refused document's messages go with it.
  EXPECT_FALSE(std::ifstream(tmp.File("01-03000042.msg")).good());
  EXPECT_EQ(other->Rows()->size(), 2u);
}

TEST(ReportFolder, AFileLeftWithoutItsRowIsWrittenAgain) {
  TempDir tmp;
  auto folder = OpenFolder(tmp.path());
  // A run cut off after the file and before its row.
  ASSERT_TRUE(data::ReplaceFileWith(tmp.File("03000043.xml"), "<half/>").ok());
  ASSERT_TRUE(*folder->Store("03000043", "CREATE", "<whole/>"));
  EXPECT_EQ(*folder->Document("03000043"), "<whole/>");
  EXPECT_EQ(folder->Rows()->size(), 1u);
}

TEST(ReportFolder, ARowWhoseKeyWasCutOffIsFoundByItsFileAndKeyed) {
  TempDir tmp;
  ASSERT_TRUE(OpenFolder(tmp.path()));
  // A run cut off after the document and its record, before the key.
  ASSERT_TRUE(data::ReplaceFileWith(tmp.File("03000044.xml"), "<doc/>").ok());
  {
    auto table = data::DbfTable::Open(tmp.File("navjel.dbf"), data::ShareMode::kExclusive);
    ASSERT_TRUE(table.ok());
    std::string rec = (*table)->BlankRecord();
    ASSERT_TRUE((*table)->PutField((*table)->FieldIndex("SZAMLA"), data::Value::Char("03000044"), &rec).ok());
    ASSERT_TRUE((*table)->PutField((*table)->FieldIndex("ALLAPOT"), data::Value::Char("WAITING"), &rec).ok());
    ASSERT_TRUE((*table)->AppendRecord(rec).ok());
  }
  auto folder = OpenFolder(tmp.path(), false);
  auto again = folder->Store("03000044", "CREATE", "<doc/>");
  ASSERT_TRUE(again.ok()) << again.status().ToString();
  EXPECT_FALSE(*again);
  EXPECT_EQ(folder->Rows()->size(), 1u);
  // Keyed now: found through the index alone.
  ASSERT_TRUE(data::RemoveFile(tmp.File("03000044.xml")).ok());
  EXPECT_TRUE(folder->Find("03000044")->has_value());

  // A row without a document has its reason as its file.
  ASSERT_TRUE(*folder->StoreFault("03000045", "CREATE", "no town"));
  EXPECT_EQ(qnb::testing::ReadFileBytes(tmp.File("03000045.hiba")), "no town");
  EXPECT_FALSE(*folder->StoreFault("03000045", "CREATE", "no town"));
  EXPECT_EQ((*folder->Find("03000045"))->status, "FAULTY");
  EXPECT_EQ((*folder->Find("03000045"))->file, "");
}

TEST(ReportFolder, StationsStoringTheSameInvoicesTogetherStoreEachOnce) {
  TempDir tmp;
  ASSERT_TRUE(OpenFolder(tmp.path()));
  constexpr int kStations = 4, kInvoices = 25;
  std::vector<int> codes = qnb::testing::RunInChildren(kStations, [&](int i) {
    auto f = ReportFolder::Open(tmp.path(), true);
    if (!f.ok()) return 10;
    int added = 0;
    for (int n = 0; n < kInvoices; ++n) {
      // Every station goes through the same numbers, from its own start.
      int k = (n + i * 7) % kInvoices;
      auto r = (*f)->Store("0300" + std::to_string(1000 + k), "CREATE",
                           "<d n='" + std::to_string(k) + "' s='" + std::to_string(i) + "'/>");
      if (!r.ok()) return 11;
      added += *r;
    }
    return 0;
  });
  for (int c : codes) EXPECT_EQ(c, 0);
  auto folder = OpenFolder(tmp.path(), false);
  auto rows = folder->Rows();
  ASSERT_TRUE(rows.ok());
  std::map<std::string, int> seen;
  for (const ReportRow& r : *rows) ++seen[r.number];
  EXPECT_EQ(seen.size(), size_t(kInvoices));
  for (const auto& [number, count] : seen) EXPECT_EQ(count, 1) << number;
}

TEST(ReportFolder, RefusalsAreClear) {
  TempDir tmp;
  auto missing = ReportFolder::Open(tmp.File("none"), false);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.status().ToString().find(tmp.File("none")), std::string::npos);

  auto folder = OpenFolder(tmp.path());
  EXPECT_FALSE(folder->Store("", "CREATE", "<a/>").ok());
  EXPECT_FALSE(folder->Store("123456789012345678901", "CREATE", "<a/>").ok());
  EXPECT_EQ(ReportFolder::FileNameOf("01/03 42"), "01_0342.xml");

  // A table that is not a table.
  TempDir bad;
  {
    std::ofstream(bad.File("navjel.dbf")) << "not a table";
  }
  auto broken = ReportFolder::Open(bad.path(), true);
  EXPECT_FALSE(broken.ok());
}

}  // namespace
}  // namespace qnb::nav

namespace qnb::nav {
namespace {

TEST(ReportTrouble, RefusedFaultyAndOverdueReportsAreCountedDoneAndFreshOnesNot) {
  auto row = [](std::string number, std::string status, std::string made) {
    ReportRow r;
    r.number = number;
    r.status = status;
    r.made = made;
    return r;
  };
  const int64_t now = MomentSeconds("2026-12-14 12:00:00");
  std::vector<ReportRow> rows = {
      row("1", "DONE", "2026-12-01 10:00:00"),     row("2", "WAITING", "2026-12-14 11:00:00"),
      row("3", "SENDING", "2026-12-13 11:59:59"),  row("4", "ABORTED", "2026-12-14 11:00:00"),
      row("5", "FAULTY", "2026-12-14 11:30:00"),   row("6", "RECEIVED", "2026-12-13 12:00:00")};
  ReportTrouble t = TroubleOf(rows, 24, now);
  EXPECT_EQ(t.overdue, 1);  // 3: a day and a second; 6: exactly a day is not over it
  EXPECT_EQ(t.aborted, 1);
  EXPECT_EQ(t.faulty, 1);
  EXPECT_EQ(t.first, "3");
  EXPECT_FALSE(TroubleOf({rows[0], rows[1]}, 24, now).any());
}

}  // namespace
}  // namespace qnb::nav
