#include "invoice/totals.h"

#include <gtest/gtest.h>

#include "foundation/net_rig.h"

namespace qnb::invoice {
namespace {

using data::Value;
using foundation::testing::NetRig;

// The totals of an invoice: seventeen publics, declared once, set to 0 by
// SUM_V_INI whenever it is called by name (start-up, every posting).
TEST(Totals, DeclaredThenSetTo0ByName) {
  NetRig rig;
  foundation::Runtime& rt = rig.r();
  ASSERT_EQ(TotalNames().size(), 17u);
  ASSERT_TRUE(rt.vars().DeclarePublic("SUM_ADO3", Value::Num(5)).ok());
  DeclareTotals(rt);
  EXPECT_EQ(rt.vars().Find("SUM_ADO3")->num(), 5) << "a declared total keeps its value";
  data::RoutineRegistry reg;
  RegisterTotalRoutines(rt, reg);
  std::vector<Value> none;
  ASSERT_TRUE(reg.Call("SUM_V_INI", none).ok());
  for (const std::string& n : TotalNames()) {
    ASSERT_NE(rt.vars().Find(n), nullptr) << n;
    EXPECT_EQ(rt.vars().Find(n)->DebugString(), Value::Num(0).DebugString()) << n;
    EXPECT_EQ(rt.vars().ScopeOf(n), data::VarScope::kPublic) << n;
  }
}

}  // namespace
}  // namespace qnb::invoice
