/*
 * Reads posted invoices back from the SZLAF headers and FORG lines into a PostingInput. It also
 * lists invoices issued in a date range or within a number range, and turns one posted invoice
 * into invoice data XML validated against its schema. All table access goes through VisitRecords,
 * whose callback returns true to go on and false to stop. A posted invoice is named by warehouse
 * and number, printed as "01-03000042"; the bare number also works while it exists in only one
 * warehouse.
 */
#include "stock/posted_invoice.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <tuple>

#include "data/codepage.h"
#include "data/value.h"
#include "foundation/table_place.h"
#include "nav/invoice_data.h"
#include "nav/schema.h"
#include "print/forms.h"
#include "stock/invoice_report.h"
#include "stock/movement_codes.h"
#include "stock/table_visit.h"

namespace qnb::stock {
namespace {

using data::Cp;
using data::Value;

std::string Trim(std::string_view s) {
  return data::AllTrim(s);
}

// Missing fields and non-date values both read as kEmptyDate, so an absent date never fails the
// read.
int32_t Date(const data::Area& a, std::string_view field) {
  data::Result<Value> v = a.Get(field);
  return v.ok() && v->is_date() ? v->date() : data::kEmptyDate;
}
bool Has(const data::Area& a, std::string_view field) {
  return a.Get(field).ok();
}

// The five VAT-rate buckets come from ADOAL1..ADOAL5 (net) and ADO1..ADO5 (VAT), stored at indexes
// 0 to 4.
PostingSummary SummaryOf(const data::Area& a) {
  PostingSummary s;
  s.number = AreaText(a, "BIZ_SZAM");
  s.date = Date(a, "BIZ_DAT");
  s.delivery_date = Date(a, "TELJ_DAT");
  s.due_date = Date(a, "FIZHI");
  s.partner = AreaText(a, "PARTNER");
  s.payment_mode = AreaText(a, "FIZMOD");
  s.net = AreaNum(a, "ARUERT");
  s.vat = AreaNum(a, "ARUAFA");
  s.payable = AreaNum(a, "FIZOSSZ");
  s.outside_vat = AreaNum(a, "ADOALM");
  for (int i = 0; i < 5; ++i) {
    s.rate_net[i] = AreaNum(a, "ADOAL" + std::to_string(i + 1));
    s.rate_vat[i] = AreaNum(a, "ADO" + std::to_string(i + 1));
  }
  s.discount = AreaNum(a, "ENG_ERT");
  s.discount_vat = AreaNum(a, "E_F_AFA");
  return s;
}

PostingLine LineOf(const data::Area& a) {
  PostingLine l;
  l.recno = a.recno();
  l.code = AreaText(a, "MNEM");
  l.warehouse = AreaText(a, "RAKTAR");
  l.article = AreaText(a, "ARUKOD");
  l.service = AreaText(a, "ARUKOD2");
  l.class_code = AreaText(a, "MIN_KOD");
  l.line_number = AreaText(a, "BIZ_TET");
  l.number = AreaText(a, "BIZ_SZAM");
  l.date = Date(a, "BIZ_DAT");
  l.reference = AreaText(a, "BEL_BIZ");
  l.reference_date = Date(a, "BELB_DAT");
  l.quantity = AreaNum(a, "MENNY");
  l.unit = AreaText(a, "ME");
  l.registered_price = AreaNum(a, "NYILV_AR");
  l.list_price = AreaNum(a, "FOGY_ART");
  l.price = AreaNum(a, "FOGY_AR");
  l.net_price = AreaNum(a, "NFOGY_AR");
  l.net_value = AreaNum(a, "NFOGY_ERT");
  l.vat_mark = AreaText(a, "AFA_JEL");
  l.vat_rate = AreaNum(a, "AFA_SZAZ");
  l.vat_value = AreaNum(a, "AFA_ERT");
  l.discount = AreaNum(a, "E_F_ERT");
  l.discount_vat = AreaNum(a, "E_F_AFA");
  // VISSZARUOK is read only when the table has that field; otherwise return_reason keeps its
  // default.
  if (Has(a, "VISSZARUOK")) l.return_reason = AreaText(a, "VISSZARUOK");
  l.stock_quantity = AreaNum(a, "SAKT_ME");
  l.stock_value = AreaNum(a, "SAKT_ERT");
  return l;
}

// The invoice's own code is tested first, so it stays kInvoice even if it is also among its
// derived codes. When no derived codes exist, every other code is kOther.
LineKind KindOfLine(std::string_view invoice_code, std::string_view code) {
  std::optional<DerivedCodes> d = DerivedCodesOf(invoice_code);
  if (code == invoice_code) return LineKind::kInvoice;
  if (d && (code == d->offset || code == d->opposite_offset)) return LineKind::kOffset;
  if (d && (code == d->usage || code == d->opposite_usage)) return LineKind::kUsage;
  return LineKind::kOther;
}

// Partner codes "xxxx" and "****", trimmed on the right, mark a one-off buyer.
bool OneOff(std::string_view partner) {
  const std::string p = data::RTrim(partner);
  return p == "xxxx" || p == "****";
}

// Empty text does not count as all digits, so an empty number is rejected and never reaches
// std::stol.
bool AllDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Warehouse and number are trimmed for comparing and sorting; the movement code is kept as stored.
PostedInvoice ListedOf(const data::Area& a) {
  return {Trim(AreaText(a, "RAKTAR")), Trim(AreaText(a, "BIZ_SZAM")), AreaText(a, "MNEM"), Date(a, "BIZ_DAT")};
}

}  // namespace

bool IsReportedInvoiceCode(std::string_view code) {
  const MovementCode* c = FindMovementCode(code);
  // Unknown codes are not reported; of the known ones, only sales and reversals are.
  return c && (c->kind == MovementKind::kSale || c->kind == MovementKind::kReversal);
}

// Example: "01-03000042" gives warehouse "01" and number "03000042". The dash must be the second
// or third character, and the number must be 1 to 8 characters with no space or dash. "-42" and
// "123-42" fail, and on failure the outputs are left untouched.
bool SplitPrintedNumber(std::string_view printed, std::string* warehouse, std::string* number) {
  const std::string t = Trim(printed);
  const size_t dash = t.find('-');
  if (dash == std::string::npos || dash == 0 || dash > 2) return false;
  const std::string w = t.substr(0, dash), n = t.substr(dash + 1);
  if (n.empty() || n.size() > 8 || n.find_first_of(" -") != std::string::npos) return false;
  *warehouse = w;
  *number = n;
  return true;
}

data::Result<PostingInput> PostedInvoiceInput(foundation::Runtime& rt, std::string_view warehouse,
                                              std::string_view number) {
  const std::string w = Trim(warehouse), n = Trim(number);
  std::optional<PostingInput> found;
  // The warehouse is padded to two characters for the index key: "1" and "42" seek "1 42".
  const std::string key = data::PadRight(w, 2) + n;
  data::Status s = VisitRecords(rt, "SZLAF", "raktar+biz_szam", key, [&](const data::Area& a) {
    // With an index in use, rows come in key order, so the first mismatch means the key range is
    // over and the visit stops. Without an index, every row is checked.
    const bool ordered = a.order() != 0;
    if (Trim(AreaText(a, "RAKTAR")) != w || Trim(AreaText(a, "BIZ_SZAM")) != n) return !ordered;
    PostingInput in;
    in.summary = SummaryOf(a);
    PostingHeader& h = in.header;
    h.movement_code = AreaText(a, "MNEM");
    h.warehouse = AreaText(a, "RAKTAR");
    h.number = in.summary.number;
    h.date = in.summary.date;
    h.reference = AreaText(a, "HIV_BIZ");
    h.reference_date = Date(a, "HIVBIZ_DAT");
    h.partner = in.summary.partner;
    h.payment_mode = in.summary.payment_mode;
    h.due_date = in.summary.due_date;
    h.delivery_date = in.summary.delivery_date;
    in.number = n;
    // The first matching header wins and ends the visit.
    found = std::move(in);
    return false;
  });
  if (!s.ok()) return s;
  if (!found)
    return data::MakeError(data::ErrorKind::kNotFound, "no invoice " + w + "-" + n + " in SZLAF");
  PostingInput& in = *found;
  if (OneOff(in.header.partner))
    return data::MakeError(data::ErrorKind::kInvalidArgument,
                           Cp(" Az egyszeri vevő adatai nincsenek meg a PARTNER állományban !"));
  // FORG lines are found by number alone. Lines of another warehouse with the same number are
  // skipped without ending the visit.
  s = VisitRecords(rt, "FORG", "biz_szam", n, [&](const data::Area& a) {
    const bool ordered = a.order() != 0;
    if (Trim(AreaText(a, "BIZ_SZAM")) != n) return !ordered;
    if (Trim(AreaText(a, "RAKTAR")) != w) return true;
    PostingLine l = LineOf(a);
    l.kind = KindOfLine(in.header.movement_code, l.code);
    in.lines.push_back(std::move(l));
    return true;
  });
  if (!s.ok()) return s;
  // Index order need not be file order, so lines are put back in record-number order.
  std::sort(in.lines.begin(), in.lines.end(),
            [](const PostingLine& x, const PostingLine& y) { return x.recno < y.recno; });
  // An invoice whose FORG lines hold only offset, usage or other codes is refused, as is one with
  // no lines at all.
  if (std::none_of(in.lines.begin(), in.lines.end(),
                   [](const PostingLine& l) { return l.kind == LineKind::kInvoice; }))
    return data::MakeError(data::ErrorKind::kInvalidArgument,
                           Cp(" A számla tételei nincsenek meg a FORG állományban !"));
  return in;
}

data::Result<PostingInput> PostedInvoiceInput(foundation::Runtime& rt, std::string_view number) {
  std::string w, n;
  // A printed number with its warehouse goes straight to the keyed lookup; otherwise the whole of
  // SZLAF is scanned for the bare number.
  if (SplitPrintedNumber(number, &w, &n)) return PostedInvoiceInput(rt, w, n);
  n = Trim(number);
  std::vector<std::string> warehouses;
  data::Status s = VisitRecords(rt, "SZLAF", "", std::nullopt, [&](const data::Area& a) {
    if (Trim(AreaText(a, "BIZ_SZAM")) == n) warehouses.push_back(Trim(AreaText(a, "RAKTAR")));
    return true;
  });
  if (!s.ok()) return s;
  // Duplicates are removed, so a number that appears twice in one warehouse still counts as one
  // warehouse. Two or more distinct warehouses make the number ambiguous, and the error suggests
  // the first in sorted order.
  std::sort(warehouses.begin(), warehouses.end());
  warehouses.erase(std::unique(warehouses.begin(), warehouses.end()), warehouses.end());
  if (warehouses.empty())
    return data::MakeError(data::ErrorKind::kNotFound, "no invoice " + n + " in SZLAF");
  if (warehouses.size() > 1)
    return data::MakeError(
        data::ErrorKind::kInvalidArgument,
        "invoice " + n + " is in more than one warehouse: give it as " + warehouses[0] + "-" + n);
  return PostedInvoiceInput(rt, warehouses[0], n);
}

data::Result<std::vector<PostedInvoice>> PostedInvoicesIssued(foundation::Runtime& rt, int32_t from,
                                                              int32_t to) {
  std::vector<PostedInvoice> out;
  data::Status s = VisitRecords(rt, "SZLAF", "", std::nullopt, [&](const data::Area& a) {
    PostedInvoice p = ListedOf(a);
    // Both ends are inclusive, and an empty date never matches.
    if (IsReportedInvoiceCode(p.code) && p.date != data::kEmptyDate && p.date >= from &&
        p.date <= to)
      out.push_back(std::move(p));
    return true;
  });
  if (!s.ok()) return s;
  // Sorted by date, then warehouse, then number as text.
  std::sort(out.begin(), out.end(), [](const PostedInvoice& x, const PostedInvoice& y) {
    return std::tie(x.date, x.warehouse, x.number) < std::tie(y.date, y.warehouse, y.number);
  });
  return out;
}

data::Result<std::vector<PostedInvoice>> PostedInvoicesNumbered(foundation::Runtime& rt,
                                                                std::string_view first,
                                                                std::string_view last) {
  std::string w1, n1, w2, n2;
  // Either end may be printed with its warehouse or bare; a bare end leaves its warehouse empty.
  if (!SplitPrintedNumber(first, &w1, &n1)) n1 = Trim(first);
  if (!SplitPrintedNumber(last, &w2, &n2)) n2 = Trim(last);
  // Allowing at most 8 digits keeps std::stol within the range of long.
  if (!AllDigits(n1) || !AllDigits(n2) || n1.size() > 8 || n2.size() > 8)
    return data::MakeError(
        data::ErrorKind::kInvalidArgument,
        "an invoice number is up to 8 digits, with its warehouse as 01-03000042");
  // Either both ends name the same warehouse or both are bare, so "01-5" with "7" is refused.
  if (w1 != w2)
    return data::MakeError(data::ErrorKind::kInvalidArgument,
                           "the first and the last number name different warehouses");
  const long lo = std::stol(n1), hi = std::stol(n2);
  if (lo > hi)
    return data::MakeError(data::ErrorKind::kInvalidArgument, "the first number is after the last");
  std::vector<PostedInvoice> out;
  data::Status s = VisitRecords(rt, "SZLAF", "", std::nullopt, [&](const data::Area& a) {
    PostedInvoice p = ListedOf(a);
    // Headers with a non-numeric or longer number are skipped without failing the list.
    if (!IsReportedInvoiceCode(p.code) || !AllDigits(p.number) || p.number.size() > 8) return true;
    if (!w1.empty() && p.warehouse != w1) return true;
    // Numbers compare by value, so "42" and "00000042" both fall in the range 40 to 50.
    const long v = std::stol(p.number);
    if (v >= lo && v <= hi) out.push_back(std::move(p));
    return true;
  });
  if (!s.ok()) return s;
  std::sort(out.begin(), out.end(), [](const PostedInvoice& x, const PostedInvoice& y) {
    return std::tie(x.warehouse, x.number) < std::tie(y.warehouse, y.number);
  });
  return out;
}

data::Result<MadeDocument> MakePostedDocument(foundation::Runtime& rt, const PostingInput& input,
                                              const nav::ReportSettings& settings) {
  MadeDocument made;
  // Example: warehouse "01" and number "03000042" give "01-03000042".
  made.number = Trim(input.header.warehouse) + "-" + Trim(input.number);
  // Return invoices modify an earlier one. Their chain is built from the header's reference, the
  // invoice's own number and its warehouse, and a failure there ends the call.
  const bool modifying = print::IsReturnInvoiceCode(input.header.movement_code);
  ModificationChain chain;
  if (modifying) {
    auto c = ModificationChainOf(rt, Trim(input.header.reference), Trim(input.number),
                                 Trim(input.header.warehouse));
    if (!c.ok()) return c.status();
    chain = *c;
  }
  auto doc = MakeInvoiceDocument(rt, input, settings, modifying ? &chain : nullptr);
  if (!doc.ok()) {
    // Invalid-argument messages arrive in code page 852 and are passed on as trimmed UTF-8. Any
    // other error kind passes through unchanged.
    if (doc.status().kind() != data::ErrorKind::kInvalidArgument) return doc.status();
    return data::MakeError(data::ErrorKind::kInvalidArgument,
                           Trim(data::Cp852ToUtf8(doc.status().error().message)));
  }
  made.operation = std::string(nav::OperationOf(*doc));
  auto written = nav::WriteInvoiceData(*doc);
  // Failures writing or validating the XML come back as invalid-argument errors carrying their own
  // message, and no XML is returned.
  if (!written.ok())
    return data::MakeError(data::ErrorKind::kInvalidArgument, written.status().error().message);
  if (data::Status valid = nav::Validate(nav::SchemaSet::kInvoiceData, *written); !valid.ok())
    return data::MakeError(data::ErrorKind::kInvalidArgument, valid.error().message);
  made.xml = std::move(*written);
  return made;
}

}  // namespace qnb::stock
