/*
 * Opens the sales loop's tables in a fixed order and stops at the first one that fails. It then
 * rebuilds the info work table's index and relates VONAL to ARUTOR. WorkPath turns the variable
 * holding a work table's name into its file, and OpenSalesTables uses it for all five work tables.
 * PrepareSalesTables selects PR_INFO and VONAL by alias and skips whichever is not open, so it
 * only does its work after a successful OpenSalesTables.
 */
#include "invoice/sales_tables.h"

#include "data/value.h"
#include "foundation/errors.h"
#include "foundation/netuse.h"
#include "foundation/table_place.h"
#include "foundation/vars.h"
#include "foundation/workfiles.h"
#include "invoice/header.h"

namespace qnb::invoice {

using data::Value;
using foundation::AssignOrCreatePublic;
using foundation::VarFlag;
using foundation::VarText;

std::string WorkPath(Runtime& rt, std::string_view var, std::string_view ext) {
  std::string name = VarText(rt, var);
  // Every variable but PR_INFO is placed by VI_PATHDBF when ext is ".dbf" and by VI_PATHNTX for
  // any other extension.
  if (var != "PR_INFO")
    return ext == ".dbf" ? foundation::VI_PATHDBF(rt, name) : foundation::VI_PATHNTX(rt, name);
  std::string p = foundation::RAM_(rt, name, ext);
  // A RAM_ result with no drive colon or slash is made explicit: a bare N becomes ".\N".
  if (p.find_first_of(":\\/") == std::string::npos) p = ".\\" + p;
  return p;
}

bool OpenSalesTables(Runtime& rt) {
  auto shared = [&](std::string_view table, std::string_view indexes) {
    AssignOrCreatePublic(rt, "OK_USE", Value::Logical(true));
    return foundation::VI_NETUSE(rt, "?", "", 10000, table, indexes);
  };
  // ok carries the first failure, so every later open is skipped and the remaining tables stay
  // closed.
  bool ok = true;
  if (VarFlag(rt, "V_DEVIZA")) ok = shared("DEVIZA", "*");
  for (const char* var : {"W_FEJF", "W_TETF", "W_FORG", "W_SZLAF", "PR_INFO"}) {
    if (!ok) break;
    AssignOrCreatePublic(rt, "OK_USE", Value::Logical(true));
    // Work tables are opened in mode "E" with no index, under the alias WorkAlias gives.
    ok = foundation::VI_NETUSE(rt, "?", "E", 10000, WorkPath(rt, var), "", WorkAlias(rt, var));
  }
  if (ok) ok = shared("MNEM", "=MNEM1");
  if (ok) ok = shared("KOD", "=KOD1");
  for (const char* t : {"FLASKA", "VONAL", "ARUTOR", "PARTNER", "KESZLET", "INFO", "MEGJEGY",
                        "SZOLGAL", "KONYVEL", "ARVALTO"})
    if (ok) ok = shared(t, "*");
  return ok;
}

void PrepareSalesTables(Runtime& rt) {
  // The caller's selected area comes back on return.
  foundation::AreaGuard keep(rt);
  if (SelectWork(rt, "PR_INFO")) {
    const std::string ntx = WorkPath(rt, "PR_INFO", ".ntx");
    // The station's own work index: not flushed (an error ends the run).
    foundation::Ensure(rt, [&] {
      return rt.db().IndexOn("arukod", ntx, false, data::Durability::kScratch);
    });
  }
  if (foundation::SelectAlias(rt, "VONAL"))
    foundation::Ensure(rt, [&] { return rt.db().SetRelation("arukod", "ARUTOR"); });
}

}  // namespace qnb::invoice
