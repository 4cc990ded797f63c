// The one call that makes every routine of the platform layers callable by
// name (from evaluated texts, index keys, browse columns and handlers, and
// the error path): the native utilities and window routines, the page
// frame and input routines, the work-file routines and browse handlers, and
// the run-time error handlers. The program makes it once, after building
// its Runtime and before opening any table.
#pragma once

#include "data/routines.h"
#include "foundation/runtime.h"

namespace qnb::foundation {

void RegisterAllRoutines(Runtime& rt,
                         data::RoutineRegistry& registry = data::RoutineRegistry::Global());

}  // namespace qnb::foundation
