/*
 * Builds a Runtime from a console made from an empty script, a Native on that console and a data
 * engine. It then checks two things: state kept per type through State<T>() starts
 * default-constructed and lasts across calls, and one RegisterAllRoutines call fills a registry
 * that Call can use to run each layer's routines by name.
 */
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
  // Assigning through the returned reference sticks, so State hands back the stored object each
  // time.
  rt.State<CounterState>().calls = 3;
  EXPECT_EQ(rt.State<CounterState>().calls, 3);
  // The runtime refers to the caller's engine, as the matching addresses show.
  EXPECT_EQ(&rt.db(), &db);
}

}  // namespace
}  // namespace qnb::foundation

#include "foundation/routines.h"

namespace qnb::foundation {
namespace {

// Every layer's routines are reachable by name after the one registration,
// and an evaluated text can call them.
TEST(Runtime, AllRoutinesRegisteredOnce) {
  auto con = screen::Console::FromScript("", "test", screen::ConsoleOptions{});
  ASSERT_TRUE(con.ok());
  native::Native nat(**con);
  data::Engine db;
  Runtime rt(**con, nat, db);
  data::RoutineRegistry registry;
  RegisterAllRoutines(rt, registry);
  for (const char* name : {"HUPPER", "CCC_KER", "WMESS", "RGB_SAY", "GETNUM", "MU_PAGE", "TAKAR1",
                           "DBFS_ALAP", "PADC", "DB_ERROR", "OPEN_ERROR"})
    EXPECT_NE(registry.Find(name), nullptr) << name;
  std::vector<data::Value> args = {data::Value::Char("xyz"), data::Value::Char("*"),
                                   data::Value::Num(5)};
  // PADC fills "xyz" on the right with "*" up to width 5, which adds two stars.
  auto r = registry.Call("PADC", args);
  ASSERT_TRUE(r.ok()) << r.status().ToString();
  EXPECT_EQ(r->str(), "xyz**");
}

}  // namespace
}  // namespace qnb::foundation
