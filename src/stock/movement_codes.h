// The movement codes the posting steps test for, in one table: which codes
// are a sale or its reversal, which derived documents an invoice code gets
// (offset and material usage, and their opposites), the class the derived
// lines are written with, and the codes that set the registered price.
//
// The codes themselves, their names, classes and listing marks live in the
// MNEM table; this table holds only what the program does with them.
//
//   code    kind           offset  usage  opp. offset  opp. usage  notes
//   "2322"  sale           "6801"  "3182"  "6802"      "3181"      the header's default code
//   "2901"  sale           "6802"  "3181"  "6801"      "3182"      lines carry VISSZARUOK
//   "2321"  reversal       "6802"  "3181"  "6801"      "3182"      reverses "2322"
//   "2902"  reversal       "6801"  "3182"  "6802"      "3181"      reverses "2901"
//   "2332"  numbered only  "6801"  "3182"  "6802"      "3181"      numbered like a sale, no expansion
//   "6801"  offset (class "5")      "6802"  offset (class "5")
//   "3181"  usage (class "4")       "3182"  usage (class "4")
//   "9021", "9022", "9041", "9042"  price setting
//
// A code ending in "2" is outgoing (quantities stored negative), one ending
// in "1" incoming; that holds for every code, listed here or not.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace qnb::stock {

enum class MovementKind {
  kSale,          // its service and class-8 lines get offsets, services their material usage
  kReversal,      // reverses a sale: its service and class-8 lines get reversed offsets
  kNumberedOnly,  // numbered with the derived documents of a sale, never expanded
  kOffset,        // a service offset line: cancels the stock effect of the item
  kUsage,         // a material usage line of a service
  kPriceSetting,  // its application to stock recomputes the registered price
};

// One row of the table. Texts are "" where a row has nothing to say.
struct MovementCode {
  const char* code;
  MovementKind kind;
  const char* offset;           // invoice codes: the code of the offset lines it gets
  const char* usage;            // invoice codes: the code of its material usage lines
  const char* opposite_offset;  // invoice codes: the other offset code of its documents
  const char* opposite_usage;   // invoice codes: the other usage code of its documents
  const char* gyujt_j;          // offset and usage codes: the class their lines are written with
  bool return_reason;           // lines carry the return reason (VISSZARUOK) when V_ZELMOR is on
};

// Every row, in the order of the table above.
std::span<const MovementCode> MovementCodes();

// The row of `code` (4 characters, exact); nullptr for a code the posting
// steps do not test for.
const MovementCode* FindMovementCode(std::string_view code);

// True for a code ending in "2": its quantities are stored negative.
bool IsOutgoingCode(std::string_view code);

// True for an invoice code whose service and class-8 lines FORG2_BOVI
// expands: a sale or a reversal.
bool IsExpandedCode(std::string_view code);

// The class of the lines of a derived code ("5" for an offset, "4" for a
// material usage); "" for any other code.
std::string_view DerivedLineClass(std::string_view code);

// The derived documents of an invoice code, as the stock posting numbers
// them: the offset and usage document codes and their opposites. Empty for
// a code that has none (only sales, reversals and "2332" have them).
struct DerivedCodes {
  const char* offset;
  const char* usage;
  const char* opposite_offset;
  const char* opposite_usage;
};
std::optional<DerivedCodes> DerivedCodesOf(std::string_view code);

}  // namespace qnb::stock
