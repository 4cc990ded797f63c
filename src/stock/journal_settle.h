// The posting journals of the data directory as the writers of journalled
// records see them: which journals there are (PostingJournals), and a write
// another station's journal left open on a record about to be written,
// settled before it is written again (SettleDeadWrites).
//
// The records posting journals are the stock records (KESZLET) and the
// document pad rows (BIZTOMB); their writers (the stock posting, BIZSZAM_OL)
// call SettleDeadWrites under the lock that protects the record. The
// journal's format is in stock/posting_journal.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/runtime.h"

namespace qnb::stock {

// The journals of the data directory (one per station character that has
// one), as host paths.
std::vector<std::string> PostingJournals(foundation::Runtime& rt);

// What the journals of other stations say about shared records about to
// be written (SettleDeadWrites).
enum class RecordWrites {
  kFree,    // no journal holds a write to them without its done mark
  kBusy,    // a running station's journal does (one completing it, or its
            // writer before it ends): release the locks, PauseForJournal,
            // and take them again
  kFailed,  // a journal could not be read or written (its message shown)
};

// Called by every writer of a record that posting journals (a stock record,
// a document pad row), with its table selected (`alias`, the name journals
// give it), under the lock that protects the record and before writing it:
// the journals of the data directory other than this posting's
// own are read, and a write to record `recnos` of table `alias` that one of
// them holds without its done mark or a decision is settled first, in that
// journal, while the record is still unchanged since its writer died: as
// after it, it is marked done; as before it, "not applied" (its posting
// does it again, from the record as it will be then, when it is
// completed). A record as neither (a program that does not journal changed
// it) is left for the completion to ask about. A journal that is locked by
// a running station gives kBusy.
RecordWrites SettleDeadWrites(foundation::Runtime& rt, std::string_view alias,
                              const std::vector<uint32_t>& recnos);
// A moment's wait, holding no lock, for another station to settle a write.
void PauseForJournal();

}  // namespace qnb::stock
