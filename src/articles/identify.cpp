#include "articles/identify.h"

// Placeholder until the identification lands: nothing is identified.
namespace qnb::articles {

bool BAZON_ELL(foundation::Runtime&, std::string_view, int, int, int, int, bool) { return false; }
void UTAN_MOZGA(foundation::Runtime&, std::string_view, bool) {}
void MEGMUT_ARU(foundation::Runtime&, int, int, int, int) {}
void BOX_IR(foundation::Runtime&, int, int) {}
void MEGMUT_VON(foundation::Runtime&, int, int, int, int) {}
void RegisterIdentifyRoutines(foundation::Runtime&, data::RoutineRegistry&) {}

}  // namespace qnb::articles
