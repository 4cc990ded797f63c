/*
 * Tests SendWaiting, which sends the WAITING rows of a ReportFolder through an Authority in
 * batches, follows each transaction until it ends and records every outcome on its row.
 * FakeAuthority stands in for the authority in this process. It hands out single-use tokens and
 * registers each accepted request as a transaction. It answers status polls with PROCESSING a set
 * number of times before the final status, and fails calls from scripted queues. The fixture fixes
 * the clock and collects sleeps and log lines instead of waiting or printing, so pauses,
 * clock-dependent choices and outcomes can be checked.
 */
#include "nav/sender.h"

#include <deque>
#include <fstream>
#include <map>
#include <sstream>

#include "data/clock.h"
#include "support/temp_dir.h"

namespace qnb::nav {
namespace {

using qnb::testing::TempDir;

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(QNB_SOURCE_DIR) + "/tests/nav/fixtures/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// A valid document of invoice `number` (a modification of `original` when
// one is given).
std::string Document(const std::string& number, const std::string& original = {}) {
  // Without an original, the cash invoice fixture is renumbered. With one, the return-modify
  // fixture gets both its own number and the number it modifies.
  if (original.empty())
    return Replace(Fixture("invoiceData-domestic-company-cash.xml"), "01-03000042", number);
  std::string doc = Fixture("invoiceData-return-modify.xml");
  doc = Replace(doc, "01-03000057", number);
  return Replace(doc, "01-03000042", original);
}

// Takes the text between the first <invoiceNumber> and the next "<"; 15 is the length of that
// opening tag.
std::string NumberOf(const std::string& xml) {
  size_t at = xml.find("<invoiceNumber>") + 15;
  return xml.substr(at, xml.find('<', at) - at);
}

// The authority as the sender sees it, in this process: it keeps every
// transaction, answers each document with the status its number is given
// (DONE by default), and fails calls as scripted.
class FakeAuthority : public Authority {
 public:
  // A number not in the map ends DONE. WARN ends DONE with one warning message, and ABORTED ends
  // with an error message.
  std::map<std::string, std::string> final_status;  // number -> DONE/ABORTED/WARN
  // Each call of the matching kind fails with the front entry and removes it, until the queue is
  // empty.
  std::deque<CallFailure> manage_failures, token_failures;
  int processing_polls = 1;  // PROCESSING answers before the final one
  // When this is set and the next manage failure is kNoAnswer, the request is registered as a
  // transaction before the failure is returned.
  bool lose_answer_after_arrival = false;  // a no-answer whose request arrived

  // Kept in the order of registration; ids run T1, T2, … by position.
  std::vector<std::pair<std::string, std::vector<std::string>>> transactions;  // id, numbers
  // The number of status calls made so far for each transaction id.
  std::map<std::string, int> polls;
  int tokens = 0, manages = 0, recents = 0;
  std::string last_token;

  // A scripted failure comes first. Otherwise a new token is numbered from the count and
  // remembered as the only one Manage will accept.
  bool Token(std::string* token, CallError* error) override {
    if (Fail(token_failures, error)) return false;
    *token = last_token = "token" + std::to_string(++tokens);
    return true;
  }
  // Only the most recent token is accepted, and it is then cleared, so every request needs a fresh
  // Token call. An earlier or already used token fails as kTokenExpired. The checks run in this
  // order: token, lost answer after arrival, scripted failure, then registration.
  bool Manage(const std::string& token, const std::vector<Operation>& ops, std::string* id,
              CallError* error) override {
    ++manages;
    if (token != last_token) return Failed(CallFailure::kTokenExpired, error);
    last_token.clear();  // single use
    if (!manage_failures.empty() && manage_failures.front() == CallFailure::kNoAnswer &&
        lose_answer_after_arrival) {
      manage_failures.pop_front();
      Register(ops);
      return Failed(CallFailure::kNoAnswer, error);
    }
    if (Fail(manage_failures, error)) return false;
    *id = Register(ops);
    return true;
  }
  // While a transaction's poll count is below processing_polls, every document in it is answered
  // PROCESSING; later polls give the final status. Example: with processing_polls 1, the first
  // poll says PROCESSING and the second gives DONE. The index is the document's 1-based position
  // in its request. An unknown id is refused.
  bool Status(const std::string& id, std::vector<DocumentOutcome>* out,
              CallError* error) override {
    for (const auto& [tid, numbers] : transactions) {
      if (tid != id) continue;
      const bool processing = polls[id]++ < processing_polls;
      for (size_t i = 0; i < numbers.size(); ++i) {
        DocumentOutcome r;
        r.index = int(i) + 1;
        std::string f = final_status.count(numbers[i]) ? final_status[numbers[i]] : "DONE";
        r.status = processing ? "PROCESSING" : f == "WARN" ? "DONE" : f;
        if (!processing && f == "WARN") r.messages.push_back({"WARN", "W1", "figyelmeztetés"});
        if (!processing && f == "ABORTED")
          r.messages.push_back({"ERROR", "INVALID_VAT_DATA", "hibás adat"});
        out->push_back(r);
      }
      return true;
    }
    return Failed(CallFailure::kRefused, error);
  }
  // Ignores its two text arguments and lists every registered transaction, including one whose
  // answer was lost.
  bool Recent(const std::string&, const std::string&, std::vector<PastTransaction>* out,
              CallError*) override {
    ++recents;
    for (const auto& [id, numbers] : transactions) out->push_back({id, numbers});
    return true;
  }

  // Counts the registered transactions that contain the number, so a request registered despite a
  // lost answer still counts.
  int TimesReported(const std::string& number) const {
    int n = 0;
    for (const auto& t : transactions)
      for (const std::string& x : t.second) n += x == number;
    return n;
  }

 private:
  std::string Register(const std::vector<Operation>& ops) {
    std::vector<std::string> numbers;
    for (const Operation& op : ops) numbers.push_back(NumberOf(op.xml));
    std::string id = "T" + std::to_string(transactions.size() + 1);
    transactions.emplace_back(id, numbers);
    return id;
  }
  // Fills the error and returns false, so callers can return its result directly.
  static bool Failed(CallFailure f, CallError* e) {
    e->failure = f;
    e->message = "failure " + std::to_string(int(f));
    return false;
  }
  static bool Fail(std::deque<CallFailure>& q, CallError* e) {
    if (q.empty()) return false;
    CallFailure f = q.front();
    q.pop_front();
    Failed(f, e);
    return true;
  }
};

class Sender : public ::testing::Test {
 protected:
  // The folder is made fresh in the test's own temporary directory. first_pause_ms is 100, so the
  // first retry pause is 100 ms.
  void SetUp() override {
    auto f = ReportFolder::Open(tmp_.path(), true);
    ASSERT_TRUE(f.ok()) << f.status().ToString();
    folder_ = std::move(*f);
    options_.sleep = [this](int ms) { slept_.push_back(ms); };
    options_.log = [this](const std::string& line) { log_.push_back(line); };
    options_.first_pause_ms = 100;
    data::Clock::Instance().SetFixed(*data::ParseClockText("2026-12-14 10:00:00"));
  }
  // Puts the clock back on system time so that later tests do not see the fixed moment.
  void TearDown() override { data::Clock::Instance().UseSystemTime(); }

  void Add(const std::string& number, const std::string& original = {}) {
    ASSERT_TRUE(
        folder_->Store(number, original.empty() ? "CREATE" : "MODIFY", Document(number, original))
            .ok());
  }
  // On failure the test failure is recorded and an empty summary is returned, so the test can go
  // on to its remaining checks.
  SendSummary Send() {
    auto s = SendWaiting(*folder_, authority_, options_);
    EXPECT_TRUE(s.ok()) << s.status().ToString();
    return s.ok() ? *s : SendSummary();
  }
  // Gives "none" both when the lookup fails and when no row has the number.
  std::string StatusOf(const std::string& number) {
    auto r = folder_->Find(number);
    return r.ok() && r->has_value() ? (*r)->status : "none";
  }

  TempDir tmp_;
  std::unique_ptr<ReportFolder> folder_;
  FakeAuthority authority_;
  SenderOptions options_;
  std::vector<int> slept_;
  std::vector<std::string> log_;
};

// All three documents go in one request, so 01-03000044, added third, has transaction index 3.
TEST_F(Sender, EveryWaitingDocumentReachesItsEndOnce) {
  Add("01-03000042");
  Add("01-03000043");
  Add("01-03000044");
  authority_.final_status = {{"01-03000043", "WARN"}, {"01-03000044", "ABORTED"}};
  SendSummary s = Send();
  EXPECT_EQ(s.sent, 3);
  EXPECT_EQ(s.done, 2);
  EXPECT_EQ(s.warned, 1);
  EXPECT_EQ(s.aborted, 1);
  EXPECT_EQ(s.waiting, 0);
  EXPECT_EQ(authority_.transactions.size(), 1u);
  EXPECT_EQ(StatusOf("01-03000042"), "DONE");
  auto warned = *folder_->Find("01-03000043");
  EXPECT_EQ(warned->status, "DONE");
  EXPECT_EQ(warned->warnings, 1);
  EXPECT_NE(warned->message.find("W1"), std::string::npos);
  auto aborted = *folder_->Find("01-03000044");
  EXPECT_EQ(aborted->status, "ABORTED");
  EXPECT_NE(aborted->message.find("INVALID_VAT_DATA"), std::string::npos);
  EXPECT_EQ(aborted->transaction_index, 3);
  // Each outcome reaches the log.
  int outcomes = 0;
  // A line counts once even if it holds both words.
  for (const std::string& l : log_) outcomes += l.find("DONE") != std::string::npos ||
                                                l.find("ABORTED") != std::string::npos;
  EXPECT_EQ(outcomes, 3);

  // A second run sends nothing: an ABORTED document is never sent unchanged.
  s = Send();
  EXPECT_EQ(s.sent, 0);
  EXPECT_EQ(authority_.manages, 1);
}

// Two retry-later answers cause pauses of 100 and then 200 ms, the pause doubling. The third try
// succeeds, and the invoice is in one transaction only.
TEST_F(Sender, MaintenanceAndFailuresAreTriedAgainAfterAGrowingPause) {
  Add("01-03000042");
  authority_.manage_failures = {CallFailure::kRetryLater, CallFailure::kRetryLater};
  SendSummary s = Send();
  EXPECT_EQ(s.done, 1);
  EXPECT_EQ(authority_.TimesReported("01-03000042"), 1);
  ASSERT_GE(slept_.size(), 2u);
  EXPECT_EQ(slept_[0], 100);
  EXPECT_EQ(slept_[1], 200);
}

// The scripted kTokenExpired costs one more Token call: two tokens in all, and still one
// transaction.
TEST_F(Sender, AnExpiredTokenIsExchangedAgain) {
  Add("01-03000042");
  authority_.manage_failures = {CallFailure::kTokenExpired};
  SendSummary s = Send();
  EXPECT_EQ(s.done, 1);
  EXPECT_EQ(authority_.tokens, 2);
  EXPECT_EQ(authority_.TimesReported("01-03000042"), 1);
}

// The first run stops with the row left SENDING. The second run asks Recent once, finds the lost
// transaction and polls it, without a second Manage call.
TEST_F(Sender, ARequestWithoutAnswerIsLookedForBeforeItIsSentAgain) {
  Add("01-03000042");
  authority_.manage_failures = {CallFailure::kNoAnswer};
  authority_.lose_answer_after_arrival = true;
  SendSummary s = Send();
  EXPECT_TRUE(s.stopped);
  EXPECT_EQ(StatusOf("01-03000042"), "SENDING");
  // The next run finds the transaction and follows it: not sent twice.
  s = Send();
  EXPECT_EQ(authority_.recents, 1);
  EXPECT_EQ(StatusOf("01-03000042"), "DONE");
  EXPECT_EQ(authority_.TimesReported("01-03000042"), 1);
  EXPECT_EQ(authority_.manages, 1);
}

// The request is lost before it is registered. A run that does not find it in the list leaves the
// row SENDING until enough clock time has passed.
TEST_F(Sender, ARequestThatNeverArrivedIsSentAgainOnlyOnceTheListHadTimeToShowIt) {
  Add("01-03000042");
  authority_.manage_failures = {CallFailure::kNoAnswer};  // lost before arrival
  Send();
  EXPECT_EQ(StatusOf("01-03000042"), "SENDING");
  // A minute later it is not listed, but the list may lag: it waits.
  data::Clock::Instance().Advance(60 * 100);
  Send();
  EXPECT_EQ(StatusOf("01-03000042"), "SENDING");
  EXPECT_EQ(authority_.transactions.size(), 0u);
  // Ten minutes later it is sent again, once.
  data::Clock::Instance().Advance(600 * 100);
  Send();
  EXPECT_EQ(StatusOf("01-03000042"), "DONE");
  EXPECT_EQ(authority_.TimesReported("01-03000042"), 1);
}

// Each failure kind gets its own folder and authority, so the two passes share no rows or
// transactions. A stopped run leaves the document WAITING with a message, and the next run sends
// it.
TEST_F(Sender, UndeliveredAndRefusedRequestsLeaveTheirDocumentsWaiting) {
  for (CallFailure f : {CallFailure::kNotDelivered, CallFailure::kRefused}) {
    SCOPED_TRACE(int(f));
    TempDir tmp;
    auto folder = std::move(*ReportFolder::Open(tmp.path(), true));
    ASSERT_TRUE(folder->Store("01-03000042", "CREATE", Document("01-03000042")).ok());
    FakeAuthority authority;
    authority.manage_failures = {f};
    auto s = SendWaiting(*folder, authority, options_);
    ASSERT_TRUE(s.ok());
    EXPECT_TRUE(s->stopped);
    EXPECT_EQ((*folder->Find("01-03000042"))->status, "WAITING");
    EXPECT_NE((*folder->Find("01-03000042"))->message, "");
    // Tried again by the next run.
    s = SendWaiting(*folder, authority, options_);
    EXPECT_EQ((*folder->Find("01-03000042"))->status, "DONE");
  }
}

// The original ends ABORTED, so its modification is held WAITING and not sent.
TEST_F(Sender, AModificationWaitsForItsOriginal) {
  Add("01-03000042");
  authority_.final_status = {{"01-03000042", "ABORTED"}};
  Send();
  Add("01-03000057", "01-03000042");
  SendSummary s = Send();
  EXPECT_EQ(s.sent, 0);
  EXPECT_EQ(StatusOf("01-03000057"), "WAITING");
  // A modification of an invoice this folder never reported goes out.
  Add("01-03000058", "01-02999999");
  s = Send();
  EXPECT_EQ(s.sent, 1);
  EXPECT_EQ(StatusOf("01-03000058"), "DONE");
}

// Waiting together, the original goes first and its modification follows
// in the same run once the original is DONE: two requests, nothing left.
TEST_F(Sender, AModificationFollowsItsOriginalInTheSameRun) {
  Add("01-03000042");
  Add("01-03000057", "01-03000042");
  SendSummary s = Send();
  EXPECT_EQ(s.sent, 2);
  EXPECT_EQ(s.done, 2);
  EXPECT_EQ(s.waiting, 0);
  ASSERT_EQ(authority_.transactions.size(), 2u);
  EXPECT_EQ(authority_.transactions[0].second, std::vector<std::string>{"01-03000042"});
  EXPECT_EQ(authority_.transactions[1].second, std::vector<std::string>{"01-03000057"});
}

// Seven documents with a batch of 3 go out as requests of 3, 3 and 1.
TEST_F(Sender, RequestsCarryAtMostTheBatch) {
  for (int i = 0; i < 7; ++i) Add("01-0300010" + std::to_string(i));
  options_.batch = 3;
  SendSummary s = Send();
  EXPECT_EQ(s.sent, 7);
  EXPECT_EQ(s.done, 7);
  ASSERT_EQ(authority_.transactions.size(), 3u);
  EXPECT_EQ(authority_.transactions[0].second.size(), 3u);
  EXPECT_EQ(authority_.transactions[2].second.size(), 1u);
}

// The invalid document is held WAITING with a message, and the valid one is still sent.
TEST_F(Sender, ADocumentThatIsNotValidIsNotSent) {
  ASSERT_TRUE(folder_->Store("01-03000042", "CREATE", "<InvoiceData/>").ok());
  Add("01-03000043");
  SendSummary s = Send();
  EXPECT_EQ(s.sent, 1);
  auto bad = *folder_->Find("01-03000042");
  EXPECT_EQ(bad->status, "WAITING");
  EXPECT_NE(bad->message, "");
}

// A second Take on the same folder is busy until the first lock is released by reset.
TEST_F(Sender, OneSenderPerFolder) {
  auto first = SenderLock::Take(tmp_.path());
  ASSERT_TRUE(first.ok());
  auto second = SenderLock::Take(tmp_.path());
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.status().kind(), data::ErrorKind::kLockBusy);
  first->reset();
  EXPECT_TRUE(SenderLock::Take(tmp_.path()).ok());
}

}  // namespace
}  // namespace qnb::nav
