// Date display of the expression language (DTOC, CTOD) and the switch that
// governs it. The switch is program-wide, like the run-time's SET CENTURY;
// it is read on every DTOC, so changing it affects every expression
// evaluated afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qnb::data {

// SET CENTURY: true shows yyyy.mm.dd, false yy.mm.dd. On by default, as the
// program runs with it on.
void SetCentury(bool on);
bool CenturyOn();

// Two-digit years read by CTOD land in [Epoch(), Epoch() + 99]: 1950.
int Epoch();

// DTOC: "yyyy.mm.dd" (century on) or "yy.mm.dd"; the empty date is blanks
// with the dots ("    .  .  " or "  .  .  ").
std::string DateToText(int32_t jdn);

// CTOD: reads year.month.day with a four- or two-digit year, whatever the
// century switch (any non-digit separates the parts; blanks around are
// ignored). A blank text, or one that is not a real date, gives the empty date.
int32_t TextToDate(std::string_view text);

}  // namespace qnb::data
