// The name searches over a small installation: which articles are
// collected, the stock figures, the result browse and its keys.
#include "stock/search.h"

#include <gtest/gtest.h>

#include "picker_rig.h"
#include "stock/pickers.h"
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
    rig.Run(fragment, [&] { got = K_KERES(rig.r(), fragment, ""); });
    EXPECT_EQ(got, std::string(20, ' ')) << "'" << fragment << "'";
  }
  // The caller's work area and ARUTOR's order are given back.
  rig.Start("{DOWN}{ENTER}");
  ASSERT_TRUE(rig.db().Select(7).ok());
  std::string got;
  rig.Run("down", [&] { got = K_KERES(rig.r(), "csavar", ""); });
  EXPECT_EQ(data::RTrim(got), "A002");
  EXPECT_EQ(rig.db().current(), 7);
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
