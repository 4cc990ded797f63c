// A record of an installation's shared table held locked by this process,
// as another station holds it while the program runs in processes of its
// own: the table opened as the program opens it (InstallationTables), the
// record the first index finds under a key locked until Release (or until
// the object goes). The posting lock (KONYVEL record "03") is one such
// record.
//
//   HeldPostingLock lock(inst.dir());
//   ASSERT_TRUE(lock.ok());
//   ... start a station, wait until it waits for the lock ...
//   EXPECT_TRUE(lock.Release());
#pragma once

#include <string>

#include "data/engine.h"
#include "support/installation_tables.h"

namespace qnb::testing {

class HeldRecord {
 public:
  // `root` is the installation's directory, its drive C: the table in
  // \vkt\adat, its indexes in \vkt\ntx.
  HeldRecord(const std::string& root, const std::string& table, const std::string& key);
  HeldRecord(const HeldRecord&) = delete;
  HeldRecord& operator=(const HeldRecord&) = delete;

  // The table is open and the record locked.
  bool ok() const { return ok_; }
  // The engine holding the table, on the locked record (to change it as
  // the other station would).
  data::Engine& db() { return tables_.db(); }
  // Lets go of the lock and the table; false when either failed.
  bool Release();

 private:
  InstallationTables tables_;
  bool ok_ = false;
};

// The lock every posting takes first, held as a posting station holds it.
class HeldPostingLock : public HeldRecord {
 public:
  explicit HeldPostingLock(const std::string& root) : HeldRecord(root, "KONYVEL", "03") {}
};

}  // namespace qnb::testing
