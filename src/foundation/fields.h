// Fields of the current record read into C++ values, the check before a
// write (every number must fit its field), and the writes that report their
// failure.
//
// A field that cannot be read -- the table lacks it, or its bytes are no
// value of its type: a number another program wrote too wide (asterisks),
// letters in a number, a broken date -- is never taken as blank or 0:
//
//   The plain readers (FieldValue, FieldText, FieldNum) hand the failure to
//   the error handlers, which end the program with the diagnosis. They are
//   for fields that do not fail in use (texts and flags, the figures of the
//   station's own work tables) and for fields checked before.
//
//   A step that takes figures of a shared table checks them first
//   (FieldsReadable, ReadField): an unreadable field stops the step with a
//   message naming the table, the record number and the field, and the step
//   writes and offers nothing.
#pragma once

#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/value.h"
#include "foundation/runtime.h"

namespace qnb::foundation {

using FieldValues = std::vector<std::pair<std::string, data::Value>>;

// ---- Plain reads -------------------------------------------------------------

// The field `field` of the current record of the current area (the empty
// value of its type on the phantom record past the end). A field that
// cannot be read reaches the error handlers; the diagnosis names the routine
// at `loc`, the table, the record and the field.
data::Value FieldValue(Runtime& rt, std::string_view field,
                       std::source_location loc = std::source_location::current());
// The text of the field; "" when it holds no text (a number, a date).
std::string FieldText(Runtime& rt, std::string_view field,
                      std::source_location loc = std::source_location::current());
// The number of the field; 0 when it holds no number (a text, a date).
double FieldNum(Runtime& rt, std::string_view field,
                std::source_location loc = std::source_location::current());

// ---- Checked reads -----------------------------------------------------------

// True when every field of `fields` (every field of the table when it is
// empty) of the current record can be read. Otherwise shows
// " A(z) ALIAS tábla N. rekordjának FIELD mezője nem olvasható ! ; " and
// `tail` (code page 852: what the step does instead) for the first that
// cannot, and gives false.
bool FieldsReadable(Runtime& rt, const std::vector<std::string>& fields, std::string_view tail);
// The field, or nullopt after that message.
std::optional<data::Value> ReadField(Runtime& rt, std::string_view field, std::string_view tail);

// The same check made after the reads: fields of the current record read one
// by one, the first that cannot be read (the table lacks it, the read fails)
// remembered with the table's alias and the record number; later reads give
// empty values, and Report() shows the message above with the engine's
// reason and gives false.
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

// ---- Widths --------------------------------------------------------------------

// The width of `field` in the current area's table; `fallback` when the
// table lacks it (or no table is open).
int FieldWidth(Runtime& rt, std::string_view field, int fallback);
// `text` padded with blanks or cut to the width of `field` (`fallback` when
// the table lacks it): a key part ready for a seek.
std::string PadToField(Runtime& rt, std::string_view field, std::string_view text, int fallback);

// ---- Writes ----------------------------------------------------------------------

// True when every numeric value of `values` fits its numeric field of the
// current area's table (fields the table lacks and values that are not
// numbers are not looked at). Otherwise shows " A(z) ALIAS->FIELD mezőbe
// írandó érték (VALUE) nem fér el! ; " followed by `tail` (code page 852,
// what stays unchanged) and gives false; nothing is written either way.
bool FieldsFit(Runtime& rt, const FieldValues& values, std::string_view tail);

// APPEND BLANK in the current area. False when it fails (the record could
// not be added or locked), after the message " A(z) ALIAS táblához nem
// sikerült új rekordot írni ! ; " + what failed + " ; " + `tail`.
bool AppendRecord(Runtime& rt, std::string_view tail);
// Writes `values` into the current record and the record to disk at once
// (REPLACE, COMMIT). False when that fails, after the message " A(z) ALIAS
// tábla N. rekordjának írása nem sikerült ! ; " + what failed + " ; " +
// `tail`; the change is dropped then (Engine::DiscardChanges), so the record
// reads as it is on disk and nothing half-stored is written later.
bool StoreRecord(Runtime& rt, const FieldValues& values, std::string_view tail);

}  // namespace qnb::foundation
