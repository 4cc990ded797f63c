// The registered price of an article following its purchases: the average
// price recomputed after a price-setting movement, the revaluation of every
// stock record of the article with its price-difference records in ARKUL,
// and the two price alerts (the registered-price watch table named by
// PR_NYARFIG, and FIGYALL for the selling price).
//
// Tables addressed by alias: KESZLET, ARUTOR, ARUCSOP, ARKUL (opened shared
// with their listed indexes when the caller has not opened them), the
// movement work table by the alias its Movement carries. Variables read:
// V_ATLAG_AR, V_ARKALK (logical; false when missing), V_BETET (MIN_KOD of
// deposit articles), PR_NYARFIG (name of the price watch table), W_NYILV_KO
// (the operator code posting stamps on what it writes, also at sites
// without login). "Today" and the time of day come from data::Clock.
//
// Locks: a stock record and ARUTOR record are written under their record
// lock (taken, record re-read, written, released), ARKUL and FIGYALL
// appended under their file lock; ARKUL, FIGYALL and stock record locks are
// retried silently in 5-second tries, the article lock with a message. The
// price watch table is opened exclusively for the moment of its append.
//
// Numbers too wide for their fields are refused with a message before
// anything of the step is stored.
//
// All routines give the caller's work area back, and the stock table its
// index order and record.
#pragma once

#include <optional>
#include <string_view>

#include "data/routines.h"
#include "foundation/runtime.h"
#include "stock/stock_records.h"

namespace qnb::stock {

// Makes the average registered price step the price-setting hook of
// KESZLET_AT. The program calls it once at start-up.
void InstallRegisteredPrice(foundation::Runtime& rt);

// The average registered price step for movement `m`, whose stock record has
// just been written. Sums SAKT_ME and SAKT_ERT of the article over every
// warehouse; when both sums are non-zero, the new price is their quotient
// rounded to 2 decimals, the stock is revalued (ARKUL_IRO), the alerts are
// checked (V_ARKALK) and, with V_ATLAG_AR and a code other than "1701" and
// "1702", the price is written into the movement record (code not ending in
// "2"; for "1601" also into the "4111"/"4112" records of the article in the
// movement table) and into ARUTOR (NYILV_AR, NYILV_ARD = BIZ_DAT). For a
// class "1" movement the article's UTBESZ_AR/UTBESZ_DAT are set from the
// movement when its code ends in "1", else UTBESZ_AR becomes 0 — also when
// no new price was computed.
// A new price too wide for the price fields is refused with a message and
// treated as no new price. A figure that cannot be read (a stock quantity or
// value, a price of the article) ends the step with the message naming it:
// nothing more is written.
void AverageRegisteredPrice(foundation::Runtime& rt, const Movement& m);

// Revalues every stock record of `arukod` (warehouse order) at `new_price`:
// for each record whose value differs from ROUND(new_price * SAKT_ME, 2),
// appends an ARKUL record (the difference, `fokonyv`, `old_price`, today,
// W_NYILV_KO) and adds the difference to HARK_ERT, EVARK_ERT and, when today is
// on or after LEL_DAT, LEL_ARK; SAKT_ERT becomes that rounded product.
// Returns false, with a message and nothing stored, when some figure would
// not fit its field or a figure of a stock record cannot be read; true
// otherwise.
bool ARKUL_IRO(foundation::Runtime& rt, std::string_view arukod, std::string_view fokonyv,
               double old_price, double new_price);

// |now - base| * 100 / base rounded to 2 decimals; nullopt when `base` is 0
// (no percentage, so no alert).
std::optional<double> ChangePercent(double now, double base);

// The selling price suggested by a purchase price: (besz_ar - betet_far)
// divided by ROUND((100 - cel_arres) / 100, 2), rounded to 2; plus its VAT
// at `afa_szaz` (rounded to 2) and the gross deposit ROUND(betet_far * (1 +
// betet_afa / 100), 2); the sum rounded to 1 decimal. nullopt when the
// divisor is 0 (a target margin of 100 percent).
std::optional<double> SuggestedPrice(double besz_ar, double betet_far, double betet_afa,
                                     double cel_arres, double afa_szaz);

// Registers ARKUL_IRO (article code, ledger account, old price, new price;
// returns .T. when applied) under its name, bound to `rt`.
void RegisterRegisteredPriceRoutines(
    foundation::Runtime& rt, data::RoutineRegistry& registry = data::RoutineRegistry::Global());

}  // namespace qnb::stock
