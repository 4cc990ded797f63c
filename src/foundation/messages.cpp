#include "foundation/messages.h"

#include "data/codepage.h"
#include "native/dialogs.h"

namespace qnb::foundation {

void MessageUtf8(Runtime& rt, std::string_view utf8) {
  MessageUtf8(rt, -1, -1, utf8);
}

// WMESS gives the key that closed the window (ENTER or Esc); these messages
// only wait for it.
void MessageUtf8(Runtime& rt, int row, int col, std::string_view utf8) {
  (void)native::WMESS(rt.nat(), row, col, data::Cp(utf8));
}

void MessageCp852(Runtime& rt, std::string_view cp852) {
  (void)native::WMESS(rt.nat(), -1, -1, cp852);
}

}  // namespace qnb::foundation
