// A table's header and records as another program may have left them.
#include <algorithm>

#include "data/check.h"
#include "data/dbf.h"
#include "targets.h"

namespace qnb::fuzz {

int Dbf(const uint8_t* data, size_t size) {
  using namespace qnb::data;
  const std::string path = ScratchDir() + "/t.dbf";
  WriteFile(path, data, size);
  {
    auto t = DbfTable::Open(path, ShareMode::kShared);
    if (t.ok()) {
      DbfTable& tab = **t;
      std::string rec;
      const uint32_t n = std::min<uint32_t>(tab.record_count(), 2000);
      for (uint32_t r = 1; r <= n; ++r) {
        if (!tab.ReadRecord(r, &rec).ok()) break;
        for (size_t i = 0; i < tab.fields().size(); ++i) {
          const DbfField& f = tab.fields()[i];
          auto v = tab.GetField(int(i), rec);
          // The check reports every field the reader refuses.
          if (!v.ok())
            Require(!FieldProblem(f, std::string_view(rec).substr(f.offset, f.len)).empty(),
                    "the check passes a field the reader refuses");
        }
      }
      // A record written where the table takes one.
      auto r = tab.AppendRecord(tab.BlankRecord());
      if (r.ok()) {
        Require(tab.ReadRecord(*r, &rec).ok() && rec == tab.BlankRecord(),
                "the appended record reads back otherwise");
      }
    }
  }
  CheckReport report;
  (void)CheckTableAndIndexes(path, {}, &report);
  return 0;
}

}  // namespace qnb::fuzz
