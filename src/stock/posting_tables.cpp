// The tables of one stock posting run, the images of their records the
// journal keeps, and the journalling of the writes to shared records.
#include "stock/posting_steps.h"

#include <utility>

#include "data/codepage.h"
#include "data/fault_point.h"
#include "foundation/errors.h"
#include "foundation/messages.h"
#include "foundation/netuse.h"
#include "foundation/shell_frame.h"
#include "foundation/table_place.h"
#include "stock/posting_operator.h"

namespace qnb::stock::posting {

using data::Cp;
using data::Status;
using data::Value;
using foundation::Guard;
using foundation::MessageCp852;
using foundation::SelectAlias;

// Runs `op` through foundation::Guard at the caller's `loc`; true only when the status it gives
// back is ok.
bool Ok(Runtime& rt, const std::function<Status()>& op, std::source_location loc) {
  return Guard(rt, op, loc).ok();
}

// A failed journal status goes to the error handlers as a general operation named "posting
// journal", at the caller's place.
bool Journalled(Runtime& rt, Status s, std::source_location loc) {
  if (s.ok()) return true;
  foundation::HandleError(rt, s.error(), foundation::Operation::kGeneral, "posting journal", loc);
  return false;
}

bool OpenWaiting(Runtime& rt, std::string_view share, std::string_view table,
                 std::string_view indexes) {
  return foundation::FILE_USE(rt, share, table, indexes, true);
}

bool OpenTables(Run& r) {
  Runtime& rt = r.rt;
  // Opens the ten tables in this order and stops at the first one that fails, leaving the tables
  // before it open.
  for (auto [share, table, indexes] :
       {std::tuple{"", "keszlet", "*"}, {"", "szolgal", "*"}, {"e", r.mov.c_str(), ""},
        {"", "szlaf", "*"}, {"", "forg", "*"}, {"", "arutor", "*"}, {"", "kod", "*"},
        {"", "partner", "+1"}, {"e", r.fejf.c_str(), ""}, {"e", r.szlaf.c_str(), ""}}) {
    if (!OpenWaiting(rt, share, table, indexes)) return false;
  }
  // MNEM is opened only when no area holds that alias yet.
  if (rt.db().FindAlias("MNEM") == 0 && !OpenWaiting(rt, "", "mnem", "+1")) return false;
  return true;
}

// Works on the current area: the record numbers from 1 to lastrec whose image is not flagged
// deleted. A failed commit gives an empty list.
std::vector<uint32_t> LiveRecords(Runtime& rt) {
  std::vector<uint32_t> out;
  // The records are read from disk: what is buffered goes there first.
  if (!Ok(rt, [&] { return rt.db().Commit(); })) return out;
  data::Area& a = rt.db().cur();
  const uint32_t n = a.lastrec();
  std::string rec;
  for (uint32_t i = 1; i <= n; ++i) {
    // A record that cannot be read is left out without a message.
    if (!a.table()->ReadRecord(i, &rec).ok()) continue;
    if (!data::DbfTable::IsDeletedFlag(rec)) out.push_back(i);
  }
  return out;
}

bool GotoRecord(Runtime& rt, uint32_t recno) {
  return Ok(rt, [&] { return rt.db().Goto(recno); });
}

// Reads `field` from a raw record image using the current area's table; an undefined Value when
// there is no table, no such field, or the field cannot be read.
Value FieldOf(Runtime& rt, std::string_view rec, std::string_view field) {
  const data::DbfTable* t = rt.db().cur().table();
  const int i = t ? t->FieldIndex(field) : -1;
  if (i < 0) return Value();
  auto v = t->GetField(i, rec);
  return v.ok() ? *v : Value();
}

std::string Num(double v, int dec) {
  return data::AllTrim(data::FormatNumber(v, 20, dec));
}

// Does not return until the current table's file lock is granted, with the operator told after
// each 5-second try.
void LockTable(Runtime& rt, std::string_view table) {
  while (!foundation::LOCK_FIL(rt, 5))
    Operator(rt).TableBusy(table);
}

JournalledWrites::JournalledWrites(Run& r, std::string alias, bool sync_each)
    : r_(r), alias_(std::move(alias)), sync_each_(sync_each) {
  // Only one observer is set at a time; the destructor empties it, so the writes are journalled
  // only while this object lives.
  r_.rt.db().SetWriteObserver([this](const data::RecordWrite& w) { return Observe(w); });
}

JournalledWrites::~JournalledWrites() { r_.rt.db().SetWriteObserver({}); }

Status JournalledWrites::Observe(const data::RecordWrite& w) {
  // The alias is compared upper-cased, so `alias_` has to be upper case or no write is journalled.
  if (data::AsciiUpper(w.alias) != alias_) return Status::Ok();
  PostingJournal& j = r_.ap.journal();
  const bool pad = step_ == WriteStep::kPad;
  // Before the write, the entry gets the next sequence number and both images. It joins
  // `state.writes` only once the journal holds it.
  if (!w.done) {
    JournalWrite jw;
    jw.seq = ++r_.ap.last_seq;
    jw.alias = alias_;
    jw.step = step_;
    jw.line = line_;
    jw.kind = kind_;
    jw.recno = w.recno;
    jw.before = std::string(w.before);
    jw.after = std::string(w.after);
    QNB_RETURN_IF_ERROR(j.Write(jw));
    r_.ap.state.writes.push_back(std::move(jw));
    data::FaultPoint(pad ? fault::kPadWrite : fault::kStockWrite);
    return Status::Ok();
  }
  data::FaultPoint(pad ? fault::kPadWritten : fault::kStockWritten);
  // The completion is tied to `last_seq` and to `writes.back()`, so each write has to finish
  // before the next one starts.
  QNB_RETURN_IF_ERROR(j.WriteDone(r_.ap.last_seq));
  r_.ap.state.writes.back().done = true;
  // Each completion is synced only when `sync_each_` is set.
  return sync_each_ ? j.Sync() : Status::Ok();
}

// The screen is saved before the title is shown; the destructor closes the area with VI_CLOSE and
// then puts that screen back.
Frame::Frame(Runtime& rt) : rt_(rt), screen_(rt.con().SaveScreen()) {
  foundation::MU_CIM(rt, Cp("Forgalom átvezetése a készleten"));
}

Frame::~Frame() {
  foundation::VI_CLOSE(rt_);
  rt_.con().RestoreScreen(screen_);
}

}  // namespace qnb::stock::posting
