#include "invoice/buyer.h"

namespace qnb::invoice {

using data::Value;

int RemarkWidth(Runtime&) { return 56; }
void MEGJ_BEKER(Runtime&) {}
void VEVO_BEKER(Runtime&) {}
std::string PART_FEL(Runtime&) { return {}; }
bool N_PARTN_EL(Runtime&) { return false; }

void RegisterBuyerRoutines(Runtime& rt, data::RoutineRegistry& registry) {
  registry.Register("MEGJ_BEKER", [&rt](std::vector<Value>&) -> data::Result<Value> {
    MEGJ_BEKER(rt);
    return Value();
  });
  registry.Register("VEVO_BEKER", [&rt](std::vector<Value>&) -> data::Result<Value> {
    VEVO_BEKER(rt);
    return Value();
  });
  registry.Register("PART_FEL", [&rt](std::vector<Value>&) -> data::Result<Value> {
    return Value::Char(PART_FEL(rt));
  });
  registry.Register("N_PARTN_EL", [&rt](std::vector<Value>&) -> data::Result<Value> {
    return Value::Logical(N_PARTN_EL(rt));
  });
}

}  // namespace qnb::invoice
