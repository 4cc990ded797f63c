/*
 * Runs the checks before posting, then the posting itself and the end of the run. HasItems and
 * HeaderCode read the work tables under an AreaGuard, so the caller's selected area is kept. The
 * KONYVEL row "03" is then locked and stamped, and KONYVELES posts. Afterwards every buffer is
 * committed and every lock released, and the outcome of the posting decides whether the run goes
 * on or ends.
 */
#include "shell/posting_run.h"

#include "data/clock.h"
#include "data/codepage.h"
#include "foundation/errors.h"
#include "foundation/fields.h"
#include "foundation/messages.h"
#include "foundation/netuse.h"
#include "foundation/table_place.h"
#include "foundation/vars.h"
#include "invoice/header.h"
#include "invoice/posting.h"
#include "stock/movements.h"
#include "stock/stock_records.h"

namespace qnb::shell {

using data::Value;
using foundation::Guard;
using foundation::MessageCp852;
using foundation::MessageUtf8;
using foundation::Runtime;
using foundation::SelectAlias;

namespace {

// The header's movement code and its class (from MNEM); false when there
// is no header or the code cannot be read.
bool HeaderCode(Runtime& rt, std::string* mnem, std::string* gyujt_j) {
  foundation::AreaGuard keep(rt);
  if (!invoice::SelectWork(rt, "W_FEJF") || !Guard(rt, [&] { return rt.db().GoTop(); }).ok() ||
      rt.db().cur().eof())
    return false;
  // Report shows a field read error and gives false, so an unreadable code stops the posting.
  foundation::RecordReader head(rt);
  *mnem = head.Text("D_MNEM");
  if (!head.Report()) return false;
  gyujt_j->clear();
  // Without MNEM open, the class stays empty and only the code itself is checked.
  if (!SelectAlias(rt, "MNEM")) return true;
  foundation::PlaceGuard place(rt);
  // PlaceGuard gives MNEM its order and record back after the seek.
  stock::OrderByKey(rt, "mnem");
  if (!Guard(rt, [&] { return rt.db().Seek(Value::Char(*mnem)); }).ok()) return false;
  if (rt.db().cur().found() && !rt.db().cur().eof()) {
    foundation::RecordReader code(rt);
    *gyujt_j = code.Text("GYUJT_J");
    if (!code.Report()) return false;
  }
  return true;
}

bool HasItems(Runtime& rt) {
  foundation::AreaGuard keep(rt);
  return invoice::SelectWork(rt, "W_TETF") && Guard(rt, [&] { return rt.db().GoTop(); }).ok() &&
         !rt.db().cur().eof();
}

// Step 1: the posting lock and its stamp.
void LockAndStamp(Runtime& rt) {
  foundation::AreaGuard keep(rt);
  if (!SelectAlias(rt, "KONYVEL")) return;
  stock::OrderByKey(rt, "kod");
  if (!Guard(rt, [&] { return rt.db().Seek(Value::Char("03")); }).ok() || !rt.db().cur().found() ||
      rt.db().cur().eof())
    return;
  // Retries in 10-second attempts with no limit, showing the message after each failed one.
  while (!foundation::LOCK_REC(rt, 10))
    MessageUtf8(rt, " Foglalt a KONYVEL rekord ! ; Az ENTER után újra próbálkozom.");
  const data::ClockReading now = data::Clock::Instance().Now();
  const std::vector<std::pair<std::string, Value>> stamp = {
      {"FELHASZ", Value::Char(foundation::VarText(rt, "W_NYILV_KO"))},
      {"DATUM", Value::Date(now.jdn)},
      {"IDO", Value::Char(now.TimeText())}};
  // If a value does not fit its field, the message is shown and the row stays unstamped, though
  // still locked.
  if (!foundation::FieldsFit(rt, stamp, data::Cp("A könyvelési bélyegző nem változott. ")))
    return;
  // Written while the lock is held; a failure ends the run.
  foundation::Ensure(rt, [&] { return rt.db().ReplaceMany(stamp); });
  foundation::Ensure(rt, [&] { return rt.db().Commit(); });
}

}  // namespace

void PostingSequence(Runtime& rt) {
  if (!HasItems(rt)) {
    MessageUtf8(rt, " Nincsenek felvéve tételek !");
    return;
  }
  std::string mnem, gyujt_j;
  if (!HeaderCode(rt, &mnem, &gyujt_j)) return;
  // Example: class "1", or codes such as "9021", is refused here before any lock is taken.
  if (stock::IsPriceSettingCode(gyujt_j, mnem)) {
    MessageCp852(rt, data::Cp(" A(z) ") + mnem +
                         data::Cp(" mozgásnem árat képez: számlával nem könyvelhető ! "));
    return;
  }
  LockAndStamp(rt);
  const invoice::PostingResult r = invoice::KONYVELES(rt);
  // 3. Every lock released, every buffer written.
  foundation::Ensure(rt, [&] { return rt.db().Commit(); });
  foundation::Ensure(rt, [&] { return rt.db().UnlockAll(); });
  switch (r.end) {
    case invoice::PostingEnd::kNoItems:
    case invoice::PostingEnd::kRefused:
      return;
    case invoice::PostingEnd::kNothing:
      foundation::VI_CLOSE(rt);
      rt.con().End(0);
    case invoice::PostingEnd::kPosted:
      foundation::VI_CLOSE(rt);
      // Payment mode "2" with PT_NYUGTA set ends with 0. Any other posting ends with 1, including
      // mode "2" without receipt mode.
      rt.con().End(r.fizmod == "2" && foundation::VarFlag(rt, "PT_NYUGTA") ? 0 : 1);
  }
}

}  // namespace qnb::shell
