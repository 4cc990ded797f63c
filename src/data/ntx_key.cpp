/*
 * Turns a value into the fixed-width byte string stored as an .ntx key, and works out the key size
 * and decimals a value implies. EncodeKey checks the layout first and then picks an encoding by
 * the value's type. Numbers go through EncodeNumber, which formats them with FormatNumberFits and
 * then rewrites the result so that byte order follows numeric order. KeyShapeOf only measures a
 * value; it encodes nothing.
 */
#include "data/ntx_key.h"

#include <cmath>

namespace qnb::data {

namespace {

Result<std::string> EncodeNumber(double d, int key_size, int key_dec) {
  // NaN and infinities have no fixed-width decimal form, so they are refused before any
  // formatting.
  if (!std::isfinite(d))
    return MakeError(ErrorKind::kOverflow, "number cannot be an index key: not finite");
  std::string s;
  if (!FormatNumberFits(d, key_size, key_dec, &s))
    return MakeError(ErrorKind::kOverflow, "number " + FormatNumber(d, 0, key_dec) +
                                               " too wide for an index key of " +
                                               std::to_string(key_size) + " characters");
  // FormatNumberFits drops the sign of a value that rounds to zero, so a
  // '-' here means a truly negative key.
  bool negative = false;
  // Blanks and the sign both become '0'. Leading blanks then compare like leading zeros, and the
  // sign's column holds the same byte for every key.
  for (char& c : s) {
    if (c == ' ') {
      c = '0';
    } else if (c == '-') {
      c = '0';
      negative = true;
    }
  }
  // Each digit c becomes 0x5C - c, so '0' becomes 0x2C and '9' becomes 0x23. With -3 and -2, '3'
  // gives 0x29 and '2' gives 0x2A, so -3 sorts first. The '.' byte is left untouched.
  if (negative)
    for (char& c : s)
      if (c >= '0' && c <= '9') c = char(0x5C - c);
  return s;
}

}  // namespace

Result<std::string> EncodeKey(const Value& v, int key_size, int key_dec) {
  // The layout is checked before the type, so a bad size or decimal count is kInvalidArgument
  // whatever the value is.
  if (key_size < 1 || key_dec < 0 || key_dec > key_size)
    return MakeError(ErrorKind::kInvalidArgument,
                     "bad index key layout: size " + std::to_string(key_size) + ", decimals " +
                         std::to_string(key_dec));
  switch (v.type()) {
    case Type::kChar:
      // Text keeps its bytes unchanged; PadRight brings it to key_size bytes.
      return PadRight(v.str(), size_t(key_size));
    case Type::kNum:
      return EncodeNumber(v.num(), key_size, key_dec);
    case Type::kDate:
      if (key_size != 8)
        return MakeError(ErrorKind::kType, "date value for an index key of " +
                                               std::to_string(key_size) + " characters");
      return Dtos(v.date());
    case Type::kLogical:
      if (key_size != 1)
        return MakeError(ErrorKind::kType, "logical value for an index key of " +
                                               std::to_string(key_size) + " characters");
      return std::string(1, v.logical() ? 'T' : 'F');
    default:
      return MakeError(ErrorKind::kType, "value of this type cannot be an index key");
  }
}

Result<NtxKeyShape> KeyShapeOf(const Value& v) {
  switch (v.type()) {
    case Type::kChar: {
      size_t n = v.str().size();
      if (n == 0)
        return MakeError(ErrorKind::kInvalidArgument, "empty text cannot be an index key");
      if (n > size_t(kMaxNtxKeySize))
        return MakeError(ErrorKind::kInvalidArgument,
                         "index key of " + std::to_string(n) + " characters is too long (at most " +
                             std::to_string(kMaxNtxKeySize) + ")");
      return NtxKeyShape{int(n), 0};
    }
    case Type::kNum: {
      // Decimals reported below zero count as none.
      int dec = v.num_decimals() < 0 ? 0 : v.num_decimals();
      // A value with no width of its own gets 10 columns, plus a point and its decimals. For
      // example, 2 decimals give 10 + 1 + 2 = 13.
      int width = v.num_width() > 0 ? v.num_width() : (dec > 0 ? 10 + 1 + dec : 10);
      // A width too narrow for a digit, the point and the decimals is widened. For example, 3
      // decimals with width 4 become width 5.
      if (dec > 0 && width < dec + 2) width = dec + 2;
      if (width > kMaxNtxKeySize)
        return MakeError(ErrorKind::kInvalidArgument,
                         "numeric index key of " + std::to_string(width) + " characters is too long");
      return NtxKeyShape{width, dec};
    }
    case Type::kDate:
      return NtxKeyShape{8, 0};
    case Type::kLogical:
      return NtxKeyShape{1, 0};
    default:
      return MakeError(ErrorKind::kType, "value of this type cannot be an index key");
  }
}

}  // namespace qnb::data
