#include "foundation/fields.h"

#include <cmath>

#include "data/codepage.h"
#include "native/dialogs.h"

namespace qnb::foundation {

bool FieldsFit(Runtime& rt, const std::vector<std::pair<std::string, data::Value>>& values,
               std::string_view tail) {
  data::Area& a = rt.db().cur();
  for (const auto& [name, v] : values) {
    const int i = a.FieldIndex(name);
    if (i < 0 || !v.is_num()) continue;
    const data::FieldInfo f = a.Fields()[size_t(i)];
    std::string out;
    if (f.type != 'N' || (std::isfinite(v.num()) && data::FormatNumberFits(v.num(), f.len, f.dec, &out)))
      continue;
    const std::string shown = std::isfinite(v.num())
                                  ? data::AllTrim(data::FormatNumber(v.num(), 30, f.dec))
                                  : std::string("?");
    auto head = data::Utf8ToCp852(" A(z) " + a.alias() + "->" + name + " mezőbe írandó érték (" +
                                      shown + ") nem fér el! ; ",
                                  data::Unmappable::kReplace);
    native::WMESS(rt.nat(), (head.ok() ? *head : std::string()) + std::string(tail));
    return false;
  }
  return true;
}

}  // namespace qnb::foundation
