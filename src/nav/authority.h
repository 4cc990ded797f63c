// The tax authority's interface as the sender uses it (nav/sender.h), over
// a transport (HTTPS in the program): each call builds its request
// (nav/api.h), checks it against the interface's schema, posts it and reads
// the answer, sorting failures into what the sender does about them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "nav/api.h"
#include "nav/sender.h"
#include "nav/transport.h"

namespace qnb::nav {

class InterfaceAuthority : public Authority {
 public:
  InterfaceAuthority(Transport& transport, Credentials user, SoftwareInfo software)
      : transport_(transport), user_(std::move(user)), software_(std::move(software)) {}

  bool Token(std::string* token, CallError* error) override;
  bool Manage(const std::string& token, const std::vector<Operation>& ops,
              std::string* transaction_id, CallError* error) override;
  bool Status(const std::string& transaction_id, std::vector<DocumentOutcome>* results,
              CallError* error) override;
  bool Recent(const std::string& from, const std::string& to, std::vector<PastTransaction>* out,
              CallError* error) override;

 private:
  // Posts a built request to `operation`'s path; the answer's body when it
  // is HTTP 200, else false with *error sorted.
  bool Exchange(std::string_view operation, const data::Result<std::string>& request,
                std::string* body, CallError* error);

  Transport& transport_;
  Credentials user_;
  SoftwareInfo software_;
};

// The failure an error answer means: maintenance and operation failures may
// pass, an exchange token or request id refused needs a new one, the rest
// needs mending.
CallFailure FailureOf(int http_status, const std::string& error_code);

// The invoice number of a document given in base64, as a status query
// gives each document of its transaction back (originalRequest).
data::Result<std::string> InvoiceNumberOfDocument(std::string_view document_base64);

// "YYYY-MM-DD HH:MM:SS" local time as the interface writes UTC times.
std::string UtcTimestampOfLocal(const std::string& local_text);

}  // namespace qnb::nav
