// KODOL: the byte scrambling of the operator and rights tables.
//
// Every value of those tables (operator code, password, level, name,
// function code, required level) is stored exclusive-or'ed byte by byte with
// a mask sequence: byte i of a text is combined with mask byte (i mod 256),
// the position counter having eight bits. The operation is its own inverse,
// so one call scrambles a search key and another reads a stored value back.
//
// The mask sequence is a table of the installation, the same in every
// program that writes or reads those tables, so it is never built into the
// program: the environment variable QNB_KODOL names a mask file of exactly
// 256 bytes, byte i being the mask of position i. The first 128 bytes must
// have their high bit set (0x80-0xFF): then a scrambled plain-ASCII character
// is never zero and a scrambled text keeps its length. The other 128 bytes
// may hold anything.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "data/status.h"

namespace qnb::native {

constexpr size_t kKodolMaskSize = 256;
// Positions 0 .. kKodolHighBitPositions - 1 need a mask byte >= 0x80.
constexpr size_t kKodolHighBitPositions = 128;
// The environment variable naming the mask file (a host path).
inline constexpr char kKodolEnvVar[] = "QNB_KODOL";

class KodolMask {
 public:
  // Checks the bytes of a mask file. `file` names it in error messages.
  // Errors (kCorrupt, with `file` and the offset): not exactly 256 bytes
  // (offset = the size found), a byte below 0x80 among the first 128 (its
  // offset).
  static data::Result<KodolMask> FromBytes(std::string_view bytes, const std::string& file);

  // Reads and checks the mask file at `host_path`. Errors: kNotFound when
  // it does not exist, kIo when it cannot be read (a directory, no
  // permission), and those of FromBytes.
  static data::Result<KodolMask> Load(const std::string& host_path);

  // Load() of the file QNB_KODOL names. Errors: kNotFound when the variable
  // is unset or blank (the message says how to configure it), and those of
  // Load(); every message names QNB_KODOL.
  static data::Result<KodolMask> FromEnvironment();

  // A fresh random mask from the system's random source, valid by
  // construction (high bit forced on the first 128 bytes), for installers.
  static KodolMask Random();

  uint8_t at(size_t position) const { return bytes_[position % kKodolMaskSize]; }
  // The 256 bytes as a mask file holds them.
  std::string Bytes() const { return std::string(bytes_.begin(), bytes_.end()); }

 private:
  KodolMask() = default;
  std::array<uint8_t, kKodolMaskSize> bytes_{};
};

// The text with byte i exclusive-or'ed with mask.at(i), cut at the first
// zero byte of the result. For a text in which no byte equals its mask byte
// (every plain-ASCII text of up to 128 bytes) the result is as long as the
// text, and KODOL(mask, KODOL(mask, t)) == t.
std::string KODOL(const KodolMask& mask, std::string_view text);

}  // namespace qnb::native
