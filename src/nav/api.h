// The requests of the tax authority's invoice interface and its answers.
//
// The builders write a request as UTF-8 XML, ready to be posted to
// /invoiceService/v3/<operation>: tokenExchange, manageInvoice,
// queryTransactionStatus, queryTransactionList. Each request carries a
// header (a unique request id and the UTC time), the technical user with
// the password hash and the request signature (nav/crypto.h), and the
// program's own software block. The parsers read the answers (libxml2,
// namespace aware) into plain values.
//
// The flow: TokenExchange -> decode the token with the exchange key ->
// ManageInvoice with up to 100 invoice data documents -> a transaction id
// -> QueryTransactionStatus until every document is DONE or ABORTED. When
// a manageInvoice got no answer, QueryTransactionList shows whether it
// arrived after all.
//
// Errors never carry the password, the keys or the exchange token.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "data/status.h"

namespace qnb::nav {

// The technical user of the taxpayer at the interface. Secrets: never log,
// show or store anything but in the settings they come from.
struct Credentials {
  std::string login;          // [a-zA-Z0-9]{6,15}
  std::string password;       // sent only as its SHA-512 hash
  std::string tax_number;     // the taxpayer's first 8 digits
  std::string signature_key;  // signs every request
  std::string exchange_key;   // 16 characters: decodes the exchange token
};

// This program as the interface knows it.
struct SoftwareInfo {
  std::string id;              // [0-9A-Z\-]{18}
  std::string name;
  std::string operation = "LOCAL_SOFTWARE";
  std::string main_version;
  std::string dev_name;
  std::string dev_contact;       // an e-mail address
  std::string dev_country_code;  // "" when not sent
  std::string dev_tax_number;    // "" when not sent
};

// The header of one request.
struct RequestStamp {
  std::string request_id;  // [+a-zA-Z0-9_]{1,30}, unique per taxpayer
  std::string timestamp;   // UTC, "2026-12-01T09:15:30.123Z"
};

// A fresh stamp at `now`: the id is the time to the millisecond, a counter
// of this process and random characters, so two stations (or two runs in
// the same millisecond) do not make the same id.
RequestStamp NewStamp(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
// `t` as the interface writes times: "2026-12-01T09:15:30.123Z".
std::string FormatTimestamp(std::chrono::system_clock::time_point t);

// One invoice of a manageInvoice request.
struct InvoiceOperation {
  int index = 0;            // 1..n in the request, in order
  std::string operation;    // CREATE, MODIFY or STORNO
  std::string data_base64;  // base64 of the InvoiceData XML bytes
};

// The requests. Each refuses (kInvalidArgument) values the schema would
// refuse: a login, tax number or software id of the wrong form, an empty
// token, no operation or more than 100, indexes not 1..n, an unknown
// operation, a request id or timestamp of the wrong form.
data::Result<std::string> BuildTokenExchangeRequest(const Credentials& user, const SoftwareInfo& software,
                                                    const RequestStamp& stamp);
data::Result<std::string> BuildManageInvoiceRequest(const Credentials& user, const SoftwareInfo& software,
                                                    const RequestStamp& stamp,
                                                    std::string_view exchange_token,
                                                    const std::vector<InvoiceOperation>& operations);
data::Result<std::string> BuildQueryTransactionStatusRequest(const Credentials& user,
                                                             const SoftwareInfo& software,
                                                             const RequestStamp& stamp,
                                                             std::string_view transaction_id,
                                                             bool return_original_request = false);
// The transactions inserted between `from` and `to` (UTC timestamps as
// FormatTimestamp writes them), one page of them.
data::Result<std::string> BuildQueryTransactionListRequest(const Credentials& user,
                                                           const SoftwareInfo& software,
                                                           const RequestStamp& stamp,
                                                           std::string_view from, std::string_view to,
                                                           int page = 1);

// ---- Answers ----

struct TokenExchangeResponse {
  std::string encoded_token;  // base64; DecodeExchangeToken gives the token
  std::string valid_from;     // UTC timestamps as sent
  std::string valid_to;
};

struct ManageInvoiceResponse {
  std::string transaction_id;
};

// A technical (CRITICAL, ERROR) or business (ERROR, WARN, INFO) message.
struct ValidationMessage {
  std::string result_code;
  std::string error_code;
  std::string message;
  std::string pointer_tag;    // business messages: where, when given
  std::string pointer_value;
};

enum class InvoiceStatus { kReceived, kProcessing, kSaved, kDone, kAborted };
std::string_view InvoiceStatusName(InvoiceStatus status);

struct ProcessingResult {
  int index = 0;
  InvoiceStatus status = InvoiceStatus::kReceived;
  std::vector<ValidationMessage> technical;
  std::vector<ValidationMessage> business;
  std::string original_request;  // base64, when asked for
};

struct QueryTransactionStatusResponse {
  // In index order as sent; empty when the interface does not know the
  // transaction (of another taxpayer, or never registered).
  std::vector<ProcessingResult> results;
};

struct TransactionListItem {
  std::string transaction_id;
  std::string inserted;        // UTC timestamp
  std::string request_status;  // RECEIVED PROCESSING SAVED FINISHED
  int item_count = 0;
};

struct QueryTransactionListResponse {
  int current_page = 0;
  int available_pages = 0;
  std::vector<TransactionListItem> transactions;
};

// A synchronous refusal: GeneralErrorResponse (the interface's own) or
// GeneralExceptionResponse (a request it could not read).
struct ErrorResponse {
  std::string root;       // "GeneralErrorResponse" or "GeneralExceptionResponse"
  std::string func_code;  // ERROR
  std::string error_code; // MAINTENANCE_MODE, INVALID_EXCHANGE_TOKEN, ...
  std::string message;
  std::vector<ValidationMessage> technical;
};

// Each parser takes the body of an answer. Anything but the expected,
// well-formed answer with funcCode OK is refused (kCorrupt) with a message
// saying what came: an error answer gives its error code and message
// ("the interface answered MAINTENANCE_MODE: ..."), an HTML page, a cut
// off text or another root says so.
data::Result<TokenExchangeResponse> ParseTokenExchangeResponse(std::string_view xml);
data::Result<ManageInvoiceResponse> ParseManageInvoiceResponse(std::string_view xml);
data::Result<QueryTransactionStatusResponse> ParseQueryTransactionStatusResponse(std::string_view xml);
data::Result<QueryTransactionListResponse> ParseQueryTransactionListResponse(std::string_view xml);
// Reads either error answer; refuses anything else.
data::Result<ErrorResponse> ParseErrorResponse(std::string_view xml);

}  // namespace qnb::nav
