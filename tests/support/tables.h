// Filling tables for tests: records appended by field name or in field
// order, one record appended the way a station appends it, and a whole
// table of the catalogue with its indexes.
//
// Failures are test failures (fatal: wrap a call in ASSERT_NO_FATAL_FAILURE
// to stop the test there).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "data/engine.h"
#include "data/paths.h"
#include "data/value.h"

namespace qnb::testing {

// A record by field name.
using Row = std::map<std::string, data::Value>;
// Field values of one write, in the order they are written.
using FieldValues = std::vector<std::pair<std::string, data::Value>>;

// Appends `rows` to the table of the current area; `what` names the table
// in failure messages.
void AppendRows(data::Engine& db, const std::vector<Row>& rows, const std::string& what = {});
// The same with each record as its values in field order.
void AppendRows(data::Engine& db, const std::vector<std::vector<data::Value>>& rows,
                const std::string& what = {});

// Selects the area of `alias`, appends one record with `values` and
// unlocks, as a station appends to a shared table.
void AppendRecord(data::Engine& db, const std::string& alias, const FieldValues& values);

// Creates the table of the catalogue layout `layout` as `dir`\`file`.dbf
// (DOS names through `paths`), appends `rows` and builds the layout's
// indexes in `dir`. The table is closed afterwards.
void MakeCatalogTable(data::DosPaths& paths, const std::string& dir, const std::string& layout,
                      const std::string& file, const std::vector<Row>& rows);

// Writes `bytes` (blank-padded or cut to the field's width) over `field` of
// record `recno` of the table at host path `host`, past the engine and its
// locks: what another program leaves in a field, such as the asterisks of a
// number too wide for it or letters in a number.
void GarbleField(const std::string& host, uint32_t recno, const std::string& field,
                 const std::string& bytes);

}  // namespace qnb::testing
