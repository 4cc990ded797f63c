// Validation routines of the invoice header and the buyer form, and the
// pickers they open.
//
// A validator reads and writes the public field variables (W_MNEM, W_RAKT,
// W_PARTN, ... and the buyer variables VEVO_*, WW_VEVO_*), returns true to
// accept the field and false to keep the cursor in it, and gives back the
// work area that was selected when it was called. Those marked "Up" below
// accept at once when LASTKEY is Up (5), so the operator can always move
// back to an earlier field.
//
// Tables: MNEM, PARTNER and (with foreign currency) DEVIZA are open under
// their own aliases; KOD and IRANYIT are opened for the check and closed.
// Texts are code page 852.
#pragma once

#include <string>
#include <string_view>

#include "data/routines.h"
#include "data/value.h"
#include "foundation/runtime.h"

namespace qnb::invoice {

// @ row, col SAY in `colour`, the console colour kept (also for the item
// entry).
void SayIn(foundation::Runtime& rt, int row, int col, const data::Value& v, std::string_view colour,
           std::string_view picture = {});

// The dictionary check of the header (the picker in a double box 9, 21 -
// 20, 66); as stock::UKOD_ELL otherwise. KOD that cannot be opened: the
// message and valid = false.
void KOD_ELL(foundation::Runtime& rt, std::string_view dict, std::string_view prefix,
             std::string_view subject, std::string& code, std::string& name, bool& valid);

// Movement code W_MNEM among the codes of group "3" (not 777x, 888x,
// 555x); a complete code sets W_MNEM_NEV, W_LIS_JEL, W_GYUJT_J; otherwise
// MNEM_MUT. No Up.
bool MNEM_ELL(foundation::Runtime& rt);
// The movement-code picker in the box top, left, bottom, right; honours the
// filter set on MNEM. ENTER on a code sets W_MNEM, W_MNEM_NEV.
bool MNEM_MUT(foundation::Runtime& rt, int top, int left, int bottom, int right);
// Warehouse W_RAKT (dictionary "07"), sets W_RAKT_NEV. Up.
bool RAKT_ELL(foundation::Runtime& rt);
// Customer W_PARTN: a buyer's complete code fills the buyer variables,
// "****" and "xxxx" empty them; otherwise S_P_MUT. Up.
bool PARTN_ELL(foundation::Runtime& rt);
// The buyer browse for the header; ENTER on a row takes the partner.
bool S_P_MUT(foundation::Runtime& rt);
// Payment mode W_FIZMOD (dictionary "02"), never "1"; sets W_FIZMOD_N. Up.
bool FIZMOD_ELL(foundation::Runtime& rt);
// W_FIZ_HATI / W_TELJ_DAT must not be empty dates. Up.
bool FIZ_HIDO_E(foundation::Runtime& rt);
bool TELJ_KELT_(foundation::Runtime& rt);
// Currency W_DNEM: blank is the home currency; a complete code sets
// W_DSZOR, W_DME; otherwise DNEM_MUT. Up.
bool DNEM_ELL(foundation::Runtime& rt);
bool DNEM_MUT(foundation::Runtime& rt, int top, int left, int bottom, int right);
// Buyer name, city and street (WW_VEVO_NE, WW_VEVO_VA, WW_VEVO_UT) must
// not be blank. No Up.
bool N_KOT_ELL(foundation::Runtime& rt);
bool V_KOT_ELL(foundation::Runtime& rt);
bool U_KOT_ELL(foundation::Runtime& rt);
// Postal code WW_VEVO_IR: when IRANYIT knows it, WW_VEVO_VA = its city.
// Always accepted. Up.
bool SZ_IRSZ_EL(foundation::Runtime& rt);

// Registers every routine of this file under its name, bound to `rt`: the
// validators take no arguments and return a logical; KOD_ELL writes code,
// name and flag back into arguments 4-6; MNEM_MUT and DNEM_MUT take the
// box corners.
void RegisterHeaderValidators(foundation::Runtime& rt,
                              data::RoutineRegistry& registry = data::RoutineRegistry::Global());

}  // namespace qnb::invoice
