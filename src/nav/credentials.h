// The technical user's secrets: the sender's own settings file, named by
// the `credentials` key of qnbnav.ini, that only its owner may read.
//
//   login = abcdef123456
//   password = ...
//   signature_key = ...
//   exchange_key = ...         16 characters
//
// One "key = value" a line, "#" comments and blank lines skipped; every
// key once. The file is refused when its group or others have any right to
// it, and no message ever quotes a value of it.
#pragma once

#include <string>

#include "data/status.h"
#include "nav/api.h"

namespace qnb::nav {

// Reads the file at `host_path`; `tax_number` (the site's 8-digit taxpayer
// id) completes the credentials. Errors (kInvalidArgument, kNotFound, kIo)
// name the file, the line and the key, never a value.
data::Result<Credentials> ReadCredentials(const std::string& host_path,
                                          const std::string& tax_number);

}  // namespace qnb::nav
