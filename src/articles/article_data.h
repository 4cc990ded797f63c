// An article's data for item entry (ARU_ADAT) and for the document print
// (UARU_INFO).
#pragma once

#include <string>
#include <string_view>

#include "data/routines.h"
#include "foundation/runtime.h"

namespace qnb::articles {

// Copies the current ARUTOR record into the item variables (W_MINKOD,
// W_NY_AR, W_FOGY_AR = the offered selling price, W_FOKONYV, W_AFA_JEL,
// W_AFA_SZAZ, W_ITJ, W_ARUKOD, W_ARUNEV, W_BETET, W_BONTVA, W_KIMERT,
// W_FOGY_ART, W_ME, and W_MINKOD_N from dictionary "10" when it has the
// entry) and draws the article panel of the item screen in "N/W,W/N". The
// discount is drawn only in entry modes (P_MP) 1 and 3. ARUTOR must be open
// (alias ARUTOR); KOD too for the qualification name. The caller's area and
// colour are put back. False, with nothing taken or drawn, when ARUTOR is
// not open or a field it takes cannot be read (the message names the
// record and the field): an article whose price holds asterisks or letters
// is never offered at 0.
bool ARU_ADAT(foundation::Runtime& rt);

// The article's ARUNEV (65) followed by the name of its unit (dictionary
// "16" + ME, or "Ismeretlen" padded to 30): 95 characters. A code missing
// from ARUTOR gives 83 blanks and leaves ARUTOR on the record it stood on;
// otherwise ARUTOR stands on the article.
std::string UARU_INFO(foundation::Runtime& rt, std::string_view arukod);

// The VAT rate as the item screen shows it: STR_T_LEV(rate, 5, 2) for a
// VAT mark "i"/"I", otherwise 5 blanks; then " %".
std::string VatText(std::string_view afa_jel, double afa_szaz);

// Registers ARU_ADAT (giving its logical result) and UARU_INFO (code plus
// thirteen screen positions, which only zeros are passed for) under their
// names.
void RegisterArticleDataRoutines(foundation::Runtime& rt,
                                 data::RoutineRegistry& registry = data::RoutineRegistry::Global());

}  // namespace qnb::articles
