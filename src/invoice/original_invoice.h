// The original invoice of a return.
//
// A return (print::IsReturnInvoiceCode: "2901", the return, and "2321",
// the reversal of a sale) modifies an invoice issued before. Posting asks
// for that invoice's number before it builds anything (AskOriginalInvoice)
// and checks it against the invoice summaries (SZLAF, raktar+biz_szam, in
// the return's warehouse):
//
//   found, an invoice of the same buyer      taken, with its date
//   found, another buyer (partner code)      " A(z) N számú számla más
//                                            vevőé (P) ! " and asked again
//   found, itself a return                   " A(z) N számú számla maga is
//                                            visszáru (M), nem lehet
//                                            eredeti ! " and asked again
//   not found (older than this installation's data)
//                                            " A(z) N számú számla nincs a
//                                            számlák között. Mégis ez az
//                                            eredeti ? " Igen: taken without
//                                            a date; Nem (or ESC): asked again
//   ESC at the number                        the posting stops; nothing has
//                                            been written
//
// The number taken goes into the header work table (D_HIV_BIZ, D_HIV_DAT;
// W_HIV_BIZ, W_HIV_DAT too), from where the movement lines (FORG HIV_BIZ,
// HIV_DAT) and the summary (SZLAF HIV_BIZ, HIVBIZ_DAT) copy it, and the
// posting journal keeps it with the header's image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/value.h"
#include "foundation/runtime.h"

namespace qnb::invoice {

using foundation::Runtime;

// What SZLAF says of a number.
struct OriginalInvoice {
  bool found = false;
  std::string mnem;                 // MNEM
  std::string partner;              // PARTNER
  int32_t date = data::kEmptyDate;  // BIZ_DAT
};

enum class OriginalCheck {
  kTaken,       // an invoice of the same buyer
  kUnknown,     // not in SZLAF: taken when the operator confirms it
  kOtherBuyer,  // refused
  kReturn,      // refused: a return is not an original
};

// The verdict on `o` for a return to the buyer `partner` (both codes
// compared without their trailing blanks).
OriginalCheck CheckOriginal(const OriginalInvoice& o, std::string_view partner);

// The number as typed, made an 8-digit document number: trimmed and
// left-padded with "0"; "" for a blank entry.
std::string OriginalNumber(std::string_view typed);

// Looks `number` up in SZLAF in warehouse `raktar` (SZLAF opened shared
// for the look-up and closed again; the selected area is kept). Nothing
// when SZLAF cannot be opened or read (the reason has been shown).
std::optional<OriginalInvoice> FindOriginalInvoice(Runtime& rt, std::string_view raktar,
                                                   std::string_view number);

// Asks for the original of the return in the header work table (warehouse
// `raktar`, buyer `partner`) until one is taken, and stores it in the
// header. False after ESC at the number, or when SZLAF cannot be read:
// nothing has changed then.
bool AskOriginalInvoice(Runtime& rt, std::string_view raktar, std::string_view partner);

}  // namespace qnb::invoice
