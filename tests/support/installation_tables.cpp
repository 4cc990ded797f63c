/*
 * Opens catalogue tables the way the program does. An Engine resolves DOS names through DosPaths,
 * which make drive C the given root. Open takes the table's catalogue layout, joins each index
 * file to the index directory, and uses the data file from the data directory.
 */
#include "support/installation_tables.h"

#include <utility>
#include <vector>

#include "data/catalog.h"
#include "data/value.h"

namespace qnb::testing {

InstallationTables::InstallationTables(const std::string& root)
    : InstallationTables(root, "C:\\vkt\\adat", "C:\\vkt\\ntx") {}

InstallationTables::InstallationTables(const std::string& root, std::string data_dir,
                                       std::string index_dir)
    : data_dir_(std::move(data_dir)), index_dir_(std::move(index_dir)) {
  // A failed drive setup is remembered, so every later Open fails with kIo.
  configured_ = paths_.Configure("C=" + root).ok();
  db_.SetPaths(&paths_);
}

InstallationTables::~InstallationTables() {
  (void)db_.CloseAll();
}

data::Status InstallationTables::Open(const std::string& table, data::ShareMode mode) {
  if (!configured_) return data::MakeError(data::ErrorKind::kIo, "no installation drive");
  const data::TableLayout* l = data::FindLayout(table);
  if (l == nullptr) return data::MakeError(data::ErrorKind::kNotFound, "no layout " + table);
  std::vector<std::string> ix;
  for (const data::IndexDef& d : l->indexes) ix.push_back(index_dir_ + "\\" + d.file);
  if (data::Status s = db_.Select(0); !s.ok()) return s;
  // Any case works: "Biztomb" opens C:\vkt\adat\biztomb with alias BIZTOMB.
  return db_.Use(data_dir_ + "\\" + data::AsciiLower(table), data::AsciiUpper(table), mode, ix);
}

bool InstallationTables::Close() {
  return db_.CloseAll().ok();
}

}  // namespace qnb::testing
