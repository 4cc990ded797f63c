// A stand-in for the tax authority's invoice interface, for the tests.
//
// An HTTPS server on 127.0.0.1 serving one connection at a time. At start it
// makes its own key and self-signed certificate (for 127.0.0.1 and
// localhost), writes the certificate as PEM to --cert-file so that a client
// trusts exactly this server, listens on a free port and writes the port
// number to --port-file (written whole, then renamed into place).
//
// It answers POST /invoiceService/v3/{tokenExchange, manageInvoice,
// queryTransactionStatus, queryTransactionList} as the interface does:
// every request is checked against the interface schema, the technical
// user (login, password hash, tax number) against its own, the request
// signature recomputed with its signature key, the exchange token against
// those it issued (single use, valid for --token-validity-ms), and each
// invoice data document decoded and checked against the invoice data schema
// (a failure makes that document ABORTED with an ERROR). Every document of
// an accepted manageInvoice goes into --log as one line:
//   <transaction id> TAB <index> TAB <operation> TAB <invoice number> TAB <final status>
//
// What it answers is played from a scenario (--scenario FILE, and/or
// --step LINE for each line), one instruction per line, '#' comments:
//   <request kind> <outcome>   a queue per kind, taken one per request of
//                              that kind; when empty the answer is ok.
//       kinds: tokenExchange manageInvoice queryTransactionStatus
//              queryTransactionList
//       outcomes: ok | maintenance (503 MAINTENANCE_MODE) | failed (500
//              OPERATION_FAILED) | expired (400 INVALID_EXCHANGE_TOKEN) |
//              noanswer (the request is taken in, a manageInvoice's
//              transaction registered, and the connection then held open
//              without an answer until the client gives up) | drop (the
//              same, but the connection is closed at once, no answer)
//   document <invoice number> done|warn|abort
//                              DONE, DONE with a WARN, ABORTED with an
//                              ERROR (default: done)
//   processing <n>             each transaction answers PROCESSING to its
//                              first n status queries
//
//   nav_standin --port-file F --cert-file F --log F [--scenario F]
//               [--step LINE]... [--login L] [--password P]
//               [--tax-number T] [--signature-key K] [--exchange-key K]
//               [--token-validity-ms N]
// The defaults are the fictitious user of the examples. It runs until
// killed.
#include <arpa/inet.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "nav/api.h"
#include "nav/crypto.h"
#include "nav/schema.h"

namespace {

using namespace qnb::nav;
using Clock = std::chrono::system_clock;

// Namespace of the answers' root elements; requests are never searched in it, since Find is only
// called with kCommonNs.
constexpr char kApiNs[] = "http://schemas.nav.gov.hu/OSA/3.0/api";
constexpr char kCommonNs[] = "http://schemas.nav.gov.hu/NTCA/1.0/common";
// Handle requires paths to start with this prefix and takes the rest, up to `sizeof - 1` (the
// array without its terminating NUL), as the request kind.
constexpr char kPathPrefix[] = "/invoiceService/v3/";

// Exits with status 2 after printing OpenSSL's pending error queue. It is used for bad options and
// setup failures, and also by TokenExchange while serving, which stops the whole server.
[[noreturn]] void Die(const std::string& why) {
  std::cerr << "nav_standin: " << why << "\n";
  ERR_print_errors_fp(stderr);
  std::exit(2);
}

// ---- Configuration ----

struct Config {
  // Required: ParseArgs dies if any of the three is left empty.
  std::string port_file, cert_file, log_file;
  std::string login = "tstlogin1234567";
  std::string password = "Jelszo123!";
  std::string tax_number = "12345676";
  std::string signature_key = "ff-0000-1111222233334444TESTKEY1";
  std::string exchange_key = "FICTIVEXCHKEY016";
  // 5 * 60 * 1000 = 300000 ms, five minutes from issue.
  long token_validity_ms = 5 * 60 * 1000;
  // Handle pops the front entry for each request of that kind. A kind with no entries left, or
  // never named, answers ok.
  std::map<std::string, std::deque<std::string>> outcomes;  // per request kind
  // A later line for the same invoice number replaces the earlier one; numbers not listed are
  // treated as done.
  std::map<std::string, std::string> documents;             // invoice number -> done|warn|abort
  // Copied into each new transaction's processing_left when manageInvoice accepts it.
  int processing = 0;
};

// Splits a line into at most three whitespace-separated words and ignores anything after them.
// Blank lines and lines whose first word starts with '#' are skipped. A line that matches none of
// the forms kills the program, so a typo in a scenario fails at start rather than silently
// answering ok.
void Instruction(Config& c, const std::string& line) {
  std::istringstream in(line);
  std::string a, b, d;
  if (!(in >> a) || a[0] == '#') return;
  in >> b >> d;
  if (a == "document" && (d == "done" || d == "warn" || d == "abort")) {
    c.documents[b] = d;
  } else if (a == "processing" && !b.empty() && b.find_first_not_of("0123456789") == std::string::npos &&
             b.size() < 6) {
    // The digits-only check and the limit of five characters keep the value within 0..99999, so
    // atoi cannot overflow; "processing 2" gives 2.
    c.processing = std::atoi(b.c_str());
  } else if ((a == "tokenExchange" || a == "manageInvoice" || a == "queryTransactionStatus" ||
              a == "queryTransactionList") &&
             (b == "ok" || b == "maintenance" || b == "failed" || b == "expired" || b == "noanswer" ||
              b == "drop")) {
    // Appending keeps scenario order: two "manageInvoice failed" lines make the first two
    // manageInvoice requests fail and the third answer ok.
    c.outcomes[a].push_back(b);
  } else {
    Die("unknown scenario line: " + line);
  }
}

// Every option takes exactly one value. Options are applied left to right, so --step and
// --scenario lines queue in command-line order, and a repeated plain option keeps its last value.
Config ParseArgs(int argc, char** argv) {
  Config c;
  for (int i = 1; i < argc; ++i) {
    std::string opt = argv[i];
    // An option given as the last argument, without a value, is an error.
    if (i + 1 >= argc) Die("missing value after " + opt);
    std::string v = argv[++i];
    if (opt == "--port-file") c.port_file = v;
    else if (opt == "--cert-file") c.cert_file = v;
    else if (opt == "--log") c.log_file = v;
    else if (opt == "--login") c.login = v;
    else if (opt == "--password") c.password = v;
    else if (opt == "--tax-number") c.tax_number = v;
    else if (opt == "--signature-key") c.signature_key = v;
    else if (opt == "--exchange-key") c.exchange_key = v;
    else if (opt == "--token-validity-ms") c.token_validity_ms = std::strtol(v.c_str(), nullptr, 10);
    else if (opt == "--step") Instruction(c, v);
    else if (opt == "--scenario") {
      std::ifstream in(v);
      if (!in) Die("cannot read the scenario " + v);
      // Each file line goes through the same parser as --step, comments and blank lines included.
      for (std::string line; std::getline(in, line);) Instruction(c, line);
    } else {
      Die("unknown option " + opt);
    }
  }
  if (c.port_file.empty() || c.cert_file.empty() || c.log_file.empty())
    Die("--port-file, --cert-file and --log are required");
  return c;
}

// The text goes to "<path>.tmp" first and is renamed over the path. A reader polling the path
// therefore sees either no file or the whole text, never a partial write.
void WriteWhole(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  {
    // The inner scope closes and flushes the stream before the rename, so the renamed file already
    // holds all the text.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    // Checked after the write, so this catches a failure to open the file as well as a failure to
    // write it.
    if (!out) Die("cannot write " + tmp);
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) Die("cannot rename " + tmp);
}

// ---- The certificate ----

struct Identity {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
};

// Makes a fresh P-256 key and a self-signed certificate on each run, so every server process has a
// different certificate and a client must load the PEM written for it.
Identity MakeIdentity() {
  Identity id;
  id.key = EVP_EC_gen("P-256");
  if (!id.key) Die("no key");
  id.cert = X509_new();
  // Version values count from zero: 2 means an X.509 v3 certificate, which the extensions below
  // require.
  X509_set_version(id.cert, 2);
  unsigned char serial[8];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the 64-bit serial positive when it is encoded as an ASN.1 integer.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(id.cert));
  BN_free(bn);
  // Valid from one hour in the past, so small clock differences with the client do not reject it,
  // until two days ahead.
  X509_gmtime_adj(X509_getm_notBefore(id.cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(id.cert), 2 * 24 * 3600);
  X509_set_pubkey(id.cert, id.key);
  X509_NAME* name = X509_get_subject_name(id.cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                             -1, -1, 0);
  // Issuer equals subject, which makes the certificate self-issued; it is then signed with its own
  // key.
  X509_set_issuer_name(id.cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is both issuer and subject in the extension context, as needed for a
  // self-signed certificate.
  X509V3_set_ctx(&ctx, id.cert, id.cert, nullptr, nullptr, 0);
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                            std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                            std::pair{NID_key_usage, "critical,digitalSignature,keyCertSign"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) Die("no certificate extension");
    X509_add_ext(id.cert, ext, -1);
    // X509_add_ext stores its own copy, so the local extension is freed each time.
    X509_EXTENSION_free(ext);
  }
  if (!X509_sign(id.cert, id.key, EVP_sha256())) Die("cannot sign the certificate");
  return id;
}

// Serialises the certificate through a memory BIO and copies the PEM text out before the BIO is
// freed.
std::string Pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

// ---- Reading requests ----

using Doc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// Depth-first search, in document order, over n, its following siblings and all their descendants.
// It matches the namespace URI and local name, whatever prefix the request used, and returns the
// first match or nullptr.
const xmlNode* Find(const xmlNode* n, const char* ns, const char* name) {
  for (; n; n = n->next) {
    if (n->type == XML_ELEMENT_NODE && n->ns && xmlStrEqual(n->ns->href, BAD_CAST ns) &&
        xmlStrEqual(n->name, BAD_CAST name))
      return n;
    // Children are searched before the next sibling, which gives document order.
    if (const xmlNode* inner = Find(n->children, ns, name)) return inner;
  }
  return nullptr;
}

// Returns the concatenated text of the node and its descendants, or "" for a null node, so a
// missing element compares as empty.
std::string Text(const xmlNode* n) {
  if (!n) return {};
  xmlChar* s = xmlNodeGetContent(n);
  std::string out = s ? reinterpret_cast<const char*>(s) : "";
  xmlFree(s);
  return out;
}

std::string TextIn(const xmlNode* root, const char* ns, const char* name) {
  return Text(Find(root, ns, name));
}

// Looks only at direct children and matches the local name in any namespace. A null parent gives
// an empty list, so nested calls such as ChildNamed(ChildNamed(root, ...), ...) tolerate missing
// elements.
std::vector<const xmlNode*> ChildrenNamed(const xmlNode* parent, const char* name) {
  std::vector<const xmlNode*> out;
  for (const xmlNode* c = parent ? parent->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, BAD_CAST name)) out.push_back(c);
  return out;
}

const xmlNode* ChildNamed(const xmlNode* parent, const char* name) {
  // Collects every matching child and keeps the first.
  auto all = ChildrenNamed(parent, name);
  return all.empty() ? nullptr : all.front();
}

// ---- Writing answers ----

std::string Escape(const std::string& s) {
  // Escapes only &, < and >. Quotes are left as they are, which is enough for element text; every
  // caller puts the result into element content.
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// Up to 1024 bytes without cutting a UTF-8 character.
std::string Clip(std::string s, size_t max = 1000) {
  // Strings of at most `max` bytes come back unchanged.
  if (s.size() <= max) return s;
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// The software block placed after the result in every answer built by OkAnswer or ErrorAnswer;
// ExceptionAnswer does not include it.
const char kSoftware[] =
    "\t<software>\n\t\t<softwareId>HU12345676-STANDIN</softwareId>\n"
    "\t\t<softwareName>Interface stand-in</softwareName>\n"
    "\t\t<softwareOperation>ONLINE_SERVICE</softwareOperation>\n"
    "\t\t<softwareMainVersion>3.0</softwareMainVersion>\n"
    "\t\t<softwareDevName>Test</softwareDevName>\n"
    "\t\t<softwareDevContact>test@example.invalid</softwareDevContact>\n\t</software>\n";

// Echoes the request's requestId, or "STANDIN" when it is empty, as it is for schema failures
// where Handle passes "". The timestamp is taken when the answer is built.
std::string Header(const std::string& request_id) {
  std::string id = request_id.empty() ? "STANDIN" : request_id;
  return "\t<common:header>\n\t\t<common:requestId>" + Escape(id) +
         "</common:requestId>\n\t\t<common:timestamp>" + FormatTimestamp(Clock::now()) +
         "</common:timestamp>\n\t\t<common:requestVersion>3.0</common:requestVersion>\n"
         "\t\t<common:headerVersion>1.0</common:headerVersion>\n\t</common:header>\n";
}

// XML declaration plus the root start tag, with the API namespace as default and the common
// namespace bound to the prefix "common". The caller closes the root.
std::string Open(const std::string& root) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + " xmlns=\"" + kApiNs +
         "\" xmlns:common=\"" + kCommonNs + "\">\n";
}

// Element order is header, OK result, software, then `rest`. `rest` must be complete elements and
// is inserted unescaped.
std::string OkAnswer(const std::string& root, const std::string& request_id, const std::string& rest) {
  return Open(root) + Header(request_id) +
         "\t<common:result>\n\t\t<common:funcCode>OK</common:funcCode>\n\t</common:result>\n" +
         kSoftware + rest + "</" + root + ">\n";
}

// A status of 0 with hold or drop set means no HTTP answer at all. main checks hold first and only
// writes a reply when neither flag is set.
struct Reply {
  int status = 200;
  std::string body;
  bool hold = false;  // no answer: keep the connection open
  bool drop = false;  // no answer: close the connection
};

// Builds a GeneralErrorResponse in the API namespace with the given HTTP status and error code.
// The message and any schema problem are clipped and escaped.
Reply ErrorAnswer(int status, const std::string& request_id, const std::string& code,
                  const std::string& message, const std::string& schema_problem = {}) {
  std::string body = Open("GeneralErrorResponse") + Header(request_id) +
                     "\t<common:result>\n\t\t<common:funcCode>ERROR</common:funcCode>\n"
                     "\t\t<common:errorCode>" + code + "</common:errorCode>\n\t\t<common:message>" +
                     Escape(Clip(message)) + "</common:message>\n\t</common:result>\n" + kSoftware;
  // Technical validation messages are added only when a schema problem text is given.
  if (!schema_problem.empty())
    body += "\t<technicalValidationMessages>\n"
            "\t\t<common:validationResultCode>ERROR</common:validationResultCode>\n"
            "\t\t<common:validationErrorCode>SCHEMA_VIOLATION</common:validationErrorCode>\n"
            "\t\t<common:message>" + Escape(Clip(schema_problem)) + "</common:message>\n"
            "\t</technicalValidationMessages>\n";
  body += "</GeneralErrorResponse>\n";
  // hold and drop keep their false defaults, so this reply is always written.
  return {status, body};
}

// Used before a usable API document exists: unknown path, unknown operation or malformed XML. It
// is always HTTP 400, with its root in the common namespace and no header or software block.
Reply ExceptionAnswer(const std::string& message) {
  return {400,
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GeneralExceptionResponse xmlns=\"" +
              std::string(kCommonNs) + "\">\n\t<funcCode>ERROR</funcCode>\n\t<errorCode>INVALID_REQUEST</errorCode>\n"
              "\t<message>" + Escape(Clip(message)) + "</message>\n</GeneralExceptionResponse>\n"};
}

// ---- The interface ----

struct Document {
  // The 1-based position taken from the request; ManageInvoice rejects any other sequence.
  int index = 0;
  std::string operation, number, data_base64;
  std::string status;  // DONE or ABORTED
  // A ready-made XML fragment at three-tab indentation. Status inserts it unchanged, and only once
  // the transaction no longer answers PROCESSING.
  std::string messages;  // technical/business messages, as XML
};

struct Transaction {
  // `inserted` is the FormatTimestamp text at acceptance time; List compares it as a string
  // against the requested range.
  std::string id, inserted;
  // Counts down by one on each status query of this transaction; list answers read it without
  // changing it.
  int processing_left = 0;
  std::vector<Document> documents;
};

// Holds every piece of state that lasts across connections: the config with its remaining outcome
// queues, the tokens issued, the accepted transactions and the shared counter. Handle is the only
// public entry point and dispatches to the private handlers.
class Interface {
 public:
  explicit Interface(Config config) : c_(std::move(config)) {}

  Reply Handle(const std::string& path, const std::string& body);

 private:
  Reply TokenExchange(const std::string& request_id);
  Reply ManageInvoice(const xmlNode* root, const std::string& request_id, bool hold, bool drop);
  Reply Status(const xmlNode* root, const std::string& request_id);
  Reply List(const xmlNode* root, const std::string& request_id);
  void Log(const Transaction& t);

  Config c_;
  // An entry leaves when it is used, or when it is presented after its expiry. Tokens that expire
  // without being presented stay in the map.
  std::map<std::string, Clock::time_point> tokens_;  // issued, unused -> expiry
  // Transactions are never removed; Status and List scan them in acceptance order.
  std::vector<Transaction> transactions_;
  // Shared by token suffixes and transaction ids, so each issued number is used once across both.
  int counter_ = 0;
};

// Widens a requested time to the millisecond form before List compares it as a plain string. A
// value of 20 or more characters with no '.' gets ".000" after its 19th character. A value with a
// shorter fraction gets zeros before its last character until it is 24 long, so a fraction ".5"
// followed by one zone character becomes ".500". An empty string stays empty.
std::string NormalTime(std::string t) {
  if (t.size() >= 20 && t.find('.') == std::string::npos) t.insert(19, ".000");
  while (t.size() < 24 && t.find('.') != std::string::npos) t.insert(t.size() - 1, "0");
  return t;
}

// Checks in a fixed order: path, operation, well-formed XML, API schema, root element, scenario
// outcome, credentials, signature, then dispatch. Requests rejected before the outcome step leave
// the scenario queues untouched. Scripted maintenance, failed and expired answers are returned
// before the credentials are checked.
Reply Interface::Handle(const std::string& path, const std::string& body) {
  if (path.rfind(kPathPrefix, 0) != 0) return ExceptionAnswer("unknown path " + path);
  // For example "/invoiceService/v3/manageInvoice" gives "manageInvoice"; anything after the kind,
  // such as a query string, stays in it and is rejected below.
  std::string kind = path.substr(sizeof kPathPrefix - 1);
  if (kind != "tokenExchange" && kind != "manageInvoice" && kind != "queryTransactionStatus" &&
      kind != "queryTransactionList")
    return ExceptionAnswer("unknown operation " + kind);

  // XML_PARSE_NONET stops the parser from fetching anything over the network; parse errors are not
  // printed, only reported by a null result.
  Doc doc(xmlReadMemory(body.data(), static_cast<int>(body.size()), "request.xml", nullptr,
                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
          xmlFreeDoc);
  if (!doc) return ExceptionAnswer("the request is not well-formed XML");
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  // Read before schema validation, but the schema failure answer below passes "" instead, so its
  // header carries the fixed id from Header.
  std::string request_id = TextIn(root, kCommonNs, "requestId");
  if (qnb::data::Status valid = Validate(SchemaSet::kInvoiceApi, body); !valid.ok())
    return ErrorAnswer(400, "", "INVALID_REQUEST", "the request is not valid", valid.error().message);
  // The expected root is the kind with its first letter upper-cased plus "Request"; for example
  // "queryTransactionStatus" becomes "QueryTransactionStatusRequest".
  std::string expected_root = kind + "Request";
  expected_root[0] = static_cast<char>(std::toupper(expected_root[0]));
  if (!xmlStrEqual(root->name, BAD_CAST expected_root.c_str()))
    return ErrorAnswer(400, request_id, "INVALID_REQUEST", "a " + expected_root + " was expected");

  std::string outcome = "ok";
  // operator[] creates an empty queue for the kind if none exists, which then answers ok.
  if (auto& q = c_.outcomes[kind]; !q.empty()) {
    outcome = q.front();
    q.pop_front();
  }
  if (outcome == "maintenance")
    return ErrorAnswer(503, request_id, "MAINTENANCE_MODE", "The service is under maintenance");
  if (outcome == "failed")
    return ErrorAnswer(500, request_id, "OPERATION_FAILED", "The operation failed, try again later");
  if (outcome == "expired")
    return ErrorAnswer(400, request_id, "INVALID_EXCHANGE_TOKEN", "The exchange token is not valid");

  // The technical user and the signature.
  if (TextIn(root, kCommonNs, "login") != c_.login ||
      TextIn(root, kCommonNs, "passwordHash") != Sha512Hex(c_.password) ||
      TextIn(root, kCommonNs, "taxNumber") != c_.tax_number)
    return ErrorAnswer(401, request_id, "INVALID_SECURITY_USER", "Unknown user or wrong password");
  // Only manageInvoice adds operations to the signature input; the other kinds are signed with an
  // empty list.
  std::vector<SignedOperation> ops;
  if (kind == "manageInvoice") {
    // Pairs each operation name with its base64 invoice data, in element order, as the signature
    // covers them.
    for (const xmlNode* op : ChildrenNamed(ChildNamed(root, "invoiceOperations"), "invoiceOperation"))
      ops.emplace_back(Text(ChildNamed(op, "invoiceOperation")), Text(ChildNamed(op, "invoiceData")));
  }
  // The signature is recomputed from the request id, the request timestamp, the configured
  // signature key and the operations. The request's value must equal it exactly.
  if (TextIn(root, kCommonNs, "requestSignature") !=
      RequestSignature(request_id, TextIn(root, kCommonNs, "timestamp"), c_.signature_key, ops))
    return ErrorAnswer(400, request_id, "INVALID_REQUEST_SIGNATURE", "The request signature is wrong");

  // noanswer and drop still pass every check above. For kinds other than manageInvoice they return
  // at once without touching any state, so a tokenExchange that gets no answer issues no token.
  bool hold = outcome == "noanswer" || outcome == "drop";
  if (hold && kind != "manageInvoice") return {0, {}, outcome == "noanswer", outcome == "drop"};
  if (kind == "tokenExchange") return TokenExchange(request_id);
  if (kind == "manageInvoice") return ManageInvoice(root, request_id, hold, outcome == "drop");
  if (kind == "queryTransactionStatus") return Status(root, request_id);
  return List(root, request_id);
}

// Builds a token from 8 random bytes in hex groups plus the counter; with counter 3 it ends in
// "-STANDIN-000003". The plain token is stored with its expiry, and the client receives it encoded
// with the exchange key, so ManageInvoice expects the decoded plain text back.
Reply Interface::TokenExchange(const std::string& request_id) {
  unsigned char random[8];
  RAND_bytes(random, sizeof random);
  char token[64];
  std::snprintf(token, sizeof token, "%02x%02x%02x%02x-%02x%02x-%02x%02x-STANDIN-%06d", random[0],
                random[1], random[2], random[3], random[4], random[5], random[6], random[7],
                ++counter_);
  Clock::time_point from = Clock::now();
  Clock::time_point to = from + std::chrono::milliseconds(c_.token_validity_ms);
  tokens_[token] = to;
  qnb::data::Result<std::string> encoded = EncodeExchangeToken(token, c_.exchange_key);
  // A failure here kills the server.
  if (!encoded.ok()) Die("the exchange key does not work: " + encoded.error().message);
  return {200, OkAnswer("TokenExchangeResponse", request_id,
                        "\t<encodedExchangeToken>" + *encoded + "</encodedExchangeToken>\n" +
                            "\t<tokenValidityFrom>" + FormatTimestamp(from) + "</tokenValidityFrom>\n" +
                            "\t<tokenValidityTo>" + FormatTimestamp(to) + "</tokenValidityTo>\n")};
}

// `hold` and `drop` come from the noanswer/drop outcomes. The transaction is registered and logged
// before they decide whether an answer is sent.
Reply Interface::ManageInvoice(const xmlNode* root, const std::string& request_id, bool hold,
                               bool drop) {
  std::string token = Text(ChildNamed(root, "exchangeToken"));
  auto issued = tokens_.find(token);
  // A token is still accepted exactly at its expiry instant; an unknown or expired token gets
  // INVALID_EXCHANGE_TOKEN.
  if (issued == tokens_.end() || issued->second < Clock::now()) {
    if (issued != tokens_.end()) tokens_.erase(issued);
    return ErrorAnswer(400, request_id, "INVALID_EXCHANGE_TOKEN", "The exchange token is not valid");
  }
  // The token is used up even if an index check below then rejects the request.
  tokens_.erase(issued);  // single use

  Transaction t;
  char id[32];
  // The id has eight zero-padded digits; counter 7 gives "4STANDIN00000007".
  std::snprintf(id, sizeof id, "4STANDIN%08d", ++counter_);
  t.id = id;
  t.inserted = FormatTimestamp(Clock::now());
  t.processing_left = c_.processing;
  // Indexes must be 1, 2, 3… in element order. The first mismatch rejects the whole request, and
  // nothing is logged or stored.
  int expected = 1;
  for (const xmlNode* op : ChildrenNamed(ChildNamed(root, "invoiceOperations"), "invoiceOperation")) {
    Document d;
    // A missing or non-numeric index gives 0 from atoi and fails the check.
    d.index = std::atoi(Text(ChildNamed(op, "index")).c_str());
    if (d.index != expected++)
      return ErrorAnswer(400, request_id, "INDEX_NOT_SEQUENTIAL", "The indexes are not 1..n");
    d.operation = Text(ChildNamed(op, "invoiceOperation"));
    d.data_base64 = Text(ChildNamed(op, "invoiceData"));
    qnb::data::Result<std::string> xml = Base64Decode(d.data_base64);
    // A base64 decoding failure is reported through the same schema-violation message as a schema
    // failure.
    qnb::data::Status valid = xml.ok() ? Validate(SchemaSet::kInvoiceData, *xml) : xml.status();
    if (!valid.ok()) {
      d.status = "ABORTED";
      // The number is unknown for a document that failed validation, so "?" is logged for it.
      d.number = "?";
      d.messages = "\t\t\t<technicalValidationMessages>\n"
                   "\t\t\t\t<common:validationResultCode>ERROR</common:validationResultCode>\n"
                   "\t\t\t\t<common:validationErrorCode>SCHEMA_VIOLATION</common:validationErrorCode>\n"
                   "\t\t\t\t<common:message>" + Escape(Clip(valid.error().message)) + "</common:message>\n"
                   "\t\t\t</technicalValidationMessages>\n";
    } else {
      // The document passed the invoice data schema above, so it is parsed again here only to read
      // its number.
      Doc data(xmlReadMemory(xml->data(), static_cast<int>(xml->size()), "data.xml", nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
               xmlFreeDoc);
      // invoiceNumber is taken only from a direct child of the data document's root; anywhere else
      // gives "".
      d.number = Text(ChildNamed(xmlDocGetRootElement(data.get()), "invoiceNumber"));
      std::string wanted = c_.documents.count(d.number) ? c_.documents[d.number] : "done";
      d.status = wanted == "abort" ? "ABORTED" : "DONE";
      // warn gives DONE with a WARN business message; abort gives ABORTED with an ERROR; done adds
      // no messages.
      if (wanted != "done")
        d.messages = "\t\t\t<businessValidationMessages>\n\t\t\t\t<validationResultCode>" +
                     std::string(wanted == "abort" ? "ERROR" : "WARN") +
                     "</validationResultCode>\n\t\t\t\t<validationErrorCode>" +
                     (wanted == "abort" ? "INVOICE_NUMBER_NOT_UNIQUE" : "INCORRECT_HEAD_DATA_CUSTOMER_TAX_NUMBER") +
                     "</validationErrorCode>\n\t\t\t\t<message>Stand-in " + wanted +
                     "</message>\n\t\t\t</businessValidationMessages>\n";
    }
    t.documents.push_back(std::move(d));
  }
  // Logging and storing happen before any answer, so a transaction that gets no answer or a
  // dropped connection is still logged and can be queried.
  Log(t);
  transactions_.push_back(t);
  // noanswer holds the connection; drop closes it at once.
  if (hold) return {0, {}, !drop, drop};
  return {200, OkAnswer("ManageInvoiceResponse", request_id,
                        "\t<transactionId>" + t.id + "</transactionId>\n")};
}

// Opens the log in append mode for each transaction, creating it if absent, and writes one
// tab-separated line per document.
void Interface::Log(const Transaction& t) {
  std::ofstream out(c_.log_file, std::ios::app);
  for (const Document& d : t.documents)
    out << t.id << '\t' << d.index << '\t' << d.operation << '\t' << d.number << '\t' << d.status << '\n';
}

// An unknown transaction id still answers OK, with no processingResults.
Reply Interface::Status(const xmlNode* root, const std::string& request_id) {
  std::string id = Text(ChildNamed(root, "transactionId"));
  bool original = Text(ChildNamed(root, "returnOriginalRequest")) == "true";
  for (Transaction& t : transactions_) {
    if (t.id != id) continue;
    // With "processing 2", the first two queries answer PROCESSING for every document and the
    // third gives the final statuses.
    bool processing = t.processing_left > 0;
    if (processing) --t.processing_left;
    std::string rest = "\t<processingResults>\n";
    for (const Document& d : t.documents) {
      rest += "\t\t<processingResult>\n\t\t\t<index>" + std::to_string(d.index) + "</index>\n";
      rest += "\t\t\t<invoiceStatus>" + std::string(processing ? "PROCESSING" : d.status) + "</invoiceStatus>\n";
      // Validation messages appear only with the final status.
      if (!processing) rest += d.messages;
      rest += "\t\t\t<compressedContentIndicator>false</compressedContentIndicator>\n";
      // With returnOriginalRequest "true", each document's base64 invoice data is sent back as it
      // was received.
      if (original) rest += "\t\t\t<originalRequest>" + d.data_base64 + "</originalRequest>\n";
      rest += "\t\t</processingResult>\n";
    }
    rest += "\t\t<originalRequestVersion>3.0</originalRequestVersion>\n\t</processingResults>\n";
    return {200, OkAnswer("QueryTransactionStatusResponse", request_id, rest)};
  }
  return {200, OkAnswer("QueryTransactionStatusResponse", request_id, "")};
}

// Lists the transactions whose insertion time falls in the requested range, both ends included.
// The answer always reports page 1 of 1.
Reply Interface::List(const xmlNode* root, const std::string& request_id) {
  const xmlNode* period = ChildNamed(root, "insDate");
  // A missing insDate gives empty bounds, and every stored time sorts above "", so nothing is
  // listed.
  std::string from = NormalTime(Text(ChildNamed(period, "dateTimeFrom")));
  std::string to = NormalTime(Text(ChildNamed(period, "dateTimeTo")));
  std::string rest = "\t<transactionListResult>\n\t\t<currentPage>1</currentPage>\n\t\t<availablePage>1</availablePage>\n";
  for (const Transaction& t : transactions_) {
    // PROCESSING is reported while status queries remain, without counting this listing as one.
    if (t.inserted < from || t.inserted > to) continue;
    rest += "\t\t<transaction>\n\t\t\t<insDate>" + t.inserted + "</insDate>\n\t\t\t<insCusUser>" + c_.login +
            "</insCusUser>\n\t\t\t<source>XML</source>\n\t\t\t<transactionId>" + t.id +
            "</transactionId>\n\t\t\t<requestStatus>" + (t.processing_left > 0 ? "PROCESSING" : "FINISHED") +
            "</requestStatus>\n\t\t\t<technicalAnnulment>false</technicalAnnulment>\n"
            "\t\t\t<originalRequestVersion>3.0</originalRequestVersion>\n\t\t\t<itemCount>" +
            std::to_string(t.documents.size()) + "</itemCount>\n\t\t</transaction>\n";
  }
  rest += "\t</transactionListResult>\n";
  return {200, OkAnswer("QueryTransactionListResponse", request_id, rest)};
}

// ---- HTTP over TLS ----

// Reads one request: false when the client went away or sent no HTTP.
bool ReadRequest(SSL* ssl, std::string* path, std::string* body) {
  // Reads raw decrypted bytes until the blank line that ends the headers.
  std::string data;
  char buf[16384];
  size_t header_end;
  while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
    int n = SSL_read(ssl, buf, sizeof buf);
    // Gives up once more than 64 KiB has gathered without a header end; the check happens before
    // each append.
    if (n <= 0 || data.size() > 65536) return false;
    data.append(buf, static_cast<size_t>(n));
  }
  std::string head = data.substr(0, header_end);
  std::istringstream lines(head);
  std::string method, version;
  // The method, path and version are the first three words of the request line.
  lines >> method >> *path >> version;
  size_t length = 0;
  // Header names are matched case-insensitively. The value is read from the original line after
  // the 15 characters of "content-length:", and strtoul skips leading spaces.
  for (std::string line; std::getline(lines, line);) {
    std::string lower;
    for (char ch : line) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower.rfind("content-length:", 0) == 0) length = std::strtoul(line.c_str() + 15, nullptr, 10);
  }
  *body = data.substr(header_end + 4);
  if (length > 20 * 1024 * 1024) return false;  // over the interface's limit
  // Reads until at least `length` bytes are present. Without a Content-Length, length stays 0 and
  // the body is whatever came in with the headers.
  while (body->size() < length) {
    int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) return false;
    body->append(buf, static_cast<size_t>(n));
  }
  // Only POST counts as a request, but its body is read first either way.
  return method == "POST";
}

// Statuses other than 200, 400, 401 and 500, including 503, get "Service Unavailable". Connection:
// close matches the one-request-per-connection loop in main.
void WriteReply(SSL* ssl, const Reply& r) {
  const char* reason = r.status == 200 ? "OK" : r.status == 400 ? "Bad Request" : r.status == 401 ? "Unauthorized"
                       : r.status == 500 ? "Internal Server Error" : "Service Unavailable";
  std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reason +
                    "\r\nContent-Type: application/xml;charset=UTF-8\r\nContent-Length: " +
                    std::to_string(r.body.size()) + "\r\nConnection: close\r\n\r\n" + r.body;
  size_t done = 0;
  while (done < out.size()) {
    int n = SSL_write(ssl, out.data() + done, static_cast<int>(out.size() - done));
    // On a write error the rest of the reply is abandoned.
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Holds the connection without answering until the client closes it (or a
// minute passes).
void Hold(int fd) {
  // Polls 600 times for 100 ms each, about a minute, and returns early when recv reports end of
  // stream or an error. Incoming bytes are read straight from the socket, below TLS, and thrown
  // away.
  char buf[4096];
  pollfd p{fd, POLLIN, 0};
  for (int waited = 0; waited < 600; ++waited) {
    if (poll(&p, 1, 100) > 0) {
      if (recv(fd, buf, sizeof buf, 0) <= 0) return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // With SIGPIPE ignored, writing to a client that has gone away returns an error instead of
  // killing the process.
  signal(SIGPIPE, SIG_IGN);
  Config config = ParseArgs(argc, argv);
  Interface interface(config);
  xmlInitParser();
  // Compile both schemas before taking requests, so the first answer is quick.
  (void)Validate(SchemaSet::kInvoiceApi, "<a/>");
  (void)Validate(SchemaSet::kInvoiceData, "<a/>");

  // The certificate and key are set in the TLS context before the PEM is written, so a client
  // reading the file gets the certificate the server presents.
  Identity id = MakeIdentity();
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx || SSL_CTX_use_certificate(ctx, id.cert) != 1 || SSL_CTX_use_PrivateKey(ctx, id.key) != 1)
    Die("cannot set up TLS");
  // Written before the port file; a client that waits for the port file finds the certificate
  // already in place.
  WriteWhole(config.cert_file, Pem(id.cert));

  int listener = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname then reads back.
  addr.sin_port = 0;
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 16) != 0)
    Die("cannot listen on 127.0.0.1");
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  // The trailing newline marks the number as complete for a reader that polls the file.
  WriteWhole(config.port_file, std::to_string(ntohs(addr.sin_port)) + "\n");

  // Connections are served one at a time, so a held connection delays every later client for up to
  // a minute.
  for (;;) {
    int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    // The ten-second receive timeout makes SSL_accept and SSL_read fail on a silent client instead
    // of blocking the loop.
    timeval limit{10, 0};  // a client that stalls does not stop the server
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    std::string path, body;
    // A failed handshake, a failed read or a non-POST request gets no answer; the connection is
    // simply closed.
    if (SSL_accept(ssl) == 1 && ReadRequest(ssl, &path, &body)) {
      Reply reply = interface.Handle(path, body);
      if (reply.hold) {
        Hold(fd);
      } else if (!reply.drop) {
        WriteReply(ssl, reply);
        // Sends the TLS close notification before the socket is closed.
        SSL_shutdown(ssl);
      }
    }
    // Clears OpenSSL's error queue so errors from this connection do not show up in later checks
    // or in Die's output.
    ERR_clear_error();
    SSL_free(ssl);
    close(fd);
  }
}
