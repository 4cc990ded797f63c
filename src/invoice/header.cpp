/*
 * Handles the invoice header. It draws the header fields, reads them with validations looked up at
 * each call from the HeaderHooks held in the runtime's state, and asks for confirmation with
 * JO_KERD. It also copies the W_ public variables to and from the single record of the header work
 * table. HeaderFields pairs each field of the W_FEJF layout with a variable whose name replaces
 * the field's first two characters with "W_". FEJ_FELV and FEJ_MOD share EditLoop, which calls
 * FEJ_V_KI to queue the fields before its read. They store through FEJF_BE and go on to the item
 * menu hook, and a hook that is unset raises an undefined-routine error. RegisterHeaderRoutines
 * makes the routines callable by name.
 */
#include "invoice/header.h"

#include <source_location>

#include "articles/cash_rounding.h"
#include "data/catalog.h"
#include "data/clock.h"
#include "data/codepage.h"
#include "foundation/errors.h"
#include "foundation/fields.h"
#include "foundation/shell_frame.h"
#include "foundation/table_place.h"
#include "foundation/vars.h"
#include "foundation/workfiles.h"
#include "invoice/validators.h"
#include "native/dialogs.h"
#include "screen/keys.h"

namespace qnb::invoice {
namespace {

using data::Cp;
using data::Value;
using foundation::AreaGuard;
using foundation::AssignVar;
using foundation::Ensure;
using foundation::VarFlag;
using foundation::VarText;
using foundation::VarValue;

// A hook left unset: the error of a routine nobody registered, with its
// name. Its handler ends the program.
void Unset(Runtime& rt, std::string_view name,
           std::source_location loc = std::source_location::current()) {
  // The status built here is always an error, so Ensure passes it to the error handlers, reported
  // at the caller's source location.
  Ensure(
      rt,
      [&]() -> data::Status {
        return data::MakeError(data::ErrorKind::kUndefined,
                               "undefined routine: " + std::string(name));
      },
      loc);
}

// A field validation: the hook and the routine it stands for.
struct Validation {
  // A pointer to member, so each constant names both the HeaderHooks slot and the routine name
  // reported when that slot is empty.
  HeaderHooks::Check HeaderHooks::*hook;
  const char* name;
};
constexpr Validation kMnemEll{&HeaderHooks::mnem_ell, "MNEM_ELL"};
constexpr Validation kRaktEll{&HeaderHooks::rakt_ell, "RAKT_ELL"};
constexpr Validation kPartnEll{&HeaderHooks::partn_ell, "PARTN_ELL"};
constexpr Validation kFizmodEll{&HeaderHooks::fizmod_ell, "FIZMOD_ELL"};
constexpr Validation kFizHidoE{&HeaderHooks::fiz_hido_e, "FIZ_HIDO_E"};
constexpr Validation kTeljKelt{&HeaderHooks::telj_kelt_, "TELJ_KELT_"};
constexpr Validation kDnemEll{&HeaderHooks::dnem_ell, "DNEM_ELL"};

bool CallValidation(Runtime& rt, const Validation& v) {
  // The hook is read at each validation, so a hook set after the field was queued is still used;
  // an empty one reports the routine and rejects the field.
  const HeaderHooks::Check check = rt.State<HeaderHooks>().*v.hook;
  if (!check) {
    Unset(rt, v.name);
    return false;
  }
  return check(rt);
}

// The field reads and writes public variable `name` directly, so an edit is in the variable as
// soon as the field accepts it. The name is captured by value but `rt` by reference, so the
// Runtime must outlive the read.
screen::GetField VarField(Runtime& rt, int row, int col, std::string name, std::string picture,
                          const Validation& validation) {
  screen::GetField f;
  f.row = row;
  f.col = col;
  f.picture = std::move(picture);
  f.get = [&rt, name] { return VarValue(rt, name); };
  f.set = [&rt, name](const Value& v) { AssignVar(rt, name, v); };
  f.valid = [&rt, validation] { return CallValidation(rt, validation); };
  return f;
}

void Say(Runtime& rt, int row, int col, std::string_view name, std::string_view picture = {}) {
  rt.con().Say(row, col, VarValue(rt, name), picture);
}

// Moves the current area to its top as a side effect; a failed GoTop goes to the error handlers
// through Ensure.
bool HasRecord(Runtime& rt) {
  data::Engine& db = rt.db();
  Ensure(rt, [&] { return db.GoTop(); });
  return !db.cur().eof();
}

void Zap(Runtime& rt, std::string_view var) {
  // Only a var whose alias is open is zapped; the others are skipped without an error.
  if (SelectWork(rt, var)) Ensure(rt, [&] { return rt.db().Zap(); });
}

// Selects the header work table, which the sales loop keeps open: an error
// naming its alias when it is not.
void SelectHeaderTable(Runtime& rt) {
  Ensure(rt, [&] { return rt.db().Select(WorkAlias(rt, "W_FEJF")); });
}

void ItemMenu(Runtime& rt) {
  const std::function<void(Runtime&)> menu = rt.State<HeaderHooks>().item_menu;
  if (!menu) {
    Unset(rt, kItemMenuRoutine);
    return;
  }
  menu(rt);
}

// Step 4 of both entries: read until the answer is no longer "M".
void EditLoop(Runtime& rt) {
  // W_JOE starts at "M", so the fields are shown and read at least once. JO_KERD's "M" edits
  // again, "I" or "N" ends the loop, and Esc in a field ends it as "N".
  AssignVar(rt, "W_JOE", Value::Char("M"));
  while (VarText(rt, "W_JOE") == "M") {
    FEJ_V_KI(rt);
    // When FEJ_V_KI returned on Esc from its own read, this second Read is skipped. Otherwise it
    // reads the due-date, completion-date and currency fields that FEJ_V_KI queued but did not
    // read.
    if (rt.con().LastKey() != screen::kKeyEsc) rt.con().Read();
    if (rt.con().LastKey() == screen::kKeyEsc) {
      rt.con().ClearGets();
      AssignVar(rt, "W_JOE", Value::Char("N"));
    } else {
      AssignVar(rt, "W_JOE", Value::Char(JO_KERD(rt, 15, 46)));
    }
  }
}

}  // namespace

// E.g. layout field D_RAKT gives variable W_RAKT. The list is built once and stays empty when the
// W_FEJF layout is missing.
const std::vector<HeaderField>& HeaderFields() {
  static const std::vector<HeaderField> fields = [] {
    std::vector<HeaderField> out;
    const data::TableLayout* l = data::FindLayout("W_FEJF");
    if (l)
      for (const data::FieldDef& f : l->fields) out.push_back({"W_" + f.name.substr(2), f.name});
    return out;
  }();
  return fields;
}

std::string WorkAlias(Runtime& rt, std::string_view var) {
  return foundation::WorkTableAlias(rt, var);
}

bool SelectWork(Runtime& rt, std::string_view var) {
  std::string alias = WorkAlias(rt, var);
  // FindAlias's 0 means not open; an empty alias is treated the same without a lookup.
  int n = alias.empty() ? 0 : rt.db().FindAlias(alias);
  if (!n) return false;
  return rt.db().Select(n).ok();
}

// A variable that already exists keeps its value. New ones start as blanks of the field length, 0,
// the empty date, or false for any other type.
void DeclareHeaderVars(Runtime& rt) {
  const data::TableLayout* l = data::FindLayout("W_FEJF");
  if (!l) return;
  for (const data::FieldDef& f : l->fields) {
    std::string var = "W_" + f.name.substr(2);
    if (rt.vars().Exists(var)) continue;
    Value v = f.type == 'C'   ? Value::Char(std::string(f.len, ' '))
              : f.type == 'N' ? Value::Num(0)
              : f.type == 'D' ? Value::Date(data::kEmptyDate)
                              : Value::Logical(false);
    foundation::DeclarePublicVar(rt, var, v);
  }
  for (const char* v : {"W_PARTN_CI", "W_PARTN_UT"})
    if (!rt.vars().Exists(v))
      foundation::DeclarePublicVar(rt, v, Value::Char(std::string(30, ' ')));
}

void FEJ_KONST(Runtime& rt) {
  screen::Console& c = rt.con();
  c.SayText(5, 2, Cp("Mozgásnem :"));
  c.SayText(5, 51, Cp("Bizonylatszám  :"));
  c.SayText(6, 2, Cp("Raktár    :"));
  c.SayText(6, 51, Cp("Bizonylat kelte:"));
  c.SayText(7, 2, Cp("Partner   :"));
  c.SayText(8, 2, Cp("Cím       :"));
  c.SayText(10, 2, Cp("Fizetési mód      :"));
  c.SayText(11, 2, Cp("Fizetési határidő :"));
  c.SayText(12, 2, std::string(19, ' '));
  c.SayText(12, 22, std::string(10, ' '));
  c.SayText(12, 2, Cp("Teljesítés kelte  :"));
  if (VarFlag(rt, "V_DEVIZA")) c.SayText(13, 2, Cp("Deviza nem : "));
}

void FEJ_V_INI(Runtime& rt) {
  data::Engine& db = rt.db();
  AreaGuard keep(rt);
  // Gives 30 blanks when the table is not open or the key is not found, otherwise MEGNEVEZES
  // padded to 30 characters.
  auto name_of = [&](std::string_view alias, const std::string& key) {
    if (!foundation::SelectAlias(rt, alias)) return std::string(30, ' ');
    Ensure(rt, [&] { return db.Seek(Value::Char(key), false); });
    if (!db.cur().found()) return std::string(30, ' ');
    return data::PadRight(foundation::FieldText(rt, "MEGNEVEZES"), 30);
  };
  AssignVar(rt, "W_MNEM", Value::Char("2322"));
  AssignVar(rt, "W_MNEM_NEV", Value::Char(name_of("MNEM", "2322")));
  Value defrakt = VarValue(rt, "V_DEFRAKT");
  // A V_DEFRAKT that is not character, e.g. unset or numeric, leaves the warehouse blank.
  AssignVar(rt, "W_RAKT", Value::Char(defrakt.is_char() ? data::PadRight(defrakt.str(), 2) : "  "));
  // The lookup key is "0700" followed by the two-character warehouse, e.g. W_RAKT "01" gives
  // "070001".
  AssignVar(rt, "W_RAKT_NEV", Value::Char(name_of("KOD", "0700" + VarText(rt, "W_RAKT"))));
  AssignVar(rt, "W_BIZ_SZAM", Value::Char(std::string(8, ' ')));
  const int32_t today = data::Clock::Instance().Today();
  AssignVar(rt, "W_BIZ_DAT", Value::Date(today));
  AssignVar(rt, "W_HIV_BIZ", Value::Char(std::string(8, ' ')));
  AssignVar(rt, "W_HIV_DAT", Value::Date(data::kEmptyDate));
  AssignVar(rt, "W_PARTN", Value::Char("    "));
  AssignVar(rt, "W_PARTN_NE", Value::Char(std::string(30, ' ')));
  AssignVar(rt, "W_PARTN_CI", Value::Char(std::string(30, ' ')));
  AssignVar(rt, "W_PARTN_UT", Value::Char(std::string(30, ' ')));
  AssignVar(rt, "W_FIZMOD", Value::Char("2"));
  AssignVar(rt, "W_FIZMOD_N", Value::Char(data::PadRight(Cp("KÉSZPÉNZ"), 30)));
  AssignVar(rt, "W_FIZ_HATI", Value::Date(today));
  AssignVar(rt, "W_TELJ_DAT", Value::Date(today));
  AssignVar(rt, "W_DNEM", Value::Char("   "));
  AssignVar(rt, "W_DSZOR", Value::Num(1, 12, 4));
  AssignVar(rt, "W_DME", Value::Num(1, 6, 0));
}

int32_t DueDate(int32_t biz_dat, std::string_view fizmod, double atut_nap) {
  if (fizmod == "3" && biz_dat != data::kEmptyDate) return biz_dat + int32_t(atut_nap);
  return biz_dat;
}

void FEJ_V_KI(Runtime& rt, bool read) {
  screen::Console& c = rt.con();
  c.SayText(12, 2, std::string(19, ' '));
  c.SayText(12, 22, std::string(10, ' '));
  Say(rt, 5, 71, "W_BIZ_SZAM", "@R 99999999");
  Say(rt, 6, 68, "W_BIZ_DAT");
  Say(rt, 5, 19, "W_MNEM_NEV");
  Say(rt, 6, 19, "W_RAKT_NEV");
  Say(rt, 7, 19, "W_PARTN_NE");
  Say(rt, 8, 14, "W_PARTN_CI");
  Say(rt, 9, 14, "W_PARTN_UT");
  Say(rt, 10, 25, "W_FIZMOD_N");
  if (read) {
    c.Get(VarField(rt, 5, 14, "W_MNEM", "9999", kMnemEll));
    c.Get(VarField(rt, 6, 14, "W_RAKT", "99", kRaktEll));
    c.Get(VarField(rt, 7, 14, "W_PARTN", "xxxx", kPartnEll));
    c.Get(VarField(rt, 10, 22, "W_FIZMOD", "9", kFizmodEll));
    c.Read();
    // Esc from the code fields returns before the due date is recomputed and before the second
    // group of fields is queued.
    if (c.LastKey() == screen::kKeyEsc) return;
  } else {
    Say(rt, 5, 14, "W_MNEM");
    Say(rt, 6, 14, "W_RAKT");
    Say(rt, 7, 14, "W_PARTN");
    Say(rt, 10, 22, "W_FIZMOD");
  }
  // Recomputed on every pass after the codes are read, so a changed payment mode or document date
  // takes effect. It also overwrites a due date typed on an earlier pass.
  Value atut = VarValue(rt, "V_ATUT_NAP");
  AssignVar(
      rt, "W_FIZ_HATI",
      Value::Date(DueDate(VarValue(rt, "W_BIZ_DAT").date(), VarText(rt, "W_FIZMOD"), atut.num())));
  c.SayText(12, 2, std::string(19, ' '));
  c.SayText(12, 22, std::string(10, ' '));
  c.SayText(12, 2, Cp("Teljesítés kelte  :"));
  const bool deviza = VarFlag(rt, "V_DEVIZA");
  if (read) {
    c.Get(VarField(rt, 11, 22, "W_FIZ_HATI", "", kFizHidoE));
    c.Get(VarField(rt, 12, 22, "W_TELJ_DAT", "", kTeljKelt));
    if (deviza) c.Get(VarField(rt, 13, 15, "W_DNEM", "!!!", kDnemEll));
  } else {
    Say(rt, 11, 22, "W_FIZ_HATI");
    Say(rt, 12, 22, "W_TELJ_DAT");
    if (deviza) Say(rt, 13, 15, "W_DNEM");
  }
}

// Blanks the code columns, the payment-mode digit, the due date and, when V_DEVIZA is set, the
// currency, while the names stay shown.
void FEJ_T_KI(Runtime& rt) {
  screen::Console& c = rt.con();
  c.SayText(5, 14, "    ");
  Say(rt, 5, 19, "W_MNEM_NEV");
  Say(rt, 5, 71, "W_BIZ_SZAM", "@R 99999999");
  c.SayText(6, 14, "  ");
  Say(rt, 6, 19, "W_RAKT_NEV");
  Say(rt, 6, 68, "W_BIZ_DAT");
  c.SayText(7, 14, "    ");
  Say(rt, 7, 19, "W_PARTN_NE");
  Say(rt, 8, 14, "W_PARTN_CI");
  Say(rt, 9, 14, "W_PARTN_UT");
  c.SayText(10, 22, " ");
  Say(rt, 10, 25, "W_FIZMOD_N");
  c.SayText(11, 22, std::string(10, ' '));
  if (VarFlag(rt, "V_DEVIZA")) c.SayText(13, 15, "   ");
}

void ShowPayable(Runtime& rt) {
  screen::Console& c = rt.con();
  // Rounded to whole units first, e.g. FIZETENDO 1234.6 gives 1235.
  const double exact = data::RoundHalfAway(VarValue(rt, "FIZETENDO").num(), 0);
  for (int row = 11; row <= 13; ++row) c.SayText(row, 58, std::string(21, ' '));
  double amount = exact;
  // A zero total never shows the rounding lines.
  if (exact != 0 &&
      articles::CashRoundingApplies(rt, VarText(rt, "W_FIZMOD"), VarText(rt, "W_DNEM"))) {
    const articles::CashTotal t = articles::CashTotalOf(exact, true);
    std::string total, rounding, payable;
    if (data::FormatNumberFits(t.exact, 11, 2, &total) &&
        data::FormatNumberFits(t.rounding, 11, 2, &rounding) &&
        data::FormatNumberFits(t.payable, 11, 2, &payable)) {
      c.SayText(11, 58, Cp("Végösszeg:") + total);
      c.SayText(12, 58, Cp("Kerekítés:") + rounding);
      c.SayText(13, 58, Cp("Fizetendő:") + payable);
      return;
    }
    amount = t.payable;  // too wide for the three lines: the amount to pay alone
  }
  c.SayText(11, 59, Cp(" FIZETENDŐ ÖSSZEG : "));
  c.SayText(12, 59, " ================== ");
  std::string text;
  // An amount too wide for 15 columns shows as 15 asterisks.
  if (!data::FormatNumberFits(amount, 15, 2, &text)) text = std::string(15, '*');
  c.SayText(13, 61, text);
}

void FIZ_DOBOZ(Runtime& rt) {
  rt.con().Box(10, 57, 14, 79, Cp("╔═╗║╝═╚║ "));
  ShowPayable(rt);
}

const std::string& HeaderKeyHelp() {
  static const std::string text =
      Cp("SÚGÓ: SZÁMLAFEJ;;"
         "$6Enter$         mező rendben, tovább;"
         "$6\x18 \x19$           előző, következő mező vagy menüpont;"
         "$6Enter üresen$  kódmezőn a választható kódok listája;"
         "              (mozgásnem, raktár, partner, fizetési mód);"
         "$6Esc$           mezőben: vissza a menübe tárolás nélkül;"
         "$6F M K$         menüpont: Felvitel, Módosítás, Könyvelés;"
         "$6Esc$           menüben: kilépés;");
  return text;
}

// Asks again for as long as the answer ends with Esc. Choice 2 gives "I", 3 gives "N" and any
// other choice "M", and the colour it had before is set back.
std::string JO_KERD(Runtime& rt, int row, int col) {
  const std::string colour = rt.con().colour();
  int choice = 0;
  for (;;) {
    choice = native::JOE_MIN(rt.nat(), row, col);
    if (rt.con().LastKey() != screen::kKeyEsc) break;
  }
  (void)rt.con().SetColour(colour);  // the colour it had: never refused
  return choice == 2 ? "I" : choice == 3 ? "N" : "M";
}

constexpr char kHeaderNotStored[] = "A fej nem került tárolásra. ";

// Writes the current record of the selected area, so the caller must first select the header table
// and position it.
bool FEJF_BE(Runtime& rt) {
  std::vector<std::pair<std::string, Value>> values;
  for (const HeaderField& f : HeaderFields()) values.emplace_back(f.field, VarValue(rt, f.var));
  return foundation::StoreRecord(rt, values, Cp(kHeaderNotStored));
}

bool FEJF_BOL(Runtime& rt) {
  std::vector<std::string> fields;
  for (const HeaderField& f : HeaderFields()) fields.push_back(f.field);
  // All fields are checked before any is read, so a failure leaves every variable as it was.
  if (!foundation::FieldsReadable(rt, fields, Cp("A fej adatai nem tölthetők be. "))) return false;
  for (const HeaderField& f : HeaderFields())
    AssignVar(rt, f.var, foundation::FieldValue(rt, f.field));
  return true;
}

void FEJ_FELV(Runtime& rt) {
  foundation::MU_FUNC(rt, Cp(" Számlafej adatok felvitele "));
  AreaGuard keep(rt);
  // Only one header per work table: an existing record refuses a second entry.
  if (SelectWork(rt, "W_FEJF") && HasRecord(rt)) {
    native::WMESS(rt.nat(), -1, -1, Cp(" Már megtörtént a fej felvitele !"));
    return;
  }
  AssignVar(rt, "KONYVELVE", Value::Logical(false));
  FIZ_DOBOZ(rt);
  FEJ_V_INI(rt);
  for (;;) {
    EditLoop(rt);
    if (VarText(rt, "W_JOE") != "I") return;
    AssignVar(rt, "KONYVELVE", Value::Logical(false));
    // The item, movement and invoice work tables are emptied before the new header is appended, so
    // no lines of an earlier invoice remain.
    for (const char* t : {"W_TETF", "W_FORG", "W_SZLAF"}) Zap(rt, t);
    SelectHeaderTable(rt);
    if (foundation::AppendRecord(rt, Cp(kHeaderNotStored))) {
      if (FEJF_BE(rt)) break;
      // No header stored: the record added for it goes, so a new entry is
      // not refused as a second one.
      Ensure(rt, [&] { return rt.db().Zap(); });
    }
    // The typed header is still on the screen: confirm it again, change
    // it, or leave it with Esc.
  }
  ItemMenu(rt);
}

// && stops at the first check that fails, so the later checks are not run, but the header is still
// shown read-only.
bool ContinueHeader(Runtime& rt) {
  AreaGuard keep(rt);
  if (!SelectWork(rt, "W_FEJF") || !HasRecord(rt) || !FEJF_BOL(rt)) return false;
  // What the fields' checks take from the tables beside the codes (names,
  // the movement code's print mark and class, the partner's data), as the
  // entry left them; the codes were accepted when they were typed.
  const bool ok = MNEM_ELL(rt) && RAKT_ELL(rt) && FIZMOD_ELL(rt) && PARTN_ELL(rt);
  FEJ_V_KI(rt, false);
  return ok;
}

void FEJ_MOD(Runtime& rt) {
  foundation::MU_FUNC(rt, Cp(" Számlafej adatok módosítása "));
  AreaGuard keep(rt);
  if (!SelectWork(rt, "W_FEJF") || !HasRecord(rt)) {
    native::WMESS(rt.nat(), -1, -1, Cp(" Nincs mit módositani !"));
    return;
  }
  for (;;) {
    EditLoop(rt);
    SelectHeaderTable(rt);
    // FEJF_BE writes the current record, so the only header record is made current before any
    // store.
    Ensure(rt, [&] { return rt.db().GoTop(); });
    if (VarText(rt, "W_JOE") != "I") break;
    if (FEJF_BE(rt)) {
      ItemMenu(rt);
      return;
    }
    // Not stored, the record as it was: the typed change is still on the
    // screen for another try.
  }
  // Reached when the edit ended without "I": the variables are read back from the stored record,
  // so the screen shows what is actually stored.
  if (FEJF_BOL(rt)) FEJ_V_KI(rt, false);
}

}  // namespace qnb::invoice

namespace qnb::invoice {

// Procedures register as NIL-returning routines and FEJF_BE and FEJF_BOL as logical ones. JO_KERD
// requires two numeric arguments, e.g. (15, 46), and any other call is an invalid-argument error.
void RegisterHeaderRoutines(Runtime& rt, data::RoutineRegistry& registry) {
  using Proc = void (*)(Runtime&);
  const std::pair<const char*, Proc> procs[] = {{"FEJ_KONST", FEJ_KONST}, {"FEJ_V_INI", FEJ_V_INI},
                                                {"FEJ_T_KI", FEJ_T_KI},   {"FEJ_FELV", FEJ_FELV},
                                                {"FEJ_MOD", FEJ_MOD},     {"FIZ_DOBOZ", FIZ_DOBOZ}};
  for (const auto& [name, fn] : procs)
    registry.Register(name, [&rt, fn](std::vector<data::Value>&) -> data::Result<data::Value> {
      fn(rt);
      return data::Value();
    });
  using Check = bool (*)(Runtime&);
  for (const auto& [name, fn] : {std::pair<const char*, Check>{"FEJF_BE", FEJF_BE},
                                 std::pair<const char*, Check>{"FEJF_BOL", FEJF_BOL}})
    registry.Register(name, [&rt, fn](std::vector<data::Value>&) -> data::Result<data::Value> {
      return data::Value::Logical(fn(rt));
    });
  registry.Register("FEJ_V_KI", [&rt](std::vector<data::Value>&) -> data::Result<data::Value> {
    FEJ_V_KI(rt);
    return data::Value();
  });
  registry.Register("JO_KERD", [&rt](std::vector<data::Value>& a) -> data::Result<data::Value> {
    if (a.size() < 2 || !a[0].is_num() || !a[1].is_num())
      return data::MakeError(data::ErrorKind::kInvalidArgument,
                             "JO_KERD: row and column must be numbers");
    return data::Value::Char(JO_KERD(rt, int(a[0].num()), int(a[1].num())));
  });
}

}  // namespace qnb::invoice
