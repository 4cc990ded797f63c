/*
 * Registers into the one given registry, in this order: the native utilities, the native routines
 * bound to the runtime's Native, then the shell, work-file and error-handler routines.
 */
#include "foundation/routines.h"

#include "foundation/errors.h"
#include "foundation/shell_frame.h"
#include "foundation/workfiles.h"
#include "native/routines.h"
#include "native/utils.h"

namespace qnb::foundation {

void RegisterAllRoutines(Runtime& rt, data::RoutineRegistry& registry) {
  native::RegisterNativeRoutines(registry);             // utilities: HUPPER, SIP, CCC_KER, ...
  native::RegisterNativeRoutines(registry, rt.nat());   // windows, markup, messages
  RegisterShellRoutines(rt, registry);
  RegisterWorkFileRoutines(rt, registry);
  RegisterErrorHandlers(rt, registry);
}

}  // namespace qnb::foundation
