// Reading a shared table record by record for a report document: the
// records of an open table visited in an index's order (or record order),
// and the fields of the record visited. Errors are returned, not given to
// the run-time handlers: the caller decides what an unreadable table means.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "data/engine.h"
#include "data/status.h"
#include "foundation/runtime.h"

namespace qnb::stock {

// "A(z) TABLE állomány nincs megnyitva !" (kNotFound, code page 852).
data::Error TableNotOpen(std::string_view table);

// Visits the live records of `alias` from the one `key` finds, in the
// order of its index on `index_key`, while `visit` returns true; without a
// key, or without that index open, every record in record order. The
// table's place and the selected area are given back. kNotFound (with
// TableNotOpen's text) when `alias` is not open.
data::Status VisitRecords(foundation::Runtime& rt, std::string_view alias,
                          std::string_view index_key, const std::optional<std::string>& key,
                          const std::function<bool(const data::Area&)>& visit);

// A field of the record visited: "" (0) when it cannot be read or is of
// another type.
std::string AreaText(const data::Area& a, std::string_view field);
double AreaNum(const data::Area& a, std::string_view field);

}  // namespace qnb::stock
