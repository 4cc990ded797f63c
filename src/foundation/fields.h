// Fields of the current record read into C++ values, and the check before a
// write: every number must fit its field.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/value.h"
#include "foundation/runtime.h"

namespace qnb::foundation {

// The field `field` of the current record of the current area. A field that
// cannot be read (the table lacks it, the read fails) gives an undefined
// value, which FieldText and FieldNum see as "" and 0: every read of a record
// into a struct goes through FieldValue, so what an unreadable field means
// is decided here alone.
data::Value FieldValue(Runtime& rt, std::string_view field);
// The text of the field; "" when it is no text or cannot be read.
std::string FieldText(Runtime& rt, std::string_view field);
// The number of the field; 0 when it is no number or cannot be read.
double FieldNum(Runtime& rt, std::string_view field);

// Reads fields of the current record of the current area where an
// unreadable field must not pass for an empty one: the first field that
// cannot be read (the table lacks it, the read fails) is remembered with the
// table's alias and the record number, later reads give empty values, and
// Report() shows " A(z) ALIAS tábla N. rekordjának FIELD mezője nem
// olvasható ! " (with the engine's reason) and gives false.
class RecordReader {
 public:
  explicit RecordReader(Runtime& rt) : rt_(rt) {}
  data::Value Value(std::string_view field);
  std::string Text(std::string_view field);
  double Num(std::string_view field);
  int32_t Date(std::string_view field);
  bool Flag(std::string_view field);
  bool ok() const { return failed_field_.empty(); }
  // The message of the first failure ("" while ok()).
  const std::string& message() const { return message_; }
  // True when ok(); otherwise shows the message and gives false.
  bool Report();

 private:
  Runtime& rt_;
  std::string failed_field_;
  std::string message_;
};

// The width of `field` in the current area's table; `fallback` when the
// table lacks it (or no table is open).
int FieldWidth(Runtime& rt, std::string_view field, int fallback);
// `text` padded with blanks or cut to the width of `field` (`fallback` when
// the table lacks it): a key part ready for a seek.
std::string PadToField(Runtime& rt, std::string_view field, std::string_view text, int fallback);

// True when every numeric value of `values` fits its numeric field of the
// current area's table (fields the table lacks and values that are not
// numbers are not looked at). Otherwise shows " A(z) ALIAS->FIELD mezőbe
// írandó érték (VALUE) nem fér el! ; " followed by `tail` (code page 852,
// what stays unchanged) and gives false; nothing is written either way.
bool FieldsFit(Runtime& rt, const std::vector<std::pair<std::string, data::Value>>& values,
               std::string_view tail);

}  // namespace qnb::foundation
