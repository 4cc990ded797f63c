/*
 * Implements the sender's calls to the tax authority's interface over a transport. Each call
 * builds its request with a fresh stamp and hands it to Exchange. Exchange refuses a failed build
 * or a schema-invalid request before posting, and sorts any non-200 answer through FailureOf into
 * retry later, new token or refused. Token decodes the exchange token with the exchange key.
 * Manage base64-encodes each operation's XML, and Status flattens the technical and business
 * messages. Recent pages through the transaction list and queries each transaction's status with
 * its original documents to recover their invoice numbers.
 */
#include "nav/authority.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <ctime>

#include "nav/crypto.h"
#include "nav/schema.h"

namespace qnb::nav {
namespace {

// Each operation name is appended to this prefix, so "tokenExchange" posts to
// "/invoiceService/v3/tokenExchange".
constexpr char kPath[] = "/invoiceService/v3/";

// Gives "" for a null node or a node without a name, so the name comparison in Collect never
// dereferences null.
std::string NameOf(xmlNode* n) { return n && n->name ? reinterpret_cast<const char*>(n->name) : ""; }

// xmlNodeGetContent allocates a new string that the caller must free. For an element it holds the
// text of all its descendants joined together. A null result gives "".
std::string TextOf(xmlNode* n) {
  xmlChar* c = xmlNodeGetContent(n);
  std::string s = c ? reinterpret_cast<const char*>(c) : "";
  xmlFree(c);
  return s;
}

// Every element named `name` under `n`, in document order.
void Collect(xmlNode* n, std::string_view name, std::vector<xmlNode*>* out) {
  // Walks the sibling list starting at n and recurses into each element's children before moving
  // on. A match nested inside another match is therefore collected after it, in pre-order.
  for (xmlNode* c = n; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (NameOf(c) == name) out->push_back(c);
    Collect(c->children, name, out);
  }
}

// Returns false every time, so callers can fill *error and leave with a single `return Fail(...)`.
bool Fail(CallFailure f, std::string message, CallError* error) {
  error->failure = f;
  error->message = std::move(message);
  return false;
}

}  // namespace

// The retry test runs first, so a 503 is kRetryLater even with INVALID_EXCHANGE_TOKEN. Examples:
// (500, "") gives kRetryLater; (500, "INVALID_EXCHANGE_TOKEN") gives kTokenExpired; (400, "")
// gives kRefused.
CallFailure FailureOf(int http_status, const std::string& code) {
  if (code == "MAINTENANCE_MODE" || code == "OPERATION_FAILED" || http_status == 503 ||
      http_status == 527 || (http_status >= 500 && code.empty()))
    return CallFailure::kRetryLater;
  if (code == "INVALID_EXCHANGE_TOKEN" || code == "REQUEST_ID_NOT_UNIQUE")
    return CallFailure::kTokenExpired;
  return CallFailure::kRefused;
}

// A failed build and a failed schema check both give kRefused without posting anything. A
// transport failure splits on the connection: kCouldNotConnect means the request never left
// (kNotDelivered). Any other post failure means it may have arrived, so it gives kNoAnswer.
bool InterfaceAuthority::Exchange(std::string_view operation,
                                  const data::Result<std::string>& request, std::string* body,
                                  CallError* error) {
  if (!request.ok()) return Fail(CallFailure::kRefused, request.status().ToString(), error);
  if (data::Status valid = Validate(SchemaSet::kInvoiceApi, *request); !valid.ok())
    return Fail(CallFailure::kRefused, "our " + std::string(operation) +
                                           " request is not valid: " + valid.error().message,
                error);
  PostResult reply = transport_.Post(std::string(kPath) + std::string(operation), *request);
  if (!reply.ok()) {
    return Fail(reply.failure() == PostFailure::kCouldNotConnect ? CallFailure::kNotDelivered
                                                                 : CallFailure::kNoAnswer,
                std::string(operation) + ": " + reply.error().message, error);
  }
  // Only HTTP 200 hands the body on; reading its content is left to the caller's parser.
  if (reply->status == 200) {
    *body = reply->body;
    return true;
  }
  // Any other status is read as an error answer. If the body is not one, the code stays empty and
  // FailureOf decides by HTTP status alone: a 502 HTML page gives kRetryLater with "HTTP 502: no
  // error answer".
  data::Result<ErrorResponse> answer = ParseErrorResponse(reply->body);
  std::string code = answer.ok() ? answer->error_code : std::string();
  std::string text = answer.ok() ? answer->message : std::string("no error answer");
  return Fail(FailureOf(reply->status, code),
              std::string(operation) + ": HTTP " + std::to_string(reply->status) +
                  (code.empty() ? "" : " " + code) + ": " + text,
              error);
}

// The token request gets its own NewStamp, so its request id is new. An unreadable 200 answer
// counts as kRetryLater. A token that will not decode with exchange_key counts as kRefused.
bool InterfaceAuthority::Token(std::string* token, CallError* error) {
  std::string body;
  if (!Exchange("tokenExchange", BuildTokenExchangeRequest(user_, software_, NewStamp()), &body,
                error))
    return false;
  data::Result<TokenExchangeResponse> answer = ParseTokenExchangeResponse(body);
  if (!answer.ok()) return Fail(CallFailure::kRetryLater, answer.status().ToString(), error);
  data::Result<std::string> decoded = DecodeExchangeToken(answer->encoded_token, user_.exchange_key);
  if (!decoded.ok())
    return Fail(CallFailure::kRefused,
                "the exchange token does not decode with the exchange key: " +
                    decoded.status().error().message,
                error);
  *token = std::move(*decoded);
  return true;
}

// Indexes are given as 1..n in the order of ops, as the builder requires. An empty ops or more
// than 100 makes the build fail, which Exchange reports as kRefused.
bool InterfaceAuthority::Manage(const std::string& token, const std::vector<Operation>& ops,
                                std::string* transaction_id, CallError* error) {
  std::vector<InvoiceOperation> invoices;
  for (size_t i = 0; i < ops.size(); ++i)
    invoices.push_back({int(i) + 1, ops[i].operation, Base64Encode(ops[i].xml)});
  std::string body;
  if (!Exchange("manageInvoice",
                BuildManageInvoiceRequest(user_, software_, NewStamp(), token, invoices), &body,
                error))
    return false;
  data::Result<ManageInvoiceResponse> answer = ParseManageInvoiceResponse(body);
  // The request was taken but its answer is unreadable: where it stands is
  // unknown, as with no answer.
  if (!answer.ok()) return Fail(CallFailure::kNoAnswer, answer.status().ToString(), error);
  *transaction_id = answer->transaction_id;
  return true;
}

// Results are appended to *results; its existing contents are kept. For each document the
// technical messages come before the business ones, and the pointer tag and value are not carried
// over.
bool InterfaceAuthority::Status(const std::string& transaction_id,
                                std::vector<DocumentOutcome>* results, CallError* error) {
  std::string body;
  if (!Exchange("queryTransactionStatus",
                BuildQueryTransactionStatusRequest(user_, software_, NewStamp(), transaction_id),
                &body, error))
    return false;
  data::Result<QueryTransactionStatusResponse> answer = ParseQueryTransactionStatusResponse(body);
  if (!answer.ok()) return Fail(CallFailure::kRetryLater, answer.status().ToString(), error);
  for (const ProcessingResult& p : answer->results) {
    DocumentOutcome out;
    out.index = p.index;
    out.status = std::string(InvoiceStatusName(p.status));
    for (const auto* list : {&p.technical, &p.business})
      for (const ValidationMessage& m : *list)
        out.messages.push_back({m.result_code, m.error_code, m.message});
    results->push_back(std::move(out));
  }
  return true;
}

// Both bounds are converted to UTC once. Because pages starts at 1, the first page is always
// fetched, and each answer then resets the count. With available_pages 3, pages 1, 2 and 3 are
// read; with 0, reading stops after page 1.
bool InterfaceAuthority::Recent(const std::string& from, const std::string& to,
                                std::vector<PastTransaction>* out, CallError* error) {
  const std::string utc_from = UtcTimestampOfLocal(from), utc_to = UtcTimestampOfLocal(to);
  for (int page = 1, pages = 1; page <= pages; ++page) {
    std::string body;
    if (!Exchange("queryTransactionList",
                  BuildQueryTransactionListRequest(user_, software_, NewStamp(), utc_from, utc_to,
                                                   page),
                  &body, error))
      return false;
    data::Result<QueryTransactionListResponse> list = ParseQueryTransactionListResponse(body);
    if (!list.ok()) return Fail(CallFailure::kRetryLater, list.status().ToString(), error);
    pages = list->available_pages;
    for (const TransactionListItem& t : list->transactions) {
      // Every listed transaction costs one more status query, with return_original_request set so
      // the documents come back. Any failure ends the whole listing, and transactions already
      // appended to *out stay there.
      std::string status_body;
      if (!Exchange("queryTransactionStatus",
                    BuildQueryTransactionStatusRequest(user_, software_, NewStamp(),
                                                       t.transaction_id, true),
                    &status_body, error))
        return false;
      data::Result<QueryTransactionStatusResponse> status =
          ParseQueryTransactionStatusResponse(status_body);
      if (!status.ok()) return Fail(CallFailure::kRetryLater, status.status().ToString(), error);
      // Each result gives back its own document (base64) when asked for.
      PastTransaction past{t.transaction_id, {}};
      for (const ProcessingResult& p : status->results) {
        // numbers is indexed by document index minus one, and indexes outside 1..100 are skipped.
        // The vector grows to the highest index seen, so a document that is absent or has no
        // readable number leaves "". For example, indexes 1 and 3 give three slots with slot 2
        // empty.
        if (p.index < 1 || p.index > 100) continue;
        if (past.numbers.size() < size_t(p.index)) past.numbers.resize(p.index);
        data::Result<std::string> number = InvoiceNumberOfDocument(p.original_request);
        if (number.ok()) past.numbers[p.index - 1] = *number;
      }
      out->push_back(std::move(past));
    }
  }
  return true;
}

// A base64 error is returned as it came. libxml2 is told not to use the network and to print
// nothing. The first invoiceNumber element in document order wins, whatever its namespace, because
// Collect compares the local name only.
data::Result<std::string> InvoiceNumberOfDocument(std::string_view document_base64) {
  data::Result<std::string> xml = Base64Decode(document_base64);
  if (!xml.ok()) return xml.status();
  xmlDoc* doc = xmlReadMemory(xml->data(), int(xml->size()), "document.xml", nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return data::MakeError(data::ErrorKind::kCorrupt, "the document is not XML");
  std::vector<xmlNode*> found;
  Collect(xmlDocGetRootElement(doc), "invoiceNumber", &found);
  // The text is copied out before xmlFreeDoc releases the tree that the pointers in found point
  // into.
  std::string number = found.empty() ? std::string() : TextOf(found.front());
  xmlFreeDoc(doc);
  if (number.empty())
    return data::MakeError(data::ErrorKind::kCorrupt, "the document has no invoice number");
  return number;
}

// All six numbers must match, or the result is "". The year is made relative to 1900 and the month
// zero-based, as std::tm expects. tm_isdst = -1 lets mktime decide whether daylight saving applied
// at that local time. Example: local 10:15:30 in a zone one hour ahead of UTC gives
// "...T09:15:30.000Z", because from_time_t carries whole seconds.
std::string UtcTimestampOfLocal(const std::string& local_text) {
  std::tm tm{};
  if (std::sscanf(local_text.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
    return {};
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  return FormatTimestamp(std::chrono::system_clock::from_time_t(t));
}

}  // namespace qnb::nav
