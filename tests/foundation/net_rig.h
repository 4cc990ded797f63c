// A Runtime on a headless console (the shared runtime rig) for the tests of
// the network routines and the error handlers: drive C on a fresh temporary
// directory, keys from a script on a fake clock that moves the program clock
// (data::Clock) with it, so retry deadlines pass without real waiting, an
// environment of the test's choosing, and an exit that throws instead of
// ending the process.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/clock.h"
#include "data/codepage.h"
#include "data/dbf.h"
#include "data/engine.h"
#include "data/paths.h"
#include "foundation/runtime.h"
#include "support/cp852.h"
#include "support/exit_code.h"
#include "support/linked_clock.h"
#include "support/runtime_rig.h"
#include "support/tables.h"

namespace qnb::foundation::testing {

// Code page 852 bytes of UTF-8 literals; the console's exit function throws
// Ended instead of ending the process.
using ::qnb::testing::Cp;
using ::qnb::testing::Ended;
using ::qnb::testing::ExitCode;
using ::qnb::testing::LinkedClock;

struct NetRig : ::qnb::testing::RuntimeRig {
  // The default script lets time pass in every timed wait and gives no key.
  explicit NetRig(const std::string& script = "{WAIT 90000000}") {
    db.SetDeleted(true);
    data::ClockReading noon;
    noon.jdn = data::JdnFromYmd(2026, 5, 4);
    noon.hour = 12;
    data::Clock::Instance().SetFixed(noon);
    Setup s;
    s.link_program_clock = true;
    s.record_frames = false;
    s.speaker_on_clock = false;
    StartRuntime(script, std::move(s));
  }
  ~NetRig() { data::Clock::Instance().UseSystemTime(); }

  // A screen row as UTF-8, trailing blanks dropped.
  std::string Row(int row) { return data::RTrim(data::Cp852ToUtf8(screen().RowText(row))); }

  // Creates a table (host path under the root) with `rows` records, each a
  // list of field values in field order.
  void MakeTable(const std::string& rel, const std::vector<data::FieldSpec>& fields,
                 const std::vector<std::vector<data::Value>>& rows = {}) {
    ASSERT_TRUE(data::DbfTable::Create(Host(rel), fields).ok()) << rel;
    if (rows.empty()) return;
    data::Engine e;
    e.SetPaths(&paths);
    ASSERT_TRUE(e.Use("C:\\" + rel, "", data::ShareMode::kExclusive).ok());
    ASSERT_NO_FATAL_FAILURE(::qnb::testing::AppendRows(e, rows, rel));
    EXPECT_TRUE(e.CloseAll().ok());
  }
  // Builds an index on `expr` over a table (both host paths under the root).
  void MakeIndex(const std::string& table, const std::string& expr, const std::string& ntx) {
    data::Engine e;
    e.SetPaths(&paths);
    ASSERT_TRUE(e.Use("C:\\" + table, "", data::ShareMode::kExclusive).ok());
    data::Status s = e.IndexOn(expr, "C:\\" + ntx);
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_TRUE(e.CloseAll().ok());
  }
};

}  // namespace qnb::foundation::testing
