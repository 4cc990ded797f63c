/*
 * Asks, while an invoice is being posted, for the original invoice that a modifying invoice refers
 * to, and records it in the header work table. AskOriginalInvoice offers the number the header
 * already holds, pads what is typed with OriginalNumber, and looks it up in SZLAF by warehouse
 * plus number with FindOriginalInvoice. It then judges the result with CheckOriginal: another
 * buyer's invoice or a return invoice is refused, and an unknown number must be confirmed. An
 * accepted number and its date go to D_HIV_BIZ/D_HIV_DAT and W_HIV_BIZ/W_HIV_DAT. The saved screen
 * is restored on every exit.
 */
#include "invoice/original_invoice.h"

#include <utility>
#include <vector>

#include "data/codepage.h"
#include "foundation/errors.h"
#include "foundation/fields.h"
#include "foundation/messages.h"
#include "foundation/netuse.h"
#include "foundation/shell_frame.h"
#include "foundation/table_place.h"
#include "foundation/vars.h"
#include "invoice/header.h"
#include "print/forms.h"
#include "screen/console.h"
#include "screen/keys.h"
#include "stock/stock_records.h"

namespace qnb::invoice {

using data::Cp;
using data::Value;
using foundation::AssignOrCreatePublic;
using foundation::Guard;
using foundation::MessageCp852;

namespace {

// The box of the question, inside the area the posting saved (rows 13-21).
constexpr int kTop = 14, kLeft = 14, kBottom = 18, kRight = 65;
constexpr int kFieldRow = 16, kFieldCol = 42;

// Uses the text of KERET2 when that variable exists, otherwise a built-in double-line frame.
std::string Frame(Runtime& rt) {
  const std::string* k = foundation::FindVarText(rt, "KERET2");
  return k ? *k : Cp("╔═╗║╝═╚║ ");
}

// The number and date taken into the header work table and its variables.
bool StoreInHeader(Runtime& rt, const std::string& number, int32_t date) {
  // Writes only the first record of W_FEJF. It gives false when there is no such record or the
  // store fails, and then the publics are left untouched.
  foundation::AreaGuard keep(rt);
  if (!SelectWork(rt, "W_FEJF") || !Guard(rt, [&] { return rt.db().GoTop(); }).ok() ||
      rt.db().cur().eof())
    return false;
  const foundation::FieldValues values = {{"D_HIV_BIZ", Value::Char(number)},
                                          {"D_HIV_DAT", Value::Date(date)}};
  if (!foundation::StoreRecord(rt, values, Cp("A számla nem került könyvelésre. "))) return false;
  AssignOrCreatePublic(rt, "W_HIV_BIZ", Value::Char(number));
  AssignOrCreatePublic(rt, "W_HIV_DAT", Value::Date(date));
  return true;
}

// The number the header holds already (a posting asked before and
// refused), offered again.
std::string HeaderNumber(Runtime& rt) {
  // Gives eight blanks when there is no header record or the field cannot be read.
  foundation::AreaGuard keep(rt);
  if (!SelectWork(rt, "W_FEJF") || !Guard(rt, [&] { return rt.db().GoTop(); }).ok() ||
      rt.db().cur().eof())
    return std::string(8, ' ');
  foundation::RecordReader head(rt);
  const std::string number = head.Text("D_HIV_BIZ");
  return head.ok() ? data::PadRight(number, 8) : std::string(8, ' ');
}

}  // namespace

OriginalCheck CheckOriginal(const OriginalInvoice& o, std::string_view partner) {
  // The order of the checks matters: a return invoice is refused before the buyers are compared.
  // Both partner codes are compared without trailing blanks.
  if (!o.found) return OriginalCheck::kUnknown;
  if (print::IsReturnInvoiceCode(data::RTrim(o.mnem))) return OriginalCheck::kReturn;
  if (data::RTrim(o.partner) != data::RTrim(partner)) return OriginalCheck::kOtherBuyer;
  return OriginalCheck::kTaken;
}

std::string OriginalNumber(std::string_view typed) {
  const std::string t = data::AllTrim(typed);
  if (t.empty()) return t;
  // Example: "123" becomes "00000123". Input of eight or more characters is kept as typed, and
  // blank input stays empty.
  return t.size() >= 8 ? t : std::string(8 - t.size(), '0') + t;
}

std::optional<OriginalInvoice> FindOriginalInvoice(Runtime& rt, std::string_view raktar,
                                                   std::string_view number) {
  foundation::AreaGuard keep(rt);
  // The table is opened in an area of its own and closed below, whatever the seek gave.
  if (!foundation::FILE_USE(rt, "", "SZLAF", "*", false)) return std::nullopt;
  const int area = rt.db().current();
  OriginalInvoice o;
  bool read = false;
  stock::OrderByKey(rt, "raktar+biz_szam");
  // The key follows the raktar+biz_szam order, e.g. "01" + "00000123".
  const std::string key = data::PadRight(raktar, 2) + data::PadRight(number, 8);
  if (Guard(rt, [&] { return rt.db().Seek(Value::Char(key), false); }).ok()) {
    read = true;
    if (rt.db().cur().found() && !rt.db().cur().eof()) {
      foundation::RecordReader rec(rt);
      o.found = true;
      o.mnem = rec.Text("MNEM");
      o.partner = rec.Text("PARTNER");
      o.date = rec.Date("BIZ_DAT");
      // A failed field read turns the whole lookup into nullopt. A number that is simply absent
      // instead gives found == false.
      read = rec.Report();
    }
  }
  foundation::VI_CLOSE(rt, area);
  if (!read) return std::nullopt;
  return o;
}

bool AskOriginalInvoice(Runtime& rt, std::string_view raktar, std::string_view partner) {
  screen::Console& c = rt.con();
  const std::string saved = c.SaveScreen();
  Value typed = Value::Char(HeaderNumber(rt));
  bool taken = false;
  for (;;) {
    c.Box(kTop, kLeft, kBottom, kRight, Frame(rt));
    c.SayText(kTop + 1, kLeft + 2, Cp("Módosító számla: az eredeti számlát kérem !"));
    c.SayText(kFieldRow, kLeft + 2, Cp("Az eredeti számla száma : "));
    c.SayText(kBottom - 1, kLeft + 2, Cp("ESC: a számla nem kerül könyvelésre"));
    c.Get(screen::GetField::Bound(kFieldRow, kFieldCol, &typed, "@K 99999999"));
    const screen::ReadResult r = c.Read();
    if (r.last_key == screen::kKeyEsc) break;
    const std::string number = OriginalNumber(typed.str());
    if (number.empty()) {
      foundation::MessageUtf8(rt, " Kitöltése kötelező !");
      continue;
    }
    // Storing the padded form makes the field show it when the question is asked again.
    typed = Value::Char(number);
    const std::optional<OriginalInvoice> o = FindOriginalInvoice(rt, raktar, number);
    // A failed lookup ends the question without storing, so taken stays false.
    if (!o) break;
    const std::string says = Cp(" A(z) ") + number + Cp(" számú számla ");
    switch (CheckOriginal(*o, partner)) {
      case OriginalCheck::kOtherBuyer:
        MessageCp852(rt, says + Cp("más vevőé (") + data::RTrim(o->partner) + ") ! ");
        continue;
      case OriginalCheck::kReturn:
        MessageCp852(rt, says + Cp("maga is visszáru (") + data::RTrim(o->mnem) +
                             Cp("), nem lehet eredeti ! "));
        continue;
      case OriginalCheck::kUnknown:
        // If the user declines, the number is asked again. If the user confirms, the number is
        // stored with the date of the unfound record.
        if (!foundation::G_WCASE_TF(rt, -1, -1, false,
                                    says + Cp("nincs a számlák között. Mégis ez az eredeti ? ")))
          continue;
        break;
      case OriginalCheck::kTaken:
        break;
    }
    // After a store attempt the loop always ends, and its result is what the caller gets.
    taken = StoreInHeader(rt, number, o->date);
    break;
  }
  c.RestoreScreen(saved);
  return taken;
}

}  // namespace qnb::invoice
