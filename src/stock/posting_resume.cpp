// Completing a posting from the journal a station left behind
// (ResumePosting): the work tables made again from the journal's images,
// the writes it left open settled (asking the operator about a record as
// neither before nor after its write), the appends it began completed, and
// the rest done as KESZLET2_K does it.
#include "stock/posting_steps.h"

#include <algorithm>

#include "data/codepage.h"
#include "foundation/messages.h"
#include "foundation/netuse.h"
#include "foundation/syslog.h"
#include "foundation/table_place.h"
#include "foundation/vars.h"
#include "foundation/workfiles.h"
#include "stock/posting_operator.h"
#include "stock/numbering.h"

namespace qnb::stock {
namespace posting {
namespace {

using data::Cp;
using data::Value;
using foundation::MessageCp852;
using foundation::SelectAlias;
using foundation::VarText;

// The work table `alias` made to hold `image`'s records; false after a
// message when its structure is not the journal's.
bool Rebuild(Runtime& rt, const std::string& alias, const TableImage& image) {
  if (!SelectAlias(rt, alias)) return false;
  std::vector<data::FieldInfo> fields = rt.db().cur().Fields();
  bool same = fields.size() == image.fields.size();
  for (size_t i = 0; same && i < fields.size(); ++i)
    same = fields[i].name == image.fields[i].name && fields[i].type == image.fields[i].type &&
           fields[i].len == image.fields[i].len && fields[i].dec == image.fields[i].dec;
  if (!same) {
    MessageCp852(rt, Cp(" A könyvelési napló ") + alias +
                         Cp(" táblája más szerkezetű, a könyvelés nem fejezhető be itt. "));
    return false;
  }
  if (!Ok(rt, [&] { return rt.db().Zap(); })) return false;
  for (const std::string& rec : image.records)
    if (!Ok(rt, [&] { return rt.db().AppendImage(rec).status(); })) return false;
  return true;
}

// The figures of a stock record's bytes the operator is shown.
std::string StockFigures(Runtime& rt, std::string_view rec) {
  return Num(FieldOf(rt, rec, "SAKT_ME").num(), 3) + " / " + Num(FieldOf(rt, rec, "SAKT_ERT").num(), 2);
}

// Asks whether the write `w` (its record neither as before nor as after)
// was applied.
bool AskApplied(Run& r, const JournalWrite& w, std::string_view now) {
  Runtime& rt = r.rt;
  std::string text;
  if (w.step == WriteStep::kPad) {
    text = Cp(" Befejezetlen könyvelés : bizonylattömb ") + data::RTrim(FieldOf(rt, now, "RAKTAR").str()) +
           "/" + data::RTrim(FieldOf(rt, now, "BIZTIP").str()) + Cp(" ; sorszám előtte : ") +
           Num(FieldOf(rt, w.before, "SORSZ").num(), 0) + Cp(", utána : ") +
           Num(FieldOf(rt, w.after, "SORSZ").num(), 0) + Cp(", most : ") +
           Num(FieldOf(rt, now, "SORSZ").num(), 0);
  } else {
    auto reserved = r.ap.state.numbers.find(DocKind::kInvoice);
    const std::string number =
        reserved == r.ap.state.numbers.end() ? r.provisional : reserved->second;
    text = Cp(" Befejezetlen könyvelés : számla ") + number + ", " +
           std::to_string(w.line) + Cp(". tétel, áru ") + data::RTrim(FieldOf(rt, now, "ARUKOD").str()) +
           Cp(", raktár ") + FieldOf(rt, now, "RAKTAR").str() + Cp(" ; készlet előtte : ") +
           StockFigures(rt, w.before) + Cp(" ; utána : ") + StockFigures(rt, w.after) +
           Cp(" ; most : ") + StockFigures(rt, now);
  }
  return Operator(rt).WasApplied(text);
}

// Settles the journalled writes: one without its done mark is done when
// its record is as after it, written again when as before it, and asked
// otherwise; then what an applied write gave (a line's stock, a document
// number) is taken into the state where the journal does not say it yet.
bool SettleWrites(Run& r) {
  Runtime& rt = r.rt;
  JournalState& st = r.ap.state;
  for (JournalWrite& w : st.writes) {
    // A correction is made again, from the record as it is, when its line
    // is applied again: nothing to settle.
    if (w.step == WriteStep::kCorrection) continue;
    const bool pad = w.step == WriteStep::kPad;
    const bool pending = !w.done && !w.decision;
    if (!pending && !(w.done || *w.decision)) continue;  // not applied: done again later
    if (!pending && (pad ? st.numbers.count(w.kind) > 0 : st.applied.count(w.line) > 0)) continue;
    int area = 0;
    if (pad) {
      if (!OpenWaiting(rt, "", "biztomb", "*")) return false;
      area = rt.db().current();
    } else if (!SelectAlias(rt, kKeszlet)) {
      return false;
    }
    bool applied = w.done || (w.decision && *w.decision);
    bool asked = false;
    if (pending) {
      if (pad) LockTable(rt, kBiztomb);
      if (!GotoRecord(rt, w.recno)) return false;
      if (!pad)
        while (!foundation::LOCK_REC(rt, 5)) Operator(rt).StockRecordBusy();
      std::string now;
      if (!Ok(rt, [&] { return rt.db().cur().table()->ReadRecord(w.recno, &now); })) return false;
      if (now == w.after) {
        if (!Journalled(rt, r.ap.journal().WriteDone(w.seq))) return false;
        w.done = applied = true;
      } else if (now == w.before) {
        if (!Ok(rt, [&] { return rt.db().ReplaceRecord(w.after); }) ||
            !Ok(rt, [&] { return rt.db().Commit(); }) ||
            !Journalled(rt, r.ap.journal().WriteDone(w.seq)))
          return false;
        w.done = applied = true;
      } else {
        applied = AskApplied(r, w, now);
        asked = true;
        foundation::SysLog(LOG_WARNING,
                           "interrupted posting: " +
                               (pad ? std::string("document pad")
                                    : "invoice line " + std::to_string(w.line) + ", stock") +
                               " record " + std::to_string(w.recno) + " was neither as before " +
                               "nor as after its write; operator " +
                               data::AllTrim(VarText(rt, "W_NYILV_KO")) + " decided: " +
                               (applied ? "applied" : "not applied"));
        if (!Journalled(rt, r.ap.journal().Decision(w.seq, applied))) return false;
        w.decision = applied;
      }
      if (!Journalled(rt, r.ap.journal().Sync()) || !Ok(rt, [&] { return rt.db().Unlock(); }))
        return false;
    }
    if (pad) {
      const std::string raktar = data::RTrim(FieldOf(rt, w.after, "RAKTAR").str());
      const std::string biztip = FieldOf(rt, w.after, "BIZTIP").str();
      const std::string number = DocumentNumber(biztip, FieldOf(rt, w.after, "SORSZ").num());
      foundation::VI_CLOSE(rt, area);
      if (applied) {
        if (!Journalled(rt, r.ap.journal().Reserved(w.kind, "", number))) return false;
        st.numbers[w.kind] = number;
      } else if (asked) {
        MessageCp852(rt, Cp(" A(z) ") + number +
                             Cp(" számot nem ez a könyvelés kapta meg; ha mégis lefoglalódott, ") +
                             Cp("kimarad a bizonylattömbből : ") + raktar + "/" +
                             data::RTrim(biztip) + " ");
        foundation::SysLog(LOG_WARNING, "reserved number " + number + " left unused (pad " +
                                            raktar + "/" + data::RTrim(biztip) + ")");
      }
    } else if (applied && !st.applied.count(w.line)) {
      const double me = FieldOf(rt, w.after, "SAKT_ME").num();
      const double ert = FieldOf(rt, w.after, "SAKT_ERT").num();
      if (!Journalled(rt, r.ap.journal().LineApplied(w.line, me, ert))) return false;
      st.applied[w.line] = {me, ert};
    }
  }
  return true;
}

// Completes the appends the journal began: the records after the journalled
// count that are the posting's get their missing keys, the others are
// appended.
bool SettleAppends(Run& r) {
  Runtime& rt = r.rt;
  for (JournalAppend& a : r.ap.state.appends) {
    if (a.done) continue;
    if (!SelectAlias(rt, a.table)) return false;
    LockTable(rt, a.table);
    auto count = rt.db().cur().table()->RefreshCount();
    if (!Journalled(rt, count.status())) return false;
    std::vector<bool> found(a.images.size(), false);
    std::string rec;
    for (uint32_t recno = a.count + 1; recno <= *count; ++recno) {
      if (!Ok(rt, [&] { return rt.db().cur().table()->ReadRecord(recno, &rec); })) return false;
      for (size_t i = 0; i < a.images.size(); ++i) {
        if (found[i] || a.images[i] != rec) continue;
        found[i] = true;
        if (!GotoRecord(rt, recno) || !Ok(rt, [&] { return rt.db().AddMissingKeys(); }))
          return false;
        break;
      }
    }
    for (size_t i = 0; i < a.images.size(); ++i)
      if (!found[i] && !Ok(rt, [&] { return rt.db().AppendImage(a.images[i]).status(); }))
        return false;
    if (!Journalled(rt, r.ap.journal().AppendDone(a.table)) ||
        !Journalled(rt, r.ap.journal().Sync()) || !Ok(rt, [&] { return rt.db().Unlock(); }))
      return false;
    a.done = true;
  }
  return true;
}

// The stock after each applied line into the line, as the application wrote
// it.
bool RestoreStockFigures(Run& r) {
  Runtime& rt = r.rt;
  if (!SelectAlias(rt, r.mov)) return false;
  for (const auto& [line, figures] : r.ap.state.applied) {
    if (!GotoRecord(rt, line)) return false;
    if (!Ok(rt, [&] {
          return rt.db().ReplaceMany(
              {{"SAKT_ME", Value::Num(figures.first)}, {"SAKT_ERT", Value::Num(figures.second)}});
        }))
      return false;
    SetStockFigures(r, line, figures.first, figures.second);
  }
  return true;
}

}  // namespace
}  // namespace posting

using foundation::Runtime;
using foundation::SelectAlias;
using posting::Continue;
using posting::Frame;
using posting::Ok;
using posting::OpenTables;
using posting::Pair;
using posting::ReadInput;
using posting::Rebuild;
using posting::RestoreStockFigures;
using posting::Run;
using posting::SettleAppends;
using posting::SettleStockRecords;
using posting::SettleWrites;

bool ResumePosting(Runtime& rt) {
  ActivePosting& ap = Active(rt);
  Run r(rt, ap);
  r.recovering = true;
  r.mov = foundation::WorkTableAlias(rt, "W_FORG");
  r.szlaf = foundation::WorkTableAlias(rt, "W_SZLAF");
  r.fejf = foundation::WorkTableAlias(rt, "W_FEJF");
  r.program = kPostingProgram;
  const PostingBegin& b = ap.state.begin;
  r.invoice_code = b.invoice_code;
  r.warehouse = b.warehouse;
  r.provisional = b.provisional;
  r.doc_date = b.doc_date;
  Frame frame(rt);
  if (!OpenTables(r) || !Rebuild(rt, r.fejf, b.header) || !Rebuild(rt, r.mov, b.lines) ||
      !Rebuild(rt, r.szlaf, b.summary) || !SelectAlias(rt, r.mov))  // no MNEM relation: see KESZLET2_K
    return false;
  // The input from the journal's images: the rebuilt movement work table
  // holds its lines as records 1, 2, ...
  std::vector<uint32_t> recnos(b.lines.records.size());
  for (size_t i = 0; i < recnos.size(); ++i) recnos[i] = uint32_t(i + 1);
  if (!ReadInput(r, b.header, b.lines, recnos, b.summary)) return false;
  std::set<Pair> pairs;
  for (const PostingLine& l : ap.input.lines) pairs.insert({l.warehouse, l.article});
  if (!SettleStockRecords(r, pairs) || !SettleWrites(r) || !SettleAppends(r) ||
      !RestoreStockFigures(r))
    return false;
  std::optional<PostingOutcome> outcome = Continue(r);
  return outcome == PostingOutcome::kPosted;
}

}  // namespace qnb::stock
