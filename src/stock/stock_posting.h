// The stock posting of an invoice (KESZLET2_K) and its completion from a
// posting journal left behind (ResumePosting).
//
// KESZLET2_K moves the invoice built in the station's work tables onto
// stock, gives it and its derived documents their final numbers, prints the
// material usage document and appends the movement lines to FORG and the
// summary to SZLAF, leaving only the invoice lines in the movement work
// table for the invoice print. On the way (posting_journal.h,
// journal_settle.h):
//
//  - lines whose article is missing from ARUTOR are dropped with the
//    warning, and the invoice's totals and summary are computed again from
//    the lines left; with no invoice line left nothing is posted;
//  - the journal is begun (the invoice as built) before the first shared
//    change, and every shared write is journalled under its lock;
//  - the stock records of every line are locked, held, in one order
//    (warehouse, then article code) and, with negative stock not allowed
//    (PT_NEGATIV off), every stock-reducing line of an article that keeps
//    stock (class other than "7" and "8") is checked against the stock as
//    it is now: a line no longer covered refuses the posting before any
//    stock changes, naming the article and the stock left; then every line
//    is applied (KESZLET_EL, KESZLET_AT) and the records released. A
//    record missing for a line is created empty first. A line whose
//    figures cannot be stored (a figure of its stock record unreadable or
//    too wide: the message names it) interrupts the posting there;
//  - a number reservation that gives no number is tried again after its
//    message (each has one, waiting for ENTER), without end;
//  - FORG and SZLAF get their records at their end, each with one write,
//    under their file locks, after the record count is journalled.
//
// The journal stays open (and locked) in ActivePosting (active_posting.h)
// after a posting, for the remarks and the print loop of the caller, which
// removes it (ActivePosting::Finish).
//
// Tables are opened by the step itself and every one is closed when it
// returns; MNEM is used where the caller left it open.
//
// The steps of the posting are in files of their own (posting_steps.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/routines.h"
#include "data/value.h"
#include "foundation/runtime.h"
#include "stock/active_posting.h"
#include "stock/posting_journal.h"

namespace qnb::stock {

// The program identifier posting gives the stock posting step.
inline constexpr char kPostingProgram[] = "QNB_S623.EXE";

enum class PostingOutcome {
  kPosted,       // on stock, numbered, in FORG and SZLAF
  kNothingLeft,  // every invoice line was dropped: nothing written
  kRefused,      // a line not covered by stock any more, or a step before
                 // the journal could not go on (its message shown):
                 // nothing written
  kInterrupted,  // a step after the journal was begun could not go on (its
                 // message shown): the journal keeps the posting, which
                 // the next start completes
};

// KESZLET2_K(movement work table alias, invoice work table alias, program
// identifier). The header work table is the one named by W_FEJF. See the
// file comment.
PostingOutcome KESZLET2_K(foundation::Runtime& rt, std::string_view mov_alias,
                          std::string_view szlaf_alias, std::string_view program);

// Completes the shared side of the journalled posting of Active(rt) (a
// journal left behind, claimed by the caller with ActivePosting::Claim): the station's own
// header, movement and invoice work tables get the journal's invoice;
// writes the journal left open are settled (a record as after the write is
// done, as before it is written again; otherwise the operator is shown the
// invoice, line, article and figures and answers whether it was applied,
// and the answer is journalled); appends are completed from the records
// after the journalled count (read directly, their missing index keys
// added, only the records not found appended); and whatever the posting
// had not reached is done as KESZLET2_K does it. A number the operator says
// was not reserved after all is reported with its pad. False after a
// message when the journal's tables do not match this installation's (the
// journal is left alone).
bool ResumePosting(foundation::Runtime& rt);

// Registers KESZLET2_K (movement alias, invoice alias, program; logical:
// posted) under its name, bound to `rt`.
void RegisterStockPostingRoutines(foundation::Runtime& rt,
                                  data::RoutineRegistry& registry = data::RoutineRegistry::Global());

}  // namespace qnb::stock
