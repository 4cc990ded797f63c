/*
 * Builds the invoice data document of one posted invoice from a PostingInput, the company
 * variables and the PARTNER, ARUTOR, SZLAF and FORG tables. It also works out where a return
 * invoice sits in the chain of modifications of its original. ModificationChainOf scans SZLAF and
 * counts FORG lines, so that a return's index follows the earlier modifications and its line
 * numbers continue after lines already reported. MakeInvoiceDocument receives that chain as a
 * pointer and refuses a return without it. Line figures come from the print's ComputeLine rounded
 * to forints, and the VAT summary is rebuilt from the posting summary's per-rate totals.
 */
#include "stock/invoice_report.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "data/codepage.h"
#include "data/value.h"
#include "foundation/table_place.h"
#include "foundation/vars.h"
#include "print/form_data.h"
#include "print/forms.h"
#include "stock/movement_codes.h"
#include "stock/table_visit.h"

namespace qnb::stock {

namespace {

using data::Cp;
using data::Value;
using foundation::VarNum;
using foundation::VarText;

data::Error Refused(const std::string& cp852) {
  return data::MakeError(data::ErrorKind::kInvalidArgument, cp852);
}

std::string Trim(std::string_view s) {
  return data::AllTrim(s);
}

double Round0(double v) {
  return data::RoundHalfAway(v, 0);
}

// Blank means nothing but whitespace once trimmed, so "   " counts as blank.
bool Blank(std::string_view s) {
  return Trim(s).empty();
}

// ---- Reading the shared tables ---------------------------------------------------

// The lines of document `number` in FORG that pass `counted` (given the
// line and its code).
data::Result<int> LinesOf(
    foundation::Runtime& rt, const std::string& number,
    const std::function<bool(const data::Area& a, const std::string& code)>& counted) {
  int n = 0;
  // When FORG's area is ordered, the first record of another number ends the visit; an unordered
  // area is read to the end, skipping other numbers.
  data::Status s = VisitRecords(rt, "FORG", "biz_szam", number, [&](const data::Area& a) {
    const bool ordered = a.order() != 0;
    if (Trim(AreaText(a, "BIZ_SZAM")) != Trim(number)) return !ordered;
    if (counted(a, AreaText(a, "MNEM"))) ++n;
    return true;
  });
  if (!s.ok()) return s;
  return n;
}

// ---- The parts of the document ---------------------------------------------------

// The 8-digit part of a Hungarian tax number as the buyer's record holds
// it (11 digits, or 8-1-2 with dashes) with a VAT code the schema takes;
// nullopt for anything else.
std::optional<nav::TaxNumber> BuyerTaxNumber(std::string_view stored) {
  std::string t = Trim(stored);
  // The dashed 8-1-2 form is folded to 11 digits by dropping both dashes, so 12345678-2-41 becomes
  // 12345678241.
  if (t.size() == 13 && t[8] == '-' && t[10] == '-') t = t.substr(0, 8) + t[9] + t.substr(11);
  if (t.size() != 11 || t.find_first_not_of("0123456789") != std::string::npos) return {};
  // The ninth digit, the VAT code, must be 1 to 5; any other value means no usable Hungarian
  // number.
  if (t[8] < '1' || t[8] > '5') return {};
  return nav::TaxNumber{t.substr(0, 8), t.substr(8, 1), t.substr(9, 2)};
}

bool Digits(std::string_view s) {
  return s.find_first_not_of("0123456789") == std::string_view::npos;
}
bool Upper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool UpperOrDigit(char c) {
  return Upper(c) || (c >= '0' && c <= '9');
}

// An EU VAT number without its blanks and dashes, upper case; "" when it is
// not two letters and 2 to 13 letters or digits (sent as nothing rather
// than as what the schema refuses).
std::string CommunityVatNumber(std::string_view stored) {
  std::string out;
  for (char c : stored)
    if (c != ' ' && c != '-') out += c;
  out = data::AsciiUpper(out);
  // After blanks and dashes are dropped, the number needs 4 to 15 characters with two leading
  // letters: "hu 12345678" becomes HU12345678.
  const bool ok = out.size() >= 4 && out.size() <= 15 && Upper(out[0]) && Upper(out[1]) &&
                  std::all_of(out.begin() + 2, out.end(), UpperOrDigit);
  return ok ? out : std::string();
}

// A bank account number as the schema takes it (8-8 or 8-8-8 digits, or an
// IBAN); "" for anything else.
std::string BankAccount(std::string_view stored) {
  const std::string t = data::AllTrim(stored);
  // Giro form: 17 characters as 8-8 or 26 as 8-8-8, each group all digits, e.g. 12345678-12345678.
  const bool giro = (t.size() == 17 || t.size() == 26) && t[8] == '-' &&
                    (t.size() == 17 || t[17] == '-') && Digits(t.substr(0, 8)) &&
                    Digits(t.substr(9, 8)) && (t.size() == 17 || Digits(t.substr(18)));
  // IBAN form: two upper-case letters, two digits, then letters or digits up to 34 characters in
  // all. Lower-case letters after the first four are accepted and sent as stored.
  const bool iban = t.size() >= 15 && t.size() <= 34 && Upper(t[0]) && Upper(t[1]) &&
                    Digits(t.substr(2, 2)) && std::all_of(t.begin() + 4, t.end(), [](char c) {
                      return UpperOrDigit(c) || (c >= 'a' && c <= 'z');
                    });
  return giro || iban ? t : std::string();
}

// A tariff number with only its letters and digits (the schema's product
// code value), "" when none is left.
std::string TariffCode(std::string_view stored) {
  std::string out;
  for (char c : data::AsciiUpper(Trim(stored)))
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) out += c;
  // Everything but letters and digits is dropped after upper-casing, so 8471.30 becomes 847130;
  // fewer than two characters left gives "".
  return out.size() >= 2 ? out : std::string();
}

std::string Joined(std::string_view a, std::string_view b) {
  const std::string x = Trim(a), y = Trim(b);
  // Joins the two trimmed parts with one space and drops whichever part is empty.
  return x.empty() ? y : y.empty() ? x : x + " " + y;
}

// The buyer's data as the print takes them.
struct BuyerData {
  std::string name, name2, postcode, town, street, tax, tax_eu;
};

// The partner codes xxxx and **** mark a buyer typed in at posting instead of one taken from
// PARTNER; trailing blanks are ignored.
bool OneOffBuyer(std::string_view code) {
  const std::string c = data::RTrim(code);
  return c == "xxxx" || c == "****";
}

// The value of a one-off buyer's variable: as given at posting (the
// input's remarks), else the variable's own value.
std::string GivenValue(foundation::Runtime& rt, const PostingInput& input, std::string_view var) {
  for (const auto& [name, value] : input.remarks)
    if (data::AsciiUpper(name) == var && value.is_char()) return value.str();
  return VarText(rt, var);
}

data::Result<BuyerData> BuyerOf(foundation::Runtime& rt, const PostingInput& input) {
  BuyerData b;
  const std::string& partner = input.header.partner;
  if (OneOffBuyer(partner)) {
    b.name = GivenValue(rt, input, "WW_VEVO_NE");
    b.name2 = GivenValue(rt, input, "WW_VEVO1_N");
    b.postcode = GivenValue(rt, input, "WW_VEVO_IR");
    b.town = GivenValue(rt, input, "WW_VEVO_VA");
    b.street = GivenValue(rt, input, "WW_VEVO_UT");
    b.tax = GivenValue(rt, input, "WW_VEVO_AD");
    b.tax_eu = GivenValue(rt, input, "WW_V_ADO_E");
    return b;
  }
  // PARTNER must be open. LookUp's result is discarded, and any field the lookup does not fill
  // stays empty for CustomerOf to judge.
  if (rt.db().FindAlias("PARTNER") == 0) return TableNotOpen("PARTNER");
  print::internal::FormReader rd(rt);
  (void)print::internal::LookUp(rt, "PARTNER", "partkod", partner, [&](int a) {
    b.name = rd.Text(a, "PARTNEV");
    b.name2 = rd.Text(a, "PARTNEV1");
    b.postcode = rd.Text(a, "IR_SZAM");
    b.town = rd.Text(a, "HELYSEG");
    b.street = rd.Text(a, "UTCA_HSZ");
    b.tax = rd.Text(a, "ADOIG_SZ");
    b.tax_eu = rd.Text(a, "ADOSZAM_EU");
  });
  if (rd.failed()) return Refused(rd.failure());
  return b;
}

// The customer of the document by the rules of the report: a Hungarian
// tax number makes a domestic taxpayer, only an EU number a foreign one
// (OTHER), neither a private person, of whom nothing else is sent.
data::Result<nav::Customer> CustomerOf(const BuyerData& b) {
  nav::Customer c;
  // Order decides: a valid Hungarian number wins over an EU number. A buyer with an unusable
  // Hungarian number but a non-blank EU one becomes OTHER.
  if (std::optional<nav::TaxNumber> tax = BuyerTaxNumber(b.tax)) {
    c.status = nav::CustomerStatus::kDomestic;
    c.tax_number = *tax;
  } else if (!Blank(b.tax_eu)) {
    c.status = nav::CustomerStatus::kOther;
    // An EU number that fails the shape check is sent as empty, while the buyer stays OTHER.
    c.community_vat_number = CommunityVatNumber(b.tax_eu);
  } else {
    c.status = nav::CustomerStatus::kPrivatePerson;
    // Nothing but the status is sent for a private person, so name and address are not checked.
    return c;
  }
  c.name = Joined(b.name, b.name2);
  // A blank postcode is sent as 0000, but an empty name, city or street cannot be defaulted and
  // refuses the document.
  c.address.postal_code = Blank(b.postcode) ? "0000" : Trim(b.postcode);
  c.address.city = Trim(b.town);
  c.address.detail = Trim(b.street);
  if (c.name.empty() || c.address.city.empty() || c.address.detail.empty())
    return Refused(
        Cp(" A vevő neve, helysége vagy címe üres, a számla adatszolgáltatása "
           "nem készül el !"));
  return c;
}

// An article's data as the print takes them.
struct ArticleData {
  // Tells whether ARUTOR had the article; when it did not, MakeInvoiceDocument takes the class
  // code and unit from the posting line.
  bool found = false;
  std::string name, unit, min_kod, vtsz, szj;
};

data::Result<ArticleData> ArticleOf(foundation::Runtime& rt, const std::string& arukod) {
  ArticleData d;
  print::internal::FormReader rd(rt);
  d.found = print::internal::LookUp(rt, "ARUTOR", "arukod", arukod, [&](int a) {
    d.name = rd.Text(a, "ARUNEV");
    d.unit = rd.Text(a, "ME");
    d.min_kod = rd.Text(a, "MIN_KOD");
    d.vtsz = rd.Text(a, "VTSZ");
    d.szj = rd.Text(a, "SZJ");
  });
  if (rd.failed()) return Refused(rd.failure());
  return d;
}

// How a VAT rate in percent (or a line outside VAT) is reported.
data::Result<nav::VatRate> VatRateOf(const nav::ReportSettings& settings, bool outside,
                                     double percent) {
  if (outside) {
    // Lines outside VAT and zero-rate lines need their case configured in the settings; each
    // message names the missing key.
    if (!settings.vat_outside)
      return Refused(Cp(" ÁFA-n kívüli tételhez nincs vat.outside beállítás (qnbnav.ini) !"));
    return *settings.vat_outside;
  }
  if (percent == 0) {
    if (!settings.vat_zero)
      return Refused(Cp(" 0 %-os ÁFA kulcshoz nincs vat.zero beállítás (qnbnav.ini) !"));
    return *settings.vat_zero;
  }
  nav::VatRate r;
  // Any other rate goes as a fraction to four places: 27 % becomes 0.27.
  r.percentage = data::RoundHalfAway(percent / 100, 4);
  return r;
}

bool OutsideVat(std::string_view afa_jel) {
  // The VAT mark n or N puts a line outside VAT, whatever its rate.
  return afa_jel == "n" || afa_jel == "N";
}

}  // namespace

data::Result<ModificationChain> ModificationChainOf(foundation::Runtime& rt,
                                                    const std::string& original_number,
                                                    const std::string& this_number,
                                                    std::string_view warehouse) {
  struct Document {
    std::string number, code;
  };
  const std::string in_warehouse = Trim(warehouse);
  auto ours = [&](const data::Area& a) {
    // An empty warehouse matches every record.
    return in_warehouse.empty() || Trim(AreaText(a, "RAKTAR")) == in_warehouse;
  };
  std::vector<Document> earlier;
  std::string original_code;
  // One pass over SZLAF with no index, stopping at this document itself. Along the way it records
  // the original's movement code and every document whose HIV_BIZ names the original, taken as the
  // earlier modifications.
  data::Status s = VisitRecords(rt, "SZLAF", "", std::nullopt, [&](const data::Area& a) {
    if (!ours(a)) return true;
    const std::string number = Trim(AreaText(a, "BIZ_SZAM"));
    if (number == Trim(this_number)) return false;
    if (number == Trim(original_number)) original_code = AreaText(a, "MNEM");
    if (Trim(AreaText(a, "HIV_BIZ")) == Trim(original_number))
      earlier.push_back({number, AreaText(a, "MNEM")});
    return true;
  });
  if (!s.ok()) return s;
  ModificationChain chain;
  // One more than the earlier modifications: with two earlier returns, this one is 3.
  chain.index = 1 + int(earlier.size());
  // The original's own lines: of its code when SZLAF has it, else every
  // line of the number that is no derived document's.
  data::Result<int> lines =
      LinesOf(rt, original_number, [&](const data::Area& a, const std::string& code) {
        return ours(a) &&
               (original_code.empty() ? DerivedLineClass(code).empty() : code == original_code);
      });
  if (!lines.ok()) return lines.status();
  chain.lines_before = *lines;
  for (const Document& d : earlier) {
    // Each earlier modification adds only the lines of its own code. An original of 5 lines and
    // one earlier return of 2 give lines_before 7, so this return's lines start at 8.
    lines = LinesOf(rt, d.number, [&](const data::Area& a, const std::string& code) {
      return ours(a) && code == d.code;
    });
    if (!lines.ok()) return lines.status();
    chain.lines_before += *lines;
  }
  return chain;
}

data::Result<nav::InvoiceDocument> MakeInvoiceDocument(foundation::Runtime& rt,
                                                       const PostingInput& input,
                                                       const nav::ReportSettings& settings,
                                                       const ModificationChain* chain) {
  const PostingHeader& h = input.header;
  const PostingSummary& sum = input.summary;
  nav::InvoiceDocument doc;

  // The number as printed: warehouse, dash, document number.
  const std::string number = Trim(input.number.empty() ? sum.number : input.number);
  // A document without a number is refused. The printed number puts the trimmed warehouse before
  // it: 03 and 00000012 give 03-00000012.
  if (number.empty()) return Refused(Cp(" A számlának még nincs száma !"));
  doc.number = Trim(h.warehouse) + "-" + number;
  // The summary's date wins, and the header's date is used when the summary's is empty.
  doc.issue_date = sum.date != data::kEmptyDate ? sum.date : h.date;
  // 31 December 2999 marks a continuous delivery; that date, like an empty one, is replaced by the
  // issue date.
  const int32_t continuous = data::JdnFromYmd(2999, 12, 31);
  doc.delivery_date = h.delivery_date != data::kEmptyDate && h.delivery_date != continuous
                          ? h.delivery_date
                          : doc.issue_date;
  const int32_t due = sum.due_date != data::kEmptyDate ? sum.due_date : h.due_date;
  // payment_date stays unset when neither the summary nor the header has a due date.
  if (due != data::kEmptyDate) doc.payment_date = due;

  // The seller.
  data::Result<nav::TaxNumber> seller_tax = nav::ParseTaxNumber(VarText(rt, "V_ADOIG"));
  // An unusable company tax number refuses the document, and the parser's message is appended.
  if (!seller_tax.ok())
    return Refused(Cp(" Hibás a cég adószáma (V_ADOIG): ") +
                   Cp(seller_tax.status().error().message) + " !");
  doc.supplier_tax_number = *seller_tax;
  // The company's EU number and bank account pass the same shape checks as the buyer's; a failing
  // one is sent as empty instead of refusing the document.
  doc.supplier_community_vat_number = CommunityVatNumber(Trim(VarText(rt, "V_ADOIG_EU")));
  doc.supplier_name = Trim(VarText(rt, "V_K_E_L"));
  doc.supplier_address.postal_code =
      Blank(VarText(rt, "V_IRSZ")) ? "0000" : Trim(VarText(rt, "V_IRSZ"));
  doc.supplier_address.city = Trim(VarText(rt, "V_CIM1"));
  doc.supplier_address.detail = Trim(VarText(rt, "V_CIM2"));
  doc.supplier_bank_account = BankAccount(VarText(rt, "V_MNB"));

  // The buyer.
  data::Result<BuyerData> buyer = BuyerOf(rt, input);
  if (!buyer.ok()) return buyer.status();
  data::Result<nav::Customer> customer = CustomerOf(*buyer);
  if (!customer.ok()) return customer.status();
  doc.customer = *customer;

  // Currency and payment.
  const bool foreign = foundation::VarFlag(rt, "V_DEVIZA") && !Blank(h.currency) &&
                       data::AsciiUpper(Trim(h.currency)) != "HUF";
  // Foreign only when V_DEVIZA is set, a currency is given and it is not HUF.
  if (foreign) {
    if (h.rate <= 0 || h.unit <= 0) return Refused(Cp(" A devizás számla árfolyama hiányzik !"));
    doc.currency = data::AsciiUpper(Trim(h.currency));
    // The rate per one unit of currency, to six places: a rate of 38500 for 100 units gives 385.
    doc.exchange_rate = data::RoundHalfAway(h.rate / h.unit, 6);
  }
  // An amount in forints and in the invoice's currency.
  auto in_currency = [&](double huf) {
    // Forint amounts are divided by that rate and rounded to two places; in a forint invoice they
    // pass through unchanged.
    return foreign ? data::RoundHalfAway(huf / doc.exchange_rate, 2) : huf;
  };
  const std::string payment = Trim(h.payment_mode.empty() ? sum.payment_mode : h.payment_mode);
  doc.payment_method = settings.PaymentMethodOf(payment);
  // An unmapped payment mode refuses the document, and the message names the payment. key it
  // lacks.
  if (doc.payment_method.empty())
    return Refused(Cp(" A(z) ") + payment + Cp(" fizetési módhoz nincs payment.") + payment +
                   Cp(" beállítás (qnbnav.ini) !"));

  // The sign of the amounts as the print gives them: a sale's as they
  // are, a return's as the changes it makes (negative for the goods taken
  // back).
  const bool modifying = print::IsReturnInvoiceCode(h.movement_code);
  // ComputeLine's figures are taken as absolute values below, so a return's negative sign comes
  // only from this factor.
  const double sign = modifying ? -1 : 1;
  auto signed_ = [sign](double v) { return sign * v + 0.0; };  // never -0

  // A return: a modification of its original, an invoice of the return's
  // warehouse (as the print names it).
  if (modifying) {
    const std::string original = Trim(h.reference);
    if (original.empty())
      return Refused(Cp(" A visszárunak nincs hivatkozott számlája (D_HIV_BIZ) !"));
    if (chain == nullptr)
      return data::MakeError(data::ErrorKind::kInvalidArgument,
                             Cp(" A visszáru módosító lánca hiányzik !"));
    nav::Modification m;
    bool held = false;
    // The SZLAF key is the warehouse padded to two characters, followed by the original number.
    const std::string key = data::PadRight(h.warehouse, 2) + original;
    data::Status s = VisitRecords(rt, "SZLAF", "raktar+biz_szam", key, [&](const data::Area& a) {
      held =
          Trim(AreaText(a, "RAKTAR")) == Trim(h.warehouse) && Trim(AreaText(a, "BIZ_SZAM")) == original;
      // In an ordered area only the first record at the key is checked; an unordered one is read
      // until a match.
      return !held && a.order() == 0;
    });
    if (!s.ok()) return s;
    // An original not found in SZLAF is sent as a modification without master.
    m.without_master = !held;
    m.original_number = Trim(h.warehouse) + "-" + original;
    m.index = chain->index;
    for (const PostingLine& l : input.lines) {
      const std::string reason = Trim(l.return_reason);
      if (l.kind != LineKind::kInvoice || reason.empty()) continue;
      // Each return reason of the invoice lines is collected once, space-separated, in the order
      // first seen: reasons A, B, A give "A B".
      if ((" " + m.reason + " ").find(" " + reason + " ") == std::string::npos)
        m.reason = m.reason.empty() ? reason : m.reason + " " + reason;
    }
    doc.modification = m;
  }

  // The lines, with the figures of the printed invoice.
  int line_number = doc.modification ? chain->lines_before : 0;
  std::vector<nav::VatRate> rates_in_order;
  for (const PostingLine& l : input.lines) {
    if (l.kind != LineKind::kInvoice) continue;
    data::Result<ArticleData> art = ArticleOf(rt, l.article);
    if (!art.ok()) return art.status();
    nav::Line line;
    line.number = ++line_number;
    line.article_code = Trim(l.article);
    const std::string min_kod = Trim(art->found ? art->min_kod : l.class_code);
    // MIN_KOD 7 or 8 makes a service that carries an SZJ code; anything else is a product with a
    // VTSZ code.
    const bool service = min_kod == "7" || min_kod == "8";
    line.nature = service ? nav::LineNature::kService : nav::LineNature::kProduct;
    if (service)
      line.szj = TariffCode(art->szj);
    else
      line.vtsz = TariffCode(art->vtsz);
    line.description = Trim(art->name);
    if (line.description.empty()) line.description = line.article_code;
    const std::string unit = Trim(art->found ? art->unit : l.unit);
    line.unit = settings.UnitOf(unit);
    // When the unit maps to OWN, the unit's own text is sent, taken from the line when ARUTOR gave
    // none.
    if (line.unit == "OWN") line.unit_own = unit.empty() ? Trim(l.unit) : unit;

    print::internal::InvoiceLine printed;
    printed.menny = l.quantity;
    printed.nfogy_ar = l.net_price;
    printed.e_f_ert = l.discount;
    printed.afa_szaz = l.vat_rate;
    printed.afa_jel = l.vat_mark;
    // The print's own calculation supplies net, discount, VAT and unit price, so the report
    // carries the figures of the printed invoice.
    const print::internal::LineValues v = print::internal::ComputeLine(printed);
    // Absolute values rounded to whole forints; signed_ applies the document's sign afterwards.
    const double net = Round0(std::fabs(v.elad_ert));
    const double disc = Round0(std::fabs(v.engedm));
    const double vat = Round0(std::fabs(v.afa_ert));

    data::Result<nav::VatRate> rate = VatRateOf(settings, OutsideVat(l.vat_mark), l.vat_rate);
    if (!rate.ok()) return rate.status();
    line.vat = *rate;
    // Rates are kept in the order the lines first use them, and the summary rows follow that
    // order.
    if (std::find(rates_in_order.begin(), rates_in_order.end(), line.vat) == rates_in_order.end())
      rates_in_order.push_back(line.vat);

    line.quantity = -l.quantity;
    line.unit_price_huf = data::RoundHalfAway(std::fabs(v.egysar), 2);
    line.unit_price = in_currency(line.unit_price_huf);
    const double disc_huf = signed_(disc);
    line.discount = in_currency(disc_huf);
    // The rounded net less the rounded discount: 10000 and 500 give 9500, or -9500 for a return.
    line.net_huf = signed_(net - disc);
    line.net = in_currency(line.net_huf);
    line.vat_amount_huf = signed_(vat);
    line.vat_amount = in_currency(line.vat_amount_huf);
    // Gross is summed in forints and converted on its own, not added from the converted net and
    // VAT.
    line.gross_huf = line.net_huf + line.vat_amount_huf;
    line.gross = in_currency(line.gross_huf);
    doc.lines.push_back(std::move(line));
  }
  if (doc.lines.empty()) return Refused(Cp(" A számlának nincs tétele !"));

  // The summary: the printed VAT breakdown, one row per rate as reported.
  struct Part {
    nav::VatRate vat;
    double net = 0, vat_amount = 0, gross = 0;
  };
  std::vector<Part> parts;
  // A non-zero outside-VAT total forms its own part, with no VAT and gross equal to its base.
  if (sum.outside_vat != 0) {
    data::Result<nav::VatRate> rate = VatRateOf(settings, true, 0);
    if (!rate.ok()) return rate.status();
    const double base = Round0(std::fabs(sum.outside_vat));
    parts.push_back({*rate, base, 0, base});
  }
  // The summary holds five rate slots, and slot n takes its percentage from V_AFAn. A slot with
  // neither base nor tax is skipped.
  for (int n = 1; n <= 5; ++n) {
    const double base = sum.rate_net[n - 1], tax = sum.rate_vat[n - 1];
    if (base == 0 && tax == 0) continue;
    const double percent = VarNum(rt, "V_AFA" + std::to_string(n));
    data::Result<nav::VatRate> rate = VatRateOf(settings, false, percent);
    if (!rate.ok()) return rate.status();
    // A part's VAT is recomputed from its base and percentage, while its gross is base plus the
    // summed tax: base 10000 at 27 % gives VAT 2700.
    parts.push_back({*rate, Round0(std::fabs(base)), Round0(std::fabs(base) * percent / 100),
                     Round0(std::fabs(base + tax))});
  }
  // Rates found only in the summary are appended after those the lines used.
  for (const Part& p : parts)
    if (std::find(rates_in_order.begin(), rates_in_order.end(), p.vat) == rates_in_order.end())
      rates_in_order.push_back(p.vat);
  nav::Summary& out = doc.summary;
  double net_huf = 0, vat_huf = 0;
  for (const nav::VatRate& r : rates_in_order) {
    nav::SummaryRow row;
    row.vat = r;
    bool any = false;
    // Parts that map to the same reported rate, such as two 0 % slots sharing vat.zero, merge into
    // one row.
    for (const Part& p : parts) {
      if (!(p.vat == r)) continue;
      any = true;
      row.net_huf += signed_(p.net);
      row.vat_amount_huf += signed_(p.vat_amount);
      row.gross_huf += signed_(p.gross);
    }
    if (!any) continue;
    row.net = in_currency(row.net_huf);
    row.vat_amount = in_currency(row.vat_amount_huf);
    row.gross = in_currency(row.gross_huf);
    net_huf += row.net_huf;
    vat_huf += row.vat_amount_huf;
    out.by_rate.push_back(row);
  }
  out.net_huf = net_huf;
  out.net = in_currency(net_huf);
  out.vat_huf = vat_huf;
  out.vat = in_currency(vat_huf);
  // The gross total is the summary's payable amount, rounded and signed, not the sum of the rows.
  out.gross_huf = signed_(Round0(std::fabs(sum.payable)));
  out.gross = in_currency(out.gross_huf);
  return doc;
}

}  // namespace qnb::stock
