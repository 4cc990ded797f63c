// The invoice totals: public numeric variables that the movement step sums
// while an invoice is posted and the printed forms read.
//
//   SUM_ARUERT   net value            SUM_ARUAFA   VAT
//   SUM_ADOAL1 .. SUM_ADOAL5          net value per VAT rate V_AFA1 .. V_AFA5
//   SUM_ADO1 .. SUM_ADO5              VAT per rate
//   SUM_ADOALM   VAT-exempt net value
//   SUM_ENG_ER   discount value       SUM_E_F_AF   VAT in the discount
//   SUM_SZLAOS, SUM_ADOALN            not used by invoice entry
//
// Start-up declares them and calls SUM_V_INI; posting calls it again
// for every invoice.
#pragma once

#include <string>
#include <vector>

#include "data/routines.h"
#include "foundation/runtime.h"

namespace qnb::invoice {

// The names of the totals, in the order above.
const std::vector<std::string>& TotalNames();

// Declares the totals as publics (PUBLIC: a new one holds .F. until
// SUM_V_INI; an existing one keeps its value).
void DeclareTotals(foundation::Runtime& rt);
// Sets every total to 0 (creating a missing one as a public).
void SUM_V_INI(foundation::Runtime& rt);

// Registers SUM_V_INI (no arguments, gives NIL) under its name, bound to
// `rt`, which must outlive every call.
void RegisterTotalRoutines(foundation::Runtime& rt,
                           data::RoutineRegistry& registry = data::RoutineRegistry::Global());

}  // namespace qnb::invoice
