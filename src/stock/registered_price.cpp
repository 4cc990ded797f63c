#include "stock/registered_price.h"

#include <cmath>
#include <string>
#include <utility>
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
using foundation::FieldValue;
using foundation::Guard;
using foundation::PlaceGuard;
using foundation::Runtime;
using foundation::SelectAlias;
using foundation::VarFlag;
using foundation::VarText;
using foundation::VarValue;
using Values = std::vector<std::pair<std::string, Value>>;

namespace {

double R2(double x) {
  return data::RoundHalfAway(x, 2);
}

constexpr char kNothingRevalued[] = "Az átértékelés elmaradt, semmi sem változott. ";
constexpr char kNoNewPrice[] = "A nyilvántartási ár nem változott. ";

void Select(Runtime& rt, std::string_view alias) {
  Ensure(rt, [&] { return rt.db().Select(alias); });
}

using data::In;

// Opens `table` shared with its listed indexes under `alias` when no area
// holds that alias. The caller's area and OK_USE are kept. True when open.
bool EnsureOpen(Runtime& rt, std::string_view alias, std::string_view table) {
  if (rt.db().FindAlias(alias) != 0) return true;
  AreaGuard keep(rt);
  Value ok_use = VarValue(rt, "OK_USE");
  AssignVar(rt, "OK_USE", Value::Logical(true));
  bool ok = foundation::VI_NETUSE(rt, "?", "s", 10000, table, "*", alias);
  if (!ok) native::WMESS(rt.nat(), Cp(" Nem sikerült megnyitni : ") + std::string(table));
  if (!ok_use.is_undef()) AssignVar(rt, "OK_USE", ok_use);
  return ok;
}

// In the current (stock) area: the record numbers of `arukod` in
// arukod+raktar order, the code compared whole.
std::vector<uint32_t> StockRecordsOf(Runtime& rt, std::string_view arukod) {
  std::vector<uint32_t> out;
  OrderByKey(rt, "arukod+raktar");
  std::string k = foundation::PadToField(rt, "ARUKOD", arukod, 20);
  if (!Guard(rt, [&] { return rt.db().Seek(Value::Char(k)); }).ok() || !rt.db().cur().found())
    return out;
  while (!rt.db().cur().eof() && FieldText(rt, "ARUKOD") == k) {
    out.push_back(rt.db().cur().recno());
    if (!Guard(rt, [&] { return rt.db().Skip(); }).ok()) break;
  }
  return out;
}

// Seeks `key` (padded to the key field) in the current area under the order
// with key `order_key`, the field `field` compared whole.
bool SeekWhole(Runtime& rt, std::string_view order_key, std::string_view field,
               std::string_view key, int width) {
  OrderByKey(rt, order_key);
  std::string k = foundation::PadToField(rt, field, key, width);
  if (!Guard(rt, [&] { return rt.db().Seek(Value::Char(k)); }).ok()) return false;
  return rt.db().cur().found() && !rt.db().cur().eof() && FieldText(rt, field) == k;
}

// Locks the current record, retrying silently in 5-second tries; the
// granted lock reads the record again from disk.
void LockSilently(Runtime& rt) {
  while (!foundation::LOCK_REC(rt, 5)) {
  }
}

void Unlock(Runtime& rt) {
  Ensure(rt, [&] { return rt.db().Unlock(); });
}

// Writes into the locked current record and releases the lock.
void WriteAndUnlock(Runtime& rt, const Values& values) {
  Ensure(rt, [&] { return rt.db().ReplaceMany(values); });
  Unlock(rt);
}

// One stock record's revaluation, from its figures as read.
struct Revaluation {
  double diff = 0;
  Values stock, arkul;
};

// Nullopt (after the message) when a figure of the record cannot be read.
std::optional<Revaluation> Revalue(Runtime& rt, std::string_view fokonyv, double old_price,
                                   double new_price, int32_t today, const std::string& oper) {
  if (!foundation::FieldsReadable(
          rt, {"SAKT_ME", "SAKT_ERT", "HARK_ERT", "EVARK_ERT", "LEL_DAT", "LEL_ARK"},
          Cp(kNothingRevalued)))
    return std::nullopt;
  Revaluation r;
  double me = FieldNum(rt, "SAKT_ME"), ert = FieldNum(rt, "SAKT_ERT");
  double target = R2(new_price * me);
  r.diff = R2(target - ert);
  if (r.diff == 0) return r;
  r.stock = {{"HARK_ERT", Value::Num(FieldNum(rt, "HARK_ERT") + r.diff)},
             {"EVARK_ERT", Value::Num(FieldNum(rt, "EVARK_ERT") + r.diff)},
             {"SAKT_ERT", Value::Num(target)}};
  // Every date is on or after an empty stocktake date.
  if (today >= FieldValue(rt, "LEL_DAT").date())
    r.stock.emplace_back("LEL_ARK", Value::Num(FieldNum(rt, "LEL_ARK") + r.diff));
  r.arkul = {{"ARUKOD", FieldValue(rt, "ARUKOD")},
             {"RAKTAR", FieldValue(rt, "RAKTAR")},
             {"FOKONYV", Value::Char(std::string(fokonyv))},
             {"SAKT_ME", Value::Num(me)},
             {"NYILV_ARR", Value::Num(old_price)},
             {"NYILV_ARU", Value::Num(new_price)},
             {"HARK_ERT", Value::Num(r.diff)},
             {"NYILV_DAT", Value::Date(today)},
             {"NYILV_KOD", Value::Char(oper)}};
  return r;
}

// The ARUTOR figures the step reads.
struct Article {
  bool found = false;
  bool readable = true;  // false (after the message) when a figure cannot be read
  std::string arunev, fokonyv;
  double nyilv_ar = 0, fogy_ar = 0, afa_szaz = 0, utbesz_ar = 0;
};

Article ReadArticle(Runtime& rt, std::string_view arukod) {
  Article a;
  AreaGuard keep(rt);
  if (!SelectAlias(rt, "ARUTOR")) return a;
  PlaceGuard place(rt);
  if (!SeekWhole(rt, "arukod", "ARUKOD", arukod, 20)) return a;
  a.found = true;
  a.readable = foundation::FieldsReadable(rt, {"NYILV_AR", "FOGY_AR", "AFA_SZAZ", "UTBESZ_AR"},
                                          Cp(kNoNewPrice));
  if (!a.readable) return a;
  a.arunev = FieldText(rt, "ARUNEV");
  a.fokonyv = FieldText(rt, "FOKONYV");
  a.nyilv_ar = FieldNum(rt, "NYILV_AR");
  a.fogy_ar = FieldNum(rt, "FOGY_AR");
  a.afa_szaz = FieldNum(rt, "AFA_SZAZ");
  a.utbesz_ar = FieldNum(rt, "UTBESZ_AR");
  return a;
}

// True when the new price fits the registered-price field of ARUTOR (the
// movement's and ARKUL's price fields have its width).
bool PriceFits(Runtime& rt, double price) {
  AreaGuard keep(rt);
  if (!SelectAlias(rt, "ARUTOR")) return true;
  return foundation::FieldsFit(rt, {{"NYILV_AR", Value::Num(price)}}, Cp(kNoNewPrice));
}

// V_BETET names the MIN_KOD of deposit articles; an empty or missing one
// names none.
bool DepositArticle(Runtime& rt, std::string_view min_kod) {
  std::string betet = data::RTrim(VarText(rt, "V_BETET"));
  return !betet.empty() && data::RTrim(min_kod) == betet;
}

// Appends `values` to the price watch table (PR_NYARFIG; "nyarfig" when the
// variable is missing or empty), opened exclusively in area `area` and
// closed again.
void AppendPriceWatch(Runtime& rt, int area, const Values& values) {
  std::string name = data::AllTrim(VarText(rt, "PR_NYARFIG"));
  if (name.empty()) name = data::AsciiLower(data::kPriceWatchDefaultName);
  AssignVar(rt, "OK_USE", Value::Logical(true));
  if (!foundation::VI_NETUSE(rt, std::to_string(area), "e", 10000, name, "")) {
    native::WMESS(rt.nat(), Cp(" Nem sikerült megnyitni : ") + name);
    return;
  }
  if (foundation::FieldsFit(rt, values, Cp("Az árfigyelő rekord nem került felírásra. "))) {
    while (!foundation::APPEND_REQ(rt, 5)) {
    }
    WriteAndUnlock(rt, values);
  }
  foundation::VI_CLOSE(rt, area);
}

// Appends `values` to FIGYALL, opened shared in area `area`, under its file
// lock; closes it again.
void AppendFigyall(Runtime& rt, int area, const Values& values) {
  AssignVar(rt, "OK_USE", Value::Logical(true));
  if (!foundation::VI_NETUSE(rt, std::to_string(area), "s", 10000, "figyall", "*")) {
    native::WMESS(rt.nat(), Cp(" Nem sikerült megnyitni : ") + "figyall");
    return;
  }
  if (foundation::FieldsFit(rt, values, Cp("Az árfigyelő rekord nem került felírásra. "))) {
    while (!foundation::LOCK_FIL(rt, 5)) {
    }
    while (!foundation::APPEND_REQ(rt, 5)) {
    }
    WriteAndUnlock(rt, values);
  }
  foundation::VI_CLOSE(rt, area);
}

// The two price alerts of a new registered price (V_ARKALK on).
void CheckAlerts(Runtime& rt, const Movement& m, const Article& art, double new_price) {
  AreaGuard keep(rt);
  if (!EnsureOpen(rt, "ARUCSOP", "arucsop") || !SelectAlias(rt, "ARUCSOP")) return;
  double nyar_szaz = 0, far_szaz = 0, cel_arres = 0;
  {
    PlaceGuard place(rt);
    // No group: no limits to measure against, so no alert.
    if (!SeekWhole(rt, "csopkod", "CSOPKOD", m.arukod.substr(0, 3), 3)) return;
    if (!foundation::FieldsReadable(rt, {"NYAR_SZAZ", "FAR_SZAZ", "CEL_ARRES"},
                                    Cp("Az árfigyelés elmaradt. ")))
      return;
    nyar_szaz = FieldNum(rt, "NYAR_SZAZ");
    far_szaz = FieldNum(rt, "FAR_SZAZ");
    cel_arres = FieldNum(rt, "CEL_ARRES");
  }
  if (DepositArticle(rt, m.min_kod)) return;

  std::optional<double> change = ChangePercent(new_price, art.nyilv_ar);
  const bool watch = change && *change > nyar_szaz;
  std::optional<double> suggested =
      SuggestedPrice(m.besz_ar, m.betet_far, m.betet_afa, cel_arres, art.afa_szaz);
  std::optional<double> difference =
      suggested ? ChangePercent(*suggested, art.fogy_ar) : std::nullopt;
  const bool selling = difference && *difference > far_szaz && art.utbesz_ar != m.besz_ar;
  if (!watch && !selling) return;

  // The appends go through the area of ARKUL, which is open again (shared,
  // with its indexes) afterwards.
  int area = rt.db().FindAlias("ARKUL");
  if (area != 0) {
    Ensure(rt, [&] { return rt.db().CloseArea(area); });
  } else {
    area = rt.db().FirstFree();
    if (area == 0) return;
  }
  Value ok_use = VarValue(rt, "OK_USE");
  if (watch) {
    AppendPriceWatch(rt, area,
                     {{"ARUKOD", Value::Char(m.arukod)},
                      {"ARUNEV", Value::Char(art.arunev)},
                      {"BESZ_AR", Value::Num(m.besz_ar)},
                      {"R_NYILV_AR", Value::Num(art.nyilv_ar)},
                      {"U_NYILV_AR", Value::Num(new_price)},
                      {"NYAR_SZAZ", Value::Num(nyar_szaz)},
                      {"UNYAR_SZAZ", Value::Num(*change)}});
  }
  if (selling) {
    data::ClockReading now = data::Clock::Instance().Now();
    AppendFigyall(rt, area,
                  {{"ARUKOD", Value::Char(m.arukod)},
                   {"J_FOGY_AR", Value::Num(*suggested)},
                   {"R_FOGY_AR", Value::Num(art.fogy_ar)},
                   {"NYILV_AR", Value::Num(new_price)},
                   {"BEK_DAT", Value::Date(now.jdn)},
                   {"BEK_IDO", Value::Char(now.TimeText())},
                   {"BESZ_AR", Value::Num(m.besz_ar)},
                   {"E_BESZ_AR", Value::Num(art.utbesz_ar)},
                   {"FAR_SZAZ", Value::Num(far_szaz)},
                   {"U_FAR_SZAZ", Value::Num(*difference)},
                   {"CEL_ARRES", Value::Num(cel_arres)}});
  }
  AssignVar(rt, "OK_USE", Value::Logical(true));
  if (!foundation::VI_NETUSE(rt, std::to_string(area), "s", 10000, "arkul", "*", "ARKUL"))
    native::WMESS(rt.nat(), Cp(" Nem sikerült megnyitni : ") + "arkul");
  if (!ok_use.is_undef()) AssignVar(rt, "OK_USE", ok_use);
}

// The new price into the movement record and, for "1601", into the
// "4111"/"4112" records of the same article in the movement table. The
// table's order and record are kept.
void WriteMovementPrice(Runtime& rt, const Movement& m, double price) {
  if (m.alias.empty()) return;
  AreaGuard keep(rt);
  if (!SelectAlias(rt, m.alias)) return;
  PlaceGuard place(rt);
  const Values values = {{"NYILV_AR", Value::Num(price)}};
  if (!foundation::FieldsFit(rt, values, Cp("A forgalom rekord nem változott. "))) return;
  LockSilently(rt);
  WriteAndUnlock(rt, values);
  if (data::RTrim(m.mnem) != "1601") return;
  Ensure(rt, [&] { return rt.db().SetOrder(0); });
  Ensure(rt, [&] { return rt.db().GoTop(); });
  while (!rt.db().cur().eof()) {
    if (In(data::RTrim(FieldText(rt, "MNEM")), {"4111", "4112"}) &&
        data::RTrim(FieldText(rt, "ARUKOD")) == m.arukod) {
      LockSilently(rt);
      WriteAndUnlock(rt, values);
    }
    if (!Guard(rt, [&] { return rt.db().Skip(); }).ok()) break;
  }
}

// The article's registered price (when `price`) and last purchase price,
// under its record lock.
void UpdateArticle(Runtime& rt, const Movement& m, std::optional<double> price) {
  Values values;
  if (price) {
    values.emplace_back("NYILV_AR", Value::Num(*price));
    values.emplace_back("NYILV_ARD", Value::Date(m.biz_dat));
  }
  const std::string mnem = data::RTrim(m.mnem);
  if (m.gyujt_j == "1") {
    if (!mnem.empty() && mnem.back() == '1') {
      values.emplace_back("UTBESZ_AR", Value::Num(m.besz_ar));
      values.emplace_back("UTBESZ_DAT", Value::Date(m.biz_dat));
    } else {
      values.emplace_back("UTBESZ_AR", Value::Num(0));
    }
  }
  if (values.empty()) return;
  AreaGuard keep(rt);
  if (!SelectAlias(rt, "ARUTOR")) return;
  PlaceGuard place(rt);
  if (!SeekWhole(rt, "arukod", "ARUKOD", m.arukod, 20)) return;
  if (!foundation::FieldsFit(rt, values, Cp("Az ÁRUTÖRZS rekord nem változott. "))) return;
  while (!foundation::LOCK_REC(rt, 5))
    native::WMESS(rt.nat(), 4, 0,
                  Cp(" Foglalt az ÁRUTÖRZS rekord! ; Az ENTER után újra próbálkozom. "));
  WriteAndUnlock(rt, values);
}

}  // namespace

std::optional<double> ChangePercent(double now, double base) {
  if (base == 0) return std::nullopt;
  return R2(std::fabs(now - base) * 100 / base);
}

std::optional<double> SuggestedPrice(double besz_ar, double betet_far, double betet_afa,
                                     double cel_arres, double afa_szaz) {
  double divisor = R2((100 - cel_arres) / 100);
  if (divisor == 0) return std::nullopt;
  double net = R2((besz_ar - betet_far) / divisor);
  double vat = R2(net * afa_szaz / 100);
  double deposit = R2(betet_far * (1 + betet_afa / 100));
  return data::RoundHalfAway(net + vat + deposit, 1);
}

bool ARKUL_IRO(Runtime& rt, std::string_view arukod, std::string_view fokonyv, double old_price,
               double new_price) {
  AreaGuard keep(rt);
  if (!EnsureOpen(rt, "KESZLET", "keszlet") || !EnsureOpen(rt, "ARKUL", "arkul")) return false;
  Select(rt, "KESZLET");
  PlaceGuard place(rt);
  const std::vector<uint32_t> records = StockRecordsOf(rt, arukod);
  const int32_t today = data::Clock::Instance().Today();
  // The operator that stamps the posting, also at sites without login.
  const std::string oper = VarText(rt, "W_NYILV_KO");

  // Every figure is checked before the first record changes.
  for (uint32_t recno : records) {
    Select(rt, "KESZLET");
    Ensure(rt, [&] { return rt.db().Goto(recno); });
    std::optional<Revaluation> r = Revalue(rt, fokonyv, old_price, new_price, today, oper);
    if (!r) return false;
    if (r->diff == 0) continue;
    if (!foundation::FieldsFit(rt, r->stock, Cp(kNothingRevalued))) return false;
    Select(rt, "ARKUL");
    if (!foundation::FieldsFit(rt, r->arkul, Cp(kNothingRevalued))) return false;
  }

  for (uint32_t recno : records) {
    Select(rt, "KESZLET");
    Ensure(rt, [&] { return rt.db().Goto(recno); });
    // Held from the read to the write, so another station's update of the
    // record is not lost; ARKUL is locked only while this one holds it, and
    // nobody waits for a stock record while holding ARKUL.
    LockSilently(rt);
    std::optional<Revaluation> r = Revalue(rt, fokonyv, old_price, new_price, today, oper);
    // Figures changed by another station since the check above.
    if (!r || (r->diff != 0 && !foundation::FieldsFit(rt, r->stock, Cp(kNothingRevalued)))) {
      Unlock(rt);
      return false;
    }
    if (r->diff == 0) {
      Unlock(rt);
      continue;
    }
    Select(rt, "ARKUL");
    while (!foundation::LOCK_FIL(rt, 5)) {
    }
    while (!foundation::APPEND_REQ(rt, 5)) {
    }
    WriteAndUnlock(rt, r->arkul);
    Select(rt, "KESZLET");
    WriteAndUnlock(rt, r->stock);
  }
  return true;
}

void AverageRegisteredPrice(Runtime& rt, const Movement& m) {
  AreaGuard keep(rt);
  if (!SelectAlias(rt, "KESZLET")) return;
  double sum_me = 0, sum_ert = 0;
  {
    PlaceGuard place(rt);  // back on the movement's stock record
    for (uint32_t recno : StockRecordsOf(rt, m.arukod)) {
      Ensure(rt, [&] { return rt.db().Goto(recno); });
      if (!foundation::FieldsReadable(rt, {"SAKT_ME", "SAKT_ERT"}, Cp(kNoNewPrice))) return;
      sum_me += FieldNum(rt, "SAKT_ME");
      sum_ert += FieldNum(rt, "SAKT_ERT");
    }
  }
  const Article art = ReadArticle(rt, m.arukod);
  if (!art.readable) return;
  const bool sets_price = VarFlag(rt, "V_ATLAG_AR") && !In(data::RTrim(m.mnem), {"1701", "1702"});

  std::optional<double> new_price;
  if (sum_me != 0 && sum_ert != 0) {
    double price = R2(sum_ert / sum_me);
    // A price that does not fit, or a revaluation refused, sets no price.
    if (PriceFits(rt, price) && ARKUL_IRO(rt, m.arukod, art.fokonyv, art.nyilv_ar, price))
      new_price = price;
  }
  if (new_price) {
    if (VarFlag(rt, "V_ARKALK")) CheckAlerts(rt, m, art, *new_price);
    const std::string mnem = data::RTrim(m.mnem);
    if (sets_price && !mnem.empty() && mnem.back() != '2') WriteMovementPrice(rt, m, *new_price);
  }
  UpdateArticle(rt, m, sets_price ? new_price : std::nullopt);
}

void InstallRegisteredPrice(Runtime& rt) {
  Hooks(rt).price_setting = [](Runtime& r, const Movement& m) { AverageRegisteredPrice(r, m); };
}

void RegisterRegisteredPriceRoutines(Runtime& rt, data::RoutineRegistry& registry) {
  Runtime* r = &rt;
  registry.Register("ARKUL_IRO", [r](std::vector<Value>& a) -> data::Result<Value> {
    auto text = [&](size_t i) {
      return i < a.size() && a[i].is_char() ? a[i].str() : std::string();
    };
    auto num = [&](size_t i) { return i < a.size() ? a[i].num() : 0.0; };
    return Value::Logical(ARKUL_IRO(*r, data::RTrim(text(0)), text(1), num(2), num(3)));
  });
}

}  // namespace qnb::stock
