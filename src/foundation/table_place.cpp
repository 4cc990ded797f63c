#include "foundation/table_place.h"

#include "foundation/errors.h"

namespace qnb::foundation {

TablePlace PlaceOf(data::Engine& db, int area) {
  TablePlace p;
  p.area = area;
  if (area == 0) return p;
  data::Area& a = db.area(area);
  p.order = a.order();
  p.recno = a.recno();
  return p;
}

data::Status GiveBack(data::Engine& db, const TablePlace& place) {
  if (place.area == 0) return data::Status::Ok();
  data::Status selected = db.Select(place.area);
  data::Status ordered = db.SetOrder(place.order);
  data::Status moved = db.Goto(place.recno);
  if (!selected.ok()) return selected;
  if (!ordered.ok()) return ordered;
  return moved;
}

data::Status AreaGuard::Restore() {
  if (restored_) return data::Status::Ok();
  restored_ = true;
  return rt_.db().Select(area_);
}

data::Status PlaceGuard::Restore() {
  if (restored_) return data::Status::Ok();
  restored_ = true;
  if (place_.area == 0) return data::Status::Ok();
  data::Engine& db = rt_.db();
  AreaGuard keep(rt_);
  data::Status s = db.Select(place_.area);
  if (s.ok() && db.cur().used()) {
    data::Status ordered = db.SetOrder(place_.order);
    s = Guard(rt_, [&] { return db.Goto(place_.recno); });
    if (!ordered.ok()) s = ordered;
  }
  data::Status back = keep.Restore();
  return s.ok() ? back : s;
}

bool SelectAlias(Runtime& rt, std::string_view alias) {
  int n = rt.db().FindAlias(alias);
  return n != 0 && rt.db().Select(n).ok();
}

}  // namespace qnb::foundation
