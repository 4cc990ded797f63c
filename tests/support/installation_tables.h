// An installation's shared tables opened by a test as the program opens
// them: shared (or exclusive when asked), with the catalogue's indexes, under
// their names as aliases, each in a fresh work area of the fixture's own
// engine. The installation is a directory (drive C) with the tables in
// \vkt\adat and the indexes in \vkt\ntx, as the demo lays it out; an
// in-process installation gives its own drive and directories.
//
//   InstallationTables t(inst.dir());
//   ASSERT_TRUE(t.Open("BIZTOMB").ok());
//   ASSERT_TRUE(t.db().Seek(Value::Char("0103")).ok());
#pragma once

#include <string>

#include "data/engine.h"
#include "data/paths.h"
#include "data/status.h"

namespace qnb::testing {

class InstallationTables {
 public:
  // The installation at `root`: \vkt\adat and \vkt\ntx of drive C.
  explicit InstallationTables(const std::string& root);
  // Drive C at `root`, the tables in `data_dir`, the indexes in `index_dir`
  // (DOS names, "C:\\work").
  InstallationTables(const std::string& root, std::string data_dir, std::string index_dir);
  InstallationTables(const InstallationTables&) = delete;
  InstallationTables& operator=(const InstallationTables&) = delete;
  ~InstallationTables();

  // Opens the catalogue table `table` (any case) with its indexes in a
  // fresh work area, selected, on its first record in the first index's
  // order.
  data::Status Open(const std::string& table, data::ShareMode mode = data::ShareMode::kShared);
  data::Engine& db() { return db_; }
  // Closes every table; false when one failed.
  bool Close();

 private:
  data::DosPaths paths_;
  data::Engine db_;
  std::string data_dir_, index_dir_;
  bool configured_ = false;
};

}  // namespace qnb::testing
