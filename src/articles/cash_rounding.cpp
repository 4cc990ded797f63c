#include "articles/cash_rounding.h"

#include "articles/prices.h"
#include "data/value.h"
#include "foundation/vars.h"

namespace qnb::articles {

double CashRounded(double total) {
  // Rounded to whole fillér first, so that 1002.50 read back from a table
  // as 1002.4999... still counts as half.
  const double cents = ROUND(total, 2);
  return ROUND(cents / 5, 0) * 5;
}

bool CashRoundingApplies(foundation::Runtime& rt, std::string_view fizmod, std::string_view dnem) {
  if (data::AllTrim(fizmod) != "2" || !data::AllTrim(dnem).empty()) return false;
  const data::Value v = foundation::VarValue(rt, kCashRoundingOption);
  return !v.is_logical() || v.logical();
}

CashTotal CashTotalOf(double exact, bool round) {
  CashTotal t;
  t.exact = exact;
  t.rounded = round;
  t.payable = round ? CashRounded(exact) : exact;
  t.rounding = t.payable - t.exact;
  return t;
}

}  // namespace qnb::articles
