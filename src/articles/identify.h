// Finding the article of an invoice item: the identification of a typed
// text as a bar code, an article code or the beginning of one, and the
// browses it opens (articles with their ten searches, bar codes).
//
// The tables are the program's open areas, found by alias: ARUTOR (article
// master, indexes arukod, substr(arunev,1,25), vtsz, itj, rnev, idnev) and
// VONAL (bar codes, indexes vonalkod, arukod, arukod+vonalkod), VONAL
// related to ARUTOR by article code. Every routine selects the caller's work
// area again before it returns, and puts back the index orders it changed.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "data/routines.h"
#include "foundation/runtime.h"

namespace qnb::articles {

// What identification calls in the layers above it, set where the program
// starts (shell::RegisterProgramRoutines). An unset hook is a search that
// found nothing.
struct IdentifyHooks {
  // The part-name collection search of the browse's search dialog (choice
  // 0, stock::A_KERES): the three part names as typed; the code chosen,
  // blank when none.
  std::function<std::string(foundation::Runtime&, std::string_view, std::string_view,
                            std::string_view)>
      collection_search;
};

// Identifies the article meant by `text`; the browses it may open use the
// window top, left, height, width. True: ARUTOR stands on the article (and
// VONAL on its first bar code, or past its last record when it has none).
// False: nothing identified (no message for a text that matches nothing;
// a browse left with ESC puts every table back on its record). When the
// last key is already ESC, true at once without any check. `flag` is false
// from item entry.
bool BAZON_ELL(foundation::Runtime& rt, std::string_view text, int top, int left, int height,
               int width, bool flag = false);

// With `flag` true: VONAL on the article's first bar code (order arukod);
// when it has none, ARUTOR is sought on the article again.
void UTAN_MOZGA(foundation::Runtime& rt, std::string_view arukod, bool flag);

// The article browse over ARUTOR in its current order from its current
// record, with K (search dialog) and F (continue the search). ARUTOR stands
// on the chosen article; LASTKEY is ENTER or ESC.
void MEGMUT_ARU(foundation::Runtime& rt, int top, int left, int height, int width);

// The blank search box from row 8, column 33 to the given corner.
void BOX_IR(foundation::Runtime& rt, int bottom, int right);

// The bar-code browse over VONAL in its current order, with A (search by
// key). VONAL (and through the relation ARUTOR) stands on the chosen bar
// code; LASTKEY is ENTER or ESC.
void MEGMUT_VON(foundation::Runtime& rt, int top, int left, int height, int width);

// Registers BAZON_ELL, UTAN_MOZGA, MEGMUT_ARU, BOX_IR and MEGMUT_VON under
// their names, bound to `rt`.
void RegisterIdentifyRoutines(foundation::Runtime& rt,
                              data::RoutineRegistry& registry = data::RoutineRegistry::Global());

}  // namespace qnb::articles
