// The posting sequence, from "Könyvelés" of the header menu and from "Igen"
// to " Nem volt könyvelés! Könyveljünk? " on leaving.
//
// Before anything is locked: an invoice without (undeleted) items is not
// posted (" Nincsenek felvéve tételek !"), and neither is one whose header
// movement code sets prices (class "1", or "9021", "9022", "9041", "9042":
// the code is named). Then the posting lock: the KONYVEL row "03" is
// locked (10-second attempts, " Foglalt a KONYVEL rekord ! ; Az ENTER után
// újra próbálkozom." after each, without end) and stamped with the
// operator (W_NYILV_KO), today and the time of day; without that row
// posting runs without the lock. Then KONYVELES (invoice/posting.h), which
// releases the lock when it closes its tables, and the end of the run.
#pragma once

#include "foundation/runtime.h"

namespace qnb::shell {

// Returns when nothing was posted and the run goes on (no items, a code
// that sets prices, the stock posting refused the invoice); the caller then
// shows the header menu again, or leaves. Otherwise the run ends here: exit
// code 1 after a posting, 0 for a cash invoice (payment mode "2") in
// receipt mode (PT_NYUGTA), 0 when no line was left to post.
void PostingSequence(foundation::Runtime& rt);

}  // namespace qnb::shell
