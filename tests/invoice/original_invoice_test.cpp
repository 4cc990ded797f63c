#include "invoice/original_invoice.h"

#include <gtest/gtest.h>

namespace qnb::invoice {
namespace {

// The verdict on a number typed as a return's original, for the buyer
// "0001": an invoice of the same buyer is taken (codes compared without
// trailing blanks), another buyer's or a return (the return "2901", the
// reversal "2321") is refused, a number not found is left to the operator.
TEST(OriginalInvoice, Checks) {
  struct Case {
    const char* what;
    OriginalInvoice found;
    OriginalCheck want;
  };
  const Case cases[] = {
      {"a sale to the buyer", {true, "2322", "0001"}, OriginalCheck::kTaken},
      {"trailing blanks", {true, "2322", "0001    "}, OriginalCheck::kTaken},
      {"a numbered-only invoice", {true, "2332", "0001"}, OriginalCheck::kTaken},
      {"a return's reversal", {true, "2902", "0001"}, OriginalCheck::kTaken},
      {"another buyer", {true, "2322", "0002"}, OriginalCheck::kOtherBuyer},
      {"a one-off buyer", {true, "2322", "xxxx"}, OriginalCheck::kOtherBuyer},
      {"a return", {true, "2901", "0001"}, OriginalCheck::kReturn},
      {"a reversal of a sale", {true, "2321", "0001"}, OriginalCheck::kReturn},
      {"another buyer's return", {true, "2901", "0002"}, OriginalCheck::kReturn},
      {"not found", {false, "", ""}, OriginalCheck::kUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckOriginal(c.found, "0001"), c.want) << c.what;
}

// A typed number becomes an 8-digit document number; blank stays "".
TEST(OriginalInvoice, NumberAsTyped) {
  EXPECT_EQ(OriginalNumber("03000042"), "03000042");
  EXPECT_EQ(OriginalNumber("3000042 "), "03000042");
  EXPECT_EQ(OriginalNumber("    42  "), "00000042");
  EXPECT_EQ(OriginalNumber("        "), "");
  EXPECT_EQ(OriginalNumber(""), "");
}

}  // namespace
}  // namespace qnb::invoice
