// Hashes, base64 and the exchange token's cipher for the tax authority's
// interface (OpenSSL EVP).
//
// The request signature: for a manageInvoice request it is the upper-case
// hex SHA3-512 of
//   requestId + timestamp digits (YYYYMMDDhhmmss, UTC) + signature key
//     + H1 + H2 + ... + Hn
// where Hi is the upper-case hex SHA3-512 of (operation_i + the base64 text
// of invoiceData_i), in index order; for every other request the same
// without the Hi. The password goes as the upper-case hex SHA-512 of its
// bytes. The exchange token comes base64 encoded and AES-128-ECB encrypted
// (PKCS#7 padding) with the technical user's 16-character exchange key.
//
// None of these functions puts a key, password or token in an error message.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/status.h"

namespace qnb::nav {

// Upper-case hex digests of the bytes of `text`.
std::string Sha512Hex(std::string_view text);
std::string Sha3_512Hex(std::string_view text);

// (operation, base64 invoice data) of one invoice of a manageInvoice
// request: "CREATE", "PD94bWwg...".
using SignedOperation = std::pair<std::string, std::string>;

// The requestSignature. `timestamp` is the header's timestamp as written
// ("2017-12-30T18:25:45.000Z"); only its date and time digits count. `ops`
// are the request's operations in index order, empty for a request other
// than manageInvoice.
std::string RequestSignature(std::string_view request_id, std::string_view timestamp,
                             std::string_view signature_key,
                             const std::vector<SignedOperation>& ops = {});

// Standard base64 with padding, no line breaks.
std::string Base64Encode(std::string_view bytes);
// Refuses (kCorrupt) a text that is not standard base64; blanks and line
// breaks between the characters are allowed.
data::Result<std::string> Base64Decode(std::string_view text);

// The exchange token from the encodedExchangeToken of a tokenExchange
// answer. Refuses a key that is not 16 characters (kInvalidArgument), and a
// text that is not base64 or does not decrypt with the key (kCorrupt).
data::Result<std::string> DecodeExchangeToken(std::string_view encoded_base64,
                                              std::string_view exchange_key);
// The inverse: what the interface sends for `token` (the test server uses it).
data::Result<std::string> EncodeExchangeToken(std::string_view token,
                                              std::string_view exchange_key);

}  // namespace qnb::nav
