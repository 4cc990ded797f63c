#include "foundation/fields.h"

#include <gtest/gtest.h>

#include "data/fault_fs.h"
#include "foundation/errors.h"
#include "net_rig.h"
#include "support/scoped_file_system.h"
#include "support/tables.h"
#include "support/temp_dir.h"

namespace qnb::foundation {
namespace {

using data::Value;
using testing::ExitCode;
using testing::NetRig;

// C:\T.DBF: KOD C 4, N N 7.2, D D; record 1 "A1", 12.5, 2024-03-28 and
// record 2 "B2", 3, empty; open shared, on record 1.
void MakeT(NetRig& rig) {
  rig.MakeTable("t.dbf", {{"KOD", 'C', 4, 0}, {"N", 'N', 7, 2}, {"D", 'D', 8, 0}},
                {{Value::Char("A1"), Value::Num(12.5), Value::Date(data::JdnFromYmd(2024, 3, 28))},
                 {Value::Char("B2"), Value::Num(3), Value::Date(data::kEmptyDate)}});
  ASSERT_TRUE(rig.db.Use("C:\\T", "", data::ShareMode::kShared).ok());
  ASSERT_TRUE(rig.db.GoTop().ok());
}

// A field of another type reads as the empty value of what was asked for.
TEST(Fields, ReadsOfTheCurrentRecord) {
  NetRig rig;
  ASSERT_NO_FATAL_FAILURE(MakeT(rig));
  Runtime& rt = rig.r();
  EXPECT_EQ(FieldText(rt, "KOD"), "A1  ");
  EXPECT_EQ(FieldNum(rt, "N"), 12.5);
  EXPECT_EQ(FieldValue(rt, "N").num(), 12.5);
  EXPECT_EQ(FieldText(rt, "N"), "");
  EXPECT_EQ(FieldNum(rt, "KOD"), 0);
  ASSERT_TRUE(rig.db.Skip(5).ok());  // past the end: empty values
  EXPECT_EQ(FieldText(rt, "KOD"), "    ");
  EXPECT_EQ(FieldNum(rt, "N"), 0);
}

// A field that cannot be read is never blank or 0 for the plain readers:
// the error handlers end the program, the diagnosis naming the routine, the
// table, the record and the field.
TEST(Fields, PlainReadOfAnUnreadableFieldEndsWithTheDiagnosis) {
  struct Case {
    const char* field;
    const char* bytes;  // written over the field of record 2; none: not garbled
    const char* want;   // in the diagnosis
  } cases[] = {
      {"N", "*******", "field N of record 2 of T cannot be read: numeric field N holds asterisks"},
      {"N", "1,5", "field N of record 2 of T cannot be read: numeric field N holds \"1,5\""},
      {"D", "20241399", "field D of record 2 of T cannot be read: date field D holds"},
      {"NINCS", nullptr, "no field NINCS in T"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    NetRig rig;
    ASSERT_NO_FATAL_FAILURE(MakeT(rig));
    if (c.bytes) {
      ASSERT_NO_FATAL_FAILURE(::qnb::testing::GarbleField(rig.Host("t.dbf"), 2, c.field, c.bytes));
    }
    ASSERT_TRUE(rig.db.Goto(2).ok());
    const int line = __LINE__ + 1;
    int code = ExitCode([&] { (void)FieldNum(rig.r(), c.field); });
    EXPECT_EQ(code, kHandlerExitCode);
    std::string diagnosis;
    for (int r = 0; r < 3; ++r) diagnosis += rig.screen().RowText(r);
    EXPECT_NE(diagnosis.find(c.want), std::string::npos) << diagnosis;
    EXPECT_EQ(diagnosis.rfind("Proc TestBody line " + std::to_string(line) + ", ", 0), 0u)
        << diagnosis;
  }
}

// The checked readers stop with a message naming the table, record and
// field, and what the step does instead.
TEST(Fields, CheckedReadsStopWithTheMessage) {
  NetRig rig(
      "{UNTIL T tábla 2. rekordjának N mezője nem olvasható !}{UNTIL semmi sem változott}"
      "{ENTER}{UNTIL T tábla 2. rekordjának N mezője}{ENTER}");
  ASSERT_NO_FATAL_FAILURE(MakeT(rig));
  Runtime& rt = rig.r();
  ASSERT_NO_FATAL_FAILURE(::qnb::testing::GarbleField(rig.Host("t.dbf"), 2, "N", "**"));
  const std::string tail = testing::Cp("semmi sem változott");
  EXPECT_TRUE(FieldsReadable(rt, {}, tail)) << "record 1 reads";
  EXPECT_EQ(ReadField(rt, "N", tail)->num(), 12.5);
  ASSERT_TRUE(rig.db.Goto(2).ok());
  EXPECT_TRUE(FieldsReadable(rt, {"KOD", "D"}, tail)) << "the fields named read";
  int code = ExitCode([&] {
    EXPECT_FALSE(FieldsReadable(rt, {}, tail));
    EXPECT_FALSE(ReadField(rt, "N", tail).has_value());
  });
  EXPECT_EQ(code, -1) << "both messages shown and answered";
}

// A write that fails is reported with the table, the record and what failed,
// and leaves nothing buffered: the record reads as it is on disk, and a later
// move writes nothing of it.
TEST(Fields, FailedStoreIsReportedAndDropped) {
  NetRig rig("{UNTIL T tábla 1. rekordjának írása nem sikerült !}{UNTIL nincs tárolva}{ENTER}");
  rig.MakeTable("t.dbf", {{"KOD", 'C', 4, 0}, {"N", 'N', 7, 2}},
                {{Value::Char("A1"), Value::Num(1)}});
  Runtime& rt = rig.r();
  // The first write through this layer fails: the store's.
  data::FaultFileSystem fs(data::FileSystem::Process(),
                           {{data::FaultCall::kWrite, 1, data::FaultAction::kFail}});
  {
    ::qnb::testing::ScopedFileSystem scope(fs);
    ASSERT_TRUE(rig.db.Use("C:\\T", "", data::ShareMode::kExclusive).ok());
  }
  const std::string before = ::qnb::testing::ReadFileBytes(rig.Host("t.dbf"));
  bool stored = true;
  int code = ExitCode([&] {
    stored = StoreRecord(rt, {{"KOD", Value::Char("X9")}, {"N", Value::Num(2)}},
                         testing::Cp("nincs tárolva"));
  });
  EXPECT_EQ(code, -1);
  EXPECT_FALSE(stored);
  EXPECT_EQ(FieldText(rt, "KOD"), "A1  ") << "the record as it is on disk";
  EXPECT_EQ(FieldNum(rt, "N"), 1);
  ASSERT_TRUE(rig.db.GoTop().ok());
  ASSERT_TRUE(rig.db.Commit().ok());
  EXPECT_EQ(::qnb::testing::ReadFileBytes(rig.Host("t.dbf")), before) << "nothing written later";
  // The write goes through once the disk takes it again.
  EXPECT_TRUE(StoreRecord(rt, {{"KOD", Value::Char("X9")}}, ""));
  EXPECT_NE(::qnb::testing::ReadFileBytes(rig.Host("t.dbf")), before);
}

}  // namespace
}  // namespace qnb::foundation
