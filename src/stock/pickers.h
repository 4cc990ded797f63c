// The code dictionary check with its picker, the buyer key browse and the
// item browse.
//
// The dictionary KOD (SZOTARKOD C 2, KOD C 4 = a fixed prefix + the code
// proper, MEGNEVEZES) is opened afresh for every check, shared with index
// KOD1 under the alias AL_KOD, and closed again; the caller's work area is
// selected again afterwards.
#pragma once

#include <string>
#include <string_view>

#include "foundation/runtime.h"

namespace qnb::stock {

// True when the shared table `name` (placed by VI_PATHDBF) exists. A check
// before an open whose failure must not reach the run-time error handlers.
bool TableFileExists(foundation::Runtime& rt, std::string_view name);

// How the dictionary picker looks; the two checks differ only here.
struct DictionaryLook {
  // Message when KOD cannot be opened (code page 852, ";" breaks lines).
  std::string open_failed;
  // Box corners; the browse runs one position inside.
  int top = 0, left = 0, bottom = 10, right = 40;
  // True: the whole screen is kept in a window of the window stack and the
  // standard colours are reset first (UKOD_ELL); false: a plain screen save.
  bool window = true;
  // True: dictionary "02" starts on entry "020002" (payment mode "2").
  bool start_on_mode_2 = true;
};

// The dictionary check: seeks dict + prefix + code. Found: name = its
// MEGNEVEZES, valid = true. The dictionary has no rows: valid = false and
// "Nincs <subject> felvéve a KOD.DBF -be!". Otherwise the picker restricted
// to the dictionary: ENTER sets code (the last 4 - prefix length characters
// of KOD), name and valid = true; ESC valid = false. KOD that cannot be
// opened: the message, valid = false. Texts are code page 852.
void DictionaryCheck(foundation::Runtime& rt, std::string_view dict, std::string_view prefix,
                     std::string_view subject, std::string& code, std::string& name, bool& valid,
                     const DictionaryLook& look);

// UKOD_ELL: DictionaryCheck with the picker box top, left, bottom, right.
void UKOD_ELL(foundation::Runtime& rt, std::string_view dict, std::string_view prefix,
              std::string_view subject, std::string& code, std::string& name, bool& valid, int top,
              int left, int bottom, int right);

// S_MEGMUT_P: the buyer key browse over PARTNER (limited to VESZ rows while
// it runs) in a framed window at top, left of `rows` x `cols`, in the
// table's current order, with A/a for a search by code, name or postal
// code. Leaves PARTNER on the row where it ended (its index order as it
// was); LASTKEY tells: ENTER chose a row, ESC did not. False when PARTNER
// is not open.
bool S_MEGMUT_P(foundation::Runtime& rt, int top, int left, int rows, int cols);

// TETF_MEG: the browse of the item work table (alias: the name in W_TETF)
// in a double frame from top, left to bottom, right; the table stands on
// the chosen item, LASTKEY is ENTER or ESC. False when the table is not
// open.
bool TETF_MEG(foundation::Runtime& rt, int top, int left, int bottom, int right);

}  // namespace qnb::stock
