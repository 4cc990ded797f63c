// The sender's flow through the interface code (requests, signatures,
// HTTPS) against the stand-in as a real process: what the report folder
// says at the end, and what the stand-in took in.
#include "nav/authority.h"

#include "nav/crypto.h"
#include "nav_support.h"
#include "standin/standin_process.h"
#include "support/temp_dir.h"
#include "xml_flat.h"

namespace qnb::nav {
namespace {

using StandIn = qnb::testing::InterfaceStandIn;

// Replaces every occurrence. The search resumes after the inserted text, so a replacement that
// contains `from` is not scanned again.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// The example invoice with its number changed, so several different documents can be stored.
std::string Document(const std::string& number) {
  return Replace(qnb::testing::ReadNavFixture("invoiceData-domestic-company-cash.xml"),
                 "01-03000042", number);
}

// Lines of the stand-in's log that took in `number`.
int TakenIn(const StandIn& server, const std::string& number) {
  // Counts matches framed by tabs, so a number that is only part of a longer one is not counted.
  // ++at moves past each match found.
  int n = 0;
  std::string log = server.accepted();
  for (size_t at = 0; (at = log.find("\t" + number + "\t", at)) != std::string::npos; ++at) ++n;
  return n;
}

class SenderAtTheInterface : public ::testing::Test {
 protected:
  // The steps tell the server process how to answer, in order. The HTTPS client trusts that
  // process's certificate file and gives up on a call after timeout_ms.
  void Start(const std::vector<std::string>& steps, long timeout_ms = 5000) {
    server_ = std::make_unique<StandIn>(QNB_NAV_STANDIN, steps);
    // A failing ASSERT only returns from Start; the test continues, and its later checks fail.
    ASSERT_TRUE(server_->ready()) << server_->output();
    CurlOptions curl;
    curl.ca_file = server_->cert_file();
    curl.total_timeout_ms = timeout_ms;
    transport_ = std::make_unique<CurlTransport>(server_->base_url(), curl);
    Credentials user{"tstlogin1234567", "Jelszo123!", "12345676",
                     "ff-0000-1111222233334444TESTKEY1", "FICTIVEXCHKEY016"};
    SoftwareInfo software{"HU12345676-INV0001", "qnb", "LOCAL_SOFTWARE", "1.0", "QNB",
                          "qnb-admin@example.org", "", ""};
    authority_ = std::make_unique<InterfaceAuthority>(*transport_, user, software);
    auto f = ReportFolder::Open(tmp_.path(), true);
    ASSERT_TRUE(f.ok());
    folder_ = std::move(*f);
    // Waits between retries are skipped so the tests run at once, and log lines are kept to check
    // them for secrets.
    options_.sleep = [](int) {};
    options_.log = [this](const std::string& l) { log_ += l + "\n"; };
  }
  void Add(const std::string& number) {
    ASSERT_TRUE(folder_->Store(number, "CREATE", Document(number)).ok());
  }
  // On failure the error is recorded and an empty summary is returned, so the test's checks fail
  // instead of dereferencing a bad result.
  SendSummary Send() {
    auto s = SendWaiting(*folder_, *authority_, options_);
    EXPECT_TRUE(s.ok()) << s.status().ToString();
    return s.ok() ? *s : SendSummary();
  }
  // Assumes the number is in the folder; the result of Find is dereferenced without a check.
  ReportRow Row(const std::string& number) { return **folder_->Find(number); }

  qnb::testing::TempDir tmp_;
  std::unique_ptr<StandIn> server_;
  std::unique_ptr<CurlTransport> transport_;
  std::unique_ptr<InterfaceAuthority> authority_;
  std::unique_ptr<ReportFolder> folder_;
  SenderOptions options_;
  std::string log_;
};

// A token answer during maintenance, a failed call and an expired token must all be got past.
// After that, every document is still taken in exactly once.
TEST_F(SenderAtTheInterface, DocumentsReachTheirEndsThroughRefusalsThatPass) {
  Start({"tokenExchange maintenance", "manageInvoice failed", "manageInvoice expired",
         "processing 2", "document 01-03000043 warn", "document 01-03000044 abort"});
  Add("01-03000042");
  Add("01-03000043");
  Add("01-03000044");
  SendSummary s = Send();
  EXPECT_FALSE(s.stopped) << s.reason;
  EXPECT_EQ(s.sent, 3);
  EXPECT_EQ(Row("01-03000042").status, "DONE");
  EXPECT_EQ(Row("01-03000043").status, "DONE");
  EXPECT_EQ(Row("01-03000043").warnings, 1);
  EXPECT_EQ(Row("01-03000044").status, "ABORTED");
  EXPECT_NE(Row("01-03000044").message, "");
  // A count of 1 shows that retries after refused calls did not send a document a second time.
  for (const char* n : {"01-03000042", "01-03000043", "01-03000044"})
    EXPECT_EQ(TakenIn(*server_, n), 1) << n << "\n" << server_->accepted();
  // Nothing the user keeps secret reached the log or the table.
  for (const char* secret : {"Jelszo123!", "ff-0000-1111222233334444TESTKEY1", "FICTIVEXCHKEY016"}) {
    EXPECT_EQ(log_.find(secret), std::string::npos);
    for (const ReportRow& r : *folder_->Rows()) EXPECT_EQ(r.message.find(secret), std::string::npos);
  }
}

// With a one-second timeout the unanswered call leaves the document at SENDING and stops the send.
TEST_F(SenderAtTheInterface, AnUnansweredRequestIsFoundAmongTheTransactionsNotSentAgain) {
  Start({"manageInvoice noanswer"}, 1000);
  Add("01-03000042");
  SendSummary s = Send();
  EXPECT_TRUE(s.stopped);
  EXPECT_EQ(Row("01-03000042").status, "SENDING");
  // The second send must find the earlier transaction and finish the document, with a transaction
  // id, without taking it in again.
  s = Send();
  EXPECT_FALSE(s.stopped) << s.reason;
  EXPECT_EQ(Row("01-03000042").status, "DONE");
  EXPECT_FALSE(Row("01-03000042").transaction_id.empty());
  EXPECT_EQ(TakenIn(*server_, "01-03000042"), 1) << server_->accepted();
}

// 5xx answers mean try later, an invalid exchange token means a new token, and security or
// signature errors are refusals.
TEST(InterfaceAuthority, FailuresAreSortedByWhatTheSenderDoesAboutThem) {
  EXPECT_EQ(FailureOf(503, "MAINTENANCE_MODE"), CallFailure::kRetryLater);
  EXPECT_EQ(FailureOf(500, "OPERATION_FAILED"), CallFailure::kRetryLater);
  EXPECT_EQ(FailureOf(502, ""), CallFailure::kRetryLater);
  EXPECT_EQ(FailureOf(400, "INVALID_EXCHANGE_TOKEN"), CallFailure::kTokenExpired);
  EXPECT_EQ(FailureOf(401, "INVALID_SECURITY_USER"), CallFailure::kRefused);
  EXPECT_EQ(FailureOf(400, "INVALID_REQUEST_SIGNATURE"), CallFailure::kRefused);
}

// The number is read from a base64 invoice document.
TEST(InterfaceAuthority, TheNumberOfADocumentGivenBackIsRead) {
  auto number = InvoiceNumberOfDocument(
      Base64Encode(qnb::testing::ReadNavFixture("invoiceData-return-modify.xml")));
  ASSERT_TRUE(number.ok()) << number.status().ToString();
  EXPECT_EQ(*number, "01-03000057");
  // Bad base64, XML that is not well-formed and XML without an invoice number are all refused.
  EXPECT_FALSE(InvoiceNumberOfDocument("not base64!").ok());
  EXPECT_FALSE(InvoiceNumberOfDocument(Base64Encode("<not xml")).ok());
  EXPECT_FALSE(InvoiceNumberOfDocument(Base64Encode("<a/>")).ok());
}

}  // namespace
}  // namespace qnb::nav
