// Cash payments in forints are settled in whole multiples of 5 Ft, since
// the 1 and 2 forint coins were withdrawn: a total ending in 1 or 2 (up to
// .49 above) goes down to 0, one ending in 3 or 4 (from 2.50) up to 5, 6
// and 7 down to 5, 8 and 9 up to 10. The rule applies to the total payable
// of a cash invoice, never to its lines; the invoice and its tables keep the
// exact total, and only the cash taken is rounded (the forms show both).
//
// The site option T_KP_KEREK (logical, in the site's "QNB" settings or a
// station's own) turns the rounding off; a site that has not set it rounds.
#pragma once

#include <string_view>

#include "foundation/runtime.h"

namespace qnb::articles {

// The option's name.
inline constexpr char kCashRoundingOption[] = "T_KP_KEREK";

// The nearest multiple of 5 to `total`, halves away from zero (3842 ->
// 3840, 3843 -> 3845, 1002.50 -> 1005; a negative total mirrors a positive
// one).
double CashRounded(double total);

// True when the amount of an invoice with payment mode `fizmod` and
// currency `dnem` is paid rounded: the mode is "2" (cash), the currency is
// the forint (blank) and the option is not off. An option of another type
// than logical counts as on (start-up refuses such settings files).
bool CashRoundingApplies(foundation::Runtime& rt, std::string_view fizmod, std::string_view dnem);

// A total as the cash desk takes it: the exact total, the rounding
// (payable - exact) and the amount payable in cash. Without rounding the
// rounding is 0 and the payable is the exact total.
struct CashTotal {
  double exact = 0;
  double rounding = 0;
  double payable = 0;
  bool rounded = false;  // the rounding rule applied (even when it changed nothing)
};
CashTotal CashTotalOf(double exact, bool round);

}  // namespace qnb::articles
