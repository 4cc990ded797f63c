// The invoice-entry program: start-up, the sales loop and the end.
//
// QNB_Z624 never returns: every way out goes through Console::End with the
// exit code the calling menu system reads (0: nothing posted, a refusal, a
// configuration problem, a monthly close or a table that cannot be opened;
// 1: an invoice was posted, 0 for a cash invoice in receipt mode; see
// posting_run.h). Before the sales loop, the postings a crash or a failed
// write cut off are completed (invoice::RecoverPostings).
#pragma once

#include <string>
#include <vector>

#include "data/routines.h"
#include "foundation/runtime.h"

namespace qnb::shell {

using foundation::Runtime;

// The 11 bytes written at the start of the menu-state file on leaving.
inline constexpr char kMenuStateBytes[11] = {'1', 0, 0, '2', 0, 0, '1', 0, 0, 0, 0};

[[noreturn]] void QNB_Z624(Runtime& rt);
void ERTEKESIT(Runtime& rt);
// The sales loop; with `resume` the header and item work tables keep the
// invoice an earlier run left in them, and the menu starts on "Módosítás".
void ERTEKESIT(Runtime& rt, bool resume);
void QNB_KILEP(Runtime& rt);

// The settings the program reads without a default, each "NAME (type)"
// when missing or of the wrong type, after every settings file was
// restored. Empty when all are there.
std::vector<std::string> MissingSettings(Runtime& rt);

// The payment-mode codes of the KOD dictionary "02" (codes "000" + mode),
// in the table's order, without mode "1" (the header refuses it); needs
// KOD open.
std::vector<std::string> PaymentModeCodes(Runtime& rt);

// The problems of the online invoice report's settings (qnbnav.ini of the
// work directory), one line each (UTF-8): the file that cannot be read or
// parsed, or, with reporting on, what nav::CheckReportSettings finds with
// the site's tax number, VAT rates and payment modes (KOD must be open).
// The settings read are kept in rt.State<nav::ReportSettings>() for the
// postings. Empty when reporting is off or ready.
std::vector<std::string> ReportingProblems(Runtime& rt);

// The work tables: the variable holding each name and its TMPSTATION
// suffix; the info work table (PR_INFO) lies in the RAM directory.
struct WorkTable {
  const char* var;
  const char* suffix;
};
const std::vector<WorkTable>& WorkTables();

}  // namespace qnb::shell

namespace qnb::shell {

// Registers the routines of the shell that other parts call by name
// (MEM_VKT, TK_OPERATO, JOGOSULT, QNB_KILEP, ERTEKESIT) and the routines of
// the invoice and stock parts, bound to `rt`, and sets the typed hooks
// through which the lower layers call the higher ones (the article
// browse's collection search) and the header's validations and item menu
// (invoice::HeaderHooks). The program calls it once after
// RegisterAllRoutines.
void RegisterProgramRoutines(Runtime& rt,
                             data::RoutineRegistry& registry = data::RoutineRegistry::Global());

}  // namespace qnb::shell
