// This station's posting while it runs (ActivePosting, kept in the
// runtime's state): what the invoice print will need, the posting journal
// (open and locked), what the journal says, and the final invoice number.
//
// KESZLET2_K begins the journal and ResumePosting completes one left
// behind; the journal stays open after a posting for the remarks and the
// print loop of the caller, which removes it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/runtime.h"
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

// This station's posting while it runs: its journal (open and locked),
// what it says, and the final invoice number. Kept in rt.State.
struct ActivePosting {
  PrintPlan plan;
  std::unique_ptr<PostingJournal> journal;
  JournalState state;
  uint32_t last_seq = 0;
  std::string number;  // the final invoice number ("" before numbering)
};
ActivePosting& Active(foundation::Runtime& rt);

}  // namespace qnb::stock
