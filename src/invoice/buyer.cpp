#include "invoice/buyer.h"

#include <utility>
#include <vector>

#include "data/codepage.h"
#include "foundation/errors.h"
#include "foundation/fields.h"
#include "foundation/input.h"
#include "foundation/messages.h"
#include "foundation/netuse.h"
#include "foundation/table_place.h"
#include "foundation/vars.h"
#include "foundation/workfiles.h"
#include "invoice/header.h"
#include "invoice/validators.h"
#include "native/dialogs.h"
#include "screen/keys.h"
#include "data/fault_point.h"
#include "stock/pickers.h"
#include "stock/stock_posting.h"
#include "stock/stock_records.h"

namespace qnb::invoice {

using data::Cp;
using data::Value;
using foundation::AreaGuard;
using foundation::AssignOrCreatePublic;
using foundation::Guard;
using foundation::MessageCp852;
using foundation::MessageUtf8;
using foundation::SelectAlias;
using foundation::VarGet;
using foundation::VarText;
using foundation::VarValue;

namespace {

// The field variable of the new partner code PART_FEL reads.
constexpr char kNewCodeVar[] = "WW_PARTN_U";

struct BuyerField {
  const char* var;
  int width, row, col;
  const char* picture;
  bool (*valid)(Runtime&);
};

// The fields' pictures carry "K": a first key typed at the start of a field
// replaces the whole value shown (a partner's data taken over from the
// picker, the city the postal code filled in) instead of leaving its tail
// behind what was typed; a movement key first edits the value in place.
const std::vector<BuyerField>& BuyerFields() {
  static const std::vector<BuyerField> fields = {
      {"WW_VEVO_NE", 30, 13, 29, "@!K", N_KOT_ELL},
      {"WW_VEVO1_N", 30, 14, 29, "@!K", nullptr},
      {"WW_VEVO_IR", 4, 15, 29, "@K 9999", SZ_IRSZ_EL},
      {"WW_VEVO_VA", 30, 15, 35, "@!K", V_KOT_ELL},
      {"WW_VEVO_UT", 30, 16, 29, "@!K", U_KOT_ELL},
      {"WW_VEVO_AD", 11, 17, 36, "@K 99999999999", nullptr},
      {"WW_V_ADO_E", 20, 18, 36, "@K XXXXXXXXXXXXXXXXXXXX", nullptr}};
  return fields;
}

std::string Frame2(Runtime& rt) {
  const std::string* k = foundation::FindVarText(rt, "KERET2");
  return k ? *k : Cp("╔═╗║╝═╚║ ");
}

bool OneOff(std::string_view code) {
  const std::string c = data::AllTrim(code);
  return c == "****" || c == "xxxx";
}

void BlankBuyer(Runtime& rt) {
  for (const BuyerField& f : BuyerFields())
    AssignOrCreatePublic(rt, f.var, Value::Char(std::string(size_t(f.width), ' ')));
}

// Name, city and street all filled.
bool BuyerComplete(Runtime& rt) {
  for (const char* v : {"WW_VEVO_NE", "WW_VEVO_VA", "WW_VEVO_UT"})
    if (data::AllTrim(VarText(rt, v)).empty()) return false;
  return true;
}

// The box, the title and " Part: " (followed by `code` when given).
void DrawFrame(Runtime& rt, std::string_view code = {}) {
  screen::Console& c = rt.con();
  c.Box(6, 20, 19, 67, Frame2(rt));
  c.SayText(8, 26, Cp(" V E V Ő  N E V E  ,  C Í M E "));
  c.SayText(9, 26, " ---------------------------- ");
  c.SayText(11, 22, " Part: " + std::string(code));
}

void DrawLabels(Runtime& rt) {
  screen::Console& c = rt.con();
  c.SayText(13, 22, Cp(" Név : "));
  c.SayText(14, 22, Cp(" Név1: "));
  c.SayText(15, 22, Cp(" Cím : "));
  c.SayText(17, 22, Cp(" Adószám HU : "));
  c.SayText(18, 22, Cp(" Adószám EU : "));
}

// The seven buyer values shown, not read.
void ShowBuyer(Runtime& rt) {
  for (const BuyerField& f : BuyerFields()) {
    std::string picture = f.width == 30 ? std::string(30, 'x') : f.picture;
    rt.con().Say(f.row, f.col, VarValue(rt, f.var), picture);
  }
}

std::string HeaderValue(Runtime& rt, std::string_view var, std::string_view field) {
  AreaGuard keep(rt);
  if (!SelectAlias(rt, foundation::WorkTableAlias(rt, var))) return {};
  if (!Guard(rt, [&] { return rt.db().GoTop(); }).ok() || rt.db().cur().eof()) return {};
  return foundation::FieldText(rt, field);
}

// Takes the file lock of the current area, retrying every 5 seconds without
// end (the wait indicator shows meanwhile).
void LockFileForever(Runtime& rt) {
  while (!foundation::LOCK_FIL(rt, 5)) {
  }
}

// Writes PARTNER = `code` into the current record under the file lock.
bool Relabel(Runtime& rt, const std::string& code) {
  LockFileForever(rt);
  bool ok = Guard(rt, [&] { return rt.db().Replace("PARTNER", Value::Char(code)); }).ok() &&
            Guard(rt, [&] { return rt.db().Commit(); }).ok();
  ok = Guard(rt, [&] { return rt.db().Unlock(); }).ok() && ok;
  return ok;
}

bool OpenShared(Runtime& rt, const char* table) {
  foundation::AssignVar(rt, "OK_USE", Value::Logical(true));
  if (foundation::VI_NETUSE(rt, "?", "", 10000, table, "*")) return true;
  MessageCp852(rt, VarText(rt, "OPEN_ERR") + table);
  return false;
}

// The invoice's records in SZLAF and FORG get the partner `code`: the
// warehouse and final number are those of the invoice work table (the
// header's when it has no record).
void RelabelInvoice(Runtime& rt, const std::string& code) {
  std::string raktar = HeaderValue(rt, "W_SZLAF", "RAKTAR");
  std::string number = HeaderValue(rt, "W_SZLAF", "BIZ_SZAM");
  if (data::AllTrim(number).empty()) {
    raktar = HeaderValue(rt, "W_FEJF", "D_RAKT");
    number = HeaderValue(rt, "W_FEJF", "D_BIZ_SZAM");
  }
  if (!OpenShared(rt, "SZLAF")) return;
  const std::string szlaf = data::AsciiUpper(rt.db().cur().alias());
  if (!OpenShared(rt, "FORG")) {
    foundation::VI_CLOSE(rt, szlaf);
    return;
  }
  const std::string forg = data::AsciiUpper(rt.db().cur().alias());
  data::Engine& db = rt.db();
  bool ok = SelectAlias(rt, szlaf);
  if (ok) {
    stock::OrderByKey(rt, "raktar+biz_szam");
    const std::string key = foundation::PadToField(rt, "RAKTAR", raktar, 2) +
                            foundation::PadToField(rt, "BIZ_SZAM", number, 8);
    ok = Guard(rt, [&] { return db.Seek(Value::Char(key)); }).ok();
    if (ok && db.cur().found() && !db.cur().eof()) ok = Relabel(rt, code);
  }
  if (ok && SelectAlias(rt, forg)) {
    stock::OrderByKey(rt, "biz_szam");
    const std::string key = foundation::PadToField(rt, "BIZ_SZAM", number, 8);
    ok = Guard(rt, [&] { return db.Seek(Value::Char(key)); }).ok();
    while (ok && !db.cur().eof() && foundation::FieldText(rt, "BIZ_SZAM") == key) {
      if (foundation::FieldText(rt, "RAKTAR") == foundation::PadToField(rt, "RAKTAR", raktar, 2))
        ok = Relabel(rt, code);
      ok = ok && Guard(rt, [&] { return db.Skip(); }).ok();
    }
  }
  foundation::VI_CLOSE(rt, forg);
  foundation::VI_CLOSE(rt, szlaf);
}

// Appends the PARTNER row of the one-off buyer under `code` while the file
// lock is held, after seeking the code again under that lock. False when
// another station took the code meanwhile (nothing appended).
bool AppendPartner(Runtime& rt, const std::string& code) {
  AreaGuard keep(rt);
  if (!SelectAlias(rt, "PARTNER")) return false;
  data::Engine& db = rt.db();
  stock::OrderByKey(rt, "partkod");
  if (auto& hook = rt.State<PartnerHooks>().before_lock) hook(rt, code);
  while (!foundation::LOCK_FIL(rt, 5))
    MessageUtf8(rt, " Egy kis türelmet. Foglalt a PARTNER állomány.");
  // A failed unlock reaches the error handlers (retry or end of the run).
  auto unlock = [&] { return Guard(rt, [&] { return db.Unlock(); }).ok(); };
  if (!Guard(rt, [&] { return db.Seek(Value::Char(code)); }).ok()) {
    unlock();
    return false;
  }
  if (db.cur().found() && !db.cur().eof() && foundation::FieldText(rt, "PARTKOD") == code) {
    unlock();
    return false;
  }
  const std::vector<std::pair<std::string, Value>> row = {
      {"PARTKOD", Value::Char(code)},
      {"PARTNEV", VarValue(rt, "WW_VEVO_NE")},
      {"IR_SZAM", VarValue(rt, "WW_VEVO_IR")},
      {"HELYSEG", VarValue(rt, "WW_VEVO_VA")},
      {"UTCA_HSZ", VarValue(rt, "WW_VEVO_UT")},
      {"ADOIG_SZ", VarValue(rt, "WW_VEVO_AD")},
      {"ADOSZAM_EU", VarValue(rt, "WW_V_ADO_E")},
      {"VESZ", Value::Logical(true)},
      {"SZALL", Value::Logical(false)}};
  // The row as one record, written with one write; during a posting it is
  // journalled (and synced) first, so that a station cut off from here on
  // adds it and relabels the invoice when the posting is completed.
  const data::DbfTable& t = *db.cur().table();
  std::string image = t.BlankRecord();
  for (const auto& [field, v] : row) {
    const int i = t.FieldIndex(field);
    if (i >= 0 && !Guard(rt, [&] { return t.PutField(i, v, &image); }).ok()) {
      unlock();
      return false;
    }
  }
  if (!stock::Active(rt).Partner(rt, {code, image})) {
    unlock();
    return false;
  }
  data::FaultPoint(stock::fault::kPartnerAppend);
  bool ok = Guard(rt, [&] { return db.AppendImage(image).status(); }).ok();
  if (ok) AssignOrCreatePublic(rt, "WW_VEVO_AD", Value::Char(foundation::FieldText(rt, "ADOIG_SZ")));
  ok = unlock() && ok;
  return ok;
}

// The PARTNER field of the invoice work table: the print reads the buyer
// from PARTNER under it.
void LabelWorkTable(Runtime& rt, const std::string& code) {
  AreaGuard keep(rt);
  if (!SelectAlias(rt, foundation::WorkTableAlias(rt, "W_SZLAF"))) return;
  data::Engine& db = rt.db();
  if (!Guard(rt, [&] { return db.GoTop(); }).ok()) return;
  while (!db.cur().eof()) {
    if (!Guard(rt, [&] { return db.Replace("PARTNER", Value::Char(code)); }).ok() ||
        !Guard(rt, [&] { return db.Skip(); }).ok())
      return;
  }
}

}  // namespace

int RemarkWidth(Runtime& rt) {
  std::string fizmod = HeaderValue(rt, "W_FEJF", "D_FIZMOD");
  if (fizmod.empty()) fizmod = VarText(rt, "W_FIZMOD");
  return fizmod == "2" && foundation::VarFlag(rt, "T_BLK_CP85") ? 40 : 56;
}

void MEGJ_BEKER(Runtime& rt) {
  screen::Console& c = rt.con();
  const std::string saved = c.SaveScreen();
  const int width = RemarkWidth(rt);
  const bool narrow = width == 40;
  const char* lines[] = {"WW_MEGJ_1", "WW_MEGJ_2", "WW_MEGJ_3", "WW_MEGJ_4"};
  auto blank = [&] {
    for (const char* v : lines) AssignOrCreatePublic(rt, v, Value::Char(std::string(size_t(width), ' ')));
  };
  blank();
  for (;;) {
    if (narrow)
      c.Box(9, 15, 17, 58, Frame2(rt));
    else
      c.Box(9, 7, 17, 66, Frame2(rt));
    c.SayText(10, 26, Cp(" M E G J E G Y Z É S "));
    c.SayText(11, 26, " ------------------- ");
    for (int i = 0; i < 4; ++i)
      c.Get(VarGet(rt, 12 + i, narrow ? 17 : 9, lines[i], std::string(size_t(width), 'x')));
    c.Read();
    if (c.LastKey() == screen::kKeyEsc) break;
    const std::string answer = JO_KERD(rt, 16, 30);
    if (answer == "I") break;
    if (answer == "N") blank();
  }
  c.RestoreScreen(saved);
}

void VEVO_BEKER(Runtime& rt) {
  screen::Console& c = rt.con();
  const std::string saved = c.SaveScreen();
  BlankBuyer(rt);
  const bool exact = rt.db().exact();
  rt.db().SetExact(true);
  for (;;) {
    // 1-2. The customer code.
    DrawFrame(rt);
    c.Get(VarGet(rt, 11, 29, "W_PARTN", "xxxx", [&rt] { return PARTN_ELL(rt); }));
    c.Read();
    const std::string code = VarText(rt, "W_PARTN");
    if (c.LastKey() == screen::kKeyEsc && OneOff(code) && BuyerComplete(rt)) break;
    // 3. The frame with the code.
    DrawFrame(rt, code);
    if (OneOff(code)) {
      // 4. The one-off buyer's data, read.
      DrawLabels(rt);
      for (const BuyerField& f : BuyerFields()) {
        std::function<bool()> valid;
        if (f.valid) valid = [&rt, fn = f.valid] { return fn(rt); };
        c.Get(VarGet(rt, f.row, f.col, f.var, f.picture, valid));
      }
      c.Read();
      const bool esc = c.LastKey() == screen::kKeyEsc;
      if (BuyerComplete(rt)) {
        (void)PART_FEL(rt);
        if (esc) break;
      }
    } else {
      // 5. A partner of the master: shown only.
      c.SayText(7, 2, "Partner   : " + code);
      DrawLabels(rt);
      ShowBuyer(rt);
    }
    // 6. The confirmation.
    const std::string answer = JO_KERD(rt, 18, 30);
    if (answer == "I" && BuyerComplete(rt)) break;
    if (answer == "N") BlankBuyer(rt);
  }
  rt.db().SetExact(exact);
  c.RestoreScreen(saved);
}

std::string PART_FEL(Runtime& rt) {
  AreaGuard keep(rt);
  screen::Console& c = rt.con();
  if (!native::WCASE_TF(rt.nat(), 18, 29, false, Cp("Felvegyem a PARTNER törzsbe ? ")))
    return {};
  const std::string one_off = VarText(rt, "W_PARTN");
  for (;;) {
    // 2.1 The new code, checked by N_PARTN_EL.
    AssignOrCreatePublic(rt, kNewCodeVar, Value::Char(data::PadRight(one_off, 4)));
    DrawFrame(rt, one_off);
    DrawLabels(rt);
    ShowBuyer(rt);
    c.Get(VarGet(rt, 11, 29, kNewCodeVar, "xxxx", [&rt] { return N_PARTN_EL(rt); }));
    c.Read();
    // 2.2 ESC gives the field back its one-off code: nothing is added.
    const std::string code = VarText(rt, kNewCodeVar);
    if (c.LastKey() == screen::kKeyEsc || OneOff(code)) return {};
    // 2.3-2.4 Appended under the PARTNER file lock after a second seek.
    if (!AppendPartner(rt, code)) {
      MessageCp852(rt, Cp(" A(z) ") + code +
                           Cp(" kódot közben egy másik munkahely felvette ! ; Adjon meg másik "
                              "kódot ! "));
      continue;
    }
    data::FaultPoint(stock::fault::kPartnerAppended);
    // 2.5-2.8 The invoice's records relabelled.
    RelabelInvoice(rt, code);
    return code;
  }
}

bool CompletePartner(Runtime& rt, const stock::JournalPartner& p, bool buyer_given) {
  bool ours = false;
  {
    AreaGuard keep(rt);
    if (!SelectAlias(rt, "PARTNER")) return false;
    data::Engine& db = rt.db();
    stock::OrderByKey(rt, "partkod");
    while (!foundation::LOCK_FIL(rt, 5))
      MessageUtf8(rt, " Egy kis türelmet. Foglalt a PARTNER állomány.");
    auto unlock = [&] { return Guard(rt, [&] { return db.Unlock(); }).ok(); };
    if (!Guard(rt, [&] { return db.Seek(Value::Char(p.code)); }).ok()) {
      unlock();
      return false;
    }
    if (db.cur().found() && !db.cur().eof() && foundation::FieldText(rt, "PARTKOD") == p.code) {
      // There already: the row this posting appended, or another station's.
      std::string rec;
      if (!Guard(rt, [&] { return db.cur().table()->ReadRecord(db.cur().recno(), &rec); }).ok()) {
        unlock();
        return false;
      }
      ours = rec == p.image;
    } else {
      ours = Guard(rt, [&] { return db.AppendImage(p.image).status(); }).ok();
    }
    if (!unlock()) return false;
  }
  if (!ours) {
    MessageCp852(rt, Cp(" A(z) ") + p.code +
                         Cp(" kódú vevő felvétele nem fejeződött be : a kódot közben egy másik "
                            "munkahely felvette ! ; A számlán a vevő egyszeri vevő marad. "));
    return false;
  }
  RelabelInvoice(rt, p.code);
  if (!buyer_given) LabelWorkTable(rt, p.code);
  return true;
}

bool N_PARTN_EL(Runtime& rt) {
  if (rt.con().LastKey() == screen::kKeyUp) return true;
  AreaGuard keep(rt);
  std::string code = data::AllTrim(VarText(rt, kNewCodeVar));
  code = data::PadLeft(code, std::max<size_t>(code.size(), 4), '0');
  AssignOrCreatePublic(rt, kNewCodeVar, Value::Char(code));
  if (!SelectAlias(rt, "PARTNER")) return false;
  foundation::PlaceGuard place(rt);
  data::Engine& db = rt.db();
  stock::OrderByKey(rt, "partkod");
  if (!Guard(rt, [&] { return db.Seek(Value::Char(code)); }).ok()) return false;
  const bool found =
      db.cur().found() && !db.cur().eof() && foundation::FieldText(rt, "PARTKOD") == code;
  if (!found) return true;
  if (!foundation::FieldValue(rt, "VESZ").logical()) MessageUtf8(rt, " Ez egy létező szállító ! ");
  (void)stock::S_MEGMUT_P(rt, 4, 0, 19, 80);
  return false;
}

void RegisterBuyerRoutines(Runtime& rt, data::RoutineRegistry& registry) {
  registry.Register("MEGJ_BEKER", [&rt](std::vector<Value>&) -> data::Result<Value> {
    MEGJ_BEKER(rt);
    return Value();
  });
  registry.Register("VEVO_BEKER", [&rt](std::vector<Value>&) -> data::Result<Value> {
    VEVO_BEKER(rt);
    return Value();
  });
  registry.Register("PART_FEL", [&rt](std::vector<Value>&) -> data::Result<Value> {
    return Value::Char(PART_FEL(rt));
  });
  registry.Register("N_PARTN_EL", [&rt](std::vector<Value>&) -> data::Result<Value> {
    return Value::Logical(N_PARTN_EL(rt));
  });
}

}  // namespace qnb::invoice
