/*
 * Carries out one sender run over the report folder, with every row loaded into memory for the
 * run. Run first resolves SENDING rows through Recent, then follows open transactions through
 * Status. It then sends WAITING rows in batches through Token and Manage, and follows again. Each
 * change to a row is written through the folder's Update before the next call, so a run stopped
 * anywhere leaves the table showing how far it got. Calls that may pass are retried with a
 * doubling pause. A refusal or an unreachable authority sets the summary's stopped flag, which
 * skips every later step. SenderLock keeps one sender per folder by taking an exclusive lock on a
 * lock file.
 */
#include "nav/sender.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "data/codepage.h"
#include "data/fault_point.h"
#include "data/file_io.h"
#include "nav/schema.h"

namespace qnb::nav {
namespace {

using data::ErrorKind;
using data::MakeError;
using data::Result;
using data::Status;
namespace rs = report_status;

// A row in one of these statuses is no longer followed and is never recorded over.
bool Final(std::string_view status) { return status == rs::kDone || status == rs::kAborted; }
// The statuses that a Status answer may still move on.
bool Followed(std::string_view status) {
  return status == rs::kReceived || status == rs::kProcessing || status == rs::kSaved;
}

class Run {
 public:
  Run(ReportFolder& folder, Authority& authority, const SenderOptions& options)
      : folder_(folder), authority_(authority), options_(options) {}

  Result<SendSummary> Go() {
    QNB_RETURN_IF_ERROR(Load());
    QNB_RETURN_IF_ERROR(FindUnanswered());
    if (!summary_.stopped) QNB_RETURN_IF_ERROR(FollowAll());
    // Following after a round may bring a held modification's original to DONE. Clearing held_
    // then lets NextBatch send it in another round. For example, an original is sent in round one
    // and its modification is held; FollowAll reaches DONE; round two sends the modification. The
    // loop ends once a round sends nothing or holds nothing.
    while (!summary_.stopped) {
      bool sent = false;
      while (!summary_.stopped) {
        std::vector<size_t> batch = NextBatch();
        if (batch.empty()) break;
        QNB_RETURN_IF_ERROR(SendBatch(batch));
        sent = true;
      }
      if (!summary_.stopped) QNB_RETURN_IF_ERROR(FollowAll());
      // A modification held for its original goes out in this run when
      // the requests just followed brought the original to DONE.
      if (!sent || held_.empty()) break;
      held_.clear();
    }
    // This counts every row not DONE or ABORTED, including FAULTY rows and rows skipped this run.
    for (const ReportRow& r : rows_)
      if (!Final(r.status)) ++summary_.waiting;
    return summary_;
  }

 private:
  Status Load() {
    Result<std::vector<ReportRow>> rows = folder_.Rows();
    if (!rows.ok()) return rows.status();
    rows_ = std::move(*rows);
    return Status::Ok();
  }

  void Log(const std::string& line) {
    if (options_.log) options_.log(line);
  }
  void Sleep(int ms) {
    if (options_.sleep)
      options_.sleep(ms);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }

  // Calls `fn` until it succeeds, fails for good, or the retries of a
  // failure that may pass are spent.
  template <class Fn>
  bool Call(Fn fn, CallError* error) {
    int pause = options_.first_pause_ms;
    // With the defaults (5 retries, 1000 ms), a failing call is tried six times, with pauses of
    // 1000, 2000, 4000, 8000 and 16000 ms between tries.
    for (int attempt = 0;; ++attempt) {
      *error = CallError();
      if (fn(error)) return true;
      if (error->failure != CallFailure::kRetryLater || attempt >= options_.retries) return false;
      Sleep(pause);
      pause *= 2;
    }
  }

  void Stop(const CallError& e) {
    summary_.stopped = true;
    summary_.reason = e.message;
  }

  Status Save(ReportRow& row) { return folder_.Update(row); }

  // The messages of a result, as the row keeps them (code page 852) and as
  // the message file keeps them.
  static std::string Summarise(const std::vector<ReportMessage>& messages) {
    std::string out;
    for (const ReportMessage& m : messages) {
      if (!out.empty()) out += "; ";
      out += m.result + " " + m.code + ": " + m.text;
    }
    return out;
  }

  Status Record(ReportRow& row, const DocumentOutcome& result) {
    const std::string before = row.status;
    row.status = result.status;
    row.answered = NowText();
    int warnings = 0;
    // Each WARN message adds one, since the bool counts as 0 or 1.
    for (const ReportMessage& m : result.messages) warnings += m.result == "WARN";
    row.warnings = warnings;
    const std::string all = Summarise(result.messages);
    Result<std::string> cp = data::Utf8ToCp852(all, data::Unmappable::kReplace);
    // A text that cannot be converted leaves the row's message empty. The cut is at 200 bytes, one
    // per character in code page 852.
    row.message = cp.ok() ? cp->substr(0, 200) : std::string();
    if (!result.messages.empty()) {
      // The message file takes the document's file name with its last extension changed, so
      // 123.xml gives 123.msg.
      std::string path = folder_.dir() + "/" + row.file.substr(0, row.file.rfind('.')) + ".msg";
      std::string text;
      for (const ReportMessage& m : result.messages)
        text += m.result + " " + m.code + ": " + m.text + "\n";
      QNB_RETURN_IF_ERROR(data::ReplaceFileWith(path, text));
    }
    QNB_RETURN_IF_ERROR(Save(row));
    // The counts and the log line come only from a change into a final status, so a row cannot be
    // counted twice.
    if (row.status != before && Final(row.status)) {
      if (row.status == rs::kDone) {
        ++summary_.done;
        if (warnings) ++summary_.warned;
        Log("invoice " + row.number + " reported (" + row.operation + "): DONE" +
            (warnings ? " with " + std::to_string(warnings) + " warning(s): " + all : "") +
            ", transaction " + row.transaction_id);
      } else {
        ++summary_.aborted;
        Log("invoice " + row.number + " report ABORTED: " + all + ", transaction " +
            row.transaction_id);
      }
    }
    return Status::Ok();
  }

  // Rule 1: requests that went out without an answer.
  Status FindUnanswered() {
    std::vector<ReportRow*> sending;
    for (ReportRow& r : rows_)
      if (r.status == rs::kSending) sending.push_back(&r);
    if (sending.empty()) return Status::Ok();
    // Now goes through the text and back, so it is on the same whole-second local scale as the
    // rows' sent times.
    const int64_t now = MomentSeconds(NowText());
    const int64_t window = int64_t(options_.lookback_minutes) * 60;
    int64_t first = now, last = 0;
    for (ReportRow* r : sending) {
      int64_t t = MomentSeconds(r->sent);
      // A sent time that cannot be read is taken as one window before now.
      if (t < 0) t = now - window;
      first = std::min(first, t);
      last = std::max(last, t);
    }
    // The moments are whole seconds: the second after the last one takes in
    // a transaction of its fraction.
    std::vector<PastTransaction> past;
    CallError e;
    if (!Call([&](CallError* err) {
          // Example with a 10-minute lookback, one row sent at 12:00:00 and now 12:03:00: the
          // query runs from 11:50:00 to 12:03:01, because now is earlier than last plus the
          // window.
          return authority_.Recent(MomentText(first - window), MomentText(std::min(now, last + window) + 1),
                                   &past, err);
        },
              &e)) {
      // Any failed Recent stops the run with every SENDING row untouched, so these rows are looked
      // for again in the next run.
      Stop(e);
      return Status::Ok();
    }
    for (ReportRow* r : sending) {
      bool found = false;
      for (const PastTransaction& t : past) {
        auto at = std::find(t.numbers.begin(), t.numbers.end(), r->number);
        if (at == t.numbers.end()) continue;
        r->transaction_id = t.id;
        // The index is 1-based: the number's position in the transaction's list.
        r->transaction_index = int(at - t.numbers.begin()) + 1;
        r->status = std::string(rs::kReceived);
        r->message.clear();
        QNB_RETURN_IF_ERROR(Save(*r));
        Log("invoice " + r->number + ": its unanswered request was found, transaction " + t.id);
        found = true;
        break;
      }
      if (found) continue;
      // The authority lists a transaction some minutes after it: a request
      // of the last minutes that is not listed yet is asked about later.
      const int64_t sent = MomentSeconds(r->sent);
      // Example with 300 s: a row sent 120 s ago stays SENDING. A row sent 400 s ago, or one whose
      // time cannot be read, goes back to WAITING.
      if (sent >= 0 && now - sent < options_.unlisted_wait_s) continue;
      r->status = std::string(rs::kWaiting);
      r->message = data::Cp("a kérés nem érkezett meg; újra küldve");
      QNB_RETURN_IF_ERROR(Save(*r));
      Log("invoice " + r->number + ": its unanswered request never arrived; it is sent again");
    }
    return Status::Ok();
  }

  // Rule 2: every transaction with documents not at their end.
  Status FollowAll() {
    // The map orders transactions by id and groups each transaction's rows, so each transaction is
    // asked about once per pass.
    std::map<std::string, std::vector<ReportRow*>> open;
    for (ReportRow& r : rows_)
      if (Followed(r.status) && !r.transaction_id.empty()) open[r.transaction_id].push_back(&r);
    for (auto& [id, rows] : open) {
      QNB_RETURN_IF_ERROR(Follow(id, rows));
      if (summary_.stopped) break;
    }
    return Status::Ok();
  }

  Status Follow(const std::string& id, std::vector<ReportRow*>& rows) {
    for (int poll = 0; poll < options_.polls; ++poll) {
      std::vector<DocumentOutcome> results;
      CallError e;
      if (!Call([&](CallError* err) { return authority_.Status(id, &results, err); }, &e)) {
        // Only a refusal stops the run. Any other failure leaves this transaction for the next
        // run, and the remaining transactions are still followed.
        if (e.failure == CallFailure::kRefused) Stop(e);
        return Status::Ok();  // asked again at the next run
      }
      data::FaultPoint("nav-polled");
      bool open = false;
      for (ReportRow* r : rows) {
        for (const DocumentOutcome& p : results) {
          if (p.index != r->transaction_index) continue;
          // A row is recorded when the answer changes its status or is final, and only while the
          // row itself is not yet final.
          if (p.status != r->status || Final(p.status)) {
            if (!Final(r->status)) QNB_RETURN_IF_ERROR(Record(*r, p));
          }
        }
        // Polling goes on while any row of the transaction is not final. With the defaults that is
        // at most 30 questions, 1 s apart.
        open = open || !Final(r->status);
      }
      if (!open) return Status::Ok();
      Sleep(options_.poll_pause_ms);
    }
    return Status::Ok();
  }

  // Rule 3: the next request's documents (row positions).
  std::vector<size_t> NextBatch() {
    std::map<std::string, std::string> status_of;
    for (const ReportRow& r : rows_) status_of[r.number] = r.status;
    std::vector<size_t> batch;
    // A batch size outside 1 to 100 is clamped: 0 gives 1, 250 gives 100.
    const int limit = std::clamp(options_.batch, 1, 100);
    for (size_t i = 0; i < rows_.size() && int(batch.size()) < limit; ++i) {
      const ReportRow& r = rows_[i];
      // Rows are read in the order they were added, so older documents go first.
      if (r.status != rs::kWaiting || skipped_.count(i) || held_.count(i)) continue;
      if (r.operation == "MODIFY") {
        // Its original, when this folder reports it, must be DONE first.
        Result<std::string> xml = folder_.Document(r.number);
        std::string original = xml.ok() ? OriginalOf(*xml) : std::string();
        auto it = status_of.find(original);
        // A modification is held only when its original has a row in this folder that is not DONE.
        // An original with no row here does not hold it.
        if (it != status_of.end() && it->second != rs::kDone) {
          held_.insert(i);
          continue;
        }
      }
      batch.push_back(i);
    }
    return batch;
  }

  // Takes the text between the first exact, unprefixed opening tag and the next '<', without
  // changing it. Returns empty when the tag or the following '<' is missing.
  static std::string OriginalOf(const std::string& xml) {
    const std::string open = "<originalInvoiceNumber>";
    size_t at = xml.find(open);
    if (at == std::string::npos) return {};
    at += open.size();
    size_t end = xml.find('<', at);
    return end == std::string::npos ? std::string() : xml.substr(at, end - at);
  }

  Status SendBatch(const std::vector<size_t>& batch) {
    std::vector<Operation> ops;
    std::vector<size_t> sent;
    for (size_t i : batch) {
      ReportRow& r = rows_[i];
      Result<std::string> xml = folder_.Document(r.number);
      // Each document is validated just before sending. One that fails stays WAITING with the
      // reason, and skipped_ keeps it out of the rest of this run.
      Status valid = xml.ok() ? Validate(SchemaSet::kInvoiceData, *xml) : xml.status();
      if (!valid.ok()) {
        // Left waiting with the reason: `qnbnav check` shows it.
        skipped_.insert(i);
        r.message = data::Cp(valid.error().message).substr(0, 200);
        QNB_RETURN_IF_ERROR(Save(r));
        Log("invoice " + r.number + ": its document is not sent: " + valid.error().message);
        continue;
      }
      ops.push_back({r.operation, std::move(*xml)});
      sent.push_back(i);
    }
    if (ops.empty()) return Status::Ok();
    // The rows say the request is out before it leaves: a sender stopped
    // from here on looks for it among the transactions before sending again.
    const std::string now = NowText();
    for (size_t i : sent) {
      ReportRow& r = rows_[i];
      r.status = std::string(rs::kSending);
      r.sent = now;
      r.attempts += 1;
      QNB_RETURN_IF_ERROR(Save(r));
    }
    // A token serves one request: every try takes a fresh one.
    std::string id;
    CallError e;
    bool ok = false;
    int pause = options_.first_pause_ms;
    // Each pass takes a fresh token through Call, which has its own retries. Attempt counts the
    // retry-later failures of Manage; renewals counts rejected tokens, which allow at most two
    // extra passes.
    for (int attempt = 0, renewals = 0; !ok;) {
      std::string token;
      if (!Call([&](CallError* err) { return authority_.Token(&token, err); }, &e)) break;
      data::FaultPoint("nav-token");
      e = CallError();
      ok = authority_.Manage(token, ops, &id, &e);
      if (ok) break;
      // An expired token starts a new pass at once, with no pause and no attempt counted.
      if (e.failure == CallFailure::kTokenExpired && ++renewals <= 2) continue;
      if (e.failure != CallFailure::kRetryLater || attempt++ >= options_.retries) break;
      Sleep(pause);
      pause *= 2;
    }
    if (ok) {
      data::FaultPoint("nav-answered");
      for (size_t k = 0; k < sent.size(); ++k) {
        ReportRow& r = rows_[sent[k]];
        r.status = std::string(rs::kReceived);
        r.transaction_id = id;
        // The index k + 1 is the document's position in ops, which is how Status answers name it.
        r.transaction_index = int(k) + 1;
        r.message.clear();
        QNB_RETURN_IF_ERROR(Save(r));
      }
      summary_.sent += int(sent.size());
      Log("sent " + std::to_string(sent.size()) + " document(s), transaction " + id);
      return Status::Ok();
    }
    // A request that may have arrived stays SENDING (rule 1 finds it);
    // the others wait again.
    if (e.failure != CallFailure::kNoAnswer) {
      for (size_t i : sent) {
        ReportRow& r = rows_[i];
        r.status = std::string(rs::kWaiting);
        r.message = data::Cp(e.message).substr(0, 200);
        QNB_RETURN_IF_ERROR(Save(r));
      }
    }
    Log("sending stopped: " + e.message);
    // Any send that ends without an answer stops the run, even when its rows went back to WAITING.
    Stop(e);
    return Status::Ok();
  }

  ReportFolder& folder_;
  Authority& authority_;
  const SenderOptions& options_;
  std::vector<ReportRow> rows_;
  std::set<size_t> skipped_;  // not sent this run (a document not valid)
  std::set<size_t> held_;     // modifications whose original is not DONE yet
  SendSummary summary_;
};

}  // namespace

Result<SendSummary> SendWaiting(ReportFolder& folder, Authority& authority,
                                const SenderOptions& options) {
  return Run(folder, authority, options).Go();
}

Result<std::unique_ptr<SenderLock>> SenderLock::Take(const std::string& dir) {
  std::unique_ptr<SenderLock> lock(new SenderLock);
  // The file is created when missing. Its first byte is locked exclusively without waiting, and
  // the lock lasts as long as file_ stays open.
  Result<data::File> f = data::File::Open(dir + "/qnbnav.lck", data::OpenFlags::kCreate);
  if (!f.ok()) return f.status();
  Status st = f->TryLock(0, 1, data::LockMode::kExclusive);
  if (!st.ok()) {
    // A busy lock gets a message naming the folder; any other error is passed on as it is.
    if (st.kind() == ErrorKind::kLockBusy)
      return MakeError(ErrorKind::kLockBusy,
                       "another sender is working on the report folder " + dir);
    return st;
  }
  lock->file_ = std::move(*f);
  return lock;
}

SenderLock::~SenderLock() = default;

}  // namespace qnb::nav
