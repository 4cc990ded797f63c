/*
 * Gathers everything an invoice form prints before printing starts, and supplies the small number
 * and text formatters the forms share. FormReader wraps every field read: the first failure is
 * kept as a code page 852 message, and later reads return defaults. ReadInvoice checks both tables
 * with NeedTable and reads the invoice's top record and every movement line. It then fills in the
 * buyer, the payment name and the article data through LookUp, whose guards put the looked-up
 * table and the selection back. Callers test rd.failed() afterwards and call Tell() to show the
 * message.
 */
#include "print/form_data.h"

#include <cmath>

#include "articles/cash_rounding.h"
#include "data/codepage.h"
#include "data/engine.h"
#include "data/value.h"
#include "foundation/errors.h"
#include "foundation/messages.h"
#include "foundation/strings.h"
#include "foundation/table_place.h"
#include "foundation/vars.h"
#include "print/forms.h"
#include "print/literal.h"
#include "screen/picture.h"

namespace qnb::print::internal {

using data::Cp;
using data::Value;
using foundation::VarText;

// ---- Reading -------------------------------------------------------------------

namespace {

// Any type other than 'C', 'N' or 'D' is named as logical, matching Read's default branch, which
// stores into a bool.
const char* TypeName(char type) {
  switch (type) {
    case 'C':
      return "karakteres";
    case 'N':
      return "numerikus";
    case 'D':
      return "dátum";
    default:
      return "logikai";
  }
}

}  // namespace

// `out` must point to the type that matches `type`: std::string for 'C', double for 'N', int32_t
// for 'D', and bool otherwise. Once a failure is stored, every later read returns false without
// touching the table, and `out` keeps the caller's default.
bool FormReader::Read(int area, std::string_view field, char type, void* out) {
  if (failed()) return false;
  data::Area& a = rt_.db().area(area);
  const std::string where = Literal(a.alias()) + Cp(" állomány ") + std::to_string(a.recno()) +
                            Cp(". rekordjának ") + std::string(field) + Cp(" mezője");
  data::Result<Value> v = a.Get(field);
  if (!v.ok()) {
    Fail(Cp(" Nem olvasható a(z) ") + where + " !;" + Literal(v.error().message));
    return false;
  }
  // A stored value of another type is refused rather than converted, so a numeric field read as
  // text stops the form instead of printing something.
  if (char(v->type()) != type) {
    Fail(Cp(" Nem olvasható a(z) ") + where + " !;" +
         Cp(std::string("(nem ") + TypeName(type) + ")"));
    return false;
  }
  switch (type) {
    case 'C':
      *static_cast<std::string*>(out) = v->str();
      break;
    case 'N':
      *static_cast<double*>(out) = v->num();
      break;
    case 'D':
      *static_cast<int32_t*>(out) = v->date();
      break;
    default:
      *static_cast<bool*>(out) = v->logical();
      break;
  }
  return true;
}

// Each accessor seeds its result with the empty value and ignores Read's result. The default
// survives a failed read because Read writes `out` only on success.
std::string FormReader::Text(int area, std::string_view field) {
  std::string s;
  Read(area, field, 'C', &s);
  return s;
}
double FormReader::Num(int area, std::string_view field) {
  double d = 0;
  Read(area, field, 'N', &d);
  return d;
}
int32_t FormReader::Date(int area, std::string_view field) {
  int32_t d = data::kEmptyDate;
  Read(area, field, 'D', &d);
  return d;
}
bool FormReader::Logical(int area, std::string_view field) {
  bool b = false;
  Read(area, field, 'L', &b);
  return b;
}

// Later failures are dropped, so the message names the first field or table that stopped the form.
void FormReader::Fail(std::string cp852) {
  if (failure_.empty()) failure_ = std::move(cp852);
}

void FormReader::Tell() {
  if (failed()) foundation::MessageCp852(rt_, failure_);
}

// For example, " c:\data\szla.dbf " is trimmed, loses everything up to the last backslash, slash
// or colon ("szla.dbf"), is cut at the first dot ("szla") and is looked up as "SZLA". A name that
// reduces to nothing gives 0 without a lookup.
int TableArea(Runtime& rt, std::string_view name) {
  std::string alias = data::AllTrim(name);
  size_t slash = alias.find_last_of("\\/:");
  if (slash != std::string::npos) alias.erase(0, slash + 1);
  size_t dot = alias.find('.');
  if (dot != std::string::npos) alias.erase(dot);
  if (alias.empty()) return 0;
  return rt.db().FindAlias(data::AsciiUpper(alias));
}

// The message shows the whole trimmed name in upper case, path and extension included, not the
// derived alias.
int NeedTable(Runtime& rt, FormReader& rd, std::string_view name) {
  const int area = TableArea(rt, name);
  if (area == 0)
    rd.Fail(Cp(" A(z) ") + Literal(data::AsciiUpper(data::AllTrim(name))) +
            Cp(" állomány nincs megnyitva !"));
  return area;
}

bool LookUp(Runtime& rt, std::string_view alias, std::string_view index_key, const std::string& key,
            const std::function<void(int area)>& read) {
  const int area = rt.db().FindAlias(alias);
  if (area == 0) return false;
  data::Engine& db = rt.db();
  // PlaceGuard is taken after Reselect, so it captures the looked-up table's place. Being
  // destroyed first, it is undone before AreaGuard restores the caller's selected area.
  foundation::AreaGuard selected(rt);
  db.Reselect(area);
  foundation::PlaceGuard place(rt);
  data::Area& a = db.cur();
  // Defaults to the first index, or to 0 when the table has none. An index whose key expression
  // matches `index_key` case-insensitively replaces the default.
  int order = a.index_count() > 0 ? 1 : 0;
  for (int i = 1; i <= a.index_count(); ++i) {
    if (data::AsciiLower(a.IndexKey(i)) == data::AsciiLower(index_key)) {
      order = i;
      break;
    }
  }
  // A failing SetOrder or Seek is handed to foundation::Guard and counts as not found; `read` is
  // then never called.
  if (!foundation::Guard(rt, [&] { return db.SetOrder(order); }).ok()) return false;
  if (!foundation::Guard(rt, [&] { return db.Seek(Value::Char(key), false); }).ok()) return false;
  if (!db.cur().found()) return false;
  read(area);
  return true;
}

// ---- The invoice -------------------------------------------------------------------

namespace {

// After trailing blanks are removed, the codes "xxxx" and "****" mark a buyer typed in at posting,
// whose data sit in WW_ variables instead of PARTNER.
bool OneOffBuyer(std::string_view code) {
  const std::string c = data::RTrim(code);
  return c == "xxxx" || c == "****";
}

}  // namespace

bool ReadInvoice(Runtime& rt, FormReader& rd, std::string_view invoice_table,
                 std::string_view movement_table, InvoiceData* out) {
  const int inv = NeedTable(rt, rd, invoice_table);
  // The movement table is checked only when the invoice table is open, so at most one "not open"
  // failure is raised.
  const int mov = inv ? NeedTable(rt, rd, movement_table) : 0;
  if (rd.failed()) return false;
  data::Engine& db = rt.db();
  // The caller's selected area is restored on both early exits and after the line loop; the later
  // lookups restore it through their own guards.
  const int selected = db.current();

  // The invoice record.
  db.Reselect(inv);
  // Only the top record is used as the invoice. An empty table stops the form with its own
  // message.
  foundation::Ensure(rt, [&] { return db.GoTop(); });
  if (db.cur().eof()) {
    rd.Fail(Cp(" Üres a(z) ") + Literal(db.cur().alias()) + Cp(" számla állomány !"));
    db.Reselect(selected);
    return false;
  }
  InvoiceHead& h = out->head;
  h.mnem = rd.Text(inv, "MNEM");
  // Only returns read HIV_BIZ and HIVBIZ_DAT, so a table without those fields fails only for
  // returns.
  out->modifying = IsReturnInvoiceCode(h.mnem);
  if (out->modifying) {
    h.hiv_biz = rd.Text(inv, "HIV_BIZ");
    h.hivbiz_dat = rd.Date(inv, "HIVBIZ_DAT");
  }
  h.partner = rd.Text(inv, "PARTNER");
  h.fizmod = rd.Text(inv, "FIZMOD");
  h.fizhi = rd.Date(inv, "FIZHI");
  h.biz_dat = rd.Date(inv, "BIZ_DAT");
  h.raktar = rd.Text(inv, "RAKTAR");
  h.biz_szam = rd.Text(inv, "BIZ_SZAM");
  h.aruert = rd.Num(inv, "ARUERT");
  h.eng_ert = rd.Num(inv, "ENG_ERT");
  h.aruafa = rd.Num(inv, "ARUAFA");
  h.fizossz = rd.Num(inv, "FIZOSSZ");
  h.adoalm = rd.Num(inv, "ADOALM");
  // ADOAL1..ADOAL5 and ADO1..ADO5 fill slots 0..4 of the two arrays.
  for (int n = 1; n <= 5; ++n) {
    h.adoal[size_t(n - 1)] = rd.Num(inv, "ADOAL" + std::to_string(n));
    h.ado[size_t(n - 1)] = rd.Num(inv, "ADO" + std::to_string(n));
  }

  // The lines, from the top in the table's order.
  db.Reselect(mov);
  foundation::Ensure(rt, [&] { return db.GoTop(); });
  // A line whose read fails is still appended, but the loop stops before the next line and the
  // function returns false once the selection is restored.
  while (!db.cur().eof() && !rd.failed()) {
    InvoiceLine l;
    l.arukod = rd.Text(mov, "ARUKOD");
    l.menny = rd.Num(mov, "MENNY");
    l.nfogy_ar = rd.Num(mov, "NFOGY_AR");
    l.e_f_ert = rd.Num(mov, "E_F_ERT");
    l.afa_szaz = rd.Num(mov, "AFA_SZAZ");
    l.afa_jel = rd.Text(mov, "AFA_JEL");
    if (out->modifying) l.visszaruok = rd.Text(mov, "VISSZARUOK");
    out->lines.push_back(std::move(l));
    db.Reselect(mov);
    foundation::Ensure(rt, [&] { return db.Skip(1); });
  }
  db.Reselect(selected);
  if (rd.failed()) return false;

  // The buyer.
  Buyer& b = out->buyer;
  if (OneOffBuyer(h.partner)) {
    b.name = VarText(rt, "WW_VEVO_NE");
    b.name2 = VarText(rt, "WW_VEVO1_N");
    b.postcode = VarText(rt, "WW_VEVO_IR");
    b.town = VarText(rt, "WW_VEVO_VA");
    b.street = VarText(rt, "WW_VEVO_UT");
    b.tax = VarText(rt, "WW_VEVO_AD");
    b.tax_eu = VarText(rt, "WW_V_ADO_E");
  } else {
    (void)LookUp(rt, "PARTNER", "partkod", h.partner, [&](int a) {
      b.name = rd.Text(a, "PARTNEV");
      b.name2 = rd.Text(a, "PARTNEV1");
      b.postcode = rd.Text(a, "IR_SZAM");
      b.town = rd.Text(a, "HELYSEG");
      b.street = rd.Text(a, "UTCA_HSZ");
      b.tax = rd.Text(a, "ADOIG_SZ");
      b.tax_eu = rd.Text(a, "ADOSZAM_EU");
    });
  }
  // PadTo never cuts, so a longer stored value prints in full, while a buyer not found in PARTNER
  // prints blanks of the documented widths.
  b.name = PadTo(b.name, 30);
  b.name2 = PadTo(b.name2, 30);
  b.postcode = PadTo(b.postcode, 4);
  b.town = PadTo(b.town, 30);
  b.street = PadTo(b.street, 30);
  b.tax = PadTo(b.tax, 11);
  b.tax_eu = PadTo(b.tax_eu, 20);

  // The payment mode's name.
  (void)LookUp(rt, "KOD", "szotarkod+kod", "02000" + h.fizmod,
               [&](int a) { out->payment_name = rd.Text(a, "MEGNEVEZES"); });
  // Becomes 30 blanks when the KOD lookup finds nothing.
  out->payment_name = PadTo(out->payment_name, 30);

  // The articles.
  for (InvoiceLine& l : out->lines) {
    // After a failed read, the remaining lines are left unread and unpadded; the function returns
    // false in that case.
    if (rd.failed()) break;
    (void)LookUp(rt, "ARUTOR", "arukod", l.arukod, [&](int a) {
      l.name = rd.Text(a, "ARUNEV");
      l.foreign = rd.Text(a, "IDNEV");
      l.unit = rd.Text(a, "ME");
      const std::string min_kod = rd.Text(a, "MIN_KOD");
      // Only a MIN_KOD exactly equal to "7" or "8" takes the tariff from SZJ; any other value,
      // padded ones included, takes it from VTSZ.
      l.tariff = rd.Text(a, min_kod == "7" || min_kod == "8" ? "SZJ" : "VTSZ");
    });
    // Unlike PadTo, Pad cuts, so these columns never exceed 65, 35, 4 and 10 characters.
    l.name = Pad(l.name, 65);
    l.foreign = Pad(l.foreign, 35);
    l.unit = Pad(l.unit, 4);
    l.tariff = Pad(l.tariff, 10);
  }

  // The return reasons' names, as the item screen shows them.
  if (out->modifying && foundation::VarFlag(rt, "V_ZELMOR")) {
    for (InvoiceLine& l : out->lines) {
      if (rd.failed()) break;
      if (Blank(l.visszaruok)) continue;
      (void)LookUp(rt, "KOD", "szotarkod+kod", "0500" + data::AllTrim(l.visszaruok),
                   [&](int a) { l.reason_name = data::AllTrim(rd.Text(a, "MEGNEVEZES")); });
    }
  }
  return !rd.failed();
}

LineValues ComputeLine(const InvoiceLine& l) {
  LineValues v;
  // The unit price adds E_F_ERT back onto the stored net price. For example, menny 2, nfogy_ar 450
  // and e_f_ert 100 give egysar (900 + 100) / 2 = 500, elad_ert 1000 and engedm 100. With afa_szaz
  // 27, afa_ert is (1000 - 100) * 27 / 100 = 243. A zero quantity gives egysar 0 through Div, so
  // elad_ert is 0 and afa_ert becomes -e_f_ert * afa_szaz / 100.
  v.egysar = Div(l.menny * l.nfogy_ar + l.e_f_ert, l.menny);
  v.elad_ert = v.egysar * l.menny;
  v.engedm = l.e_f_ert;
  v.afa_ert = (v.elad_ert - v.engedm) * l.afa_szaz / 100;
  return v;
}

double GrossUnitPrice(const InvoiceLine& l, const LineValues& v) {
  // Absolute values make a return line with negative amounts give a positive price. Continuing the
  // example: (1000 - 100 + 243) / 2 = 571.5. A zero quantity gives 0.
  return Div(std::fabs(v.elad_ert) - std::fabs(v.engedm) + std::fabs(v.afa_ert),
             std::fabs(l.menny));
}

// ---- Formatting --------------------------------------------------------------------

double Div(double a, double b) {
  // Division by zero yields 0 rather than infinity or NaN.
  return b == 0 ? 0 : a / b;
}

std::string Str(double v, int width, int decimals) {
  if (!std::isfinite(v)) return std::string(size_t(width), '*');
  return data::FormatNumber(v, width, decimals);
}

std::string StrTLev(double v, int width, int decimals) {
  if (!std::isfinite(v)) return std::string(size_t(width), '*');
  // A failing STR_T_LEV also prints as `width` asterisks, so the column keeps its width.
  data::Result<std::string> s = foundation::STR_T_LEV(v, width, decimals);
  return s.ok() ? *s : std::string(size_t(width), '*');
}

std::string DateText(int32_t jdn) {
  return screen::FormatDate(jdn, true);
}

std::string Pad(std::string_view text, size_t width) {
  return data::PadRight(text, width);
}

std::string PadTo(std::string_view text, size_t width) {
  return text.size() >= width ? std::string(text) : data::PadRight(text, width);
}

std::string RightIn(std::string_view text, size_t width) {
  return text.size() >= width ? std::string(text)
                              : std::string(width - text.size(), ' ') + std::string(text);
}

std::string Centre(std::string_view text, int width) {
  return foundation::KOZEP_IG(text, width);
}

bool Blank(std::string_view text) {
  // An empty view counts as blank; tabs and other whitespace do not.
  return text.find_first_not_of(' ') == std::string_view::npos;
}

std::string TaxNumberText(std::string_view stored) {
  const std::string t = data::AllTrim(stored);
  // Only exactly 11 digits after trimming are split 8-1-2, so " 12345678123 " becomes
  // "12345678-1-23". Anything else comes back untrimmed, as stored.
  if (t.size() != 11 || t.find_first_not_of("0123456789") != std::string::npos)
    return std::string(stored);
  return t.substr(0, 8) + "-" + t.substr(8, 1) + "-" + t.substr(9, 2);
}

CashLines CashLinesOf(Runtime& rt, const InvoiceHead& head, std::string_view currency) {
  // FIZOSSZ is made positive and then rounded half away from zero to whole units, so a refund is
  // handled like a payment: -1234.5 becomes 1235 before CashTotalOf applies the rounding.
  const double exact = data::RoundHalfAway(std::fabs(head.fizossz), 0);
  const articles::CashTotal t = articles::CashTotalOf(
      exact, articles::CashRoundingApplies(rt, head.fizmod, currency));
  return {t.exact, t.rounding, t.payable, t.rounded};
}

}  // namespace qnb::print::internal
