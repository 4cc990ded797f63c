// The wait indicator, record and file locks, appends and record recycling.
#include <chrono>
#include <functional>
#include <source_location>
#include <thread>

#include "data/codepage.h"
#include "foundation/errors.h"
#include "foundation/net_internal.h"
#include "foundation/netuse.h"
#include "foundation/vars.h"
#include "native/dialogs.h"
#include "native/markup.h"

namespace qnb::foundation {

namespace {

constexpr char kWaitMes[] = "__WAIT_MES";
constexpr char kWaitWri[] = "__WAIT_WRI";
constexpr double kLockPause = 0.5;
constexpr int kQuickTries = 60;

const std::string& WaitWord() {
  static const std::string w = data::Cp("$5TÜRELEM !$0");
  return w;
}

bool WaitShown(Runtime& rt) {
  return VarFlag(rt, kWaitWri);
}

// One attempt of a retry loop: ok and true when it got what it wanted, ok
// and false when another station is in the way, an error otherwise.
using Attempt = std::function<data::Status(bool* got)>;

// The retry loop of the lock routines: the indicator armed with `what` and
// the alias, the timer started, attempts with a 0.5 s pause until one
// succeeds or the time is over. Errors other than a held lock go to their
// handler (retried when it says so).
//
// Another station mostly holds a lock for a few milliseconds (a record
// written, a number reserved, a posting's lines appended): before the first
// pause quick tries a millisecond apart, for about 60 ms, so such a short
// hold costs about its own length instead of half a second. The pauses,
// and what is shown during them, are as before; no key is read during them.
bool RetryLoop(Runtime& rt, std::string_view what, double wait, const Attempt& attempt,
               const std::source_location& loc) {
  WAIT_MESS(rt, 11, std::string(what) + rt.db().cur().alias());
  TMRC_START(rt, wait * 100);
  bool got = false;
  int quick = 0;
  for (;;) {
    bool g = false;
    data::Status s = attempt(&g);
    if (!s.ok()) {
      if (HandleError(rt, s.error(), Operation::kGeneral, {}, loc)) continue;
      break;
    }
    if (g) {
      got = true;
      break;
    }
    if (quick++ < kQuickTries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    net::Pause(rt, kLockPause);
    if (TMRC_TEST(rt)) break;
  }
  WAIT_MESS(rt, 4);
  return got;
}

// A lock call: busy elsewhere is "not yet", not an error.
data::Status LockAttempt(data::Status s, bool* got) {
  if (s.ok()) {
    *got = true;
    return s;
  }
  if (s.kind() == data::ErrorKind::kLockBusy) return data::Status::Ok();
  return s;
}

// APPEND BLANK: a refused append lock sets NETERR(), which is "not yet".
data::Status AppendAttempt(Runtime& rt, bool* got) {
  data::Status s = rt.db().AppendBlank();
  if (s.ok()) *got = !rt.db().neterr();
  return s;
}

// Recalls and blanks the current record. REQUIRES its lock.
data::Status Revive(Runtime& rt) {
  data::Engine& db = rt.db();
  auto empty = net::EmptyFields(db.cur());
  if (!empty.empty()) QNB_RETURN_IF_ERROR(db.ReplaceMany(empty));
  return db.Recall();
}

// One attempt of APPEND_REC (deleted records visible).
data::Status RecycleAttempt(Runtime& rt, bool* got) {
  data::Engine& db = rt.db();
  QNB_RETURN_IF_ERROR(db.GoTop());
  data::Area& a = db.cur();
  if (!a.eof() && a.deleted()) {
    uint32_t rec = a.recno();
    data::Status l = db.RLock();
    if (l.ok()) {
      // The flag as it is now that the record is ours (the lock read it
      // again): another station may have recycled it since it was read.
      if (a.deleted()) {
        QNB_RETURN_IF_ERROR(Revive(rt));
        *got = true;
        return data::Status::Ok();
      }
      QNB_RETURN_IF_ERROR(a.table()->UnlockRecord(rec));
    } else if (l.kind() != data::ErrorKind::kLockBusy) {
      return l;
    }
  }
  return AppendAttempt(rt, got);
}

}  // namespace

void net::Pause(Runtime& rt, double seconds) {
  WAIT_MESS(rt, 2);
  rt.con().Pause(seconds);  // keys typed meanwhile are for the fields after the wait
  WAIT_MESS(rt, 3);
}

// ---- Wait indicator ----------------------------------------------------------------

void WAIT_MESS(Runtime& rt, int code, std::optional<std::string_view> text) {
  native::Native& n = rt.nat();
  const std::string pad(10, ' ');
  switch (code) {
    case 1:
    case 11:
      AssignOrCreatePublic(rt, kWaitMes, data::Value::Char(pad + std::string(text.value_or(""))));
      AssignOrCreatePublic(rt, kWaitWri, data::Value::Logical(false));
      if (code == 11) native::MSOR_24_SR(n, 1);
      break;
    case 2:
      if (text) AssignOrCreatePublic(rt, kWaitMes, data::Value::Char(pad + std::string(*text)));
      native::MSOR_24_SR(n, 2);
      native::MSOR_24(n, "$0" + VarText(rt, kWaitMes, ""));
      native::MSOR_IN(n, 0, WaitWord());
      AssignOrCreatePublic(rt, kWaitWri, data::Value::Logical(true));
      break;
    case 3:
      native::MSOR_IN(n, 0, std::string(9, ' '));
      break;
    case 4:
      if (WaitShown(rt)) {
        native::MSOR_24(n, "$0");
        native::MSOR_24_SR(n, 3);
        AssignOrCreatePublic(rt, kWaitWri, data::Value::Logical(false));
      }
      AssignOrCreatePublic(rt, kWaitMes, data::Value::Char(""));
      break;
    default:
      break;
  }
}

// ---- Locks and appends ---------------------------------------------------------------

bool LOCK_REC(Runtime& rt, double wait) {
  return RetryLoop(
      rt, "LOCK_REC ", wait, [&](bool* got) { return LockAttempt(rt.db().RLock(), got); },
      std::source_location::current());
}

bool LOCK_FIL(Runtime& rt, double wait) {
  return RetryLoop(
      rt, "LOCK_FIL ", wait, [&](bool* got) { return LockAttempt(rt.db().FLock(), got); },
      std::source_location::current());
}

bool APPEND_REC(Runtime& rt, double wait) {
  data::Engine& db = rt.db();
  bool hidden = db.set_deleted();
  db.SetDeleted(false);
  bool got = RetryLoop(
      rt, "APPEND_REC ", wait, [&](bool* g) { return RecycleAttempt(rt, g); },
      std::source_location::current());
  db.SetDeleted(hidden);
  return got;
}

bool APPEND_REQ(Runtime& rt, double wait) {
  return RetryLoop(
      rt, "APPEND_REQ ", wait, [&](bool* got) { return AppendAttempt(rt, got); },
      std::source_location::current());
}

bool DELETE_REC(Runtime& rt) {
  if (!LOCK_REC(rt, 60)) return false;
  DELETEL(rt);
  return true;
}

void DELETEL(Runtime& rt) {
  data::Engine& db = rt.db();
  auto empty = net::EmptyFields(db.cur());
  if (!empty.empty()) Ensure(rt, [&] { return db.ReplaceMany(empty); });
  Ensure(rt, [&] { return db.Delete(); });
}

void APPENDEL(Runtime& rt) {
  data::Engine& db = rt.db();
  bool hidden = db.set_deleted();
  db.SetDeleted(false);
  Ensure(rt, [&] { return db.GoTop(); });
  if (!db.cur().eof() && db.cur().deleted())
    Ensure(rt, [&] { return Revive(rt); });
  else
    Ensure(rt, [&] { return db.AppendBlank(); });
  db.SetDeleted(hidden);
}

bool RECORD_APP(Runtime& rt, std::string_view alias) {
  data::Engine& db = rt.db();
  int caller = db.current();
  Ensure(rt, [&] { return db.Select(alias); });
  static const std::string busy = data::Cp(" Egy kis türelmet. Foglalt ");
  static const std::string tail = data::Cp(" állomány.");
  while (!APPEND_REC(rt, 10)) native::WMESS(rt.nat(), -1, -1, busy + std::string(alias) + tail);
  Ensure(rt, [&] { return db.Unlock(); });
  Ensure(rt, [&] { return db.Select(caller); });
  return true;
}

}  // namespace qnb::foundation
