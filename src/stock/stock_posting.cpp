#include "stock/stock_posting.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "data/clock.h"
#include "data/codepage.h"
#include "data/fault_point.h"
#include "foundation/messages.h"
#include "foundation/netuse.h"
#include "foundation/station.h"
#include "foundation/table_place.h"
#include "foundation/vars.h"
#include "foundation/workfiles.h"
#include "stock/movements.h"
#include "stock/posting_steps.h"
#include "stock/stock_records.h"

namespace qnb::stock {
namespace posting {

using data::Cp;
using data::Value;
using foundation::MessageCp852;
using foundation::SelectAlias;

std::optional<PostingOutcome> Continue(Run& r) {
  if (!r.ap.state.stock_done) {
    std::optional<PostingOutcome> stock = PostStock(r);
    if (!stock || *stock != PostingOutcome::kPosted) return stock;
  }
  if (!ReserveNumbers(r) || !NumberLines(r) || !PrintUsage(r) || !AppendForgAndSzlaf(r) ||
      !KeepInvoiceLines(r))
    return std::nullopt;
  data::FaultPoint(fault::kPosted);
  return PostingOutcome::kPosted;
}

namespace {

std::string Stamp() {
  data::ClockReading now = data::Clock::Instance().Now();
  int y = 0, m = 0, d = 0;
  data::YmdFromJdn(now.jdn, &y, &m, &d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d.%02d.%02d ", y, m, d);
  return buf + now.TimeText();
}

// The journal of this station, created and begun with the invoice as it
// stands in the work tables (their images taken by TakeInput).
bool BeginJournal(Run& r) {
  Runtime& rt = r.rt;
  const std::string station = foundation::StationCharText(rt);
  PostingBegin b;
  b.station = station;
  b.stamp = Stamp();
  b.invoice_code = r.invoice_code;
  b.warehouse = r.warehouse;
  b.provisional = r.provisional;
  b.doc_date = r.doc_date;
  const PrintPlan& p = r.ap.plan;
  b.fizmod = p.fizmod;
  b.receipt_mode = p.receipt_mode;
  b.print_routine = p.routine;
  b.title = p.title;
  b.issuer = p.issuer;
  b.currency = p.currency;
  b.unit = p.unit;
  b.rate = p.rate;
  if (!SelectAlias(rt, kKeszlet)) return false;
  auto stock_count = rt.db().cur().table()->RefreshCount();
  if (!Journalled(rt, stock_count.status())) return false;
  b.stock_count = *stock_count;
  b.header = r.header;
  b.lines = r.lines;
  b.summary = r.summary;
  return r.ap.Begin(rt, b);
}

}  // namespace
}  // namespace posting

using data::Value;
using foundation::MessageCp852;
using foundation::Runtime;
using foundation::SelectAlias;
using foundation::VarFlag;
using posting::BeginJournal;
using posting::LineNumbers;
using posting::Continue;
using posting::DropMissingArticles;
using posting::FirstLine;
using posting::Frame;
using posting::kKeszlet;
using posting::LiveRecords;
using posting::Ok;
using posting::OpenTables;
using posting::Pair;
using posting::RecomputeSummary;
using posting::Run;
using posting::Shortfalls;
using posting::TakeInput;

PostingOutcome KESZLET2_K(Runtime& rt, std::string_view mov_alias, std::string_view szlaf_alias,
                          std::string_view program) {
  ActivePosting& ap = Active(rt);
  Run r(rt, ap);
  r.mov = data::AsciiUpper(data::AllTrim(mov_alias));
  r.szlaf = data::AsciiUpper(data::AllTrim(szlaf_alias));
  r.fejf = foundation::WorkTableAlias(rt, "W_FEJF");
  r.program = std::string(program);
  Frame frame(rt);
  // A step that cannot go on has shown why; nothing shared changed before
  // the journal was begun, and the journal keeps what changed after.
  const auto failed = PostingOutcome::kRefused;
  // 2. MNEM is not related to the movement work table: no step reads it
  // through a relation (the numbering and the document print seek the code
  // they need), and a relation would seek MNEM again at every move of the
  // table, line by line in every step.
  if (!OpenTables(r) || !SelectAlias(rt, r.mov)) return failed;
  // 4. Lines of missing articles; with none of the invoice's lines left,
  // nothing is posted.
  if (!FirstLine(r)) return PostingOutcome::kNothingLeft;
  const std::string invoice_code = r.invoice_code;
  bool dropped = false;
  if (!DropMissingArticles(r, &dropped)) return failed;
  if (!SelectAlias(rt, r.mov) || LiveRecords(rt).empty()) return PostingOutcome::kNothingLeft;
  if (dropped && !RecomputeSummary(r)) return failed;
  // 5-7. The work tables are complete: the input is read from them once,
  // with the code list.
  if (!FORG2_BOVI(rt, r.mov, invoice_code) || !LineNumbers(r) || !TakeInput(r)) return failed;
  // A first look at the stock before anything is written.
  if (!VarFlag(rt, "PT_NEGATIV")) {
    std::string refusal = Shortfalls(ap.input.lines, [&](const Pair& p) -> std::optional<double> {
      return AKT_KESZ(rt, kKeszlet, p.first, data::RTrim(p.second));
    });
    if (!refusal.empty()) {
      MessageCp852(rt, refusal);
      return PostingOutcome::kRefused;
    }
  }
  if (!BeginJournal(r)) return failed;
  std::optional<PostingOutcome> outcome = Continue(r);
  if (outcome == PostingOutcome::kRefused) ap.Abandon(rt);
  if (!outcome) return PostingOutcome::kInterrupted;
  return *outcome;
}

void RegisterStockPostingRoutines(Runtime& rt, data::RoutineRegistry& registry) {
  Runtime* r = &rt;
  registry.Register("KESZLET2_K", [r](std::vector<Value>& a) -> data::Result<Value> {
    auto text = [&](size_t i) {
      return i < a.size() && a[i].is_char() ? a[i].str() : std::string();
    };
    return Value::Logical(KESZLET2_K(*r, text(0), text(1), text(2)) == PostingOutcome::kPosted);
  });
}

}  // namespace qnb::stock
