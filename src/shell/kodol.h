// KODOL, the installation's scrambling of operator and rights values.
//
// Each byte at position i (an eight-bit counter) is exclusive-ored with
// mask byte i; the result ends at the first zero byte. The mask is a
// setting of the installation: the environment variable QNB_KODOL names a
// 256-byte file whose first 128 bytes have their high bit set.
//
// This is the shell's own small interface to it; when the native layer
// offers KODOL, Kodol() is the one place to switch over.
#pragma once

#include <string>
#include <string_view>

#include "data/status.h"
#include "foundation/runtime.h"

namespace qnb::shell {

using foundation::Runtime;

inline constexpr size_t kKodolMaskSize = 256;

// Checks and returns the mask bytes of the file at `host_path`. Errors:
// kNotFound / kIo naming the file, kCorrupt with the offset of a byte of the
// first 128 without its high bit, or of the size.
data::Result<std::string> ReadKodolMask(const std::string& host_path);

// The mask scrambling with the mask given.
std::string KodolWith(std::string_view mask, std::string_view text);

// Loads the mask QNB_KODOL names (once per Runtime). Errors name the
// variable and the file.
data::Status LoadKodol(Runtime& rt);
// KODOL of `text`. REQUIRES: LoadKodol succeeded.
std::string Kodol(Runtime& rt, std::string_view text);

}  // namespace qnb::shell
