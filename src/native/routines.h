// The native routines under their own names in the routine registry, so
// that texts evaluated at run time (browse columns, key handlers, menu and
// message texts kept in tables) can call them: QK, RGB_SAY, RGB_LEN, MSOR_24,
// MSOR, MSOR_IN, MSOR_24_SR, WMESS, WCASE, WCASE_X, WCASE_TF, G_WCASE_TF,
// JOE_MIN, WHELP_SET, COLOR_SAY, COLOR_SG, SETCOLOR_2 and the ABLAK_ family.
//
// Arguments are checked for count and type. Where the routine has an
// answer for wrong arguments it gives it (QK 0, RGB_LEN 0, WCASE -1);
// otherwise the call is refused with kInvalidArgument naming the routine.
// Routines without a result return NIL.
#pragma once

#include "data/routines.h"
#include "native/native.h"

namespace qnb::native {

// Registers (or replaces) the routines, bound to `n`, which must outlive
// every call made through the registry.
void RegisterNativeRoutines(data::RoutineRegistry& registry, Native& n);

}  // namespace qnb::native
