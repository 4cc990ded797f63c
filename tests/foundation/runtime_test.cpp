#include "foundation/runtime.h"

#include <gtest/gtest.h>

namespace qnb::foundation {
namespace {

struct CounterState {
  int calls = 0;
};

TEST(Runtime, ModuleStateLivesWithTheRuntime) {
  screen::ConsoleOptions opts;
  auto con = screen::Console::FromScript("", "test", std::move(opts));
  ASSERT_TRUE(con.ok());
  native::Native nat(**con);
  data::Engine db;
  Runtime rt(**con, nat, db);
  EXPECT_EQ(rt.State<CounterState>().calls, 0);
  rt.State<CounterState>().calls = 3;
  EXPECT_EQ(rt.State<CounterState>().calls, 3);
  EXPECT_EQ(&rt.db(), &db);
}

}  // namespace
}  // namespace qnb::foundation
