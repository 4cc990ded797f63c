/*
 * Provides the hashing, request signing, base64 and AES-128 helpers that the interface requests
 * use, on OpenSSL EVP. Digests come out as uppercase hex. RequestSignature hashes together the
 * request id, the timestamp's first 14 digits, the signature key and one SHA3-512 hash per
 * operation. The base64 decoder's table is built at compile time from the encoder's alphabet. The
 * exchange token is base64 over AES-128-ECB with PKCS#7 padding, and DecodeExchangeToken and
 * EncodeExchangeToken are the two directions around Aes128Ecb.
 */
#include "nav/crypto.h"

#include <openssl/evp.h>

#include <array>
#include <memory>

namespace qnb::nav {
namespace {

// Each digest byte becomes two hex digits, high nibble first, so a 64-byte SHA-512 digest gives
// 128 characters.
std::string DigestHex(const EVP_MD* md, std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // EVP_Digest fails only when out of memory; an empty result then shows
  // as a wrong hash, never as a crash.
  if (EVP_Digest(text.data(), text.size(), digest, &size, md, nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(size * 2, '0');
  for (unsigned int i = 0; i < size; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  return out;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte not in the alphabet maps to -1, '=' included; the decoder handles '=' itself.
constexpr std::array<int8_t, 256> DecodeTable() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}

data::Error Refused(data::ErrorKind kind, std::string message) {
  return data::MakeError(kind, std::move(message));
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// AES-128-ECB with PKCS#7 padding, one way or the other.
data::Result<std::string> Aes128Ecb(bool encrypt, std::string_view in, std::string_view key) {
  if (key.size() != 16)
    return Refused(data::ErrorKind::kInvalidArgument,
                   "the exchange key must be 16 characters, it has " + std::to_string(key.size()));
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx) return Refused(data::ErrorKind::kIo, "out of memory for the exchange token's cipher");
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, k, nullptr, encrypt ? 1 : 0) != 1)
    return Refused(data::ErrorKind::kIo, "the exchange token's cipher could not be set up");
  // With padding, encryption can add up to one whole block, hence 16 spare bytes. The string is
  // cut to the real length once the cipher is done.
  std::string out(in.size() + 16, '\0');
  int n = 0, tail = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // A wrong key usually fails in EVP_CipherFinal_ex as bad padding, so a failure in either step
  // gives the same message.
  if (EVP_CipherUpdate(ctx.get(), o, &n, reinterpret_cast<const unsigned char*>(in.data()),
                       static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), o + n, &tail) != 1) {
    return Refused(data::ErrorKind::kCorrupt,
                   "the exchange token does not decrypt with the exchange key "
                   "(a wrong key or a damaged token)");
  }
  out.resize(static_cast<size_t>(n + tail));
  return out;
}

}  // namespace

std::string Sha512Hex(std::string_view text) { return DigestHex(EVP_sha512(), text); }

std::string Sha3_512Hex(std::string_view text) { return DigestHex(EVP_sha3_512(), text); }

// Timestamp digits are taken until '.' or the 14th digit, so "YYYY-MM-DDThh:mm:ss.sssZ" adds
// "YYYYMMDDhhmmss". With no operations, the signature is the hash of the id, those digits and the
// key alone.
std::string RequestSignature(std::string_view request_id, std::string_view timestamp,
                             std::string_view signature_key,
                             const std::vector<SignedOperation>& ops) {
  std::string partial(request_id);
  int digits = 0;
  for (char c : timestamp) {
    if (c == '.' || digits == 14) break;  // milliseconds and zone do not count
    if (c >= '0' && c <= '9') {
      partial += c;
      ++digits;
    }
  }
  partial += signature_key;
  // Each operation is hashed as its name followed by its data, in the order ops gives.
  for (const auto& [operation, data] : ops) {
    std::string item;
    item.reserve(operation.size() + data.size());
    item += operation;
    item += data;
    partial += Sha3_512Hex(item);
  }
  return Sha3_512Hex(partial);
}

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  // Every 3 bytes become 4 characters, rounded up, so 4 bytes need 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One leftover byte gives two characters and "==", two give three characters and "=": "M" gives
  // "TQ==" and "Ma" gives "TWE=".
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Blanks are skipped wherever they appear. Empty input gives empty output.
data::Result<std::string> Base64Decode(std::string_view text) {
  static constexpr std::array<int8_t, 256> kTable = DecodeTable();
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t acc = 0;
  int count = 0;    // characters in the current group of four
  int padding = 0;  // '=' seen
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    // '=' counts as a character of its group and shifts the accumulator as a zero digit would, so
    // the real bits stay aligned. It is allowed only as the third or fourth character of a group,
    // and at most twice.
    if (c == '=') {
      ++padding;
      ++count;
      acc <<= 6;
      if (padding > 2 || count < 3)
        return Refused(data::ErrorKind::kCorrupt, "not base64: misplaced '=' at offset " +
                                                      std::to_string(i));
    } else {
      if (padding > 0 || kTable[c] < 0)
        return Refused(data::ErrorKind::kCorrupt, "not base64: unexpected character at offset " +
                                                      std::to_string(i));
      acc = acc << 6 | static_cast<uint32_t>(kTable[c]);
      ++count;
    }
    // A full group yields three bytes, less one for each '=', so "TQ==" yields one byte. After a
    // padded group, decoding stops.
    if (count == 4) {
      out += static_cast<char>(acc >> 16);
      if (padding < 2) out += static_cast<char>((acc >> 8) & 255);
      if (padding < 1) out += static_cast<char>(acc & 255);
      acc = 0;
      count = 0;
      if (padding > 0) {
        // Nothing but blanks may follow the padding.
        for (size_t k = i + 1; k < text.size(); ++k)
          if (!(text[k] == ' ' || text[k] == '\t' || text[k] == '\r' || text[k] == '\n'))
            return Refused(data::ErrorKind::kCorrupt, "not base64: text after the padding");
        break;
      }
    }
  }
  // Characters left over mean the length without blanks is not a multiple of 4, so "TQ" without
  // padding is refused.
  if (count != 0)
    return Refused(data::ErrorKind::kCorrupt, "not base64: the length is not a multiple of 4");
  return out;
}

// The decoded cipher text must be one or more whole 16-byte blocks before decryption is tried. A
// base64 error is passed on with "the encoded exchange token is " in front.
data::Result<std::string> DecodeExchangeToken(std::string_view encoded_base64,
                                              std::string_view exchange_key) {
  data::Result<std::string> cipher = Base64Decode(encoded_base64);
  if (!cipher.ok())
    return Refused(data::ErrorKind::kCorrupt,
                   "the encoded exchange token is " + cipher.error().message);
  if (cipher->empty() || cipher->size() % 16 != 0)
    return Refused(data::ErrorKind::kCorrupt,
                   "the encoded exchange token is not whole cipher blocks (" +
                       std::to_string(cipher->size()) + " bytes)");
  return Aes128Ecb(false, *cipher, exchange_key);
}

data::Result<std::string> EncodeExchangeToken(std::string_view token,
                                              std::string_view exchange_key) {
  data::Result<std::string> cipher = Aes128Ecb(true, token, exchange_key);
  if (!cipher.ok()) return cipher.error();
  return Base64Encode(*cipher);
}

}  // namespace qnb::nav
