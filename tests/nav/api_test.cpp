/*
 * Tests the request builders and answer parsers of the invoicing interface. The builders take the
 * credentials, the software data, a stamp holding a request id and a timestamp, and the data of
 * the call, and return a Result holding XML. The tests validate each request against the
 * kInvoiceApi schema, and with fixed inputs compare it byte for byte with an example file. Bad
 * inputs must give kInvalidArgument without the password or signature key in the message. The
 * parsers read the example answers, and any other body must give kCorrupt with a message naming
 * what was found.
 */
#include "nav/api.h"

#include <regex>
#include <set>

#include "nav/crypto.h"
#include "nav/schema.h"
#include "nav_support.h"
#include "xml_flat.h"

namespace qnb::nav {
namespace {

// Reads a named example file through ReadNavFixture.
std::string Fixture(const std::string& name) { return qnb::testing::ReadNavFixture(name); }

using qnb::testing::ElementText;
using qnb::testing::ElementTexts;

// The fictitious technical user and program of the examples.
Credentials ExampleUser() {
  // The password and signature key given here are the values that no error message may contain in
  // the tests below.
  return {"tstlogin1234567", "Jelszo123!", "12345676", "ff-0000-1111222233334444TESTKEY1",
          "FICTIVEXCHKEY016"};
}
SoftwareInfo ExampleSoftware() {
  return {"HU12345676-INV0001", "Example invoicing program", "LOCAL_SOFTWARE", "1.0",
          "Example Developer Kft.", "developer@example.invalid", "HU", "12345676"};
}
// The exchange token that decoding the example token answer must yield; it is also passed to every
// manage-invoice build.
constexpr char kToken[] = "00000000-1111-2222-3333-444444444444TESTTOKEN001";

// The example without its explaining comment.
std::string WithoutComment(std::string xml) {
  // Removes only the first "<!--" comment. The + 4 covers "-->" and the newline after it, so no
  // empty line is left where the comment was.
  size_t b = xml.find("<!--");
  if (b != std::string::npos) xml.erase(b, xml.find("-->\n", b) + 4 - b);
  return xml;
}

// Each invoiceData text of the manage example becomes a CREATE operation. Indices run 1, 2, ... in
// document order, so rebuilding the request can reproduce the example.
std::vector<InvoiceOperation> ExampleOperations() {
  std::string xml = Fixture("api-ManageInvoiceRequest.xml");
  std::vector<InvoiceOperation> ops;
  for (const std::string& data : ElementTexts(xml, "invoiceData"))
    ops.push_back({static_cast<int>(ops.size()) + 1, "CREATE", data});
  return ops;
}

// A failing ASSERT in this void helper only returns from the helper. The calling test goes on, but
// the failure is recorded.
void ExpectValid(const data::Result<std::string>& request) {
  ASSERT_TRUE(request.ok()) << request.error().ToString();
  data::Status valid = Validate(SchemaSet::kInvoiceApi, *request);
  EXPECT_TRUE(valid.ok()) << valid.ToString();
}

// Request ids, timestamps and the token are fixed, so each request is deterministic and can be
// compared with its example file.
TEST(Api, RequestsAreByteForByteTheExamples) {
  Credentials user = ExampleUser();
  SoftwareInfo software = ExampleSoftware();
  // Each RequestStamp is a request id followed by a UTC timestamp with milliseconds.
  data::Result<std::string> token =
      BuildTokenExchangeRequest(user, software, {"TST00000000000000000001", "2026-12-01T09:15:30.123Z"});
  ExpectValid(token);
  EXPECT_EQ(*token, WithoutComment(Fixture("api-TokenExchangeRequest.xml")));

  data::Result<std::string> manage = BuildManageInvoiceRequest(
      user, software, {"TST00000000000000000002", "2026-12-01T09:15:31.004Z"}, kToken,
      ExampleOperations());
  ExpectValid(manage);
  EXPECT_EQ(*manage, WithoutComment(Fixture("api-ManageInvoiceRequest.xml")));

  data::Result<std::string> status = BuildQueryTransactionStatusRequest(
      user, software, {"TST00000000000000000003", "2026-12-01T09:16:05.000Z"}, "4ABCDEFGHIJ0KLMN");
  ExpectValid(status);
  EXPECT_EQ(*status, WithoutComment(Fixture("api-QueryTransactionStatusRequest.xml")));
}

// Fresh stamps and changed software data still have to give schema-valid requests.
TEST(Api, EveryRequestIsValidWithFreshStampsAndOptionalPartsLeftOut) {
  Credentials user = ExampleUser();
  SoftwareInfo software = ExampleSoftware();
  // With the developer's country code and tax number cleared, the optional elements must be left
  // out rather than written empty.
  software.dev_country_code.clear();
  software.dev_tax_number.clear();
  software.name = "Számlázó & <készlet>";  // escaped, UTF-8
  ExpectValid(BuildTokenExchangeRequest(user, software, NewStamp()));
  std::vector<InvoiceOperation> hundred;
  std::string data = Base64Encode(Fixture("invoiceData-return-modify.xml"));
  // 100 is the most operations a request may hold: odd indices are MODIFY and even ones STORNO,
  // all with the same base64 document.
  for (int i = 1; i <= 100; ++i) hundred.push_back({i, i % 2 ? "MODIFY" : "STORNO", data});
  ExpectValid(BuildManageInvoiceRequest(user, software, NewStamp(), kToken, hundred));
  ExpectValid(BuildQueryTransactionStatusRequest(user, software, NewStamp(), "4ABCDEFGHIJ0KLMN", true));
  // The page argument 2 must come out as the text of the page element, and the dates unchanged.
  data::Result<std::string> list = BuildQueryTransactionListRequest(
      user, software, NewStamp(), "2026-12-01T09:05:00.000Z", "2026-12-01T09:15:00.000Z", 2);
  ExpectValid(list);
  EXPECT_EQ(ElementText(*list, "page"), "2");
  EXPECT_EQ(ElementText(*list, "dateTimeFrom"), "2026-12-01T09:05:00.000Z");
}

// Each case spoils one field of otherwise valid inputs, and all four builders must refuse it.
TEST(Api, BadValuesAreRefusedWithoutTheSecrets) {
  struct Case {
    std::string what;
    std::function<void(Credentials&, SoftwareInfo&, RequestStamp&)> spoil;
  } cases[] = {
      {"short login", [](Credentials& u, SoftwareInfo&, RequestStamp&) { u.login = "abc"; }},
      {"login with a dot", [](Credentials& u, SoftwareInfo&, RequestStamp&) { u.login = "tst.login12"; }},
      {"tax number of 11 digits",
       [](Credentials& u, SoftwareInfo&, RequestStamp&) { u.tax_number = "12345676241"; }},
      {"no password", [](Credentials& u, SoftwareInfo&, RequestStamp&) { u.password.clear(); }},
      {"no signature key", [](Credentials& u, SoftwareInfo&, RequestStamp&) { u.signature_key.clear(); }},
      {"software id in small letters",
       [](Credentials&, SoftwareInfo& s, RequestStamp&) { s.id = "hu12345676-inv0001"; }},
      {"software id of 17", [](Credentials&, SoftwareInfo& s, RequestStamp&) { s.id = "HU12345676-INV001"; }},
      {"unknown software operation",
       [](Credentials&, SoftwareInfo& s, RequestStamp&) { s.operation = "BATCH"; }},
      {"blank software name", [](Credentials&, SoftwareInfo& s, RequestStamp&) { s.name = "  "; }},
      {"request id with '-'",
       [](Credentials&, SoftwareInfo&, RequestStamp& r) { r.request_id = "TST-0001"; }},
      {"request id of 31",
       [](Credentials&, SoftwareInfo&, RequestStamp& r) { r.request_id = std::string(31, 'A'); }},
      {"local time", [](Credentials&, SoftwareInfo&, RequestStamp& r) {
         r.timestamp = "2026-12-01T10:15:30.123+01:00";
       }},
  };
  // The software id of the example is 18 characters, HU plus 8 digits, a dash and 7 more. The
  // 17-character case is one short, and the 31-character request id is one past the 30 allowed by
  // the pattern tested below.
  for (const Case& c : cases) {
    Credentials user = ExampleUser();
    SoftwareInfo software = ExampleSoftware();
    // A fresh stamp for each case, so only the spoiled field makes the request invalid.
    RequestStamp stamp = NewStamp();
    c.spoil(user, software, stamp);
    // The initializer list builds all four requests before the loop looks at any of them.
    for (const data::Result<std::string>& r :
         {BuildTokenExchangeRequest(user, software, stamp),
          BuildManageInvoiceRequest(user, software, stamp, kToken, ExampleOperations()),
          BuildQueryTransactionStatusRequest(user, software, stamp, "4ABCDEFGHIJ0KLMN"),
          BuildQueryTransactionListRequest(user, software, stamp, "2026-12-01T09:05:00Z",
                                           "2026-12-01T09:15:00Z")}) {
      ASSERT_FALSE(r.ok()) << c.what;
      EXPECT_EQ(r.error().kind, data::ErrorKind::kInvalidArgument) << c.what;
      // The message may name the faulty field but must never contain the password or the signature
      // key.
      for (std::string secret : {"Jelszo123!", "ff-0000-1111222233334444TESTKEY1"})
        EXPECT_EQ(r.error().message.find(secret), std::string::npos) << c.what;
    }
  }
}

// The manage builder needs 1 to 100 operations indexed 1, 2, ... in order, each with a known
// operation and non-empty data, and a token.
TEST(Api, AManageInvoiceRequestTakesOneToAHundredInvoicesIndexedInOrder) {
  Credentials user = ExampleUser();
  SoftwareInfo software = ExampleSoftware();
  std::vector<InvoiceOperation> ops = ExampleOperations();
  auto build = [&](const std::vector<InvoiceOperation>& o, std::string_view token = kToken) {
    return BuildManageInvoiceRequest(user, software, NewStamp(), token, o);
  };
  // An empty list is refused; 101 operations are refused with a message that names the limit of
  // 100.
  EXPECT_FALSE(build({}).ok());
  std::vector<InvoiceOperation> many;
  for (int i = 1; i <= 101; ++i) many.push_back({i, "CREATE", ops[0].data_base64});
  data::Result<std::string> too_many = build(many);
  ASSERT_FALSE(too_many.ok());
  EXPECT_NE(too_many.error().message.find("100"), std::string::npos);
  // With index 3 in the second place the indices are 1, 3 instead of 1, 2, so the request is
  // refused.
  std::vector<InvoiceOperation> gap = ops;
  gap[1].index = 3;
  EXPECT_FALSE(build(gap).ok());
  std::vector<InvoiceOperation> unknown = ops;
  unknown[0].operation = "DELETE";
  EXPECT_FALSE(build(unknown).ok());
  std::vector<InvoiceOperation> empty = ops;
  empty[1].data_base64.clear();
  EXPECT_FALSE(build(empty).ok());
  // An empty token and a 51-character token are refused. So are an empty transaction id for the
  // status query and page 0 for the list query.
  data::Result<std::string> no_token = build(ops, "");
  ASSERT_FALSE(no_token.ok());
  EXPECT_FALSE(build(ops, std::string(51, 'T')).ok());
  EXPECT_FALSE(BuildQueryTransactionStatusRequest(user, software, NewStamp(), "").ok());
  EXPECT_FALSE(BuildQueryTransactionListRequest(user, software, NewStamp(), "2026-12-01T09:05:00Z",
                                                "2026-12-01T09:15:00Z", 0)
                   .ok());
}

TEST(Api, StampsAreUniqueAndOfTheRightForm) {
  using namespace std::chrono;
  // 2026-12-01 09:15:30.007 UTC, with the milliseconds chosen to show the zero padding in the
  // formatted text.
  system_clock::time_point t = sys_days{year{2026} / 12 / 1} + hours{9} + minutes{15} +
                               seconds{30} + milliseconds{7};
  EXPECT_EQ(FormatTimestamp(t), "2026-12-01T09:15:30.007Z");
  // Up to 30 characters of letters, digits, plus and underscore; the dash refused above is not
  // among them.
  std::regex id("[+a-zA-Z0-9_]{1,30}");
  std::set<std::string> seen;
  // 2000 stamps from the same millisecond must all differ, so the request id cannot come from the
  // time alone.
  for (int i = 0; i < 2000; ++i) {
    RequestStamp s = NewStamp(t);  // the same millisecond every time
    EXPECT_TRUE(std::regex_match(s.request_id, id)) << s.request_id;
    EXPECT_EQ(s.timestamp, "2026-12-01T09:15:30.007Z");
    EXPECT_TRUE(seen.insert(s.request_id).second) << s.request_id;
  }
}

// The example answers of each call are read into their result types.
TEST(Api, TheExampleAnswersAreRead) {
  data::Result<TokenExchangeResponse> token =
      ParseTokenExchangeResponse(Fixture("api-TokenExchangeResponse.xml"));
  ASSERT_TRUE(token.ok()) << token.error().ToString();
  // Decoding the answer's token with the user's exchange key must give back kToken. The token's
  // valid period runs five minutes, from 09:15:30.456 to 09:20:30.456.
  EXPECT_EQ(*DecodeExchangeToken(token->encoded_token, ExampleUser().exchange_key), kToken);
  EXPECT_EQ(token->valid_from, "2026-12-01T09:15:30.456Z");
  EXPECT_EQ(token->valid_to, "2026-12-01T09:20:30.456Z");

  data::Result<ManageInvoiceResponse> manage =
      ParseManageInvoiceResponse(Fixture("api-ManageInvoiceResponse.xml"));
  ASSERT_TRUE(manage.ok()) << manage.error().ToString();
  EXPECT_EQ(manage->transaction_id, "4ABCDEFGHIJ0KLMN");

  // The status answer holds two results: the first is DONE with one business warning, the second
  // DONE without messages.
  data::Result<QueryTransactionStatusResponse> status =
      ParseQueryTransactionStatusResponse(Fixture("api-QueryTransactionStatusResponse.xml"));
  ASSERT_TRUE(status.ok()) << status.error().ToString();
  ASSERT_EQ(status->results.size(), 2u);
  EXPECT_EQ(status->results[0].index, 1);
  EXPECT_EQ(status->results[0].status, InvoiceStatus::kDone);
  ASSERT_EQ(status->results[0].business.size(), 1u);
  const ValidationMessage& warn = status->results[0].business[0];
  EXPECT_EQ(warn.result_code, "WARN");
  EXPECT_EQ(warn.error_code, "INCORRECT_HEAD_DATA_CUSTOMER_TAX_NUMBER");
  EXPECT_EQ(warn.message, "Customer tax number does not exist.");
  EXPECT_EQ(warn.pointer_value, "23456787");
  EXPECT_EQ(status->results[1].status, InvoiceStatus::kDone);
  EXPECT_TRUE(status->results[1].business.empty());

  // An aborted result carries its schema error among the technical messages, not the business
  // ones.
  data::Result<QueryTransactionStatusResponse> aborted =
      ParseQueryTransactionStatusResponse(Fixture("api-QueryTransactionStatusResponse-aborted.xml"));
  ASSERT_TRUE(aborted.ok()) << aborted.error().ToString();
  ASSERT_EQ(aborted->results.size(), 1u);
  EXPECT_EQ(aborted->results[0].status, InvoiceStatus::kAborted);
  ASSERT_EQ(aborted->results[0].technical.size(), 1u);
  EXPECT_EQ(aborted->results[0].technical[0].result_code, "ERROR");
  EXPECT_EQ(aborted->results[0].technical[0].error_code, "SCHEMA_VIOLATION");

  // Both general answers parse into ErrorResponse, which records the root element's name.
  data::Result<ErrorResponse> error = ParseErrorResponse(Fixture("api-GeneralErrorResponse.xml"));
  ASSERT_TRUE(error.ok()) << error.error().ToString();
  EXPECT_EQ(error->root, "GeneralErrorResponse");
  EXPECT_EQ(error->func_code, "ERROR");
  EXPECT_EQ(error->error_code, "INVALID_REQUEST_SIGNATURE");
  data::Result<ErrorResponse> exception = ParseErrorResponse(Fixture("api-GeneralExceptionResponse.xml"));
  ASSERT_TRUE(exception.ok()) << exception.error().ToString();
  EXPECT_EQ(exception->root, "GeneralExceptionResponse");
  EXPECT_EQ(exception->error_code, "INVALID_REQUEST");
}

// No example of this answer was published: this one is checked against
// the schema before it is read.
TEST(Api, ATransactionListIsRead) {
  // regex_replace renames every occurrence of the answer's name, opening and closing root tags
  // alike.
  std::string ok = Fixture("api-ManageInvoiceResponse.xml");
  std::string list = std::regex_replace(ok, std::regex("ManageInvoiceResponse"), "QueryTransactionListResponse");
  // Cuts from the first tab-indented transactionId up to the closing root tag, which is kept, and
  // puts a one-transaction list result in its place.
  list.replace(list.find("\t<transactionId>"), list.find("</QueryTransactionList") - list.find("\t<transactionId>"),
               "\t<transactionListResult>\n\t\t<currentPage>1</currentPage>\n\t\t<availablePage>1</availablePage>\n"
               "\t\t<transaction>\n\t\t\t<insDate>2026-12-01T09:15:31.100Z</insDate>\n"
               "\t\t\t<insCusUser>tstlogin1234567</insCusUser>\n\t\t\t<source>XML</source>\n"
               "\t\t\t<transactionId>4ABCDEFGHIJ0KLMN</transactionId>\n\t\t\t<requestStatus>FINISHED</requestStatus>\n"
               "\t\t\t<technicalAnnulment>false</technicalAnnulment>\n"
               "\t\t\t<originalRequestVersion>3.0</originalRequestVersion>\n\t\t\t<itemCount>2</itemCount>\n"
               "\t\t</transaction>\n\t</transactionListResult>\n");
  // The built answer must first pass the schema, so the parser is tested on a valid document.
  ASSERT_TRUE(Validate(SchemaSet::kInvoiceApi, list).ok()) << Validate(SchemaSet::kInvoiceApi, list).ToString();
  data::Result<QueryTransactionListResponse> r = ParseQueryTransactionListResponse(list);
  ASSERT_TRUE(r.ok()) << r.error().ToString();
  EXPECT_EQ(r->current_page, 1);
  EXPECT_EQ(r->available_pages, 1);
  ASSERT_EQ(r->transactions.size(), 1u);
  EXPECT_EQ(r->transactions[0].transaction_id, "4ABCDEFGHIJ0KLMN");
  EXPECT_EQ(r->transactions[0].inserted, "2026-12-01T09:15:31.100Z");
  EXPECT_EQ(r->transactions[0].request_status, "FINISHED");
  EXPECT_EQ(r->transactions[0].item_count, 2);
}

// Every case must fail with kCorrupt and a message containing the expected phrase, so the user can
// tell an outage page from a wrong or refused answer.
TEST(Api, AnythingButTheExpectedAnswerIsAClearError) {
  std::string manage = Fixture("api-ManageInvoiceResponse.xml");
  std::string not_ok = manage;
  // Swaps the first OK for WARN, which the "not OK" case expects to be reported as the funcCode.
  not_ok.replace(not_ok.find(">OK<"), 4, ">WARN<");
  struct Case {
    std::string what, body, expect;
  } cases[] = {
      {"empty", "", "empty answer"},
      {"html", "<!DOCTYPE html>\n<html><body>502 Bad Gateway</body></html>", "HTML page"},
      {"html without doctype", "  <HTML><p>down</p></HTML>", "HTML page"},
      {"truncated", manage.substr(0, manage.size() / 2), "not well-formed"},
      {"plain text", "Service Unavailable", "not well-formed"},
      {"another answer", Fixture("api-TokenExchangeResponse.xml"), "got TokenExchangeResponse"},
      {"another namespace", "<ManageInvoiceResponse xmlns=\"urn:x\"/>", "got ManageInvoiceResponse (urn:x)"},
      {"no namespace", "<ManageInvoiceResponse/>", "got ManageInvoiceResponse"},
      {"not OK", not_ok, "funcCode \"WARN\""},
      {"error answer", Fixture("api-GeneralErrorResponse.xml"),
       "the interface answered INVALID_REQUEST_SIGNATURE: Illustrative text"},
      {"exception answer", Fixture("api-GeneralExceptionResponse.xml"),
       "the interface answered INVALID_REQUEST"},
      {"no transaction id", std::regex_replace(manage, std::regex("<transactionId>.*</transactionId>"), ""),
       "without a valid transactionId"},
  };
  // The full message is printed on failure, so a changed wording shows at once.
  for (const Case& c : cases) {
    data::Result<ManageInvoiceResponse> r = ParseManageInvoiceResponse(c.body);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().kind, data::ErrorKind::kCorrupt) << c.what;
    EXPECT_NE(r.error().message.find(c.expect), std::string::npos) << c.what << ": " << r.error().message;
  }
  // The other parsers refuse the same way.
  EXPECT_FALSE(ParseTokenExchangeResponse(manage).ok());
  // An unterminated start tag must be refused rather than read as an empty answer.
  EXPECT_FALSE(ParseQueryTransactionStatusResponse("<QueryTransactionStatusResponse").ok());
  EXPECT_FALSE(ParseQueryTransactionListResponse(manage).ok());
  EXPECT_FALSE(ParseErrorResponse(manage).ok());
  EXPECT_FALSE(ParseErrorResponse("<html>").ok());
  // An unknown invoice status must be refused, with the value quoted in the message.
  std::string unknown = Fixture("api-QueryTransactionStatusResponse.xml");
  unknown.replace(unknown.find(">DONE<"), 6, ">FINISHED<");
  data::Result<QueryTransactionStatusResponse> s = ParseQueryTransactionStatusResponse(unknown);
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().message.find("\"FINISHED\""), std::string::npos) << s.error().message;
}

}  // namespace
}  // namespace qnb::nav
