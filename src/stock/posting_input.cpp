// The input of a posting (posting_input.h) read from the images of the
// header, movement and invoice work tables: the ones the journal begins
// with, or the ones it kept, when a posting left behind is completed.
#include "stock/posting_steps.h"

#include <algorithm>

#include "foundation/fields.h"
#include "foundation/table_place.h"
#include "stock/stock_records.h"

namespace qnb::stock::posting {

using data::Value;
using foundation::SelectAlias;

namespace {

// The table of the current area as the journal keeps it; the records'
// numbers into *recnos when given.
TableImage Image(Runtime& rt, std::vector<uint32_t>* recnos = nullptr) {
  // Collects the field specs and then the live records of the selected area's table. A record that
  // cannot be read is left out of both `records` and `recnos`, so the two stay the same length and
  // ReadInput can pair them by position.
  TableImage t;
  for (const data::FieldInfo& f : rt.db().cur().Fields())
    t.fields.push_back({f.name, f.type, f.len, f.dec});
  std::string rec;
  for (uint32_t recno : LiveRecords(rt)) {
    if (!rt.db().cur().table()->ReadRecord(recno, &rec).ok()) continue;
    t.records.push_back(rec);
    if (recnos) recnos->push_back(recno);
  }
  return t;
}

// The fields of one record's bytes of the current area's table.
class Fields {
 public:
  // Reads fields by name through the selected area's structure, so the area must be the table the
  // record came from. ReadInput selects the matching work table before each decode. The record
  // string is held by reference and must outlive the Fields object.
  Fields(Runtime& rt, const std::string& rec) : rt_(rt), rec_(rec) {}
  std::string Text(std::string_view f) const { return FieldOf(rt_, rec_, f).str(); }
  double Num(std::string_view f) const { return FieldOf(rt_, rec_, f).num(); }
  int32_t Date(std::string_view f) const { return FieldOf(rt_, rec_, f).date(); }

 private:
  Runtime& rt_;
  const std::string& rec_;
};

PostingHeader HeaderOf(const Fields& f) {
  PostingHeader h;
  h.movement_code = f.Text("D_MNEM");
  h.movement_name = f.Text("D_MNEM_NEV");
  h.warehouse = f.Text("D_RAKT");
  h.warehouse_name = f.Text("D_RAKT_NEV");
  h.number = f.Text("D_BIZ_SZAM");
  h.date = f.Date("D_BIZ_DAT");
  h.reference = f.Text("D_HIV_BIZ");
  h.reference_date = f.Date("D_HIV_DAT");
  h.partner = f.Text("D_PARTN");
  h.partner_name = f.Text("D_PARTN_NE");
  h.payment_mode = f.Text("D_FIZMOD");
  h.payment_mode_name = f.Text("D_FIZMOD_N");
  h.due_date = f.Date("D_FIZ_HATI");
  h.delivery_date = f.Date("D_TELJ_DAT");
  h.currency = f.Text("D_DNEM");
  h.rate = f.Num("D_DSZOR");
  h.unit = f.Num("D_DME");
  return h;
}

PostingLine LineOf(const Fields& f) {
  PostingLine l;
  l.code = f.Text("MNEM");
  l.warehouse = f.Text("RAKTAR");
  l.article = f.Text("ARUKOD");
  l.service = f.Text("ARUKOD2");
  l.class_code = f.Text("MIN_KOD");
  l.line_number = f.Text("BIZ_TET");
  l.number = f.Text("BIZ_SZAM");
  l.date = f.Date("BIZ_DAT");
  l.reference = f.Text("BEL_BIZ");
  l.reference_date = f.Date("BELB_DAT");
  l.quantity = f.Num("MENNY");
  l.unit = f.Text("ME");
  l.registered_price = f.Num("NYILV_AR");
  l.list_price = f.Num("FOGY_ART");
  l.price = f.Num("FOGY_AR");
  l.net_price = f.Num("NFOGY_AR");
  l.net_value = f.Num("NFOGY_ERT");
  l.vat_mark = f.Text("AFA_JEL");
  l.vat_rate = f.Num("AFA_SZAZ");
  l.vat_value = f.Num("AFA_ERT");
  l.discount = f.Num("E_F_ERT");
  l.discount_vat = f.Num("E_F_AFA");
  l.return_reason = f.Text("VISSZARUOK");
  l.stock_quantity = f.Num("SAKT_ME");
  l.stock_value = f.Num("SAKT_ERT");
  return l;
}

PostingSummary SummaryOf(const Fields& f) {
  PostingSummary s;
  s.number = f.Text("BIZ_SZAM");
  s.date = f.Date("BIZ_DAT");
  s.delivery_date = f.Date("TELJ_DAT");
  s.due_date = f.Date("FIZHI");
  s.partner = f.Text("PARTNER");
  s.payment_mode = f.Text("FIZMOD");
  s.net = f.Num("ARUERT");
  s.vat = f.Num("ARUAFA");
  s.payable = f.Num("FIZOSSZ");
  s.outside_vat = f.Num("ADOALM");
  // Fills the five VAT-rate columns: for i = 0 it reads ADOAL1 and ADO1, and for i = 4 it reads
  // ADOAL5 and ADO5.
  for (int i = 0; i < 5; ++i) {
    s.rate_net[i] = f.Num("ADOAL" + std::to_string(i + 1));
    s.rate_vat[i] = f.Num("ADO" + std::to_string(i + 1));
  }
  s.discount = f.Num("ENG_ERT");
  s.discount_vat = f.Num("E_F_AFA");
  return s;
}

// The name of article `arukod` in ARUTOR; "" when it is not there.
bool ArticleName(Runtime& rt, const std::string& arukod, std::string* name) {
  foundation::AreaGuard keep(rt);
  name->clear();
  if (!SelectAlias(rt, "ARUTOR")) return false;
  OrderByKey(rt, "arukod");
  // The code is trimmed and padded to ARUKOD's width, so the seek key and the comparison below
  // match the stored field exactly.
  const std::string k = foundation::PadToField(rt, "ARUKOD", data::RTrim(arukod), 20);
  if (!Ok(rt, [&] { return rt.db().Seek(Value::Char(k)); })) return false;
  // An article that is missing still returns true with an empty name. The exact compare also
  // rejects a seek that stopped on a neighbouring key. False comes only from a failed select or
  // seek, or from the reader's report.
  if (!rt.db().cur().found() || rt.db().cur().eof() || foundation::FieldText(rt, "ARUKOD") != k)
    return true;
  foundation::RecordReader art(rt);
  *name = art.Text("ARUNEV");
  return art.Report();
}

}  // namespace

// Takes images of the header, movement and invoice work tables, in that order. Only the movement
// lines keep their record numbers, and the later steps find each line by that number.
bool TakeInput(Run& r) {
  Runtime& rt = r.rt;
  std::vector<uint32_t> recnos;
  if (!SelectAlias(rt, r.fejf)) return false;
  r.header = Image(rt);
  if (!SelectAlias(rt, r.mov)) return false;
  r.lines = Image(rt, &recnos);
  if (!SelectAlias(rt, r.szlaf)) return false;
  r.summary = Image(rt);
  return ReadInput(r, r.header, r.lines, recnos, r.summary);
}

// Only the first record of the header and summary images is used. When an image is empty, that
// part keeps the defaults of posting_input.h.
bool ReadInput(Run& r, const TableImage& header, const TableImage& lines,
               const std::vector<uint32_t>& recnos, const TableImage& summary) {
  Runtime& rt = r.rt;
  PostingInput in;
  if (!SelectAlias(rt, r.fejf)) return false;
  if (!header.records.empty()) in.header = HeaderOf(Fields(rt, header.records.front()));
  if (!SelectAlias(rt, r.mov)) return false;
  // Bounded by both sizes: a line image without a record number is not taken.
  for (size_t i = 0; i < lines.records.size() && i < recnos.size(); ++i) {
    PostingLine l = LineOf(Fields(rt, lines.records[i]));
    l.recno = recnos[i];
    // The kind is worked out from the run's invoice code and this line's movement code.
    l.kind = KindOf(r.invoice_code, l.code);
    in.lines.push_back(std::move(l));
  }
  if (!SelectAlias(rt, r.szlaf)) return false;
  if (!summary.records.empty()) in.summary = SummaryOf(Fields(rt, summary.records.front()));
  for (PostingLine& l : in.lines)
    if (!ArticleName(rt, l.article, &l.article_name)) return false;
  // Keeps the distinct movement codes in line order, at most ten. For example, codes A, B, A give
  // [A, B], and an eleventh distinct code is not listed.
  r.codes.clear();
  for (const PostingLine& l : in.lines)
    if (std::find(r.codes.begin(), r.codes.end(), l.code) == r.codes.end() && r.codes.size() < 10)
      r.codes.push_back(l.code);
  // A posting being completed has the remarks its journal holds.
  if (r.recovering) in.remarks = r.ap.state.remarks;
  // The input is replaced only after every article name has been read, so a failure earlier leaves
  // r.ap.input as it was.
  r.ap.input = std::move(in);
  return true;
}

// Updates every line with this record number. When no line has it, nothing changes.
void SetStockFigures(Run& r, uint32_t recno, double sakt_me, double sakt_ert) {
  for (PostingLine& l : r.ap.input.lines) {
    if (l.recno != recno) continue;
    l.stock_quantity = sakt_me;
    l.stock_value = sakt_ert;
  }
}

// Removes the lines whose record numbers are listed. The lines that remain keep their record
// order.
void DropInputLines(Run& r, const std::vector<uint32_t>& recnos) {
  std::vector<PostingLine>& lines = r.ap.input.lines;
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [&](const PostingLine& l) {
                               return std::find(recnos.begin(), recnos.end(), l.recno) !=
                                      recnos.end();
                             }),
              lines.end());
}

}  // namespace qnb::stock::posting
