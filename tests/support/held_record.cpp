/*
 * Holds one record locked: the constructor opens the table, seeks the key, and locks only when the
 * seek found a record; Release unlocks, then always closes.
 */
#include "support/held_record.h"

#include "data/value.h"

namespace qnb::testing {

HeldRecord::HeldRecord(const std::string& root, const std::string& table, const std::string& key)
    : tables_(root) {
  ok_ = tables_.Open(table).ok() && db().Seek(data::Value::Char(key)).ok() && db().cur().found() &&
        db().RLock().ok();
}

bool HeldRecord::Release() {
  const bool unlocked = db().Unlock().ok();
  return tables_.Close() && unlocked;
}

}  // namespace qnb::testing
