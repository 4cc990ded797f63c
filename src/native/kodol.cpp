/*
 * Loads and checks the KODOL mask, kKodolMaskSize bytes whose first kKodolHighBitPositions bytes
 * must be 80h or above, and applies it in KODOL. FromEnvironment takes the path from kKodolEnvVar,
 * Load checks the file's kind and size before reading it, and both end in the byte checks of
 * FromBytes. Random builds a mask that passes those checks. KODOL XORs each text byte with the
 * mask byte at its position masked to eight bits.
 */
#include "native/kodol.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "data/file_io.h"
#include "data/value.h"

namespace qnb::native {

using data::ErrorKind;
using data::MakeError;
using data::Result;

namespace {

// Two upper-case hex digits and an 'h' for error messages; 0x7F gives "7Fh".
std::string Hex2(uint8_t b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02Xh", unsigned(b));
  return buf;
}

data::Error WrongSize(uint64_t size, const std::string& file) {
  return MakeError(ErrorKind::kCorrupt,
                   "KODOL mask file must hold exactly " + std::to_string(kKodolMaskSize) +
                       " bytes, it holds " + std::to_string(size),
                   file, int64_t(size));
}

}  // namespace

// A wrong length is refused first, then the first leading byte below 80h, with its index carried
// in the error.
Result<KodolMask> KodolMask::FromBytes(std::string_view bytes, const std::string& file) {
  if (bytes.size() != kKodolMaskSize) return WrongSize(bytes.size(), file);
  KodolMask m;
  for (size_t i = 0; i < kKodolMaskSize; ++i) {
    uint8_t b = uint8_t(bytes[i]);
    if (i < kKodolHighBitPositions && b < 0x80)
      return MakeError(ErrorKind::kCorrupt,
                       "KODOL mask byte " + std::to_string(i) + " is " + Hex2(b) + "; the first " +
                           std::to_string(kKodolHighBitPositions) + " bytes must be 80h or above",
                       file, int64_t(i));
    m.bytes_[i] = b;
  }
  return m;
}

Result<KodolMask> KodolMask::Load(const std::string& host_path) {
  data::FileInfo st;
  if (int err = data::FileSystem::Process().Stat(host_path, /*follow_links=*/true, &st))
    return data::ErrorFromSystem(err, "KODOL mask file cannot be read", host_path);
  if (!st.is_regular)
    return MakeError(ErrorKind::kIo, "KODOL mask file is not a regular file", host_path);
  // The size is checked from the file's status before opening it, so a file of the wrong size is
  // never read.
  if (st.size != kKodolMaskSize) return WrongSize(st.size, host_path);
  auto f = data::File::Open(host_path, data::OpenFlags::kReadOnly);
  if (!f.ok()) return f.error();
  std::string bytes(kKodolMaskSize, '\0');
  size_t got = 0;
  data::Status s = f->ReadSome(0, bytes.data(), bytes.size(), &got);
  if (!s.ok()) return s.error();
  bytes.resize(got);  // a file cut short meanwhile is refused by FromBytes
  return FromBytes(bytes, host_path);
}

Result<KodolMask> KodolMask::FromEnvironment() {
  const char* v = std::getenv(kKodolEnvVar);
  // Surrounding blanks are trimmed; an unset variable and a blank one both give kNotFound.
  std::string path = v ? data::AllTrim(v) : std::string();
  if (path.empty())
    return MakeError(ErrorKind::kNotFound,
                     std::string(kKodolEnvVar) +
                         " is not set: it must name the installation's 256-byte KODOL mask file");
  auto m = Load(path);
  if (!m.ok()) {
    data::Error e = m.error();
    // Load's error keeps its kind and file, with the variable's name put in front of the message.
    e.message = std::string(kKodolEnvVar) + ": " + e.message;
    return e;
  }
  return m;
}

KodolMask KodolMask::Random() {
  std::random_device rd;
  KodolMask m;
  for (size_t i = 0; i < kKodolMaskSize; ++i) {
    uint8_t b = uint8_t(rd());
    // Forcing the high bit on the leading positions makes a random mask acceptable to FromBytes.
    if (i < kKodolHighBitPositions) b |= 0x80;
    m.bytes_[i] = b;
  }
  return m;
}

std::string KODOL(const KodolMask& mask, std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The position counter has eight bits: position 256 uses mask byte 0.
    char c = char(uint8_t(text[i]) ^ mask.at(i & 0xFF));
    // A text byte equal to its mask byte gives zero and ends the output here, so the result can be
    // shorter than `text`.
    if (c == '\0') break;
    out.push_back(c);
  }
  return out;
}

}  // namespace qnb::native
