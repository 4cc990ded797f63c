/*
 * Walks the records of an open table for a report without raising run-time errors. VisitRecords
 * selects the table's area and picks the index on the given key. It seeks the key or goes to the
 * top, then hands each live record to the callback until it returns false. AreaGuard and
 * PlaceGuard give back the selected area and the table's position. AreaText and AreaNum read
 * fields of the visited record, giving an empty string or 0 when a field cannot be read.
 */
#include "stock/table_visit.h"

#include "data/codepage.h"
#include "foundation/table_place.h"

namespace qnb::stock {

data::Error TableNotOpen(std::string_view table) {
  return data::MakeError(data::ErrorKind::kNotFound, data::Cp("A(z) ") + std::string(table) +
                                                         data::Cp(" állomány nincs megnyitva !"));
}

data::Status VisitRecords(foundation::Runtime& rt, std::string_view alias,
                          std::string_view index_key, const std::optional<std::string>& key,
                          const std::function<bool(const data::Area&)>& visit) {
  data::Engine& db = rt.db();
  const int area = db.FindAlias(alias);
  if (area == 0) return TableNotOpen(alias);
  foundation::AreaGuard selected(rt);
  db.Reselect(area);
  foundation::PlaceGuard place(rt);
  data::Area& a = db.cur();
  // 0 is record order; an index is chosen only with both a key and an index key, and the last
  // matching index wins.
  int order = 0;
  for (int i = 1; i <= a.index_count() && key && !index_key.empty(); ++i)
    if (data::AsciiLower(a.IndexKey(i)) == index_key) order = i;
  QNB_RETURN_IF_ERROR(db.SetOrder(order));
  if (order != 0) {
    QNB_RETURN_IF_ERROR(db.Seek(data::Value::Char(*key), false));
    // A key that finds nothing visits no record and is not an error.
    if (!a.found()) return data::Status::Ok();
  } else {
    QNB_RETURN_IF_ERROR(db.GoTop());
  }
  while (!a.eof()) {
    // Deleted records are passed over without calling `visit`, and still skipped past.
    if (!a.deleted() && !visit(a)) break;
    QNB_RETURN_IF_ERROR(db.Skip(1));
  }
  return data::Status::Ok();
}

std::string AreaText(const data::Area& a, std::string_view field) {
  data::Result<data::Value> v = a.Get(field);
  return v.ok() && v->is_char() ? v->str() : std::string();
}

double AreaNum(const data::Area& a, std::string_view field) {
  data::Result<data::Value> v = a.Get(field);
  return v.ok() && v->is_num() ? v->num() : 0;
}

}  // namespace qnb::stock
