// Remarks and one-off buyer forms, asked after the stock posting and before
// the invoice print, and the addition of a one-off buyer to PARTNER.
//
// The values are public variables the invoice print reads: the remark lines
// WW_MEGJ_1 ... WW_MEGJ_4 and the buyer data WW_VEVO_NE, WW_VEVO1_N,
// WW_VEVO_IR, WW_VEVO_VA, WW_VEVO_UT, WW_VEVO_AD, WW_V_ADO_E (with W_PARTN,
// the customer code the form edits). The forms read the header work table
// (alias: the name in W_FEJF) for the warehouse, the final document number
// and the payment mode.
//
// Tables: PARTNER open (alias PARTNER, its indexes listed); SZLAF and FORG
// are opened and closed by PART_FEL itself.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "data/routines.h"
#include "foundation/runtime.h"
#include "stock/posting_journal.h"

namespace qnb::invoice {

using foundation::Runtime;

// Called by PART_FEL with the new code just before it takes the PARTNER
// file lock (nothing when unset): lets a test hold two stations there.
struct PartnerHooks {
  std::function<void(Runtime&, const std::string&)> before_lock;
};

// Width of the remark lines: 40 for a cash invoice (payment mode "2") with
// T_BLK_CP85 on (the narrow cash-register form), otherwise 56.
int RemarkWidth(Runtime& rt);

// MEGJ_BEKER: the four remark lines (blanks of RemarkWidth), read until
// the confirmation answers "I" or the read ends with ESC. The screen is
// given back.
void MEGJ_BEKER(Runtime& rt);

// VEVO_BEKER: the buyer form. The customer code (W_PARTN) may stay one-off
// ("****"/"xxxx") and then the seven buyer fields are read, or name a
// partner of the master, whose data are shown read-only. A one-off buyer
// with name, city and street filled is offered to PART_FEL. Exact
// comparison is on while the form runs. The screen is given back.
void VEVO_BEKER(Runtime& rt);

// PART_FEL: offers to add the one-off buyer to PARTNER under a new code.
// The code is checked again under the PARTNER file lock and the row is
// appended while that lock is held; a code taken meanwhile by another
// station sends the operator back to the code field. Then the invoice's
// SZLAF row and FORG rows (warehouse and final number of the header work
// table) get PARTNER = the new code, each write under a file lock. Returns
// the new code, or "" when nothing was added.
std::string PART_FEL(Runtime& rt);

// Completing a posting cut off while PART_FEL added its one-off buyer
// (the journal's partner entry `p`): the row is appended under the PARTNER
// file lock when PARTNER lacks the code, and the invoice's SZLAF and FORG
// rows are relabelled; with `buyer_given` false (the buyer data of the
// print were never journalled) the invoice work table gets the code too, so
// that the print reads the buyer from PARTNER. A row of another station
// under the code leaves the invoice one-off, with a message. False when
// nothing was relabelled.
bool CompletePartner(Runtime& rt, const stock::JournalPartner& p, bool buyer_given);

// N_PARTN_EL: validation of the new partner code in WW_PARTN_U (the field
// variable of PART_FEL): the code trimmed and left-padded with "0" to four
// characters (written back); accepted when PARTNER lacks it; otherwise
// " Ez egy létező szállító ! " for a supplier and the buyer browse, and
// not accepted. Up is accepted.
bool N_PARTN_EL(Runtime& rt);

// Registers MEGJ_BEKER, VEVO_BEKER (NIL), PART_FEL (the new code) and
// N_PARTN_EL (logical) under their names, bound to `rt`.
void RegisterBuyerRoutines(Runtime& rt,
                           data::RoutineRegistry& registry = data::RoutineRegistry::Global());

}  // namespace qnb::invoice
