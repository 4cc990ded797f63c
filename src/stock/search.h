// The name searches: articles whose name contains a typed fragment are
// collected into a per-station result table (work area 98, created afresh
// for every search) and browsed; the operator picks one.
//
// Both read the article table twice: the fast name scan (native
// ForEachArticleNamed, the one-pass form of CCC_KER) straight from the
// file, and the open ARUTOR work area for the article's values. K_KERES
// also reads KESZLET (open under that alias) for stock.
#pragma once

#include <string>
#include <string_view>

#include "data/routines.h"
#include "foundation/runtime.h"

namespace qnb::stock {

// The result table's work area.
inline constexpr int kResultArea = 98;

// How a search ended.
enum class SearchEnd {
  kChosen,        // ENTER on a row: its code is returned
  kLeft,          // the list was left without a choice (ESC)
  kNothingFound,  // no article matched (or the fragment was empty): no list
  kFailed,        // the list could not be built: a message said why
};

// Stock search: articles whose name contains the trimmed `fragment` (a-z
// compared as A-Z), with the stock of `warehouse` (blank: summed over every
// warehouse). Returns the chosen article code, or 20 blanks when nothing
// was found or ESC was pressed; `end`, when given, tells which. An empty
// fragment finds nothing. A list that cannot be built whole (a result row
// that cannot be stored, an article value or a stock figure that cannot be
// read, a name scan that fails) is never shown: a message names what
// failed (table, record and field for a value) and the result is blanks.
std::string K_KERES(foundation::Runtime& rt, std::string_view fragment, std::string_view warehouse,
                    SearchEnd* end = nullptr);

// Article search: names containing the trimmed first fragment (a-z as A-Z)
// and, case as typed, the second and the third when given. Returns the
// chosen code, or 20 blanks (nothing found, ESC, or N: the list printed
// through the print engine with "out=fdn form=k", one line per row under a
// heading repeated every 69 rows). A list that cannot be built whole is
// reported and not shown, as in K_KERES.
std::string A_KERES(foundation::Runtime& rt, std::string_view first, std::string_view second,
                    std::string_view third);

// Registers K_KERES, A_KERES, UKOD_ELL (code, name and flag by reference:
// pass them and read them back from the argument vector), TETF_MEG and
// S_MEGMUT_P under their names, bound to `rt`.
void RegisterSearchRoutines(foundation::Runtime& rt,
                            data::RoutineRegistry& registry = data::RoutineRegistry::Global());

}  // namespace qnb::stock
