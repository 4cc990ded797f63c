/*
 * Runs the item part of an invoice: the item menu, and adding, changing, deleting and browsing
 * items in the item work table named by W_TETF. Each item is edited in public variables built from
 * that table's layout by ItemFields. A D_ field such as D_ARUKOD pairs with W_ARUKOD, and
 * D_VISSZOK pairs with PR_VISSZAR. TETEL_FELD sets PR_FUNK (1 add, 2 change, 3 delete), and the
 * identifier field, its checks and QuickSaleNew all read it. An item then goes through TET_A_BE,
 * the values of TET_V_KI inside ValueLoop, the confirmation, and TETF_BE or WriteItem. In
 * quick-sale mode (T_GY_ELAD), keys queued with Stuff drive the next screens.
 */
#include "invoice/items.h"

#include <cmath>
#include <source_location>

#include "articles/article_data.h"
#include "articles/identify.h"
#include "articles/prices.h"
#include "data/catalog.h"
#include "data/codepage.h"
#include "foundation/errors.h"
#include "foundation/fields.h"
#include "foundation/input.h"
#include "foundation/messages.h"
#include "foundation/netuse.h"
#include "foundation/shell_frame.h"
#include "foundation/table_place.h"
#include "foundation/vars.h"
#include "foundation/workfiles.h"
#include "invoice/header.h"
#include "invoice/validators.h"
#include "native/dialogs.h"
#include "native/sound.h"
#include "screen/browse.h"
#include "screen/keys.h"
#include "stock/movements.h"
#include "stock/pickers.h"
#include "stock/search.h"
#include "stock/stock_records.h"

namespace qnb::invoice {
namespace {

using data::Cp;
using data::Value;
using foundation::AreaGuard;
using foundation::AssignOrCreatePublic;
using foundation::Ensure;
using foundation::FieldText;
using foundation::FieldValue;
using foundation::MessageUtf8;
using foundation::VarFlag;
using foundation::VarNum;
using foundation::VarText;
using foundation::VarValue;
using Values = std::vector<std::pair<std::string, Value>>;

// Work area of the price-variant table.
constexpr int kVariantArea = 97;

// What an item that meets an unreadable figure of its article leaves.
constexpr char kNotTaken[] = "A tétel nem vehető fel. ";

// A figure that does not fit its width shows as a row of asterisks of that width, so the screen
// column keeps its size.
std::string Fmt(double v, int width, int decimals) {
  std::string out;
  if (!data::FormatNumberFits(v, width, decimals, &out)) out = std::string(size_t(width), '*');
  return out;
}

// True only while adding items in quick-sale mode. In that mode the quantity is fixed at 1, and
// the price and discount fields are not offered.
bool QuickSaleNew(Runtime& rt) {
  return VarFlag(rt, "T_GY_ELAD") && int(VarNum(rt, "PR_FUNK")) == 1;
}

// True when the item work table has no record at all, deleted ones counted.
bool NoRecordAtAll(Runtime& rt) {
  AreaGuard guard(rt);
  // A work table that is not open counts as having no record, so change and delete answer that
  // there is nothing to do.
  if (!SelectWork(rt, "W_TETF")) return true;
  return rt.db().cur().lastrec() == 0;
}

// A letter of the alphabet, the accented Hungarian ones included.
bool IsLetter(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  // The accented letters are converted once into the screen's code page, where each is one byte,
  // so a byte search finds them.
  static const std::string kAccented = Cp("áéíóöőúüűÁÉÍÓÖŐÚÜŰ");
  return kAccented.find(char(c)) != std::string::npos;
}

// Builds a GET bound by name to a public variable: get reads it, and set assigns it or creates it.
// `rt` is captured by reference and must outlive the console's Read. With a null `valid` the field
// has no check.
screen::GetField VarField(Runtime& rt, int row, int col, std::string name, std::string picture,
                          bool (*valid)(Runtime&)) {
  screen::GetField f;
  f.row = row;
  f.col = col;
  f.picture = std::move(picture);
  f.get = [&rt, name] { return VarValue(rt, name); };
  f.set = [&rt, name](const Value& v) { AssignOrCreatePublic(rt, name, v); };
  if (valid) f.valid = [&rt, valid] { return valid(rt); };
  return f;
}

// The discount amount of the percent text: price * VAL(percent) / 100.
double DiscountAmount(Runtime& rt) {
  // For example, price 2500 and percent text "10.00" give 250.
  return VarNum(rt, "W_FOGY_AR") * data::ParseVal(VarText(rt, "W_ENGF_SZA")) / 100;
}

void ShowDiscount(Runtime& rt) {
  rt.con().Say(18, 25, VarValue(rt, "W_ENGF_SZA"), "99.99");
  rt.con().Say(18, 35, Value::Num(VarNum(rt, "W_ENGF_ERT")), "9999999.99");
}

void ShowNet(Runtime& rt) {
  // The net price is the one articles::NetShown derives from the consumer price and the VAT
  // percent, 12 wide with 2 decimals.
  rt.con().SayText(
      17, 52,
      Cp("Ne.fogy.ár : ") +
          Fmt(articles::NetShown(VarNum(rt, "W_FOGY_AR"), VarNum(rt, "W_AFA_SZAZ")), 12, 2));
}

void ShowPrice(Runtime& rt) {
  rt.con().Say(17, 19, Value::Num(VarNum(rt, "W_FOGY_AR")), "99999999.99");
}

// The customer's ENG_SZAZ, or -1 when the customer is not in PARTNER.
double PartnerDiscount(Runtime& rt) {
  // A missing PARTNER alias, a blank W_PARTN, a failed seek or an unknown customer all give -1.
  // ApplyDiscount treats -1 like 0, as no partner discount.
  data::Engine& db = rt.db();
  AreaGuard guard(rt);
  const int partner = db.FindAlias("PARTNER");
  if (!partner) return -1;
  db.Reselect(partner);
  foundation::PlaceGuard place(rt);
  double out = -1;
  const std::string code = VarText(rt, "W_PARTN");
  if (!data::AllTrim(code).empty() &&
      foundation::Guard(rt, [&] { return db.Seek(Value::Char(code), false); }).ok() &&
      db.cur().found()) {
    // An unreadable discount is no discount of 0: the customer gets none
    // here, after the message.
    std::optional<Value> v =
        foundation::ReadField(rt, "ENG_SZAZ", Cp("A partner engedménye nem számolható. "));
    out = v ? v->num() : -1;
  }
  return out;
}

// The last five items in the quick-sale box over the header.
void QuickSaleList(Runtime& rt) {
  // The box covers rows 4-10, and its rows 5-9 take the last five items, oldest first.
  screen::Console& c = rt.con();
  c.Box(4, 0, 10, 79, VarText(rt, "KERET2"));
  // The payable box's frame starts at row 10 between columns 57 and 79 (its inside is rows 11-13,
  // columns 58-78). These two characters join that frame to this box's lower edge.
  c.SayText(10, 57, Cp("╦"));
  c.SayText(10, 79, Cp("╣"));
  AreaGuard guard(rt);
  if (!SelectWork(rt, "W_TETF")) return;
  data::Engine& db = rt.db();
  // GoBottom and then Skip(-4) stand on the fifth item from the end. When fewer items exist, the
  // rows after the last one are blanked once the skips pass the end.
  Ensure(rt, [&] { return db.GoBottom(); });
  Ensure(rt, [&] { return db.Skip(-4); });
  for (int row = 5; row <= 9; ++row) {
    if (db.cur().eof()) {
      c.SayText(row, 2, std::string(76, ' '));
      continue;
    }
    c.SayText(row, 2, FieldText(rt, "D_ARUKOD"));
    c.SayText(row, 23, data::PadRight(FieldText(rt, "D_ARUNEV"), 42));
    const double q = FieldValue(rt, "D_MENNY").num();
    // A quantity of 0 shows as blanks, not as 0.00.
    c.SayText(row, 67, q == 0 ? std::string(11, ' ') : Fmt(q, 11, 2));
    Ensure(rt, [&] { return db.Skip(1); });
  }
}

// An identifier that names no article (no code, no bar code, no name): the
// short signal and a message naming it; the item's values go back to their
// defaults and the previous article's details leave the screen, so the
// field is empty for the next scan.
void UnknownArticle(Runtime& rt, const std::string& typed) {
  // TET_V_INI resets every item variable and TET_T_KI clears the value columns. The name row is
  // rewritten from the now blank W_ARUNEV.
  TET_V_INI(rt);
  TET_T_KI(rt);
  native::SoundSignal(rt.con());
  foundation::MessageCp852(rt, Cp(" Nincs ilyen termék : ") + typed + " ! ");
}

// The article of the current ARUTOR record into the item: code, values,
// stock and book price. False (after the message) when a figure of it
// cannot be read.
bool TakeArticle(Runtime& rt) {
  // ARU_ADAT takes the article from the current ARUTOR record. LookUpStock then adds stock and
  // book price; it is not called when ARU_ADAT fails.
  return articles::ARU_ADAT(rt) && LookUpStock(rt);
}

// An article outside VAT or at one of the site's five rates can be
// invoiced; any other shows a message naming its rate and gives true (the
// item is refused: its line would fall out of every rate total).
bool VatRateRefused(Runtime& rt) {
  // The test goes by the VAT mark and rate. A message shows the rate formatted 6 wide with 2
  // decimals and trimmed.
  const double rate = VarNum(rt, "W_AFA_SZAZ");
  if (stock::VatRateAccepted(rt, VarText(rt, "W_AFA_JEL"), rate)) return false;
  foundation::MessageCp852(rt, Cp(" A termék ÁFA kulcsa (") + data::AllTrim(data::FormatNumber(rate, 6, 2)) +
                       Cp(" %) ; nincs a beállított ÁFA kulcsok között, ; nem számlázható ! "));
  return true;
}

// Seeks ARUTOR on the exact article code; true when found.
bool SeekArticle(Runtime& rt, std::string_view code) {
  data::Engine& db = rt.db();
  AreaGuard guard(rt);
  const int arutor = db.FindAlias("ARUTOR");
  if (!arutor) return false;
  db.Reselect(arutor);
  // Article keys are 20 characters: "A1" is sought as "A1" followed by 18 spaces. An exact seek
  // plus this comparison refuses a longer code that merely begins the same way.
  const std::string key = data::PadRight(data::AllTrim(code), 20);
  Ensure(rt, [&] { return db.Seek(Value::Char(key), false); });
  return db.cur().found() && FieldText(rt, "ARUKOD") == key;
}

// In the item work table (the current area): stands on the first live item
// whose code is `code` (both trimmed) and gives true; false at its end.
bool FindItem(Runtime& rt, std::string_view code) {
  // A plain scan from the top. It leaves the record pointer on the match, or at the end. A skip
  // that fails ends the scan as not found.
  data::Engine& db = rt.db();
  const std::string want = data::AllTrim(code);
  Ensure(rt, [&] { return db.GoTop(); });
  while (!db.cur().eof()) {
    if (data::AllTrim(FieldText(rt, "D_ARUKOD")) == want) return true;
    if (!foundation::Guard(rt, [&] { return db.Skip(1); }).ok()) break;
  }
  return false;
}

// True when the item work table holds a live item of W_ARUKOD.
bool DuplicateItem(Runtime& rt) {
  AreaGuard guard(rt);
  if (!SelectWork(rt, "W_TETF")) return false;
  // PlaceGuard is there because the scan moves the item table's record pointer, which TET_MOD and
  // TET_TORL use to find the item being edited.
  foundation::PlaceGuard place(rt);
  return FindItem(rt, VarText(rt, "W_ARUKOD"));
}

// The value loop of new and changed items: the article field (unless it was
// just read), the values, the confirmation. Returns the last answer.
std::string ValueLoop(Runtime& rt, bool article_read) {
  // W_JOE carries the state: "M" goes round again to the values, "I" accepts, "N" leaves. With
  // `article_read` the first pass skips the identifier, because TET_MOD has already read it and
  // loaded its item.
  AssignOrCreatePublic(rt, "W_JOE", Value::Char("M"));
  bool first = true;
  while (VarText(rt, "W_JOE") == "M") {
    if (!(first && article_read)) {
      // The item record before the identifier is read. In change mode ARUKOD_MOD or TETF_MV may
      // move to another item, and this shows whether they did.
      const uint32_t before = [&] {
        AreaGuard guard(rt);
        return SelectWork(rt, "W_TETF") ? rt.db().cur().recno() : 0u;
      }();
      if (!TET_A_BE(rt)) {
        AssignOrCreatePublic(rt, "W_JOE", Value::Char("N"));
        break;
      }
      // When the identifier moved the item table to another item, that item's stored values and
      // stock are loaded. If that fails, the loop ends with "N" rather than edit stale values.
      if (int(VarNum(rt, "PR_FUNK")) != 1) {
        AreaGuard guard(rt);
        if (SelectWork(rt, "W_TETF") && rt.db().cur().recno() != before &&
            (!TETF_BOL(rt) || !LookUpStock(rt))) {
          AssignOrCreatePublic(rt, "W_JOE", Value::Char("N"));
          break;
        }
      }
    }
    first = false;
    TET_V_KI(rt);
    // Esc in any field of the values ends the loop with "N", so nothing is stored.
    if (rt.con().LastKey() == screen::kKeyEsc) {
      AssignOrCreatePublic(rt, "W_JOE", Value::Char("N"));
    } else if (QuickSaleNew(rt)) {
      // The scanned quantity of 1 passes the stock check of a typed one. A
      // refused scan stores nothing (the reason was shown) and the scanner
      // loop goes on with the next new item.
      const bool allowed = QuantityAllowed(rt);
      AssignOrCreatePublic(rt, "W_JOE", Value::Char(allowed ? "I" : "N"));
      // The queued Enter chooses the item menu's highlighted choice. TET_MP still holds 1, so that
      // choice is adding the next item.
      if (!allowed) rt.con().Stuff({screen::kKeyEnter});
    } else {
      // JO_KERD answers "M", "I" or "N" and asks again on Esc, so W_JOE always gets one of the
      // three.
      AssignOrCreatePublic(rt, "W_JOE", Value::Char(JO_KERD(rt, 5, 46)));
    }
  }
  return VarText(rt, "W_JOE");
}

// The item variables as the item work table's fields take them.
Values ItemValues(Runtime& rt) {
  // Pairs each field name with the current value of its variable, in ItemFields order. Both
  // TETF_BE and TET_FELV store this list.
  Values values;
  for (const ItemField& f : ItemFields()) values.emplace_back(f.field, VarValue(rt, f.var));
  return values;
}

// False (message shown) when a value does not fit its field of the item
// work table, which is the current area.
bool ItemValuesFit(Runtime& rt, const Values& values) {
  return foundation::FieldsFit(rt, values, Cp("A tétel nem került tárolásra. "));
}

// Writes the values into the current item record. False (the message
// shown, the record as it was on disk) when the write fails.
bool WriteItem(Runtime& rt, const Values& values) {
  return foundation::StoreRecord(rt, values, Cp("A tétel nem került tárolásra. "));
}

}  // namespace

// Built once, on the first call, from the catalogue's W_TETF layout; without that layout the list
// is empty. The blanks are spaces of the field's length for C fields, false for L fields and 0 for
// the rest; TET_V_INI resets the variables to these.
const std::vector<ItemField>& ItemFields() {
  static const std::vector<ItemField> fields = [] {
    std::vector<ItemField> out;
    const data::TableLayout* l = data::FindLayout("W_TETF");
    if (l)
      for (const data::FieldDef& f : l->fields)
        out.push_back({f.name == "D_VISSZOK" ? "PR_VISSZAR" : "W_" + f.name.substr(2), f.name,
                       f.type == 'C'   ? Value::Char(std::string(f.len, ' '))
                       : f.type == 'L' ? Value::Logical(false)
                                       : Value::Num(0)});
    return out;
  }();
  return fields;
}

// The totals are those of the document kind W_MNEM. The absolute value makes a negative total show
// as a positive payable. If the totals cannot be computed, the payable is 0.
double FizetendoFromItems(Runtime& rt) {
  stock::InvoiceTotals totals;
  if (!stock::ItemTotals(rt, VarText(rt, "W_MNEM"), &totals)) return 0;
  return std::fabs(totals.Fizossz());
}

// When several sources apply, the one applied last writes `percent`. With pf_s and pf both set,
// the payment-mode discount wins. With pf alone, the partner discount wins. pf_s alone applies
// only the partner discount, and neither flag only the payment mode. The result tells whether
// either wrote.
bool ApplyDiscount(const DiscountSources& s, std::string* percent) {
  auto partner = [&] {
    // Only a positive partner percent counts; -1 (customer not found) and 0 change nothing.
    if (!s.part_eng || s.partner < 0 || s.partner == 0) return false;
    *percent = data::FormatNumber(s.partner, 5, 2);
    return true;
  };
  auto mode = [&] {
    // The mode must be one digit from 1 to 9 and picks its rate: "3" takes fizm[2], which TET_V_KI
    // fills from T_FIZM_E3. The rate is written 5 wide with 2 decimals, so 7.5 becomes " 7.50".
    if (!s.fizm_eng || s.fizmod.size() != 1 || s.fizmod[0] < '1' || s.fizmod[0] > '9')
      return false;
    *percent = data::FormatNumber(s.fizm[s.fizmod[0] - '1'], 5, 2);
    return true;
  };
  bool applied = false;
  if (s.pf_s && s.pf) {
    applied |= partner();
    applied |= mode();
  } else if (s.pf) {
    applied |= mode();
    applied |= partner();
  } else if (s.pf_s) {
    applied |= partner();
  } else {
    applied |= mode();
  }
  return applied;
}

void TET_V_INI(Runtime& rt) {
  // PR_FUNK and TET_MP are created only when missing, so the menu's current function and position
  // survive each reset.
  for (const ItemField& f : ItemFields()) AssignOrCreatePublic(rt, f.var, f.blank);
  AssignOrCreatePublic(rt, "W_AZON", Value::Char(std::string(20, ' ')));
  AssignOrCreatePublic(rt, "W_AKT_KESZ", Value::Num(0));
  AssignOrCreatePublic(rt, "W_NYILV_AR", Value::Num(0));
  AssignOrCreatePublic(rt, "MW_FOGY_AR", Value::Num(0));
  if (!rt.vars().Exists("PR_FUNK")) AssignOrCreatePublic(rt, "PR_FUNK", Value::Num(1));
  if (!rt.vars().Exists("TET_MP")) AssignOrCreatePublic(rt, "TET_MP", Value::Num(0));
}

// The return-reason label appears under the same condition that TET_V_KI uses to read the reason:
// V_ZELMOR set and document kind "2901".
void TET_KONST(Runtime& rt) {
  screen::Console& c = rt.con();
  c.SayText(14, 2, Cp("Termék AZ      :"));
  c.SayText(15, 2, Cp("Megnevezés     :"));
  c.SayText(16, 2, Cp("Aktuális készl.:"));
  if (VarFlag(rt, "T_NY_AR")) c.SayText(16, 52, Cp("Nyilv. ár :"));
  c.SayText(17, 2, Cp("Fogyasztói ár  :"));
  c.SayText(17, 37, Cp("ÁFA :"));
  c.SayText(18, 2, Cp("Engedmény      :             %              Ft"));
  c.SayText(19, 2, Cp("Mennyiség      :"));
  if (VarFlag(rt, "V_ZELMOR") && VarText(rt, "W_MNEM") == "2901")
    c.SayText(20, 2, Cp("Visszáru oka   :"));
}

// The widths cleared match what TET_V_KI shows at each place: for example, 11 for stock and
// quantity and 8 for the VAT text.
void TET_T_KI(Runtime& rt) {
  screen::Console& c = rt.con();
  c.SayText(14, 19, std::string(20, ' '));
  // The name as the item screen shows it, 60 characters: the field's 65
  // would run over the frame.
  c.SayText(15, 19, data::PadRight(VarText(rt, "W_ARUNEV").substr(0, 60), 60));
  c.SayText(16, 19, std::string(12, ' '));
  // The book price of the item no longer shown goes too.
  if (VarFlag(rt, "T_NY_AR")) c.SayText(16, 66, std::string(11, ' '));
  c.SayText(17, 19, std::string(11, ' '));
  c.SayText(17, 43, std::string(8, ' '));
  c.SayText(17, 52, Cp("Ne.fogy.ár : ") + std::string(13, ' '));
  c.SayText(18, 25, std::string(5, ' '));
  c.SayText(18, 35, std::string(10, ' '));
  c.SayText(19, 19, std::string(11, ' '));
  c.SayText(19, 32, std::string(4, ' '));
}

// The stock comes from KESZLET for warehouse W_RAKT. An article missing from ARUTOR has book price
// 0. A stock lookup that fails, or an unreadable NYILV_AR, gives false before either variable is
// assigned, so both keep their earlier values.
bool LookUpStock(Runtime& rt) {
  AreaGuard guard(rt);
  const std::string code = VarText(rt, "W_ARUKOD");
  const std::optional<double> stock = stock::AKT_KESZ(rt, "KESZLET", VarText(rt, "W_RAKT"), code);
  if (!stock) return false;
  double book = 0;
  if (SeekArticle(rt, code)) {
    // SeekArticle works inside its own area guard, so ARUTOR is selected again here to read the
    // record it found.
    rt.db().Reselect(rt.db().FindAlias("ARUTOR"));
    std::optional<Value> v = foundation::ReadField(rt, "NYILV_AR", Cp(kNotTaken));
    if (!v) return false;
    book = v->num();
  }
  AssignOrCreatePublic(rt, "W_AKT_KESZ", Value::Num(*stock));
  AssignOrCreatePublic(rt, "W_NYILV_AR", Value::Num(book));
  return true;
}

// A new item reads W_AZON (code, bar code or the start of a name), filled in advance from W_ARUKOD
// and checked by ARUKOD_ELL. Change and delete read W_ARUKOD in capitals, checked by ARUKOD_MOD
// against the stored items. False when the read ends with Esc.
bool TET_A_BE(Runtime& rt) {
  AreaGuard guard(rt);
  screen::Console& c = rt.con();
  if (int(VarNum(rt, "PR_FUNK")) == 1) {
    AssignOrCreatePublic(rt, "W_AZON", Value::Char(data::PadRight(VarText(rt, "W_ARUKOD"), 20)));
    c.Get(VarField(rt, 14, 19, "W_AZON", "XXXXXXXXXXXXXXXXXXXX", ARUKOD_ELL));
  } else {
    c.Get(VarField(rt, 14, 19, "W_ARUKOD", "!!!!!!!!!!!!!!!!!!!!", ARUKOD_MOD));
  }
  c.Read();
  return c.LastKey() != screen::kKeyEsc;
}

bool ARUKOD_ELL(Runtime& rt) {
  screen::Console& c = rt.con();
  const std::string azon = VarText(rt, "W_AZON");
  // On success BAZON_ELL leaves ARUTOR on the identified article. Its code is then copied into
  // both W_AZON (padded to 20) and W_ARUKOD.
  const bool identified = articles::BAZON_ELL(rt, azon, 4, 0, 19, 80, false);
  if (identified) {
    // Esc during identification, such as leaving a picker, refuses the field without a message.
    if (c.LastKey() == screen::kKeyEsc) return false;
    data::Engine& db = rt.db();
    std::string code;
    {
      AreaGuard guard(rt);
      db.Reselect(db.FindAlias("ARUTOR"));
      code = FieldText(rt, "ARUKOD");
    }
    AssignOrCreatePublic(rt, "W_AZON", Value::Char(data::PadRight(code, 20)));
    AssignOrCreatePublic(rt, "W_ARUKOD", Value::Char(code));
    if (!TakeArticle(rt)) return false;
    if (VatRateRefused(rt)) return false;
    if (DuplicateItem(rt)) {
      MessageUtf8(rt, " Már van ilyen TERMÉK AZONOSÍTÓ -ju tétel !");
      // Esc ends the new item and M picks the menu's change item (its key in the help). The Enters
      // go to the fields read next, the first being the identifier, which now holds this code.
      // T_ENG_ENG is switched off only until TET_V_KI restores it from OLD_ENG.
      if (VarFlag(rt, "T_GY_ELAD")) {
        AssignOrCreatePublic(rt, "T_ENG_ENG", Value::Logical(false));
        c.Stuff({screen::kKeyEsc, 'M', screen::kKeyEnter, screen::kKeyEnter});
      }
      return false;
    }
    return true;
  }
  // Nothing typed: the search choice was offered and left. A browse left
  // with ESC: the operator's own answer. Neither is an unknown article.
  const std::string typed = data::AllTrim(azon);
  if (typed.empty()) return false;
  // A text not starting with a letter was meant as a code or bar code that BAZON_ELL did not find.
  // An Esc last key means a browse was left, so no message follows.
  if (!IsLetter((unsigned char)azon[0])) {
    if (c.LastKey() != screen::kKeyEsc) UnknownArticle(rt, typed);
    return false;
  }
  // A text starting with a letter is a name fragment. K_KERES searches for it while a waiting box
  // covers the screen, and the box is taken off afterwards.
  const std::string saved = c.SaveScreen();
  c.Box(10, 30, 14, 48, VarText(rt, "KERET1"));
  c.SayText(12, 32, Cp(" Gyüjtögetek ! "));
  stock::SearchEnd end = stock::SearchEnd::kNothingFound;
  const std::string code = stock::K_KERES(rt, azon, VarText(rt, "W_RAKT"), &end);
  c.RestoreScreen(saved);
  // Only a search that found nothing is an unknown article. A search the operator left just clears
  // the field.
  if (data::AllTrim(code).empty()) {
    if (end == stock::SearchEnd::kNothingFound)
      UnknownArticle(rt, typed);
    else
      AssignOrCreatePublic(rt, "W_AZON", Value::Char(std::string(20, ' ')));
    return false;
  }
  AssignOrCreatePublic(rt, "W_AZON", Value::Char(data::PadRight(code, 20)));
  // Name and class come from ARUTOR first. TakeArticle then reads the record SeekArticle found;
  // without one, it reads whatever ARUTOR stands on.
  if (SeekArticle(rt, code)) {
    AreaGuard guard(rt);
    rt.db().Reselect(rt.db().FindAlias("ARUTOR"));
    AssignOrCreatePublic(rt, "W_ARUNEV", Value::Char(FieldText(rt, "ARUNEV").substr(0, 60)));
    AssignOrCreatePublic(rt, "W_MINKOD", Value::Char(FieldText(rt, "MIN_KOD")));
  }
  AssignOrCreatePublic(rt, "W_ARUKOD", Value::Char(data::AllTrim(code)));
  return TakeArticle(rt) && !VatRateRefused(rt);
}

// In change and delete, the code must name a stored item, and the item table is left on it.
// Otherwise the item browse of TETF_MV lets the operator choose one.
bool ARUKOD_MOD(Runtime& rt) {
  AreaGuard guard(rt);
  if (!SelectWork(rt, "W_TETF")) return false;
  if (!FindItem(rt, VarText(rt, "W_ARUKOD"))) return TETF_MV(rt);
  AssignOrCreatePublic(rt, "W_ARUNEV", Value::Char(FieldText(rt, "D_ARUNEV")));
  rt.con().SayText(15, 19, FieldText(rt, "D_ARUNEV").substr(0, 60));
  return true;
}

// The browse starts from the first item. Only Enter on a row takes that item; any other end
// refuses the field.
bool TETF_MV(Runtime& rt) {
  AreaGuard guard(rt);
  if (!SelectWork(rt, "W_TETF")) return false;
  Ensure(rt, [&] { return rt.db().GoTop(); });
  if (!stock::TETF_MEG(rt, 4, 0, 22, 79)) return false;
  if (rt.con().LastKey() != screen::kKeyEnter) return false;
  if (!SelectWork(rt, "W_TETF") || rt.db().cur().eof()) return false;
  AssignOrCreatePublic(rt, "W_ARUKOD", Value::Char(FieldText(rt, "D_ARUKOD")));
  AssignOrCreatePublic(rt, "W_ARUNEV", Value::Char(FieldText(rt, "D_ARUNEV")));
  // The chosen code is shown in the input colours, as the field would show it.
  SayIn(rt, 14, 19, VarValue(rt, "W_ARUKOD"), "W/N,N/W", "!!!!!!!!!!!!!!!!!!!!");
  rt.con().SayText(15, 19, VarText(rt, "W_ARUNEV").substr(0, 60));
  return true;
}

// Builds a temporary VARV table in area 97 from the catalogue layout, fills it with W_ARUKOD's
// price variants and lets ARVALTOZAT pick one. Any step that fails returns quietly, and W_FOGY_AR
// keeps its value.
void TERMEK_ARV(Runtime& rt) {
  AreaGuard guard(rt);
  data::Engine& db = rt.db();
  const data::TableLayout* layout = data::FindLayout("VARV");
  data::Result<std::string> name = foundation::TMPSTATION(rt, "varv");
  if (!layout || !name.ok() || !db.Select(kVariantArea).ok()) return;
  // A table still open in area 97 is closed before the structure is built.
  if (db.Used(kVariantArea)) Ensure(rt, [&] { return db.CloseArea(kVariantArea); });
  if (!foundation::INISTR(rt).ok()) return;
  for (const data::FieldDef& f : layout->fields) {
    // The structure takes the field type in lower case: 'N' gives 'n' and 'C' gives 'c'. Only
    // numeric fields pass their decimals.
    std::string type(1, char(f.type + ('a' - 'A')));
    data::Status s = f.type == 'N' ? foundation::GENSTR(rt, f.name, type, f.len, f.dec)
                                   : foundation::GENSTR(rt, f.name, type, f.len);
    if (!s.ok()) return;
  }
  std::string dos = foundation::RAM_DBF(rt, *name);
  if (!foundation::INISTR(rt, dos).ok()) return;
  db.Reselect(kVariantArea);
  if (!foundation::GuardOpen(rt, dos, [&] {
         return db.Use(dos, "VARV", data::ShareMode::kExclusive);
       }).ok())
    return;
  // Zap empties the table before the variants of this article are added.
  Ensure(rt, [&] { return db.Zap(); });
  data::Result<std::vector<articles::PriceVariant>> variants =
      articles::PriceVariants(db, VarText(rt, "W_ARUKOD"));
  db.Reselect(kVariantArea);
  if (variants.ok())
    for (const articles::PriceVariant& v : *variants) {
      Ensure(rt, [&] { return db.AppendBlank(); });
      Ensure(rt, [&] {
        return db.ReplaceMany({{"TFOGY_AR", Value::Num(v.TFOGY_AR)},
                               {"FOGY_NEV", Value::Char(v.FOGY_NEV)}});
      });
    }
  Ensure(rt, [&] { return db.GoTop(); });
  ARVALTOZAT(rt, 13, 30, 7, 50);
  Ensure(rt, [&] { return db.CloseArea(kVariantArea); });
}

// Enter takes TFOGY_AR of the chosen row, or 0 when the table is empty. Any other key puts back
// MW_FOGY_AR, the price saved before the price field. With 13, 30, 7, 50 the frame covers rows
// 13-19 and columns 30-79, and the browse the inside.
void ARVALTOZAT(Runtime& rt, int top, int left, int rows, int cols) {
  screen::Console& c = rt.con();
  data::Engine& db = rt.db();
  AreaGuard guard(rt);
  db.Reselect(kVariantArea);
  const std::string saved = c.SaveScreen();
  foundation::MU_MENU(
      rt, Cp("$0      <$1ENTER$0>-Kiválasztás             <$1ESC$0>-Kilépés  "));
  c.Box(top, left, top + rows - 1, left + cols - 1, Cp(foundation::kDoubleFrameUtf8));
  screen::BrowseSpec spec;
  spec.columns = {"TFOGY_AR", "FOGY_NEV"};
  spec.headings = {Cp("FOGY.ÁR"), Cp("MEGNEVEZÉS")};
  spec.heading_separator = Cp("═");
  Ensure(rt, [&] {
    return screen::Browse(c, db, top + 1, left + 1, top + rows - 2, left + cols - 2, spec);
  });
  if (c.LastKey() == screen::kKeyEnter) {
    db.Reselect(kVariantArea);
    AssignOrCreatePublic(rt, "W_FOGY_AR",
                         Value::Num(db.cur().eof() ? 0 : FieldValue(rt, "TFOGY_AR").num()));
  } else {
    AssignOrCreatePublic(rt, "W_FOGY_AR", Value::Num(VarNum(rt, "MW_FOGY_AR")));
  }
  c.ClearToEol(24, 0);
  c.RestoreScreen(saved);
}

// The variant picker opens only when T_TOBB_AR is set and no price is typed yet, and the screen
// under it is put back.
bool FOGY_AR_EL(Runtime& rt) {
  screen::Console& c = rt.con();
  const int key = c.LastKey();
  const std::string saved = c.SaveScreen();
  if (VarFlag(rt, "T_TOBB_AR") && VarNum(rt, "W_FOGY_AR") == 0) TERMEK_ARV(rt);
  c.RestoreScreen(saved);
  ShowPrice(rt);
  // Up leaves the field toward the previous one without the price check, so a zero price does not
  // trap the operator.
  if (key == screen::kKeyUp) return true;
  if (VarNum(rt, "W_FOGY_AR") <= 0) {
    MessageUtf8(rt, " A fogyasztói árnak nagyobbnak kell lennie nullánál !");
    return false;
  }
  ShowNet(rt);
  return true;
}

// A non-zero percent gives the amount: 10% of 2500 is 250. A percent of 0 lets the operator type
// the amount itself in its own field through GETNUM, as the help says.
bool ENGF_SZAZ_(Runtime& rt) {
  const double pct = data::ParseVal(VarText(rt, "W_ENGF_SZA"));
  if (pct < 0) {
    MessageUtf8(rt, " Negatív nem lehet !");
    return false;
  }
  if (pct != 0) {
    AssignOrCreatePublic(rt, "W_ENGF_ERT", Value::Num(VarNum(rt, "W_FOGY_AR") * pct / 100));
    rt.con().Say(18, 35, Value::Num(VarNum(rt, "W_ENGF_ERT")), "9999999.99");
    return true;
  }
  AssignOrCreatePublic(
      rt, "W_ENGF_ERT",
      Value::Num(foundation::GETNUM(rt, 18, 35, VarNum(rt, "W_ENGF_ERT"), "9999999.99")));
  return true;
}

bool MENNY_ELL(Runtime& rt) {
  if (rt.con().LastKey() == screen::kKeyUp) return true;
  return QuantityAllowed(rt);
}

// PT_NEGATIV lets stock go below zero. Class 8 skips the stock check. Other classes except 7 need
// enough stock: stock 5 and quantity 6 are refused. Class 7 checks its components instead.
bool QuantityAllowed(Runtime& rt) {
  const double qty = VarNum(rt, "W_MENNY");
  if (qty <= 0) {
    native::WMESS(rt.nat(), -1, -1, VarText(rt, "CSAK_POZ"));
    return false;
  }
  if (VarFlag(rt, "PT_NEGATIV")) return true;
  const std::string cls = VarText(rt, "W_MINKOD");
  if (cls != "7" && cls != "8") {
    if (VarNum(rt, "W_AKT_KESZ") - qty >= 0) return true;
    MessageUtf8(rt, " Negatív készletre nem lehet számlázni ! ");
    return false;
  }
  if (cls == "8") return true;
  // An article made of components: every component must stay in stock.
  AreaGuard guard(rt);
  data::Engine& db = rt.db();
  const int szolgal = db.FindAlias("SZOLGAL");
  // Without SZOLGAL open, a class 7 article passes unchecked.
  if (!szolgal) return true;
  db.Reselect(szolgal);
  const std::string code = data::PadRight(data::AllTrim(VarText(rt, "W_ARUKOD")), 20);
  std::vector<std::pair<std::string, double>> parts;
  // A soft seek, then the component rows of this article are read while ARUKOD still equals the
  // padded code.
  Ensure(rt, [&] { return db.Seek(Value::Char(code), true); });
  while (!db.cur().eof() && FieldText(rt, "ARUKOD") == code) {
    std::optional<Value> per_unit = foundation::ReadField(rt, "MENNY", Cp(kNotTaken));
    if (!per_unit) return false;
    parts.emplace_back(FieldText(rt, "ARUKOD1"), per_unit->num());
    if (!foundation::Guard(rt, [&] { return db.Skip(1); }).ok()) break;
  }
  // All component rows are read first and stock is looked up afterwards, so the stock lookups do
  // not run in the middle of the SZOLGAL scan. For example, 0.5 per unit, quantity 4 and stock 1.5
  // leave -0.5, which is refused.
  for (const auto& [part, per_unit] : parts) {
    const std::optional<double> in_stock =
        stock::AKT_KESZ(rt, "KESZLET", VarText(rt, "W_RAKT"), part);
    if (!in_stock) return false;
    if (*in_stock - qty * per_unit < 0) {
      MessageUtf8(rt, " Negatív készlete lesz valamelyik felhasznált anyagnak ! ");
      return false;
    }
  }
  return true;
}

// Fields are queued with Get and read together at the end. A step's order matters where a later
// value depends on an earlier one: the discount is computed from the price, which may come from
// the partner's price kind. With `read` false, only the display part runs.
void TET_V_KI(Runtime& rt, bool read) {
  screen::Console& c = rt.con();
  AreaGuard guard(rt);
  const bool quick_new = QuickSaleNew(rt);
  // 1. Name, stock, book price.
  c.SayText(15, 19, data::PadRight(VarText(rt, "W_ARUNEV").substr(0, 60), 60));
  c.SayText(16, 19, Fmt(VarNum(rt, "W_AKT_KESZ"), 11, 2));
  if (VarFlag(rt, "T_NY_AR")) c.SayText(16, 66, Fmt(VarNum(rt, "W_NYILV_AR"), 11, 2));
  if (!read) {
    c.Say(14, 19, VarValue(rt, "W_ARUKOD"), "!!!!!!!!!!!!!!!!!!!!");
    ShowPrice(rt);
    c.SayText(17, 43, articles::VatText(VarText(rt, "W_AFA_JEL"), VarNum(rt, "W_AFA_SZAZ")));
    ShowNet(rt);
    ShowDiscount(rt);
    c.Say(19, 19, Value::Num(VarNum(rt, "W_MENNY")), "99999999.99");
    c.Say(19, 32, VarValue(rt, "W_ME"));
    if (VarFlag(rt, "V_ZELMOR") && VarText(rt, "W_MNEM") == "2901")
      c.Say(20, 19, VarValue(rt, "PR_VISSZAR"));
    return;
  }
  // 2. The partner's price kind.
  if (VarFlag(rt, "T_PART_AR")) {
    double price = 0;
    data::Result<bool> found =
        articles::PartnerPrice(rt.db(), VarText(rt, "W_PARTN"), VarText(rt, "W_ARUKOD"), &price);
    if (found.ok() && *found) AssignOrCreatePublic(rt, "W_FOGY_AR", Value::Num(price));
  }
  // 3. The price field.
  AssignOrCreatePublic(rt, "MW_FOGY_AR", Value::Num(VarNum(rt, "W_FOGY_AR")));
  if (!quick_new && VarFlag(rt, "T_AR_VALT"))
    c.Get(VarField(rt, 17, 19, "W_FOGY_AR", "99999999.99", FOGY_AR_EL));
  else
    ShowPrice(rt);
  // 4. VAT and net price.
  c.SayText(17, 43, articles::VatText(VarText(rt, "W_AFA_JEL"), VarNum(rt, "W_AFA_SZAZ")));
  ShowNet(rt);
  // 5. The discount sources.
  DiscountSources s;
  s.pf_s = VarFlag(rt, "T_ENG_PF_S");
  s.pf = VarFlag(rt, "T_ENG_PF");
  s.part_eng = VarFlag(rt, "T_PART_ENG");
  s.fizm_eng = VarFlag(rt, "T_FIZM_ENG");
  if (s.part_eng) s.partner = PartnerDiscount(rt);
  s.fizmod = data::AllTrim(VarText(rt, "W_FIZMOD"));
  // T_FIZM_E1 to T_FIZM_E9 go to fizm[0] to fizm[8].
  for (int i = 0; i < 9; ++i) s.fizm[i] = VarNum(rt, "T_FIZM_E" + std::to_string(i + 1));
  std::string pct = VarText(rt, "W_ENGF_SZA");
  // Only when a source applied are the percent and its amount replaced. Otherwise the percent
  // already in W_ENGF_SZA stays.
  if (ApplyDiscount(s, &pct)) {
    AssignOrCreatePublic(rt, "W_ENGF_SZA", Value::Char(pct));
    AssignOrCreatePublic(rt, "W_ENGF_ERT", Value::Num(DiscountAmount(rt)));
  }
  ShowDiscount(rt);
  // 6. The discount field.
  if (VarFlag(rt, "T_ENG_ENG") && !quick_new) {
    c.Get(VarField(rt, 18, 25, "W_ENGF_SZA", "99.99", ENGF_SZAZ_));
  } else {
    AssignOrCreatePublic(rt, "W_ENGF_ERT", Value::Num(DiscountAmount(rt)));
    ShowDiscount(rt);
  }
  // T_ENG_ENG is put back from OLD_ENG after every item. ARUKOD_ELL's switching it off for a
  // quick-sale duplicate lasts for one item.
  AssignOrCreatePublic(rt, "T_ENG_ENG", VarValue(rt, "OLD_ENG"));
  // 7. Quantity.
  if (quick_new) {
    AssignOrCreatePublic(rt, "W_MENNY", Value::Num(1));
    c.Say(19, 19, Value::Num(1), "99999999.99");
  } else {
    c.Get(VarField(rt, 19, 19, "W_MENNY", "99999999.99", MENNY_ELL));
  }
  c.Say(19, 32, VarValue(rt, "W_ME"));
  // 8. The return reason.
  if (VarFlag(rt, "V_ZELMOR") && VarText(rt, "W_MNEM") == "2901") {
    // The first Read here also reads every field queued above, together with the reason. Later
    // passes read only the reason, until a valid code or Esc.
    for (;;) {
      c.Get(VarField(rt, 20, 19, "PR_VISSZAR", "99", nullptr));
      c.Read();
      if (c.LastKey() == screen::kKeyEsc) {
        AssignOrCreatePublic(rt, "PR_VISSZAR", Value::Char("  "));
        break;
      }
      std::string code = data::AllTrim(VarText(rt, "PR_VISSZAR"));
      // The code is padded to two digits with leading zeros: "5" becomes "05". KOD_ELL then checks
      // it as code kind "05".
      code = std::string(code.size() < 2 ? 2 - code.size() : 0, '0') + code;
      std::string name;
      bool valid = false;
      KOD_ELL(rt, "05", "00", Cp("visszáru oka"), code, name, valid);
      if (valid) {
        AssignOrCreatePublic(rt, "PR_VISSZAR", Value::Char(code));
        SayIn(rt, 20, 19, Value::Char(code), foundation::kInputColour);
        c.SayText(20, 32, data::PadRight(name, 14));
        break;
      }
      c.SayText(20, 32, std::string(14, ' '));
    }
  } else if (c.pending_gets() > 0) {
    c.Read();
  }
}

// All values are checked against their fields first, so a too wide one stores nothing.
bool TETF_BE(Runtime& rt) {
  const Values values = ItemValues(rt);
  return ItemValuesFit(rt, values) && WriteItem(rt, values);
}

// PR_VISSZAR is not taken from the table, so the return reason variable keeps its value. Every
// field is checked as readable before any variable is assigned, so a failure changes nothing.
bool TETF_BOL(Runtime& rt) {
  std::vector<std::string> fields;
  for (const ItemField& f : ItemFields())
    if (f.var != "PR_VISSZAR") fields.push_back(f.field);
  if (!foundation::FieldsReadable(rt, fields, Cp(kNotTaken))) return false;
  for (const ItemField& f : ItemFields())
    if (f.var != "PR_VISSZAR") AssignOrCreatePublic(rt, f.var, FieldValue(rt, f.field));
  return true;
}

// Loops until an item is stored or the values are left. Each failure goes back to the values with
// the item still on screen.
void TET_FELV(Runtime& rt) {
  foundation::MU_FUNC(rt, Cp(" Tétel felvitel "));
  TET_V_INI(rt);
  for (;;) {
    if (ValueLoop(rt, false) != "I") return;
    AreaGuard guard(rt);
    if (!SelectWork(rt, "W_TETF")) return;
    // Checked before the append, so a refused item leaves no blank record.
    const Values values = ItemValues(rt);
    if (!ItemValuesFit(rt, values)) continue;
    // A failed write leaves the item on the screen, for another try.
    if (!foundation::AppendRecord(rt, Cp("A tétel nem került tárolásra. "))) continue;
    if (!WriteItem(rt, values)) {
      // The record added for it goes; the item stays on the screen.
      Ensure(rt, [&] { return rt.db().Delete(); });
      Ensure(rt, [&] { return rt.db().Commit(); });
      continue;
    }
    // In quick sale, the queued Enter picks adding again from the menu, ready for the next scan.
    if (VarFlag(rt, "T_GY_ELAD")) rt.con().Stuff({screen::kKeyEnter});
    return;
  }
}

void TET_MOD(Runtime& rt) {
  foundation::MU_FUNC(rt, Cp(" Tétel módosítás "));
  if (NoRecordAtAll(rt)) {
    MessageUtf8(rt, " Nincs mit módosítani !");
    return;
  }
  // TET_A_BE leaves the item table on the chosen item. Its stored values and stock are loaded
  // before the value loop, which skips the identifier.
  if (!TET_A_BE(rt)) return;
  {
    AreaGuard guard(rt);
    if (!SelectWork(rt, "W_TETF") || rt.db().cur().eof() || !TETF_BOL(rt)) return;
  }
  if (!LookUpStock(rt)) return;
  if (ValueLoop(rt, true) != "I") return;
  AreaGuard guard(rt);
  if (SelectWork(rt, "W_TETF") && !rt.db().cur().eof()) {
    // The record the item was read from is overwritten in place.
    while (!TETF_BE(rt)) {
      // A value too wide or a failed write: back to the values, the item
      // stays as it was on disk.
      if (ValueLoop(rt, true) != "I") return;
      if (!SelectWork(rt, "W_TETF")) return;
    }
  }
}

void TET_TORL(Runtime& rt) {
  foundation::MU_FUNC(rt, Cp(" Tétel törlés "));
  if (NoRecordAtAll(rt)) {
    MessageUtf8(rt, " Nincs mit törölni !");
    return;
  }
  if (!TET_A_BE(rt)) return;
  AreaGuard guard(rt);
  data::Engine& db = rt.db();
  // The item is shown read-only with its stock before the question.
  if (!SelectWork(rt, "W_TETF") || db.cur().eof() || !TETF_BOL(rt) || !LookUpStock(rt)) return;
  TET_V_KI(rt, false);
  if (!foundation::G_WCASE_TF(rt, -1, -1, false, Cp(" Törölhető ?"))) return;
  if (!SelectWork(rt, "W_TETF")) return;
  // The code is read before the deletion, to find the item's PR_INFO record.
  const std::string code = FieldText(rt, "D_ARUKOD");
  Ensure(rt, [&] { return db.Delete(); });
  Ensure(rt, [&] { return db.Commit(); });
  if (SelectWork(rt, "PR_INFO")) {
    Ensure(rt, [&] { return db.Seek(Value::Char(code), false); });
    if (db.cur().found()) {
      Ensure(rt, [&] { return db.Delete(); });
      // Pack removes the deleted PR_INFO record from the file.
      Ensure(rt, [&] { return db.Pack(); });
    }
  }
  if (!SelectWork(rt, "W_TETF")) return;
  Ensure(rt, [&] { return db.GoTop(); });
  // After a deletion, the first remaining item is shown. With none left, the screen and variables
  // go blank.
  if (db.cur().eof()) {
    TET_V_INI(rt);
    TET_T_KI(rt);
  } else if (TETF_BOL(rt) && LookUpStock(rt)) {
    TET_V_KI(rt, false);
  }
}

void TET_KERESG(Runtime& rt) {
  foundation::MU_FUNC(rt, Cp(" Tétel végignéz "));
  AreaGuard guard(rt);
  data::Engine& db = rt.db();
  if (!SelectWork(rt, "W_TETF")) return;
  // The position is saved first so that a browse left without a choice can return to it.
  const foundation::TablePlace back = foundation::PlaceOf(db, db.current());
  Ensure(rt, [&] { return db.GoTop(); });
  // The browse's own result adds nothing: ENTER on a row is what counts.
  if (!stock::TETF_MEG(rt, 4, 0, 22, 79) || !SelectWork(rt, "W_TETF") ||
      rt.con().LastKey() != screen::kKeyEnter || db.cur().eof()) {
    // A recno of 0 means there was no position to return to.
    if (back.recno && SelectWork(rt, "W_TETF")) foundation::PutBack(rt, back);
    return;
  }
  if (!TETF_BOL(rt) || !LookUpStock(rt)) return;
  TET_V_KI(rt, false);
}

// In the screen's code page. The $ marks are the markup native::ScreenKeyHelp reads.
const std::string& ItemKeyHelp() {
  static const std::string text =
      Cp("SÚGÓ: TÉTELEK;;"
         "$6Enter$         mező rendben, tovább;"
         "$6\x18 \x19$           előző, következő mező vagy menüpont;"
         "$6Termék AZ$     kód, vonalkód, vagy betűvel kezdve névrészlet;"
         "$6Enter üresen$  Termék AZ-nál: keresés a törzsben, vonalkódban;"
         "$6Engedmény 0$   % helyett az engedmény összege írható be;"
         "$6Esc$           mezőben: vissza a menübe tárolás nélkül;"
         "$6F M T V S$     menüpont: Felvitel, Módosítás, Törlés,;"
         "              Végignézés, Számlafej menü;"
         "$6Esc$           menüben: vissza a számlafejhez;");
  return text;
}

// Runs until Esc (choice 0) or the header item (5). Each pass works out FIZETENDO from the stored
// items and shows the payable box. Choices 1-3 also set PR_FUNK, while browsing keeps the last
// one.
void TETEL_FELD(Runtime& rt) {
  screen::Console& c = rt.con();
  // Held for the whole menu, so F1 shows the item keys while it runs.
  native::ScreenKeyHelp help(rt.nat(), ItemKeyHelp());
  TET_KONST(rt);
  // With TET_MP at 0, the quick-sale list stays off until a first choice.
  AssignOrCreatePublic(rt, "TET_MP", Value::Num(0));
  for (;;) {
    foundation::MU_FUNC(rt, Cp(" Tétel adatok karbantartása menü "));
    AssignOrCreatePublic(rt, "FIZETENDO", Value::Num(FizetendoFromItems(rt)));
    ShowPayable(rt);
    // The list shows the items as stored now: after a change or a deletion
    // too, not only after a new item.
    const int last = int(VarNum(rt, "TET_MP"));
    // The list is shown only after add, change or delete in quick-sale mode.
    if (last >= 1 && last <= 3 && VarFlag(rt, "T_GY_ELAD")) QuickSaleList(rt);
    c.ClearToEol(23, 0);
    c.Prompt(23, 1, "Felvitel");
    c.Prompt(23, 17, Cp("Módosítás"));
    c.Prompt(23, 35, Cp("Törlés"));
    c.Prompt(23, 50, Cp("Végignézés"));
    c.Prompt(23, 65, Cp("Számlafej menü"));
    const int choice = c.MenuTo(int(VarNum(rt, "TET_MP")));
    if (choice == 0 || choice == 5) return;
    AssignOrCreatePublic(rt, "TET_MP", Value::Num(choice));
    if (choice <= 3) AssignOrCreatePublic(rt, "PR_FUNK", Value::Num(choice));
    switch (choice) {
      case 1: TET_FELV(rt); break;
      case 2: TET_MOD(rt); break;
      case 3: TET_TORL(rt); break;
      default: TET_KERESG(rt); break;
    }
  }
}

// Procedures give NIL and checks give their logical result. TET_V_KI reads unless given a logical
// false. ARVALTOZAT needs four numbers and otherwise gives an invalid-argument error. Every
// registered routine holds `rt` by reference.
void RegisterItemRoutines(Runtime& rt, data::RoutineRegistry& registry) {
  using Proc = void (*)(Runtime&);
  const std::pair<const char*, Proc> procs[] = {
      {"TETEL_FELD", TETEL_FELD}, {"TET_V_INI", TET_V_INI},   {"TET_KONST", TET_KONST},
      {"TET_T_KI", TET_T_KI},     {"TERMEK_ARV", TERMEK_ARV}, {"TET_FELV", TET_FELV},
      {"TET_MOD", TET_MOD},       {"TET_TORL", TET_TORL},     {"TET_KERESG", TET_KERESG}};
  for (const auto& [name, fn] : procs) {
    registry.Register(name, [&rt, fn](std::vector<Value>&) -> data::Result<Value> {
      fn(rt);
      return Value();
    });
  }
  using Check = bool (*)(Runtime&);
  const std::pair<const char*, Check> checks[] = {
      {"TET_A_BE", TET_A_BE},     {"TETF_BE", TETF_BE},       {"TETF_BOL", TETF_BOL},
      {"ARUKOD_ELL", ARUKOD_ELL}, {"ARUKOD_MOD", ARUKOD_MOD}, {"TETF_MV", TETF_MV},
      {"FOGY_AR_EL", FOGY_AR_EL}, {"ENGF_SZAZ_", ENGF_SZAZ_}, {"MENNY_ELL", MENNY_ELL}};
  for (const auto& [name, fn] : checks)
    registry.Register(name, [&rt, fn](std::vector<Value>&) -> data::Result<Value> {
      return Value::Logical(fn(rt));
    });
  registry.Register("TET_V_KI", [&rt](std::vector<Value>& a) -> data::Result<Value> {
    TET_V_KI(rt, a.empty() || !a[0].is_logical() || a[0].logical());
    return Value();
  });
  registry.Register("ARVALTOZAT", [&rt](std::vector<Value>& a) -> data::Result<Value> {
    if (a.size() < 4)
      return data::MakeError(data::ErrorKind::kInvalidArgument,
                             "ARVALTOZAT: row, column, rows and columns are needed");
    ARVALTOZAT(rt, int(a[0].num()), int(a[1].num()), int(a[2].num()), int(a[3].num()));
    return Value();
  });
}

}  // namespace qnb::invoice
