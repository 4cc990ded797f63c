#include "foundation/table_place.h"

#include <gtest/gtest.h>

#include "foundation/errors.h"
#include "foundation/fields.h"
#include "net_rig.h"

namespace qnb::foundation {
namespace {

using data::Value;
using testing::NetRig;

// C:\T.DBF (KOD C 4, N N 5) with the codes D, B, A, C in record order and
// the index t1 on KOD, open in area 2 in natural order; area 1 is empty and
// selected.
void MakeT(NetRig& rig) {
  std::vector<std::vector<Value>> rows;
  int n = 0;
  for (const char* k : {"D", "B", "A", "C"}) rows.push_back({Value::Char(k), Value::Num(++n)});
  rig.MakeTable("t.dbf", {{"KOD", 'C', 4, 0}, {"N", 'N', 5, 0}}, rows);
  rig.MakeIndex("t.dbf", "KOD", "t1.ntx");
  ASSERT_TRUE(rig.db.Select(2).ok());
  ASSERT_TRUE(rig.db.Use("C:\\T", "T", data::ShareMode::kShared, {"C:\\T1"}).ok());
  ASSERT_TRUE(rig.db.SetOrder(0).ok());
  ASSERT_TRUE(rig.db.Select(1).ok());
}

TEST(TablePlace, AreaGuardSelectsTheAreaAgainOnce) {
  NetRig rig;
  ASSERT_NO_FATAL_FAILURE(MakeT(rig));
  {
    AreaGuard guard(rig.r());
    ASSERT_TRUE(rig.db.Select(2).ok());
    EXPECT_TRUE(guard.Restore().ok());
    EXPECT_EQ(rig.db.current(), 1);
    // Restored once: neither a second Restore nor the end selects again.
    ASSERT_TRUE(rig.db.Select(2).ok());
    EXPECT_TRUE(guard.Restore().ok());
    EXPECT_EQ(rig.db.current(), 2);
  }
  EXPECT_EQ(rig.db.current(), 2);
  {
    AreaGuard guard(rig.r());
    ASSERT_TRUE(rig.db.Select(1).ok());
  }
  EXPECT_EQ(rig.db.current(), 2) << "put back when it goes";
}

// The table goes back to its order and record, read again; the caller's
// selected area stays.
TEST(TablePlace, PlaceGuardPutsTheTableBackAndKeepsTheCallersArea) {
  NetRig rig;
  ASSERT_NO_FATAL_FAILURE(MakeT(rig));
  data::Engine& db = rig.db;
  ASSERT_TRUE(db.Select(2).ok());
  ASSERT_TRUE(db.SetOrder(1).ok());
  ASSERT_TRUE(db.Goto(2).ok());  // B
  {
    PlaceGuard guard(rig.r());
    EXPECT_EQ(guard.place().area, 2);
    EXPECT_EQ(guard.place().order, 1);
    EXPECT_EQ(guard.place().recno, 2u);
    ASSERT_TRUE(db.SetOrder(0).ok());
    ASSERT_TRUE(db.GoBottom().ok());
    ASSERT_TRUE(db.Select(1).ok());
  }
  EXPECT_EQ(db.current(), 1);
  EXPECT_EQ(db.area(2).order(), 1);
  EXPECT_EQ(db.area(2).recno(), 2u);
  ASSERT_TRUE(db.Select(2).ok());
  EXPECT_EQ(FieldText(rig.r(), "KOD"), "B   ");
  ASSERT_TRUE(db.Skip(1).ok());
  EXPECT_EQ(FieldText(rig.r(), "KOD"), "C   ") << "in KOD order again";

  // Restored explicitly: the end does not move the table again.
  {
    PlaceGuard guard(rig.r());
    ASSERT_TRUE(db.GoTop().ok());  // A
    EXPECT_TRUE(guard.Restore().ok());
    EXPECT_EQ(FieldText(rig.r(), "KOD"), "C   ");
    ASSERT_TRUE(db.GoTop().ok());
  }
  EXPECT_EQ(FieldText(rig.r(), "KOD"), "A   ");

  // A table closed meanwhile: nothing to put back, the caller's area kept.
  {
    PlaceGuard guard(rig.r());
    ASSERT_TRUE(db.CloseArea(2).ok());
    ASSERT_TRUE(db.Select(1).ok());
    EXPECT_TRUE(guard.Restore().ok());
    EXPECT_EQ(db.current(), 1);
  }
}

// GiveBack leaves the table's area selected; a place past the end is past
// the end again, and an empty place changes nothing.
TEST(TablePlace, GiveBackSelectsAndPlaces) {
  NetRig rig;
  ASSERT_NO_FATAL_FAILURE(MakeT(rig));
  data::Engine& db = rig.db;
  ASSERT_TRUE(db.Select(2).ok());
  ASSERT_TRUE(db.SetOrder(1).ok());
  ASSERT_TRUE(db.GoBottom().ok());
  ASSERT_TRUE(db.Skip(1).ok());
  ASSERT_TRUE(db.cur().eof());
  const TablePlace end = PlaceOf(db, 2);
  EXPECT_EQ(end.recno, 5u);
  ASSERT_TRUE(db.SetOrder(0).ok());
  ASSERT_TRUE(db.GoTop().ok());
  ASSERT_TRUE(db.Select(1).ok());
  EXPECT_TRUE(GiveBack(db, end).ok());
  EXPECT_EQ(db.current(), 2);
  EXPECT_EQ(db.cur().order(), 1);
  EXPECT_TRUE(db.cur().eof());

  EXPECT_EQ(PlaceOf(db, 0).area, 0);
  ASSERT_TRUE(db.Select(1).ok());
  EXPECT_TRUE(GiveBack(db, PlaceOf(db, 0)).ok());
  EXPECT_EQ(db.current(), 1);
}

// A restore that fails is never dropped: the guard (when it goes) and
// PutBack hand it to the error handlers, and the diagnosis names the
// routine and line that made the guard or called PutBack.
TEST(TablePlace, AFailedRestoreReachesTheErrorHandlers) {
  {
    NetRig rig;
    ASSERT_NO_FATAL_FAILURE(MakeT(rig));
    ASSERT_TRUE(rig.db.Select(2).ok());
    ASSERT_TRUE(rig.db.SetOrder(1).ok());
    int line = 0;
    int code = testing::ExitCode([&] {
      line = __LINE__ + 1;
      PlaceGuard guard(rig.r());
      ASSERT_TRUE(rig.db.SetIndex({}).ok());  // the order it kept is gone
    });
    EXPECT_EQ(code, kHandlerExitCode);
    EXPECT_EQ(rig.Row(0), "Proc TestBody line " + std::to_string(line) + ", no index order 1");
  }
  {
    NetRig rig;
    ASSERT_NO_FATAL_FAILURE(MakeT(rig));
    const TablePlace place{2, 3, 1};  // T has one index
    const int line = __LINE__ + 1;
    int code = testing::ExitCode([&] { PutBack(rig.r(), place); });
    EXPECT_EQ(code, kHandlerExitCode);
    EXPECT_EQ(rig.Row(0), "Proc TestBody line " + std::to_string(line) + ", no index order 3");
  }
}

}  // namespace
}  // namespace qnb::foundation
