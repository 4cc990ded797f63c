#include "foundation/table_place.h"

#include <exception>
#include <functional>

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

void PutBack(Runtime& rt, const TablePlace& place, std::source_location loc) {
  Ensure(
      rt, [&] { return GiveBack(rt.db(), place); }, loc);
}

namespace {

// The one place where a guard's failed restore is reported: `put` goes
// through the error handlers, which try it again or end the program. While
// an exception leaves the scope (the program is ending already) it is only
// tried.
void RestoreOrReport(Runtime& rt, const std::function<data::Status()>& put,
                     const std::source_location& loc) {
  if (std::uncaught_exceptions() > 0) {
    (void)put();  // the program is ending: nothing is left to report to
    return;
  }
  Ensure(rt, put, loc);
}

}  // namespace

data::Status AreaGuard::Restore() {
  if (restored_) return data::Status::Ok();
  restored_ = true;
  return rt_.db().Select(area_);
}

AreaGuard::~AreaGuard() noexcept(false) {
  if (restored_) return;
  restored_ = true;
  RestoreOrReport(
      rt_, [this] { return rt_.db().Select(area_); }, loc_);
}

data::Status PlaceGuard::Put() {
  if (place_.area == 0) return data::Status::Ok();
  data::Engine& db = rt_.db();
  const int caller = db.current();
  data::Status s = db.Select(place_.area);
  if (s.ok() && db.cur().used()) {
    data::Status ordered = db.SetOrder(place_.order);
    s = db.Goto(place_.recno);
    if (!ordered.ok()) s = ordered;
  }
  data::Status back = db.Select(caller);
  return s.ok() ? back : s;
}

data::Status PlaceGuard::Restore() {
  if (restored_) return data::Status::Ok();
  restored_ = true;
  return Put();
}

PlaceGuard::~PlaceGuard() noexcept(false) {
  if (restored_) return;
  restored_ = true;
  RestoreOrReport(
      rt_, [this] { return Put(); }, loc_);
}

bool SelectAlias(Runtime& rt, std::string_view alias) {
  int n = rt.db().FindAlias(alias);
  return n != 0 && rt.db().Select(n).ok();
}

}  // namespace qnb::foundation
