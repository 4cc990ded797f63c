/*
 * Runs a CurlTransport against a local StandIn server process and checks the invoice interface end
 * to end: token exchange, manageInvoice, transaction status and list queries, error answers, lost
 * answers and TLS trust failures. Each test starts its own server with scenario lines, and
 * successive requests use those lines up in order, so the order of calls in a test decides which
 * answer comes back. Client wraps one transport and checks every request it sends, and every
 * answer it gets, against the interface schema. Accepted() reads the server's accepted log to tell
 * which invoice numbers were taken in, and with what final status.
 */
#include "nav/transport.h"

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include "nav/api.h"
#include "nav/crypto.h"
#include "nav/schema.h"
#include "nav_support.h"
#include "xml_flat.h"
#include "standin/standin_process.h"

namespace qnb::nav {
namespace {

// Reads the named file from tests/nav/fixtures as raw bytes; an unreadable file gives an empty
// string.
std::string Fixture(const std::string& name) { return qnb::testing::ReadNavFixture(name); }

using StandIn = qnb::testing::InterfaceStandIn;
using qnb::testing::ElementTexts;

// Request paths are joined to the server's base_url by CurlTransport; every test posts to one of
// these four.
constexpr char kTokenPath[] = "/invoiceService/v3/tokenExchange";
constexpr char kManagePath[] = "/invoiceService/v3/manageInvoice";
constexpr char kStatusPath[] = "/invoiceService/v3/queryTransactionStatus";
constexpr char kListPath[] = "/invoiceService/v3/queryTransactionList";

// A request only passes the server's checks when this password and signature key are used; the
// refusal cases below change one of them on a Client's own copy.
Credentials ExampleUser() {
  return {"tstlogin1234567", "Jelszo123!", "12345676", "ff-0000-1111222233334444TESTKEY1",
          "FICTIVEXCHKEY016"};
}
SoftwareInfo ExampleSoftware() {
  return {"HU12345676-INV0001", "Example invoicing program", "LOCAL_SOFTWARE", "1.0",
          "Example Developer Kft.", "developer@example.invalid", "", ""};
}

// The two example invoices (01-03000042 and 01-03000043) as CREATE operations.
std::vector<InvoiceOperation> ExampleOperations() {
  // Operation indices start at 1, and the status results come back in this order: results[0] is
  // 01-03000042 and results[1] is 01-03000043 in the checks below.
  return {{1, "CREATE", Base64Encode(Fixture("invoiceData-domestic-company-cash.xml"))},
          {2, "CREATE", Base64Encode(Fixture("invoiceData-private-person-card.xml"))}};
}

// A client of one stand-in: posts requests it builds, checking each
// request and each answer against the interface schema on the way.
class Client {
 public:
  // An empty ca_file is replaced by the server's own certificate, so a default Client trusts only
  // the server it was made for; callers that give a ca_file keep it.
  Client(const StandIn& server, CurlOptions options = {}) : server_(server) {
    if (options.ca_file.empty()) options.ca_file = server.cert_file();
    transport_ = std::make_unique<CurlTransport>(server.base_url(), options);
  }

  // A request that could not be built fails the test and is reported as kCouldNotConnect with "no
  // request", so nothing is sent. Schema problems are non-fatal EXPECTs and the post still goes
  // out, which lets the server's reaction be checked as well. Answers are validated only when the
  // transport succeeded, and that includes error bodies such as 400 or 503 answers.
  PostResult Post(const char* path, const data::Result<std::string>& request) {
    EXPECT_TRUE(request.ok()) << request.error().ToString();
    if (!request.ok()) return {PostFailure::kCouldNotConnect, "no request"};
    data::Status valid = Validate(SchemaSet::kInvoiceApi, *request);
    EXPECT_TRUE(valid.ok()) << path << ": " << valid.ToString();
    PostResult r = transport_->Post(path, *request);
    if (r.ok()) {
      data::Status answer_valid = Validate(SchemaSet::kInvoiceApi, r->body);
      EXPECT_TRUE(answer_valid.ok()) << path << ": " << answer_valid.ToString() << "\n" << r->body;
    }
    return r;
  }

  // A fresh exchange token, decoded.
  std::string Token() {
    // Each call takes a new stamp and uses up the next tokenExchange scenario line, if one is
    // queued.
    PostResult r = Post(kTokenPath, BuildTokenExchangeRequest(user_, software_, NewStamp()));
    EXPECT_TRUE(r.ok()) << r.error().ToString() << server_.output();
    // Every failure path returns an empty string, so callers detect failure with
    // ASSERT_FALSE(token.empty()).
    if (!r.ok()) return {};
    EXPECT_EQ(r->status, 200) << r->body;
    data::Result<TokenExchangeResponse> token = ParseTokenExchangeResponse(r->body);
    EXPECT_TRUE(token.ok()) << token.error().ToString();
    if (!token.ok()) return {};
    data::Result<std::string> decoded = DecodeExchangeToken(token->encoded_token, user_.exchange_key);
    EXPECT_TRUE(decoded.ok()) << decoded.error().ToString();
    // The token travels encoded and is decoded with the user's exchange key before it goes into
    // manage requests.
    return decoded.ok() ? *decoded : std::string();
  }

  // The server accepts a token for one request only, so each manage call needs a token from a
  // separate Token() call.
  PostResult Manage(const std::string& token, const std::vector<InvoiceOperation>& ops) {
    return Post(kManagePath, BuildManageInvoiceRequest(user_, software_, NewStamp(), token, ops));
  }

  // The HTTP status is not checked here; a transport failure is passed on as the error, and
  // otherwise the body alone goes to the parser.
  data::Result<QueryTransactionStatusResponse> Status(const std::string& transaction_id) {
    PostResult r = Post(kStatusPath, BuildQueryTransactionStatusRequest(user_, software_, NewStamp(),
                                                                         transaction_id));
    if (!r.ok()) return r.error();
    return ParseQueryTransactionStatusResponse(r->body);
  }

  // These fields are public so that a test can change one credential on its own Client before
  // building requests, as wrong_key and wrong_password do.
  Credentials user_ = ExampleUser();
  SoftwareInfo software_ = ExampleSoftware();

 private:
  // This is held by reference, so a Client must not outlive its server; it is used only to add
  // server output to failure messages.
  const StandIn& server_;
  std::unique_ptr<CurlTransport> transport_;
};

// How many times the stand-in took in `number` with `status`.
int Accepted(const StandIn& server, const std::string& number, const std::string& status = "DONE") {
  int n = 0;
  std::string log = server.accepted();
  // The pattern is "\t" + number + "\t" + status + "\n", so 01-03000042 never counts a line for a
  // longer number, and an ABORTED line does not count for DONE. Advancing at by one past each hit
  // counts every line once.
  for (size_t at = 0; (at = log.find("\t" + number + "\t" + status + "\n", at)) != std::string::npos; ++at) ++n;
  return n;
}

TEST(Transport, AnInvoiceReportGoesThroughToDone) {
  // "processing 1" makes the first status query report processing. "document 01-03000043 warn"
  // gives that invoice a WARN business result.
  StandIn server(QNB_NAV_STANDIN, {"processing 1", "document 01-03000043 warn"});
  ASSERT_TRUE(server.ready()) << server.output();
  Client client(server);
  std::string token = client.Token();
  ASSERT_FALSE(token.empty());

  PostResult manage = client.Manage(token, ExampleOperations());
  ASSERT_TRUE(manage.ok()) << manage.error().ToString();
  ASSERT_EQ(manage->status, 200) << manage->body;
  data::Result<ManageInvoiceResponse> transaction = ParseManageInvoiceResponse(manage->body);
  ASSERT_TRUE(transaction.ok()) << transaction.error().ToString();

  // The first query finds the documents still in processing.
  data::Result<QueryTransactionStatusResponse> first = client.Status(transaction->transaction_id);
  ASSERT_TRUE(first.ok()) << first.error().ToString();
  // Both operations of the request are reported, in their submitted order.
  ASSERT_EQ(first->results.size(), 2u);
  EXPECT_EQ(first->results[0].status, InvoiceStatus::kProcessing);

  data::Result<QueryTransactionStatusResponse> done = client.Status(transaction->transaction_id);
  ASSERT_TRUE(done.ok()) << done.error().ToString();
  ASSERT_EQ(done->results.size(), 2u);
  EXPECT_EQ(done->results[0].status, InvoiceStatus::kDone);
  EXPECT_TRUE(done->results[0].business.empty());
  EXPECT_EQ(done->results[1].status, InvoiceStatus::kDone);
  ASSERT_EQ(done->results[1].business.size(), 1u);
  EXPECT_EQ(done->results[1].business[0].result_code, "WARN");

  // Each invoice is recorded exactly once as DONE, even though its status was queried twice.
  EXPECT_EQ(Accepted(server, "01-03000042"), 1) << server.accepted();
  EXPECT_EQ(Accepted(server, "01-03000043"), 1) << server.accepted();

  // A token serves one request only.
  PostResult again = client.Manage(token, ExampleOperations());
  ASSERT_TRUE(again.ok());
  // Reusing the already spent token is refused with 400 and INVALID_EXCHANGE_TOKEN.
  EXPECT_EQ(again->status, 400);
  data::Result<ErrorResponse> refused = ParseErrorResponse(again->body);
  ASSERT_TRUE(refused.ok()) << again->body;
  EXPECT_EQ(refused->error_code, "INVALID_EXCHANGE_TOKEN");
  // The refused request adds nothing to the accepted log.
  EXPECT_EQ(Accepted(server, "01-03000042"), 1);
}

TEST(Transport, RefusalsComeBackAsTheInterfacesErrors) {
  // The two tokenExchange lines are used by the loop's two posts, "manageInvoice expired" by the
  // first manage, and the document line by the abort check at the end.
  StandIn server(QNB_NAV_STANDIN,
                 {"tokenExchange maintenance", "tokenExchange failed", "manageInvoice expired",
                  "document 01-03000042 abort"});
  ASSERT_TRUE(server.ready()) << server.output();
  Client client(server);
  struct Expected {
    int status;
    std::string code;
  };
  // The order here follows the scenario queue: maintenance comes first as 503, then failure as
  // 500.
  for (Expected e : {Expected{503, "MAINTENANCE_MODE"}, Expected{500, "OPERATION_FAILED"}}) {
    PostResult r = client.Post(kTokenPath, BuildTokenExchangeRequest(client.user_, client.software_, NewStamp()));
    ASSERT_TRUE(r.ok()) << r.error().ToString();
    EXPECT_EQ(r->status, e.status);
    data::Result<ErrorResponse> error = ParseErrorResponse(r->body);
    ASSERT_TRUE(error.ok()) << r->body;
    EXPECT_EQ(error->error_code, e.code);
    // An error body parsed as a token answer must fail, with the error code carried in the
    // message.
    data::Result<TokenExchangeResponse> as_token = ParseTokenExchangeResponse(r->body);
    ASSERT_FALSE(as_token.ok());
    EXPECT_NE(as_token.error().message.find(e.code), std::string::npos) << as_token.error().message;
  }
  // The queue is played out: the third request gets a token, which the
  // scenario then declares expired.
  std::string token = client.Token();
  ASSERT_FALSE(token.empty());
  PostResult expired = client.Manage(token, ExampleOperations());
  ASSERT_TRUE(expired.ok());
  EXPECT_EQ(ParseErrorResponse(expired->body)->error_code, "INVALID_EXCHANGE_TOKEN");
  // The expired-token manage request stored nothing.
  EXPECT_EQ(server.accepted(), "");

  // A wrong signature key or password is refused; a document the scenario
  // rejects, or one that is not valid invoice data, ends ABORTED.
  Client wrong_key(server);
  // Only the signature key differs from the working credentials, so the refusal below can come
  // from the signature alone.
  wrong_key.user_.signature_key = "ff-0000-1111222233334444WRONGKEY";
  PostResult bad_signature =
      wrong_key.Post(kTokenPath, BuildTokenExchangeRequest(wrong_key.user_, wrong_key.software_, NewStamp()));
  ASSERT_TRUE(bad_signature.ok());
  // The HTTP status is not checked for the bad signature, only the error code.
  EXPECT_EQ(ParseErrorResponse(bad_signature->body)->error_code, "INVALID_REQUEST_SIGNATURE");
  Client wrong_password(server);
  // The password differs from the working one by a single character.
  wrong_password.user_.password = "Jelszo124!";
  PostResult bad_user = wrong_password.Post(
      kTokenPath, BuildTokenExchangeRequest(wrong_password.user_, wrong_password.software_, NewStamp()));
  ASSERT_TRUE(bad_user.ok());
  EXPECT_EQ(bad_user->status, 401);
  EXPECT_EQ(ParseErrorResponse(bad_user->body)->error_code, "INVALID_SECURITY_USER");

  std::vector<InvoiceOperation> ops = ExampleOperations();
  // The second operation becomes an empty InvoiceData element, which fails invoice schema
  // validation on the server.
  ops[1].data_base64 = Base64Encode("<InvoiceData/>");
  // The tokenExchange lines are used up by now, so this Token() call gets a normal token.
  PostResult manage = client.Manage(client.Token(), ops);
  ASSERT_TRUE(manage.ok());
  data::Result<ManageInvoiceResponse> transaction = ParseManageInvoiceResponse(manage->body);
  ASSERT_TRUE(transaction.ok()) << transaction.error().ToString();
  data::Result<QueryTransactionStatusResponse> status = client.Status(transaction->transaction_id);
  ASSERT_TRUE(status.ok()) << status.error().ToString();
  ASSERT_EQ(status->results.size(), 2u);
  // 01-03000042 is aborted by the scenario line and carries one business ERROR. The other invoice
  // is aborted through a technical SCHEMA_VIOLATION.
  EXPECT_EQ(status->results[0].status, InvoiceStatus::kAborted);
  ASSERT_EQ(status->results[0].business.size(), 1u);
  EXPECT_EQ(status->results[0].business[0].result_code, "ERROR");
  EXPECT_EQ(status->results[1].status, InvoiceStatus::kAborted);
  ASSERT_EQ(status->results[1].technical.size(), 1u);
  EXPECT_EQ(status->results[1].technical[0].error_code, "SCHEMA_VIOLATION");
  EXPECT_EQ(Accepted(server, "01-03000042"), 0);
  // The aborted invoice is logged with status ABORTED instead of DONE.
  EXPECT_EQ(Accepted(server, "01-03000042", "ABORTED"), 1);
}

// The request arrives and is registered, but no answer comes: the client
// gives up and says so, and the transaction list shows it arrived.
TEST(Transport, NoAnswerIsToldApartAndTheTransactionCanBeFound) {
  // The first manage request gets no answer at all; the second has its connection closed with no
  // answer.
  StandIn server(QNB_NAV_STANDIN, {"manageInvoice noanswer", "manageInvoice drop"});
  ASSERT_TRUE(server.ready()) << server.output();
  Client client(server);
  std::string token = client.Token();
  ASSERT_FALSE(token.empty());
  // The list window runs from ten minutes before now to one minute after the second manage, so
  // both manage requests fall inside it.
  std::string before = FormatTimestamp(std::chrono::system_clock::now() - std::chrono::minutes(10));

  // The impatient client has its own options and names the server certificate explicitly, so trust
  // is not what makes it fail.
  Client impatient(server, CurlOptions{1000, 1000, server.cert_file()});
  PostResult lost = impatient.Manage(token, ExampleOperations());
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.failure(), PostFailure::kNoAnswer) << lost.error().message;
  // The message warns that the request may have arrived, and it must not reveal the token.
  EXPECT_NE(lost.error().message.find("may have arrived"), std::string::npos) << lost.error().message;
  EXPECT_EQ(lost.error().message.find(token), std::string::npos);
  // The server registered the invoice even though no answer came back.
  EXPECT_EQ(Accepted(server, "01-03000042"), 1);

  // A connection closed without an answer is no answer as well.
  PostResult dropped = impatient.Manage(client.Token(), ExampleOperations());
  ASSERT_FALSE(dropped.ok());
  EXPECT_EQ(dropped.failure(), PostFailure::kNoAnswer) << dropped.error().message;
  // The dropped request was also taken in, so the invoice now counts twice.
  EXPECT_EQ(Accepted(server, "01-03000042"), 2);

  std::string after = FormatTimestamp(std::chrono::system_clock::now() + std::chrono::minutes(1));
  PostResult list = client.Post(
      kListPath, BuildQueryTransactionListRequest(client.user_, client.software_, NewStamp(), before, after));
  ASSERT_TRUE(list.ok()) << list.error().ToString();
  data::Result<QueryTransactionListResponse> transactions = ParseQueryTransactionListResponse(list->body);
  ASSERT_TRUE(transactions.ok()) << transactions.error().ToString();
  // Both unanswered manage requests are listed, each with its two operations.
  ASSERT_EQ(transactions->transactions.size(), 2u);
  EXPECT_EQ(transactions->transactions[0].item_count, 2);
  data::Result<QueryTransactionStatusResponse> status =
      client.Status(transactions->transactions[0].transaction_id);
  ASSERT_TRUE(status.ok());
  ASSERT_EQ(status->results.size(), 2u);
  // The listed transaction can be followed up through its status like any other.
  EXPECT_EQ(status->results[0].status, InvoiceStatus::kDone);
}

// A scenario can come from a file; a token is good only for its time.
TEST(Transport, AScenarioFileAndATokenPastItsTime) {
  // The scenario file has a comment line, a blank line and one entry; only the entry may take
  // effect.
  qnb::testing::TempDir dir;
  qnb::testing::WriteFileBytes(dir.File("scenario"),
                               "# comments and blank lines are skipped\n\n"
                               "queryTransactionList maintenance\n");
  // A token validity of 0 ms makes every token already out of date when it is used.
  StandIn server(QNB_NAV_STANDIN, {}, {"--scenario", dir.File("scenario"), "--token-validity-ms", "0"});
  ASSERT_TRUE(server.ready()) << server.output();
  Client client(server);
  // The maintenance answer comes before any date check, so fixed dates are enough here.
  PostResult list = client.Post(
      kListPath, BuildQueryTransactionListRequest(client.user_, client.software_, NewStamp(),
                                                  "2026-12-01T09:05:00Z", "2026-12-01T09:15:00Z"));
  ASSERT_TRUE(list.ok()) << list.error().ToString();
  EXPECT_EQ(list->status, 503);
  EXPECT_EQ(ParseErrorResponse(list->body)->error_code, "MAINTENANCE_MODE");

  // Getting the token still works; only using it is refused.
  PostResult late = client.Manage(client.Token(), ExampleOperations());
  ASSERT_TRUE(late.ok()) << late.error().ToString();
  EXPECT_EQ(ParseErrorResponse(late->body)->error_code, "INVALID_EXCHANGE_TOKEN");
  EXPECT_EQ(server.accepted(), "");
}

// This server has no scenario, so a request that reached it would succeed; each failure below
// therefore comes from the connection.
TEST(Transport, NoServerOrAnUntrustedOneMeansNotDelivered) {
  StandIn server(QNB_NAV_STANDIN);
  ASSERT_TRUE(server.ready()) << server.output();
  // One built request is reused for all three attempts.
  std::string request = *BuildTokenExchangeRequest(ExampleUser(), ExampleSoftware(), NewStamp());

  // The system's certificates do not know the stand-in's own.
  CurlTransport untrusting(server.base_url(), CurlOptions{2000, 2000, ""});
  // With an empty ca_file, CurlTransport falls back to the system's trust store.
  PostResult refused = untrusting.Post(kTokenPath, request);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.failure(), PostFailure::kCouldNotConnect) << refused.error().message;
  EXPECT_NE(refused.error().message.find("could not connect"), std::string::npos);
  EXPECT_NE(refused.error().message.find("certificate"), std::string::npos) << refused.error().message;

  // Nor does another stand-in's certificate make this one trusted.
  StandIn other_server(QNB_NAV_STANDIN);
  ASSERT_TRUE(other_server.ready()) << other_server.output();
  // The certificate of a second running server does not match this one's.
  CurlTransport trusting_another(server.base_url(), CurlOptions{2000, 2000, other_server.cert_file()});
  PostResult other = trusting_another.Post(kTokenPath, request);
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.failure(), PostFailure::kCouldNotConnect) << other.error().message;
  EXPECT_NE(other.error().message.find("certificate"), std::string::npos) << other.error().message;

  // Nothing listens on the port any more.
  std::string base_url = server.base_url();
  // The URL is saved before stopping, and the port is reused after the server is gone.
  server.Stop();
  CurlTransport closed(base_url, CurlOptions{2000, 2000, server.cert_file()});
  PostResult nobody = closed.Post(kTokenPath, request);
  ASSERT_FALSE(nobody.ok());
  EXPECT_EQ(nobody.failure(), PostFailure::kCouldNotConnect) << nobody.error().message;
  // None of the three attempts reached the server's log.
  EXPECT_EQ(server.accepted(), "");
}

}  // namespace
}  // namespace qnb::nav
