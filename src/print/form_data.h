// What the printed forms read, and the little formatting they share.
//
// The forms read everything they print before the print job starts: the
// invoice summary, the movement lines and the records they look up. A
// field that cannot be read (the table lacks it, its bytes do not make a
// value of its type, the read fails) stops the form with a message naming
// the table, the record and the field; nothing is printed then, since a
// form with a blank or zero in place of a value would look right and be
// wrong.
//
// Lookups (a buyer, an article, a dictionary name) seek in the named
// table's order whose key is given, and put the table's order and record
// and the selected work area back. A record that is not found gives blanks
// of the documented widths, as the forms specify.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/value.h"
#include "foundation/runtime.h"

namespace qnb::print::internal {

using foundation::Runtime;

// Reads fields of the current record of a work area; keeps the first
// failure.
class FormReader {
 public:
  explicit FormReader(Runtime& rt) : rt_(rt) {}

  // The field of the current record of `area`, of the type asked for;
  // "", 0, the empty date or false after a failure (see failed()).
  std::string Text(int area, std::string_view field);
  double Num(int area, std::string_view field);
  int32_t Date(int area, std::string_view field);
  bool Logical(int area, std::string_view field);

  // Remembers a failure of the caller's own (a table that is not open).
  void Fail(std::string cp852);
  bool failed() const { return !failure_.empty(); }
  // The first failure as a message window text (code page 852).
  const std::string& failure() const { return failure_; }
  // Shows the failure in a message window.
  void Tell();

 private:
  bool Read(int area, std::string_view field, char type, void* out);

  Runtime& rt_;
  std::string failure_;
};

// The work area of the table named `name` (its alias: the name in upper
// case without directory and extension); 0 when no area holds it.
int TableArea(Runtime& rt, std::string_view name);
// Whether the table of `name` is open; a failure naming it in `rd` when not.
int NeedTable(Runtime& rt, FormReader& rd, std::string_view name);

// Seeks `key` in the table `alias` through its index whose key expression
// is `index_key` (compared without regard to case; the first index when
// none has it) and, when found, calls `read` with its area while the table
// stands on the record. The table's order and record and the selected area
// are put back afterwards. False when the table is not open or the key is
// not found. A failed seek goes to the run-time error handlers.
bool LookUp(Runtime& rt, std::string_view alias, std::string_view index_key, const std::string& key,
            const std::function<void(int area)>& read);

// ---- The invoice ------------------------------------------------------------

// The buyer as the forms print it (blank-padded to the widths given).
struct Buyer {
  std::string name, name2;  // 30 each
  std::string postcode;     // 4
  std::string town;         // 30
  std::string street;       // 30
  std::string tax;          // 11
  std::string tax_eu;       // 20
};

// One movement line of the invoice with the article data it prints.
struct InvoiceLine {
  std::string arukod;   // ARUKOD, 20
  double menny = 0;     // MENNY
  double nfogy_ar = 0;  // NFOGY_AR
  double e_f_ert = 0;   // E_F_ERT
  double afa_szaz = 0;  // AFA_SZAZ
  std::string afa_jel;  // AFA_JEL
  // From ARUTOR (blanks when the article is missing): ARUNEV (65), IDNEV
  // (35), ME (4), and the tariff number W_ITJ (10): SZJ for services
  // (MIN_KOD "7" or "8"), else VTSZ.
  std::string name, foreign, unit, tariff;
  // A return's line: VISSZARUOK and, when V_ZELMOR is on, the reason's
  // name from the KOD dictionary "05" (blank when not found).
  std::string visszaruok, reason_name;
};

// The invoice summary record (the invoice work table).
struct InvoiceHead {
  std::string mnem, partner, fizmod, raktar, biz_szam;
  int32_t fizhi = 0, biz_dat = 0;
  // A return's original invoice (HIV_BIZ, HIVBIZ_DAT); read for returns only.
  std::string hiv_biz;
  int32_t hivbiz_dat = data::kEmptyDate;
  double aruert = 0, eng_ert = 0, aruafa = 0, fizossz = 0, adoalm = 0;
  std::array<double, 5> adoal{}, ado{};
};

struct InvoiceData {
  InvoiceHead head;
  // A return (IsReturnInvoiceCode of MNEM): printed as the modifying
  // invoice of its original, its amounts as changes (negative for the
  // goods taken back).
  bool modifying = false;
  Buyer buyer;
  std::string payment_name;  // KOD "02" + "000" + FIZMOD, 30
  std::vector<InvoiceLine> lines;
};

// Reads the invoice work table's record (for a return also its original's
// number and date and each line's return reason), the lines of the movement work
// table in their order (from the top), the buyer (PARTNER, or the typed-in
// WW_ variables for the one-off codes "xxxx" and "****"), the payment mode
// name and each line's article. False after a failure, which `rd` holds.
bool ReadInvoice(Runtime& rt, FormReader& rd, std::string_view invoice_table,
                 std::string_view movement_table, InvoiceData* out);

// The values of an invoice line (signed as stored; the forms print their
// absolute values).
struct LineValues {
  double egysar = 0;    // W_EGYSAR: net unit price before discount
  double elad_ert = 0;  // W_ELAD_ERT: net value before discount
  double engedm = 0;    // W_ENGEDM: discount
  double afa_ert = 0;   // W_AFA_ERT: VAT
};
LineValues ComputeLine(const InvoiceLine& line);

// The gross unit price after discount: (|net| - |discount| + |VAT|) / |qty|.
double GrossUnitPrice(const InvoiceLine& line, const LineValues& v);

// ---- Formatting ---------------------------------------------------------------

// a / b, and 0 for b = 0, as the run-time's division does.
double Div(double a, double b);
// STR(v, width, decimals): rounded, right-aligned; `width` asterisks when
// it does not fit (or is no finite number).
std::string Str(double v, int width, int decimals);
// STR_T_LEV: the number with its zero decimals (and point) blanked.
std::string StrTLev(double v, int width, int decimals);
// The date as yyyy.mm.dd (blanks with the dots when empty).
std::string DateText(int32_t jdn);
// PAD: cut or padded to `width`.
std::string Pad(std::string_view text, size_t width);
// Padded to `width` when shorter, never cut.
std::string PadTo(std::string_view text, size_t width);
// Right-aligned in `width` (never cut).
std::string RightIn(std::string_view text, size_t width);
// KOZEP_IG: floor((width - length) / 2) blanks in front; never cut.
std::string Centre(std::string_view text, int width);
// The text is blank (empty or blanks only).
bool Blank(std::string_view text);

// A Hungarian tax number as the forms print it: 11 digits (stored without
// separators) as 12345678-1-23; anything else (blank, already separated,
// another length) as it is.
std::string TaxNumberText(std::string_view stored);

// The cash total of the invoice `head` printed in `currency` (blank: the
// forint): its exact FIZOSSZ and, for a cash invoice in forints with the
// rounding on, the rounding and the amount to pay (multiple of 5), all
// without their sign and in whole units.
struct CashLines {
  double exact = 0, rounding = 0, payable = 0;
  bool rounded = false;
};
CashLines CashLinesOf(Runtime& rt, const InvoiceHead& head, std::string_view currency);

}  // namespace qnb::print::internal
