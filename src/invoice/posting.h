// Posting the invoice of the work tables (KONYVELES), its print loop, and
// the completion at start of the postings that a crash or a failed write
// cut off (RecoverPostings, through the posting journal of
// stock/posting_journal.h).
//
// KONYVELES builds the movement lines (FORG_K) and the summary (SZLAF_K),
// hands a cash invoice in receipt mode to the cash register (QNB_SAMS),
// closes every table but MNEM (which releases the posting lock), runs the
// stock posting (stock::KESZLET2_K), reopens the tables of the sales loop,
// asks for the remarks and a one-off buyer's data (journalled), prints the
// invoice until the operator is content, removes the journal and empties the
// work tables. The print loop follows T_NY_KERDE and the output chosen, and
// after a screen-only output, a cancelled job or a print routine that is
// not there asks " Sikerült elkészíteni a számlát ? " whatever T_NY_KERDE
// says ("Nem" prints again).
//
// Ends of the run inside KONYVELES: a refused item line (" HIBÁS TÉTELEK
// MIATT KÉREM; ISMÉTELJE MEG A TELJES SZÁMLÁT !!", "O.K.", exit code 0); a
// table that cannot be reopened after the stock posting ("* " + OPEN_ERR +
// table, exit code 0 without "O.K."; the journal stays, so the next start
// prints the invoice); a stock posting cut off after its journal was begun
// (its message, exit code 2; the next start completes it).
#pragma once

#include <string>
#include <string_view>

#include "data/routines.h"
#include "foundation/runtime.h"
#include "invoice/sales_tables.h"  // the tables posting reopens
#include "stock/stock_posting.h"

namespace qnb::invoice {

using foundation::Runtime;

enum class PostingEnd {
  kNoItems,    // no item: " Nincsenek felvéve tételek !", nothing done
  kRefused,    // the stock posting refused it: the invoice stays for changes
  kNothing,    // every line was dropped: nothing posted (" A könyvelés nem sikerült !!!")
  kPosted,     // posted and printed
};

struct PostingResult {
  PostingEnd end = PostingEnd::kNoItems;
  std::string fizmod;  // the payment mode of the invoice's header
};

PostingResult KONYVELES(Runtime& rt);

// True while some posting journal of the data directory exists.
bool PostingJournalsLeft(Runtime& rt);

// Completes every posting journal of the data directory whose lock is free,
// whichever station wrote it: the shared side as stock::ResumePosting does
// it, then " A(z) NNNNNNNN számú számla könyvelése befejeződött." and the
// print loop with the remarks the journal holds; the journal is removed
// when the print loop has ended. Every table is closed afterwards. A
// journal that cannot be read or completed is left as it is, with a
// message.
void RecoverPostings(Runtime& rt);

// Registers KONYVELES (NIL) under its name, bound to `rt`.
void RegisterPostingRoutines(Runtime& rt,
                             data::RoutineRegistry& registry = data::RoutineRegistry::Global());

}  // namespace qnb::invoice
