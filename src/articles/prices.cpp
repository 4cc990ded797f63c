/*
 * Works out the price an article is sold at, with its net value, a second price valid within a
 * date-and-time window, and a partner-specific price taken from ARVALTO. ReadArticlePrice takes
 * the price fields from the current record, checking each field's type. ItemPrice reads them from
 * ARUTOR, picks the offered price and lets PartnerPrice override it. PartnerPrice finds the
 * partner's price kind in PARTNER, then the article's price for that kind in ARVALTO.
 * PriceVariants lists every ARVALTO price of one article, each named from KOD. Each lookup puts
 * back the record pointers it moved and the caller's selected area.
 */
#include "articles/prices.h"

#include <cstdio>

#include "data/value.h"

namespace qnb::articles {

using data::Engine;
using data::ErrorKind;
using data::MakeError;
using data::Result;
using data::Status;
using data::Value;

double ROUND(double x, int decimals) { return data::RoundHalfAway(x, decimals); }

double NETTOAR_KE(double gross, double deposit, double vat, double deposit_vat,
                  bool deposit_article) {
  // Strips VAT from the gross price; e.g. gross 127 at VAT 27 gives 127/127*100 = 100.00. For a
  // deposit article the deposit is netted at its own rate: gross 137, deposit 10, VAT 27, deposit
  // VAT 0 gives 100.00 + 10.00 = 110.00.
  if (!deposit_article) return ROUND((gross / (100 + vat)) * 100, 2);
  return ROUND(((gross - deposit) / (100 + vat)) * 100, 2) +
         ROUND((deposit / (100 + deposit_vat)) * 100, 2);
}

// Same net formula as NETTOAR_KE, but it multiplies before dividing.
double NetShown(double price, double vat) { return ROUND((price * 100) / (100 + vat), 2); }

std::string PriceStamp(int32_t jdn, std::string_view hhmm) {
  // The date is followed by the time padded to a fixed width, so a byte comparison of two stamps
  // compares their date parts first.
  return data::Dtos(jdn) + data::PadRight(hhmm, kTimeFieldLen);
}

std::string NowStamp(const data::ClockReading& now) {
  char buf[8];
  // The modulo keeps each part to two digits, so "HH:MM" and its terminator fit in buf.
  std::snprintf(buf, sizeof buf, "%02d:%02d", now.hour % 100, now.minute % 100);
  return PriceStamp(now.jdn, buf);
}

namespace {

// A blank time field stands for the given edge of the day.
std::string TimeOr(const std::string& field, std::string_view blank_means) {
  if (data::AllTrim(field).empty()) return std::string(blank_means);
  return field;
}

}  // namespace

bool SecondPriceActive(const ArticlePrice& a, const data::ClockReading& now) {
  // A zero second price means there is none, whatever its dates say.
  if (a.FOGY_AR2 == 0) return false;
  // A blank start time counts from 00:00 and a blank end time runs to 23:59, so a window can cover
  // whole days.
  std::string start = PriceStamp(a.AR2_NAPTOL, TimeOr(a.AR2_ORATOL, "00:00"));
  std::string end = PriceStamp(a.AR2_NAPIG, TimeOr(a.AR2_ORAIG, "23:59"));
  std::string at = NowStamp(now);
  // Both ends of the window are inclusive.
  return data::CompareBytes(start, at) <= 0 && data::CompareBytes(at, end) <= 0;
}

double OfferedPrice(const ArticlePrice& a, const data::ClockReading& now) {
  if (SecondPriceActive(a, now)) return a.FOGY_AR2;
  // Outside the window the price is FOGY_AR less ENG_ERT.
  return a.FOGY_AR - a.ENG_ERT;
}

namespace {

Result<Value> Field(Engine& db, std::string_view name, data::Type type) {
  Result<Value> v = db.cur().Get(name);
  if (!v.ok()) return v;
  if (v->type() != type)
    return MakeError(ErrorKind::kType, "field " + std::string(name) + " has the wrong type",
                     db.cur().alias());
  return v;
}

}  // namespace

Result<ArticlePrice> ReadArticlePrice(Engine& db) {
  ArticlePrice a;
  struct NumField {
    const char* name;
    double* out;
  };
  // Fills the three numeric fields through pointers; the first failing field ends the read with
  // its error.
  for (NumField f : {NumField{"FOGY_AR", &a.FOGY_AR}, NumField{"ENG_ERT", &a.ENG_ERT},
                     NumField{"FOGY_AR2", &a.FOGY_AR2}}) {
    Result<Value> v = Field(db, f.name, data::Type::kNum);
    if (!v.ok()) return v.error();
    *f.out = v->num();
  }
  Result<Value> from = Field(db, "AR2_NAPTOL", data::Type::kDate);
  if (!from.ok()) return from.error();
  Result<Value> to = Field(db, "AR2_NAPIG", data::Type::kDate);
  if (!to.ok()) return to.error();
  Result<Value> t_from = Field(db, "AR2_ORATOL", data::Type::kChar);
  if (!t_from.ok()) return t_from.error();
  Result<Value> t_to = Field(db, "AR2_ORAIG", data::Type::kChar);
  if (!t_to.ok()) return t_to.error();
  a.AR2_NAPTOL = from->date();
  a.AR2_NAPIG = to->date();
  a.AR2_ORATOL = t_from->str();
  a.AR2_ORAIG = t_to->str();
  return a;
}

namespace {

// Seeks `key` in the area aliased `alias` and, when found, reads `field`
// into *out. The record pointer of that area is put back; the caller puts
// back the selected area.
Result<bool> SeekAndRead(Engine& db, std::string_view alias, const std::string& key,
                         std::string_view field, Value* out) {
  QNB_RETURN_IF_ERROR(db.Select(alias));
  uint32_t rec = db.cur().recno();
  bool found = false;
  Status s = db.Seek(Value::Char(key), false);
  if (s.ok() && db.cur().found()) {
    Result<Value> v = db.cur().Get(field);
    if (!v.ok()) {
      s = v.status();
    } else {
      *out = *v;
      found = true;
    }
  }
  // The record is put back even when the seek or read failed; a seek error is reported ahead of an
  // error from Goto.
  Status back = db.Goto(rec);
  QNB_RETURN_IF_ERROR(s);
  QNB_RETURN_IF_ERROR(back);
  return found;
}

}  // namespace

Result<bool> PartnerPrice(Engine& db, std::string_view partkod, std::string_view arukod,
                          double* price) {
  int selected = db.current();
  auto restore = [&] { db.Reselect(selected); };
  Value kind;
  Result<bool> partner = SeekAndRead(db, "PARTNER", data::PadRight(partkod, 4), "FOGY_AR_T", &kind);
  if (!partner.ok() || !*partner) {
    restore();
    return partner;
  }
  // A non-character kind or kind "0" means the partner has no own prices; false leaves *price as
  // it was.
  if (!kind.is_char() || kind.str() == "0") {
    restore();
    return false;
  }
  Value ar;
  Result<bool> variant =
      SeekAndRead(db, "ARVALTO", data::PadRight(arukod, 20) + kind.str(), "AR", &ar);
  restore();
  if (!variant.ok() || !*variant) return variant;
  if (!ar.is_num())
    return MakeError(ErrorKind::kType, "field AR has the wrong type", "ARVALTO");
  *price = ar.num();
  return true;
}

Result<double> ItemPrice(Engine& db, std::string_view partkod, const data::ClockReading& now) {
  int selected = db.current();
  Status s = db.Select("ARUTOR");
  if (!s.ok()) return s;
  Result<ArticlePrice> a = ReadArticlePrice(db);
  Result<Value> code = Field(db, "ARUKOD", data::Type::kChar);
  // The caller's area is reselected before any error is returned, so it is restored on failure as
  // well.
  db.Reselect(selected);
  if (!a.ok()) return a.error();
  if (!code.ok()) return code.error();
  double price = OfferedPrice(*a, now);
  // When the partner has a price for this article it replaces the offered price; otherwise the
  // offered price stays.
  Result<bool> partner = PartnerPrice(db, partkod, data::RTrim(code->str()), &price);
  if (!partner.ok()) return partner.error();
  return price;
}

namespace {

Status CollectVariants(Engine& db, const std::string& code, std::vector<PriceVariant>* out) {
  QNB_RETURN_IF_ERROR(db.Select("ARVALTO"));
  QNB_RETURN_IF_ERROR(db.Seek(Value::Char(code), true));
  while (!db.cur().eof()) {
    Result<Value> arukod = Field(db, "ARUKOD", data::Type::kChar);
    if (!arukod.ok()) return arukod.status();
    // Only consecutive records with an equal ARUKOD are read, so the active ARVALTO order must
    // keep one article's records together.
    if (arukod->str() != code) break;
    Result<Value> kod = Field(db, "KOD", data::Type::kChar);
    if (!kod.ok()) return kod.status();
    Result<Value> ar = Field(db, "AR", data::Type::kNum);
    if (!ar.ok()) return ar.status();
    PriceVariant v;
    v.KOD = kod->str();
    v.TFOGY_AR = ar->num();
    Value name;
    // The variant's name is looked up in KOD under the key "31000" followed by its code; when none
    // is found the name is 30 blanks.
    Result<bool> named = SeekAndRead(db, "KOD", "31000" + v.KOD, "MEGNEVEZES", &name);
    if (!named.ok()) return named.status();
    v.FOGY_NEV = *named && name.is_char() ? name.str() : std::string(30, ' ');
    out->push_back(std::move(v));
    // SeekAndRead left KOD selected, so ARVALTO must be selected again before skipping.
    QNB_RETURN_IF_ERROR(db.Select("ARVALTO"));
    QNB_RETURN_IF_ERROR(db.Skip(1));
  }
  return Status::Ok();
}

}  // namespace

Result<std::vector<PriceVariant>> PriceVariants(Engine& db, std::string_view arukod) {
  int selected = db.current();
  Status s = db.Select("ARVALTO");
  if (!s.ok()) return s;
  uint32_t rec = db.cur().recno();
  std::vector<PriceVariant> out;
  s = CollectVariants(db, data::PadRight(arukod, 20), &out);
  // CollectVariants may stop with KOD selected; ARVALTO is selected again so its record can be put
  // back even after a failure.
  Status back = db.Select("ARVALTO");
  if (back.ok()) back = db.Goto(rec);
  db.Reselect(selected);
  if (!s.ok()) return s;
  if (!back.ok()) return back;
  return out;
}

}  // namespace qnb::articles
