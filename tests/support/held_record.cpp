#include "support/held_record.h"

#include <vector>

#include "data/catalog.h"
#include "data/value.h"

namespace qnb::testing {

HeldRecord::HeldRecord(const std::string& root, const std::string& table,
                       const std::string& key) {
  const data::TableLayout* l = data::FindLayout(table);
  if (l == nullptr || !paths_.Configure("C=" + root).ok()) return;
  db_.SetPaths(&paths_);
  std::vector<std::string> ix;
  for (const data::IndexDef& d : l->indexes) ix.push_back("C:\\vkt\\ntx\\" + d.file);
  ok_ = db_.Use("C:\\vkt\\adat\\" + data::AsciiLower(table), table, data::ShareMode::kShared, ix)
            .ok() &&
        db_.Seek(data::Value::Char(key)).ok() && db_.cur().found() && db_.RLock().ok();
}

bool HeldRecord::Release() {
  const bool unlocked = db_.Unlock().ok();
  return db_.CloseAll().ok() && unlocked;
}

}  // namespace qnb::testing
