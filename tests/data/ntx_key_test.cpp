/*
 * Checks how a Value becomes a fixed-width index key, and what key shape a Value implies.
 * EncodeTable traces each kind: text is blank-padded or cut, numbers are zero-filled with fixed
 * decimals, dates become eight YYYYMMDD bytes, and logicals become one T or F byte; anything else
 * ends in an error kind. Two ordering tests compare encoded keys with CompareBytes to show that
 * byte order follows numeric and date order. ShapeOfValues feeds each derived shape back into
 * EncodeKey.
 */
#include "data/ntx_key.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qnb::data {
namespace {

// One table row: the value, plus the key size and decimals passed to EncodeKey, with either the
// exact bytes expected or the error kind. The want field is ignored when an error is set.
struct KeyCase {
  Value value;
  int size;
  int dec;
  std::string want;                    // when ok
  ErrorKind error = ErrorKind::kNone;  // else the error
};

TEST(NtxKey, EncodeTable) {
  const KeyCase cases[] = {
      {Value::Char("ABC"), 5, 0, "ABC  "},
      {Value::Char("ABCDEF"), 3, 0, "ABC"},
      {Value::Char(""), 2, 0, "  "},
      {Value::Char("\xA0\xB5"), 2, 0, "\xA0\xB5"},  // code page 852 bytes kept as they are
      {Value::Num(12.5), 8, 2, "00012.50"},
      {Value::Num(0), 5, 0, "00000"},
      {Value::Num(7), 1, 0, "7"},
      {Value::Num(99.995), 6, 2, "100.00"},      // rounds half away before the width test
      {Value::Num(-0.001), 6, 2, "000.00"},      // rounds to zero: no sign
      {Value::Num(-12.5), 8, 2, ",,,+*.',"},     // 00012.50 with digits 0x5C - c
      {Value::Num(-12), 3, 0, ",+*"},            // "-12": the sign's place becomes '0' -> ','
      {Value::Num(-9), 2, 0, ",#"},
      {Value::Num(123), 3, 0, "123"},
      {Value::Num(1234), 3, 0, "", ErrorKind::kOverflow},
      {Value::Num(-123), 3, 0, "", ErrorKind::kOverflow},  // "-123" needs 4
      {Value::Num(100), 5, 2, "", ErrorKind::kOverflow},   // "100.00"
      {Value::Num(std::nan("")), 5, 0, "", ErrorKind::kOverflow},
      {Value::Num(std::numeric_limits<double>::infinity()), 5, 0, "", ErrorKind::kOverflow},
      {Value::Num(1e300), 20, 0, "", ErrorKind::kOverflow},
      {Value::Date(JdnFromYmd(2024, 3, 5)), 8, 0, "20240305"},
      {Value::Date(kEmptyDate), 8, 0, "        "},
      {Value::Date(JdnFromYmd(2024, 3, 5)), 10, 0, "", ErrorKind::kType},
      {Value::Logical(true), 1, 0, "T"},
      {Value::Logical(false), 1, 0, "F"},
      {Value::Logical(true), 2, 0, "", ErrorKind::kType},
      {Value(), 4, 0, "", ErrorKind::kType},
      {Value::NewArray(2), 4, 0, "", ErrorKind::kType},
      {Value::Char("A"), 0, 0, "", ErrorKind::kInvalidArgument},
      {Value::Num(1), 4, 5, "", ErrorKind::kInvalidArgument},
  };
  for (const KeyCase& c : cases) {
    // Names the row, so a failure shows which value, size and dec broke.
    SCOPED_TRACE(c.value.DebugString() + " size " + std::to_string(c.size) + " dec " +
                 std::to_string(c.dec));
    auto r = EncodeKey(c.value, c.size, c.dec);
    if (c.error == ErrorKind::kNone) {
      ASSERT_TRUE(r.ok()) << r.error().ToString();
      EXPECT_EQ(*r, c.want);
      // Every successful key is exactly size bytes, whatever its kind or padding.
      EXPECT_EQ(r->size(), size_t(c.size));
    } else {
      ASSERT_FALSE(r.ok()) << "got '" << *r << "'";
      EXPECT_EQ(r.error().kind, c.error) << r.error().ToString();
    }
  }
}

// Byte order of numeric keys is numeric order, across the sign.
TEST(NtxKey, NumericKeysSortNumerically) {
  // Negative keys map each character c to 0x5C - c, so '0' becomes ',' (below '0') and larger
  // magnitudes give smaller bytes. For example, -12.5 gives ",,,+*.',", which sorts before
  // -12.49's ",,,+*.(#" at the seventh byte.
  const double ascending[] = {-9999.99, -1000, -999.99, -100, -12.5, -12.49, -1,
                              -0.99,    -0.01, 0,       0.01, 0.99,  1,      12.49,
                              12.5,     100,   999.99,  1000, 9999.99};
  std::string prev;
  double prev_v = 0;
  // Skips the comparison for the opening value, which has no predecessor.
  bool first = true;
  for (double v : ascending) {
    auto k = EncodeKey(Value::Num(v), 8, 2);
    ASSERT_TRUE(k.ok()) << v << ": " << k.error().ToString();
    if (!first) {
      EXPECT_LT(CompareBytes(prev, *k), 0) << prev_v << " -> '" << prev << "' vs " << v
                                           << " -> '" << *k << "'";
    }
    prev = *k;
    prev_v = v;
    first = false;
  }
}

// The empty date encodes as eight blanks, and a blank (0x20) sorts below every digit, so it
// precedes any real date.
TEST(NtxKey, DateKeysSortWithEmptyFirst) {
  auto empty = EncodeKey(Value::Date(kEmptyDate), 8, 0);
  auto early = EncodeKey(Value::Date(JdnFromYmd(1901, 1, 1)), 8, 0);
  auto late = EncodeKey(Value::Date(JdnFromYmd(2031, 12, 31)), 8, 0);
  ASSERT_TRUE(empty.ok() && early.ok() && late.ok());
  EXPECT_LT(CompareBytes(*empty, *early), 0);
  EXPECT_LT(CompareBytes(*early, *late), 0);
}

TEST(NtxKey, ShapeOfValues) {
  struct ShapeCase {
    Value value;
    int size;
    int dec;
    ErrorKind error = ErrorKind::kNone;
  };
  // A field's own width and decimals are kept, and a negative decimal count yields 0. A computed
  // number gets width 10, or 10 + 1 + dec with decimals, e.g. 13 for dec 2. An empty string or one
  // longer than kMaxNtxKeySize has no shape.
  const ShapeCase cases[] = {
      {Value::Char("ABC"), 3, 0},
      {Value::Num(5, 8, 2), 8, 2},        // from a field: its own width and decimals
      {Value::Num(5, 4, -1), 4, 0},
      {Value::Num(5), 10, 0},             // computed: STR's default width
      {Value::Num(1.5, 0, 2), 13, 2},     // computed with decimals: 10 + point + decimals
      {Value::Date(kEmptyDate), 8, 0},
      {Value::Logical(false), 1, 0},
      {Value::Char(""), 0, 0, ErrorKind::kInvalidArgument},
      {Value::Char(std::string(kMaxNtxKeySize + 1, 'x')), 0, 0, ErrorKind::kInvalidArgument},
      {Value(), 0, 0, ErrorKind::kType},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.value.DebugString());
    auto r = KeyShapeOf(c.value);
    if (c.error == ErrorKind::kNone) {
      ASSERT_TRUE(r.ok()) << r.error().ToString();
      EXPECT_EQ(r->size, c.size);
      EXPECT_EQ(r->dec, c.dec);
      // The shape always holds the value it came from.
      EXPECT_TRUE(EncodeKey(c.value, r->size, r->dec).ok());
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().kind, c.error);
    }
  }
}

}  // namespace
}  // namespace qnb::data
