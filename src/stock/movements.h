// Movement records: the invoice's movement lines (FORG_K), its summary
// record (SZLAF_K) and the derived lines that services and class-8 articles
// need (FORG2_BOVI), all built in the station's work tables before the stock
// posting step applies them and appends them to FORG and SZLAF.
//
// Work tables are selected by their alias, the name held in W_FEJF (header),
// W_TETF (items), W_FORG (movement lines) and W_SZLAF (summary) in upper
// case (foundation::WorkTableAlias). Every routine gives the caller's work
// area back.
//
// Writes go through the run-time error handlers (foundation::Guard): a write
// that fails ends the program with the diagnosis; a number too wide for its
// field is refused with a message naming the table, the field and the value
// (foundation::FieldsFit), and the routine gives false without writing it.
// A field that cannot be read is an error naming the table, the record and
// the field, never taken as 0.
//
// Memory variables read: W_FEJF, W_TETF, W_FORG, W_SZLAF, V_AFA1 ... V_AFA5,
// V_ZELMOR, W_NYILV_KO, W_LIS_JEL, W_GYUJT_J. Written: HIBA, the invoice
// totals SUM_ARUERT, SUM_ARUAFA, SUM_ENG_ER, SUM_E_F_AF, SUM_ADOALM,
// SUM_ADOAL1 ... SUM_ADOAL5, SUM_ADO1 ... SUM_ADO5 (created as publics when
// missing).
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "data/routines.h"
#include "foundation/runtime.h"

namespace qnb::stock {

// The provisional document number FORG_K stores: BIZSZAM_OL of the
// movement code and warehouse without reservation when `provisional_number`
// is unset; a stand-in set here answers instead (the 8-digit number, ""
// when there is none).
struct MovementHooks {
  std::function<std::string(foundation::Runtime&, std::string_view mnem, std::string_view raktar)>
      provisional_number;
};

// True for a movement code that makes the stock application recompute the
// article's registered price: class "1", or one of "9021", "9022", "9041",
// "9042". Invoice posting refuses such a header code before it writes
// anything. `gyujt_j` is the code's class (MNEM->GYUJT_J, W_GYUJT_J).
bool IsPriceSettingCode(std::string_view gyujt_j, std::string_view mnem);

// Which of the five site VAT rates `rate` is: 1 for V_AFA1 ... 5 for V_AFA5
// (the first that equals it), 0 when none does or a rate variable is
// missing. Rates are compared after rounding both to 2 decimals.
int VatRateSlot(foundation::Runtime& rt, double rate);

// True when an article with VAT flag `afa_jel` and rate `afa_szaz` can be
// invoiced: outside VAT ("n"/"N"), or its rate is one of the five.
bool VatRateAccepted(foundation::Runtime& rt, std::string_view afa_jel, double afa_szaz);

// The money figures of one movement line, as FORG_K computes them from an
// item of the item work table: the unit discount (D_ENGF_SZA percent of
// the price when the percent is filled, else D_ENGF_ERT) signed negative
// for an outgoing code (ending in "2") and positive otherwise; MENNY
// negative for an outgoing code; FOGY_AR = price + signed discount;
// NFOGY_AR its net (NETTOAR_KE); NFOGY_ERT = MENNY x NFOGY_AR; AFA_ERT =
// NFOGY_AR x rate / 100 x MENNY; E_F_ERT the net discount (negative for an
// outgoing code), E_F_AFA its VAT. Nothing but NFOGY_AR is rounded.
struct LineFigures {
  double unit_discount = 0;  // signed
  double menny = 0, fogy_ar = 0, nfogy_ar = 0, nfogy_ert = 0, afa_ert = 0, e_f_ert = 0,
         e_f_afa = 0;
};
LineFigures FiguresOf(bool outgoing, double d_menny, double d_fogy_ar, double d_engf_ert,
                      std::string_view engf_sza, double betet_far, double afa_szaz,
                      double betet_afa, bool betet);

// The invoice totals FORG_K sums over its lines (SUM_ARUERT ... SUM_ADO5)
// and the amount payable SZLAF_K makes of them. Posting and the amount the
// invoice screen shows both come from here, so the screen shows what the
// invoice will say.
struct InvoiceTotals {
  double aruert = 0, aruafa = 0, eng_er = 0, e_f_af = 0;  // SUM_ARUERT, _ARUAFA, _ENG_ER, _E_F_AF
  double adoalm = 0;                                      // SUM_ADOALM
  std::array<double, 5> adoal{};                          // SUM_ADOAL1 ... 5
  std::array<double, 5> ado{};                            // SUM_ADO1 ... 5

  // Adds a line: its values to the totals; its net to ADOALM when it is
  // outside VAT (`outside_vat`), else MENNY x NFOGY_AR and its VAT to the
  // totals of rate `slot` (1-5, VatRateSlot; 0 adds to no rate).
  void Add(const LineFigures& f, bool outside_vat, int slot);
  // FIZOSSZ: ADOALM + ADOAL1 + ADO1 + ... + ADOAL5 + ADO5, rounded to whole
  // units (signed: negative for an outgoing invoice).
  double Fizossz() const;
};

// The totals as the SUM_ variables hold them (a missing one is 0), and
// written back into them (created as publics when missing).
InvoiceTotals TotalsFromVars(foundation::Runtime& rt);
void TotalsToVars(foundation::Runtime& rt, const InvoiceTotals& t);

// The totals the live items of the item work table (alias: the name in
// W_TETF) will post to under movement code `mnem`, summed as FORG_K sums
// them (lines it would refuse for their VAT rate add to no rate total, as
// FORG_K's totals leave them out). Reads only; the caller's area is
// selected again. False (a message shown) when an item cannot be read.
bool ItemTotals(foundation::Runtime& rt, std::string_view mnem, InvoiceTotals* out);

// FORG_K. REQUIRES: the header, item and movement work tables open under
// their aliases, ARUTOR open (alias ARUTOR), MNEM open (for BIZSZAM_OL).
// Asks BIZSZAM_OL for the provisional number (no reservation), stores it in
// the header's D_BIZ_SZAM and shows it at 5, 71; then appends one movement
// line per live item (money figures in the order the lines are built),
// signs and stores each item's unit discount back in the item, and sums the
// invoice totals. A line is refused (deleted, " Hibás tétel, számláról
// törölve : " + article code shown, HIBA set) when its article is missing
// from ARUTOR, BIZ_SZAM, RAKTAR, MNEM or GYUJT_J is empty, or its VAT rate
// is none of the five site rates (flag not "n"/"N"). With HIBA set the
// movement work table is emptied at the end.
// Returns true when every item became a line (HIBA false); false when a
// line was refused or a value did not fit its field (then HIBA is true too
// and the movement work table is empty).
bool FORG_K(foundation::Runtime& rt);

// SZLAF_K. REQUIRES: the header and invoice work tables open; the totals as
// FORG_K left them. Appends the summary record: the header's fields, the
// per-rate totals unrounded, ARUERT, ARUAFA and FIZOSSZ rounded to whole
// units. Returns false (nothing appended, a message shown) when there is no
// header record or a value does not fit its field.
bool SZLAF_K(foundation::Runtime& rt);

// FORG2_BOVI. REQUIRES: the movement work table open (exclusively) under
// `alias`; ARUTOR, SZOLGAL and KESZLET open under those aliases. `mnem` is
// the invoice code (of the first line); nothing happens unless it is "2322",
// "2321", "2901" or "2902". Visits the lines present at the start and
// appends, for class "7"/"8" articles: the service offset ("6801"/"6802",
// class "5") for "2322"/"2901", and for services the material usage lines
// ("3182"/"3181", class "4") from SZOLGAL; for "2321"/"2902" the reversed
// offset ("6802"/"6801"), built in the station's scratch tables "sfor" and
// "sfor1" (TMPSTATION, opened exclusively with retries). Ordinary lines get
// BEL_BIZ blank and BELB_DAT empty. Shows the two warnings of a service
// without relations and of a missing material. At the end the table is
// packed, its order restored, and ARUTOR and SZOLGAL stand where they stood.
// Returns false when a write could not be made (a message shown; lines
// appended before stay), true otherwise.
bool FORG2_BOVI(foundation::Runtime& rt, std::string_view alias, std::string_view mnem);

// Registers FORG_K, SZLAF_K (no arguments, logical result), FORG2_BOVI
// (alias, code; logical) and PRICE_SET (class, code; logical:
// IsPriceSettingCode) under their names, bound to `rt`.
void RegisterMovementRoutines(foundation::Runtime& rt,
                              data::RoutineRegistry& registry = data::RoutineRegistry::Global());

}  // namespace qnb::stock
