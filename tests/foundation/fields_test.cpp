#include "foundation/fields.h"

#include <gtest/gtest.h>

#include "net_rig.h"

namespace qnb::foundation {
namespace {

using data::Value;
using testing::NetRig;

// A field that cannot be read, or holds another type, reads as the empty
// value of what was asked for.
TEST(Fields, ReadsOfTheCurrentRecord) {
  NetRig rig;
  rig.MakeTable("t.dbf", {{"KOD", 'C', 4, 0}, {"N", 'N', 7, 2}},
                {{Value::Char("A1"), Value::Num(12.5)}});
  ASSERT_TRUE(rig.db.Use("C:\\T", "", data::ShareMode::kShared).ok());
  ASSERT_TRUE(rig.db.GoTop().ok());
  Runtime& rt = rig.r();
  EXPECT_EQ(FieldText(rt, "KOD"), "A1  ");
  EXPECT_EQ(FieldNum(rt, "N"), 12.5);
  EXPECT_EQ(FieldValue(rt, "N").num(), 12.5);
  EXPECT_EQ(FieldText(rt, "N"), "");
  EXPECT_EQ(FieldNum(rt, "KOD"), 0);
  EXPECT_TRUE(FieldValue(rt, "NINCS").is_undef());
  EXPECT_EQ(FieldText(rt, "NINCS"), "");
  EXPECT_EQ(FieldNum(rt, "NINCS"), 0);
}

}  // namespace
}  // namespace qnb::foundation
