#include "shell/login.h"

#include <gtest/gtest.h>

#include "shell/kodol.h"
#include "shell_rig.h"

namespace qnb::shell {
namespace {

using data::Value;
using testing::ShellRig;

TEST(Site, ContainmentAndSiteValues) {
  EXPECT_TRUE(SiteIn("PD", "KV-PD-LW"));
  EXPECT_TRUE(SiteIn("", "PD"));
  EXPECT_TRUE(SiteIn("V-P", "KV-PD-LW"));
  EXPECT_FALSE(SiteIn("XY", "KV-PD-LW"));
  ShellRig s("");
  auto& v = s.rig.r().vars();
  (void)v.DeclarePublic("V_USR_ID", Value::Char("KV"));
  (void)v.DeclarePublic("V_ALK_P0", Value::Char("p0"));
  (void)v.DeclarePublic("V_USR_NV", Value::Num(3));
  EXPECT_EQ(MEM_VKT(s.rig.r()), "KV");
  EXPECT_EQ(MEM_VKT(s.rig.r(), "id"), "KV");
  EXPECT_EQ(MEM_VKT(s.rig.r(), "P0"), "p0");
  EXPECT_EQ(MEM_VKT(s.rig.r(), "nv"), "");  // not a text
  EXPECT_EQ(MEM_VKT(s.rig.r(), "xx"), "");
  EXPECT_EQ(TK_OPERATO(s.rig.r()), "0001");
}

struct RightCase {
  std::string function;
  Value level;
  bool allowed;
};

// The level rule: exclusive functions admit the equal digit or a letter
// worth at least the requirement; the others admit digits not below it and
// every letter. A level that is not a text (no login) admits nothing.
TEST(Rights, LevelRule) {
  const std::vector<RightCase> cases = {
      {"0011", Value::Char("K"), true},  {"0012", Value::Char("K"), true},
      {"0013", Value::Char("K"), false}, {"0011", Value::Char("2"), false},
      {"0012", Value::Char("2"), true},  {"0015", Value::Char("3"), false},
      {"0015", Value::Char("5"), true},  {"0015", Value::Char("7"), true},
      {"0015", Value::Char("K"), true},  {"0015", Value::Num(0), false},
      {"0099", Value::Num(0), true},  // no row: free
  };
  std::string script;
  for (const RightCase& c : cases)
    if (!c.allowed) script += "{ENTER}";
  ShellRig s(script);
  s.site = "KV";
  s.rights = {{"0011", "1", true}, {"0012", "2", true}, {"0013", "3", true}, {"0015", "5", false}};
  s.Build();
  ASSERT_TRUE(s.rig.paths.SetWorkDirectory("C:\\work").ok());
  (void)s.rig.r().vars().DeclarePublic("V_USR_ID", Value::Char("KV"));
  for (const RightCase& c : cases) {
    EXPECT_EQ(JOG_FUNKCI(s.rig.r(), c.function, c.level), c.allowed)
        << c.function << " level " << c.level.DebugString();
    EXPECT_EQ(s.rig.r().db().FindAlias("JOGOK"), 0);
  }
}

TEST(Rights, ExclusiveRefusalNamesTheRequiredLevel) {
  ShellRig s("{UNTIL Ez a funkció kizárólag a 3 - szintű felhasználó joga !}{ENTER}");
  s.site = "KV";
  s.rights = {{"0013", "3", true}};
  s.Build();
  ASSERT_TRUE(s.rig.paths.SetWorkDirectory("C:\\work").ok());
  (void)s.rig.r().vars().DeclarePublic("V_USR_ID", Value::Char("KV"));
  int code =
      testing::ExitCode([&] { EXPECT_FALSE(JOG_FUNKCI(s.rig.r(), "0013", Value::Char("K"))); });
  EXPECT_EQ(code, -1);  // the message was met and closed
}

}  // namespace
}  // namespace qnb::shell
