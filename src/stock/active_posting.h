// This station's posting while it runs (ActivePosting, kept in the
// runtime's state): what the invoice print will need, the posting journal
// (open and locked) and what it says, and the final invoice number.
//
// ActivePosting owns the journal for its whole life: Begin creates it
// (KESZLET2_K, before the first shared change) or Claim takes one over
// that a station left behind (the completion at start); the steps of the
// stock posting write their entries through journal(); Remarks and Partner
// journal what the print loop of the caller adds; Finish removes it when
// the print loop has ended, Abandon when the posting was refused, and
// Release lets it go unfinished, for another start.
//
// A journal write that fails is an I/O error of the posting: the methods
// give it to the error handlers (the run ends with the diagnosis; the
// journal is kept for the next start).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/value.h"
#include "foundation/runtime.h"
#include "stock/posting_input.h"
#include "stock/posting_journal.h"

namespace qnb::stock {

// What the invoice print will need, given by the caller before KESZLET2_K
// and journalled with the invoice.
struct PrintPlan {
  std::string routine;  // "SZ_NYOMT" or "KSZ_NYOMT"
  std::string title, issuer, currency;
  double unit = 1, rate = 1;
  std::string fizmod;
  bool receipt_mode = false;
};

class ActivePosting {
 public:
  PrintPlan plan;
  JournalState state;        // what the journal says, as written or read back
  uint32_t last_seq = 0;     // the last write entry's sequence number
  std::string number;        // the final invoice number ("" before numbering)
  // The invoice posted (posting_input.h): read when the journal is begun
  // or completed; after the posting it holds the final numbers.
  PostingInput input;

  // True while a journal is held (begun or claimed, not yet let go).
  bool journalled() const { return journal_ != nullptr; }
  // The journal, for the steps of the stock posting. REQUIRES: journalled().
  PostingJournal& journal() { return *journal_; }
  // The journal's host path ("" when none is held).
  std::string path() const { return journal_ ? journal_->path() : std::string(); }

  // Creates this station's journal (station character `b.station`, "0"
  // for none) and writes `b` as its first entry; state and last_seq start
  // again from it. False after a message: " A könyvelési napló már megvan
  // : " + the journal's name when an earlier posting of the station left
  // one (nothing is written then), or the diagnosis of a failed write.
  bool Begin(foundation::Runtime& rt, const PostingBegin& b);

  // Takes over the journal at `host_path` left behind by a station and
  // reads it: true when it is held here and begun (state, last_seq and plan
  // from it). False when another station holds it (nothing shown), when it
  // cannot be opened or read (a message naming it; it is left as it is),
  // or when it was cut off before its first shared change (it is removed,
  // with a message that the invoice must be entered again).
  bool Claim(foundation::Runtime& rt, const std::string& host_path);

  // Journals the remarks and buyer data given for the print (variable and
  // value), once given; the input holds them too. REQUIRES: journalled().
  void Remarks(foundation::Runtime& rt,
               const std::vector<std::pair<std::string, data::Value>>& values);
  // Journals (and syncs) the one-off buyer about to be added to PARTNER,
  // when a journal is held; true when there is none. False after the
  // diagnosis when it could not be written.
  bool Partner(foundation::Runtime& rt, const JournalPartner& p);

  // The print loop has ended: the journal is removed.
  void Finish(foundation::Runtime& rt);
  // The posting was refused before anything shared changed: the journal
  // is removed.
  void Abandon(foundation::Runtime& rt);
  // Lets the journal go as it is (its lock with it), left for another start.
  void Release() { journal_.reset(); }

 private:
  std::unique_ptr<PostingJournal> journal_;
};
ActivePosting& Active(foundation::Runtime& rt);

}  // namespace qnb::stock
