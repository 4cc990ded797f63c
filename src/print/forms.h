// The printed forms: the invoice (SZ_NYOMT), the cash receipt (KSZ_NYOMT)
// and the stock document (BIZ_NYOMTA).
//
// Each reads what it prints first (form_data.h): a field that cannot be
// read is shown in a message naming the table, the record and the field,
// and nothing is printed. The tables are found by their aliases; the
// lookup tables PARTNER, ARUTOR, KOD and MNEM by those names (a lookup in
// a table that is not open finds nothing).
//
// Settings read: T_ANSI (the form's page ends and control bytes follow it
// alone, whichever printer was chosen), T_CP852_S1/S2 and T_ANSI_S1/S2
// (page length and last line of the item area, direct and ANSI route),
// T_NY_DISZK, PT_PELDANY, T_PR_TYPE, T_PR_FFEED, T_BLK_LF, the seller's
// V_ texts, V_AFA1..5, V_DEVIZA, V_ATUT, V_ATUTSZ1..3.
//
// Registry forms (RegisterFormRoutines), arguments as the callers pass
// them:
//   SZ_NYOMT(invoice table, movement table, title, issuer, currency code,
//            currency unit, exchange rate)   -> KIMENT
//   KSZ_NYOMT(the same seven)                -> KIMENT ("")
//   BIZ_NYOMTA(movement table alias, open a job (L), program identifier)
//                                            -> S_PR_KIMEN
//   N623_232, V623_232, T623_232, S623_232, G623_232 -> the stock
//            document's identification line
// With fewer than seven arguments the currency code is "" and unit and
// rate are 1. A table name (or alias) that names no open table is told in
// a message and nothing is printed.
#pragma once

#include <string>
#include <string_view>

#include "data/routines.h"
#include "foundation/runtime.h"

namespace qnb::print {

using foundation::Runtime;

// What posting gives the invoice and receipt forms.
struct InvoicePrint {
  std::string invoice_table;   // W_SZLAF: the invoice work table (its alias)
  std::string movement_table;  // W_FORG: the movement work table
  std::string title;           // WW_FEJSZ + " ", centred on the invoice
  std::string issuer;          // accepted, not printed
  std::string currency;        // D_DNEM; "" for an invoice in forints
  double currency_unit = 1;    // D_DME
  double exchange_rate = 1;    // D_DSZOR
};

// An invoice code whose goods come back to stock: the return ("2901") and
// the reversal of a sale ("2321"), the incoming invoice codes. Such an
// invoice modifies the invoice whose number it keeps in HIV_BIZ: the
// invoice and receipt forms print it as a modifying invoice, its amounts
// as changes (negative for the goods taken back), its payable as a refund.
bool IsReturnInvoiceCode(std::string_view mnem);

// The title of a return on the invoice form, in the spaced style of
// " S Z Á M L A " (followed by one blank, as posting passes the title).
inline constexpr char kModifyingTitleUtf8[] = " M Ó D O S Í T Ó   S Z Á M L A  ";

// The identification texts of the forms (code page 852 is made of them
// where they are printed).
inline constexpr char kInvoiceIdentUtf8[] =
    "Készült a QNB számlázó és készletnyilvántartó programmal.";
inline constexpr const char* kReceiptIdentUtf8[4] = {
    "* QNB SZÁMLÁZÓ PROGRAM *", "Számlázó és készletnyilvántartás.", "Linux változat.",
    " Készült: QNB_Z624 programmal "};
inline constexpr char kDocumentIdentUtf8[] =
    "A bizonylat a QNB számlázó és készletnyilvántartó programmal készült.";

// The invoice on the 129-column form as one print job: the operator picks
// printer 1, printer 2, a disk file (T_NY_DISZK) or the screen. Sets and
// returns KIMENT: PRN_END's output code, "" when the job was cancelled or
// nothing could be printed.
std::string SZ_NYOMT(Runtime& rt, const InvoicePrint& p);

// The 40-column cash receipt: written to "w" + station + "_szaml.prn",
// then, once printer port 1 is ready, typed to the printer of the most
// recent printer job (LPT1 before any). KIMENT is set to "". ESC at
// " Valami baj van a nyomtatóval!" ends the program as a posting ends:
// exit code 0 for a cash invoice in receipt mode (PT_NYUGTA), else 1.
void KSZ_NYOMT(Runtime& rt, const InvoicePrint& p);

// The stock document of the movement lines of the table `alias`, for the
// program identifiers "QNB_N623.EXE2", "QNB_V623.EXE2", "QNB_T623.EXE2",
// "QNB_S623.EXE2" and "QNB_G623.EXE2" (any other prints nothing). With
// `open_job` it runs as a print job ("-? out=nmd form=ks ansi=" +
// "w" + station + "_qnbs2.prn") and S_PR_KIMEN gets PRN_END's result ("" when
// cancelled); without, it goes to the current output. Every printed line
// gets NYOMT_JEL true; a line printed before makes the footers say
// "M  Á  S  O  L  A  T  !". Returns S_PR_KIMEN.
std::string BIZ_NYOMTA(Runtime& rt, std::string_view alias, bool open_job,
                       std::string_view program_id);

// The identification line of the stock document's footer for a program
// identifier (its first 12 characters choose); "" for an unknown one.
std::string DocumentIdentLine(std::string_view program_id);

// Registers the routines above (see the file comment), bound to `rt`.
void RegisterFormRoutines(Runtime& rt,
                          data::RoutineRegistry& registry = data::RoutineRegistry::Global());

}  // namespace qnb::print
