// The final numbers of a posting: the invoice and its derived documents
// reserved from their pads (BIZSZAM_OL, each reservation journalled), the
// numbers and references put into the lines, and the material usage
// document printed (BIZ_NYOMTA, print_hooks.h).
#include "stock/posting_steps.h"

#include "data/codepage.h"
#include "data/fault_point.h"
#include "foundation/fields.h"
#include "foundation/table_place.h"
#include "stock/movement_codes.h"
#include "stock/numbering.h"
#include "stock/posting_operator.h"
#include "stock/print_hooks.h"

namespace qnb::stock::posting {

using data::Value;
using foundation::RecordReader;
using foundation::SelectAlias;

namespace {

// The documents to number and the code each is reserved for.
std::vector<std::pair<DocKind, std::string>> Documents(const Run& r) {
  std::vector<std::pair<DocKind, std::string>> out = {{DocKind::kInvoice, r.invoice_code}};
  std::optional<DerivedCodes> d = DerivedCodesOf(r.invoice_code);
  if (d && r.codes.size() > 1) out.emplace_back(DocKind::kOffset, d->offset);
  if (d && r.codes.size() == 3) out.emplace_back(DocKind::kUsage, d->usage);
  return out;
}

}  // namespace

bool ReserveNumbers(Run& r) {
  Runtime& rt = r.rt;
  for (const auto& [kind, code] : Documents(r)) {
    if (r.ap.state.numbers.count(kind)) continue;
    std::string number;
    {
      // Journalled and synced while the BIZTOMB lock is held.
      JournalledWrites writes(r, kBiztomb, true);
      writes.Step(WriteStep::kPad, 0, kind);
      // An empty number has had its message (which waits for ENTER); it is
      // tried again while the operator wants it.
      for (;;) {
        number = BIZSZAM_OL(rt, code, r.warehouse, true);
        if (!number.empty() || !Operator(rt).RetryReservation()) break;
      }
    }
    if (number.empty()) return false;
    if (!Journalled(rt, r.ap.journal().Reserved(kind, code, number))) return false;
    r.ap.state.numbers[kind] = number;
    data::FaultPoint(fault::kNumberReserved);
  }
  return true;
}

bool NumberLines(Run& r) {
  Runtime& rt = r.rt;
  const auto& numbers = r.ap.state.numbers;
  auto number = [&](DocKind k) {
    auto it = numbers.find(k);
    return it == numbers.end() ? std::string() : it->second;
  };
  const std::string invoice = number(DocKind::kInvoice), offset = number(DocKind::kOffset),
                    usage = number(DocKind::kUsage);
  r.ap.number = invoice;
  r.ap.input.number = invoice;
  std::optional<DerivedCodes> d = DerivedCodesOf(r.invoice_code);
  if (!SelectAlias(rt, r.mov)) return false;
  for (PostingLine& line : r.ap.input.lines) {
    const std::string& code = line.code;
    std::string own, ref;
    if (!d) {
      own = invoice;
    } else {
      const bool inv = code == r.invoice_code;
      const bool off = code == d->offset || code == d->opposite_offset;
      const bool use = code == d->usage || code == d->opposite_usage;
      own = inv ? invoice : off ? offset : use ? usage : std::string();
      if (r.codes.size() == 3) ref = inv ? offset : off ? usage : use ? invoice : std::string();
      if (r.codes.size() == 2) ref = inv ? offset : off ? invoice : std::string();
    }
    // Without derived documents every line has the invoice's number.
    const bool numbered = !d || !own.empty();
    Values v;
    if (numbered) v.emplace_back("BIZ_SZAM", Value::Char(own));
    if (!ref.empty()) {
      v.emplace_back("BEL_BIZ", Value::Char(ref));
      v.emplace_back("BELB_DAT", Value::Date(r.doc_date));
    }
    if (v.empty()) continue;
    if (!GotoRecord(rt, line.recno) || !Ok(rt, [&] { return rt.db().ReplaceMany(v); }))
      return false;
    if (numbered) line.number = own;
    if (!ref.empty()) {
      line.reference = ref;
      line.reference_date = r.doc_date;
    }
  }
  return true;
}

LineKind KindOf(std::string_view invoice_code, std::string_view code) {
  std::optional<DerivedCodes> d = DerivedCodesOf(invoice_code);
  if (!d || code == invoice_code) return LineKind::kInvoice;
  if (code == d->offset || code == d->opposite_offset) return LineKind::kOffset;
  if (code == d->usage || code == d->opposite_usage) return LineKind::kUsage;
  return LineKind::kOther;
}

bool PrintUsage(Run& r) {
  Runtime& rt = r.rt;
  std::optional<DerivedCodes> d = DerivedCodesOf(r.invoice_code);
  if (!d || r.codes.size() != 3 || r.ap.state.usage_printed) return true;
  if (!SelectAlias(rt, r.mov)) return false;
  const std::string filter =
      std::string("MNEM = '") + d->usage + "' .OR. MNEM = '" + d->opposite_usage + "'";
  if (!Ok(rt, [&] { return rt.db().SetFilter(filter); }) ||
      !Ok(rt, [&] { return rt.db().GoTop(); }))
    return false;
  const bool printed = PrintDocument(rt, r.mov, true, r.program + "2");
  if (!SelectAlias(rt, r.mov) || !Ok(rt, [&] { return rt.db().SetFilter(""); })) return false;
  if (!printed) return true;
  r.ap.state.usage_printed = true;
  return Journalled(rt, r.ap.journal().UsagePrinted());
}

}  // namespace qnb::stock::posting
