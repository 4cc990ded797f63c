/*
 * Keeps the KESZLET stock record of each warehouse and article in step with movement records. Each
 * step reads a movement line into a Movement and values it with MovementValue. KESZLET_EL then
 * corrects the record's current quantity and value, while KESZLET_AT applies the movement through
 * the PK_ buffer variables. Those variables are state shared with the caller. KESZLET_AT clears
 * them (PK_KESZ_ER), loads them from the locked record (PK_KESZLET), adds the movement (PkAdd,
 * KESZL_HALM) and writes them back (KESZL_REPL), all under one record lock. Routines that select
 * another area give the caller's back through AreaGuard.
 */
#include "stock/stock_records.h"

#include <cmath>
#include <vector>

#include "data/catalog.h"
#include "data/clock.h"
#include "data/codepage.h"
#include "foundation/errors.h"
#include "foundation/fields.h"
#include "foundation/netuse.h"
#include "foundation/table_place.h"
#include "foundation/vars.h"
#include "native/dialogs.h"

namespace qnb::stock {

using data::Cp;
using data::Value;
using foundation::AreaGuard;
using foundation::AssignVar;
using foundation::Ensure;
using foundation::FieldNum;
using foundation::FieldText;
using foundation::Guard;
using foundation::Runtime;
using foundation::SelectAlias;
using foundation::VarValue;

namespace {

// Halves are rounded away from zero (data::RoundHalfAway): 0.125 gives 0.13 and -0.125 gives
// -0.13.
double R2(double x) { return data::RoundHalfAway(x, 2); }

// What a stock update that meets an unreadable figure leaves.
constexpr char kUnchanged[] = "A készlet-rekord nem változott. ";

double PkNum(Runtime& rt, std::string_view field) { return VarValue(rt, PkName(field)).num(); }
// Read-modify-write of the buffer variable named through PkName: with PK_SAKT_ME at 10, PkAdd(rt,
// "SAKT_ME", 3) leaves 13.
void PkAdd(Runtime& rt, std::string_view field, double d) {
  AssignVar(rt, PkName(field), Value::Num(PkNum(rt, field) + d));
}

// In the current (stock) area: seeks warehouse + article under raktar+arukod
// and checks the whole code. True when on that record.
bool SeekStock(Runtime& rt, std::string_view raktar, std::string_view arukod) {
  OrderByKey(rt, "raktar+arukod");
  // Both parts are padded to their field widths so the joined key lines up with the raktar+arukod
  // index; the whole-field comparison below rejects a record reached only by a prefix, such as
  // A001 for A00.
  std::string r = foundation::PadToField(rt, "RAKTAR", raktar, 2);
  std::string k = foundation::PadToField(rt, "ARUKOD", arukod, 20);
  // A seek that reports an error counts as not being on the record.
  if (!Guard(rt, [&] { return rt.db().Seek(Value::Char(r + k)); }).ok()) return false;
  return rt.db().cur().found() && !rt.db().cur().eof() && FieldText(rt, "RAKTAR") == r &&
         FieldText(rt, "ARUKOD") == k;
}

// Locks the current record, retrying with `message` after each 5-second
// wait; the granted lock reads the record again from disk.
void LockAndReread(Runtime& rt, std::string_view message) {
  while (!foundation::LOCK_REC(rt, 5)) native::WMESS(rt.nat(), Cp(message));
}

void Unlock(Runtime& rt) {
  Ensure(rt, [&] { return rt.db().Unlock(); });
}

// False (message shown) when some value does not fit its numeric field.
bool FitsFields(Runtime& rt, const std::vector<std::pair<std::string, Value>>& values) {
  return foundation::FieldsFit(rt, values, Cp(kUnchanged));
}

// Writes `values` into the locked current record and unlocks it. False
// (nothing written, lock released) when a value is too wide.
bool WriteAndUnlock(Runtime& rt, const std::vector<std::pair<std::string, Value>>& values) {
  // The lock is released whether or not the values fit, so the caller never unlocks after this
  // call.
  bool fits = FitsFields(rt, values);
  if (fits) Ensure(rt, [&] { return rt.db().ReplaceMany(values); });
  Unlock(rt);
  return fits;
}

// A field of the article's ARUTOR record.
struct ArticleField {
  bool found = false;     // the article is in ARUTOR
  bool readable = false;  // and its field could be read (a message when not)
  Value value;
};
// found stays false when ARUTOR is not open or the padded code is not found whole. readable and
// value are then left at their defaults, so value reads as 0.
ArticleField Article(Runtime& rt, std::string_view arukod, std::string_view field) {
  ArticleField out;
  // Only ARUTOR's area is selected here; the caller's area is selected again on return.
  AreaGuard keep(rt);
  if (!SelectAlias(rt, "ARUTOR")) return out;
  OrderByKey(rt, "arukod");
  std::string k = foundation::PadToField(rt, "ARUKOD", arukod, 20);
  Ensure(rt, [&] { return rt.db().Seek(Value::Char(k)); });
  if (!rt.db().cur().found() || FieldText(rt, "ARUKOD") != k) return out;
  out.found = true;
  std::optional<Value> v = foundation::ReadField(rt, field, Cp(kUnchanged));
  out.readable = v.has_value();
  if (v) out.value = *v;
  return out;
}

using data::In;

}  // namespace

// Index keys are lower-cased before the comparison, so `key` must be lower case; the first match
// wins. An area without indexes keeps its order.
void OrderByKey(Runtime& rt, std::string_view key) {
  data::Area& a = rt.db().cur();
  for (int i = 1; i <= a.index_count(); ++i) {
    if (data::AsciiLower(a.IndexKey(i)) == key) {
      Ensure(rt, [&] { return rt.db().SetOrder(i); });
      return;
    }
  }
  if (a.index_count() > 0) Ensure(rt, [&] { return rt.db().SetOrder(1); });
}

// Built once, on the first call, from the KESZLET layout, and shared by every later call.
const std::vector<std::string>& StockFields() {
  static const std::vector<std::string> fields = [] {
    std::vector<std::string> out;
    for (const auto& f : data::FindLayout("KESZLET")->fields) out.push_back(f.name);
    return out;
  }();
  return fields;
}

// Cutting to ten characters would give PK_PERT_EN for both PERT_ENG and PERT_ENAF, so PERT_ENAF is
// named apart. SAKT_ERT becomes PK_SAKT_ER.
std::string PkName(std::string_view field) {
  if (field == "PERT_ENAF") return "PK_PERTENA";
  return ("PK_" + std::string(field)).substr(0, 10);
}

// Gives a default Movement, with an empty alias, when the alias is not open. ARUKOD is
// right-trimmed, and SeekStock and Article pad it again before seeking.
Movement ReadMovement(Runtime& rt, std::string_view alias) {
  AreaGuard keep(rt);
  Movement m;
  if (!SelectAlias(rt, alias)) return m;
  m.raktar = FieldText(rt, "RAKTAR");
  m.arukod = data::RTrim(FieldText(rt, "ARUKOD"));
  m.mnem = FieldText(rt, "MNEM");
  m.gyujt_j = FieldText(rt, "GYUJT_J");
  m.min_kod = FieldText(rt, "MIN_KOD");
  m.menny = FieldNum(rt, "MENNY");
  m.besz_ar = FieldNum(rt, "BESZ_AR");
  m.nyilv_ar = FieldNum(rt, "NYILV_AR");
  m.nfogy_ert = FieldNum(rt, "NFOGY_ERT");
  m.afa_ert = FieldNum(rt, "AFA_ERT");
  m.e_f_ert = FieldNum(rt, "E_F_ERT");
  m.e_f_afa = FieldNum(rt, "E_F_AFA");
  m.betet_far = FieldNum(rt, "BETET_FAR");
  m.betet_afa = FieldNum(rt, "BETET_AFA");
  m.alias = std::string(alias);
  m.biz_dat = foundation::FieldValue(rt, "BIZ_DAT").date();
  return m;
}

// With the switch off nothing is purchase-valued. A class "1" movement is, unless its mnem is one
// of the six listed. Four other mnem codes are, whatever their class. Example: class "1" with 1911
// gives false; class "2" with 9041 gives true.
bool PurchaseValued(bool v_atlag_ar, std::string_view gyujt_j, std::string_view mnem) {
  if (!v_atlag_ar) return false;
  if (gyujt_j == "1" && !In(mnem, {"1911", "1912", "1921", "1922", "1701", "1702"})) return true;
  return In(mnem, {"9021", "9022", "9041", "9042"});
}

// Same shape as PurchaseValued without the switch and with only four exclusions: class "1" with
// mnem 1701 sets the price here, though PurchaseValued never values it at purchase price.
bool PriceSetting(std::string_view gyujt_j, std::string_view mnem) {
  if (gyujt_j == "1" && !In(mnem, {"1911", "1912", "1921", "1922"})) return true;
  return In(mnem, {"9021", "9022", "9041", "9042"});
}

// A missing or non-logical V_ATLAG_AR counts as off. Example: 3 pieces at a registered price of
// 41.237 give R2(123.711) = 123.71.
double MovementValue(Runtime& rt, const Movement& m) {
  Value atlag = VarValue(rt, "V_ATLAG_AR");
  bool on = atlag.is_logical() && atlag.logical();
  double price = PurchaseValued(on, m.gyujt_j, m.mnem) ? m.besz_ar : m.nyilv_ar;
  return R2(price * m.menny);
}

StockHooks& Hooks(Runtime& rt) { return rt.State<StockHooks>(); }

// Character variables get fixed blank widths (ARUKOD 6, RAKTAR 2, any other 4), not their field
// widths. Every buffer variable exists after this call.
void PK_KESZ_ER(Runtime& rt) {
  for (const auto& f : data::FindLayout("KESZLET")->fields) {
    Value v;
    if (f.type == 'C')
      v = Value::Char(std::string(f.name == "ARUKOD" ? 6 : f.name == "RAKTAR" ? 2 : 4, ' '));
    else if (f.type == 'D')
      v = Value::Date(data::kEmptyDate);
    else
      v = Value::Num(0);
    AssignVar(rt, PkName(f.name), v);
  }
}

bool PK_KESZLET(Runtime& rt, std::string_view alias) {
  AreaGuard keep(rt);
  if (!SelectAlias(rt, alias)) return false;
  // All fields are checked before any is assigned, so an unreadable field leaves the buffer as it
  // was rather than half loaded.
  if (!foundation::FieldsReadable(rt, StockFields(), Cp(kUnchanged))) return false;
  for (const std::string& f : StockFields())
    AssignVar(rt, PkName(f), foundation::FieldValue(rt, f));
  return true;
}

bool KESZL_REPL(Runtime& rt, std::string_view alias) {
  AreaGuard keep(rt);
  if (!SelectAlias(rt, alias)) return false;
  std::vector<std::pair<std::string, Value>> values;
  for (const std::string& f : StockFields()) {
    Value v = VarValue(rt, PkName(f));
    // A buffer variable that is undefined is left out, so its field keeps what the record holds.
    if (!v.is_undef()) values.emplace_back(f, v);
  }
  // Widths are checked before the lock is taken, so a value too wide never waits for a busy
  // record.
  if (!FitsFields(rt, values)) return false;
  std::string msg = " Foglalt a " + std::string(alias) + " rekord! ; Az ENTER után újra próbálkozom.";
  while (!foundation::LOCK_REC(rt, 5)) native::WMESS(rt.nat(), Cp(msg));
  // The buffer stands for the whole record, as the lock read it again: a
  // figure of the record that cannot be read was never in it, and is not
  // overwritten.
  if (!foundation::FieldsReadable(rt, StockFields(), Cp(kUnchanged))) {
    Unlock(rt);
    return false;
  }
  return WriteAndUnlock(rt, values);
}

void PK_KESZ_RE(Runtime& rt, std::string_view mov_alias, double value) {
  Movement m = ReadMovement(rt, mov_alias);
  AssignVar(rt, "PK_RAKTAR", Value::Char(m.raktar));
  AssignVar(rt, "PK_ARUKOD", Value::Char(m.arukod));
  PkAdd(rt, "SAKT_ME", m.menny);
  PkAdd(rt, "SAKT_ERT", value);
}

void KESZL_HALM(Runtime& rt, std::string_view gyujt_j, double menny, double value,
                double nfogy_ert, double afa_ert, double e_f_ert, double e_f_afa, int32_t biz_dat,
                std::string_view mnem) {
  // Every date is on or after an empty stocktake date.
  bool since = biz_dat >= VarValue(rt, "PK_LEL_DAT").date();
  // Class "1" goes to the purchase totals, classes "2" and "3" to the PERT_ and ERT_ groups, and
  // "4" and "5" to FELH_ and EGYEB_; any other class changes nothing. Example: class "3", 5 pieces
  // worth 100, dated after PK_LEL_DAT: ERT_ME and LELER_ME gain 5, and ERT_NYERT and LELER_ERT
  // gain 100.
  if (gyujt_j == "1") {
    PkAdd(rt, "BESZ_ME", menny);
    PkAdd(rt, "BESZ_ERT", value);
    // Four mnem codes add to the purchase totals without moving the last purchase date.
    if (!In(mnem, {"1911", "1912", "1921", "1922"}))
      AssignVar(rt, "PK_UTBESZ_", Value::Date(biz_dat));
    if (since) {
      PkAdd(rt, "LELBE_ME", menny);
      PkAdd(rt, "LELBE_ERT", value);
    }
  } else if (gyujt_j == "2" || gyujt_j == "3") {
    const bool two = gyujt_j == "2";
    PkAdd(rt, two ? "PERT_ME" : "ERT_ME", menny);
    PkAdd(rt, two ? "PERT_NYERT" : "ERT_NYERT", value);
    PkAdd(rt, two ? "PERT_ELERT" : "ERT_ELERT", nfogy_ert);
    PkAdd(rt, two ? "PERT_AFA" : "ERT_AFA", afa_ert);
    PkAdd(rt, two ? "PERT_ENG" : "ERT_ENG", e_f_ert);
    PkAdd(rt, two ? "PERT_ENAF" : "ERT_ENAF", e_f_afa);
    AssignVar(rt, "PK_UTERT_D", Value::Date(biz_dat));
    if (since) {
      PkAdd(rt, "LELER_ME", menny);
      PkAdd(rt, "LELER_ERT", value);
    }
  } else if (gyujt_j == "4" || gyujt_j == "5") {
    const bool four = gyujt_j == "4";
    PkAdd(rt, four ? "FELH_ME" : "EGYEB_ME", menny);
    PkAdd(rt, four ? "FELH_ERT" : "EGYEB_ERT", value);
    if (since) {
      PkAdd(rt, "LELFE_ME", menny);
      PkAdd(rt, "LELFE_ERT", value);
    }
  }
}

bool KESZLET_EL(Runtime& rt, std::string_view mov_alias) {
  return KESZLET_EL(rt, ReadMovement(rt, mov_alias));
}

bool KESZLET_EL(Runtime& rt, const Movement& m) {
  AreaGuard keep(rt);
  // A stock record that is missing, or KESZLET not being open, is not a failure: nothing is
  // corrected and the result is true.
  if (!SelectAlias(rt, "KESZLET") || !SeekStock(rt, m.raktar, m.arukod)) return true;
  // The registered price is read before the record lock is taken.
  const ArticleField article = Article(rt, m.arukod, "NYILV_AR");
  if (article.found && !article.readable) return false;
  const double price = article.value.num();  // 0 for an article ARUTOR lacks
  double value = MovementValue(rt, m);
  // The whole correction is made on figures read under the lock.
  LockAndReread(rt, "    Foglalt a készlet-rekord! ; Az ENTER után újra próbálkozom. ");
  if (!foundation::FieldsReadable(rt, {"SAKT_ME", "SAKT_ERT"}, Cp(kUnchanged))) {
    Unlock(rt);
    return false;
  }
  double me = FieldNum(rt, "SAKT_ME"), ert = FieldNum(rt, "SAKT_ERT");
  const double me0 = me, ert0 = ert;
  // A record whose quantity and value have opposite signs gets its value at the registered price.
  // Example: quantity 4, value -10 and price 3 give a value of 12.
  if (R2(me * ert) < 0) ert = me * price;
  double new_me = me + m.menny, new_ert = ert + value;
  // If the movement would leave the figures with opposite signs, the value is set so that, after
  // the movement, it equals the new quantity at the registered price. Example: 4 and 12 with a
  // movement of -6 worth -10 give -2 and 2, so ert = -6 + 10 = 4; 4 - 10 = -6 = -2 × 3.
  if (R2(new_me * new_ert) < 0) ert = new_me * price - value;
  // When exactly one of the new figures would be zero, the record becomes the negated movement, so
  // applying the movement leaves both at zero. Example: 6 and 20 with -6 worth -18 give 0 and 2,
  // so the record becomes 6 and 18.
  if ((new_me == 0) != (new_ert == 0)) {
    me = -m.menny;
    ert = -value;
  }
  // Nothing changed: no width check and no write, only the lock released.
  if (me == me0 && ert == ert0) {
    Unlock(rt);
    return true;
  }
  return WriteAndUnlock(rt, {{"SAKT_ME", Value::Num(me)}, {"SAKT_ERT", Value::Num(ert)}});
}

bool KESZLET_AT(Runtime& rt, const Movement& m) {
  AreaGuard keep(rt);
  const ArticleField kkod = Article(rt, m.arukod, "KKOD");
  if (kkod.found && !kkod.readable) return false;
  // A missing article gets the message and false; nothing is created in KESZLET.
  if (!kkod.found) {
    native::WMESS(rt.nat(),
                  Cp("               F I G Y E L E M ; ; A forgalom rekordok között hibás "
                     "árukódot találtam! ; ; A készülö bizonylatot jól nézze át, és az arról hi- ; "
                     " ányzó tétel(eke)t egy újabb bizonylaton vegye fel újra. "));
    return false;
  }
  if (!SelectAlias(rt, "KESZLET")) return false;
  if (!SeekStock(rt, m.raktar, m.arukod)) {
    // Created under the table lock after a second seek: another station may
    // have created it meanwhile.
    while (!foundation::LOCK_FIL(rt, 5))
      native::WMESS(rt.nat(), Cp(" Egy kis türelmet. Foglalt keszlet állomány."));
    if (!SeekStock(rt, m.raktar, m.arukod)) {
      // Reuses an emptied deleted record when there is one.
      while (!foundation::APPEND_REC(rt, 5))
        native::WMESS(rt.nat(), Cp(" Egy kis türelmet. Foglalt keszlet állomány."));
      Ensure(rt, [&] {
        return rt.db().ReplaceMany({{"RAKTAR", Value::Char(m.raktar)},
                                    {"ARUKOD", Value::Char(m.arukod)},
                                    {"KKOD", kkod.value},
                                    {"KESZL_DAT", Value::Date(data::Clock::Instance().Now().jdn)}});
      });
      Ensure(rt, [&] { return rt.db().Commit(); });
    }
    Unlock(rt);
    // After the table lock is released the record is sought again before it is locked on its own;
    // false when it still cannot be found.
    if (!SeekStock(rt, m.raktar, m.arukod)) return false;
  }
  // Held from the read to the write: no update of another station is lost.
  LockAndReread(rt, " Foglalt a keszlet rekord! ; Az ENTER után újra próbálkozom.");
  // The buffer is cleared, loaded from the locked record, given the movement's quantity, value and
  // class totals, and written back, all under this one record lock.
  PK_KESZ_ER(rt);
  if (!PK_KESZLET(rt, "KESZLET")) {
    Unlock(rt);
    return false;
  }
  double value = MovementValue(rt, m);
  PkAdd(rt, "SAKT_ME", m.menny);
  PkAdd(rt, "SAKT_ERT", value);
  KESZL_HALM(rt, m.gyujt_j, m.menny, value, m.nfogy_ert, m.afa_ert, m.e_f_ert, m.e_f_afa,
             m.biz_dat, m.mnem);
  if (!KESZL_REPL(rt, "KESZLET")) {
    Unlock(rt);
    return false;
  }
  // The price hook runs only after the write succeeded, and only for a price-setting movement.
  if (PriceSetting(m.gyujt_j, m.mnem) && Hooks(rt).price_setting) Hooks(rt).price_setting(rt, m);
  return true;
}

bool KESZLET_AT(Runtime& rt, std::string_view mov_alias) {
  Movement m = ReadMovement(rt, mov_alias);
  // Checked before applying: a movement whose article is missing is deleted from its work table
  // and counted as done, whatever the movement form returned.
  bool missing = !Article(rt, m.arukod, "ARUKOD").found;
  bool ok = KESZLET_AT(rt, m);
  AreaGuard keep(rt);
  if (missing) {
    if (SelectAlias(rt, mov_alias)) Ensure(rt, [&] { return rt.db().Delete(); });
    return true;
  }
  if (!ok) return false;
  // The movement line gets the stock record's figures after the posting; 0 and 0 when KESZLET
  // cannot be selected.
  double me = 0, ert = 0;
  if (SelectAlias(rt, "KESZLET")) {
    me = FieldNum(rt, "SAKT_ME");
    ert = FieldNum(rt, "SAKT_ERT");
  }
  if (SelectAlias(rt, mov_alias))
    Ensure(rt, [&] {
      return rt.db().ReplaceMany({{"SAKT_ME", Value::Num(me)}, {"SAKT_ERT", Value::Num(ert)}});
    });
  return true;
}

std::optional<double> AKT_KESZ(Runtime& rt, std::string_view alias, std::string_view raktar,
                               std::string_view arukod) {
  AreaGuard keep(rt);
  // An alias that is not open gives 0, like a missing record.
  if (!SelectAlias(rt, alias)) return 0;
  data::Area& a = rt.db().cur();
  // The index order is always restored. The record position is restored only when the seek misses;
  // when it hits, the area stays on the stock record.
  const int order = a.order();
  const uint32_t recno = a.recno();
  std::optional<double> out = 0;
  if (SeekStock(rt, raktar, arukod)) {
    std::optional<Value> v =
        foundation::ReadField(rt, "SAKT_ME", Cp("A készlet nem ismert, a tétel nem vehető fel. "));
    out = v ? std::optional<double>(v->num()) : std::nullopt;
  } else {
    Ensure(rt, [&] { return rt.db().Goto(recno); });
  }
  Ensure(rt, [&] { return rt.db().SetOrder(order); });
  return out;
}

}  // namespace qnb::stock
