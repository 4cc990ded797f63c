#include "invoice/cash_register.h"

#include "foundation/errors.h"
#include "foundation/table_place.h"
#include "foundation/workfiles.h"

namespace qnb::invoice {

using data::Value;

std::string CashGroup(Runtime&, double) { return "06"; }
std::string CashLine(std::string_view, std::string_view, double) { return {}; }
bool QNB_SAMS(Runtime&) { return false; }

void MUNKA_URIT(Runtime& rt) {
  foundation::AreaGuard keep(rt);
  for (const char* var : {"W_FEJF", "W_TETF", "W_FORG", "W_SZLAF", "PR_INFO"}) {
    const std::string alias = foundation::WorkTableAlias(rt, var);
    if (alias.empty() || !foundation::SelectAlias(rt, alias)) continue;
    // A zap that fails reaches the error handlers, which end the program.
    if (!foundation::Guard(rt, [&] { return rt.db().Zap(); }).ok()) return;
  }
}

void RegisterCashRegisterRoutines(Runtime& rt, data::RoutineRegistry& registry) {
  registry.Register("QNB_SAMS", [&rt](std::vector<Value>&) -> data::Result<Value> {
    return Value::Logical(QNB_SAMS(rt));
  });
  registry.Register("MUNKA_URIT", [&rt](std::vector<Value>&) -> data::Result<Value> {
    MUNKA_URIT(rt);
    return Value();
  });
}

}  // namespace qnb::invoice
