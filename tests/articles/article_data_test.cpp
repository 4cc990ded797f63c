#include "articles/article_data.h"

#include <gtest/gtest.h>

#include "stock/picker_rig.h"
#include "support/tables.h"

namespace qnb::articles {
namespace {

using data::Value;
using stock::testing::Cp;
using stock::testing::PickerRig;

// Stands ARUTOR on `code` and sets fields of it.
void Article(foundation::Runtime& rt, const std::string& code,
             const std::vector<std::pair<std::string, Value>>& values) {
  data::Engine& db = rt.db();
  ASSERT_TRUE(db.Select(db.FindAlias("ARUTOR")).ok());
  ASSERT_TRUE(db.Seek(Value::Char(code)).ok());
  ASSERT_TRUE(db.cur().found()) << code;
  ASSERT_TRUE(db.RLock().ok());
  ASSERT_TRUE(db.ReplaceMany(values).ok());
  ASSERT_TRUE(db.Unlock().ok());
}

std::string Row(PickerRig& rig, int row) {
  return rig.screen().RowText(row);
}

// The panel: the offered price, the VAT rate with its zero decimals dropped,
// the net price; the qualification name from dictionary "10", kept as it
// was when the dictionary has no entry.
TEST(ArticleData, PanelAndVariables) {
  PickerRig rig;
  rig.Start("");
  foundation::Runtime& rt = rig.r();
  rig.Set("P_MP", Value::Num(1));
  rig.Set("W_AZON", Value::Char("A001"));
  rig.Set("W_ENGF_SZA", Value::Char("     "));
  rig.Set("W_ENGF_ERT", Value::Num(0));
  rig.Set("W_MENNY", Value::Num(0));
  rig.Set("W_MINKOD_N", Value::Char("x"));
  Article(rt, "A001", {{"AFA_JEL", Value::Char("I")},
                       {"MIN_KOD", Value::Char("1")},
                       {"ENG_ERT", Value::Num(2)},
                       {"ME", Value::Char("db")}});
  ASSERT_TRUE(rt.db().Select(1).ok());
  ARU_ADAT(rt);
  EXPECT_EQ(rt.db().current(), 1) << "the caller's area is selected again";
  EXPECT_DOUBLE_EQ(rt.vars().Find("W_FOGY_AR")->num(), 125);  // FOGY_AR - ENG_ERT
  EXPECT_DOUBLE_EQ(rt.vars().Find("W_FOGY_ART")->num(), 127);
  EXPECT_EQ(rig.Text("W_MINKOD_N"), data::PadRight(Cp("Első osztály"), 30));
  EXPECT_EQ(data::AllTrim(rig.Text("W_ARUKOD")), "A001");
  const std::string row17 = Row(rig, 17);
  EXPECT_EQ(row17.substr(20, 10), "    125.00");
  EXPECT_EQ(row17.substr(43, 7), "27    %");
  EXPECT_EQ(row17.substr(52, 25), Cp("Ne.fogy.ár :        98.43"));
  EXPECT_EQ(Row(rig, 19).substr(32, 2), "db");

  Article(rt, "A001", {{"AFA_JEL", Value::Char("N")}, {"MIN_KOD", Value::Char("9")}});
  ARU_ADAT(rt);
  EXPECT_EQ(Row(rig, 17).substr(43, 7), "      %");
  EXPECT_EQ(rig.Text("W_MINKOD_N"), data::PadRight(Cp("Első osztály"), 30))
      << "no entry for class 9: the previous name stays";
}

// A selling price (or any figure the item takes) holding asterisks or
// letters is never offered as 0: nothing of the article is taken or drawn,
// and the message names ARUTOR, the record and the field.
TEST(ArticleData, UnreadablePriceIsNotOffered) {
  for (const char* bytes : {"**********", "12O.00", "1e5"}) {
    SCOPED_TRACE(bytes);
    PickerRig rig;
    rig.Start("{ENTER}");
    foundation::Runtime& rt = rig.r();
    // A001 is record 1 of ARUTOR.
    ASSERT_NO_FATAL_FAILURE(
        qnb::testing::GarbleField(rig.DataFile("arutor.dbf"), 1, "FOGY_AR", bytes));
    rig.Set("W_FOGY_AR", Value::Num(777));
    rig.Set("W_ARUKOD", Value::Char("B002"));
    data::Engine& db = rt.db();
    ASSERT_TRUE(db.Select(db.FindAlias("ARUTOR")).ok());
    ASSERT_TRUE(db.Seek(Value::Char("A001")).ok());
    ASSERT_TRUE(db.cur().found());
    ASSERT_TRUE(db.Select(1).ok());
    bool offered = true;
    rig.Run("article", [&] { offered = ARU_ADAT(rt); });
    EXPECT_FALSE(offered);
    EXPECT_EQ(rt.db().current(), 1) << "the caller's area is selected again";
    EXPECT_DOUBLE_EQ(rt.vars().Find("W_FOGY_AR")->num(), 777) << "no price taken";
    EXPECT_EQ(rig.Text("W_ARUKOD"), "B002") << "nothing of the article taken";
    EXPECT_TRUE(rig.Showed("ARUTOR tábla 1. rekordjának FOGY_AR mezője nem olvasható !"));
    EXPECT_EQ(Row(rig, 17).substr(20, 10), std::string(10, ' ')) << "no price drawn";
  }
}

// The document print's article text: the name and the unit's name, or
// "Ismeretlen"; a missing code gives blanks and leaves ARUTOR alone.
TEST(ArticleData, UaruInfo) {
  PickerRig rig;
  rig.Start("");
  foundation::Runtime& rt = rig.r();
  Article(rt, "A003", {{"ME", Value::Char("kg")}});
  const std::string info = UARU_INFO(rt, "A003");
  ASSERT_EQ(info.size(), 95u);
  EXPECT_EQ(info.substr(0, 65), data::PadRight(Cp("Csavarhúzó lapos"), 65));
  EXPECT_EQ(info.substr(65), data::PadRight("Ismeretlen", 30));
  data::Engine& db = rt.db();
  ASSERT_TRUE(db.Select(db.FindAlias("ARUTOR")).ok());
  ASSERT_TRUE(db.Goto(2).ok());
  EXPECT_EQ(UARU_INFO(rt, "NINCS"), std::string(83, ' '));
  EXPECT_EQ(UARU_INFO(rt, "A00"), std::string(83, ' ')) << "a prefix is not the article";
  ASSERT_TRUE(db.Select(db.FindAlias("ARUTOR")).ok());
  EXPECT_EQ(db.cur().recno(), 2u);
}

}  // namespace
}  // namespace qnb::articles
