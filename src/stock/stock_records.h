// Stock records: one KESZLET record per warehouse and article, the PK_
// memory-variable buffer through which posting reads and writes it, and the
// stock correction and application of one movement record.
//
// Every write to a stock record locks the record (5-second tries, a message
// and a new try when they run out), re-reads it from disk, applies its change
// to the fresh figures, writes and unlocks: an update of another station that
// fell between an earlier read and the write is never lost. A missing record
// is created under the table lock after a second seek, so two stations never
// append the same (warehouse, article) twice; an emptied deleted record is
// reused when there is one.
//
// Lookups are by the exact article code: the code is padded to the field
// width before the seek and the found record's code is compared whole.
//
// A figure that cannot be read (asterisks of a value another program could
// not fit, letters in a number) is never taken as 0: the routine stops with
// the message naming the table, record and field (foundation::ReadField),
// writes nothing and reports the failure in its result.
//
// All routines select the areas they need and give the caller's area back.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "data/value.h"
#include "foundation/runtime.h"

namespace qnb::stock {

// Makes the index whose key is `key` (lower case; compared without case)
// the controlling one of the current area; the first index when none is.
void OrderByKey(foundation::Runtime& rt, std::string_view key);

// The KESZLET field names in record order, and the buffer variable of each
// ("PK_" + name cut to ten characters; PERT_ENAF is PK_PERTENA).
const std::vector<std::string>& StockFields();
std::string PkName(std::string_view field);

// One movement record as the stock routines read it.
struct Movement {
  std::string raktar, arukod, mnem, gyujt_j, min_kod;
  double menny = 0, besz_ar = 0, nyilv_ar = 0, nfogy_ert = 0, afa_ert = 0, e_f_ert = 0,
         e_f_afa = 0;
  int32_t biz_dat = data::kEmptyDate;
  // Deposit part of the gross price and its VAT rate (the price alerts).
  double betet_far = 0, betet_afa = 0;
  // Alias of the movement work table the record was read from; "" for a
  // movement built in memory (nothing is written back to it then).
  std::string alias;
};

// Reads the current record of the table of `alias` into a Movement.
Movement ReadMovement(foundation::Runtime& rt, std::string_view alias);

// True when the movement is valued at its purchase price (V_ATLAG_AR on).
bool PurchaseValued(bool v_atlag_ar, std::string_view gyujt_j, std::string_view mnem);
// True for a movement after which the registered price is recomputed.
bool PriceSetting(std::string_view gyujt_j, std::string_view mnem);
// Unit price times quantity rounded to 2 decimals (V_ATLAG_AR from the
// variable of that name, false when missing).
double MovementValue(foundation::Runtime& rt, const Movement& m);

// Called after a price-setting movement was applied (registered price
// recomputation); nothing when unset.
struct StockHooks {
  std::function<void(foundation::Runtime&, const Movement&)> price_setting;
};
StockHooks& Hooks(foundation::Runtime& rt);

// Clears the buffer: PK_ARUKOD 6 blanks, PK_RAKTAR 2, PK_KKOD 4, dates
// empty, numbers 0. Creates the variables when missing.
void PK_KESZ_ER(foundation::Runtime& rt);
// Loads the buffer from the current record of the table of `alias`. False
// (the buffer unchanged, a message shown) when a field cannot be read.
bool PK_KESZLET(foundation::Runtime& rt, std::string_view alias);
// Writes the buffer into the current record under its lock. False (nothing
// stored, a message shown) when a number is too wide for its field or a
// field of the record cannot be read.
bool KESZL_REPL(foundation::Runtime& rt, std::string_view alias);
// PK_RAKTAR, PK_ARUKOD from the movement; quantity and `value` added.
// Kept for the stock posting step KESZLET2_K, which will call it; nothing
// calls it before that step exists.
void PK_KESZ_RE(foundation::Runtime& rt, std::string_view mov_alias, double value);
// Adds a movement to the class totals of the buffer.
void KESZL_HALM(foundation::Runtime& rt, std::string_view gyujt_j, double menny, double value,
                double nfogy_ert, double afa_ert, double e_f_ert, double e_f_afa, int32_t biz_dat,
                std::string_view mnem);

// Stock correction of the movement's record. False (nothing written) when
// the record's quantity or value, or the article's registered price, cannot
// be read, or a corrected figure is too wide; true otherwise.
bool KESZLET_EL(foundation::Runtime& rt, std::string_view mov_alias);
bool KESZLET_EL(foundation::Runtime& rt, const Movement& m);
// Applies the current movement record to stock. Both forms return false
// when the figures could not be stored (too wide, or a figure of the stock
// record cannot be read: nothing is written then, after the message). A
// missing article is false for the movement form; the alias form deletes
// that movement instead and returns true.
bool KESZLET_AT(foundation::Runtime& rt, std::string_view mov_alias);
bool KESZLET_AT(foundation::Runtime& rt, const Movement& m);

// SAKT_ME of the warehouse and article in the table of `alias`, 0 when
// there is no such record; nullopt (after the message) when it cannot be
// read.
std::optional<double> AKT_KESZ(foundation::Runtime& rt, std::string_view alias,
                               std::string_view raktar, std::string_view arukod);

}  // namespace qnb::stock
