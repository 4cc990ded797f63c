// Values of the run-time language: character, numeric, date, logical, and
// arrays (field lists, AFIELDS results). Character values are code page 852
// bytes; their length is the number of bytes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qnb::data {

enum class Type : char {
  kUndef = 'U',  // "no value": an argument not passed, a variable not created
  kChar = 'C',
  kNum = 'N',
  kDate = 'D',
  kLogical = 'L',
  kArray = 'A',
};

// Dates are Julian Day Numbers (2000-01-01 is 2451545); 0 is the empty date,
// which is smaller than every real date.
constexpr int32_t kEmptyDate = 0;
int32_t JdnFromYmd(int year, int month, int day);
void YmdFromJdn(int32_t jdn, int* year, int* month, int* day);
// True when year.month.day is a real Gregorian date.
bool IsValidYmd(int year, int month, int day);
// "YYYYMMDD", or 8 blanks for the empty date.
std::string Dtos(int32_t jdn);
// Parses "YYYYMMDD"; 8 blanks (or an empty text) give the empty date.
// Returns false when the text is not a real date.
bool ParseDtos(std::string_view s, int32_t* jdn);

class Value;
using Array = std::vector<Value>;

class Value {
 public:
  Value() = default;  // kUndef
  static Value Char(std::string s);
  static Value Num(double v, int width = 0, int decimals = -1);
  static Value Date(int32_t jdn);
  static Value Logical(bool b);
  static Value NewArray(size_t n);  // n elements, each kUndef

  Type type() const { return type_; }
  bool is_undef() const { return type_ == Type::kUndef; }
  bool is_char() const { return type_ == Type::kChar; }
  bool is_num() const { return type_ == Type::kNum; }
  bool is_date() const { return type_ == Type::kDate; }
  bool is_logical() const { return type_ == Type::kLogical; }
  bool is_array() const { return type_ == Type::kArray; }

  // Accessors; REQUIRES the matching type (otherwise they give the empty
  // value of their own type).
  const std::string& str() const;
  double num() const { return type_ == Type::kNum ? num_ : 0.0; }
  int32_t date() const { return type_ == Type::kDate ? date_ : kEmptyDate; }
  bool logical() const { return type_ == Type::kLogical && bool_; }
  // Arrays are shared by reference, as the run-time language does.
  Array& array() const;

  // Display hints of a numeric value: width 0 and decimals -1 mean "unknown"
  // (the value was computed, not read from a field or a literal).
  int num_width() const { return width_; }
  int num_decimals() const { return decimals_; }

  // Short human form for messages and tests: 'text', 12.5, 2026.12.12, .T.
  std::string DebugString() const;

 private:
  Type type_ = Type::kUndef;
  double num_ = 0.0;
  int32_t date_ = kEmptyDate;
  bool bool_ = false;
  int16_t width_ = 0;
  int16_t decimals_ = -1;
  std::string str_;
  std::shared_ptr<Array> arr_;
};

// ---- Text comparison (code page 852 byte order) ----

// `=` of two texts: with exact off, true when `right` is a prefix of `left`
// (an empty right operand always matches); with exact on, trailing blanks are
// ignored on both sides and the rest must be equal.
bool TextEquals(std::string_view left, std::string_view right, bool exact);
// Ordering for < > <= >=: bytes over the common length, a prefix is smaller;
// with exact on, trailing blanks are dropped first. Returns -1, 0 or 1.
int TextCompare(std::string_view left, std::string_view right, bool exact);

// Byte order of keys and texts, kept in one place in case an installation
// uses a national collation: a plain unsigned byte comparison.
inline int CompareBytes(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string RTrim(std::string_view s);
std::string LTrim(std::string_view s);
std::string AllTrim(std::string_view s);
std::string PadRight(std::string_view s, size_t width, char fill = ' ');  // pads or cuts
std::string PadLeft(std::string_view s, size_t width, char fill = ' ');   // pads or cuts (keeps right)
// a-z to A-Z only; other bytes unchanged.
std::string AsciiUpper(std::string_view s);
std::string AsciiLower(std::string_view s);
// True when `s` equals one of `set` (a code against a list of codes).
inline bool In(std::string_view s, std::initializer_list<std::string_view> set) {
  for (std::string_view x : set)
    if (s == x) return true;
  return false;
}

// ---- Numbers ----

// ROUND(x, n): add 0.5 (subtract for negatives) at the n-th decimal and
// truncate, so halves go away from zero. n may be negative.
double RoundHalfAway(double x, int decimals);
// STR(n, width, decimals): rounded, right-aligned; a value that does not fit
// gives `width` asterisks. width <= 0 means 10; decimals < 0 means 0.
std::string FormatNumber(double v, int width, int decimals);
// Like FormatNumber, but returns false instead of asterisks when the value
// does not fit: used for every write into a numeric field.
bool FormatNumberFits(double v, int width, int decimals, std::string* out);
// VAL(text): leading blanks, optional sign, digits and one point; stops at the
// first other character; nothing readable is 0.
double ParseVal(std::string_view s);

}  // namespace qnb::data
