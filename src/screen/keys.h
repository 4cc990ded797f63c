// Key codes: the one place that defines them.
//
// A key wait returns one int. Typed characters are their code page 852 byte
// (32-255); the other keys have the PC run-time's codes below. Several codes
// coincide with control characters on purpose (Home 1 is Ctrl-A, Ctrl-End 23
// is Ctrl-W, ...), exactly as the keyboard of the original platform reported
// them.
#pragma once

#include <optional>
#include <string_view>

namespace qnb::screen {

inline constexpr int kKeyNone = 0;  // a timed wait that timed out
inline constexpr int kKeyHome = 1;
inline constexpr int kKeyCtrlRight = 2;
inline constexpr int kKeyPgDn = 3;
inline constexpr int kKeyRight = 4;
inline constexpr int kKeyUp = 5;
inline constexpr int kKeyEnd = 6;
inline constexpr int kKeyDel = 7;
inline constexpr int kKeyBackspace = 8;
inline constexpr int kKeyTab = 9;
inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyPgUp = 18;
inline constexpr int kKeyLeft = 19;
inline constexpr int kKeyIns = 22;
inline constexpr int kKeyCtrlEnd = 23;  // also Ctrl-W
inline constexpr int kKeyCtrlW = 23;
inline constexpr int kKeyDown = 24;
inline constexpr int kKeyCtrlLeft = 26;
inline constexpr int kKeyEsc = 27;
inline constexpr int kKeyF1 = 28;
inline constexpr int kKeyCtrlHome = 29;
inline constexpr int kKeyCtrlPgDn = 30;
inline constexpr int kKeyCtrlPgUp = 31;
inline constexpr int kKeyShiftTab = 271;
inline constexpr int kKeyAltD = 288;
inline constexpr int kKeyAltC = 302;
inline constexpr int kKeyAltF10 = -39;
// F2..F10 are -1..-9.
constexpr int KeyF(int n) {
  return n == 1 ? kKeyF1 : 1 - n;
}

// Key names of the scripted keyboard ("ENTER", "F5", "CTRL-HOME", ...).
// nullopt for an unknown name. Names are upper case.
std::optional<int> KeyFromName(std::string_view name);

}  // namespace qnb::screen
