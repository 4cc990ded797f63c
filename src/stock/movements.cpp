#include "stock/movements.h"

namespace qnb::stock {

using data::Value;
using foundation::Runtime;

bool IsPriceSettingCode(std::string_view gyujt_j, std::string_view mnem) {
  return gyujt_j == "1" || mnem == "9021" || mnem == "9022" || mnem == "9041" || mnem == "9042";
}

int VatRateSlot(Runtime&, double) { return 0; }
bool VatRateAccepted(Runtime&, std::string_view, double) { return false; }
bool FORG_K(Runtime&) { return false; }
bool SZLAF_K(Runtime&) { return false; }
bool FORG2_BOVI(Runtime&, std::string_view, std::string_view) { return false; }
void RegisterMovementRoutines(Runtime&, data::RoutineRegistry&) {}

}  // namespace qnb::stock
