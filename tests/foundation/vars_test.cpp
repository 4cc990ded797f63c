#include "foundation/vars.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/runtime_rig.h"

namespace qnb::foundation {
namespace {

using data::Value;
using data::VarScope;

struct VarsRig : qnb::testing::RuntimeRig {
  VarsRig() : RuntimeRig("") {}
  data::MemVars& vars() { return r().vars(); }
  // The visible X as text, "<none>" when there is none.
  std::string Visible() { return VarText(r(), "X", "<none>"); }
};

// The three writes differ once a routine frame is open or a private hides
// the public: where the value lands, and what is left when the frame goes.
TEST(Vars, TheThreeWritesLandWhereTheirNamesSay) {
  enum Setup { kNothing, kFrameOpen, kPrivateHidesPublic };
  using Write = void (*)(Runtime&, std::string_view, Value);
  struct Case {
    const char* what;
    Write write;
    Setup setup;
    VarScope scope;         // of the visible X after the write
    const char* visible;    // the visible X after the write
    const char* after_pop;  // the visible X once the frame is gone
  };
  const Case cases[] = {
      {"assign, nothing", AssignVar, kNothing, VarScope::kPublic, "new", "new"},
      {"assign, frame open", AssignVar, kFrameOpen, VarScope::kPrivate, "new", "<none>"},
      {"assign, private", AssignVar, kPrivateHidesPublic, VarScope::kPrivate, "new", "pub"},
      {"assign or public, nothing", AssignOrCreatePublic, kNothing, VarScope::kPublic, "new",
       "new"},
      {"assign or public, frame open", AssignOrCreatePublic, kFrameOpen, VarScope::kPublic, "new",
       "new"},
      {"assign or public, private", AssignOrCreatePublic, kPrivateHidesPublic, VarScope::kPrivate,
       "new", "pub"},
      {"public, nothing", DeclarePublicVar, kNothing, VarScope::kPublic, "new", "new"},
      {"public, frame open", DeclarePublicVar, kFrameOpen, VarScope::kPublic, "new", "new"},
      {"public, private", DeclarePublicVar, kPrivateHidesPublic, VarScope::kPrivate, "priv", "new"},
  };
  for (const Case& c : cases) {
    VarsRig r;
    if (c.setup == kPrivateHidesPublic) {
      ASSERT_TRUE(r.vars().DeclarePublic("X", Value::Char("pub")).ok());
    }
    r.vars().PushFrame();
    if (c.setup == kPrivateHidesPublic) {
      ASSERT_TRUE(r.vars().DeclarePrivate("X", Value::Char("priv")).ok());
    }
    if (c.setup == kNothing) r.vars().PopFrame();
    c.write(r.r(), "X", Value::Char("new"));
    EXPECT_EQ(r.vars().ScopeOf("X"), c.scope) << c.what;
    EXPECT_EQ(r.Visible(), c.visible) << c.what;
    r.vars().PopFrame();
    EXPECT_EQ(r.Visible(), c.after_pop) << c.what;
  }
}

TEST(Vars, ReadsGiveTheEmptyValueOfWhatWasAsked) {
  VarsRig r;
  Runtime& rt = r.r();
  DeclarePublicVar(rt, "T", Value::Char("abc"));
  DeclarePublicVar(rt, "N", Value::Num(12.5));
  DeclarePublicVar(rt, "L", Value::Logical(true));
  EXPECT_EQ(VarText(rt, "T"), "abc");
  EXPECT_EQ(VarText(rt, "N"), "");
  EXPECT_EQ(VarText(rt, "MISSING", ".dbf"), ".dbf");
  EXPECT_EQ(VarText(rt, "N", ".dbf"), ".dbf");
  ASSERT_NE(FindVarText(rt, "T"), nullptr);
  EXPECT_EQ(*FindVarText(rt, "T"), "abc");
  EXPECT_EQ(FindVarText(rt, "N"), nullptr);
  EXPECT_EQ(VarNum(rt, "N"), 12.5);
  EXPECT_EQ(VarNum(rt, "T"), 0);
  EXPECT_EQ(VarNum(rt, "MISSING"), 0);
  EXPECT_TRUE(VarFlag(rt, "L"));
  EXPECT_FALSE(VarFlag(rt, "T"));
  EXPECT_FALSE(VarFlag(rt, "MISSING"));
  EXPECT_TRUE(VarValue(rt, "MISSING").is_undef());
  EXPECT_EQ(VarValue(rt, "N").num(), 12.5);
}

}  // namespace
}  // namespace qnb::foundation
