// The text routines of fixed-width layouts, directly and through the
// routine registry as evaluated texts call them.
#include "foundation/strings.h"

#include <gtest/gtest.h>

#include <functional>

#include "data/engine.h"
#include "foundation/workfiles.h"
#include "native/native_rig.h"
#include "support/runtime_rig.h"

namespace qnb::foundation {
namespace {

using data::ErrorKind;
using data::Value;

// Renders a failed Result as "error: " and its text, so the number routines fit the same
// string-valued table as the plain ones and a failure shows what went wrong.
std::string Ok(const data::Result<std::string>& r) {
  return r.ok() ? *r : "error: " + r.error().ToString();
}

TEST(Strings, EdgeCases) {
  struct Case {
    const char* what;
    // Called inside the loop, so each routine runs with its row's label at hand for the failure
    // message.
    std::function<std::string()> got;
    std::string want;
  };
  // The expected strings show the layout rules. KOZEP_IG puts (9-4)/2 = 2 blanks before "wxyz" and
  // none after. MID3 starts the middle at width/2 minus half its length, so 80 and "ABCDE" give
  // 40-2 = 38 blanks. STRZERO's minus sign takes one of the width's columns. STR_T_LEV blanks the
  // decimals of a whole number.
  const Case cases[] = {
      {"PAD cuts", [] { return PAD("xyz", 2); }, "xy"},
      {"PAD pads", [] { return PAD("xyz", 5); }, "xyz  "},
      {"PAD to nothing", [] { return PAD("xyz", -1); }, ""},
      {"PADC keeps a longer text", [] { return PADC("xyz", "*", 2); }, "xyz"},
      {"PADC fills on the right", [] { return PADC("xyz", "*", 6); }, "xyz***"},
      {"LPADC fills on the left", [] { return LPADC("7", "0", 3); }, "007"},
      {"LPADC keeps a longer text", [] { return LPADC("1234", "0", 3); }, "1234"},
      {"CUT_L first part", [] { return CUT_L("x y z", " "); }, "x"},
      {"CUT_R after the first", [] { return CUT_R("x y z", " "); }, "y z"},
      {"CUT_RL before the last", [] { return CUT_RL("x y z", " "); }, "x y"},
      {"CUT_RR after the last", [] { return CUT_RR("x y z", " "); }, "z"},
      {"CUT_L without separator", [] { return CUT_L("xyz", " "); }, ""},
      {"CUT_R without separator", [] { return CUT_R("xyz", " "); }, ""},
      {"CUT_RR without separator", [] { return CUT_RR("xyz", " "); }, ""},
      {"CUTX_L without separator", [] { return CUTX_L("xyz", " "); }, "xyz"},
      {"CUTX_L with separator", [] { return CUTX_L("ab;cd", ";"); }, "ab"},
      {"CUT_R skips a long separator", [] { return CUT_R("a::b::c", "::"); }, "b::c"},
      {"CUT_RR skips a long separator", [] { return CUT_RR("a::b::c", "::"); }, "c"},
      {"CUT_RL with a long separator", [] { return CUT_RL("a::b::c", "::"); }, "a::b"},
      {"CUT_L empty separator", [] { return CUT_L("abc", ""); }, ""},
      {"STRZERO 5 in 4", [] { return Ok(STRZERO(5, 4)); }, "0005"},
      {"STRZERO -5 in 4", [] { return Ok(STRZERO(-5, 4)); }, "-005"},
      {"STRZERO 42 in 6.2", [] { return Ok(STRZERO(42, 6, 2)); }, "042.00"},
      {"STRZERO 0 in 3", [] { return Ok(STRZERO(0, 3)); }, "000"},
      {"STRZERO full width", [] { return Ok(STRZERO(123, 3)); }, "123"},
      {"STRZERO default width", [] { return Ok(STRZERO(Value::Num(7))); }, "0000000007"},
      {"STRZERO a field's width", [] { return Ok(STRZERO(Value::Num(7, 5, 1))); }, "007.0"},
      {"STR_T_LEV whole", [] { return Ok(STR_T_LEV(25, 5, 2)); }, "25   "},
      {"STR_T_LEV fraction", [] { return Ok(STR_T_LEV(12.5, 5, 2)); }, "12.50"},
      {"STR_T_LEV zero", [] { return Ok(STR_T_LEV(0, 5, 2)); }, " 0   "},
      {"STR_T_LEV no decimals", [] { return Ok(STR_T_LEV(27, 4, 0)); }, "  27"},
      {"KOZEP_IG centres", [] { return KOZEP_IG("wxyz", 9); }, "  wxyz"},
      {"KOZEP_IG too long", [] { return KOZEP_IG("wxyz", 3); }, "wxyz"},
      {"MID3 middle at 38-42", [] { return MID3("", "ABCDE", "", 80); },
       std::string(38, ' ') + "ABCDE" + std::string(37, ' ')},
      {"MID3 three parts", [] { return MID3("L", "MM", "R", 10); }, "L   MM   R"},
      {"MID3 long left text", [] { return MID3(std::string(8, 'x'), "", "R", 10); }, "xxxxxxxx R"},
      {"MID3 too much", [] { return MID3("abcdef", "gh", "ijk", 8); }, "abcdefghijk"},
  };
  // A failing row reports its label.
  for (const Case& c : cases) EXPECT_EQ(c.got(), c.want) << c.what;
}

// A number too wide fails with kOverflow, and the message carries the number itself.
TEST(Strings, NumbersThatDoNotFitAreRefused) {
  auto z = STRZERO(12345, 3);
  ASSERT_FALSE(z.ok());
  EXPECT_EQ(z.error().kind, ErrorKind::kOverflow);
  EXPECT_NE(z.error().message.find("12345"), std::string::npos) << z.error().message;
  // 1000 with two decimals needs at least 7 columns, more than the 5 given.
  EXPECT_EQ(STR_T_LEV(1000, 5, 2).error().kind, ErrorKind::kOverflow);
  // A text argument is refused as a type error rather than converted.
  EXPECT_EQ(STRZERO(Value::Char("5")).error().kind, ErrorKind::kType);
}

// A Runtime on a headless console with the routines registered.
struct Rt : qnb::testing::RuntimeRig {
  Runtime& rt;
  // This registration is what lets the evaluated-text test below call PAD, CUT_RR and the rest
  // through db.Eval.
  Rt() : RuntimeRig("", native::testing::NativeSetup()), rt(r()) { RegisterWorkFileRoutines(rt); }
};

TEST(Strings, MID3ReadsTheLineWidth) {
  Rt r;
  // With no LL_SIZE the width is 80: "T" gets 40 blanks before it and 39 after.
  EXPECT_EQ(MID3(r.rt, "", "T", "").size(), 40u + 1u + 39u) << "80 without LL_SIZE";
  ASSERT_TRUE(r.rt.vars().Assign(kVarLineWidth, Value::Num(20)).ok());
  // A width of 20 leaves 18 blanks between the two one-character sides.
  EXPECT_EQ(MID3(r.rt, "a", "", "b"), "a" + std::string(18, ' ') + "b");
  ASSERT_TRUE(r.rt.vars().Assign(kVarLineWidth, Value::Char("x")).ok());
  EXPECT_EQ(MID3(r.rt, "", "", "b").size(), 80u) << "a non-numeric LL_SIZE counts as absent";
}

TEST(Strings, SayTextWritesRowsWithMarkup) {
  Rt r;
  // Rows go down from row 3, each starting at column 5.
  ASSERT_TRUE(SAY_TEXT(r.rt, 3, 5, {"one", "t$1wo", "three"}).ok());
  const screen::Screen& s = r.screen();
  EXPECT_EQ(s.RowText(3).substr(5, 5), "one  ");
  EXPECT_EQ(s.RowText(4).substr(5, 5), "two  ") << "markup codes take no cell";
  EXPECT_EQ(s.RowText(5).substr(5, 5), "three");
  // The cursor is left at the start column of the last row written.
  EXPECT_EQ(s.cursor_row(), 5);
  EXPECT_EQ(s.cursor_col(), 5);

  // 21 rows are refused as a whole, before anything is drawn, so row 0 stays blank.
  auto too_many = SAY_TEXT(r.rt, 0, 0, std::vector<std::string>(21, "x"));
  EXPECT_EQ(too_many.kind(), ErrorKind::kInvalidArgument);
  EXPECT_EQ(s.RowText(0).substr(0, 1), " ") << "nothing written";
}

TEST(Strings, EvaluatedTextsCallTheRegisteredForms) {
  Rt r;
  struct Case {
    const char* text;
    std::string want;
  };
  const Case cases[] = {
      {"CUT_RR('x y z', ' ')", "z"},     {"CUTX_L('abc', '/')", "abc"},
      {"PAD('xyz', 5) + '|'", "xyz  |"}, {"LPADC('7', '0', 3)", "007"},
      {"STR_T_LEV(25, 5, 2)", "25   "},  {"KOZEP_IG('ab', 6)", "  ab"},
      {"STRZERO(-5, 4)", "-005"},
  };
  for (const Case& c : cases) {
    // Each text goes through the engine's evaluator, which reaches the registered routines by
    // name.
    auto v = r.db.Eval(c.text);
    ASSERT_TRUE(v.ok()) << c.text << ": " << v.error().ToString();
    EXPECT_EQ(v->str(), c.want) << c.text;
  }
  // A number where CUT_L wants text fails, and the message names the routine.
  auto bad = r.db.Eval("CUT_L(1, ' ')");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().message.find("CUT_L"), std::string::npos) << bad.error().message;
  // The overflow kind survives the trip through the evaluator.
  auto wide = r.db.Eval("STR_T_LEV(123456, 5, 2)");
  ASSERT_FALSE(wide.ok());
  EXPECT_EQ(wide.error().kind, ErrorKind::kOverflow);
}

}  // namespace
}  // namespace qnb::foundation
