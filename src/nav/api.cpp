/*
 * Builds the XML requests of an invoice-reporting interface (token exchange, manageInvoice,
 * transaction status and transaction list) and parses its answers with libxml2. Each Build
 * function first validates the credentials, software data and stamp with CheckCommon and computes
 * the request signature. It then writes the shared header, user and software block with Opening,
 * its own elements, and Closing. Each Parse function goes through Read before picking fields from
 * the root. Read turns away HTML or empty bodies, malformed XML, error answers (turned into a
 * refusal message), a wrong root and any funcCode other than OK. NewStamp supplies the id and
 * timestamp that a request is both built and signed with.
 */
#include "nav/api.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/rand.h>

#include <atomic>
#include <cctype>
#include <ctime>
#include <memory>
#include <random>

#include "nav/crypto.h"

namespace qnb::nav {
namespace {

// Is compares a node's namespace URI with these strings, not its prefix, so an answer may use any
// prefix but must use exactly these URIs.
constexpr char kApiNs[] = "http://schemas.nav.gov.hu/OSA/3.0/api";
constexpr char kCommonNs[] = "http://schemas.nav.gov.hu/NTCA/1.0/common";

// Invalid marks bad input from the caller; Corrupt marks an answer that cannot be used.
data::Error Invalid(std::string message) {
  return data::MakeError(data::ErrorKind::kInvalidArgument, std::move(message));
}
data::Error Corrupt(std::string message) {
  return data::MakeError(data::ErrorKind::kCorrupt, std::move(message));
}

// ---- Checking the values a request is made of ----

bool AllOf(std::string_view s, size_t min, size_t max, bool (*ok)(char)) {
  // Length is tested first, so a 31-character id fails before any character is looked at; an empty
  // string passes only when min is 0.
  if (s.size() < min || s.size() > max) return false;
  for (char c : s)
    if (!ok(c)) return false;
  return true;
}
// The cast avoids passing a negative char to isalnum, which is undefined behaviour.
bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// The alphabet of request ids and transaction ids.
bool IsIdChar(char c) { return IsAlnum(c) || c == '+' || c == '_'; }
bool IsSoftwareIdChar(char c) { return IsDigit(c) || (c >= 'A' && c <= 'Z') || c == '-'; }

// yyyy-mm-ddThh:mm:ss(.s{1,3})?Z
bool IsTimestamp(std::string_view t) {
  // A template for the first 19 characters: each 'd' position must be an ASCII digit and every
  // other position must match literally; only the shape is checked, not the ranges of the fields.
  static constexpr char kShape[] = "dddd-dd-ddTdd:dd:dd";
  if (t.size() < 20) return false;
  for (size_t i = 0; i < 19; ++i) {
    if (kShape[i] == 'd' ? !IsDigit(t[i]) : t[i] != kShape[i]) return false;
  }
  // The suffix is either "Z" alone or '.', one to three digits and 'Z'; ".5Z" is 3 characters and
  // ".123Z" is 5, hence the size bounds.
  std::string_view rest = t.substr(19);
  if (rest == "Z") return true;
  if (rest.size() < 3 || rest.size() > 5 || rest[0] != '.' || rest.back() != 'Z') return false;
  return AllOf(rest.substr(1, rest.size() - 2), 1, 3, IsDigit);
}

// True once any character is not whitespace; an empty string counts as blank.
bool NotBlank(std::string_view s) {
  for (char c : s)
    if (!std::isspace(static_cast<unsigned char>(c))) return true;
  return false;
}

// Checks every value that Opening writes, stopping at the first failure with a message that names
// it; each Build runs it before signing, so no signature is computed over bad values.
data::Status CheckCommon(const Credentials& user, const SoftwareInfo& software,
                         const RequestStamp& stamp) {
  if (!AllOf(stamp.request_id, 1, 30, IsIdChar))
    return Invalid("the request id \"" + stamp.request_id +
                   "\" is not 1 to 30 letters, digits, '+' or '_'");
  if (!IsTimestamp(stamp.timestamp))
    return Invalid("the request time \"" + stamp.timestamp + "\" is not a UTC timestamp");
  if (!AllOf(user.login, 6, 15, IsAlnum))
    return Invalid("the technical user's login must be 6 to 15 letters or digits");
  if (!AllOf(user.tax_number, 8, 8, IsDigit))
    return Invalid("the taxpayer's tax number must be its first 8 digits");
  // The password is only required to be set, since Opening sends just its hash.
  if (user.password.empty()) return Invalid("the technical user's password is not set");
  if (user.signature_key.empty()) return Invalid("the technical user's signature key is not set");
  if (!AllOf(software.id, 18, 18, IsSoftwareIdChar))
    return Invalid("the software id \"" + software.id +
                   "\" is not 18 characters of capital letters, digits and '-'");
  if (software.operation != "LOCAL_SOFTWARE" && software.operation != "ONLINE_SERVICE")
    return Invalid("the software operation \"" + software.operation + "\" is unknown");
  // The entries refer to the members of software, so the loop can report each empty field by name
  // without copying it.
  struct {
    const std::string& value;
    const char* what;
  } required[] = {{software.name, "name"},
                  {software.main_version, "main version"},
                  {software.dev_name, "developer's name"},
                  {software.dev_contact, "developer's contact"}};
  for (const auto& r : required)
    if (!NotBlank(r.value)) return Invalid(std::string("the software's ") + r.what + " is empty");
  // Optional fields: an empty one is left out of the request (Opening skips it), while a set one
  // must be well-formed.
  if (!software.dev_country_code.empty() &&
      !AllOf(software.dev_country_code, 2, 2, [](char c) { return c >= 'A' && c <= 'Z'; }))
    return Invalid("the software developer's country code must be 2 capital letters");
  // A developer tax number made only of whitespace is rejected, while an empty one is simply
  // omitted.
  if (!software.dev_tax_number.empty() && !NotBlank(software.dev_tax_number))
    return Invalid("the software developer's tax number is blank");
  return data::Status::Ok();
}

// ---- Writing ----

void Escaped(std::string& out, std::string_view text) {
  // Replaces &, <, > and "; every value goes into element text, where an apostrophe needs no
  // escape.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

// Writes indent, <name>, the escaped text, </name> and a newline; the name itself is not escaped,
// so it must be plain markup.
void Element(std::string& out, std::string_view indent, std::string_view name, std::string_view text) {
  out += indent;
  out += '<';
  out += name;
  out += '>';
  Escaped(out, text);
  out += "</";
  out += name;
  out += ">\n";
}

// The root's opening, header, user and software, up to the root's own
// elements. `signature` is the requestSignature.
std::string Opening(std::string_view root, const Credentials& user, const SoftwareInfo& software,
                    const RequestStamp& stamp, const std::string& signature) {
  // The root gets the api namespace as its default and the common namespace under the prefix
  // "common", as all header and user elements use it.
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<";
  out += root;
  out += " xmlns=\"";
  out += kApiNs;
  out += "\" xmlns:common=\"";
  out += kCommonNs;
  out += "\">\n\t<common:header>\n";
  // requestId and timestamp are written from the same stamp that the signature was computed from.
  Element(out, "\t\t", "common:requestId", stamp.request_id);
  Element(out, "\t\t", "common:timestamp", stamp.timestamp);
  Element(out, "\t\t", "common:requestVersion", "3.0");
  Element(out, "\t\t", "common:headerVersion", "1.0");
  out += "\t</common:header>\n\t<common:user>\n";
  Element(out, "\t\t", "common:login", user.login);
  // The password travels only as its SHA-512 hex digest; the hex text needs no escaping.
  out += "\t\t<common:passwordHash cryptoType=\"SHA-512\">" + Sha512Hex(user.password) +
         "</common:passwordHash>\n";
  Element(out, "\t\t", "common:taxNumber", user.tax_number);
  // The signature is inserted as given by the caller, unescaped.
  out += "\t\t<common:requestSignature cryptoType=\"SHA3-512\">" + signature +
         "</common:requestSignature>\n";
  out += "\t</common:user>\n\t<software>\n";
  Element(out, "\t\t", "softwareId", software.id);
  Element(out, "\t\t", "softwareName", software.name);
  Element(out, "\t\t", "softwareOperation", software.operation);
  Element(out, "\t\t", "softwareMainVersion", software.main_version);
  Element(out, "\t\t", "softwareDevName", software.dev_name);
  Element(out, "\t\t", "softwareDevContact", software.dev_contact);
  // Written only when set, matching the optional checks in CheckCommon.
  if (!software.dev_country_code.empty())
    Element(out, "\t\t", "softwareDevCountryCode", software.dev_country_code);
  if (!software.dev_tax_number.empty())
    Element(out, "\t\t", "softwareDevTaxNumber", software.dev_tax_number);
  out += "\t</software>\n";
  return out;
}

void Closing(std::string& out, std::string_view root) {
  out += "</";
  out += root;
  out += ">\n";
}

// ---- Reading ----

using Doc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// Null-safe; nodes without a namespace never match.
bool Is(const xmlNode* n, const char* ns, const char* name) {
  return n && n->type == XML_ELEMENT_NODE && n->ns && n->ns->href &&
         xmlStrEqual(n->ns->href, BAD_CAST ns) && xmlStrEqual(n->name, BAD_CAST name);
}

// Returns only the first matching direct child. A null parent gives null, so lookups can chain
// through a missing element and end in empty text.
const xmlNode* Child(const xmlNode* parent, const char* ns, const char* name) {
  if (!parent) return nullptr;
  for (const xmlNode* c = parent->children; c; c = c->next)
    if (Is(c, ns, name)) return c;
  return nullptr;
}

// All matching direct children in document order; a null parent gives an empty list.
std::vector<const xmlNode*> Children(const xmlNode* parent, const char* ns, const char* name) {
  std::vector<const xmlNode*> out;
  for (const xmlNode* c = parent ? parent->children : nullptr; c; c = c->next)
    if (Is(c, ns, name)) out.push_back(c);
  return out;
}

// Takes the text of the node and all its descendants, copies it before xmlFree, and trims
// surrounding whitespace. A null node or whitespace-only text gives "".
std::string Text(const xmlNode* n) {
  if (!n) return {};
  xmlChar* s = xmlNodeGetContent(n);
  std::string out = s ? reinterpret_cast<const char*>(s) : "";
  xmlFree(s);
  size_t b = out.find_first_not_of(" \t\r\n");
  size_t e = out.find_last_not_of(" \t\r\n");
  // b is npos only when everything is whitespace; for "  OK\n", b=2 and e=3, giving "OK".
  return b == std::string::npos ? std::string() : out.substr(b, e - b + 1);
}

// A missing element and an empty one both yield "".
std::string TextOf(const xmlNode* parent, const char* ns, const char* name) {
  return Text(Child(parent, ns, name));
}

// Keeps at most max characters for an error message, turning line breaks and tabs into spaces; a
// 61-character input at the default gives 60 characters plus "...".
std::string Shortened(std::string_view s, size_t max = 60) {
  std::string out;
  for (char c : s.substr(0, max)) out += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  if (s.size() > max) out += "...";
  return out;
}

// Describes a body that is not XML at all.
std::string WhatCame(std::string_view body) {
  // Skips leading whitespace and lowercases up to 15 characters, enough to recognise "<!doctype
  // html".
  size_t b = body.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return "an empty answer";
  std::string head;
  for (char c : body.substr(b, 15)) head += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (head.starts_with("<!doctype html") || head.starts_with("<html"))
    return "an HTML page instead of an answer of the interface";
  // "" means the body may be XML and parsing should go on.
  return "";
}

// The message elements themselves are in the api namespace, while their fields use ns: common for
// technical messages and api for business ones (see 588-589). Missing fields stay empty.
std::vector<ValidationMessage> Messages(const xmlNode* parent, const char* name, const char* ns) {
  std::vector<ValidationMessage> out;
  for (const xmlNode* m : Children(parent, kApiNs, name)) {
    ValidationMessage v;
    v.result_code = TextOf(m, ns, "validationResultCode");
    v.error_code = TextOf(m, ns, "validationErrorCode");
    v.message = TextOf(m, ns, "message");
    // The pointer is optional; without it, both pointer fields stay empty.
    if (const xmlNode* p = Child(m, ns, "pointer")) {
      v.pointer_tag = TextOf(p, ns, "tag");
      v.pointer_value = TextOf(p, ns, "value");
    }
    out.push_back(std::move(v));
  }
  return out;
}

// A parsed answer: the document and its root, or why there is none.
struct Answer {
  // root points into the tree owned by doc, so it is valid only as long as this Answer lives.
  Doc doc{nullptr, xmlFreeDoc};
  const xmlNode* root = nullptr;
};

// Two error shapes are read. GeneralErrorResponse (api) keeps its codes under a common result
// child and may carry technical messages; GeneralExceptionResponse (common) keeps them directly
// under the root.
data::Result<ErrorResponse> ReadError(const xmlNode* root) {
  ErrorResponse e;
  const xmlNode* result = nullptr;
  if (Is(root, kApiNs, "GeneralErrorResponse")) {
    e.root = "GeneralErrorResponse";
    result = Child(root, kCommonNs, "result");
    e.technical = Messages(root, "technicalValidationMessages", kCommonNs);
  } else if (Is(root, kCommonNs, "GeneralExceptionResponse")) {
    e.root = "GeneralExceptionResponse";
    result = root;
  } else {
    return Corrupt("not an error answer of the interface");
  }
  e.func_code = TextOf(result, kCommonNs, "funcCode");
  e.error_code = TextOf(result, kCommonNs, "errorCode");
  e.message = TextOf(result, kCommonNs, "message");
  // A missing result element leaves funcCode empty, and this is what decides that the root is not
  // a usable error answer.
  if (e.func_code.empty()) return Corrupt("an error answer of the interface without its funcCode");
  return e;
}

std::string Refusal(const ErrorResponse& e) {
  // Names the errorCode, or the funcCode when there is none, then appends each technical message
  // after "; ".
  std::string out = "the interface answered " + (e.error_code.empty() ? e.func_code : e.error_code);
  if (!e.message.empty()) out += ": " + e.message;
  for (const auto& t : e.technical) {
    out += "; " + t.error_code;
    if (!t.message.empty()) out += " " + t.message;
  }
  return out;
}

// Parses `xml` and checks that it is the answer `root_name` (api
// namespace) with funcCode OK.
data::Result<Answer> Read(std::string_view xml, const char* root_name) {
  // Checked before parsing, so an HTML page gets a plain description instead of a parser error.
  std::string what = WhatCame(xml);
  if (!what.empty()) return Corrupt(std::string(root_name) + " expected, " + what);
  Answer a;
  // A parser context is used so that the last error can still be read after a failed parse; NONET
  // forbids network access, and NOERROR and NOWARNING keep libxml from printing its own messages.
  xmlParserCtxtPtr parser = xmlNewParserCtxt();
  if (!parser) return data::MakeError(data::ErrorKind::kIo, "out of memory reading an answer");
  a.doc.reset(xmlCtxtReadMemory(parser, xml.data(), static_cast<int>(xml.size()), "answer.xml",
                                "UTF-8", XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  std::string reason;
  if (!a.doc) {
    // Read before the context is freed below; the trailing newline of libxml's message is trimmed
    // and the line number put in front.
    const xmlError* e = xmlCtxtGetLastError(parser);
    reason = e && e->message ? e->message : "unknown error";
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    if (e && e->line > 0) reason = "line " + std::to_string(e->line) + ": " + reason;
  }
  // Freed on both paths; the document, if any, stays owned by a.doc.
  xmlFreeParserCtxt(parser);
  if (!a.doc)
    return Corrupt(std::string(root_name) + " expected, got text that is not well-formed XML (" +
                   reason + "): " + Shortened(xml));
  a.root = xmlDocGetRootElement(a.doc.get());
  if (!a.root) return Corrupt(std::string(root_name) + " expected, got an empty document");
  // Error answers are checked before the root name, so a refusal reports its codes rather than
  // just "wrong root".
  if (data::Result<ErrorResponse> e = ReadError(a.root); e.ok()) return Corrupt(Refusal(*e));
  if (!Is(a.root, kApiNs, root_name)) {
    // The message names the root that came, with its namespace URI when it has one.
    std::string got = reinterpret_cast<const char*>(a.root->name);
    if (a.root->ns && a.root->ns->href)
      got += std::string(" (") + reinterpret_cast<const char*>(a.root->ns->href) + ")";
    return Corrupt(std::string(root_name) + " expected, got " + got);
  }
  // A missing result element gives an empty funcCode, which fails the OK test.
  std::string func = TextOf(Child(a.root, kCommonNs, "result"), kCommonNs, "funcCode");
  if (func != "OK")
    return Corrupt(std::string(root_name) + " with funcCode \"" + func + "\" instead of OK");
  return a;
}

// Accepts only 1 to 9 ASCII digits, so stoi can neither overflow (at most 999999999) nor see a
// sign or space; leading zeros are allowed, as "007" gives 7.
bool ToInt(const std::string& s, int* out) {
  if (s.empty() || s.size() > 9 || !AllOf(s, 1, 9, IsDigit)) return false;
  *out = std::stoi(s);
  return true;
}

}  // namespace

// UTC with exactly three millisecond digits, so the result always has the shape IsTimestamp
// accepts.
std::string FormatTimestamp(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  auto secs = static_cast<std::time_t>(ms / 1000);
  // Division truncates toward zero, so negative times need flooring. For ms = -1500, ms/1000 = -1
  // and ms%1000 = -500, so secs becomes -2 and milli is 500, giving -2 s + 500 ms.
  if (ms % 1000 < 0) --secs;
  int milli = static_cast<int>(((ms % 1000) + 1000) % 1000);
  std::tm tm{};
  // gmtime_r is the POSIX reentrant form, so concurrent calls share no buffer.
  gmtime_r(&secs, &tm);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, milli);
  return buf;
}

RequestStamp NewStamp(std::chrono::system_clock::time_point now) {
  // One counter shared by every call and thread; fetch_add gives stamps made in the same
  // millisecond different ids.
  static std::atomic<unsigned> counter{0};
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  RequestStamp s;
  s.timestamp = FormatTimestamp(now);
  // "Q" + yyyymmddhhmmssSSS (17) + counter (3) + random (8) = 29 characters.
  s.request_id = "Q";
  for (char c : s.timestamp)
    if (IsDigit(c)) s.request_id += c;
  // The counter wraps at 36^3 = 46656 and is written as three base-36 digits: n = 1297 gives
  // 1297/1296 = 1, 1297/36%36 = 0 and 1297%36 = 1, so "101".
  unsigned n = counter.fetch_add(1) % (36 * 36 * 36);
  s.request_id += kDigits[n / 1296];
  s.request_id += kDigits[n / 36 % 36];
  s.request_id += kDigits[n % 36];
  unsigned char random[8];
  // RAND_bytes returns 1 on success; otherwise the bytes come from std::random_device.
  if (RAND_bytes(random, sizeof random) != 1) {
    std::random_device device;
    for (auto& r : random) r = static_cast<unsigned char>(device());
  }
  for (unsigned char r : random) s.request_id += kDigits[r % 36];
  return s;
}

// Adds nothing beyond the common block; the signature covers only the id and the timestamp.
data::Result<std::string> BuildTokenExchangeRequest(const Credentials& user, const SoftwareInfo& software,
                                                    const RequestStamp& stamp) {
  QNB_RETURN_IF_ERROR(CheckCommon(user, software, stamp));
  std::string sig = RequestSignature(stamp.request_id, stamp.timestamp, user.signature_key);
  std::string out = Opening("TokenExchangeRequest", user, software, stamp, sig);
  Closing(out, "TokenExchangeRequest");
  return out;
}

data::Result<std::string> BuildManageInvoiceRequest(const Credentials& user, const SoftwareInfo& software,
                                                    const RequestStamp& stamp,
                                                    std::string_view exchange_token,
                                                    const std::vector<InvoiceOperation>& operations) {
  QNB_RETURN_IF_ERROR(CheckCommon(user, software, stamp));
  // The token is written as given, so it must not be blank and must be 50 characters or fewer.
  if (!NotBlank(exchange_token) || exchange_token.size() > 50)
    return Invalid("the exchange token is empty or longer than 50 characters");
  if (operations.empty()) return Invalid("a manageInvoice request needs at least one invoice");
  if (operations.size() > 100)
    return Invalid("a manageInvoice request takes at most 100 invoices, not " +
                   std::to_string(operations.size()));
  std::vector<SignedOperation> signed_ops;
  signed_ops.reserve(operations.size());
  size_t size = 0;
  for (size_t i = 0; i < operations.size(); ++i) {
    const InvoiceOperation& op = operations[i];
    // Indexes must run 1, 2, 3 in request order; a second operation with index 3 is rejected.
    if (op.index != static_cast<int>(i) + 1)
      return Invalid("invoice " + std::to_string(i + 1) + " of the request has index " +
                     std::to_string(op.index));
    if (op.operation != "CREATE" && op.operation != "MODIFY" && op.operation != "STORNO")
      return Invalid("invoice " + std::to_string(op.index) + " has the unknown operation \"" +
                     Shortened(op.operation, 20) + "\"");
    if (op.data_base64.empty())
      return Invalid("invoice " + std::to_string(op.index) + " has no invoice data");
    // Pairs each operation with its data, in request order, for the signature.
    signed_ops.emplace_back(op.operation, op.data_base64);
    // A size estimate for the reserve below: each invoice's data plus 200 bytes for its markup.
    size += op.data_base64.size() + 200;
  }
  std::string sig = RequestSignature(stamp.request_id, stamp.timestamp, user.signature_key, signed_ops);
  std::string out = Opening("ManageInvoiceRequest", user, software, stamp, sig);
  out.reserve(out.size() + size + 200);
  Element(out, "\t", "exchangeToken", exchange_token);
  // compressedContent is always false, and each invoice's data is written exactly as given.
  out += "\t<invoiceOperations>\n\t\t<compressedContent>false</compressedContent>\n";
  for (const InvoiceOperation& op : operations) {
    out += "\t\t<invoiceOperation>\n";
    Element(out, "\t\t\t", "index", std::to_string(op.index));
    Element(out, "\t\t\t", "invoiceOperation", op.operation);
    out += "\t\t\t<invoiceData>";
    out += op.data_base64;  // base64 needs no escaping
    out += "</invoiceData>\n\t\t</invoiceOperation>\n";
  }
  out += "\t</invoiceOperations>\n";
  Closing(out, "ManageInvoiceRequest");
  return out;
}

data::Result<std::string> BuildQueryTransactionStatusRequest(const Credentials& user,
                                                             const SoftwareInfo& software,
                                                             const RequestStamp& stamp,
                                                             std::string_view transaction_id,
                                                             bool return_original_request) {
  QNB_RETURN_IF_ERROR(CheckCommon(user, software, stamp));
  // Transaction ids use the same alphabet and length limit as request ids.
  if (!AllOf(transaction_id, 1, 30, IsIdChar))
    return Invalid("the transaction id \"" + Shortened(transaction_id, 40) +
                   "\" is not 1 to 30 letters, digits, '+' or '_'");
  std::string sig = RequestSignature(stamp.request_id, stamp.timestamp, user.signature_key);
  std::string out = Opening("QueryTransactionStatusRequest", user, software, stamp, sig);
  Element(out, "\t", "transactionId", transaction_id);
  Element(out, "\t", "returnOriginalRequest", return_original_request ? "true" : "false");
  Closing(out, "QueryTransactionStatusRequest");
  return out;
}

data::Result<std::string> BuildQueryTransactionListRequest(const Credentials& user,
                                                           const SoftwareInfo& software,
                                                           const RequestStamp& stamp,
                                                           std::string_view from, std::string_view to,
                                                           int page) {
  QNB_RETURN_IF_ERROR(CheckCommon(user, software, stamp));
  // The lexical comparison works because timestamps are fixed-width and start with the year. Any
  // year before 2010 sorts below the prefix, while a timestamp from 2010 on is longer or greater
  // and so does not.
  if (!IsTimestamp(from) || !IsTimestamp(to) || from < "2010-01-01")
    return Invalid("the period of the transaction list is not two UTC timestamps from 2010 on");
  if (page < 1) return Invalid("the page of the transaction list must be 1 or more");
  std::string sig = RequestSignature(stamp.request_id, stamp.timestamp, user.signature_key);
  std::string out = Opening("QueryTransactionListRequest", user, software, stamp, sig);
  Element(out, "\t", "page", std::to_string(page));
  out += "\t<insDate>\n";
  Element(out, "\t\t", "dateTimeFrom", from);
  Element(out, "\t\t", "dateTimeTo", to);
  out += "\t</insDate>\n";
  Closing(out, "QueryTransactionListRequest");
  return out;
}

// The names as they appear in answers; the status parser below matches them exactly, case
// included. "?" covers values outside the enumeration.
std::string_view InvoiceStatusName(InvoiceStatus status) {
  switch (status) {
    case InvoiceStatus::kReceived: return "RECEIVED";
    case InvoiceStatus::kProcessing: return "PROCESSING";
    case InvoiceStatus::kSaved: return "SAVED";
    case InvoiceStatus::kDone: return "DONE";
    case InvoiceStatus::kAborted: return "ABORTED";
  }
  return "?";
}

data::Result<TokenExchangeResponse> ParseTokenExchangeResponse(std::string_view xml) {
  data::Result<Answer> a = Read(xml, "TokenExchangeResponse");
  if (!a.ok()) return a.error();
  TokenExchangeResponse r;
  r.encoded_token = TextOf(a->root, kApiNs, "encodedExchangeToken");
  r.valid_from = TextOf(a->root, kApiNs, "tokenValidityFrom");
  r.valid_to = TextOf(a->root, kApiNs, "tokenValidityTo");
  // The token must be present, and both validity bounds must have the timestamp shape.
  if (r.encoded_token.empty()) return Corrupt("TokenExchangeResponse without encodedExchangeToken");
  if (!IsTimestamp(r.valid_from) || !IsTimestamp(r.valid_to))
    return Corrupt("TokenExchangeResponse without a valid tokenValidityFrom/To");
  return r;
}

data::Result<ManageInvoiceResponse> ParseManageInvoiceResponse(std::string_view xml) {
  data::Result<Answer> a = Read(xml, "ManageInvoiceResponse");
  if (!a.ok()) return a.error();
  ManageInvoiceResponse r;
  r.transaction_id = TextOf(a->root, kApiNs, "transactionId");
  // The id must fit the same alphabet and length as ids written into requests.
  if (!AllOf(r.transaction_id, 1, 30, IsIdChar))
    return Corrupt("ManageInvoiceResponse without a valid transactionId");
  return r;
}

data::Result<QueryTransactionStatusResponse> ParseQueryTransactionStatusResponse(std::string_view xml) {
  data::Result<Answer> a = Read(xml, "QueryTransactionStatusResponse");
  if (!a.ok()) return a.error();
  QueryTransactionStatusResponse r;
  // A missing processingResults leaves list null, so Children yields nothing and the response has
  // no results rather than failing.
  const xmlNode* list = Child(a->root, kApiNs, "processingResults");
  for (const xmlNode* p : Children(list, kApiNs, "processingResult")) {
    ProcessingResult pr;
    std::string index = TextOf(p, kApiNs, "index");
    // Each index must be a positive integer of at most nine digits.
    if (!ToInt(index, &pr.index) || pr.index < 1)
      return Corrupt("QueryTransactionStatusResponse: a processingResult with the index \"" +
                     Shortened(index, 20) + "\"");
    std::string status = TextOf(p, kApiNs, "invoiceStatus");
    static constexpr InvoiceStatus kAll[] = {InvoiceStatus::kReceived, InvoiceStatus::kProcessing,
                                             InvoiceStatus::kSaved, InvoiceStatus::kDone,
                                             InvoiceStatus::kAborted};
    bool known = false;
    // Compares the text with the name of each known status.
    for (InvoiceStatus s : kAll)
      if (status == InvoiceStatusName(s)) {
        pr.status = s;
        known = true;
      }
    if (!known)
      return Corrupt("QueryTransactionStatusResponse: invoice " + index + " has the status \"" +
                     Shortened(status, 20) + "\"");
    // Technical messages use common-namespace fields and business messages api ones.
    pr.technical = Messages(p, "technicalValidationMessages", kCommonNs);
    pr.business = Messages(p, "businessValidationMessages", kApiNs);
    // Empty when the answer carries no originalRequest.
    pr.original_request = TextOf(p, kApiNs, "originalRequest");
    r.results.push_back(std::move(pr));
  }
  return r;
}

data::Result<QueryTransactionListResponse> ParseQueryTransactionListResponse(std::string_view xml) {
  data::Result<Answer> a = Read(xml, "QueryTransactionListResponse");
  if (!a.ok()) return a.error();
  QueryTransactionListResponse r;
  const xmlNode* list = Child(a->root, kApiNs, "transactionListResult");
  // Unlike processingResults above, the list element is required here.
  if (!list) return Corrupt("QueryTransactionListResponse without transactionListResult");
  // Both page numbers must be plain digit strings.
  if (!ToInt(TextOf(list, kApiNs, "currentPage"), &r.current_page) ||
      !ToInt(TextOf(list, kApiNs, "availablePage"), &r.available_pages))
    return Corrupt("QueryTransactionListResponse without its page numbers");
  for (const xmlNode* t : Children(list, kApiNs, "transaction")) {
    TransactionListItem item;
    item.transaction_id = TextOf(t, kApiNs, "transactionId");
    item.inserted = TextOf(t, kApiNs, "insDate");
    item.request_status = TextOf(t, kApiNs, "requestStatus");
    // Each transaction needs an id and a timestamp-shaped insert date; requestStatus is taken as
    // it comes.
    if (item.transaction_id.empty() || !IsTimestamp(item.inserted))
      return Corrupt("QueryTransactionListResponse: a transaction without its id or insert date");
    // itemCount is optional; a missing value or one that is not a digit string gives 0.
    if (!ToInt(TextOf(t, kApiNs, "itemCount"), &item.item_count)) item.item_count = 0;
    r.transactions.push_back(std::move(item));
  }
  return r;
}

// Accepts only the two error shapes of ReadError. It parses without a context, so a malformed body
// is reported without the parser's reason. A document with no root reaches ReadError as null,
// which Is rejects, and comes back as Corrupt.
data::Result<ErrorResponse> ParseErrorResponse(std::string_view xml) {
  std::string what = WhatCame(xml);
  if (!what.empty()) return Corrupt("an error answer expected, got " + what);
  Doc doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "answer.xml", "UTF-8",
                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
          xmlFreeDoc);
  if (!doc) return Corrupt("an error answer expected, got text that is not well-formed XML: " + Shortened(xml));
  return ReadError(xmlDocGetRootElement(doc.get()));
}

}  // namespace qnb::nav
