// Invoice items: the item menu, the item screen (rows 14-20 of the invoice
// frame), the validations of its fields and the station's item work table.
//
// An item lives in public variables (W_ARUKOD ... W_ME, PR_VISSZAR) while it
// is edited and in the item work table (alias: the name in W_TETF, fields
// D_ARUKOD ... D_VISSZOK) once confirmed. Deleted items stay in the table
// marked deleted and are hidden everywhere (SET DELETED is on).
//
// The tables are the program's open areas: ARUTOR, VONAL, KESZLET,
// PARTNER, ARVALTO, KOD, SZOLGAL, the item and info work tables. Every
// routine selects the caller's work area again before it returns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "data/routines.h"
#include "data/value.h"
#include "foundation/runtime.h"

namespace qnb::invoice {

using foundation::Runtime;

// One item variable and its work-table field ("W_ARUKOD", "D_ARUKOD";
// "PR_VISSZAR", "D_VISSZOK"), in table order, with the variable's default
// (blanks of the field's width, false or 0).
struct ItemField {
  std::string var;
  std::string field;
  data::Value blank;
};
const std::vector<ItemField>& ItemFields();

// FIZETENDO: the amount payable of the live items of the item work table
// under the header's movement code (W_MNEM), computed as posting computes
// the invoice's FIZOSSZ (net and VAT per line, summed per VAT rate, the
// sum rounded to whole units), without its sign; what the printed invoice
// will say. 0 when an item cannot be read (the message names it). The
// caller's area is selected again.
double FizetendoFromItems(Runtime& rt);

// The discount percent that the partner and payment-mode sources give, as
// the item keeps it ("99.99" in 5 characters); `percent` unchanged when no
// source applies. `partner` is the customer's ENG_SZAZ (< 0: no customer).
struct DiscountSources {
  bool pf_s = false, pf = false;              // T_ENG_PF_S, T_ENG_PF
  bool part_eng = false, fizm_eng = false;    // T_PART_ENG, T_FIZM_ENG
  double partner = -1;                        // ENG_SZAZ of the customer, -1 none
  std::string fizmod;                         // W_FIZMOD
  double fizm[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};  // T_FIZM_E1 ... T_FIZM_E9
};
// Applies the sources in their order; returns true when one applied.
bool ApplyDiscount(const DiscountSources& s, std::string* percent);

// Item variables to their defaults (and created as publics when missing).
void TET_V_INI(Runtime& rt);
void TET_KONST(Runtime& rt);
void TET_T_KI(Runtime& rt);
// The article field: placed and read. True unless the read ended with ESC.
bool TET_A_BE(Runtime& rt);
// Shows the item; with `read` applies the price and discount rules and
// reads price, discount, quantity (and return reason). LASTKEY tells ESC.
void TET_V_KI(Runtime& rt, bool read = true);
// Variables into / out of the current item record. TETF_BE refuses (with a
// message, nothing stored) a number too wide for its field, and gives false
// too when the write fails (the message names the table and record; the
// record reads as it was on disk). TETF_BOL leaves PR_VISSZAR alone and
// gives false, taking nothing, when a field cannot be read.
bool TETF_BE(Runtime& rt);
bool TETF_BOL(Runtime& rt);
// W_AKT_KESZ (stock of W_ARUKOD in W_RAKT) and W_NYILV_AR (its NYILV_AR).
// False, both unchanged, when one of them cannot be read (the message names
// it): the step that needed them stops.
bool LookUpStock(Runtime& rt);

// Field validations.
bool ARUKOD_ELL(Runtime& rt);
bool ARUKOD_MOD(Runtime& rt);
bool TETF_MV(Runtime& rt);
bool FOGY_AR_EL(Runtime& rt);
bool ENGF_SZAZ_(Runtime& rt);
bool MENNY_ELL(Runtime& rt);
// The quantity rules of MENNY_ELL without its Up key: W_MENNY above 0 and,
// unless negative stock is allowed (PT_NEGATIV), within the stock of the
// article or of its components. False (the reason shown) when refused.
bool QuantityAllowed(Runtime& rt);
// The price variants of W_ARUKOD (table in work area 97) and their picker.
void TERMEK_ARV(Runtime& rt);
void ARVALTOZAT(Runtime& rt, int top, int left, int rows, int cols);

// The menu actions and the menu.
void TET_FELV(Runtime& rt);
void TET_MOD(Runtime& rt);
void TET_TORL(Runtime& rt);
void TET_KERESG(Runtime& rt);
void TETEL_FELD(Runtime& rt);
// The keys of the item screen (its fields and its menu), as F1 shows them
// while TETEL_FELD runs (native::ScreenKeyHelp): code page 852 with markup.
const std::string& ItemKeyHelp();

// Registers TETEL_FELD, TET_V_INI, TET_KONST, TET_T_KI, TET_V_KI, TET_A_BE,
// TETF_BE, TETF_BOL, the validations, TERMEK_ARV and the menu actions under
// their names, bound to `rt`.
void RegisterItemRoutines(Runtime& rt,
                          data::RoutineRegistry& registry = data::RoutineRegistry::Global());

}  // namespace qnb::invoice
