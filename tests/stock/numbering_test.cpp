// Document numbers from the pads: provisional and reserved numbers, the
// wrap after 999999, the three refusals, the number and date shown for
// other callers, and two stations reserving from one pad at once.
#include "stock/numbering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "foundation/netuse.h"
#include "stock/picker_rig.h"
#include "support/processes.h"
#include "support/second_station.h"
#include "support/temp_dir.h"

namespace qnb::stock {
namespace {

using testing::C;
using testing::N;
using testing::PickerRig;
using ::qnb::testing::Row;

// Movement codes with their pads' document types; pads of warehouses 01
// and 02.
void Pads(PickerRig& rig) {
  rig.MakeTable("MNEM", "mnem",
                {{{"MNEM", C("2322")}, {"GYUJT_J", C("3")}, {"BIZ_TJ", C("03")}},
                 {{"MNEM", C("6801")}, {"GYUJT_J", C("5")}, {"BIZ_TJ", C("09")}},
                 {{"MNEM", C("1111")}, {"GYUJT_J", C("1")}, {"BIZ_TJ", C("77")}}});
  rig.MakeTable("BIZTOMB", "biztomb",
                {{{"RAKTAR", C("01")}, {"BIZTIP", C("03")}, {"SORSZ", N(41)}},
                 {{"RAKTAR", C("02")}, {"BIZTIP", C("03")}, {"SORSZ", N(999999)}},
                 {{"RAKTAR", C("01")}, {"BIZTIP", C("09")}, {"SORSZ", N(0)}}});
}

double Serial(PickerRig& rig, const std::string& raktar, const std::string& biztip) {
  data::Engine e;
  e.SetPaths(&rig.paths());
  EXPECT_TRUE(e.Use("C:\\vkt\\adat\\biztomb", "", data::ShareMode::kShared).ok());
  double out = -1;
  EXPECT_TRUE(e.GoTop().ok());
  while (!e.cur().eof()) {
    if (e.cur().Get("RAKTAR")->str() == raktar && e.cur().Get("BIZTIP")->str() == biztip)
      out = e.cur().Get("SORSZ")->num();
    if (!e.Skip().ok()) break;
  }
  EXPECT_TRUE(e.CloseAll().ok());
  return out;
}

struct Case {
  const char* what;
  std::string mnem, raktar;
  bool reserve;
  std::string number;  // "" for a refusal
  std::string message;  // the refusal's message
  double serial_after;  // of the pad the case names (-1: not looked at)
};

TEST(Numbering, ProvisionalReservedWrappedAndRefused) {
  const std::vector<Case> cases = {
      {"provisional: the pad is only read", "2322", "01", false, "03000042", "", 41},
      {"reserved", "2322", "01", true, "03000042", "", 42},
      {"the next reservation", "2322", "01", true, "03000043", "", 43},
      {"after 999999 the serial starts at 1", "2322", "02", true, "03000001", "", 1},
      {"provisional after the wrap", "2322", "02", false, "03000002", "", 1},
      {"a pad at 0", "6801", "01", true, "09000001", "", -1},
      {"no such movement code", "9999", "01", true, "", " Nem létező Mozgásnem paramétert kaptam !", -1},
      {"no pad row for the document type", "1111", "01", true, "",
       " A Bizonylattömb állomány nem megfelelő !", -1},
      {"no pad row for the warehouse", "6801", "02", true, "",
       " A Bizonylattömb állomány nem megfelelő !", -1},
  };
  PickerRig rig;
  Pads(rig);
  for (const Case& c : cases) {
    rig.Start("{ENTER}");
    std::string got;
    rig.Run(c.what, [&] { got = BIZSZAM_OL(rig.r(), c.mnem, c.raktar, c.reserve); });
    EXPECT_EQ(got, c.number) << c.what;
    if (!c.message.empty()) {
      EXPECT_TRUE(rig.Showed(c.message)) << c.what;
    }
    if (c.serial_after >= 0) {
      EXPECT_EQ(Serial(rig, c.raktar, c.mnem == "2322" ? "03" : "09"), c.serial_after) << c.what;
    }
    // MNEM stays on the code's row in its own order; BIZTOMB is closed.
    EXPECT_EQ(rig.db().FindAlias("BIZTOMB"), 0) << c.what;
  }
}

// BIZTOMB held exclusively elsewhere: it does not open within 5 seconds.
TEST(Numbering, PadsThatDoNotOpenGiveNoNumber) {
  PickerRig rig;
  Pads(rig);
  data::Engine other;
  other.SetPaths(&rig.paths());
  ASSERT_TRUE(other.Use("C:\\vkt\\adat\\biztomb", "", data::ShareMode::kExclusive).ok());
  rig.Start("{WAIT 90000}{ENTER}");
  std::string got = "x";
  rig.Run("held pads", [&] { got = BIZSZAM_OL(rig.r(), "2322", "01", true); });
  EXPECT_EQ(got, "");
  EXPECT_TRUE(rig.Showed(" *** BIZTOMB file nyitási hiba ***"));
  EXPECT_TRUE(other.CloseAll().ok());
  EXPECT_EQ(Serial(rig, "01", "03"), 41);
}

// For other document programs: the number shown at its place, the date
// asked until it is given, in W_BIZ_DAT.
TEST(Numbering, NumberShownAndDateAsked) {
  PickerRig rig;
  Pads(rig);
  rig.Start("{ENTER}");
  rig.r().con().SetCentury(true);  // as the program runs
  std::string got;
  int32_t date = data::kEmptyDate;
  rig.Run("date", [&] { got = BIZSZAM_OL(rig.r(), "2322", "01", true, 5, 71, 6, 60, true, &date); });
  EXPECT_EQ(got, "03000042");
  EXPECT_TRUE(rig.Showed("03000042"));
  EXPECT_EQ(date, data::JdnFromYmd(2026, 5, 4));
  const data::Value* v = rig.r().vars().Find("W_BIZ_DAT");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->date(), data::JdnFromYmd(2026, 5, 4));
}

// Two stations reserving from one pad at once, 40 numbers each: every
// serial from 42 to 121 once, none twice, none skipped.
TEST(Numbering, TwoStationsReservingGetEveryNumberOnce) {
  PickerRig rig;
  Pads(rig);
  ::qnb::testing::TempDir out;
  std::vector<int> codes = ::qnb::testing::RunInChildren(2, [&](int s) {
    rig.Start(::qnb::testing::EnterKeys(2000));
    FILE* f = std::fopen(out.File("numbers" + std::to_string(s)).c_str(), "w");
    if (!f) return 2;
    int bad = 0;
    try {
      for (int i = 0; i < 40; ++i) {
        std::string n = BIZSZAM_OL(rig.r(), "2322", "01", true);
        if (n.empty()) ++bad;
        std::fprintf(f, "%s\n", n.c_str());
      }
    } catch (...) {
      bad = 100;
    }
    std::fclose(f);
    return bad == 0 ? 0 : 1;
  });
  EXPECT_EQ(codes, (std::vector<int>{0, 0}));
  std::vector<std::string> all;
  for (int s = 0; s < 2; ++s) {
    std::string text = ::qnb::testing::ReadFileBytes(out.File("numbers" + std::to_string(s)));
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      all.push_back(text.substr(at, end - at));
      at = end + 1;
    }
  }
  std::sort(all.begin(), all.end());
  std::vector<std::string> want;
  for (int serial = 42; serial <= 121; ++serial) want.push_back(DocumentNumber("03", serial));
  EXPECT_EQ(all, want);
  EXPECT_EQ(Serial(rig, "01", "03"), 121);
}

TEST(Numbering, NumberText) {
  EXPECT_EQ(DocumentNumber("03", 42), "03000042");
  EXPECT_EQ(DocumentNumber("3 ", 42), "03000042");
  EXPECT_EQ(DocumentNumber("16", 999999), "16999999");
  EXPECT_EQ(NextSerial(41), 42);
  EXPECT_EQ(NextSerial(999999), 1);
  EXPECT_EQ(NextSerial(0), 1);
}

}  // namespace
}  // namespace qnb::stock
