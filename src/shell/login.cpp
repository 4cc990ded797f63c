/*
 * Implements the site's login regime and the check of a function's rights. JOGOSULT picks the
 * regime from the site identifier, opens the operator table under the alias GKEZELO, runs the
 * login window SOPER and then JOG_FUNKCI against the rights table. SOPER_ELL and JSZO_ELL are the
 * field validations of that window. They record what they accepted in the run's LoginState, and
 * SOPER trusts only that record. Keys and values in both tables are scrambled, so every seek key
 * and every field read passes through Kodol.
 */
#include "shell/login.h"

#include "data/codepage.h"
#include "foundation/errors.h"
#include "foundation/fields.h"
#include "foundation/messages.h"
#include "foundation/netuse.h"
#include "foundation/shell_frame.h"
#include "foundation/station.h"
#include "foundation/table_place.h"
#include "foundation/vars.h"
#include "foundation/workfiles.h"
#include "native/dialogs.h"
#include "native/markup.h"
#include "native/windows.h"
#include "screen/keys.h"
#include "shell/kodol.h"

namespace qnb::shell {
namespace {

using data::Cp;
using data::Value;
using foundation::DeclarePublicVar;
using foundation::FieldText;
using foundation::MessageCp852;
using foundation::MessageUtf8;
using foundation::VarText;

// What the login window validated last; the login is accepted only when the
// values in the fields are the ones validated.
struct LoginState {
  std::string code_ok;    // PR_GKEZ as SOPER_ELL accepted it ("" none)
  std::string pass_code;  // the operator code JSZO_ELL checked against
  std::string pass_ok;    // PR_JSZO as JSZO_ELL accepted it
  // Set only by JSZO_ELL, and cleared by either validation before it checks anything.
  bool pass_valid = false;
};

// Opens `table` shared under `alias` with its listed indexes; false after
// the message when it cannot be had within the hour.
bool OpenShared(Runtime& rt, std::string_view table, std::string_view alias) {
  DeclarePublicVar(rt, "OK_USE", Value::Logical(true));
  if (foundation::VI_NETUSE(rt, "?", "", 3600, table, "*", alias)) return true;
  MessageCp852(rt, Cp(" Nem sikerült megnyitni : ") + std::string(table));
  return false;
}

// Seeks the scrambled `key` in the controlling index of the selected area.
bool SeekScrambled(Runtime& rt, std::string_view key) {
  // The tables hold their keys scrambled, so the plain key is scrambled before the seek. A failed
  // seek counts as not found.
  std::string k = Kodol(rt, key);
  data::Status s = foundation::Guard(rt, [&] { return rt.db().Seek(Value::Char(k), false); });
  return s.ok() && rt.db().cur().found();
}

// Loads the mask. On failure it shows the configuration message, and since ConfigMessage always
// returns false, so does this.
bool KodolReady(Runtime& rt) {
  data::Status s = LoadKodol(rt);
  if (s.ok()) return true;
  return ConfigMessage(rt, s.error().ToString());
}

}  // namespace

bool SiteIn(std::string_view site, std::string_view list) {
  // A plain substring test. For example, site "PD" is found in "KV-PD-LW", and an empty site is
  // found in any list.
  return list.find(site) != std::string_view::npos;
}

int LevelLetterValue(char c) {
  static constexpr std::string_view kLetters = "EKHNOATLI";
  size_t p = kLetters.find(c);
  // The value is the position in kLetters plus one, so 'E' gives 1 and 'I' gives 9. The search is
  // case-sensitive: 'e' gives 0.
  return p == std::string_view::npos ? 0 : int(p) + 1;
}

bool ConfigMessage(Runtime& rt, std::string_view text_cp852) {
  MessageCp852(rt, Cp(" Beállítási hiba : ;") + std::string(text_cp852));
  // Always false, so that callers can end with `return ConfigMessage(...)`.
  return false;
}

std::string MEM_VKT(Runtime& rt, std::string_view key) {
  // The key is trimmed and uppercased, so " rn " selects V_USR_RN.
  std::string k = data::AsciiUpper(data::AllTrim(key));
  if (k.empty() || k == "ID") return VarText(rt, "V_USR_ID");
  if (k == "P0") return VarText(rt, "V_ALK_P0");
  if (k == "RN") return VarText(rt, "V_USR_RN");
  if (k == "NV") return VarText(rt, "V_USR_NV");
  return {};
}

bool USR_VKT(Runtime& rt, std::optional<std::string_view> function_code) {
  std::string work = foundation::DOSSETGET(rt, "QNB_WORK");
  // QNB_WPATH is declared even when empty, because USR_VKTBR reads it to place the site file.
  DeclarePublicVar(rt, "QNB_WPATH", Value::Char(work));
  if (data::AllTrim(work).empty())
    return ConfigMessage(rt, "QNB_WORK is not set (the work directory)");
  data::Status s = rt.db().paths().SetWorkDirectory(work);
  if (!s.ok()) return ConfigMessage(rt, "QNB_WORK: " + s.error().ToString());
  return USR_VKTBR(rt, function_code);
}

bool USR_VKTBR(Runtime& rt, std::optional<std::string_view> function_code) {
  data::Status s = foundation::MU_0_INI(rt);
  if (!s.ok()) return ConfigMessage(rt, "STATION: " + s.error().ToString());
  native::MSOR(rt.nat());
  rt.con().SayText(22, 1, std::string(78, ' '));
  if (data::AsciiUpper(foundation::DOSSETGET(rt, "MENU_EXIT")).find('H') != std::string::npos)
    native::WHELP_SET(rt.nat(), false);
  // The menu system's optional settings text: a missing file or a line it
  // cannot take leaves those settings unset, which nothing here relies on.
  (void)foundation::TEXTMEM(rt, "menu_o_" + foundation::StationCharText(rt) + ".zmf");

  for (const char* name : {"V_USR_RN", "V_USR_NV", "V_ALK_P0"})
    DeclarePublicVar(rt, name, Value::Char(""));
  std::string wpath = VarText(rt, "QNB_WPATH");
  // With QNB_WPATH "C:\w" the site file is "C:\w\vkt"; without a work path it is "vkt" alone.
  std::string site_file = wpath.empty() ? std::string("vkt") : wpath + "\\vkt";
  s = rt.db().RestoreVars(site_file);
  if (!s.ok()) return ConfigMessage(rt, s.error().ToString());
  const Value* id = rt.vars().Find("V_USR_ID");
  // V_USR_ID must be a text, because MEM_VKT and SiteIn decide the login regime from it.
  if (!id || !id->is_char())
    return ConfigMessage(rt, site_file + ".mem: V_USR_ID " + (id ? "is not a text" : "is missing"));
  DeclarePublicVar(rt, "USR_RN", Value::Char(MEM_VKT(rt, "rn")));
  DeclarePublicVar(rt, "ALK_P0", Value::Char(MEM_VKT(rt, "p0")));

  DeclarePublicVar(rt, "PR_SZINT", Value::Num(0));
  DeclarePublicVar(rt, "PR_GKEZ", Value::Char(""));
  DeclarePublicVar(rt, "PR_GKNEV", Value::Char(""));
  // Without a function code no login or rights check is made.
  if (function_code && !JOGOSULT(rt, *function_code)) return false;
  return true;
}

bool JOGOSULT(Runtime& rt, std::string_view function_code) {
  const std::string site = MEM_VKT(rt, "ID");
  foundation::AreaGuard keep(rt);
  bool result = true;
  if (SiteIn(site, "KV-PD-LW")) {
    if (!KodolReady(rt)) return false;
    // At PD the table A_GKEZ is opened under the alias GKEZELO, and SOPER_ELL selects it by that
    // alias.
    if (!OpenShared(rt, SiteIn(site, "PD") ? "A_GKEZ" : "GKEZELO", "GKEZELO")) return false;
    DeclarePublicVar(rt, "PR_SZINT", Value::Num(0));
    DeclarePublicVar(rt, "PR_GKNEV", Value::Char(std::string(30, ' ')));
    // Because of the short-circuit, PR_SZINT is read only after SOPER has set it to the level
    // character. After ESC, JOG_FUNKCI is not run.
    result = SOPER(rt) && JOG_FUNKCI(rt, function_code, *rt.vars().Find("PR_SZINT"));
    foundation::VI_CLOSE(rt, "GKEZELO");
  } else if (data::TextEquals(site, "XY", false)) {
    if (!KodolReady(rt)) return false;
    if (!OpenShared(rt, "GKEZELO", "GKEZELO")) return false;
    DeclarePublicVar(rt, "PR_SZINT", Value::Num(0));
    DeclarePublicVar(rt, "PR_GKNEV", Value::Char(std::string(30, ' ')));
    if (!OpenShared(rt, "JOGOK", "JOGOK")) {
      foundation::VI_CLOSE(rt, "GKEZELO");
      return false;
    }
    // Only a function with a rights row needs a login here; otherwise result stays true. JOGOK is
    // closed before JOG_FUNKCI opens it again.
    bool listed = SeekScrambled(rt, function_code);
    foundation::VI_CLOSE(rt, "JOGOK");
    if (listed) {
      foundation::SelectAlias(rt, "GKEZELO");
      result = SOPER(rt) && JOG_FUNKCI(rt, function_code, *rt.vars().Find("PR_SZINT"));
    }
    foundation::VI_CLOSE(rt, "GKEZELO");
  }
  return result;
}

const std::string& LoginKeyHelp() {
  static const std::string text =
      Cp("SÚGÓ: BELÉPÉS;;"
         "$6Enter$         mező rendben, tovább;"
         "$6\x18$             előző mező;"
         "$6Azonosító$     négy számjegy, a kezdő nullák elhagyhatók;"
         "$6Esc$           kilépés a programból;");
  return text;
}

bool SOPER(Runtime& rt) {
  screen::Console& con = rt.con();
  native::ScreenKeyHelp help(rt.nat(), LoginKeyHelp());
  LoginState& st = rt.State<LoginState>();
  // Clears any acceptance left from an earlier window, so that only this window's validations
  // count.
  st = LoginState{};
  int w = foundation::ABLAK_XQ(rt, 4, 0, 5, 58);
  native::MSOR(rt.nat(), Cp("Kérem a gépkezelő adatait !"));
  const std::string colour = con.colour();
  (void)con.SetColour("W/N,N/N");  // a constant, and later the saved colour: never refused
  DeclarePublicVar(rt, "PR_GKEZ", Value::Char("    "));
  DeclarePublicVar(rt, "PR_JSZO", Value::Char(std::string(8, ' ')));
  con.SayText(5, 2, Cp("Gépkezelő azonosítója.:"));
  con.SayText(6, 2, Cp("Gépkezelő neve........:"));
  con.SayText(7, 2, Cp("Gépkezelő jelszava....:"));
  con.SetCursorOn(true);
  bool ok = false;
  for (;;) {
    auto var_field = [&](int row, const char* name, const char* picture, auto valid) {
      screen::GetField f;
      f.row = row;
      f.col = 26;
      f.picture = picture;
      std::string n = name;
      // The name is captured by value, so the closures stay valid after var_field returns.
      f.get = [&rt, n] { return *rt.vars().Find(n); };
      f.set = [&rt, n](const Value& v) { foundation::AssignVar(rt, n, v); };
      f.valid = valid;
      return f;
    };
    con.Get(var_field(5, "PR_GKEZ", "9999", [&rt] { return SOPER_ELL(rt); }));
    screen::GetField pass = var_field(7, "PR_JSZO", "@! XXXXXXXX", [&rt] { return JSZO_ELL(rt); });
    pass.hidden = true;
    con.Get(std::move(pass));
    screen::ReadResult r = con.Read();
    if (r.last_key == screen::kKeyEsc) break;
    // PgDn, PgUp or Up may end the read before a field was checked on its
    // final value: only what the validations accepted counts.
    const std::string code = VarText(rt, "PR_GKEZ");
    const std::string pass_now = VarText(rt, "PR_JSZO");
    // Example: code "12" is padded and accepted as "0012". If the operator then goes Up, types
    // "0013" and ends with PgDn, code_ok no longer matches the code and the loop reads again.
    // pass_code also ties the accepted password to the code it was checked against.
    if (!st.code_ok.empty() && code == st.code_ok && st.pass_valid && st.pass_code == code &&
        pass_now == st.pass_ok) {
      ok = true;
      break;
    }
  }
  // Both password variables are emptied on every way out of the window, ESC included.
  DeclarePublicVar(rt, "PR_JELSZO", Value::Char(""));
  DeclarePublicVar(rt, "PR_JSZO", Value::Char(""));
  native::MSOR(rt.nat());
  (void)con.SetColour(colour);
  native::ABLAK_UNDQ(rt.nat(), w);
  return ok;
}

bool SOPER_ELL(Runtime& rt) {
  LoginState& st = rt.State<LoginState>();
  // Any change of the code withdraws earlier acceptances, including that of the password.
  st.code_ok.clear();
  st.pass_valid = false;
  // Moving Up passes the field without checking it, and leaves it unaccepted.
  if (rt.con().LastKey() == screen::kKeyUp) return true;
  std::string code = data::PadLeft(data::AllTrim(VarText(rt, "PR_GKEZ")), 4, '0');
  DeclarePublicVar(rt, "PR_GKEZ", Value::Char(code));
  foundation::AreaGuard keep(rt);
  // If GKEZELO is not open, the code is treated as not found.
  const bool found = foundation::SelectAlias(rt, "GKEZELO") && SeekScrambled(rt, code);
  if (!found) {
    MessageUtf8(rt, " Nem létező gépkezelői kód !");
    DeclarePublicVar(rt, "PR_GKEZ", Value::Char("    "));
    return false;
  }
  DeclarePublicVar(rt, "PR_JELSZO", Value::Char(Kodol(rt, FieldText(rt, "JELSZO"))));
  std::string level = Kodol(rt, FieldText(rt, "SZINT"));
  // Only the first character of the decoded level is kept. This turns PR_SZINT from the number 0
  // into a text.
  DeclarePublicVar(rt, "PR_SZINT", Value::Char(level.substr(0, 1)));
  std::string name = Kodol(rt, FieldText(rt, "NEV"));
  DeclarePublicVar(rt, "PR_GKNEV", Value::Char(name));
  rt.con().SayText(6, 26, data::PadRight(name, 30));
  st.code_ok = code;
  return true;
}

bool JSZO_ELL(Runtime& rt) {
  LoginState& st = rt.State<LoginState>();
  st.pass_valid = false;
  if (rt.con().LastKey() == screen::kKeyUp) return true;
  const std::string entry = VarText(rt, "PR_JSZO");
  const std::string stored = VarText(rt, "PR_JELSZO");
  // A password is accepted only after a code has been accepted.
  if (!st.code_ok.empty() && stored.size() <= entry.size() &&
      data::TextEquals(entry, stored, false)) {
    st.pass_valid = true;
    st.pass_code = st.code_ok;
    st.pass_ok = entry;
    return true;
  }
  MessageUtf8(rt, " Hibás jelszó ! ");
  // A rejected entry is blanked back to the eight spaces the field started with.
  DeclarePublicVar(rt, "PR_JSZO", Value::Char(std::string(8, ' ')));
  return false;
}

bool JOG_FUNKCI(Runtime& rt, std::string_view function_code, const data::Value& level) {
  const std::string site = MEM_VKT(rt, "ID");
  // Sites outside the list have no rights check. An empty site is in the list, so it is checked.
  if (!SiteIn(site, "KV-PD-LW-XY")) return true;
  foundation::AreaGuard keep(rt);
  if (!KodolReady(rt)) return false;
  if (!OpenShared(rt, SiteIn(site, "PD") ? "A_JOG" : "JOGOK", "JOGOK")) return false;
  bool result = true;
  // A function without a rights row is allowed.
  if (SeekScrambled(rt, function_code)) {
    std::string r = Kodol(rt, FieldText(rt, "SZINT")).substr(0, 1);
    const bool exclusive = foundation::FieldValue(rt, "CSAKEZ").logical();
    // Levels are one character; a level that is not a text (no login) is
    // the empty text, which no requirement admits.
    std::string lvl = level.is_char() ? level.str().substr(0, 1) : std::string();
    if (exclusive) {
      int v = lvl.empty() ? 0 : LevelLetterValue(lvl[0]);
      // For an exclusive function, a digit requirement is met by any letter level of at least that
      // value. Example: operator 'H' has value 3, so requirement "2" passes and "4" is refused.
      // Otherwise the level must equal the requirement exactly.
      if (v > 0 && r.size() == 1 && r[0] >= '1' && r[0] <= char('0' + v)) lvl = r;
      if (r != lvl) {
        MessageCp852(rt, Cp(" Ez a funkció kizárólag a ") + r + Cp(" - szintű felhasználó joga !"));
        result = false;
      }
    } else if (data::CompareBytes(r, lvl) > 0) {
      MessageUtf8(rt, " Erre a funkcióra Ön nem jogosult !");
      result = false;
    }
  }
  // The table is closed whether or not a row was found.
  foundation::VI_CLOSE(rt, "JOGOK");
  return result;
}

std::string TK_OPERATO(Runtime&) {
  return "0001";
}

}  // namespace qnb::shell
