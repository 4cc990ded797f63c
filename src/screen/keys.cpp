/*
 * Maps the scripted keyboard's key names to the codes of keys.h through one fixed table that
 * KeyFromName searches in order.
 */
#include "screen/keys.h"

namespace qnb::screen {
namespace {

struct NamedKey {
  std::string_view name;
  int code;
};

// LBRACE gives the '{' byte because a bare '{' in a script opens a name; F2..F10 come from KeyF
// and are -1..-9.
constexpr NamedKey kNamedKeys[] = {
    {"ENTER", kKeyEnter},
    {"ESC", kKeyEsc},
    {"UP", kKeyUp},
    {"DOWN", kKeyDown},
    {"LEFT", kKeyLeft},
    {"RIGHT", kKeyRight},
    {"HOME", kKeyHome},
    {"END", kKeyEnd},
    {"PGUP", kKeyPgUp},
    {"PGDN", kKeyPgDn},
    {"INS", kKeyIns},
    {"DEL", kKeyDel},
    {"BS", kKeyBackspace},
    {"TAB", kKeyTab},
    {"SHIFT-TAB", kKeyShiftTab},
    {"F1", kKeyF1},
    {"F2", KeyF(2)},
    {"F3", KeyF(3)},
    {"F4", KeyF(4)},
    {"F5", KeyF(5)},
    {"F6", KeyF(6)},
    {"F7", KeyF(7)},
    {"F8", KeyF(8)},
    {"F9", KeyF(9)},
    {"F10", KeyF(10)},
    {"CTRL-HOME", kKeyCtrlHome},
    {"CTRL-END", kKeyCtrlEnd},
    {"CTRL-PGUP", kKeyCtrlPgUp},
    {"CTRL-PGDN", kKeyCtrlPgDn},
    {"CTRL-LEFT", kKeyCtrlLeft},
    {"CTRL-RIGHT", kKeyCtrlRight},
    {"ALT-C", kKeyAltC},
    {"ALT-D", kKeyAltD},
    {"ALT-F10", kKeyAltF10},
    {"LBRACE", '{'},
};

}  // namespace

std::optional<int> KeyFromName(std::string_view name) {
  // The comparison is exact, so the caller upper-cases the name first.
  for (const auto& k : kNamedKeys) {
    if (k.name == name) return k.code;
  }
  return std::nullopt;
}

}  // namespace qnb::screen
