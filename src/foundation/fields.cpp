/*
 * Reads fields of the current record of the current area in three ways. The plain readers pass a
 * failed read to Ensure with a message naming the field, the record and the table. ReadField and
 * FieldsReadable show a window message and stop at the first failure. RecordReader remembers only
 * the first failure and shows it when Report is called. FieldWidth and PadToField size key parts
 * from the table's field lengths, and FieldsFit checks numbers against their fields without
 * writing anything. AppendRecord and StoreRecord write, and on failure show the engine's reason,
 * shortened by Reason, followed by the caller's tail text.
 */
#include "foundation/fields.h"

#include <cmath>

#include "data/codepage.h"
#include "foundation/errors.h"
#include "native/dialogs.h"

namespace qnb::foundation {

namespace {

// "ALIAS tábla N. rekordjának" (code page 852) of the current record.
std::string RecordName(data::Area& a) {
  // Only the literal parts go through data::Cp; the alias and the record number are joined
  // unchanged.
  return a.alias() + data::Cp(" tábla ") + std::to_string(a.recno()) + data::Cp(". rekordjának");
}

// " A(z) ALIAS tábla N. rekordjának FIELD mezője nem olvasható ! ; ": the
// one wording of a field that cannot be read.
std::string UnreadableField(data::Area& a, std::string_view field) {
  // ReadField and RecordReader::Value both use this, so the two checked paths word a failure
  // alike; the field name is not converted.
  return " A(z) " + RecordName(a) + " " + std::string(field) +
         data::Cp(" mezője nem olvasható ! ; ");
}

// What failed, for the second line of a message: the engine's text and the
// file's own name, cut to what a message window shows.
std::string Reason(const data::Error& e) {
  std::string s = e.message;
  if (!e.file.empty()) {
    // Only the last path part is kept, and both slash kinds count as separators: a file
    // DATA\ORD.DBF gives the suffix (ORD.DBF).
    const size_t slash = e.file.find_last_of("/\\");
    s += " (" + (slash == std::string::npos ? e.file : e.file.substr(slash + 1)) + ")";
  }
  // ";" would break the line and "$", "~" are colour markup of the window.
  for (char& c : s)
    if (c == ';' || c == '$' || c == '~') c = ' ';
  // The limit counts bytes: an 85-byte text keeps its first 70.
  return s.size() > 70 ? s.substr(0, 70) : s;
}

}  // namespace

// ---- Plain reads ---------------------------------------------------------------

data::Value FieldValue(Runtime& rt, std::string_view field, std::source_location loc) {
  // out is filled only when the read succeeds, so a failed read leaves the default Value to return
  // if Ensure comes back.
  data::Value out;
  Ensure(
      rt,
      [&]() -> data::Status {
        data::Area& a = rt.db().cur();
        data::Result<data::Value> v = a.Get(field);
        if (v.ok()) {
          out = *v;
          return data::Status::Ok();
        }
        data::Error e = v.error();
        // The field, record and alias are added only when a table is open; otherwise the engine's
        // own message goes on unchanged.
        if (a.used())
          e.message = "field " + std::string(field) + " of record " + std::to_string(a.recno()) +
                      " of " + a.alias() + " cannot be read: " + e.message;
        return e;
      },
      loc);
  return out;
}

std::string FieldText(Runtime& rt, std::string_view field, std::source_location loc) {
  data::Value v = FieldValue(rt, field, loc);
  // A failed read has already gone to Ensure; a readable value that is not text gives an empty
  // string, not an error.
  return v.is_char() ? v.str() : std::string();
}

double FieldNum(Runtime& rt, std::string_view field, std::source_location loc) {
  return FieldValue(rt, field, loc).num();
}

// ---- Checked reads ---------------------------------------------------------------

std::optional<data::Value> ReadField(Runtime& rt, std::string_view field, std::string_view tail) {
  // Unlike FieldValue, a failure is shown in a window and returned as nullopt, and the engine's
  // reason is not part of the message.
  data::Area& a = rt.db().cur();
  data::Result<data::Value> v = a.Get(field);
  if (v.ok()) return *v;
  native::WMESS(rt.nat(), UnreadableField(a, field) + std::string(tail));
  return std::nullopt;
}

bool FieldsReadable(Runtime& rt, const std::vector<std::string>& fields, std::string_view tail) {
  data::Area& a = rt.db().cur();
  // An empty list means every field of the table, taken by its 1-based index up to FieldCount.
  if (fields.empty()) {
    for (int i = 1; i <= a.FieldCount(); ++i)
      if (!ReadField(rt, a.FieldName(i), tail)) return false;
    return true;
  }
  for (const std::string& f : fields)
    if (!ReadField(rt, f, tail)) return false;
  return true;
}

// ---- Widths --------------------------------------------------------------------

int FieldWidth(Runtime& rt, std::string_view field, int fallback) {
  // Checking used() first keeps the name lookup off an area with no table.
  if (!rt.db().cur().used()) return fallback;
  int i = rt.db().cur().FieldIndex(field);
  // FieldIndex gives -1 for a missing name and a 0-based index into Fields() otherwise; len is the
  // stored width.
  return i < 0 ? fallback : rt.db().cur().Fields()[size_t(i)].len;
}

std::string PadToField(Runtime& rt, std::string_view field, std::string_view text, int fallback) {
  // The text is padded or cut to that width: ABC for a field of width 6 becomes ABC plus three
  // blanks.
  return data::PadRight(text, size_t(FieldWidth(rt, field, fallback)));
}

// ---- Writes ----------------------------------------------------------------------

bool FieldsFit(Runtime& rt, const FieldValues& values, std::string_view tail) {
  data::Area& a = rt.db().cur();
  for (const auto& [name, v] : values) {
    const int i = a.FieldIndex(name);
    // Names the table lacks and non-numeric values are skipped and left for the write itself to
    // judge.
    if (i < 0 || !v.is_num()) continue;
    const data::FieldInfo f = a.Fields()[size_t(i)];
    std::string out;
    // Only N fields are tested; a NaN or infinite number never fits, and otherwise
    // FormatNumberFits decides with the field's length and decimals.
    if (f.type != 'N' || (std::isfinite(v.num()) && data::FormatNumberFits(v.num(), f.len, f.dec, &out)))
      continue;
    // The refused value is formatted at width 30 with the field's decimals and then trimmed, so it
    // is shown whole; a non-finite value shows as ?.
    const std::string shown = std::isfinite(v.num())
                                  ? data::AllTrim(data::FormatNumber(v.num(), 30, f.dec))
                                  : std::string("?");
    const std::string head = data::Cp(" A(z) " + a.alias() + "->" + name +
                                      " mezőbe írandó érték (" + shown + ") nem fér el! ; ");
    native::WMESS(rt.nat(), head + std::string(tail));
    // The check returns at the first value that does not fit, so later values are not looked at.
    return false;
  }
  return true;
}

data::Value RecordReader::Value(std::string_view field) {
  // After the first failure every read gives an empty Value without asking the engine, so the
  // first failure is the one kept.
  if (!ok()) return data::Value();
  data::Area& a = rt_.db().cur();
  data::Result<data::Value> v = a.Get(field);
  if (v.ok()) return *v;
  failed_field_ = std::string(field);
  // Unlike ReadField, the engine's reason is appended to the shared wording.
  message_ = UnreadableField(a, field) + v.error().message + " ";
  return data::Value();
}

std::string RecordReader::Text(std::string_view field) {
  data::Value v = Value(field);
  return v.is_char() ? v.str() : std::string();
}

double RecordReader::Num(std::string_view field) { return Value(field).num(); }

int32_t RecordReader::Date(std::string_view field) { return Value(field).date(); }

bool RecordReader::Flag(std::string_view field) {
  data::Value v = Value(field);
  // A value that is not logical, including the empty one after a failure, reads as false.
  return v.is_logical() && v.logical();
}

bool RecordReader::Report() {
  if (ok()) return true;
  native::WMESS(rt_.nat(), message_);
  return false;
}

bool AppendRecord(Runtime& rt, std::string_view tail) {
  data::Engine& db = rt.db();
  data::Status s = db.AppendBlank();
  // An append that succeeds while the engine reports a network error becomes a kLockBusy error, so
  // it is reported like a failed append.
  if (s.ok() && db.neterr())
    s = data::MakeError(data::ErrorKind::kLockBusy, "the new record could not be locked");
  if (s.ok()) return true;
  native::WMESS(rt.nat(), " A(z) " + db.cur().alias() +
                              data::Cp(" táblához nem sikerült új rekordot írni ! ; ") +
                              Reason(s.error()) + " ; " + std::string(tail));
  return false;
}

bool StoreRecord(Runtime& rt, const FieldValues& values, std::string_view tail) {
  data::Engine& db = rt.db();
  // Commit runs only after every value is replaced; a failure at either step leads to the same
  // discard and message.
  data::Status s = db.ReplaceMany(values);
  if (s.ok()) s = db.Commit();
  if (s.ok()) return true;
  // Nothing of the change stays buffered to be written at some later move.
  Ensure(rt, [&] { return db.DiscardChanges(); });
  native::WMESS(rt.nat(), " A(z) " + RecordName(db.cur()) + data::Cp(" írása nem sikerült ! ; ") +
                              Reason(s.error()) + " ; " + std::string(tail));
  return false;
}

}  // namespace qnb::foundation
