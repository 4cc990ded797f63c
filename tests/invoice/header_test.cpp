#include "invoice/header.h"

#include <gtest/gtest.h>

#include "data/catalog.h"
#include "foundation/net_rig.h"

namespace qnb::invoice {
namespace {

using data::Value;
using foundation::testing::ExitCode;
using foundation::testing::NetRig;

TEST(Header, DueDateRule) {
  const int32_t d = data::JdnFromYmd(2024, 3, 28);
  EXPECT_EQ(DueDate(d, "3", 8), data::JdnFromYmd(2024, 4, 5));
  EXPECT_EQ(DueDate(d, "2", 8), d);
  EXPECT_EQ(DueDate(d, "1", 8), d);
  EXPECT_EQ(DueDate(data::kEmptyDate, "3", 8), data::kEmptyDate);
}

// Esc is no answer: the window comes again until a choice is made.
TEST(Header, JoKerdEscShowsTheWindowAgain) {
  struct Case {
    std::string script, want;
  };
  for (const Case& c : std::vector<Case>{
           {"{ESC}{ESC}N", "N"}, {"{ESC}I", "I"}, {"M", "M"}, {"{DOWN}{ENTER}", "I"}}) {
    NetRig rig(c.script);
    std::string got;
    int code = ExitCode([&] { got = JO_KERD(rig.r(), 15, 46); });
    EXPECT_EQ(code, -1) << c.script;
    EXPECT_EQ(got, c.want) << c.script;
  }
  NetRig rig("{ESC}{ESC}");  // only Esc: the script runs out waiting for an answer
  EXPECT_EQ(ExitCode([&] { (void)JO_KERD(rig.r(), 15, 46); }), 99);
}

// The header goes into the work table field for field and comes back; the
// city and street are not part of the record.
TEST(Header, StoreAndReloadTheRecord) {
  NetRig rig;
  std::vector<data::FieldSpec> spec;
  for (const data::FieldDef& f : data::FindLayout("W_FEJF")->fields)
    spec.push_back({f.name, f.type, f.len, f.dec});
  rig.MakeTable("w3___f_.dbf", spec);
  foundation::Runtime& rt = rig.r();
  DeclareHeaderVars(rt);
  (void)rt.vars().DeclarePublic("W_FEJF", Value::Char("w3___f_"));
  ASSERT_TRUE(rt.db().Use("C:\\w3___f_.dbf", "W3___F_", data::ShareMode::kExclusive).ok());
  ASSERT_TRUE(SelectWork(rt, "W_FEJF"));
  const std::vector<std::pair<std::string, Value>> values = {
      {"W_MNEM", Value::Char("2322")},
      {"W_RAKT", Value::Char("01")},
      {"W_PARTN", Value::Char("P001")},
      {"W_FIZMOD", Value::Char("3")},
      {"W_FIZ_HATI", Value::Date(data::JdnFromYmd(2024, 4, 5))},
      {"W_DSZOR", Value::Num(381.25)},
      {"W_DME", Value::Num(100)},
      {"W_PARTN_CI", Value::Char(data::PadRight("Pécs", 30))},
  };
  for (const auto& [n, v] : values) (void)rt.vars().Assign(n, v);
  ASSERT_TRUE(rt.db().AppendBlank().ok());
  FEJF_BE(rt);
  ASSERT_TRUE(rt.db().Commit().ok());
  for (const auto& [n, v] : values)
    (void)rt.vars().Assign(n, v.is_char() ? Value::Char("x") : Value::Num(0));
  FEJF_BOL(rt);
  for (const auto& [n, v] : values) {
    const Value* got = rt.vars().Find(n);
    if (n == "W_PARTN_CI") {
      EXPECT_EQ(got->str(), "x");  // not restored
      continue;
    }
    EXPECT_EQ(got->DebugString(), v.DebugString()) << n;
  }
}

}  // namespace
}  // namespace qnb::invoice
