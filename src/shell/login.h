// Site identity, operator login and function rights.
//
// The site identifier (V_USR_ID, restored from the site file "vkt") decides
// the login regime:
//   contained in "KV-PD-LW"  login always, then the rights check ("a_gkez" and
//                            "a_jog" at PD); an empty identifier is contained
//                            in every list, so it logs in against "a_gkez"
//   beginning with "XY"      login and check only when the function has a
//                            rights row
//   anything else            no login
// Operator and rights tables hold their keys and values scrambled with
// KODOL (kodol.h).
//
// Public variables created here: PR_GKEZ (operator code), PR_GKNEV (name),
// PR_SZINT (numeric 0 until a login makes it the level character),
// PR_JSZO / PR_JELSZO while the login window is open (both emptied before it
// returns, so no password outlives the check).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "data/value.h"
#include "foundation/runtime.h"

namespace qnb::shell {

using foundation::Runtime;

// USR_VKT: QNB_WORK becomes the current, default and only search directory
// (QNB_WPATH holds it), then USR_VKTBR. Returns false when the program must
// end (exit code 0): a refusal, ESC at the login, or a configuration error
// (already shown as a message).
bool USR_VKT(Runtime& rt, std::optional<std::string_view> function_code = std::nullopt);
// The common part: screen shell, MENU_EXIT, the settings text, the site file,
// the login variables and, with a function code, JOGOSULT.
bool USR_VKTBR(Runtime& rt, std::optional<std::string_view> function_code = std::nullopt);

// The site value for `key` ("ID" or none: V_USR_ID, "P0", "RN", "NV"; any
// case); "" for other keys or a variable that is not a text.
std::string MEM_VKT(Runtime& rt, std::string_view key = "ID");

// True when the operator may run `function_code` (login as the site needs).
bool JOGOSULT(Runtime& rt, std::string_view function_code);
// The login window; true unless it ended with ESC. Both fields are checked
// on their final values before it returns true.
bool SOPER(Runtime& rt);
// The keys of the login window, as F1 shows them there
// (native::ScreenKeyHelp): code page 852 with markup.
const std::string& LoginKeyHelp();
// Validation of the operator code field (reads and pads PR_GKEZ).
bool SOPER_ELL(Runtime& rt);
// Validation of the password field (PR_JSZO against PR_JELSZO).
bool JSZO_ELL(Runtime& rt);
// True when `level` (the operator's level character) allows the function.
bool JOG_FUNKCI(Runtime& rt, std::string_view function_code, const data::Value& level);
// The operator of sites without login.
std::string TK_OPERATO(Runtime& rt);

// "The identifier is contained in the list": a substring (empty: always).
bool SiteIn(std::string_view site, std::string_view list);
// Value 1-9 of a level letter (E K H N O A T L I), 0 for anything else.
int LevelLetterValue(char c);

// Shows a configuration problem and returns false (the caller ends with 0).
bool ConfigMessage(Runtime& rt, std::string_view text_cp852);

}  // namespace qnb::shell
