// Invoice header entry: the header variables, their screen, the two reads,
// the confirmation and the one-record header work table.
//
// The header lives in public variables W_MNEM ... W_DME while it is edited
// and is stored, field for field, into the header work table (fields D_MNEM
// ... D_DME, the same names with "D_" for "W_") when the operator confirms.
//
// Field validations (MNEM_ELL, RAKT_ELL, PARTN_ELL, FIZMOD_ELL, FIZ_HIDO_E,
// TELJ_KELT_, DNEM_ELL) and the item menu (TETEL_FELD) are called through
// HeaderHooks, which the program sets at start-up and a test may fill with
// stand-ins. One left unset is the error of a routine nobody registered,
// naming it (UNDEF_ERRO), never a field accepted or a step skipped.
//
// A header the work table could not store (the write failed) is not taken
// as stored: the message names the table and what failed, the item menu is
// not opened, and the typed header stays on the screen to be confirmed
// again or left with Esc.
//
// Work tables are selected by the alias that is their name in upper case,
// the name being held in W_FEJF, W_TETF, W_FORG, W_SZLAF, PR_INFO.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/routines.h"
#include "foundation/runtime.h"

namespace qnb::invoice {

using foundation::Runtime;

inline constexpr char kItemMenuRoutine[] = "TETEL_FELD";

// The validations of the header fields (true accepts the field) and the
// item menu, in rt.State<HeaderHooks>().
struct HeaderHooks {
  using Check = std::function<bool(Runtime&)>;
  Check mnem_ell;    // MNEM_ELL
  Check rakt_ell;    // RAKT_ELL
  Check partn_ell;   // PARTN_ELL
  Check fizmod_ell;  // FIZMOD_ELL
  Check fiz_hido_e;  // FIZ_HIDO_E
  Check telj_kelt_;  // TELJ_KELT_
  Check dnem_ell;    // DNEM_ELL
  std::function<void(Runtime&)> item_menu;  // kItemMenuRoutine
};

// One header variable and its work-table field ("W_MNEM", "D_MNEM").
struct HeaderField {
  std::string var;
  std::string field;
};
// The header fields in table order (from the catalogue's W_FEJF layout).
const std::vector<HeaderField>& HeaderFields();

// The alias of the work table whose name the variable `var` holds ("" when
// the variable is not a text).
std::string WorkAlias(Runtime& rt, std::string_view var);
// Selects that work table; false when it is not open.
bool SelectWork(Runtime& rt, std::string_view var);

// Creates the public header variables (and W_PARTN_CI, W_PARTN_UT) with
// empty values of their types; existing ones keep their values.
void DeclareHeaderVars(Runtime& rt);

void FEJ_KONST(Runtime& rt);
// Defaults; needs MNEM and KOD open (aliases MNEM, KOD). The selected area
// is as before.
void FEJ_V_INI(Runtime& rt);
// Shows the header and reads the first group, then places the second
// group for the caller's READ. With `read` false it only shows every
// field (the display-only mode after a discarded change).
void FEJ_V_KI(Runtime& rt, bool read = true);
void FEJ_T_KI(Runtime& rt);
void FEJ_FELV(Runtime& rt);
void FEJ_MOD(Runtime& rt);
// Header variables into / out of the current record of the header work
// table (selected by the caller). FEJF_BE writes the record to disk at once;
// false when that fails (foundation::StoreRecord: the message shown, the
// record as it is on disk). FEJF_BOL gives false, taking nothing, when a
// field cannot be read (the message names it).
bool FEJF_BE(Runtime& rt);
bool FEJF_BOL(Runtime& rt);
// The header an earlier run left in the header work table, taken back into
// the header variables with what the fields' checks derive from the codes,
// and shown. False when it cannot be read or a code is no longer accepted.
bool ContinueHeader(Runtime& rt);
// The confirmation: "M", "I" or "N". Esc is no answer: the window comes
// again.
std::string JO_KERD(Runtime& rt, int row, int col);
// The payable box with FIZETENDO (its frame and ShowPayable).
void FIZ_DOBOZ(Runtime& rt);
// The inside of the payable box (rows 11-13, columns 58-78): " FIZETENDŐ
// ÖSSZEG : ", a rule and FIZETENDO rounded to whole units (15 wide at 13,
// 61). For a cash invoice in forints (W_FIZMOD, W_DNEM) with rounding on
// and an amount other than 0, instead three lines: "Végösszeg:" the exact
// amount, "Kerekítés:" the rounding and "Fizetendő:" the amount to pay in
// cash (multiple of 5), each 11 wide; an amount too wide for them shows
// the amount to pay alone, as the plain box does.
void ShowPayable(Runtime& rt);
// The keys of the header screen (its fields and its menu), as F1 shows them
// there (native::ScreenKeyHelp): code page 852 with markup.
const std::string& HeaderKeyHelp();

// The due date rule: the document date plus V_ATUT_NAP days for payment
// mode "3", else the document date.
int32_t DueDate(int32_t biz_dat, std::string_view fizmod, double atut_nap);

}  // namespace qnb::invoice

namespace qnb::invoice {

// Registers the header routines under their names (FEJ_KONST, FEJ_V_INI,
// FEJ_V_KI, FEJ_T_KI, FEJ_FELV, FEJ_MOD, FIZ_DOBOZ take no arguments and
// give NIL; FEJF_BE and FEJF_BOL give their logical result; JO_KERD takes
// row and column and gives the answer), bound to `rt`, which must outlive
// every call.
void RegisterHeaderRoutines(Runtime& rt,
                            data::RoutineRegistry& registry = data::RoutineRegistry::Global());

}  // namespace qnb::invoice
