#include "foundation/fields.h"

#include <cmath>

#include "data/codepage.h"
#include "native/dialogs.h"

namespace qnb::foundation {

data::Value FieldValue(Runtime& rt, std::string_view field) {
  data::Result<data::Value> v = rt.db().cur().Get(field);
  return v.ok() ? *v : data::Value();
}

std::string FieldText(Runtime& rt, std::string_view field) {
  data::Value v = FieldValue(rt, field);
  return v.is_char() ? v.str() : std::string();
}

double FieldNum(Runtime& rt, std::string_view field) {
  return FieldValue(rt, field).num();
}

bool FieldsFit(Runtime& rt, const std::vector<std::pair<std::string, data::Value>>& values,
               std::string_view tail) {
  data::Area& a = rt.db().cur();
  for (const auto& [name, v] : values) {
    const int i = a.FieldIndex(name);
    if (i < 0 || !v.is_num()) continue;
    const data::FieldInfo f = a.Fields()[size_t(i)];
    std::string out;
    if (f.type != 'N' || (std::isfinite(v.num()) && data::FormatNumberFits(v.num(), f.len, f.dec, &out)))
      continue;
    const std::string shown = std::isfinite(v.num())
                                  ? data::AllTrim(data::FormatNumber(v.num(), 30, f.dec))
                                  : std::string("?");
    const std::string head = data::Cp(" A(z) " + a.alias() + "->" + name +
                                      " mezőbe írandó érték (" + shown + ") nem fér el! ; ");
    native::WMESS(rt.nat(), head + std::string(tail));
    return false;
  }
  return true;
}

data::Value RecordReader::Value(std::string_view field) {
  if (!ok()) return data::Value();
  data::Area& a = rt_.db().cur();
  data::Result<data::Value> v = a.Get(field);
  if (v.ok()) return *v;
  failed_field_ = std::string(field);
  message_ = data::Cp(" A(z) " + a.alias() + " tábla " + std::to_string(a.recno()) +
                      ". rekordjának " + failed_field_ + " mezője nem olvasható ! ; ") +
             v.error().message + " ";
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
  return v.is_logical() && v.logical();
}

bool RecordReader::Report() {
  if (ok()) return true;
  native::WMESS(rt_.nat(), message_);
  return false;
}

int FieldWidth(Runtime& rt, std::string_view field, int fallback) {
  if (!rt.db().cur().used()) return fallback;
  int i = rt.db().cur().FieldIndex(field);
  return i < 0 ? fallback : rt.db().cur().Fields()[size_t(i)].len;
}

std::string PadToField(Runtime& rt, std::string_view field, std::string_view text, int fallback) {
  return data::PadRight(text, size_t(FieldWidth(rt, field, fallback)));
}

}  // namespace qnb::foundation
