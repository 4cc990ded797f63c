/*
 * Tests the memory-variable store MemVars and its name helpers. The helpers covered are skeleton
 * matching with * and ?, keys made from a name's first ten characters upper-cased, and name
 * validation. The store tests cover public declarations, private variables tied to frames with
 * dynamic scope, Release, arrays shared by reference, stable Find pointers, listing through
 * Visible, and ClearPublics. Frames are opened with PushFrame and closed with PopFrame, or held by
 * the scoped MemVars::Frame. A private hides any same-named public or outer private until its
 * frame is popped.
 */
#include "data/memvars.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qnb::data {
namespace {

TEST(MatchSkeleton, Table) {
  struct Case {
    const char* skeleton;
    const char* name;
    bool match;
  };
  // In these cases * matches any run of characters, including none, and ? matches exactly one.
  // Case is ignored, and the pattern must cover the whole name. For example, "?_*" fails on
  // "PT_NEGATIV" because its second character is 'T', not '_'.
  const Case cases[] = {
      {"*", "T_PROGRAM", true},
      {"*", "", true},
      {"T_*", "T_PROGRAM", true},
      {"T_*", "T_", true},
      {"T_*", "PT_NYUGTA", false},
      {"t_*", "T_ANSI", true},  // case does not matter
      {"PT_*", "PT_NYUGTA", true},
      {"PT_*", "T_PT", false},
      {"?_*", "V_USR_ID", true},
      {"?_*", "PT_NEGATIV", false},
      {"T_???", "T_ABC", true},
      {"T_???", "T_AB", false},
      {"T_???", "T_ABCD", false},
      {"*_ID", "V_USR_ID", true},
      {"*_ID", "V_USR_IDX", false},
      {"*SR*", "V_USR_ID", true},
      {"*A*A*", "T_ANSI_BAT", true},
      {"*A*A*A*", "T_ANSI_BAT", false},
      {"T_ANSI", "T_ANSI", true},
      {"T_ANSI", "T_ANSI_S1", false},  // the whole name must match
      {"", "", true},
      {"", "X", false},
      {"**", "XY", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchSkeleton(c.skeleton, c.name), c.match)
        << "skeleton \"" << c.skeleton << "\" name \"" << c.name << "\"";
  }
}

TEST(MemVarNames, KeyIsFirstTenCharactersUpperCase) {
  // Only ten characters are kept: "w_partn_city" becomes "W_PARTN_CI".
  EXPECT_EQ(MemVarKey("t_program"), "T_PROGRAM");
  EXPECT_EQ(MemVarKey("w_partn_city"), "W_PARTN_CI");
  EXPECT_EQ(MemVarKey("W_PARTN_CITY_X"), "W_PARTN_CI");

  MemVars v;
  // The variable is stored under its key, so any name sharing the first ten characters, in any
  // case, reaches the same single variable.
  ASSERT_TRUE(v.Assign("w_partn_city", Value::Char("Győr")).ok());
  ASSERT_NE(v.Find("W_PARTN_CI"), nullptr);
  EXPECT_EQ(v.Find("W_Partn_Ci_anything")->str(), "Győr");
  EXPECT_EQ(v.Find("w_partn_city"), v.Find("W_PARTN_CI"));
  EXPECT_EQ(v.Visible().size(), 1u);
}

TEST(MemVarNames, InvalidNamesAreRefusedAndCreateNothing) {
  const char* bad[] = {"", "1ABC", "A B", "A-B", "ÁR", "X.Y"};
  MemVars v;
  // A frame is open so that a refused Assign would otherwise have created a private. The empty
  // Visible list afterwards shows that nothing was created in either scope.
  v.PushFrame();
  for (const char* name : bad) {
    SCOPED_TRACE(name);
    EXPECT_EQ(v.Assign(name, Value::Num(1)).kind(), ErrorKind::kInvalidArgument);
    EXPECT_EQ(v.DeclarePublic(name).kind(), ErrorKind::kInvalidArgument);
    EXPECT_EQ(v.DeclarePublic(name, Value::Num(1)).kind(), ErrorKind::kInvalidArgument);
    EXPECT_EQ(v.DeclarePrivate(name, Value::Num(1)).kind(), ErrorKind::kInvalidArgument);
  }
  EXPECT_TRUE(v.Visible().empty());
  EXPECT_TRUE(IsValidMemVarName("_X1"));
  EXPECT_TRUE(IsValidMemVarName("t_ansi_s1"));
}

TEST(MemVarsPublic, DeclaredWithoutValueHoldsFalseAndRedeclareKeepsValue) {
  MemVars v;
  // A public declared without a value holds logical false. Redeclaring it without a value keeps
  // the current value, while redeclaring with a value replaces it.
  ASSERT_TRUE(v.DeclarePublic("W_FLAG").ok());
  ASSERT_NE(v.Find("w_flag"), nullptr);
  EXPECT_TRUE(v.Find("w_flag")->is_logical());
  EXPECT_FALSE(v.Find("w_flag")->logical());

  ASSERT_TRUE(v.Assign("W_FLAG", Value::Num(5)).ok());
  ASSERT_TRUE(v.DeclarePublic("w_flag").ok());
  EXPECT_EQ(v.Find("W_FLAG")->num(), 5);

  ASSERT_TRUE(v.DeclarePublic("W_FLAG", Value::Char("x")).ok());
  EXPECT_EQ(v.Find("W_FLAG")->str(), "x");
  EXPECT_EQ(v.ScopeOf("W_FLAG"), VarScope::kPublic);
}

TEST(MemVarsPublic, AssignWithoutFrameCreatesPublic) {
  MemVars v;
  // With no frame open, Assign creates a public, and opening a frame does not hide it.
  ASSERT_TRUE(v.Assign("P_MP", Value::Num(1)).ok());
  EXPECT_EQ(v.ScopeOf("P_MP"), VarScope::kPublic);
  {
    MemVars::Frame f(v);
    EXPECT_EQ(v.Find("P_MP")->num(), 1);
  }
  EXPECT_TRUE(v.Exists("P_MP"));
}

// A private hides the public of the same name while its frame is open;
// assignments inside go to the private; popping brings the public back.
TEST(MemVarsPrivate, FrameHidesPublicAndPopRestoresIt) {
  MemVars v;
  ASSERT_TRUE(v.DeclarePublic("W_MNEM", Value::Char("public")).ok());
  {
    MemVars::Frame f(v);
    ASSERT_TRUE(v.DeclarePrivate("w_mnem", Value::Char("private")).ok());
    EXPECT_EQ(v.ScopeOf("W_MNEM"), VarScope::kPrivate);
    EXPECT_EQ(v.Find("W_MNEM")->str(), "private");
    ASSERT_TRUE(v.Assign("W_MNEM", Value::Char("changed")).ok());
    EXPECT_EQ(v.Find("W_MNEM")->str(), "changed");
    // A public redeclared now stays hidden behind the private.
    ASSERT_TRUE(v.DeclarePublic("W_MNEM", Value::Char("restored")).ok());
    EXPECT_EQ(v.Find("W_MNEM")->str(), "changed");
  }
  // The scoped Frame pops on leaving the block, bringing the depth back to 0.
  EXPECT_EQ(v.depth(), 0u);
  EXPECT_EQ(v.ScopeOf("W_MNEM"), VarScope::kPublic);
  EXPECT_EQ(v.Find("W_MNEM")->str(), "restored");
}

// Routines called later see their callers' privates; an inner private of
// the same name hides the outer one only until the inner frame ends.
TEST(MemVarsPrivate, DynamicScopeAcrossFrames) {
  MemVars v;
  v.PushFrame();  // caller
  ASSERT_TRUE(v.DeclarePrivate("SZTKOD", Value::Char("02")).ok());
  ASSERT_TRUE(v.DeclarePrivate("N", Value::Num(1)).ok());
  v.PushFrame();  // callee
  EXPECT_EQ(v.Find("SZTKOD")->str(), "02");
  // Assigning to an existing name writes to the nearest visible variable, here the caller's
  // private, and the change persists after the callee's frame pops.
  ASSERT_TRUE(v.Assign("SZTKOD", Value::Char("07")).ok());  // caller's private
  ASSERT_TRUE(v.DeclarePrivate("N", Value::Num(2)).ok());
  ASSERT_TRUE(v.Assign("LOCAL_ONLY", Value::Logical(true)).ok());  // new: callee's private
  EXPECT_EQ(v.ScopeOf("LOCAL_ONLY"), VarScope::kPrivate);
  EXPECT_EQ(v.Find("N")->num(), 2);
  v.PopFrame();
  EXPECT_EQ(v.Find("SZTKOD")->str(), "07");
  EXPECT_EQ(v.Find("N")->num(), 1);
  EXPECT_FALSE(v.Exists("LOCAL_ONLY"));
  v.PopFrame();
  EXPECT_FALSE(v.Exists("SZTKOD"));
  EXPECT_FALSE(v.Exists("N"));
  v.PopFrame();  // no frame: harmless
  EXPECT_EQ(v.depth(), 0u);
}

TEST(MemVarsPrivate, RedeclareInSameFrameReplacesAndNeedsFrame) {
  MemVars v;
  // Without a frame, DeclarePrivate is refused and creates nothing.
  EXPECT_EQ(v.DeclarePrivate("X", Value::Num(1)).kind(), ErrorKind::kInvalidArgument);
  EXPECT_FALSE(v.Exists("X"));
  MemVars::Frame f(v);
  // A private declared without a value is undefined, unlike a public, which holds false.
  // Redeclaring it in the same frame replaces it rather than adding a second one.
  ASSERT_TRUE(v.DeclarePrivate("X").ok());
  ASSERT_TRUE(v.Exists("X"));
  EXPECT_TRUE(v.Find("X")->is_undef());
  ASSERT_TRUE(v.DeclarePrivate("x", Value::Num(3)).ok());
  EXPECT_EQ(v.Find("X")->num(), 3);
  EXPECT_EQ(v.Visible().size(), 1u);
}

TEST(MemVarsRelease, UncoversHiddenVariable) {
  MemVars v;
  ASSERT_TRUE(v.DeclarePublic("A", Value::Num(1)).ok());
  MemVars::Frame f(v);
  ASSERT_TRUE(v.DeclarePrivate("A", Value::Num(2)).ok());
  // Release removes the nearest visible variable and uncovers the one it hid. It returns false
  // once no variable of that name is left.
  EXPECT_TRUE(v.Release("a"));
  EXPECT_EQ(v.Find("A")->num(), 1);
  EXPECT_TRUE(v.Release("A"));
  EXPECT_FALSE(v.Exists("A"));
  EXPECT_FALSE(v.Release("A"));
}

TEST(MemVars, ArraysAreSharedByReference) {
  MemVars v;
  ASSERT_TRUE(v.Assign("AFLD", Value::NewArray(2)).ok());
  // Assigning a copy of an array value shares its elements, so a write through BFLD shows in AFLD.
  ASSERT_TRUE(v.Assign("BFLD", *v.Find("AFLD")).ok());
  v.Find("BFLD")->array()[0] = Value::Char("ARUKOD");
  EXPECT_EQ(v.Find("AFLD")->array()[0].str(), "ARUKOD");
}

// Pointers from Find() survive the creation of many other variables and
// frames (interpreters keep them while evaluating).
TEST(MemVars, FindPointerStaysValid) {
  MemVars v;
  ASSERT_TRUE(v.Assign("KEEP", Value::Num(7)).ok());
  Value* keep = v.Find("KEEP");
  v.PushFrame();
  ASSERT_TRUE(v.DeclarePrivate("INNER", Value::Num(1)).ok());
  Value* inner = v.Find("INNER");
  // The loop adds 2000 publics and 20 more frames; the earlier pointers must still equal fresh
  // lookups afterwards.
  for (int i = 0; i < 2000; ++i) {
    ASSERT_TRUE(v.DeclarePublic("P" + std::to_string(i), Value::Num(i)).ok());
    if (i % 100 == 0) v.PushFrame();
  }
  EXPECT_EQ(keep, v.Find("KEEP"));
  EXPECT_EQ(keep->num(), 7);
  EXPECT_EQ(inner, v.Find("INNER"));
}

TEST(MemVars, VisibleListsEachNameOnceInCreationOrder) {
  MemVars v;
  ASSERT_TRUE(v.DeclarePublic("T_B", Value::Num(1)).ok());
  ASSERT_TRUE(v.DeclarePublic("V_X", Value::Num(2)).ok());
  ASSERT_TRUE(v.DeclarePublic("T_A", Value::Num(3)).ok());
  v.PushFrame();
  ASSERT_TRUE(v.DeclarePrivate("T_B", Value::Num(10)).ok());
  ASSERT_TRUE(v.DeclarePrivate("T_C", Value::Num(20)).ok());

  // Each listed item gives a name, a value pointer and a scope. A name hidden by a private appears
  // once, as the private, placed by that private's creation order.
  auto all = v.Visible("T_*");
  std::vector<std::string> names;
  for (const auto& e : all) names.push_back(e.name);
  // The private T_B was created after T_A, so it comes after it.
  EXPECT_EQ(names, (std::vector<std::string>{"T_A", "T_B", "T_C"}));
  EXPECT_EQ(all[1].value->num(), 10);
  EXPECT_EQ(all[1].scope, VarScope::kPrivate);
  EXPECT_EQ(all[0].scope, VarScope::kPublic);
  // The four visible names are T_B (private), V_X, T_A and T_C.
  EXPECT_EQ(v.Visible().size(), 4u);
  v.PopFrame();
  EXPECT_EQ(v.Visible("T_*").size(), 2u);
}

TEST(MemVars, ClearPublicsKeepsPrivates) {
  MemVars v;
  ASSERT_TRUE(v.DeclarePublic("A", Value::Num(1)).ok());
  MemVars::Frame f(v);
  ASSERT_TRUE(v.DeclarePrivate("B", Value::Num(2)).ok());
  // ClearPublics removes publics only; privates in open frames remain.
  v.ClearPublics();
  EXPECT_FALSE(v.Exists("A"));
  EXPECT_TRUE(v.Exists("B"));
}

}  // namespace
}  // namespace qnb::data
