#include "invoice/header.h"

#include <gtest/gtest.h>

#include "data/catalog.h"
#include "data/dbf.h"
#include "data/fault_fs.h"
#include "foundation/net_rig.h"
#include "stock/picker_rig.h"
#include "support/scoped_file_system.h"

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

// The payable box: the amount alone, or for a cash invoice in forints with
// the rounding on the exact amount, the rounding and the cash to pay (each
// layout drawn over what the other left).
TEST(Header, PayableBoxShowsTheCashRounding) {
  struct Case {
    const char* what;
    double amount;
    const char* fizmod;
    const char* dnem;
    Value option;          // T_KP_KEREK; undefined: not set
    const char* rows[3];   // rows 11-13, columns 57-79; none: the plain box
  };
  const Case cases[] = {
      {"cash", 673, "2", "   ", Value::Logical(true),
       {"║Végösszeg:     673.00║", "║Kerekítés:       2.00║", "║Fizetendő:     675.00║"}},
      {"cash, option unset", 3842, "2", "   ", Value(),
       {"║Végösszeg:    3842.00║", "║Kerekítés:      -2.00║", "║Fizetendő:    3840.00║"}},
      {"cash, nothing to round", 3845, "2", "", Value::Logical(true),
       {"║Végösszeg:    3845.00║", "║Kerekítés:       0.00║", "║Fizetendő:    3845.00║"}},
      {"cash, option off", 673, "2", "   ", Value::Logical(false), {}},
      {"transfer", 673, "3", "   ", Value::Logical(true), {}},
      {"cash in euro", 673, "2", "EUR", Value::Logical(true), {}},
      {"cash, nothing yet", 0, "2", "   ", Value::Logical(true), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NetRig rig;
    foundation::Runtime& rt = rig.r();
    const bool rounded = c.rows[0] != nullptr;
    // First the other layout, with an amount of other digits.
    for (auto [name, v] : {std::pair{"FIZETENDO", Value::Num(12348)},
                           {"W_FIZMOD", Value::Char(rounded ? "3" : "2")},
                           {"W_DNEM", Value::Char("")}})
      (void)rt.vars().DeclarePublic(name, v);
    FIZ_DOBOZ(rt);
    for (auto [name, v] : {std::pair{"FIZETENDO", Value::Num(c.amount)},
                           {"W_FIZMOD", Value::Char(c.fizmod)},
                           {"W_DNEM", Value::Char(c.dnem)}})
      (void)rt.vars().Assign(name, v);
    if (!c.option.is_undef()) (void)rt.vars().DeclarePublic("T_KP_KEREK", c.option);
    FIZ_DOBOZ(rt);
    const std::string plain[3] = {"║  FIZETENDŐ ÖSSZEG : ║", "║  ================== ║",
                                  "║   " + data::FormatNumber(c.amount, 15, 2) + "   ║"};
    for (int i = 0; i < 3; ++i) {
      const std::string row = rig.Row(11 + i);
      EXPECT_EQ(row.substr(std::min(row.size(), size_t(57))), rounded ? c.rows[i] : plain[i])
          << "row " << 11 + i;
    }
  }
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

// The header work table of station 3 in a PickerRig, opened (exclusively,
// as the sales loop opens it) while `fs` is the program's file system; its
// name in W_FEJF, the header variables declared, and stand-ins for the
// validations and the item menu in HeaderHooks: every field accepted, the
// item menu counting its calls and the writes made until it was reached.
struct HeaderEntry {
  stock::testing::PickerRig rig;
  int item_menu_calls = 0;
  uint64_t writes_at_item_menu = 0;

  void Open(const std::string& keys, data::FaultFileSystem& fs) {
    rig.Start(keys);
    foundation::Runtime& rt = rig.r();
    std::vector<data::FieldSpec> spec;
    for (const data::FieldDef& f : data::FindLayout("W_FEJF")->fields)
      spec.push_back({f.name, f.type, f.len, f.dec});
    ASSERT_TRUE(data::DbfTable::Create(rig.DataFile("../work/w3___f_.dbf"), spec).ok());
    DeclareHeaderVars(rt);
    rig.Set("W_FEJF", Value::Char("w3___f_"));
    {
      qnb::testing::ScopedFileSystem scope(fs);
      ASSERT_TRUE(rt.db().Select(0).ok());
      ASSERT_TRUE(
          rt.db().Use("C:\\vkt\\work\\w3___f_", "W3___F_", data::ShareMode::kExclusive).ok());
    }
    ASSERT_TRUE(rt.db().Select(1).ok());
    rt.con().SetConfirm(true);
    HeaderHooks& hooks = rt.State<HeaderHooks>();
    for (HeaderHooks::Check* v : {&hooks.mnem_ell, &hooks.rakt_ell, &hooks.partn_ell,
                                  &hooks.fizmod_ell, &hooks.fiz_hido_e, &hooks.telj_kelt_,
                                  &hooks.dnem_ell})
      *v = [](Runtime&) { return true; };
    hooks.item_menu = [this, &fs](Runtime&) {
      ++item_menu_calls;
      writes_at_item_menu = fs.calls(data::FaultCall::kWrite);
    };
  }
};

// A header whose write fails is not taken as stored: the message names the
// header work table and what failed, the item menu is not opened, the work
// table stays empty (so a new entry is not refused as a second one), and the
// typed header is still on the screen to be confirmed again or left. The
// failing write is the header's own, the last one before the item menu: a
// first run counts the writes.
TEST(Header, FailedWriteOfTheHeaderKeepsItOnTheScreen) {
  const std::string keys = "{ENTER}01{ENTER}P001{ENTER}{ENTER}{ENTER}{ENTER}I{ENTER}{ESC}";
  uint64_t writes = 0;
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "the header's write fails" : "counting run");
    std::vector<data::FaultSpec> specs;
    if (fail) specs.push_back({data::FaultCall::kWrite, writes, data::FaultAction::kFail});
    data::FaultFileSystem fs(data::FileSystem::Process(), specs);
    HeaderEntry h;
    ASSERT_NO_FATAL_FAILURE(h.Open(keys, fs));
    foundation::Runtime& rt = h.rig.r();
    h.rig.Run("header", [&] { FEJ_FELV(rt); });
    ASSERT_TRUE(SelectWork(rt, "W_FEJF"));
    if (!fail) {
      ASSERT_EQ(h.item_menu_calls, 1);
      writes = h.writes_at_item_menu;
      ASSERT_GT(writes, 0u);
      EXPECT_EQ(rt.db().cur().lastrec(), 1u);
      EXPECT_EQ(rt.vars().Find("W_PARTN")->str(), "P001");
      continue;
    }
    EXPECT_EQ(h.item_menu_calls, 0) << "no item entry after a header that was not stored";
    EXPECT_EQ(rt.db().cur().lastrec(), 0u) << "the record added for it is gone";
    const screen::Screen* message =
        h.rig.FrameShowing("W3___F_ tábla 1. rekordjának írása nem sikerült !");
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->Shows(stock::testing::Cp("A fej nem került tárolásra.")));
    EXPECT_TRUE(message->Shows("w3___f_.dbf")) << "what failed";
    EXPECT_EQ(message->RowText(6).substr(14, 2), "01") << "the header under the message";
    EXPECT_EQ(message->RowText(7).substr(14, 4), "P001");
    // After the message: the header read again, as typed.
    const screen::Screen* after = nullptr;
    bool seen = false;
    for (const screen::Screen& f : h.rig.frames()) {
      seen = seen || &f == message;
      if (seen && !f.Shows(stock::testing::Cp("írása nem sikerült"))) {
        after = &f;
        break;
      }
    }
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->RowText(7).substr(14, 4), "P001");
    EXPECT_EQ(after->RowText(6).substr(14, 2), "01");
  }
}

}  // namespace
}  // namespace qnb::invoice
