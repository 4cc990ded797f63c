/*
 * Answers the posting steps' questions about a movement code from one constant table: each lookup
 * is an exact, linear match over its rows, and each query then tests the row's kind. Only the
 * outgoing test reads the code's text alone, so it also holds for codes not in the table.
 */
#include "stock/movement_codes.h"

namespace qnb::stock {

namespace {

using K = MovementKind;

// Invoice rows fill the four derived-code columns, offset and usage rows only the line class;
// every other column is "".
constexpr MovementCode kCodes[] = {
    {"2322", K::kSale, "6801", "3182", "6802", "3181", "", false},
    {"2901", K::kSale, "6802", "3181", "6801", "3182", "", true},
    {"2321", K::kReversal, "6802", "3181", "6801", "3182", "", false},
    {"2902", K::kReversal, "6801", "3182", "6802", "3181", "", false},
    {"2332", K::kNumberedOnly, "6801", "3182", "6802", "3181", "", false},
    {"6801", K::kOffset, "", "", "", "", "5", false},
    {"6802", K::kOffset, "", "", "", "", "5", false},
    {"3181", K::kUsage, "", "", "", "", "4", false},
    {"3182", K::kUsage, "", "", "", "", "4", false},
    {"9021", K::kPriceSetting, "", "", "", "", "", false},
    {"9022", K::kPriceSetting, "", "", "", "", "", false},
    {"9041", K::kPriceSetting, "", "", "", "", "", false},
    {"9042", K::kPriceSetting, "", "", "", "", "", false},
};

// The kinds that get derived codes; "2332" has them but is never expanded.
bool IsInvoiceKind(MovementKind k) {
  return k == K::kSale || k == K::kReversal || k == K::kNumberedOnly;
}

}  // namespace

std::span<const MovementCode> MovementCodes() { return kCodes; }

const MovementCode* FindMovementCode(std::string_view code) {
  for (const MovementCode& c : kCodes)
    if (code == c.code) return &c;
  return nullptr;
}

// An empty code is not outgoing: "3182" is, "3181" is not.
bool IsOutgoingCode(std::string_view code) { return !code.empty() && code.back() == '2'; }

bool IsExpandedCode(std::string_view code) {
  const MovementCode* c = FindMovementCode(code);
  return c && (c->kind == K::kSale || c->kind == K::kReversal);
}

std::string_view DerivedLineClass(std::string_view code) {
  const MovementCode* c = FindMovementCode(code);
  return c && (c->kind == K::kOffset || c->kind == K::kUsage) ? c->gyujt_j : "";
}

std::optional<DerivedCodes> DerivedCodesOf(std::string_view code) {
  const MovementCode* c = FindMovementCode(code);
  // An unknown code, or an offset, usage or price-setting row, gives no derived codes.
  if (!c || !IsInvoiceKind(c->kind)) return std::nullopt;
  return DerivedCodes{c->offset, c->usage, c->opposite_offset, c->opposite_usage};
}

}  // namespace qnb::stock
