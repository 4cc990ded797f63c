/*
 * Field validators of the invoice header form. Each returns true to let the field be left and is
 * registered as a routine giving that logical. Several return true at once when the last key was
 * Up, so the operator can go back without filling in the field. MNEM_ELL, PARTN_ELL and DNEM_ELL
 * share one pattern: select the table under an AreaGuard, look for the typed code, and take a
 * full-length match quietly. Otherwise they open a picker, placed at the table's top when nothing
 * matched. A taken code writes the form variables and paints them at fixed screen positions.
 */
#include "invoice/validators.h"

#include <functional>
#include <vector>

#include "data/codepage.h"
#include "foundation/errors.h"
#include "foundation/fields.h"
#include "foundation/input.h"
#include "foundation/messages.h"
#include "foundation/netuse.h"
#include "foundation/shell_frame.h"
#include "foundation/table_place.h"
#include "foundation/vars.h"
#include "native/dialogs.h"
#include "screen/browse.h"
#include "screen/keys.h"
#include "stock/pickers.h"

namespace qnb::invoice {

using data::Cp;
using data::Value;
using foundation::AreaGuard;
using foundation::AssignVar;
using foundation::Ensure;
using foundation::FieldText;
using foundation::FieldValue;
using foundation::kDoubleFrameUtf8;
using foundation::kInputColour;
using foundation::MessageCp852;
using foundation::Runtime;
using foundation::SelectAlias;
using foundation::VarText;
using foundation::VarValue;

namespace {

// MNEM_ELL applies this only around its seek and picker, then puts the earlier filter back.
constexpr char kMnemFilter[] =
    "val_cs='3' .and.substr(mnem,1,3)<>'777' .and.substr(mnem,1,3)<>'888' "
    ".and.substr(mnem,1,3)<>'555'";

bool UpPressed(Runtime& rt) {
  return rt.con().LastKey() == screen::kKeyUp;
}

// A non-empty KI_KELL replaces the default "must be filled in" text.
std::string KiKell(Runtime& rt) {
  std::string v = VarText(rt, "KI_KELL");
  return v.empty() ? Cp(" Ki kell tölteni !") : v;
}

void Say(Runtime& rt, int row, int col, const std::string& text) {
  rt.con().SayText(row, col, text);
}

// A picker over the current table: heading-labelled columns in a double
// box with a title; the table stands on the chosen row afterwards. True
// when ENTER ended it on a row whose `key_field` is not empty.
bool CodePicker(Runtime& rt, int top, int left, int bottom, int right, const std::string& title,
                screen::BrowseSpec spec, std::string_view key_field) {
  screen::Console& con = rt.con();
  // Screen and colour are saved first so the picker leaves nothing behind.
  const std::string saved = con.SaveScreen();
  const std::string old_colour = con.colour();
  foundation::MU_MENU(rt, Cp("$1Esc$0 - Vissza   $1Enter$0 - Kiválaszt"));
  (void)con.SetColour(kInputColour);  // a constant, and the saved colour below: never refused
  con.Box(top, left, bottom, right, Cp(kDoubleFrameUtf8));
  con.SayText(top, 24, title);
  data::Status s = screen::Browse(con, rt.db(), top + 1, left + 1, bottom - 1, right - 1, spec);
  const int key = con.LastKey();
  (void)con.SetColour(old_colour);
  con.RestoreScreen(saved);
  // ESC, an end-of-file position or a blank key field gives false even though a row was
  // highlighted.
  return s.ok() && key != screen::kKeyEsc && !rt.db().cur().eof() &&
         !data::AllTrim(FieldText(rt, key_field)).empty();
}

// The buyer variables from the current PARTNER row; `full` also takes the
// second name line and the EU tax number.
void TakePartner(Runtime& rt, bool full) {
  // ADOIG_SZ fills both VEVO_ADOIG and WW_VEVO_AD. PARTNEV, HELYSEG and UTCA_HSZ fill both the
  // WW_VEVO_ variables and the W_PARTN_ ones that ShowPartner paints.
  AssignVar(rt, "VEVO_BANK", FieldValue(rt, "MNB"));
  AssignVar(rt, "VEVO_TEL", FieldValue(rt, "TELEFON"));
  AssignVar(rt, "VEVO_FAX", FieldValue(rt, "TELEFAX"));
  AssignVar(rt, "VEVO_ADOIG", FieldValue(rt, "ADOIG_SZ"));
  AssignVar(rt, "WW_VEVO_NE", FieldValue(rt, "PARTNEV"));
  if (full) AssignVar(rt, "WW_VEVO1_N", FieldValue(rt, "PARTNEV1"));
  AssignVar(rt, "WW_VEVO_IR", FieldValue(rt, "IR_SZAM"));
  AssignVar(rt, "WW_VEVO_VA", FieldValue(rt, "HELYSEG"));
  AssignVar(rt, "WW_VEVO_UT", FieldValue(rt, "UTCA_HSZ"));
  AssignVar(rt, "WW_VEVO_AD", FieldValue(rt, "ADOIG_SZ"));
  if (full) AssignVar(rt, "WW_V_ADO_E", FieldValue(rt, "ADOSZAM_EU"));
  AssignVar(rt, "W_PARTN_NE", FieldValue(rt, "PARTNEV"));
  AssignVar(rt, "W_PARTN_CI", FieldValue(rt, "HELYSEG"));
  AssignVar(rt, "W_PARTN_UT", FieldValue(rt, "UTCA_HSZ"));
}

void ShowPartner(Runtime& rt) {
  // Padding to 30 makes a shorter name overwrite the tail of the previous one.
  Say(rt, 7, 19, data::PadRight(VarText(rt, "W_PARTN_NE"), 30));
  Say(rt, 8, 14, data::PadRight(VarText(rt, "W_PARTN_CI"), 30));
  Say(rt, 9, 14, data::PadRight(VarText(rt, "W_PARTN_UT"), 30));
}

bool DateFilled(Runtime& rt, std::string_view var) {
  if (UpPressed(rt)) return true;
  Value v = VarValue(rt, var);
  // A value that is not a date fails just as the empty date does.
  if (v.is_date() && v.date() != data::kEmptyDate) return true;
  MessageCp852(rt, KiKell(rt));
  return false;
}

bool TextFilled(Runtime& rt, std::string_view var) {
  // A value of blanks only counts as empty.
  if (!data::AllTrim(VarText(rt, var)).empty()) return true;
  foundation::MessageUtf8(rt, 10, 45, " Ki kell tölteni ! ");
  return false;
}

}  // namespace

void SayIn(Runtime& rt, int row, int col, const Value& v, std::string_view colour,
           std::string_view picture) {
  std::string old = rt.con().colour();
  // A colour of the program's own, then the saved one: never refused.
  (void)rt.con().SetColour(colour);
  rt.con().Say(row, col, v, picture);
  (void)rt.con().SetColour(old);
}

void KOD_ELL(Runtime& rt, std::string_view dict, std::string_view prefix, std::string_view subject,
             std::string& code, std::string& name, bool& valid) {
  // Fixes the look DictionaryCheck uses: a box from 9,21 to 20,66, no window, not starting in mode
  // 2, and its own message when the table cannot be opened.
  stock::DictionaryLook look;
  look.open_failed = Cp("Nem sikerült megnyitni a kod.dbf -t!;Próbálkozzon újra!");
  look.top = 9;
  look.left = 21;
  look.bottom = 20;
  look.right = 66;
  look.window = false;
  look.start_on_mode_2 = false;
  stock::DictionaryCheck(rt, dict, prefix, subject, code, name, valid, look);
}

// ---- Movement code ---------------------------------------------------------------

bool MNEM_MUT(Runtime& rt, int top, int left, int bottom, int right) {
  screen::BrowseSpec spec;
  spec.columns = {"mnem", "megnevezes"};
  spec.headings = {Cp("Mozgásnem"), Cp("Megnevezés")};
  spec.heading_separator = Cp("═");
  if (!CodePicker(rt, top, left, bottom, right, Cp("< VÁLASZTHATÓ MOZGÁSNEMEK >"), spec, "MNEM"))
    return false;
  AssignVar(rt, "W_MNEM", FieldValue(rt, "MNEM"));
  AssignVar(rt, "W_MNEM_NEV", FieldValue(rt, "MEGNEVEZES"));
  SayIn(rt, 5, 14, Value::Char(VarText(rt, "W_MNEM")), kInputColour);
  Say(rt, 5, 19, VarText(rt, "W_MNEM_NEV"));
  return true;
}

bool MNEM_ELL(Runtime& rt) {
  // The AreaGuard also restores the area on the early false when MNEM is not open.
  AreaGuard guard(rt);
  if (!SelectAlias(rt, "MNEM")) return false;
  data::Engine& db = rt.db();
  const std::string old_filter = db.cur().filter_text();
  Ensure(rt, [&] { return db.SetFilter(kMnemFilter); });
  const std::string code = data::AllTrim(VarText(rt, "W_MNEM"));
  Ensure(rt, [&] { return db.Seek(Value::Char(code)); });
  bool found = db.cur().found();
  bool ok;
  // Only a found code of exactly 4 characters is taken without the picker. A found shorter code
  // opens the picker on the row found; a missing one opens it on the top row.
  if (found && code.size() == 4) {
    AssignVar(rt, "W_MNEM_NEV", FieldValue(rt, "MEGNEVEZES"));
    Say(rt, 5, 19, VarText(rt, "W_MNEM_NEV"));
    ok = true;
  } else {
    if (!found) Ensure(rt, [&] { return db.GoTop(); });
    ok = MNEM_MUT(rt, 7, 10, 20, 65);
  }
  if (ok) {
    // LIS_JEL and GYUJT_J come from the row the table ends on, whether it was sought or picked.
    AssignVar(rt, "W_LIS_JEL", FieldValue(rt, "LIS_JEL"));
    AssignVar(rt, "W_GYUJT_J", FieldValue(rt, "GYUJT_J"));
  }
  Ensure(rt, [&] { return db.SetFilter(old_filter); });
  return ok;
}

// ---- Dictionary fields -----------------------------------------------------------

bool RAKT_ELL(Runtime& rt) {
  if (UpPressed(rt)) return true;
  // The stored code and name go in and are written back only when UKOD_ELL reports them valid. A
  // blank code accepted as valid is stored but not painted.
  std::string code = data::PadRight(VarText(rt, "W_RAKT"), 2);
  std::string name = VarText(rt, "W_RAKT_NEV");
  bool valid = false;
  stock::UKOD_ELL(rt, "07", "00", Cp("raktár"), code, name, valid, 0, 0, 10, 40);
  if (!valid) return false;
  AssignVar(rt, "W_RAKT", Value::Char(code));
  AssignVar(rt, "W_RAKT_NEV", Value::Char(name));
  if (!data::AllTrim(code).empty()) {
    SayIn(rt, 6, 14, Value::Char(code), kInputColour, "99");
    Say(rt, 6, 19, name);
  }
  return true;
}

bool FIZMOD_ELL(Runtime& rt) {
  if (UpPressed(rt)) return true;
  const std::string refused = Cp(" Nem lehet a fizetési mód egy !");
  std::string code = data::PadRight(VarText(rt, "W_FIZMOD"), 1);
  // A typed "1" is refused before the dictionary look and never reaches UKOD_ELL.
  if (code == "1") {
    MessageCp852(rt, refused);
    return false;
  }
  std::string name = VarText(rt, "W_FIZMOD_N");
  bool valid = false;
  stock::UKOD_ELL(rt, "02", "000", Cp("fizetési mód"), code, name, valid, 0, 0, 10, 40);
  if (!valid) return false;
  if (code == "1") {  // taken from the picker
    MessageCp852(rt, refused);
    return false;
  }
  AssignVar(rt, "W_FIZMOD", Value::Char(code));
  AssignVar(rt, "W_FIZMOD_N", Value::Char(name));
  SayIn(rt, 10, 22, Value::Char(code), kInputColour);
  Say(rt, 10, 25, name);
  return true;
}

// ---- Customer --------------------------------------------------------------------

bool S_P_MUT(Runtime& rt) {
  AreaGuard guard(rt);
  if (!stock::S_MEGMUT_P(rt, 4, 0, 19, 80)) return false;
  const int key = rt.con().LastKey();
  if (!SelectAlias(rt, "PARTNER")) return false;
  // The record number is kept across the switch to the partkod index, so the picked row stays
  // current under the index PARTN_ELL seeks on.
  const uint32_t rec = rt.db().cur().recno();
  Ensure(rt, [&] { return foundation::SETINDEXKE(rt, "partkod"); });
  Ensure(rt, [&] { return rt.db().Goto(rec); });
  if (key != screen::kKeyEnter || rt.db().cur().eof() ||
      data::AllTrim(FieldText(rt, "PARTKOD")).empty())
    return false;
  // Without the full take, WW_VEVO1_N and WW_V_ADO_E keep their earlier values.
  TakePartner(rt, false);
  AssignVar(rt, "W_PARTN", FieldValue(rt, "PARTKOD"));
  SayIn(rt, 7, 14, Value::Char(VarText(rt, "W_PARTN")), kInputColour);
  ShowPartner(rt);
  return true;
}

bool PARTN_ELL(Runtime& rt) {
  if (UpPressed(rt)) return true;
  AreaGuard guard(rt);
  if (!SelectAlias(rt, "PARTNER")) return false;
  data::Engine& db = rt.db();
  Ensure(rt, [&] { return foundation::SETINDEXKE(rt, "partkod"); });
  const std::string code = data::AllTrim(VarText(rt, "W_PARTN"));
  Ensure(rt, [&] { return db.Seek(Value::Char(code)); });
  bool found = db.cur().found();
  // A code is taken directly only when it is found, has VESZ true and is 4 characters long.
  if (found && FieldValue(rt, "VESZ").logical() && code.size() == 4) {
    // These are the codes posting treats as a one-off buyer. The bank, phone, fax and tax fields
    // and the painted name and address are blanked. The WW_VEVO_ variables are left as they were.
    if (code == "****" || code == "xxxx") {
      for (const char* v : {"VEVO_BANK", "VEVO_TEL", "VEVO_FAX", "VEVO_ADOIG", "W_PARTN_NE",
                            "W_PARTN_CI", "W_PARTN_UT"})
        AssignVar(rt, v, Value::Char(""));
    } else {
      TakePartner(rt, true);
    }
    ShowPartner(rt);
    return true;
  }
  // A code that is missing, belongs to a non-buyer, or is shorter than 4 goes to S_P_MUT. With no
  // match, PARTNER is first put at its top.
  if (!found) Ensure(rt, [&] { return db.GoTop(); });
  return S_P_MUT(rt);
}

// ---- Dates -----------------------------------------------------------------------

bool FIZ_HIDO_E(Runtime& rt) {
  return DateFilled(rt, "W_FIZ_HATI");
}

bool TELJ_KELT_(Runtime& rt) {
  return DateFilled(rt, "W_TELJ_DAT");
}

// ---- Currency --------------------------------------------------------------------

namespace {

// False (after the message naming the record and field) when the rate or
// unit of the current DEVIZA row cannot be read: no invoice is made out at
// a rate of 0.
bool RateReadable(Runtime& rt) {
  return foundation::FieldsReadable(rt, {"DEVIZASZOR", "DEVIZAME"},
                                    Cp("A devizanem nem választható. "));
}

}  // namespace

bool DNEM_MUT(Runtime& rt, int top, int left, int bottom, int right) {
  screen::BrowseSpec spec;
  spec.columns = {"devizanem", "megnevezes", "devizame", "devizaszor"};
  spec.headings = {Cp("Devizanem"), Cp("Deviza megnevezése"), Cp("Menny. egys."),
                   Cp("Deviza szorzó")};
  spec.heading_separator = "";
  if (!CodePicker(rt, top, left, bottom, right, Cp("< VÁLASZTHATÓ DEVIZANEMEK >"), spec,
                  "DEVIZANEM"))
    return false;
  // The rate is checked after the pick, so a row with an unreadable rate leaves W_DNEM, W_DSZOR
  // and W_DME unchanged.
  if (!RateReadable(rt)) return false;
  AssignVar(rt, "W_DNEM", FieldValue(rt, "DEVIZANEM"));
  AssignVar(rt, "W_DSZOR", FieldValue(rt, "DEVIZASZOR"));
  AssignVar(rt, "W_DME", FieldValue(rt, "DEVIZAME"));
  SayIn(rt, 13, 15, Value::Char(VarText(rt, "W_DNEM")), kInputColour);
  return true;
}

bool DNEM_ELL(Runtime& rt) {
  if (UpPressed(rt)) return true;
  const std::string typed = VarText(rt, "W_DNEM");
  const std::string code = data::AllTrim(typed);
  // A blank currency is accepted without any look-up, and W_DSZOR and W_DME keep their values.
  if (code.empty()) return true;
  AreaGuard guard(rt);
  if (!SelectAlias(rt, "DEVIZA")) return false;
  data::Engine& db = rt.db();
  bool found = false;
  const std::string want = data::PadRight(typed, 3);
  // Scans the whole table from the top, comparing both sides padded to 3. A read failure ends the
  // scan as not found.
  for (data::Status s = db.GoTop(); s.ok() && !db.cur().eof(); s = db.Skip(1)) {
    if (data::PadRight(FieldText(rt, "DEVIZANEM"), 3) == want) {
      found = true;
      break;
    }
  }
  // A typed "EU" matches a stored "EU", but its trimmed length of 2 still sends it to the picker.
  if (found && code.size() == 3) {
    if (!RateReadable(rt)) return false;
    AssignVar(rt, "W_DSZOR", FieldValue(rt, "DEVIZASZOR"));
    AssignVar(rt, "W_DME", FieldValue(rt, "DEVIZAME"));
    return true;
  }
  if (!found) Ensure(rt, [&] { return db.GoTop(); });
  return DNEM_MUT(rt, 4, 0, 22, 79);
}

// ---- Buyer form ------------------------------------------------------------------

bool N_KOT_ELL(Runtime& rt) {
  return TextFilled(rt, "WW_VEVO_NE");
}
bool V_KOT_ELL(Runtime& rt) {
  return TextFilled(rt, "WW_VEVO_VA");
}
bool U_KOT_ELL(Runtime& rt) {
  return TextFilled(rt, "WW_VEVO_UT");
}

bool SZ_IRSZ_EL(Runtime& rt) {
  if (UpPressed(rt)) return true;
  AreaGuard guard(rt);
  // The postal code table is optional. A missing file or a failed open accepts the field
  // unchanged.
  if (!stock::TableFileExists(rt, "IRANYIT")) return true;
  Value before = VarValue(rt, "OK_USE");
  AssignVar(rt, "OK_USE", Value::Logical(true));
  bool open = foundation::VI_NETUSE(rt, "?", "", 10000, "IRANYIT", "*");
  // OK_USE is put back only when it held a logical before.
  if (before.is_logical()) AssignVar(rt, "OK_USE", before);
  if (!open) return true;
  const int area = rt.db().current();
  const std::string code = VarText(rt, "WW_VEVO_IR");
  // A failed or missed seek leaves the typed town in WW_VEVO_VA.
  if (rt.db().Seek(Value::Char(code)).ok() && rt.db().cur().found())
    AssignVar(rt, "WW_VEVO_VA", FieldValue(rt, "HELYSEG"));
  // Closes the area just opened; the guard then reselects the caller's area.
  foundation::VI_CLOSE(rt, area);
  return true;
}

// ---- Registration ----------------------------------------------------------------

void RegisterHeaderValidators(Runtime& rt, data::RoutineRegistry& registry) {
  Runtime* r = &rt;
  // These validators ignore their argument vector.
  const std::vector<std::pair<const char*, bool (*)(Runtime&)>> plain = {
      {"MNEM_ELL", MNEM_ELL},     {"RAKT_ELL", RAKT_ELL},     {"PARTN_ELL", PARTN_ELL},
      {"S_P_MUT", S_P_MUT},       {"FIZMOD_ELL", FIZMOD_ELL}, {"FIZ_HIDO_E", FIZ_HIDO_E},
      {"TELJ_KELT_", TELJ_KELT_}, {"DNEM_ELL", DNEM_ELL},     {"N_KOT_ELL", N_KOT_ELL},
      {"V_KOT_ELL", V_KOT_ELL},   {"U_KOT_ELL", U_KOT_ELL},   {"SZ_IRSZ_EL", SZ_IRSZ_EL},
  };
  for (const auto& [name, fn] : plain) {
    registry.Register(name, [r, fn = fn](std::vector<Value>&) -> data::Result<Value> {
      return Value::Logical(fn(*r));
    });
  }
  // Reads argument i as a box coordinate when it is present and numeric, else uses the default.
  // For example, MNEM_MUT called with just 5 gets 5, 10, 20, 65.
  auto box = [](const std::vector<Value>& a, size_t i, int def) {
    return i < a.size() && a[i].is_num() ? int(a[i].num()) : def;
  };
  registry.Register("MNEM_MUT", [r, box](std::vector<Value>& a) -> data::Result<Value> {
    return Value::Logical(MNEM_MUT(*r, box(a, 0, 7), box(a, 1, 10), box(a, 2, 20), box(a, 3, 65)));
  });
  registry.Register("DNEM_MUT", [r, box](std::vector<Value>& a) -> data::Result<Value> {
    return Value::Logical(DNEM_MUT(*r, box(a, 0, 4), box(a, 1, 0), box(a, 2, 22), box(a, 3, 79)));
  });
  registry.Register("KOD_ELL", [r](std::vector<Value>& a) -> data::Result<Value> {
    // Missing arguments are padded to six NIL slots. Non-character text slots read as "".
    if (a.size() < 6) a.resize(6);
    auto text = [&](size_t i) { return a[i].is_char() ? a[i].str() : std::string(); };
    std::string code = text(3), name = text(4);
    bool valid = a[5].logical();
    KOD_ELL(*r, text(0), text(1), text(2), code, name, valid);
    // Code, name and validity are written back into slots 3 to 5 of the argument vector the caller
    // passed.
    a[3] = Value::Char(code);
    a[4] = Value::Char(name);
    a[5] = Value::Logical(valid);
    return Value();
  });
}

}  // namespace qnb::invoice
