// The name searches over a small installation: which articles are
// collected, the stock figures, the result browse and its keys.
#include "stock/search.h"

#include <gtest/gtest.h>

#include "data/fault_fs.h"
#include "picker_rig.h"
#include "stock/pickers.h"
#include "support/scoped_file_system.h"
#include "support/temp_dir.h"

namespace qnb::stock {
namespace {

using qnb::testing::ReadFileBytes;
using testing::Cp;
using testing::PickerRig;

// The article codes of the result table in area 98, trimmed, in order.
std::vector<std::string> ResultCodes(PickerRig& rig) {
  std::vector<std::string> codes;
  data::Engine& db = rig.db();
  EXPECT_TRUE(db.Select(kResultArea).ok());
  for (data::Status s = db.GoTop(); s.ok() && !db.cur().eof(); s = db.Skip(1))
    codes.push_back(data::RTrim(db.cur().Get("ARUKOD")->str()));
  return codes;
}

// Fills field `field` of record `recno` of the data table `file` with
// asterisks, as a number too wide for its field was once written: a value
// the engine refuses to read.
void Garble(PickerRig& rig, const std::string& file, uint32_t recno, const std::string& field) {
  auto t = data::DbfTable::Open(rig.DataFile(file), data::ShareMode::kShared);
  ASSERT_TRUE(t.ok()) << file;
  const int i = (*t)->FieldIndex(field);
  ASSERT_GE(i, 0) << field;
  std::string rec;
  ASSERT_TRUE((*t)->ReadRecord(recno, &rec).ok());
  const data::DbfField& f = (*t)->fields()[size_t(i)];
  rec.replace(f.offset, f.len, std::string(f.len, '*'));
  ASSERT_TRUE((*t)->LockRecord(recno).ok());
  ASSERT_TRUE((*t)->WriteRecord(recno, rec).ok());
  ASSERT_TRUE((*t)->UnlockAll().ok());
}

double ResultNum(PickerRig& rig, const std::string& code, const std::string& field) {
  data::Engine& db = rig.db();
  EXPECT_TRUE(db.Select(kResultArea).ok());
  for (data::Status s = db.GoTop(); s.ok() && !db.cur().eof(); s = db.Skip(1))
    if (data::RTrim(db.cur().Get("ARUKOD")->str()) == code) return db.cur().Get(field)->num();
  ADD_FAILURE() << code << " not in the result";
  return -1;
}

TEST(NameSearch, StockSearchCollectsByNameFragment) {
  struct Case {
    const char* fragment;  // UTF-8
    std::vector<std::string> codes;
  };
  const Case cases[] = {
      // a-z fold to A-Z; the accented capital stays apart from the small letter.
      {"csavar", {"A001", "A002", "A003", "C001"}},
      {"  m6 ", {"A001", "A002"}},
      {"szög", {"B002"}},
      {"SZÖG", {"B001"}},
      {"DUPLA", {"C001"}},  // the fragment twice in a name: one row
  };
  PickerRig rig;
  for (const Case& c : cases) {
    rig.Start("{ENTER}");
    std::string got;
    rig.Run(c.fragment, [&] { got = K_KERES(rig.r(), Cp(c.fragment), "  "); });
    EXPECT_EQ(ResultCodes(rig), c.codes) << c.fragment;
    EXPECT_EQ(data::RTrim(got), c.codes.front()) << c.fragment << ": ENTER on the first row";
    EXPECT_TRUE(rig.Showed("TERMÉK")) << c.fragment << ": the browse was shown";
  }
}

TEST(NameSearch, StockFiguresOfOneWarehouseOrOfAll) {
  struct Case {
    const char* warehouse;
    double a001_qty, a001_value, a003_qty, a002_qty;
  };
  const Case cases[] = {{"  ", 15, 1500, 3, 0}, {"02", 5, 500, 3, 0}, {"01", 10, 1000, 0, 0}};
  PickerRig rig;
  for (const Case& c : cases) {
    rig.Start("{ESC}");
    std::string got;
    rig.Run(c.warehouse, [&] { got = K_KERES(rig.r(), "csavar", c.warehouse); });
    EXPECT_EQ(got, std::string(20, ' ')) << "ESC gives a blank code";
    EXPECT_EQ(ResultNum(rig, "A001", "AKT_ME"), c.a001_qty) << c.warehouse;
    EXPECT_EQ(ResultNum(rig, "A001", "AKT_ERT"), c.a001_value) << c.warehouse;
    EXPECT_EQ(ResultNum(rig, "A003", "AKT_ME"), c.a003_qty) << c.warehouse;
    EXPECT_EQ(ResultNum(rig, "A002", "AKT_ME"), c.a002_qty) << c.warehouse;
  }
}

TEST(NameSearch, NothingFoundShowsNoBrowse) {
  PickerRig rig;
  for (const char* fragment : {"", "   ", "nincs ilyen"}) {
    rig.Start("");  // a browse waiting for a key would end the run
    std::string got;
    SearchEnd end = SearchEnd::kChosen;
    rig.Run(fragment, [&] { got = K_KERES(rig.r(), fragment, "", &end); });
    EXPECT_EQ(got, std::string(20, ' ')) << "'" << fragment << "'";
    EXPECT_EQ(end, SearchEnd::kNothingFound) << "'" << fragment << "'";
  }
  // ESC at the list is not "nothing found".
  rig.Start("{ESC}");
  SearchEnd end = SearchEnd::kChosen;
  rig.Run("esc", [&] { (void)K_KERES(rig.r(), "csavar", "", &end); });
  EXPECT_EQ(end, SearchEnd::kLeft);
  // The caller's work area and ARUTOR's order are given back.
  rig.Start("{DOWN}{ENTER}");
  ASSERT_TRUE(rig.db().Select(7).ok());
  std::string got;
  rig.Run("down", [&] { got = K_KERES(rig.r(), "csavar", ""); });
  EXPECT_EQ(data::RTrim(got), "A002");
  EXPECT_EQ(rig.db().current(), 7);
}

// A value that cannot be read is never listed as if it were 0: the search
// names the table, record and field, and shows no list.
TEST(NameSearch, UnreadableValueIsReportedAndNothingListed) {
  struct Case {
    const char* file;
    uint32_t recno;
    const char* field;
    const char* message;  // UTF-8
  };
  const Case cases[] = {
      // A001's stock in warehouse 02, and A003's book price.
      {"keszlet.dbf", 2, "SAKT_ME",
       "A(z) KESZLET tábla 2. rekordjának SAKT_ME mezője nem olvasható !"},
      {"arutor.dbf", 3, "NYILV_AR",
       "A(z) ARUTOR tábla 3. rekordjának NYILV_AR mezője nem olvasható !"},
  };
  for (const Case& c : cases) {
    PickerRig rig;
    ASSERT_NO_FATAL_FAILURE(Garble(rig, c.file, c.recno, c.field));
    rig.Start("{ENTER}{ENTER}");  // the message takes the first; a list would take the second
    std::string got = "x";
    SearchEnd end = SearchEnd::kChosen;
    rig.Run(c.field, [&] { got = K_KERES(rig.r(), "csavar", "  ", &end); });
    EXPECT_EQ(got, std::string(20, ' ')) << c.field;
    EXPECT_EQ(end, SearchEnd::kFailed) << c.field;
    EXPECT_TRUE(rig.Showed(c.message)) << c.field;
    EXPECT_TRUE(rig.Showed("A találatok nem jelennek meg.")) << c.field;
    EXPECT_FALSE(rig.Showed("KÉSZLET")) << c.field << ": no list";
  }
}

// A result row that cannot be stored stops the search with a message: a
// list with rows missing is never shown as the whole.
TEST(NameSearch, ResultRowThatCannotBeStoredIsReported) {
  PickerRig rig;
  rig.Start("");
  // The writes of building the result table, counted on a search that
  // finds nothing (the second one, so its files exist as they will for the
  // failing search); the next write is the first row's.
  rig.Run("first", [&] { (void)K_KERES(rig.r(), "nincs ilyen", "  "); });
  rig.Start("");
  data::FaultFileSystem counting(data::FileSystem::Real(), {});
  {
    qnb::testing::ScopedFileSystem use(counting);
    rig.Run("count", [&] { (void)K_KERES(rig.r(), "nincs ilyen", "  "); });
  }
  const uint64_t building = counting.calls(data::FaultCall::kWrite);
  ASSERT_GT(building, 0u);

  for (auto action : {data::FaultAction::kFail, data::FaultAction::kShort}) {
    rig.Start("{ENTER}{ENTER}");
    data::FaultFileSystem failing(data::FileSystem::Real(),
                                  {{data::FaultCall::kWrite, building + 1, action}});
    std::string got = "x";
    SearchEnd end = SearchEnd::kChosen;
    {
      qnb::testing::ScopedFileSystem use(failing);
      rig.Run("failing", [&] { got = K_KERES(rig.r(), "csavar", "  ", &end); });
    }
    EXPECT_EQ(got, std::string(20, ' '));
    EXPECT_EQ(end, SearchEnd::kFailed);
    EXPECT_TRUE(rig.Showed("A találati tábla:"));
    EXPECT_FALSE(rig.Showed("KÉSZLET")) << "no list";
  }
  // The same search with nothing failing lists its rows.
  rig.Start("{ENTER}");
  SearchEnd end = SearchEnd::kFailed;
  rig.Run("whole", [&] { (void)K_KERES(rig.r(), "csavar", "  ", &end); });
  EXPECT_EQ(end, SearchEnd::kChosen);
  EXPECT_EQ(ResultCodes(rig).size(), 4u);
}

TEST(NameSearch, ArticleSearchFiltersOnFurtherFragmentsAsTyped) {
  struct Case {
    const char *first, *second, *third;
    const char* keys;
    std::vector<std::string> codes;  // rows of the result table
    bool browsed;
    std::string result;  // trimmed
  };
  const Case cases[] = {
      {"csavar", "", "", "{ENTER}", {"A001", "A002", "A003", "C001"}, true, "A001"},
      {"csavar", "M6", "", "{DOWN}{ENTER}", {"A001", "A002"}, true, "A002"},
      // The second fragment compares letters as they are.
      {"csavar", "m6", "", "", {}, false, ""},
      {"m6", "", "", "{ENTER}", {"A001", "A002"}, true, "A001"},
      {"csavar", "M6", "HATLAP", "{ENTER}", {"A001"}, true, "A001"},
      // Some article had the first two: the (empty) list is shown.
      {"csavar", "M6", "ZZZ", "{ESC}", {}, true, ""},
      {"", "M6", "", "", {}, false, ""},
  };
  PickerRig rig;
  for (const Case& c : cases) {
    rig.Start(c.keys);
    std::string got;
    std::string what = std::string(c.first) + "/" + c.second + "/" + c.third;
    rig.Run(what, [&] { got = A_KERES(rig.r(), c.first, c.second, c.third); });
    EXPECT_EQ(data::RTrim(got), c.result) << what;
    EXPECT_EQ(got.size(), 20u) << what;
    if (c.browsed || !c.codes.empty()) {
      EXPECT_EQ(ResultCodes(rig), c.codes) << what;
    }
    EXPECT_EQ(rig.Showed("TERMÉK AZ"), c.browsed) << what;
  }
}

TEST(NameSearch, ArticleSearchRowValues) {
  PickerRig rig;
  rig.Start("{ESC}");
  rig.Run("values", [&] { (void)A_KERES(rig.r(), "hatlap", "", ""); });
  EXPECT_EQ(ResultNum(rig, "A001", "ELAD_AR"), 100.0);  // 127 with 27 % VAT
  EXPECT_EQ(ResultNum(rig, "A001", "UTBESZ_AR"), 9.0);
  EXPECT_EQ(data::RTrim(rig.db().cur().Get("RNEV")->str()), "R-1");
}

TEST(NameSearch, ArticleListPrintsThroughThePrintEngine) {
  PickerRig rig;
  // N, then the output chooser (a table file, a disk file, printer 1 or
  // ESC): the disk file, named in the name prompt.
  rig.Start("NdABC{ENTER}");
  std::string got = "x";
  rig.Run("print", [&] { got = A_KERES(rig.r(), "csavar", "", ""); });
  EXPECT_EQ(got, std::string(20, ' '));
  EXPECT_TRUE(rig.Showed("Lista kimenet kijelölés"));
  EXPECT_TRUE(rig.Showed("File - ba ( DBASE III )"));
  const std::string file =
      ReadFileBytes(rig.paths().Resolve("_3_ABC.PRN", data::ResolveMode::kExisting).value());
  const std::string heading =
      Cp(" TERMÉK AZ          M   E   G   N   E   V   E   Z   É   S          GYÁRTÓKÓD        "
         "I  D  E  G  E  N   N  É  V  NYILV.ÁR   ELAD.ÁR    FOGY.ÁR  ");
  const std::string a001 = " " + data::PadRight("A001", 20) + " " +
                           data::PadRight(Cp("CSAVAR HATLAPÚ M6"), 65) + " " +
                           data::PadRight("R-1", 15) + " " + data::PadRight("hex screw", 30) +
                           "     10.00    100.00     127.00";
  ASSERT_EQ(file.substr(0, 3 + heading.size()), "\x0f\r\n" + heading);
  EXPECT_EQ(file.substr(3 + heading.size(), 2 + 131), "\r\n " + std::string(130, '-'));
  EXPECT_NE(file.find("\r\n" + a001 + "\r\n"), std::string::npos) << file;
  size_t rows = 0;
  for (const char* code : {"A001", "A002", "A003", "C001"})
    rows += file.find("\r\n " + data::PadRight(code, 20) + " ") != std::string::npos;
  EXPECT_EQ(rows, 4u);
  EXPECT_EQ(file.substr(file.size() - 8), "\r\n\xFE\xFE\xFE\r\n\x1a");

  // ESC in the chooser prints nothing.
  rig.Start("N{ESC}");
  got = "x";
  rig.Run("cancel", [&] { got = A_KERES(rig.r(), "csavar", "", ""); });
  EXPECT_EQ(got, std::string(20, ' '));
}

}  // namespace
}  // namespace qnb::stock
