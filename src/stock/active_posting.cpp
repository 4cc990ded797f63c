/*
 * Carries this station's posting journal through its life: Begin creates it, Claim takes over one
 * left behind, and Remarks and Partner add entries while it is held. Finish and Abandon remove it.
 * Each method keeps `state` and `last_seq` matching what the journal holds. Every failed journal
 * write goes through Journalled, which hands it to the error handlers and makes the caller stop.
 */
#include "stock/active_posting.h"

#include <algorithm>
#include <source_location>

#include "data/codepage.h"
#include "data/fault_point.h"
#include "foundation/errors.h"
#include "foundation/messages.h"
#include "foundation/netuse.h"

namespace qnb::stock {

using data::Cp;
using data::Status;
using foundation::MessageCp852;
using foundation::MessageUtf8;
using foundation::Runtime;

namespace {

// A journal write that failed ends the run with the diagnosis.
bool Journalled(Runtime& rt, const Status& s,
                std::source_location loc = std::source_location::current()) {
  if (s.ok()) return true;
  // The default argument captures the caller's source location, so the diagnosis names the journal
  // step that failed.
  foundation::HandleError(rt, s.error(), foundation::Operation::kGeneral, "posting journal", loc);
  return false;
}

}  // namespace

// There is one ActivePosting per Runtime, and every posting step reaches it through here.
ActivePosting& Active(Runtime& rt) { return rt.State<ActivePosting>(); }

bool ActivePosting::Begin(Runtime& rt, const PostingBegin& b) {
  // The journal name comes from the station's first character, or '0' when there is none; for
  // example, station "3B" gives FileName('3').
  const std::string dos =
      foundation::VI_PATHDBF(rt, PostingJournal::FileName(b.station.empty() ? '0' : b.station[0]));
  auto host = rt.db().paths().Resolve(dos, data::ResolveMode::kCreate);
  // A failed path resolution is carried into the journal result, so one check covers both.
  auto j = host.ok() ? PostingJournal::Create(*host)
                     : data::Result<std::unique_ptr<PostingJournal>>(host.status());
  // An existing journal means an earlier posting of this station was cut off; it is refused
  // without writing anything, so that journal stays for completion at the next start.
  if (!j.ok() && j.status().error().dos_code == data::kDosFileExists) {
    MessageCp852(rt, Cp(" A könyvelési napló már megvan : ") + dos +
                         Cp(" ; Egy korábbi könyvelés befejezetlen: indítsa újra a programot! "));
    return false;
  }
  if (!Journalled(rt, j.status())) return false;
  journal_ = std::move(*j);
  // State from any earlier posting is cleared before the first entry.
  state = JournalState();
  last_seq = 0;
  if (!Journalled(rt, journal_->Begin(b))) return false;
  // `begun` is set only once the Begin entry is written.
  state.begun = true;
  state.begin = b;
  data::FaultPoint(fault::kJournalBegun);
  return true;
}

bool ActivePosting::Claim(Runtime& rt, const std::string& host_path) {
  auto claimed = PostingJournal::Claim(host_path);
  if (!claimed.ok()) {
    MessageCp852(rt, Cp(" A könyvelési napló nem nyitható meg : ") + host_path + " ; " +
                         claimed.status().error().message);
    return false;
  }
  // The journal was opened but not obtained; it is left to its holder without a message.
  if (!*claimed) return false;  // its station is posting, or another completes it
  std::unique_ptr<PostingJournal> journal = std::move(*claimed);
  auto read = journal->Read();
  if (!read.ok()) {
    MessageCp852(rt, Cp(" A könyvelési napló nem olvasható : ") + host_path + " ; " +
                         read.status().error().message);
    return false;
  }
  if (!read->begun) {
    // Cut off before its first shared change: nothing to complete.
    Journalled(rt, journal->Remove());
    MessageUtf8(rt, " Egy könyvelés megszakadt, mielőtt bármit könyvelt volna; ; "
                    "a számlát újra kell rögzíteni. ");
    return false;
  }
  journal_ = std::move(journal);
  state = std::move(*read);
  last_seq = 0;
  // The highest sequence number among the writes read back; it is 0 when there are none.
  for (const JournalWrite& w : state.writes) last_seq = std::max(last_seq, w.seq);
  const PostingBegin& b = state.begin;
  // The print plan is rebuilt from the Begin entry, so the completed posting prints as first
  // planned.
  plan.routine = b.print_routine;
  plan.title = b.title;
  plan.issuer = b.issuer;
  plan.currency = b.currency;
  plan.unit = b.unit;
  plan.rate = b.rate;
  plan.fizmod = b.fizmod;
  plan.receipt_mode = b.receipt_mode;
  return true;
}

void ActivePosting::Remarks(Runtime& rt,
                            const std::vector<std::pair<std::string, data::Value>>& values) {
  Journalled(rt, journal_->Remarks(values));
  input.remarks = values;
}

bool ActivePosting::Partner(Runtime& rt, const JournalPartner& p) {
  if (!journal_) return true;
  Status s = journal_->Partner(p);
  // Syncs only after a successful write; `state.partner` changes only when both succeed.
  if (s.ok()) s = journal_->Sync();
  if (!Journalled(rt, s)) return false;
  state.partner = p;
  return true;
}

void ActivePosting::Finish(Runtime& rt) {
  // This fault point is reached even when no journal is held.
  data::FaultPoint(fault::kPrinted);
  if (journal_) Journalled(rt, journal_->Remove());
  journal_.reset();
}

void ActivePosting::Abandon(Runtime& rt) {
  if (!journal_) return;
  Journalled(rt, journal_->Remove());
  journal_.reset();
}

}  // namespace qnb::stock
