// The tables of the sales loop: opened at start-up and again by posting
// after the stock posting (OpenSalesTables), the info work table's index
// and the bar-code relation made (PrepareSalesTables), and the file of a
// work table named by its variable (WorkPath).
#pragma once

#include <string>
#include <string_view>

#include "foundation/runtime.h"

namespace qnb::invoice {

using foundation::Runtime;

// The file of the work table whose name `var` holds: the info work table
// (PR_INFO) in the RAM directory, the others placed by VI_PATHDBF.
std::string WorkPath(Runtime& rt, std::string_view var, std::string_view ext = ".dbf");

// Opens the tables of the sales loop (used by the start-up and by posting's
// reopen): DEVIZA when V_DEVIZA; the five work tables exclusively; MNEM,
// KOD, FLASKA, VONAL, ARUTOR, PARTNER, KESZLET, INFO, MEGJEGY, SZOLGAL,
// KONYVEL, ARVALTO shared. False as soon as one fails (OK_USE_FN_ names it).
bool OpenSalesTables(Runtime& rt);

// After OpenSalesTables: the info work table's index on arukod built again,
// and VONAL related to ARUTOR on arukod (bar-code lookup).
void PrepareSalesTables(Runtime& rt);

}  // namespace qnb::invoice
