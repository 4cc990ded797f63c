/*
 * Keeps one list of the seventeen total names, and both routines work over that list.
 * DeclareTotals creates only the missing names, holding logical false. SUM_V_INI sets every name
 * to 0. The registered routine runs SUM_V_INI on the runtime it captured.
 */
#include "invoice/totals.h"

#include "foundation/vars.h"

namespace qnb::invoice {

const std::vector<std::string>& TotalNames() {
  // Built on the first call: the two sums, then SUM_ADOAL1 to 5, SUM_ADO1 to 5, then the five
  // fixed names.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out = {"SUM_ARUERT", "SUM_ARUAFA"};
    for (int i = 1; i <= 5; ++i) out.push_back("SUM_ADOAL" + std::to_string(i));
    for (int i = 1; i <= 5; ++i) out.push_back("SUM_ADO" + std::to_string(i));
    for (const char* n : {"SUM_ADOALM", "SUM_ENG_ER", "SUM_E_F_AF", "SUM_SZLAOS", "SUM_ADOALN"})
      out.push_back(n);
    return out;
  }();
  return names;
}

void DeclareTotals(foundation::Runtime& rt) {
  for (const std::string& n : TotalNames())
    if (!rt.vars().Exists(n)) foundation::DeclarePublicVar(rt, n, data::Value::Logical(false));
}

void SUM_V_INI(foundation::Runtime& rt) {
  for (const std::string& n : TotalNames())
    foundation::AssignOrCreatePublic(rt, n, data::Value::Num(0));
}

void RegisterTotalRoutines(foundation::Runtime& rt, data::RoutineRegistry& registry) {
  registry.Register("SUM_V_INI", [&rt](std::vector<data::Value>&) -> data::Result<data::Value> {
    SUM_V_INI(rt);
    return data::Value();
  });
}

}  // namespace qnb::invoice
