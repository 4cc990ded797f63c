// Index keys: how a value becomes the fixed-width byte string stored in an
// .ntx index, and what key size a value implies when an index is built from
// an expression's result.
//
// Key bytes are compared byte by byte (CompareBytes in value.h); every
// encoding below is chosen so that byte order is the value order:
//
// | Type      | Key bytes                                                        |
// |-----------|------------------------------------------------------------------|
// | character | the bytes as they are, blank-padded or cut to the key size       |
// | numeric   | STR(n, key size, key decimals) with leading blanks turned to '0'; |
// |           | for a negative number the '-' is dropped (its place becomes '0') |
// |           | and every digit byte c becomes 0x5C - c ('0' -> ','), '.' kept   |
// | date      | "YYYYMMDD", the empty date 8 blanks                               |
// | logical   | 'T' or 'F'                                                        |
//
// Negative digits map to 0x23..0x2C, all below '0', so every negative key
// sorts before every non-negative one, and a larger magnitude gives a
// smaller key.
#pragma once

#include <string>

#include "data/status.h"
#include "data/value.h"

namespace qnb::data {

// Encodes `v` as a key of exactly `key_size` bytes.
// Errors:
//   kOverflow: a number that STR(n, key_size, key_dec) cannot show (it would
//     give asterisks), or one that is not finite;
//   kType: an undefined value or an array; a date key whose size is not 8, a
//     logical key whose size is not 1;
//   kInvalidArgument: key_size < 1, or key_dec outside 0..key_size.
Result<std::string> EncodeKey(const Value& v, int key_size, int key_dec);

// The key size and decimals a value implies, used when an index is built on
// an expression: the first record's result fixes the key layout.
struct NtxKeyShape {
  int size = 0;
  int dec = 0;
};

// Character: its length in bytes (an empty text is refused: an index key has
// at least one byte). Numeric: the value's own width and decimals when it
// carries them (read from a field or a literal); a computed number carries
// none and gets STR's default, 10 characters, plus a point and the decimals
// when it has decimals (decimals unknown count as 0). Date: 8. Logical: 1.
// Errors: kType for undefined values and arrays, kInvalidArgument for an
// empty text or a text longer than an index key may be (kMaxNtxKeySize).
Result<NtxKeyShape> KeyShapeOf(const Value& v);

// Largest key size whose pages still hold two keys (see ntx.h).
constexpr int kMaxNtxKeySize = 330;

}  // namespace qnb::data
