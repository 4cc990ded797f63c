#include "invoice/posting.h"

#include <utility>
#include <vector>

#include "data/codepage.h"
#include "data/fault_point.h"
#include "foundation/errors.h"
#include "foundation/fields.h"
#include "foundation/messages.h"
#include "foundation/netuse.h"
#include "foundation/shell_frame.h"
#include "foundation/station.h"
#include "foundation/syslog.h"
#include "foundation/table_place.h"
#include "foundation/vars.h"
#include "foundation/workfiles.h"
#include "invoice/buyer.h"
#include "invoice/cash_register.h"
#include "invoice/header.h"
#include "invoice/items.h"
#include "invoice/original_invoice.h"
#include "invoice/sales_tables.h"
#include "native/dialogs.h"
#include "native/windows.h"
#include "print/forms.h"
#include "stock/journal_settle.h"
#include "stock/movements.h"
#include "stock/posting_journal.h"
#include "stock/posting_operator.h"
#include "stock/posting_report.h"
#include "stock/print_hooks.h"

namespace qnb::invoice {

using data::Cp;
using data::Value;
using foundation::AssignOrCreatePublic;
using foundation::Guard;
using foundation::MessageCp852;
using foundation::MessageUtf8;
using foundation::VarFlag;
using foundation::VarNum;
using foundation::VarText;
using foundation::VarValue;
using stock::ActivePosting;
using stock::PostingOutcome;
using stock::PrintPlan;

namespace {

// The variables the invoice print reads besides the work tables: the
// remarks, the buyer's data and the customer code, journalled once given.
const std::vector<const char*>& RemarkVars() {
  static const std::vector<const char*> v = {
      "WW_MEGJ_1",  "WW_MEGJ_2",  "WW_MEGJ_3",  "WW_MEGJ_4",  "WW_VEVO_NE", "WW_VEVO1_N",
      "WW_VEVO_IR", "WW_VEVO_VA", "WW_VEVO_UT", "WW_VEVO_AD", "WW_V_ADO_E", "VEVO_BANK",
      "VEVO_TEL",   "VEVO_FAX",   "VEVO_ADOIG", "W_PARTN"};
  return v;
}

bool OneOff(std::string_view partner) { return partner == "xxxx" || partner == "****"; }

// The header work table's record as the posting needs it.
struct Header {
  std::string mnem, raktar, partner, fizmod, dnem;
  double dme = 1, dszor = 1;
};

bool ReadHeader(Runtime& rt, Header* h) {
  foundation::AreaGuard keep(rt);
  if (!SelectWork(rt, "W_FEJF") || !Guard(rt, [&] { return rt.db().GoTop(); }).ok()) return false;
  if (rt.db().cur().eof()) return false;
  foundation::RecordReader head(rt);
  h->mnem = head.Text("D_MNEM");
  h->raktar = head.Text("D_RAKT");
  h->partner = head.Text("D_PARTN");
  h->fizmod = head.Text("D_FIZMOD");
  h->dnem = head.Text("D_DNEM");
  h->dme = head.Num("D_DME");
  h->dszor = head.Num("D_DSZOR");
  return head.Report();
}

bool HasItems(Runtime& rt) {
  foundation::AreaGuard keep(rt);
  return SelectWork(rt, "W_TETF") && Guard(rt, [&] { return rt.db().GoTop(); }).ok() &&
         !rt.db().cur().eof();
}

PrintPlan PlanOf(Runtime& rt, const Header& h) {
  PrintPlan p;
  p.fizmod = h.fizmod;
  p.receipt_mode = VarFlag(rt, "PT_NYUGTA");
  p.routine = h.fizmod == "2" && VarFlag(rt, "T_BLK_CP85") ? "KSZ_NYOMT" : "SZ_NYOMT";
  p.title = VarText(rt, "WW_FEJSZ") + " ";
  p.currency = h.dnem;
  p.unit = h.dme;
  p.rate = h.dszor;
  return p;
}

// Step 12: prints until the operator is content.
void PrintLoop(Runtime& rt, const PrintPlan& plan) {
  const bool receipt = plan.routine == "KSZ_NYOMT";
  for (;;) {
    AssignOrCreatePublic(rt, "KIMENT", Value::Char(""));
    print::InvoicePrint form;
    form.invoice_table = VarText(rt, "W_SZLAF");
    form.movement_table = VarText(rt, "W_FORG");
    form.title = plan.title;
    form.issuer = plan.issuer;
    form.currency = plan.currency;
    form.currency_unit = plan.unit;
    form.exchange_rate = plan.rate;
    const bool ran = stock::PrintInvoice(rt, plan.routine, form);
    const std::string out = data::AllTrim(VarText(rt, "KIMENT"));
    // A screen-only output, a cancelled job or no print at all: always asked.
    const bool slip = !ran || (!receipt && (out.empty() || out == "c" || out == "e"));
    if (!slip) {
      if (!VarFlag(rt, "T_NY_KERDE")) return;
      const bool ansi = VarFlag(rt, "T_ANSI");
      if ((out == "n" && ansi) || (out == "m" && !ansi)) return;
    }
    if (stock::Operator(rt).InvoicePrinted()) return;
  }
}

std::vector<std::pair<std::string, Value>> RemarkValues(Runtime& rt) {
  std::vector<std::pair<std::string, Value>> out;
  for (const char* v : RemarkVars()) out.emplace_back(v, VarValue(rt, v));
  return out;
}

}  // namespace

namespace {

// Step 8 and 9: the tables again; a table that does not open ends the run.
void Reopen(Runtime& rt) {
  if (!OpenSalesTables(rt)) {
    MessageCp852(rt, "* " + VarText(rt, "OPEN_ERR") + VarText(rt, "OK_USE_FN_"));
    foundation::VI_CLOSE(rt);
    rt.con().Quit(0);
  }
  PrepareSalesTables(rt);
  for (const char* w : {"W_FEJF", "W_SZLAF"})
    if (SelectWork(rt, w)) foundation::Ensure(rt, [&] { return rt.db().GoTop(); });
}

// Step 15.
void ResetEntry(Runtime& rt, int area) {
  rt.db().Reselect(area);
  AssignOrCreatePublic(rt, "FIZETENDO", Value::Num(0));
  ShowPayable(rt);
  FEJ_V_INI(rt);
  FEJ_T_KI(rt);
  TET_V_INI(rt);
  TET_T_KI(rt);
}

// The system log's line of a posting: its document numbers, station and
// operator.
void LogPosting(Runtime& rt, std::string_view what, const ActivePosting& ap) {
  std::string numbers;
  for (const auto& [kind, number] : ap.state.numbers)
    numbers += (numbers.empty() ? "" : ", ") + number;
  foundation::SysLog(LOG_NOTICE, std::string(what) + ": invoice " + ap.number + " (documents " +
                                     numbers + "), station " + foundation::StationCharText(rt) +
                                     ", operator " + data::AllTrim(VarText(rt, "W_NYILV_KO")));
}

// The invoice's report document with its row in the report folder. The
// settings, the folder or a table failing goes to its run-time error
// handler, as a table's failure does: tried again when the operator says
// so, else the run ends with the journal kept, and the next start completes
// the posting, the document with it. Data that cannot make a valid
// document is said and logged; the row says so for the administrator, and
// the posting goes on to its print.
void Report(Runtime& rt, ActivePosting& ap) {
  for (;;) {
    std::string message;
    data::Error failure;
    switch (stock::ReportPosting(rt, ap, &message, &failure)) {
      case stock::ReportStep::kOff:
      case stock::ReportStep::kStored:
        return;
      case stock::ReportStep::kFaulty:
        MessageCp852(rt, message);
        return;
      case stock::ReportStep::kFailed:
        if (foundation::HandleError(rt, failure, foundation::Operation::kGeneral, "",
                                    std::source_location::current()))
          continue;
        foundation::DB_ERROR(rt, "KONYVELES", __LINE__, failure.ToString());
    }
  }
}

}  // namespace

bool PostingJournalsLeft(Runtime& rt) { return !stock::PostingJournals(rt).empty(); }

PostingResult KONYVELES(Runtime& rt) {
  PostingResult result;
  const int area = rt.db().current();
  // 1.
  if (!HasItems(rt)) {
    MessageUtf8(rt, " Nincsenek felvéve tételek !");
    ResetEntry(rt, area);
    return result;
  }
  Header head;
  if (!ReadHeader(rt, &head)) {
    ResetEntry(rt, area);
    return result;
  }
  result.fizmod = head.fizmod;
  // 2.
  native::Native& nat = rt.nat();
  const int window = native::ABLAK_DEFQ(nat, 13, 0, 9, 80);
  foundation::MU_FUNC(rt, Cp(" Könyvelés "));
  // A return names the invoice it modifies before anything is built; ESC
  // there stops the posting as a refusal does, with nothing written.
  if (print::IsReturnInvoiceCode(head.mnem) && !AskOriginalInvoice(rt, head.raktar, head.partner)) {
    native::ABLAK_UNDQ(nat, window);
    rt.db().Reselect(area);
    result.end = PostingEnd::kRefused;
    return result;
  }
  // 3, 4.
  if (!stock::FORG_K(rt) || VarFlag(rt, "HIBA")) {
    native::WMESS(nat, 0, 0, Cp(" HIBÁS TÉTELEK MIATT KÉREM; ISMÉTELJE MEG A TELJES SZÁMLÁT !!"));
    foundation::VI_CLOSE(rt);
    rt.con().End(0);
  }
  // 5.
  if (!stock::SZLAF_K(rt)) {
    native::ABLAK_UNDQ(nat, window);
    ResetEntry(rt, area);
    result.end = PostingEnd::kRefused;
    return result;
  }
  if (head.fizmod == "2" && VarFlag(rt, "PT_NYUGTA")) (void)QNB_SAMS(rt);  // it says why it failed
  // 6, 7.
  ActivePosting& ap = stock::Active(rt);
  ap.plan = PlanOf(rt, head);
  // The posting lock goes first, then the tables (which would release it
  // too): other stations wait for it no longer than they must.
  if (foundation::SelectAlias(rt, "KONYVEL")) foundation::Ensure(rt, [&] { return rt.db().Unlock(); });
  foundation::CLOSE_KIVE(rt, ";mnem;");
  const PostingOutcome outcome = stock::KESZLET2_K(rt, WorkAlias(rt, "W_FORG"),
                                                   WorkAlias(rt, "W_SZLAF"), stock::kPostingProgram);
  AssignOrCreatePublic(rt, "W_K_OK", Value::Logical(outcome == PostingOutcome::kPosted));
  if (outcome == PostingOutcome::kPosted) LogPosting(rt, "posted", ap);
  if (outcome == PostingOutcome::kInterrupted) {
    MessageUtf8(rt, " A könyvelés megszakadt; a program következő indítása befejezi. ");
    foundation::VI_CLOSE(rt);
    rt.con().Quit(foundation::kHandlerExitCode);
  }
  // 8, 9.
  Reopen(rt);
  if (outcome == PostingOutcome::kRefused) {
    // Nothing was posted: the invoice stays in the header and item work
    // tables for the operator to change.
    for (const char* w : {"W_FORG", "W_SZLAF"})
      if (SelectWork(rt, w)) foundation::Ensure(rt, [&] { return rt.db().Zap(); });
    native::ABLAK_UNDQ(nat, window);
    rt.db().Reselect(area);
    result.end = PostingEnd::kRefused;
    return result;
  }
  // 10.
  if (outcome != PostingOutcome::kPosted) {
    MessageUtf8(rt, " A könyvelés nem sikerült !!!");
    result.end = PostingEnd::kNothing;
  } else {
    // The header shows the final number from here on: another station may
    // have taken the one it showed.
    AssignOrCreatePublic(rt, "W_BIZ_SZAM", Value::Char(ap.number));
    rt.con().Say(5, 71, Value::Char(ap.number), "@R 99999999");
    // 11.
    MEGJ_BEKER(rt);
    if (OneOff(head.partner)) VEVO_BEKER(rt);
    ap.Remarks(rt, RemarkValues(rt));
    data::FaultPoint(stock::fault::kRemarksGiven);
    // The invoice's report document, before the print.
    Report(rt, ap);
    // 12.
    PrintLoop(rt, ap.plan);
    // The work tables are emptied before the journal goes: a run cut off
    // in between completes the posting again rather than leave a posted
    // invoice in them to be continued.
    MUNKA_URIT(rt);
    ap.Finish(rt);
    result.end = PostingEnd::kPosted;
  }
  // 13-15.
  if (result.end != PostingEnd::kPosted) MUNKA_URIT(rt);
  AssignOrCreatePublic(rt, "KONYVELVE", Value::Logical(true));
  native::ABLAK_UNDQ(nat, window);
  ResetEntry(rt, area);
  return result;
}

void RecoverPostings(Runtime& rt) {
  for (const std::string& path : stock::PostingJournals(rt)) {
    ActivePosting& ap = stock::Active(rt);
    if (!ap.Claim(rt, path)) continue;
    const stock::PostingBegin& b = ap.state.begin;
    const std::vector<std::pair<std::string, Value>> remarks = ap.state.remarks;
    if (!stock::ResumePosting(rt)) {
      ap.Release();  // left for another start
      continue;
    }
    Reopen(rt);
    // The remarks and buyer data given during the posting; blanks when the
    // run ended before they were given.
    for (const char* v : RemarkVars()) {
      if (std::string_view(v) == "W_PARTN") continue;
      AssignOrCreatePublic(rt, v, Value::Char(""));
    }
    for (const auto& [name, value] : remarks) AssignOrCreatePublic(rt, name, value);
    // A one-off buyer being added to PARTNER when the run ended.
    if (ap.state.partner && CompletePartner(rt, *ap.state.partner, ap.state.remarks_given))
      AssignOrCreatePublic(rt, "W_PARTN", Value::Char(ap.state.partner->code));
    ap.input.remarks = remarks;
    Report(rt, ap);
    MessageCp852(rt, Cp(" A(z) ") + ap.number + Cp(" számú számla könyvelése befejeződött. "));
    LogPosting(rt, "interrupted posting of station " + b.station + " completed", ap);
    PrintLoop(rt, ap.plan);
    MUNKA_URIT(rt);
    ap.Finish(rt);
    foundation::VI_CLOSE(rt);
  }
}

void RegisterPostingRoutines(Runtime& rt, data::RoutineRegistry& registry) {
  Runtime* r = &rt;
  registry.Register("KONYVELES", [r](std::vector<Value>&) -> data::Result<Value> {
    (void)KONYVELES(*r);
    return Value();
  });
}

}  // namespace qnb::invoice
