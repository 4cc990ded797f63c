#include "invoice/items.h"

#include <gtest/gtest.h>

#include "articles/article_data.h"
#include "data/catalog.h"
#include "data/dbf.h"
#include "data/fault_fs.h"
#include "foundation/fields.h"
#include "foundation/vars.h"
#include "invoice/header.h"
#include "stock/picker_rig.h"
#include "support/scoped_file_system.h"
#include "support/tables.h"

namespace qnb::invoice {
namespace {

using data::Value;
using stock::testing::Cp;
using stock::testing::PickerRig;

// The discount sources in their order: the one applied second wins.
TEST(Items, DiscountSourcesOrder) {
  struct Case {
    bool pf_s, pf, part_eng, fizm_eng;
    double partner;
    std::string fizmod, start, want;
    bool applied;
  };
  auto run = [](const Case& c) {
    DiscountSources s;
    s.pf_s = c.pf_s;
    s.pf = c.pf;
    s.part_eng = c.part_eng;
    s.fizm_eng = c.fizm_eng;
    s.partner = c.partner;
    s.fizmod = c.fizmod;
    s.fizm[0] = 3;  // mode "1"
    s.fizm[1] = 0;  // mode "2"
    std::string pct = c.start;
    bool applied = ApplyDiscount(s, &pct);
    return std::pair{pct, applied};
  };
  for (const Case& c : std::vector<Case>{
           // both on: partner, then payment mode (0.00 wins over the partner's 5)
           {true, true, true, true, 5, "2", "     ", " 0.00", true},
           {true, true, true, true, 5, "1", "     ", " 3.00", true},
           // payment mode first, then partner
           {false, true, true, true, 5, "1", "     ", " 5.00", true},
           // partner only: the payment mode is not looked at
           {true, false, true, true, 5, "1", "     ", " 5.00", true},
           // payment mode only
           {false, false, true, true, 5, "1", "     ", " 3.00", true},
           // a partner discount of 0, or no partner: the source does not apply
           {true, false, true, true, 0, "1", "12.00", "12.00", false},
           {true, false, true, true, -1, "1", "12.00", "12.00", false},
           // a payment mode outside 1-9, or switched off
           {false, false, true, true, 5, "A", " 7.50", " 7.50", false},
           {false, false, true, false, 5, "1", " 7.50", " 7.50", false},
           {true, true, false, false, 5, "1", "     ", "     ", false}}) {
    auto [pct, applied] = run(c);
    EXPECT_EQ(pct, c.want) << c.pf_s << c.pf << " partner " << c.partner << " mode " << c.fizmod;
    EXPECT_EQ(applied, c.applied) << c.pf_s << c.pf << " partner " << c.partner;
  }
}

TEST(Items, VatTextDropsZeroDecimals) {
  EXPECT_EQ(articles::VatText("I", 25), "25    %");
  EXPECT_EQ(articles::VatText("i", 12.5), "12.50 %");
  EXPECT_EQ(articles::VatText("I", 27), "27    %");
  EXPECT_EQ(articles::VatText("n", 27), "      %");
  EXPECT_EQ(articles::VatText(" ", 0), "      %");
}

// The item work table and the component table on top of the rig's tables.
class ItemRig : public PickerRig {
 public:
  void Open(const std::string& script) {
    Start(script);
    foundation::Runtime& rt = r();
    MakeWork("w3___t_", "W_TETF");
    (void)rt.vars().DeclarePublic("W_TETF", Value::Char("w3___t_"));
    MakeSzolgal();
    TET_V_INI(rt);
    for (auto [n, v] :
         {std::pair{"W_RAKT", Value::Char("01")},
          {"PT_NEGATIV", Value::Logical(false)},
          {"CSAK_POZ", Value::Char(stock::testing::Cp(" Csak pozitív szám lehet !"))}})
      (void)rt.vars().DeclarePublic(n, v);
    // The site's VAT rates: an article at any other rate is refused.
    const double rates[5] = {27, 18, 5, 0, 0};
    for (int i = 0; i < 5; ++i)
      (void)rt.vars().DeclarePublic("V_AFA" + std::to_string(i + 1), Value::Num(rates[i]));
  }

  // The info work table with one note for each of `codes`, indexed on the
  // article code like the program's.
  void MakeInfo(const std::vector<std::string>& codes) {
    MakeWork("w3_inf", "INFO");
    (void)r().vars().DeclarePublic("PR_INFO", Value::Char("w3_inf"));
    for (const std::string& code : codes) {
      ASSERT_TRUE(db().AppendBlank().ok());
      ASSERT_TRUE(db().Replace("ARUKOD", Value::Char(code)).ok());
    }
    ASSERT_TRUE(db().IndexOn("arukod", "C:\\vkt\\work\\w3_inf").ok());
  }
  // Appends items of `codes` with quantity 1 to the item work table.
  void AddItems(const std::vector<std::string>& codes) {
    ASSERT_TRUE(SelectWork(r(), "W_TETF"));
    for (const std::string& code : codes) {
      ASSERT_TRUE(db().AppendBlank().ok());
      ASSERT_TRUE(db().ReplaceMany({{"D_ARUKOD", Value::Char(code)},
                                    {"D_ARUNEV", Value::Char("NAME " + code)},
                                    {"D_MENNY", Value::Num(1)},
                                    {"D_FOGY_AR", Value::Num(10)}})
                      .ok());
    }
    ASSERT_TRUE(db().Commit().ok());
  }

 private:
  void MakeWork(const std::string& file, const std::string& layout) {
    std::vector<data::FieldSpec> spec;
    for (const data::FieldDef& f : data::FindLayout(layout)->fields)
      spec.push_back({f.name, f.type, f.len, f.dec});
    ASSERT_TRUE(data::DbfTable::Create(DataFile("../work/" + file + ".dbf"), spec).ok());
    ASSERT_TRUE(db().Select(0).ok());
    ASSERT_TRUE(db().Use("C:\\vkt\\work\\" + file, data::AsciiUpper(file),
                         data::ShareMode::kExclusive)
                    .ok());
  }
  // SZOLGAL: "K7" is made of 2 x A001 and 1 x A003 (stock in 01: 10 and 0).
  void MakeSzolgal() {
    const data::TableLayout* l = data::FindLayout("SZOLGAL");
    std::vector<data::FieldSpec> spec;
    for (const data::FieldDef& f : l->fields) spec.push_back({f.name, f.type, f.len, f.dec});
    ASSERT_TRUE(data::DbfTable::Create(DataFile("szolgal.dbf"), spec).ok());
    ASSERT_TRUE(db().Select(0).ok());
    ASSERT_TRUE(db().Use("C:\\vkt\\adat\\szolgal", "SZOLGAL", data::ShareMode::kExclusive).ok());
    for (auto [part, qty] : {std::pair{"A001", 2.0}, {"A003", 0.0}}) {
      ASSERT_TRUE(db().AppendBlank().ok());
      ASSERT_TRUE(db().ReplaceMany({{"ARUKOD", Value::Char("K7")},
                                    {"ARUKOD1", Value::Char(part)},
                                    {"MENNY", Value::Num(qty)}})
                      .ok());
    }
    ASSERT_TRUE(db().IndexOn("arukod", "C:\\vkt\\adat\\szolgal1").ok());
  }
};

// The quantity check: positive, within stock unless negative stock is
// allowed; class 8 skips the stock; class 7 checks every component.
TEST(Items, QuantityCheck) {
  struct Case {
    std::string code, cls;
    double stock, qty;
    bool negative_ok, want;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {"A001", "1", 4, 4, false, true, ""},
           {"A001", "1", 4, 5, false, false, "Negatív készletre nem lehet számlázni !"},
           {"A001", "1", 4, 5, true, true, ""},
           {"A001", "1", 4, 0, true, false, "Csak pozitív szám lehet !"},
           {"A001", "8", 0, 5, false, true, ""},
           {"K7", "7", 0, 5, false, true, ""},  // 10 - 5 x 2 = 0 is still allowed
           {"K7", "7", 0, 6, false, false,
            "Negatív készlete lesz valamelyik felhasznált anyagnak !"}}) {
    ItemRig rig;
    rig.Open("{ENTER}");
    foundation::Runtime& rt = rig.r();
    (void)rt.vars().Assign("W_ARUKOD", Value::Char(c.code));
    (void)rt.vars().Assign("W_MINKOD", Value::Char(c.cls));
    (void)rt.vars().Assign("W_AKT_KESZ", Value::Num(c.stock));
    (void)rt.vars().Assign("W_MENNY", Value::Num(c.qty));
    (void)rt.vars().Assign("PT_NEGATIV", Value::Logical(c.negative_ok));
    bool got = false;
    rig.Run(c.code, [&] { got = MENNY_ELL(rt); });
    EXPECT_EQ(got, c.want) << c.code << " class " << c.cls << " qty " << c.qty;
    if (!c.message.empty()) {
      EXPECT_TRUE(rig.Showed(c.message)) << c.message;
    }
  }
}

// An article whose VAT rate is none of the site's five (27, 18, 5, 0, 0
// here) cannot be invoiced: the message names the rate. Outside VAT any
// rate goes.
TEST(Items, ArticleAtAnotherVatRateIsRefused) {
  struct Case {
    const char* code;
    const char* afa_jel;
    double rate;
    bool want;
  } cases[] = {{"V27", "I", 27, true}, {"V20", "I", 20, false}, {"N20", "N", 20, true},
               {"V0", "I", 0, true}, {"V125", "I", 12.5, false}};
  for (const Case& c : cases) {
    ItemRig rig;
    rig.Open("{ENTER}{ENTER}{ENTER}");
    qnb::testing::AppendRecord(rig.db(), "ARUTOR",
                               {{"ARUKOD", Value::Char(c.code)},
                                {"ARUNEV", Value::Char("VAT TEST")},
                                {"AFA_JEL", Value::Char(c.afa_jel)},
                                {"AFA_SZAZ", Value::Num(c.rate)},
                                {"FOGY_AR", Value::Num(10)}});
    rig.Set("W_AZON", Value::Char(data::PadRight(c.code, 20)));
    bool got = !c.want;
    rig.Run(c.code, [&] { got = ARUKOD_ELL(rig.r()); });
    EXPECT_EQ(got, c.want) << c.code;
    const std::string rate = data::AllTrim(data::FormatNumber(c.rate, 6, 2));
    EXPECT_EQ(rig.Showed(" A termék ÁFA kulcsa (" + rate + " %)"), !c.want) << c.code;
    EXPECT_EQ(rig.Showed("nincs a beállított ÁFA kulcsok között,"), !c.want) << c.code;
  }
}

// An identifier that names no article (a code, a bar code, a name no
// article has): the short signal, a message naming it, the field empty and
// the previous article's values gone. A code prefix whose browse is left
// with ESC, or an empty field, says nothing.
TEST(Items, UnknownArticleIsToldAndForgotten) {
  struct Case {
    const char* typed;  // UTF-8
    const char* keys;
    bool told;
  };
  for (const Case& c : std::vector<Case>{{"1010000100000", "{ENTER}", true},
                                         {"ZZZ SEHOL", "{ENTER}", true},
                                         {"123", "{ESC}", false},  // the browse of 12345
                                         {"", "{ESC}", false}}) {
    ItemRig rig;
    rig.Open(c.keys);
    foundation::Runtime& rt = rig.r();
    qnb::testing::AppendRecord(
        rig.db(), "ARUTOR", {{"ARUKOD", Value::Char("12345")}, {"ARUNEV", Value::Char("PROBA")}});
    // The previous article is on the screen and in the item variables.
    (void)rt.vars().Assign("W_ARUKOD", Value::Char("A003"));
    (void)rt.vars().Assign("W_ARUNEV", Value::Char(stock::testing::Cp("Csavarhúzó lapos")));
    (void)rt.vars().Assign("W_FOGY_AR", Value::Num(900));
    TET_V_KI(rt, false);
    (void)rt.vars().Assign("W_AZON", Value::Char(data::PadRight(stock::testing::Cp(c.typed), 20)));
    bool accepted = true;
    rig.Run(c.typed, [&] { accepted = ARUKOD_ELL(rt); });
    EXPECT_FALSE(accepted) << c.typed;
    const std::string message = std::string("Nincs ilyen termék : ") + c.typed + " !";
    EXPECT_EQ(rig.Showed(message), c.told) << c.typed;
    EXPECT_EQ(rig.beeps(), c.told ? 1 : 0) << c.typed;
    if (!c.told) continue;
    EXPECT_EQ(rig.Text("W_AZON"), std::string(20, ' ')) << c.typed;
    EXPECT_EQ(data::AllTrim(rig.Text("W_ARUKOD")), "") << c.typed;
    EXPECT_EQ(foundation::VarNum(rt, "W_FOGY_AR"), 0) << c.typed;
    EXPECT_FALSE(rig.screen().Shows(stock::testing::Cp("Csavarhúzó lapos"))) << c.typed;
  }
}

// A value too wide for its field is refused before anything is stored.
TEST(Items, TooWideValueIsNotStored) {
  ItemRig rig;
  rig.Open("{ENTER}");
  foundation::Runtime& rt = rig.r();
  ASSERT_TRUE(SelectWork(rt, "W_TETF"));
  ASSERT_TRUE(rt.db().AppendBlank().ok());
  (void)rt.vars().Assign("W_ARUKOD", Value::Char("A001"));
  (void)rt.vars().Assign("W_FOGY_AR", Value::Num(99999999.99));
  (void)rt.vars().Assign("W_ENGF_ERT", Value::Num(49999999.99));  // N 10.2 holds 9999999.99
  bool stored = true;
  rig.Run("store", [&] { stored = TETF_BE(rt); });
  EXPECT_FALSE(stored);
  EXPECT_TRUE(rig.Showed("D_ENGF_ERT mezőbe írandó érték (49999999.99) nem fér el!"));
  ASSERT_TRUE(SelectWork(rt, "W_TETF"));
  EXPECT_EQ(foundation::FieldText(rt, "D_ARUKOD"), std::string(20, ' '));
  (void)rt.vars().Assign("W_ENGF_ERT", Value::Num(9999999.99));
  EXPECT_TRUE(TETF_BE(rt));
  EXPECT_EQ(data::AllTrim(foundation::FieldText(rt, "D_ARUKOD")), "A001");
  EXPECT_DOUBLE_EQ(foundation::FieldValue(rt, "D_ENGF_ERT").num(), 9999999.99);
}

// The amount payable is the invoice's total as posting will compute it
// (per VAT rate, rounded once), without its sign, for the header's code:
// not the sum of each item's gross rounded (1.5 x 449 = 673.5 would give
// 674 while the invoice says 673).
TEST(Items, FizetendoIsTheInvoiceTotalAsPostingComputesIt) {
  struct Case {
    const char* mnem;
    double price;
    const char* percent;
    double qty, rate;
    const char* afa_jel;
    double want;
  };
  const Case cases[] = {
      {"2322", 449, "     ", 1.5, 27, "I", 673},
      {"2322", 333.33, "10.00", 3, 27, "I", 900},  // 10 % off, net and VAT per rate
      {"2322", 100.5, "     ", 1, 0, "N", 101},    // outside VAT: half a unit goes up
      {"2322", 1270, "     ", 1, 25, "I", 0},      // a rate the site lacks counts nowhere
      {"2321", 333.33, "10.00", 3, 27, "I", 1100},  // incoming: the discount raises the price
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mnem) + " " + std::to_string(c.price) + " x " +
                 std::to_string(c.qty));
    ItemRig rig;
    rig.Open("");
    foundation::Runtime& rt = rig.r();
    (void)rt.vars().DeclarePublic("W_MNEM", Value::Char(c.mnem));
    ASSERT_TRUE(SelectWork(rt, "W_TETF"));
    ASSERT_TRUE(rt.db().AppendBlank().ok());
    ASSERT_TRUE(rt.db().ReplaceMany({{"D_FOGY_AR", Value::Num(c.price)},
                                     {"D_ENGF_SZA", Value::Char(c.percent)},
                                     {"D_MENNY", Value::Num(c.qty)},
                                     {"D_AFA_SZAZ", Value::Num(c.rate)},
                                     {"D_AFA_JEL", Value::Char(c.afa_jel)}})
                    .ok());
    EXPECT_DOUBLE_EQ(FizetendoFromItems(rt), c.want);
  }
}

// The amount payable counts live items only.
TEST(Items, FizetendoSkipsDeletedItems) {
  ItemRig rig;
  rig.Open("");
  foundation::Runtime& rt = rig.r();
  (void)rt.vars().DeclarePublic("W_MNEM", Value::Char("2322"));
  ASSERT_TRUE(SelectWork(rt, "W_TETF"));
  for (auto [price, disc, qty] : {std::tuple{333.33, 33.33, 3.0}, {100.0, 0.0, 7.0}, {10.0, 0.0, 1.0}}) {
    ASSERT_TRUE(rt.db().AppendBlank().ok());
    ASSERT_TRUE(rt.db().ReplaceMany({{"D_FOGY_AR", Value::Num(price)},
                                     {"D_ENGF_ERT", Value::Num(disc)},
                                     {"D_MENNY", Value::Num(qty)}})
                    .ok());
  }
  ASSERT_TRUE(rt.db().Goto(2).ok());
  ASSERT_TRUE(rt.db().Delete().ok());
  EXPECT_DOUBLE_EQ(FizetendoFromItems(rt), 910);
}

// Deleting an item marks it deleted, removes its note from the info work
// table (packed), and shows the first remaining item.
TEST(Items, DeleteAlsoFromInfoTable) {
  ItemRig rig;
  rig.Open("A001{ENTER}{DOWN}{ENTER}");  // the code, then "Igen" under the preselected "Nem"
  foundation::Runtime& rt = rig.r();
  rig.MakeInfo({"A003", "A001"});
  rig.AddItems({"A001", "A003"});
  (void)rt.vars().Assign("PR_FUNK", Value::Num(3));
  (void)rt.vars().Assign("W_ARUKOD", Value::Char(std::string(20, ' ')));
  rig.Run("delete", [&] { TET_TORL(rt); });
  EXPECT_TRUE(rig.Showed("Törölhető ?"));
  data::Engine& db = rt.db();
  ASSERT_TRUE(SelectWork(rt, "W_TETF"));
  db.SetDeleted(false);
  ASSERT_TRUE(db.Goto(1).ok());
  EXPECT_TRUE(db.cur().deleted());
  ASSERT_TRUE(db.Goto(2).ok());
  EXPECT_FALSE(db.cur().deleted());
  db.SetDeleted(true);
  ASSERT_TRUE(SelectWork(rt, "PR_INFO"));
  EXPECT_EQ(db.cur().lastrec(), 1u) << "packed";
  ASSERT_TRUE(db.GoTop().ok());
  EXPECT_EQ(data::AllTrim(foundation::FieldText(rt, "ARUKOD")), "A003");
  EXPECT_EQ(data::AllTrim(rig.Text("W_ARUKOD")), "A003") << "the first remaining item";
}

// An article whose price another program left unreadable is refused at the
// article field: the message names the record and field, and no price of 0
// (or any other value of it) reaches the item.
TEST(Items, ArticleWithUnreadablePriceIsNotTaken) {
  ItemRig rig;
  rig.Open("{ENTER}");
  foundation::Runtime& rt = rig.r();
  ASSERT_NO_FATAL_FAILURE(
      qnb::testing::GarbleField(rig.DataFile("arutor.dbf"), 1, "FOGY_AR", "**********"));
  (void)rt.vars().Assign("W_AZON", Value::Char(data::PadRight("A001", 20)));
  (void)rt.vars().Assign("W_FOGY_AR", Value::Num(777));
  bool taken = true;
  rig.Run("article", [&] { taken = ARUKOD_ELL(rt); });
  EXPECT_FALSE(taken);
  EXPECT_TRUE(rig.Showed("ARUTOR tábla 1. rekordjának FOGY_AR mezője nem olvasható !"));
  EXPECT_DOUBLE_EQ(rt.vars().Find("W_FOGY_AR")->num(), 777);
}

// A new item whose write fails is not taken as stored: the message names the
// item work table and what failed, the record added for it is deleted again,
// and the typed item is still on the screen, its code back in the article
// field for another try. The failing write is the item's own, the last one a
// stored item makes: a first run counts the writes.
TEST(Items, FailedWriteOfANewItemKeepsItOnTheScreen) {
  const std::string keys = "A001{ENTER}3{ENTER}I{ENTER}{ESC}";
  uint64_t writes = 0;
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "the item's write fails" : "counting run");
    ItemRig rig;
    rig.Open(keys);
    foundation::Runtime& rt = rig.r();
    data::Engine& db = rt.db();
    std::vector<data::FaultSpec> specs;
    if (fail) specs.push_back({data::FaultCall::kWrite, writes, data::FaultAction::kFail});
    data::FaultFileSystem fs(data::FileSystem::Process(), specs);
    qnb::testing::ScopedFileSystem scope(fs);
    // The item work table again, its writes through the failing layer.
    ASSERT_TRUE(db.CloseArea(db.FindAlias("W3___T_")).ok());
    ASSERT_TRUE(db.Select(0).ok());
    ASSERT_TRUE(db.Use("C:\\vkt\\work\\w3___t_", "W3___T_", data::ShareMode::kExclusive).ok());
    rig.Run("new item", [&] { TET_FELV(rt); });
    ASSERT_TRUE(SelectWork(rt, "W_TETF"));
    ASSERT_TRUE(db.GoTop().ok());
    if (!fail) {
      writes = fs.calls(data::FaultCall::kWrite);
      ASSERT_GT(writes, 0u);
      ASSERT_FALSE(db.cur().eof());
      EXPECT_EQ(data::AllTrim(foundation::FieldText(rt, "D_ARUKOD")), "A001");
      continue;
    }
    EXPECT_TRUE(db.cur().eof()) << "no live item";
    EXPECT_EQ(db.cur().lastrec(), 1u);
    db.SetDeleted(false);
    ASSERT_TRUE(db.Goto(1).ok());
    EXPECT_TRUE(db.cur().deleted()) << "the record added for the item is deleted";
    db.SetDeleted(true);
    const screen::Screen* message =
        rig.FrameShowing("W3___T_ tábla 1. rekordjának írása nem sikerült !");
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->Shows(Cp("A tétel nem került tárolásra.")));
    EXPECT_TRUE(message->Shows("w3___t_.dbf")) << "what failed";
    EXPECT_TRUE(message->Shows(Cp("CSAVAR HATLAPÚ M6"))) << "the item under the message";
    EXPECT_TRUE(message->Shows("3.00")) << "the quantity typed";
    // After the message: the article field again, with the code typed.
    const auto& frames = rig.frames();
    const screen::Screen* after = nullptr;
    bool seen = false;
    for (const screen::Screen& f : frames) {
      seen = seen || &f == message;
      if (seen && !f.Shows(Cp("írása nem sikerült"))) {
        after = &f;
        break;
      }
    }
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->RowText(14).substr(19, 4), "A001");
    EXPECT_EQ(after->RowText(19).substr(19, 11), "       3.00");
  }
}

// Change and delete on a table without any record say so and read nothing.
TEST(Items, NothingToChangeOrDelete) {
  ItemRig rig;
  rig.Open("{ENTER}{ENTER}");
  foundation::Runtime& rt = rig.r();
  rig.Run("change", [&] { TET_MOD(rt); });
  EXPECT_TRUE(rig.Showed("Nincs mit módosítani !"));
  rig.Run("delete", [&] { TET_TORL(rt); });
  EXPECT_TRUE(rig.Showed("Nincs mit törölni !"));
}

}  // namespace
}  // namespace qnb::invoice
