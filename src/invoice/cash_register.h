// The cash-register transfer of a cash invoice in receipt mode, and the
// emptying of the work tables after a posting.
//
// The transfer is two files named "qnb_ny" + R_PTG (the cash-register
// number): a table (placed by VI_PATHDBF, created anew: GYUJTO C 2, TERMEK_AZ
// C 20, ERTEK N 13.2) and a text file "qnb_ny" + R_PTG + ".txt" in the work
// directory. Both hold one entry per line of the movement work table (alias:
// the name in W_FORG), in record order. A text line is exactly 42 characters
// followed by CR LF, no end-of-file byte:
//
//   offset  size  content
//        0     2  VAT group: "01".."05" for V_AFA1..V_AFA5 (first match), "06"
//        2     3  "** "
//        5    20  article code
//       25     3  " **"
//       28     n  |ROUND(NFOGY_ERT + AFA_ERT, 0)| as STR(v, 13, 2), trimmed
//     28+n  14-n  blanks
//       42     2  13, 10
#pragma once

#include <string>
#include <string_view>

#include "data/routines.h"
#include "foundation/runtime.h"

namespace qnb::invoice {

using foundation::Runtime;

// The VAT group of a movement line: "01" ... "05" for the first of V_AFA1 ...
// V_AFA5 equal to `afa_szaz`, else "06".
std::string CashGroup(Runtime& rt, double afa_szaz);
// One 42-character text line (without CR LF) for a line of `group`,
// `arukod` and `value` (already absolute and rounded).
std::string CashLine(std::string_view group, std::string_view arukod, double value);

// QNB_SAMS. REQUIRES: the movement work table open under its alias. Writes
// both files; on failure shows one of OPEN_ERR + name, " Nem lehet
// létrehozni a QNB_NYxx.TXT file - t ! ", " Nem lehet írni a QNB_NYxx.TXT
// file - be ! " (or the too-wide message of a value) and returns false;
// posting goes on without them. The table is closed again, the movement
// work table stays where it stood, the caller's area is selected again.
bool QNB_SAMS(Runtime& rt);

// MUNKA_URIT: empties (zap) the header, item, movement, invoice and info
// work tables in that order, those that are open. A zap that fails goes to
// the error handlers. The caller's area is selected again.
void MUNKA_URIT(Runtime& rt);

// Registers QNB_SAMS (logical result) and MUNKA_URIT (NIL) under their
// names, bound to `rt`.
void RegisterCashRegisterRoutines(Runtime& rt,
                                  data::RoutineRegistry& registry = data::RoutineRegistry::Global());

}  // namespace qnb::invoice
