// The appends of a posting: the movement lines to FORG and the summary to
// SZLAF, each under its file lock with its record count journalled first;
// then only the invoice lines stay in the movement work table.
#include "stock/posting_steps.h"

#include "data/codepage.h"
#include "data/fault_point.h"
#include "foundation/fields.h"
#include "foundation/messages.h"
#include "foundation/table_place.h"

namespace qnb::stock::posting {

using data::Cp;
using data::Status;
using data::Value;
using foundation::MessageCp852;
using foundation::RecordReader;
using foundation::SelectAlias;

namespace {

constexpr char kForg[] = "FORG";
constexpr char kSzlaf[] = "SZLAF";

// The record `rec` of table `from` in the structure of `to`, fields matched
// by name and type (as APPEND FROM matches them). False after a message
// naming the record when a field cannot be read or does not fit.
bool Convert(Runtime& rt, const data::DbfTable& from, std::string_view rec,
             const data::DbfTable& to, std::string* out) {
  *out = to.BlankRecord();
  for (size_t i = 0; i < from.fields().size(); ++i) {
    const data::DbfField& f = from.fields()[i];
    const int j = to.FieldIndex(f.name);
    if (j < 0 || to.fields()[size_t(j)].type != f.type || f.type == 'M') continue;
    auto v = from.GetField(int(i), rec);
    Status s = v.ok() ? to.PutField(j, *v, out) : v.status();
    if (!s.ok()) {
      MessageCp852(rt, Cp(" A(z) " + f.name + " mező nem írható át : ") + s.error().message +
                           Cp(" ; A könyvelés nem folytatható. "));
      return false;
    }
  }
  return true;
}

// The live records of the work table `work` in the structure of `table`.
bool Images(Run& r, const std::string& work, const char* table, std::vector<std::string>* out) {
  Runtime& rt = r.rt;
  out->clear();
  const int t = rt.db().FindAlias(table), w = rt.db().FindAlias(work);
  if (!t || !w) return false;
  const data::DbfTable& to = *rt.db().area(t).table();
  const data::DbfTable& from = *rt.db().area(w).table();
  if (!SelectAlias(rt, work)) return false;
  std::string rec, img;
  for (uint32_t recno : LiveRecords(rt)) {
    if (!Ok(rt, [&] { return from.ReadRecord(recno, &rec); })) return false;
    if (!Convert(rt, from, rec, to, &img)) return false;
    out->push_back(img);
  }
  return true;
}

// Appends the records to `table` under its file lock, the count journalled
// first, the records and their keys each with one write.
bool AppendRecords(Run& r, const char* table, const std::vector<std::string>& images,
                   const char* begin_point, const char* end_point) {
  Runtime& rt = r.rt;
  if (!SelectAlias(rt, table)) return false;
  LockTable(rt, table);
  JournalAppend a;
  a.table = table;
  auto count = rt.db().cur().table()->RefreshCount();
  if (!Journalled(rt, count.status())) return false;
  a.count = *count;
  a.images = images;
  if (!Journalled(rt, r.ap.journal().Append(a))) return false;
  r.ap.state.appends.push_back(a);
  data::FaultPoint(begin_point);
  for (const std::string& img : images) {
    if (!Ok(rt, [&] { return rt.db().AppendImage(img).status(); })) return false;
    if (std::string_view(table) == kForg) data::FaultPoint(fault::kForgRecord);
  }
  data::FaultPoint(end_point);
  if (!Journalled(rt, r.ap.journal().AppendDone(table)) || !Journalled(rt, r.ap.journal().Sync()))
    return false;
  r.ap.state.appends.back().done = true;
  return Ok(rt, [&] { return rt.db().Unlock(); });
}

}  // namespace

bool AppendForgAndSzlaf(Run& r) {
  Runtime& rt = r.rt;
  std::vector<std::string> images;
  const JournalAppend* forg = r.ap.state.Append(kForg);
  if (!forg) {
    if (!Images(r, r.mov, kForg, &images) ||
        !AppendRecords(r, kForg, images, fault::kForgAppend, fault::kForgAppended))
      return false;
  }
  // The final number into the summary when it is not the one shown; also
  // when SZLAF has it already: a posting being completed rebuilt the work
  // table from its first image, and the print reads the number there.
  r.ap.input.summary.number = r.ap.number;
  if (!SelectAlias(rt, r.szlaf)) return false;
  for (uint32_t recno : LiveRecords(rt))
    if (!GotoRecord(rt, recno) ||
        !Ok(rt, [&] { return rt.db().Replace("BIZ_SZAM", Value::Char(r.ap.number)); }))
      return false;
  if (!r.ap.state.Append(kSzlaf)) {
    if (!Images(r, r.szlaf, kSzlaf, &images) ||
        !AppendRecords(r, kSzlaf, images, fault::kSzlafAppend, fault::kSzlafAppended))
      return false;
  }
  return true;
}

bool KeepInvoiceLines(Run& r) {
  Runtime& rt = r.rt;
  if (!SelectAlias(rt, r.mov)) return false;
  for (const PostingLine& line : r.ap.input.lines)
    if (line.code != r.invoice_code &&
        (!GotoRecord(rt, line.recno) || !Ok(rt, [&] { return rt.db().Delete(); })))
      return false;
  return Ok(rt, [&] { return rt.db().GoTop(); });
}

}  // namespace qnb::stock::posting
