/*
 * Sends one XML POST per call through libcurl and sorts the outcome into a reply or one of two
 * failure kinds. The constructor runs libcurl's global set-up once per process. Each Post builds a
 * fresh easy handle and header list, and unique_ptr deleters release both on every return path. A
 * transfer that completes gives an HttpReply with whatever status the server sent. A failed
 * transfer counts as could-not-connect when its code is one BeforeSending lists or no request
 * bytes were counted, and as no-answer otherwise.
 */
#include "nav/transport.h"

#include <curl/curl.h>

#include <mutex>

namespace qnb::nav {
namespace {

// libcurl write callback: appends each chunk to the std::string given as CURLOPT_WRITEDATA. It
// returns the full byte count, because returning less makes libcurl abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using Headers = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// Errors that happen before anything of the request was written.
bool BeforeSending(CURLcode code) {
  // Any code not listed here falls through to Post's request-size check.
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_FAILED_INIT:
    case CURLE_OUT_OF_MEMORY:
      return true;
    default:
      return false;
  }
}

}  // namespace

CurlTransport::CurlTransport(std::string base_url, CurlOptions options)
    : base_url_(std::move(base_url)), options_(std::move(options)) {
  static std::once_flag once;
  // curl_global_init must run before any handle is used. call_once keeps it to a single call even
  // when transports are built on several threads.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

PostResult CurlTransport::Post(std::string_view path, std::string_view body) {
  std::string url = base_url_ + std::string(path);
  Easy curl(curl_easy_init(), curl_easy_cleanup);
  // No handle means nothing was sent, so resending is free.
  if (!curl) return {PostFailure::kCouldNotConnect, "the HTTPS library could not be started"};
  Headers headers(nullptr, curl_slist_free_all);
  // "Expect:" with no value removes the Expect: 100-continue header that libcurl adds to larger
  // POSTs, so the body goes out without waiting for an interim reply.
  for (const char* h : {"Content-Type: application/xml", "Accept: application/xml", "Expect:"}) {
    curl_slist* grown = curl_slist_append(headers.get(), h);
    if (!grown) return {PostFailure::kCouldNotConnect, "out of memory for the request's headers"};
    // For a non-empty list, curl_slist_append returns the same head pointer. reset() on that
    // pointer would free the list it returned, so ownership is released first.
    headers.release();
    headers.reset(grown);
  }
  std::string answer;
  // Zeroed so that message[0] shows whether libcurl wrote a detailed error.
  char message[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  // libcurl does not copy POSTFIELDS, so `body` must stay alive until perform returns; it does,
  // because Post blocks. The explicit size lets a string_view that is not NUL-terminated be sent.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
  // Timeouts then work without SIGALRM, which matters when Post runs on a thread other than the
  // main one.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, options_.connect_timeout_ms);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, options_.total_timeout_ms);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // With redirects off, a 3xx comes back as an ordinary HttpReply.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  if (!options_.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options_.ca_file.c_str());

  CURLcode code = curl_easy_perform(c);
  if (code == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // Every HTTP status, 4xx and 5xx included, is a successful post; the caller judges the status.
    return HttpReply{static_cast<int>(status), std::move(answer)};
  }
  std::string why = message[0] ? message : curl_easy_strerror(code);
  while (!why.empty() && why.back() == '\n') why.pop_back();
  // Whether any of the request went out: its header size counts what was
  // written. Nothing written (or a failure of the connection itself) means
  // the interface cannot have it.
  long sent = 0;
  // CURLINFO_REQUEST_SIZE counts the request bytes written. For example, a timeout after the
  // headers went out leaves it above zero and gives kNoAnswer.
  curl_easy_getinfo(c, CURLINFO_REQUEST_SIZE, &sent);
  if (BeforeSending(code) || sent == 0) {
    return {PostFailure::kCouldNotConnect, "could not connect to " + base_url_ + ": " + why};
  }
  return {PostFailure::kNoAnswer,
          "no answer from " + base_url_ + std::string(path) + " (the request may have arrived): " + why};
}

}  // namespace qnb::nav
