// The stock of an invoice being posted: every line's stock record made
// when missing, all of them held in one order, the reducing lines checked
// against the stock as it is under the locks, and each line applied
// (KESZLET_EL, KESZLET_AT) with its writes journalled.
#include "stock/posting_steps.h"

#include <map>

#include "data/clock.h"
#include "data/codepage.h"
#include "data/fault_point.h"
#include "foundation/fields.h"
#include "foundation/messages.h"
#include "foundation/netuse.h"
#include "foundation/table_place.h"
#include "foundation/vars.h"
#include "stock/posting_operator.h"
#include "stock/journal_settle.h"
#include "stock/stock_records.h"

namespace qnb::stock::posting {

using data::Cp;
using data::Value;
using foundation::MessageCp852;
using foundation::RecordReader;
using foundation::SelectAlias;
using foundation::VarFlag;

namespace {

// Quantities are stored with 3 decimals: a shortfall smaller than half of
// the last one is no shortfall.
constexpr double kQuantityEpsilon = 0.0005;

// A quantity as people write it: no trailing zeros of its 3 decimals.
std::string Qty(double v) {
  std::string t = Num(v, 3);
  while (t.find('.') != std::string::npos && (t.back() == '0' || t.back() == '.')) {
    const bool point = t.back() == '.';
    t.pop_back();
    if (point) break;
  }
  return t;
}

// Seeks the stock record of a pair in KESZLET (selected); its record number
// or 0.
uint32_t StockRecord(Runtime& rt, const Pair& p) {
  OrderByKey(rt, "raktar+arukod");
  const std::string r = foundation::PadToField(rt, "RAKTAR", p.first, 2);
  const std::string k = foundation::PadToField(rt, "ARUKOD", p.second, 20);
  if (!Ok(rt, [&] { return rt.db().Seek(Value::Char(r + k)); })) return 0;
  data::Area& a = rt.db().cur();
  if (!a.found() || a.eof() || foundation::FieldText(rt, "RAKTAR") != r ||
      foundation::FieldText(rt, "ARUKOD") != k)
    return 0;
  return a.recno();
}

// The KESZLET file lock (the table selected), the operator told after each
// 5-second attempt.
void LockStockTable(Runtime& rt) {
  while (!foundation::LOCK_FIL(rt, 5))
    Operator(rt).StockTableBusy();
}

// Makes the stock record of a pair when it is missing: under the KESZLET
// file lock, sought again, then appended whole with one write (no blank
// record is ever left by a write cut off), as KESZLET_AT makes one:
// warehouse, article, the article's derived code, today.
bool CreateStockRecord(Run& r, const Pair& p) {
  Runtime& rt = r.rt;
  if (!SelectAlias(rt, kKeszlet)) return false;
  if (StockRecord(rt, p) != 0) return true;
  Value kkod = Value::Char("");
  {
    foundation::AreaGuard keep(rt);
    if (!SelectAlias(rt, "ARUTOR")) return false;
    OrderByKey(rt, "arukod");
    if (!Ok(rt, [&] { return rt.db().Seek(Value::Char(p.second)); })) return false;
    if (rt.db().cur().found() && !rt.db().cur().eof()) {
      RecordReader art(rt);
      kkod = art.Value("KKOD");
      if (!art.Report()) return false;
    }
  }
  LockStockTable(rt);
  if (StockRecord(rt, p) == 0) {
    const data::DbfTable& t = *rt.db().cur().table();
    std::string rec = t.BlankRecord();
    const Values values = {{"RAKTAR", Value::Char(p.first)},
                           {"ARUKOD", Value::Char(p.second)},
                           {"KKOD", kkod},
                           {"KESZL_DAT", Value::Date(data::Clock::Instance().Today())}};
    for (const auto& [field, v] : values) {
      const int i = t.FieldIndex(field);
      if (i >= 0 && !Ok(rt, [&] { return t.PutField(i, v, &rec); })) return false;
    }
    if (!Ok(rt, [&] { return rt.db().AppendImage(rec).status(); })) return false;
  }
  return Ok(rt, [&] { return rt.db().Unlock(); });
}

// True when the stock record `recno` (KESZLET selected, the record held) is
// one this posting made for a line that lacked one and no movement has
// reached yet: it lies after the count the posting began with, and holds
// nothing but what making it wrote (warehouse, article, derived code, the
// date it was made). For the first line of its pair it stands for the
// record that is not there yet: the correction finds none and leaves it,
// and the application makes it.
bool MadeAndUntouched(Run& r, uint32_t recno) {
  Runtime& rt = r.rt;
  if (recno <= r.ap.state.begin.stock_count) return false;
  const data::DbfTable& t = *rt.db().cur().table();
  std::string rec;
  if (!Ok(rt, [&] { return t.ReadRecord(recno, &rec); })) return false;
  for (int i = 0; i < int(t.fields().size()); ++i) {
    const data::DbfField& f = t.fields()[size_t(i)];
    if (f.name == "RAKTAR" || f.name == "ARUKOD" || f.name == "KKOD" || f.name == "KESZL_DAT")
      continue;
    auto v = t.GetField(i, rec);
    if (!v.ok()) return false;
    if ((v->is_num() && v->num() != 0) || (v->is_date() && v->date() != data::kEmptyDate) ||
        (v->is_char() && !data::AllTrim(v->str()).empty()))
      return false;
  }
  return true;
}

// Lets every held stock record go, its changes written first. False after
// the error handlers when that failed.
bool ReleaseHeld(Runtime& rt) {
  foundation::AreaGuard keep(rt);
  return !SelectAlias(rt, kKeszlet) || Ok(rt, [&] { return rt.db().ReleaseHeld(); });
}

}  // namespace

std::string Shortfalls(const std::vector<PostingLine>& lines,
                       const std::function<std::optional<double>(const Pair&)>& stock) {
  std::map<Pair, double> need;
  for (const PostingLine& l : lines)
    if (l.quantity < 0 && l.class_code != "7" && l.class_code != "8")
      need[{l.warehouse, l.article}] += l.quantity;
  for (const auto& [pair, n] : need) {
    std::optional<double> left = stock(pair);
    if (!left) return "?";
    if (*left + n >= -kQuantityEpsilon) continue;
    return Cp(" Ennyi készlet már nincs : ") + data::RTrim(pair.second) + Cp(" (raktár ") +
           pair.first + ") ; " + Cp("Készleten : ") + Qty(*left) + Cp(", a számlán : ") +
           Qty(-n) + " ; " + Cp(" A számla nincs könyvelve, a tételek változatlanok. ");
  }
  return {};
}

bool SettleStockRecords(Run& r, const std::set<Pair>& pairs) {
  Runtime& rt = r.rt;
  if (!SelectAlias(rt, kKeszlet)) return false;
  LockStockTable(rt);
  auto count = rt.db().cur().table()->RefreshCount();
  if (!Journalled(rt, count.status())) return false;
  std::string rec;
  for (uint32_t recno = r.ap.state.begin.stock_count + 1; recno <= *count; ++recno) {
    if (!Ok(rt, [&] { return rt.db().cur().table()->ReadRecord(recno, &rec); })) return false;
    if (data::DbfTable::IsDeletedFlag(rec)) continue;
    const Pair p = {FieldOf(rt, rec, "RAKTAR").str(), FieldOf(rt, rec, "ARUKOD").str()};
    if (!pairs.count(p)) continue;
    if (!GotoRecord(rt, recno) || !Ok(rt, [&] { return rt.db().AddMissingKeys(); })) return false;
  }
  return Ok(rt, [&] { return rt.db().Unlock(); });
}

std::optional<PostingOutcome> PostStock(Run& r) {
  Runtime& rt = r.rt;
  const std::vector<PostingLine>& all = r.ap.input.lines;
  std::vector<PostingLine> lines;
  for (const PostingLine& l : all)
    if (!r.ap.state.applied.count(l.recno)) lines.push_back(l);
  std::set<Pair> pairs;
  for (const PostingLine& l : lines) pairs.insert({l.warehouse, l.article});

  // Records missing for a line are made first (empty), one at a time.
  for (const Pair& p : pairs)
    if (!CreateStockRecord(r, p)) return std::nullopt;
  // Every record held, in warehouse and article order; a write another
  // station's journal left open on one of them is settled first, and one
  // that a running station settles is waited for with every record let go.
  // A record another station keeps locked is waited for with every record
  // let go too: the operator's message never keeps the records of the
  // lines before it from the other stations.
  std::map<Pair, uint32_t> recnos;
  for (;;) {
    recnos.clear();
    bool busy = false;
    for (const Pair& p : pairs) {
      if (!SelectAlias(rt, kKeszlet)) return std::nullopt;
      uint32_t recno = StockRecord(rt, p);
      if (recno == 0) {
        ReleaseHeld(rt);  // the refusal stands; a failed release had its diagnosis
        MessageCp852(rt, Cp(" Nincs készlet-rekord : ") + data::RTrim(p.second) + Cp(" (raktár ") +
                             p.first + Cp(") ; A számla nincs könyvelve. "));
        return PostingOutcome::kRefused;
      }
      if (!GotoRecord(rt, recno)) return std::nullopt;
      if (!foundation::LOCK_REC(rt, 5)) {
        busy = true;
        break;
      }
      if (!Ok(rt, [&] { return rt.db().HoldRecord(recno); })) return std::nullopt;
      recnos[p] = recno;
    }
    if (busy) {
      if (!ReleaseHeld(rt)) return std::nullopt;
      Operator(rt).StockRecordBusy();
      continue;
    }
    std::vector<uint32_t> held;
    for (const auto& [p, recno] : recnos) held.push_back(recno);
    const RecordWrites others = SettleDeadWrites(rt, kKeszlet, held);
    if (others == RecordWrites::kFree) break;
    if (!ReleaseHeld(rt) || others == RecordWrites::kFailed) return std::nullopt;
    PauseForJournal();
  }
  // With negative stock not allowed, every reducing line must be covered by
  // the stock as it is now, under the locks.
  if (!r.recovering && !VarFlag(rt, "PT_NEGATIV")) {
    std::string refusal = Shortfalls(lines, [&](const Pair& p) -> std::optional<double> {
      if (!SelectAlias(rt, kKeszlet) || !GotoRecord(rt, recnos[p])) return std::nullopt;
      RecordReader rd(rt);
      double me = rd.Num("SAKT_ME");
      if (!rd.Report()) return std::nullopt;
      return me;
    });
    if (!refusal.empty()) {
      ReleaseHeld(rt);  // the refusal stands; a failed release had its diagnosis
      if (refusal != "?") MessageCp852(rt, refusal);
      return PostingOutcome::kRefused;
    }
  }
  // The pairs that a line has reached already (in an earlier run of a
  // posting being completed too).
  std::set<Pair> reached;
  for (const PostingLine& l : all)
    if (r.ap.state.applied.count(l.recno)) reached.insert({l.warehouse, l.article});
  // Each line in record order.
  std::vector<uint32_t> gone;  // lines the application deleted
  {
    JournalledWrites writes(r, kKeszlet, false);
    for (const PostingLine& l : lines) {
      const Pair p = {l.warehouse, l.article};
      bool first_of_made = false;
      if (reached.insert(p).second) {
        if (!SelectAlias(rt, kKeszlet)) return std::nullopt;
        first_of_made = MadeAndUntouched(r, recnos[p]);
      }
      if (!SelectAlias(rt, r.mov) || !GotoRecord(rt, l.recno)) return std::nullopt;
      PK_KESZ_ER(rt);
      writes.Step(WriteStep::kCorrection, l.recno);
      // A correction or application that could not be stored (a figure of
      // the stock record unreadable or too wide) has shown its message and
      // written nothing: the posting stops there, its journal kept.
      if (!first_of_made && !KESZLET_EL(rt, r.mov)) return std::nullopt;
      writes.Step(WriteStep::kApplication, l.recno);
      if (!KESZLET_AT(rt, r.mov)) return std::nullopt;
      if (!SelectAlias(rt, r.mov) || !GotoRecord(rt, l.recno)) return std::nullopt;
      if (rt.db().cur().deleted()) {  // its article went missing meanwhile
        gone.push_back(l.recno);
        continue;
      }
      RecordReader line(rt);
      const double me = line.Num("SAKT_ME"), ert = line.Num("SAKT_ERT");
      if (!line.Report()) return std::nullopt;
      if (!Journalled(rt, r.ap.journal().LineApplied(l.recno, me, ert))) return std::nullopt;
      r.ap.state.applied[l.recno] = {me, ert};
      SetStockFigures(r, l.recno, me, ert);
      data::FaultPoint(fault::kLineApplied);
    }
  }
  DropInputLines(r, gone);
  if (!Journalled(rt, r.ap.journal().StockDone()) || !Journalled(rt, r.ap.journal().Sync()))
    return std::nullopt;
  r.ap.state.stock_done = true;
  if (!ReleaseHeld(rt)) return std::nullopt;
  data::FaultPoint(fault::kStockPosted);
  return PostingOutcome::kPosted;
}

}  // namespace qnb::stock::posting
