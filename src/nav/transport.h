// Posting a request to the tax authority's interface (HTTPS).
//
// `Transport` is the seam the sender talks through; `CurlTransport` is the
// real one (libcurl). A failed post says whether the request may have
// reached the interface: "could not connect" means it surely did not (send
// it again freely); "no answer" means it may have arrived and been
// processed (look for it before sending it again).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "data/status.h"

namespace qnb::nav {

struct HttpReply {
  int status = 0;    // the HTTP status: 200, 400, 500, 503 ...
  std::string body;  // as received (the interface's XML, or an error page)
};

enum class PostFailure {
  kNone,
  kCouldNotConnect,  // the request surely did not reach the interface
  kNoAnswer,         // sent (perhaps partly): it may have arrived
};

// The result of a post: a reply (of any HTTP status), or a failure with its
// message (kind kIo).
class [[nodiscard]] PostResult {
 public:
  PostResult(HttpReply reply) : reply_(std::move(reply)) {}  // NOLINT
  PostResult(PostFailure failure, std::string message)
      : failure_(failure), error_(data::MakeError(data::ErrorKind::kIo, std::move(message))) {}

  bool ok() const { return failure_ == PostFailure::kNone; }
  explicit operator bool() const { return ok(); }
  const HttpReply& value() const { return reply_; }
  const HttpReply& operator*() const { return reply_; }
  const HttpReply* operator->() const { return &reply_; }
  PostFailure failure() const { return failure_; }
  const data::Error& error() const { return error_; }

 private:
  PostFailure failure_ = PostFailure::kNone;
  HttpReply reply_;
  data::Error error_;
};

class Transport {
 public:
  virtual ~Transport() = default;
  // POSTs `body` (XML) to `path` ("/invoiceService/v3/tokenExchange") and
  // waits for the whole answer. Blocks up to the transport's time limits.
  virtual PostResult Post(std::string_view path, std::string_view body) = 0;
};

struct CurlOptions {
  long connect_timeout_ms = 5000;  // to have the TLS connection
  long total_timeout_ms = 60000;   // for the whole exchange
  std::string ca_file;             // trust only these certificates ("" = the system's)
};

// HTTPS on libcurl: POST with Content-Type and Accept application/xml. The
// server's certificate and name are always checked. `base_url` is the
// scheme and host ("https://api-test.onlineszamla.nav.gov.hu"), with a port
// when needed, without a trailing '/'.
class CurlTransport : public Transport {
 public:
  CurlTransport(std::string base_url, CurlOptions options = {});
  PostResult Post(std::string_view path, std::string_view body) override;

 private:
  std::string base_url_;
  CurlOptions options_;
};

}  // namespace qnb::nav
