// The sender's flow: every waiting document of the report folder to the tax
// authority and followed to its end (DONE or ABORTED), so that no invoice
// is reported twice and none is lost, whatever the network does and
// wherever the sender is stopped.
//
// The rules, in the order a run applies them:
//   1. A document whose request went out without an answer (SENDING) is
//      looked for among the transactions of the time it was sent before
//      anything else: found, it takes that transaction's result; not found,
//      it waits again. It is never sent again blindly.
//   2. Documents with a transaction (RECEIVED, PROCESSING, SAVED) are asked
//      about until they are DONE or ABORTED.
//   3. WAITING documents go out in requests of up to 100, oldest first; a
//      modification waits while its original is reported but not DONE.
//      Their rows say SENDING (and the time) before the request leaves; the
//      transaction id, once answered, turns them RECEIVED.
// Maintenance (503) and operation failures (500) are tried again after a
// growing pause; an expired token is exchanged again; a request the
// authority refuses as malformed or unauthorised stops the run with its
// message (the documents wait); a request that surely did not arrive (no
// connection) leaves its documents WAITING.
//
// A test may stop the sender (data/fault_point.h) at "nav-token" (a token
// taken, the request not yet out), "nav-answered" (the request answered, its
// rows not yet written) and "nav-polled" (a status answer taken, its rows
// not yet written).
//
// The authority is reached through `Authority`; qnbnav gives the real one
// (HTTPS), the tests a stand-in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/file_io.h"
#include "data/status.h"
#include "nav/report_store.h"

namespace qnb::nav {

// How a call to the authority failed.
enum class CallFailure {
  kNone,
  kRetryLater,    // maintenance (503) or an operation failure (500)
  kTokenExpired,  // the exchange token is not (or no longer) accepted
  kNotDelivered,  // no connection: the request surely did not arrive
  kNoAnswer,      // sent, no answer within the limit: it may have arrived
  kRefused,       // refused as malformed or unauthorised: fix, then send
};

struct CallError {
  CallFailure failure = CallFailure::kNone;
  std::string message;  // for the log and the row: never a secret
};

// One document of a request.
struct Operation {
  std::string operation;  // CREATE, MODIFY
  std::string xml;        // the invoice data document
};

// One message of the authority about a document.
struct ReportMessage {
  std::string result;  // ERROR, WARN, INFO, CRITICAL
  std::string code;
  std::string text;    // UTF-8 as received
};

// Where one document of a transaction stands.
struct DocumentOutcome {
  int index = 0;           // 1-based in the request
  std::string status;      // RECEIVED PROCESSING SAVED DONE ABORTED
  std::vector<ReportMessage> messages;
};

// A transaction of the recent past, with the invoice numbers it carried
// (from its original request), index order.
struct PastTransaction {
  std::string id;
  std::vector<std::string> numbers;
};

class Authority {
 public:
  virtual ~Authority() = default;
  // A fresh exchange token (decoded).
  virtual bool Token(std::string* token, CallError* error) = 0;
  // Sends the documents (1..100); the transaction id.
  virtual bool Manage(const std::string& token, const std::vector<Operation>& ops,
                      std::string* transaction_id, CallError* error) = 0;
  virtual bool Status(const std::string& transaction_id, std::vector<DocumentOutcome>* results,
                      CallError* error) = 0;
  // The transactions sent between the two moments ("YYYY-MM-DD HH:MM:SS",
  // local time), with the invoice numbers of each.
  virtual bool Recent(const std::string& from, const std::string& to,
                      std::vector<PastTransaction>* out, CallError* error) = 0;
};

struct SenderOptions {
  int batch = 100;              // documents per request, at most 100
  int retries = 5;              // tries of a call that may be tried again
  int first_pause_ms = 1000;    // pause before the first retry, doubled after each
  int polls = 30;               // status questions per transaction and run
  int poll_pause_ms = 1000;     // between two status questions
  int lookback_minutes = 10;    // around a SENDING row's time for Recent
  // How long an unanswered request may stay unlisted among the recent
  // transactions before its documents are sent again.
  int unlisted_wait_s = 300;
  // Called with one line per report outcome (the system log).
  std::function<void(const std::string&)> log;
  // Sleeps; tests replace it.
  std::function<void(int ms)> sleep;
};

struct SendSummary {
  int sent = 0;       // documents that went out in a request answered
  int done = 0;       // DONE this run
  int warned = 0;     // of those, with warnings
  int aborted = 0;    // ABORTED this run
  int waiting = 0;    // still not at their end
  bool stopped = false;    // the run stopped on a refusal or an unreachable authority
  std::string reason;      // why, when stopped
};

// One run over the folder. The caller holds the sender's lock.
data::Result<SendSummary> SendWaiting(ReportFolder& folder, Authority& authority,
                                      const SenderOptions& options);

// The sender's lock of a report folder (its file qnbnav.lck): one sender per
// installation. Held while the object lives; kLockBusy when another holds it.
class SenderLock {
 public:
  static data::Result<std::unique_ptr<SenderLock>> Take(const std::string& dir);
  ~SenderLock();

 private:
  SenderLock() = default;
  data::File file_;
};

}  // namespace qnb::nav
