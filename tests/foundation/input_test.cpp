// Input routines as key sequences -> value, the date check and its
// messages, key sets, soft seek and index selection by key expression.
#include "foundation/input.h"

#include <gtest/gtest.h>

#include "data/dbf.h"
#include "native/native_rig.h"
#include "native/windows.h"
#include "support/runtime_rig.h"
#include "support/temp_dir.h"

namespace qnb::foundation {
namespace {

using data::Value;
using native::testing::Cp;

struct InputRig : qnb::testing::RuntimeRig {
  Runtime& rt;

  explicit InputRig(const std::string& script)
      : RuntimeRig(script, native::testing::NativeSetup()), rt(r()) {
    // Prepares the native window layer so the message windows the input routines open can be drawn
    // and closed.
    native::ABLAK_INI(n(), 0);
  }
};

TEST(Input, Getnum) {
  struct Case {
    const char* picture;
    double initial;
    const char* keys;
    double want;
    const char* shown;  // the field afterwards
  };
  // Keys replace places in the field. For example, "{HOME}{RIGHT}{RIGHT}4" on " 1.5" goes to
  // column 0, then 1, then skips the point to 3, where 4 replaces 5. In "12345" the last place
  // takes 3, 4 and 5 in turn, so 5 remains, giving 125.
  const Case cases[] = {
      {"9999999.99", 0, "5{ENTER}", 5, "      5.00"},      // the first digit clears the field
      {"9999999.99", 0, ".25{ENTER}", 0.25, "      0.25"},  // "." first: 0, then the decimals
      {"9999999.99", 12.5, "7.5{ENTER}", 7.5, "      7.50"},
      {"9999999.99", 12.5, "99{ESC}", 12.5, "     12.50"},
      {"999", 42, "{RIGHT}7{ENTER}", 72, " 72"},  // a movement first keeps the text
      {"99.9", 1.5, "{END}9{DOWN}", 1.9, " 1.9"},
      {"99.9", 1.5, "{HOME}{RIGHT}{RIGHT}4{UP}", 1.4, " 1.4"},  // steps over the point
      {"999", 0, "12345{ENTER}", 125, "125"},  // the last place takes every further digit
      {"9999", 3, "a1{ENTER}", 1, "   1"},     // other keys change nothing
      {"999", 0, "-5{ENTER}", -50, "-50"},
      {"999", 7, "{ENTER}", 7, "  7"},
      {"9999999.99", 0, "1,5{ENTER}", 1.5, "      1.50"},  // the keypad's comma is the point
      {"999", 7, ",5{ENTER}", 5, "  5"},  // no decimals: the comma changes nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.picture) + " " + std::to_string(c.initial) + " " + c.keys);
    InputRig t(c.keys);
    // Each case runs in a fresh rig fed its own keys. The field on row 5 from column 10 must
    // afterwards show the value in the picture's layout.
    EXPECT_DOUBLE_EQ(GETNUM(t.rt, 5, 10, c.initial, c.picture), c.want);
    EXPECT_EQ(t.screen().RowText(5).substr(10, strlen(c.shown)), c.shown);
  }
}

TEST(Input, GetnumEditsInTheInputColourAndPutsTheColourBack) {
  InputRig t("1{ENTER}");
  // The edit must happen in N/W, attribute 0x70 in the first frame, whatever SET COLOR is. The
  // caller's colour comes back afterwards, and both colours are left in _GET_GET_D and _GET_GET_R.
  ASSERT_TRUE(t.rt.con().SetColour("GR+/B,W/R").ok());
  GETNUM(t.rt, 5, 10, 0, "999");
  ASSERT_FALSE(t.display->frames.empty());
  EXPECT_EQ(t.display->frames[0].At(5, 10).attr, 0x70);  // N/W
  EXPECT_EQ(t.rt.con().colour(), "GR+/B,W/R");
  EXPECT_EQ(t.rt.vars().Find("_GET_GET_D")->str(), "N/W,W/N");
  EXPECT_EQ(t.rt.vars().Find("_GET_GET_R")->str(), "GR+/B,W/R");
}

TEST(Input, Getstr) {
  struct Case {
    const char* initial;
    const char* picture;
    const char* keys;  // UTF-8: accented letters are typed as their code page 852 byte
    const char* want;  // UTF-8
  };
  // DEL pulls the rest left and pads a space at the end. BS in column 0 does nothing. Typing past
  // the end keeps overwriting the last place, so "wxyz" over "abc" gives "wxz". The "!" picture
  // upper-cases accented letters too.
  const Case cases[] = {
      {"pqrstu", " ", "{RIGHT}{RIGHT}{DEL}{ENTER}", "pqstu "},
      {"pqrstu", " ", "{RIGHT}{RIGHT}{BS}X{ENTER}", "pXstu "},  // the cursor ends on the r
      {"pqrstu", " ", "{END}{DEL}{ENTER}", "pqrst "},
      {"abc", " ", "{BS}{ENTER}", "abc"},
      {"abc", " ", "wxyz{ENTER}", "wxz"},
      {"abc", " ", "{UP}{DOWN}x{ENTER}", "xbc"},
      {"abc", " ", "{END}{LEFT}{LEFT}{LEFT}q{HOME}p{ENTER}", "pbc"},
      {"    ", "!", "áz{ENTER}", "ÁZ  "},
      {"         ", "!", "fő út 1.{ENTER}", "FŐ ÚT 1. "},  // ő and ű too
      {"    ", "!", "üű{ENTER}", "ÜŰ  "},
      {"    ", " ", "áz{ENTER}", "áz  "},
      {"abc", " ", "xy{DEL}{ESC}", "abc"},
      {"", " ", "x{DEL}{BS}{ENTER}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.initial) + " / " + c.keys);
    InputRig t(c.keys);
    // GETSTR answers in code page 852, so the expectation goes through Cp. The field on row 3 must
    // show the same text.
    EXPECT_EQ(GETSTR(t.rt, 3, 4, c.initial, c.picture), Cp(c.want));
    EXPECT_EQ(t.screen().RowText(3).substr(4, Cp(c.want).size()), Cp(c.want));
  }
}

TEST(Input, CharOlvas) {
  {
    InputRig t("xy{ENTER}");
    Value v = CHAR_OLVAS(t.rt, Value::Char("abcde"), "@!", 2, 3);
    // With @!, the untyped "cde" is upper-cased as well, not only the keys typed.
    EXPECT_EQ(v.str(), "XYCDE");  // @! upper-cases the whole field
    EXPECT_EQ(t.screen().RowText(2).substr(3, 5), "XYCDE");
  }
  {
    InputRig t("xy{ESC}");
    Value v = CHAR_OLVAS(t.rt, Value::Char("abcde"), "@!", 2, 3);
    EXPECT_TRUE(v.is_char());
    // Esc gives an empty character value, not the original text.
    EXPECT_EQ(v.str(), "");
  }
}

// The date reader keeps the operator in the field until the date is
// acceptable (each refusal shown in a message window closed with Enter) or
// Esc is pressed.
TEST(Input, DatumOlvaStaysUntilValid) {
  // Each refusal waits for an Enter to close its window before the next attempt. The last date has
  // no Enter and is accepted once it fills the field.
  InputRig t("{ENTER}{ENTER}20011301{ENTER}20010229{ENTER}20000229");
  t.rt.con().SetCentury(true);
  Value v = DATUM_OLVA(t.rt, Value::Date(data::kEmptyDate), true, 4, 5);
  ASSERT_TRUE(v.is_date());
  EXPECT_EQ(v.date(), data::JdnFromYmd(2000, 2, 29));
  EXPECT_EQ(t.screen().RowText(4).substr(5, 10), "2000.02.29");
  for (const char* msg : {" Kitöltése kötelezö!", "Hibás hónap érték!", "Hibás nap érték!"})
    EXPECT_NE(t.FrameShowingCp852(Cp(msg)), nullptr) << msg;
}

TEST(Input, DatumOlva) {
  struct Case {
    const char* keys;
    int32_t initial;
    bool required;
    bool century;
    Value want;
  };
  // Esc gives an empty character value rather than a date. Without century, "991231" is read as
  // 1999.
  const Case cases[] = {
      {"{ENTER}", data::kEmptyDate, false, true, Value::Date(data::kEmptyDate)},
      {"{ENTER}", data::JdnFromYmd(2024, 1, 31), true, true, Value::Date(data::JdnFromYmd(2024, 1, 31))},
      {"2024{ESC}", data::JdnFromYmd(2024, 1, 31), true, true, Value::Char("")},
      {"991231", data::kEmptyDate, true, false, Value::Date(data::JdnFromYmd(1999, 12, 31))},
      // Blanking the field of a date that is not required empties it.
      {"        {ENTER}", data::JdnFromYmd(2024, 1, 31), false, true, Value::Date(data::kEmptyDate)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    InputRig t(c.keys);
    t.rt.con().SetCentury(c.century);
    Value v = DATUM_OLVA(t.rt, Value::Date(c.initial), c.required, 4, 5);
    EXPECT_EQ(v.DebugString(), c.want.DebugString());
  }
}

TEST(Input, DateRefusals) {
  struct Case {
    const char* text;
    bool required;
    const char* why;  // UTF-8; "" accepted
  };
  // A blank field is the empty date and is refused only when required. Two-digit years read 96 as
  // 1996 and 00 as 1900, which is not a leap year. "0000.00.00" gets the month message, so the
  // month is checked before the year.
  const Case cases[] = {
      {"    .  .  ", true, " Kitöltése kötelezö!"},
      {"    .  .  ", false, ""},
      {"  .  .  ", true, " Kitöltése kötelezö!"},
      {"2001.13.01", false, "Hibás hónap érték!"},
      {"2001.00.01", false, "Hibás hónap érték!"},
      {"2001.  .01", false, "Hibás hónap érték!"},
      {"2001.02.29", false, "Hibás nap érték!"},
      {"2000.02.29", false, ""},
      {"2100.02.29", false, "Hibás nap érték!"},  // not a leap year
      {"2024.02.29", true, ""},
      {"2024.04.31", false, "Hibás nap érték!"},
      {"2024.12.31", false, ""},
      {"2024.01.00", false, "Hibás nap érték!"},
      {"2024.01.+1", false, "Hibás nap érték!"},
      {"0000.01.01", false, "Hibás év érték!"},
      {"    .01.01", false, "Hibás év érték!"},
      {"0000.00.00", false, "Hibás hónap érték!"},  // zeros are not the empty date
      {"96.02.29", false, ""},                      // 1996
      {"00.02.29", false, "Hibás nap érték!"},      // 1900
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.required ? " required" : ""));
    // DateRefusal returns the message in code page 852, or "" when the text is accepted.
    EXPECT_EQ(DateRefusal(c.text, c.required), Cp(c.why));
  }
}

TEST(Input, DatumEllShowsItsMessage) {
  InputRig t("{ENTER}");
  // A refused text also shows its message in a window, which the scripted Enter closes. Date
  // values are accepted as well as texts.
  EXPECT_FALSE(DATUM_ELL(t.rt, "2001.02.29", false));
  EXPECT_NE(t.FrameShowingCp852(Cp("Hibás nap érték!")), nullptr);
  EXPECT_TRUE(DATUM_ELL(t.rt, Value::Date(data::JdnFromYmd(2001, 2, 28)), true));
  EXPECT_TRUE(DATUM_ELL(t.rt, Value::Date(data::kEmptyDate), false));
}

TEST(Input, KeySets) {
  struct Case {
    int key;
    const char* set;
    bool want;
  };
  // In these sets, ^n^ stands for key code n, so 3 and 7 do not match inside "^13^" or "^27^".
  // Other characters match themselves, including '.' and '^'.
  const Case cases[] = {
      {1, "^13^", false},  {13, "^13^", true},    {'a', ".a.^27^", true}, {27, ".a.^27^", true},
      {'b', ".a.^27^", false}, {3, "^13^", false}, {'.', "...", true},    {'^', ".^.", true},
      {-1, "^-1^", true},  {255, "^255^", true},  {2, "^27^", false},     {7, "^27^", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IN_CHS(c.key, c.set), c.want) << c.key << " in " << c.set;
  }
  EXPECT_EQ(PICT_C(3), "!!!");
  EXPECT_EQ(PICT_C(0), "");
  EXPECT_EQ(PICT_C("abcd"), "!!!!");
}

// A table of store documents with three indexes:
//   1 ARUKOD+RAKTAR, 2 RAKTAR+BIZ_SZAM, 3 RAKTAR+ARUKOD.
class IndexTest : public ::testing::Test {
 protected:
  // Each call builds a fresh rig and maps drive C to the temporary directory. It creates records 1
  // to 4 as A1/02, A3/01, A5/01 and A2/03, indexes them exclusively, then reopens the table shared
  // with orders 1 to 3.
  void Open(const std::string& script) {
    t_ = std::make_unique<InputRig>(script);
    data::Engine& db = t_->db;
    ASSERT_TRUE(paths_.Configure("C=" + dir_.path()).ok());
    ASSERT_TRUE(paths_.SetDefault("C:\\").ok());
    db.SetPaths(&paths_);
    ASSERT_TRUE(data::DbfTable::Create(dir_.File("bizt.dbf"), {{"RAKTAR", 'C', 2, 0},
                                                               {"BIZ_SZAM", 'C', 8, 0},
                                                               {"ARUKOD", 'C', 6, 0}})
                    .ok());
    ASSERT_TRUE(db.Use("BIZT", "", data::ShareMode::kExclusive).ok());
    const char* rows[][3] = {{"02", "00000001", "A1"}, {"01", "00000005", "A3"},
                             {"01", "00000003", "A5"}, {"03", "00000002", "A2"}};
    for (auto& r : rows) {
      ASSERT_TRUE(db.AppendBlank().ok());
      ASSERT_TRUE(db.ReplaceMany({{"RAKTAR", Value::Char(r[0])},
                                  {"BIZ_SZAM", Value::Char(r[1])},
                                  {"ARUKOD", Value::Char(r[2])}})
                      .ok());
    }
    ASSERT_TRUE(db.IndexOn("ARUKOD+RAKTAR", "bizt1").ok());
    ASSERT_TRUE(db.IndexOn("RAKTAR+BIZ_SZAM", "bizt2").ok());
    ASSERT_TRUE(db.IndexOn("RAKTAR+ARUKOD", "bizt3").ok());
    ASSERT_TRUE(db.CloseArea().ok());
    ASSERT_TRUE(db.Use("BIZT", "", data::ShareMode::kShared, {"bizt1", "bizt2", "bizt3"}).ok());
  }

  // ARUKOD is trimmed of its padding so it compares with the short codes of the cases.
  std::string Code() { return data::RTrim(t_->db.cur().Get("ARUKOD").value().str()); }

  qnb::testing::TempDir dir_;
  data::DosPaths paths_;
  std::unique_ptr<InputRig> t_;
};

TEST_F(IndexTest, SoftSeek) {
  Open("");
  data::Engine& db = t_->db;
  struct Case {
    const char* key;
    const char* at;  // "" the end
    bool found;
  };
  // The seeks run in order 1 (ARUKOD+RAKTAR). "A4" stops on the next key, A5, without being found.
  // "B" is past every key and ends at end of file.
  const Case cases[] = {{"A3", "A3", true}, {"A4", "A5", false}, {"A0", "A1", false}, {"B", "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Softseek is switched on before each call to show that SOFTSEEK turns it off again
    // afterwards.
    db.SetSoftseek(true);
    ASSERT_TRUE(SOFTSEEK(t_->rt, Value::Char(c.key)).ok());
    EXPECT_FALSE(db.softseek());
    EXPECT_EQ(db.cur().found(), c.found);
    EXPECT_EQ(db.cur().eof(), std::string(c.at).empty());
    if (!db.cur().eof()) {
      EXPECT_EQ(Code(), c.at);
    }
  }
}

TEST_F(IndexTest, ChoosesTheIndexByLeadingPartOfItsKey) {
  struct Case {
    int from;  // the controlling order before
    const char* request;
    int want;
  };
  // The request matches the leading part of a key, ignoring case. The current order is tried
  // before the others.
  const Case cases[] = {
      {1, "raktar+biz_szam", 2},
      {1, "RAKTAR", 2},  // the first order that fits
      {3, "raktar", 3},  // the current order first
      {2, "arukod", 1},
      {0, "Raktar+Arukod", 3},
      {2, "", 2},  // an empty request fits every key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.request) + " from order " + std::to_string(c.from));
    Open("");
    data::Engine& db = t_->db;
    ASSERT_TRUE(SETINDEXKE(t_->rt, c.from).ok());
    // Record 3 must stay current after the switch, so the operator does not lose their place.
    ASSERT_TRUE(db.Goto(3).ok());  // A5, store 01
    ASSERT_TRUE(SETINDEXKE(t_->rt, c.request).ok());
    EXPECT_EQ(db.cur().order(), c.want);
    EXPECT_EQ(db.cur().recno(), 3u);
    // A matching request must produce no diagnosis: row 0 stays blank and nothing beeps.
    EXPECT_EQ(t_->screen().RowText(0), std::string(80, ' ')) << "no diagnosis";
    EXPECT_EQ(t_->display->beeps, 0);
  }
}

TEST_F(IndexTest, RecordReadAgainInTheNewOrder) {
  Open("");
  data::Engine& db = t_->db;
  ASSERT_TRUE(db.Goto(3).ok());  // A5 / 01 / 00000003
  ASSERT_TRUE(SETINDEXKE(t_->rt, "raktar+biz_szam").ok());
  ASSERT_TRUE(db.Skip(1).ok());
  // After switching, Skip follows the new order. 01 00000005 comes after 01 00000003, so the next
  // record is A3 rather than record 4.
  EXPECT_EQ(Code(), "A3");  // 01 00000005 follows 01 00000003
}

TEST_F(IndexTest, UnknownKeyEndsWithAMessage) {
  // The waits of the diagnosis time out; Enter closes the message.
  Open("{WAIT 7000}{ENTER}");
  data::Engine& db = t_->db;
  ASSERT_TRUE(SETINDEXKE(t_->rt, 2).ok());
  data::Status s = SETINDEXKE(t_->rt, "szallito");
  EXPECT_EQ(s.kind(), data::ErrorKind::kNotFound);
  // An unknown key returns kNotFound, leaves order 2 in control and beeps three times. Row 0 and a
  // window show the table, the request and index keys.
  EXPECT_EQ(db.cur().order(), 2);
  EXPECT_EQ(t_->display->beeps, 3);
  EXPECT_EQ(t_->screen().RowText(0),
            data::PadRight("[BIZT] 03 [szallito] [RAKTAR+ARUKOD]", 80));
  EXPECT_NE(t_->FrameShowingCp852(data::PadRight("[BIZT] 01 [szallito] [ARUKOD+RAKTAR]", 70)),
            nullptr);
  EXPECT_NE(t_->FrameShowingCp852(Cp(" Nincs ilyen kulcsú index : szallito ")), nullptr);
}

TEST_F(IndexTest, ErrorsOfTheOrder) {
  Open("");
  // Order 4 is beyond the three indexes and fails. With no table open, a key request gives
  // kNotFound.
  EXPECT_FALSE(SETINDEXKE(t_->rt, 4).ok());
  ASSERT_TRUE(t_->db.CloseArea().ok());
  EXPECT_EQ(SETINDEXKE(t_->rt, "arukod").kind(), data::ErrorKind::kNotFound);
}

}  // namespace
}  // namespace qnb::foundation
