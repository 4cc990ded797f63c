#include "stock/movement_codes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "print/forms.h"

namespace qnb::stock {
namespace {

std::string Text(const char* s) { return s ? s : "(null)"; }

// The derived documents the stock posting numbers, code by code, as its
// numbering has always had them; codes without derived documents get none.
TEST(MovementCodes, DerivedDocumentsOfEachInvoiceCode) {
  struct Case {
    const char* code;
    const char* offset;
    const char* usage;
    const char* opposite_offset;
    const char* opposite_usage;
  } cases[] = {
      {"2322", "6801", "3182", "6802", "3181"}, {"2902", "6801", "3182", "6802", "3181"},
      {"2332", "6801", "3182", "6802", "3181"}, {"2321", "6802", "3181", "6801", "3182"},
      {"2901", "6802", "3181", "6801", "3182"},
  };
  for (const char* none : {"6801", "3182", "9021", "2330", "1100", "232", "23222", ""})
    EXPECT_FALSE(DerivedCodesOf(none)) << '"' << none << '"';
  for (const Case& c : cases) {
    std::optional<DerivedCodes> d = DerivedCodesOf(c.code);
    ASSERT_TRUE(d) << c.code;
    EXPECT_EQ(Text(d->offset), c.offset) << c.code;
    EXPECT_EQ(Text(d->usage), c.usage) << c.code;
    EXPECT_EQ(Text(d->opposite_offset), c.opposite_offset) << c.code;
    EXPECT_EQ(Text(d->opposite_usage), c.opposite_usage) << c.code;
  }
}

// What the expansion of the movement lines does per invoice code: only
// sales and reversals are expanded; a sale's offset and usage lines, a
// reversal's reversed offset; the class of each derived line.
TEST(MovementCodes, ExpansionOfEachInvoiceCode) {
  struct Case {
    const char* code;
    bool expanded;
    MovementKind kind;
    const char* offset;
    const char* usage;  // "" where the expansion writes no usage lines
  } cases[] = {
      {"2322", true, MovementKind::kSale, "6801", "3182"},
      {"2901", true, MovementKind::kSale, "6802", "3181"},
      {"2321", true, MovementKind::kReversal, "6802", ""},
      {"2902", true, MovementKind::kReversal, "6801", ""},
      {"2332", false, MovementKind::kNumberedOnly, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsExpandedCode(c.code), c.expanded) << c.code;
    const MovementCode* row = FindMovementCode(c.code);
    ASSERT_NE(row, nullptr) << c.code;
    EXPECT_EQ(row->kind, c.kind) << c.code;
    if (!c.expanded) continue;
    EXPECT_EQ(Text(row->offset), c.offset) << c.code;
    EXPECT_EQ(DerivedLineClass(row->offset), "5") << c.code;
    if (c.kind != MovementKind::kSale) continue;
    EXPECT_EQ(Text(row->usage), c.usage) << c.code;
    EXPECT_EQ(DerivedLineClass(row->usage), "4") << c.code;
  }
  for (const char* other : {"6801", "3181", "9021", "2330", "", "2322 "})
    EXPECT_FALSE(IsExpandedCode(other)) << '"' << other << '"';
  for (const char* other : {"2322", "9021", "2330", ""})
    EXPECT_EQ(DerivedLineClass(other), "") << '"' << other << '"';
}

// The rules of single codes: the return reason, price setting, direction.
TEST(MovementCodes, ReturnReasonPriceSettingAndDirection) {
  for (const MovementCode& c : MovementCodes())
    EXPECT_EQ(c.return_reason, std::string(c.code) == "2901") << c.code;
  std::set<std::string> price_setting;
  for (const MovementCode& c : MovementCodes())
    if (c.kind == MovementKind::kPriceSetting) price_setting.insert(c.code);
  EXPECT_EQ(price_setting, (std::set<std::string>{"9021", "9022", "9041", "9042"}));
  struct Case {
    const char* code;
    bool outgoing;
  } cases[] = {{"2322", true}, {"2321", false}, {"9042", true}, {"6801", false},
               {"2", true},    {"", false},     {"232 ", false}};
  for (const Case& c : cases) EXPECT_EQ(IsOutgoingCode(c.code), c.outgoing) << '"' << c.code << '"';
}

// The table holds together: each code once; every derived code an invoice
// code names has a row of its kind; a reversal's documents are the
// opposites of the sale it reverses.
TEST(MovementCodes, TableHoldsTogether) {
  std::set<std::string> seen;
  for (const MovementCode& c : MovementCodes()) {
    EXPECT_TRUE(seen.insert(c.code).second) << "twice: " << c.code;
    EXPECT_EQ(std::string(c.code).size(), 4u) << c.code;
    std::optional<DerivedCodes> d = DerivedCodesOf(c.code);
    if (!d) continue;
    for (const char* off : {d->offset, d->opposite_offset}) {
      const MovementCode* r = FindMovementCode(off);
      ASSERT_NE(r, nullptr) << c.code << " -> " << off;
      EXPECT_EQ(r->kind, MovementKind::kOffset) << c.code << " -> " << off;
    }
    for (const char* use : {d->usage, d->opposite_usage}) {
      const MovementCode* r = FindMovementCode(use);
      ASSERT_NE(r, nullptr) << c.code << " -> " << use;
      EXPECT_EQ(r->kind, MovementKind::kUsage) << c.code << " -> " << use;
    }
  }
  for (auto [sale, reversal] : {std::pair{"2322", "2321"}, {"2901", "2902"}}) {
    std::optional<DerivedCodes> s = DerivedCodesOf(sale), r = DerivedCodesOf(reversal);
    ASSERT_TRUE(s && r) << sale;
    EXPECT_EQ(Text(s->opposite_offset), Text(r->offset)) << sale;
    EXPECT_EQ(Text(s->opposite_usage), Text(r->usage)) << sale;
    EXPECT_EQ(Text(r->opposite_offset), Text(s->offset)) << sale;
    EXPECT_EQ(Text(r->opposite_usage), Text(s->usage)) << sale;
  }
}

// The returns the forms print as modifying invoices are exactly the
// invoice codes (sales and reversals) whose goods come back: "2901" and
// "2321"; the outgoing ones and the derived codes are not.
TEST(MovementCodes, ReturnsAreTheIncomingInvoiceCodes) {
  for (const MovementCode& c : MovementCodes()) {
    const bool invoice = c.kind == MovementKind::kSale || c.kind == MovementKind::kReversal;
    EXPECT_EQ(print::IsReturnInvoiceCode(c.code), invoice && !IsOutgoingCode(c.code)) << c.code;
  }
  EXPECT_TRUE(print::IsReturnInvoiceCode("2901"));
  EXPECT_TRUE(print::IsReturnInvoiceCode("2321"));
  EXPECT_FALSE(print::IsReturnInvoiceCode("2322"));
  EXPECT_FALSE(print::IsReturnInvoiceCode("9999"));
}

}  // namespace
}  // namespace qnb::stock
