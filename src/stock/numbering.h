// Document numbers from the document pads (BIZTOMB): one row per warehouse
// and document type holding the last serial used (SORSZ, 0-999999).
//
// A document number is the document type (MNEM->BIZ_TJ of the movement
// code) as two digits followed by the serial as six, both with leading
// zeros: type 3, serial 42 is "03000042". After 999999 the serial starts
// again at 1.
//
// A number is final only when it is reserved: under the BIZTOMB file lock
// the pad row is read again, its SORSZ + 1 written and the lock released,
// so two stations never get the same serial. Without reservation the next
// number is only read (shown while an invoice is entered). Whoever watches
// writes (data::Engine::SetWriteObserver) sees the reservation as a write
// of the BIZTOMB row, made and finished while the file lock is held.
//
// Tables: MNEM by alias (opened for the call, shared with its index MNEM1,
// when no area holds it); BIZTOMB opened shared with its listed indexes
// (5 seconds) and closed again. The caller's work area is selected again;
// MNEM keeps its order and is left on the movement code's row.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "data/routines.h"
#include "foundation/runtime.h"

namespace qnb::stock {

// The number of document type `biztip` (digits; a blank or other text
// counts as 0) and `serial`: "TTSSSSSS".
std::string DocumentNumber(std::string_view biztip, double serial);
// The serial after `sorsz`: sorsz + 1, and 1 after 999999.
double NextSerial(double sorsz);

// BIZSZAM_OL: the next number of the pad of `mnem` (its BIZ_TJ) and
// `raktar`, reserved when `reserve`. The number is shown at num_row,
// num_col (picture "@R 99999999") unless num_row is 0. With `ask_date` the
// document date is asked at date_row, date_col (starting from today) until
// it is not empty, " Kitöltése kötelező !" after an empty one, and stored
// in *date (when given) and in the public W_BIZ_DAT; otherwise the date
// shown there when date_row is not 0 is *date (today when null).
// Returns "" after its message: " Nem létező Mozgásnem paramétert kaptam !"
// (no such movement code), " *** BIZTOMB file nyitási hiba ***" (BIZTOMB
// not opened within 5 seconds), " A Bizonylattömb állomány nem megfelelő !"
// (no pad row, also when it is gone once the lock is held), or a message
// naming BIZTOMB, the record and SORSZ when that field cannot be read. A
// busy pad shows " Egy kis türelmet. Foglalt a BIZTOMB állomány." after
// each 10-second attempt and is tried again after ENTER, without end.
std::string BIZSZAM_OL(foundation::Runtime& rt, std::string_view mnem, std::string_view raktar,
                       bool reserve, int num_row = 0, int num_col = 0, int date_row = 0,
                       int date_col = 0, bool ask_date = false, int32_t* date = nullptr);

// Registers BIZSZAM_OL (movement code, warehouse, reserve, number row,
// number column, date row, date column, ask date; the number or "") under
// its name, bound to `rt`.
void RegisterNumberingRoutines(foundation::Runtime& rt,
                               data::RoutineRegistry& registry = data::RoutineRegistry::Global());

}  // namespace qnb::stock
