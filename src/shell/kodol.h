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

// Loads the installation's mask (the file QNB_KODOL names) once per run.
// Errors: those of native::KodolMask::FromEnvironment, naming QNB_KODOL.
data::Status LoadKodol(Runtime& rt);
// KODOL with the loaded mask; the text unchanged before LoadKodol succeeded.
std::string Kodol(Runtime& rt, std::string_view text);

}  // namespace qnb::shell
