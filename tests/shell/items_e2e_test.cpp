// Invoice items through the real program: articles found by bar code, code,
// code prefix and name, prices for partners and time-limited prices, the
// stock check, the quick-sale scanner loop and the amount payable, on a
// demo installation made at a fixed moment (its price windows and figures
// are the same on every run).
#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/processes.h"
#include "support/scoped_env.h"

namespace qnb::shell {
namespace {

using qnb::testing::DemoInstallation;
using qnb::testing::RunResult;

constexpr char kMade[] = "2026-12-12 17:00:00";
constexpr char kLogin[] = "0001alma{ENTER}";

std::string Dump(const RunResult& r) {
  std::string s = "exit " + std::to_string(r.exit_code) + "\n" + r.output;
  if (const auto* last = r.Last())
    for (const std::string& row : last->rows) s += row + "\n";
  return s;
}

// The header with the default customer, or with `partner`, confirmed.
std::string Header(const std::string& partner = "") {
  std::string keys = kLogin;
  if (partner.empty())
    keys += "{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}";
  else
    keys += "{ENTER}{ENTER}" + partner + "{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}";
  return keys + "{UNTIL Jól írta}i";
}

// A new item from the item menu: the identifier, price and discount as
// offered, the quantity, confirmed.
std::string Item(const std::string& id, const std::string& qty) {
  return "{ENTER}" + id + "{ENTER}{ENTER}{ENTER}{ENTER}" + qty + "{ENTER}i";
}

class ItemsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    qnb::testing::ScopedEnv clock("QNB_CLOCK", kMade);
    demo_ = std::make_unique<DemoInstallation>();
    ASSERT_TRUE(demo_->ok()) << demo_->error();
  }

  RunResult Run(const std::string& keys, const std::string& clock = kMade) {
    return demo_->Run(keys, {{"QNB_CLOCK", clock}});
  }

  // Sets a variable of one of the installation's memory files.
  void SetMem(const std::string& file, const std::string& name, const std::string& type,
              const std::string& value) {
    std::string out;
    ASSERT_EQ(qnb::testing::RunCommand(qnb::testing::BuiltPath("tools/qnbdbf") + " mem set '" +
                                           demo_->dir() + "/vkt/work/" + file + "' " + name +
                                           " " + type + " " + value,
                                       &out),
              0)
        << out;
  }

  // The rows of station 1's item work table ("*" after the record number
  // marks a deleted one), fields split at "|".
  std::vector<std::vector<std::string>> Items() {
    std::string out;
    EXPECT_EQ(qnb::testing::RunCommand(qnb::testing::BuiltPath("tools/qnbdbf") + " list '" +
                                           demo_->dir() + "/vkt/adat/w1__t_.dbf' --deleted",
                                       &out),
              0)
        << out;
    return qnb::testing::ListedRows(out, 11);
  }

  // The exact amount payable on the last screen: the invoices here are
  // cash in forints, so the box shows it as "Végösszeg:" on row 11, the
  // rounding on row 12 and the cash to pay on row 13 (CashToPay).
  static std::string Payable(const RunResult& r) {
    const auto* last = r.Last();
    return last ? last->Row(11) : "";
  }
  static std::string CashToPay(const RunResult& r) {
    const auto* last = r.Last();
    return last ? last->Row(13) : "";
  }

  std::unique_ptr<DemoInstallation> demo_;
};

// Column positions in the listing: record, code, name, class, class name,
// three flags, book price, quantity, price, discount percent, amount.
constexpr size_t kCode = 1, kQty = 9, kPrice = 10, kPercent = 11, kAmount = 12;

// Four items found each way, one changed and one deleted; the partner's
// own price for the first; the amount payable as computed by hand.
TEST_F(ItemsE2E, FoundEachWayChangedDeletedAndPayable) {
  RunResult r = Run(Header("0002") +
                    Item("5990001047294", "2") +            // bar code: 10100001
                    Item("10200001", "1") +                 // exact code
                    "{ENTER}1030{ENTER}{UNTIL CSOPORT}{DOWN}{ENTER}{ENTER}{ENTER}{ENTER}3{ENTER}i" +
                    "{ENTER}Szaloncukor{ENTER}{UNTIL KÉSZLET}{ENTER}{ENTER}{ENTER}{ENTER}1{ENTER}i" +
                    "M10100001{ENTER}{ENTER}10{ENTER}{ENTER}i" +  // 10 % on the first
                    "T10200001{ENTER}{UNTIL Törölhető}i");
  EXPECT_EQ(r.exit_code, 99) << Dump(r);
  const auto* browse = r.FirstShowing("CSOPORT");
  ASSERT_NE(browse, nullptr) << Dump(r);
  EXPECT_TRUE(browse->Shows("10300001")) << "the prefix opens the browse on its first article";
  EXPECT_NE(r.FirstShowing("Fogyasztói ár  :      219.00"), nullptr)
      << "partner 0002 buys at its own price kind";
  const auto rows = Items();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0][kCode], "10100001");
  EXPECT_EQ(rows[0][kPrice], "219.00");
  EXPECT_EQ(rows[0][kQty], "2.00");
  EXPECT_EQ(rows[0][kPercent], "10.");
  EXPECT_EQ(rows[0][kAmount], "21.90");
  EXPECT_EQ(rows[1][0], "2*") << "deleted";
  EXPECT_EQ(rows[1][kCode], "10200001");
  EXPECT_EQ(rows[2][kCode], "10300002");
  EXPECT_EQ(rows[2][kQty], "3.00");
  EXPECT_EQ(rows[3][kCode], "10600001");
  // (219 - 21.90) x 2 = 394.20 -> 394; 589 x 3 = 1767; 2290.
  EXPECT_NE(Payable(r).find("Végösszeg:    4451.00"), std::string::npos) << Dump(r);
  EXPECT_NE(CashToPay(r).find("Fizetendő:    4450.00"), std::string::npos) << Dump(r);
}

// A partner without a price kind pays the list price; a partner with a
// standing discount gets it on every item.
TEST_F(ItemsE2E, PartnerPricesAndDiscount) {
  RunResult plain = Run(Header("0001") + Item("10100001", "2"));
  EXPECT_EQ(plain.exit_code, 99) << Dump(plain);
  EXPECT_NE(Payable(plain).find("498.00"), std::string::npos) << Dump(plain);
  auto rows = Items();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][kPrice], "249.00");

  // 0003 has 5 %: (249 - 12.45) x 2 = 473.10, payable 473.
  RunResult disc = Run(Header("0003") + "{ENTER}10100001{ENTER}{ENTER}{UNTIL 12.45}{ENTER}" +
                       "{UNTIL 12.45}2{ENTER}i");
  EXPECT_EQ(disc.exit_code, 99) << Dump(disc);
  rows = Items();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][kPercent], " 5.00");
  EXPECT_EQ(rows[0][kAmount], "12.45");
  EXPECT_NE(Payable(disc).find("473.00"), std::string::npos) << Dump(disc);
  EXPECT_NE(CashToPay(disc).find("Fizetendő:     475.00"), std::string::npos) << Dump(disc);
}

// The second price of 10700001 runs until 18:00 on its last day.
TEST_F(ItemsE2E, TimeLimitedPriceOnBothSidesOfItsEnd) {
  struct Case {
    const char* clock;
    const char* price;
  };
  for (const Case& c : {Case{"2027-01-11 17:59:00", "129.00"}, Case{"2027-01-11 18:01:00", "159.00"},
                        Case{"2026-12-04 12:00:00", "159.00"}}) {
    RunResult r = Run(Header() + Item("10700001", "1"), c.clock);
    EXPECT_EQ(r.exit_code, 99) << c.clock << "\n" << Dump(r);
    auto rows = Items();
    ASSERT_EQ(rows.size(), 1u) << c.clock;
    EXPECT_EQ(rows[0][kPrice], c.price) << c.clock;
  }
}

// More than the stock is refused until negative stock is allowed.
TEST_F(ItemsE2E, QuantityAboveStock) {
  RunResult r = Run(Header() + "{ENTER}10300002{ENTER}{ENTER}{ENTER}{ENTER}1000{ENTER}" +
                    "{UNTIL Negatív készletre}{ENTER}5{ENTER}i");
  EXPECT_EQ(r.exit_code, 99) << Dump(r);
  EXPECT_NE(r.FirstShowing("Negatív készletre nem lehet számlázni !"), nullptr) << Dump(r);
  auto rows = Items();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][kQty], "5.00");

  SetMem("qnb_dptg.mem", "PT_NEGATIV", "L", "T");
  r = Run(Header() + Item("10300002", "1000"));
  EXPECT_EQ(r.exit_code, 99) << Dump(r);
  EXPECT_EQ(r.FirstShowing("Negatív készletre"), nullptr) << Dump(r);
  rows = Items();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][kQty], "1000.00");
}

// Quick sale: each scanned code is an item of 1 at once; scanning an
// article already on the invoice opens that item for change. Negative stock
// is allowed here (10100003 has none); the refusal is tested below.
TEST_F(ItemsE2E, QuickSaleScannerBurst) {
  SetMem("qnb_1.mem", "T_GY_ELAD", "L", "T");
  SetMem("qnb_dptg.mem", "PT_NEGATIV", "L", "T");
  RunResult r = Run(Header() + "{ENTER}" +
                    "5990001047294{ENTER}5990001205670{ENTER}15990001126484{ENTER}"
                    "5990001047294{ENTER}{UNTIL Már van ilyen}{ENTER}"
                    "{UNTIL Tétel módosítás}3{ENTER}i");
  EXPECT_EQ(r.exit_code, 99) << Dump(r);
  const auto* list = r.FirstShowing("KÖRTE VILMOS");
  ASSERT_NE(list, nullptr) << Dump(r);
  EXPECT_NE(list->Row(5).find("10100001"), std::string::npos) << "the last items over the header";
  auto rows = Items();
  ASSERT_EQ(rows.size(), 3u) << Dump(r);
  EXPECT_EQ(rows[0][kCode], "10100001");
  EXPECT_EQ(rows[0][kQty], "3.00") << "the repeated scan changed the first item";
  EXPECT_EQ(rows[1][kCode], "10100003");
  EXPECT_EQ(rows[1][kQty], "1.00");
  EXPECT_EQ(rows[2][kCode], "10100002");  // the 14-character bar code
  // 249 x 3 + 849 + 449
  EXPECT_NE(Payable(r).find("2045.00"), std::string::npos) << Dump(r);
  // The list over the header shows the changed quantity.
  ASSERT_NE(r.Last(), nullptr);
  EXPECT_NE(r.Last()->Row(5).find("10100001"), std::string::npos) << Dump(r);
  EXPECT_NE(r.Last()->Row(5).find("       3.00 ║"), std::string::npos) << Dump(r);
}

// Quick sale with negative stock not allowed: a scan beyond the stock is
// refused with the reason, stores nothing, and the next scan goes on.
TEST_F(ItemsE2E, QuickSaleScanBeyondTheStockIsRefused) {
  SetMem("qnb_1.mem", "T_GY_ELAD", "L", "T");
  RunResult r = Run(Header() + "{ENTER}" +
                    "5990001047294{ENTER}"                               // 10100001, in stock
                    "5990001205670{ENTER}{UNTIL Negatív készletre}"      // 10100003, none in stock
                    "{ENTER}5990001126487{ENTER}{UNTIL KÖRTE VILMOS}");  // 10100002
  EXPECT_EQ(r.exit_code, 99) << Dump(r);
  const auto* refused = r.FirstShowing("Negatív készletre nem lehet számlázni !");
  ASSERT_NE(refused, nullptr) << Dump(r);
  EXPECT_TRUE(refused->Shows("SZŐLŐ, CSEMEGE FEHÉR")) << "the refused article is on the screen";
  auto rows = Items();
  ASSERT_EQ(rows.size(), 2u) << Dump(r);
  EXPECT_EQ(rows[0][kCode], "10100001");
  EXPECT_EQ(rows[1][kCode], "10100002");
  EXPECT_NE(Payable(r).find("698.00"), std::string::npos) << Dump(r);  // 249 + 449
}

// An unknown code or bar code: the message names it, the previous
// article's details go, and the field is empty for the next scan (which is
// not appended to the unknown one). A name that no article has is told the
// same way; a browse left with ESC is the operator's own answer.
TEST_F(ItemsE2E, UnknownCodeIsToldAndTheFieldEmptied) {
  SetMem("qnb_1.mem", "T_GY_ELAD", "L", "T");
  RunResult r = Run(Header() + "{ENTER}" +
                    "5990001047294{ENTER}"  // 10100001
                    "1010000100000{ENTER}{UNTIL Nincs ilyen termék}{ENTER}"
                    "5990001126487{ENTER}{UNTIL KÖRTE VILMOS}");  // 10100002
  EXPECT_EQ(r.exit_code, 99) << Dump(r);
  const auto* told = r.FirstShowing("Nincs ilyen termék : 1010000100000 !");
  ASSERT_NE(told, nullptr) << Dump(r);
  EXPECT_EQ(told->Row(15).find("ALMA JONATÁN"), std::string::npos)
      << "the previous article's details are gone\n"
      << Dump(r);
  // The message closed, the field waits for the next scan: empty.
  const size_t at = size_t(told - r.snapshots.data());
  ASSERT_LT(at + 1, r.snapshots.size()) << Dump(r);
  EXPECT_FALSE(r.snapshots[at + 1].Shows("1010000100000")) << Dump(r);
  EXPECT_EQ(r.snapshots[at + 1].cursor_row, 14);
  EXPECT_EQ(r.snapshots[at + 1].cursor_col, 19) << "the next scan starts the field";
  auto rows = Items();
  ASSERT_EQ(rows.size(), 2u) << Dump(r);
  EXPECT_EQ(rows[0][kCode], "10100001");
  EXPECT_EQ(rows[1][kCode], "10100002");

  // Without quick sale: a name no article has; then a code prefix whose
  // browse is left with ESC, which is no unknown code.
  SetMem("qnb_1.mem", "T_GY_ELAD", "L", "F");
  r = Run(Header() + "{ENTER}SEHOLSINCS{ENTER}{UNTIL Nincs ilyen termék}{ENTER}" +
          "1030{ENTER}{UNTIL CSOPORT}{ESC}{ESC}");
  EXPECT_EQ(r.exit_code, 99) << Dump(r);
  EXPECT_NE(r.FirstShowing("Nincs ilyen termék : SEHOLSINCS !"), nullptr) << Dump(r);
  int told_times = 0;
  for (const auto& snap : r.snapshots) told_times += snap.Shows("Nincs ilyen termék") ? 1 : 0;
  EXPECT_EQ(told_times, 1) << "ESC at the browse says nothing\n" << Dump(r);
  EXPECT_TRUE(Items().empty());
}

// F1 shows the keys of the login window, the header and the item screen;
// the ESC that closes each help is used up by it (it neither ends the
// program at the login nor leaves the header or the item); MENU_EXIT with
// "H" switches the help off as it does the other key help.
TEST_F(ItemsE2E, KeyHelpOnEntryScreens) {
  const std::string keys =
      "{F1}{UNTIL SÚGÓ: BELÉPÉS}{ESC}" + std::string(kLogin) + "{F1}{UNTIL SÚGÓ: SZÁMLAFEJ}{ESC}" +
      "{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{UNTIL Jól írta}i" +
      "{F1}{UNTIL SÚGÓ: TÉTELEK}{ESC}" + Item("10100001", "1");
  RunResult r = Run(keys);
  EXPECT_EQ(r.exit_code, 99) << Dump(r);
  const auto* login = r.FirstShowing("SÚGÓ: BELÉPÉS");
  ASSERT_NE(login, nullptr) << Dump(r);
  EXPECT_TRUE(login->Shows("kilépés a programból")) << Dump(r);
  const auto* header = r.FirstShowing("SÚGÓ: SZÁMLAFEJ");
  ASSERT_NE(header, nullptr) << Dump(r);
  EXPECT_TRUE(header->Shows("menüpont: Felvitel, Módosítás, Könyvelés")) << Dump(r);
  const auto* items = r.FirstShowing("SÚGÓ: TÉTELEK");
  ASSERT_NE(items, nullptr) << Dump(r);
  EXPECT_TRUE(items->Shows("Termék AZ-nál: keresés a törzsben, vonalkódban")) << Dump(r);
  // Each help took its ESC: the login, the header and the item went on.
  auto rows = Items();
  ASSERT_EQ(rows.size(), 1u) << Dump(r);
  EXPECT_EQ(rows[0][kCode], "10100001");

  // Switched off: F1 shows nothing, and the keys after it work as before.
  RunResult off = demo_->Run("{F1}" + std::string(kLogin) + "{F1}" +
                                 "{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}"
                                 "{UNTIL Jól írta}i{F1}" +
                                 Item("10100001", "1"),
                             {{"QNB_CLOCK", kMade}, {"MENU_EXIT", "H"}});
  EXPECT_EQ(off.exit_code, 99) << Dump(off);
  EXPECT_EQ(off.FirstShowing("SÚGÓ"), nullptr) << Dump(off);
  EXPECT_EQ(Items().size(), 1u) << Dump(off);
}

// A price of 0 offers the article's price variants; the payment mode's
// discount applies when switched on; a discount percent of 0 takes a fixed
// amount per unit.
TEST_F(ItemsE2E, PriceVariantsAndDiscountOptions) {
  SetMem("qnb_1.mem", "T_FIZM_ENG", "L", "T");  // cash ("2") gives 2 %
  RunResult r = Run(Header() + "{ENTER}10100001{ENTER}0{ENTER}{UNTIL FOGY.ÁR}{DOWN}{ENTER}" +
                    "{UNTIL 229.00}{ENTER}1{ENTER}i");
  EXPECT_EQ(r.exit_code, 99) << Dump(r);
  const auto* picker = r.FirstShowing("FOGY.ÁR");
  ASSERT_NE(picker, nullptr) << Dump(r);
  EXPECT_TRUE(picker->Shows("Viszonteladói ár")) << Dump(r);
  auto rows = Items();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][kPrice], "229.00");
  EXPECT_EQ(rows[0][kPercent], " 2.00");
  EXPECT_EQ(rows[0][kAmount], "4.58");
  // (229 - 4.58) x 1 = 224.42 -> 224
  EXPECT_NE(Payable(r).find("224.00"), std::string::npos) << Dump(r);

  SetMem("qnb_1.mem", "T_FIZM_ENG", "L", "F");
  r = Run(Header() + "{ENTER}10100001{ENTER}{ENTER}{ENTER}20{ENTER}3{ENTER}i");
  EXPECT_EQ(r.exit_code, 99) << Dump(r);
  rows = Items();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][kAmount], "20.00");
  EXPECT_NE(Payable(r).find("687.00"), std::string::npos) << Dump(r);  // (249 - 20) x 3
}

// A customer return asks the reason of each item from dictionary "05": an
// unknown code offers the picker, ESC there asks again.
TEST_F(ItemsE2E, ReturnReason) {
  RunResult r = Run(std::string(kLogin) +
                    "2901{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{UNTIL Jól írta}i" +
                    "{ENTER}10100001{ENTER}{ENTER}{ENTER}{ENTER}1{ENTER}9{ENTER}{UNTIL Minőségi}" +
                    "{ESC}2{ENTER}i");
  EXPECT_EQ(r.exit_code, 99) << Dump(r);
  const auto* asked = r.FirstShowing("Visszáru oka   : 02           Szállítási sér");
  ASSERT_NE(asked, nullptr) << Dump(r);
  auto rows = Items();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].back(), "02");
}

}  // namespace
}  // namespace qnb::shell
