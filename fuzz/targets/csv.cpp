// CSV files as the admin tool imports them: the encoding, the separator,
// the rows, and each cell's value for a field. The first input byte chooses
// the encoding and separator asked for; the rest is the file.
#include <memory>

#include "data/csv.h"
#include "data/dbf.h"
#include "targets.h"

namespace qnb::fuzz {

int Csv(const uint8_t* data, size_t size) {
  using namespace qnb::data;
  static DbfTable* table = [] {
    const std::string path = ScratchDir() + "/csv.dbf";
    Require(DbfTable::Create(path, {{"NEV", 'C', 10, 0},
                                    {"AR", 'N', 8, 2},
                                    {"DATUM", 'D', 8, 0},
                                    {"JO", 'L', 1, 0},
                                    {"DB", 'N', 5, 0},
                                    {"HOSSZU", 'C', 300, 0}})
                .ok(),
            "no table");
    auto t = DbfTable::Open(path, ShareMode::kShared);
    Require(t.ok(), "no table");
    return t.value().release();
  }();
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  static const char* const kEncodings[] = {"", "utf-8", "windows-1250", "latin-2"};
  CsvEncoding used = CsvEncoding::kUtf8;
  auto text = CsvTextAsUtf8(bytes, kEncodings[choice & 3], "f.csv", &used);
  if (!text.ok()) return 0;
  CsvStyle style;
  if (choice & 4) {
    style.separator = (choice & 8) ? ';' : ',';
  } else {
    auto sep = DetectCsvSeparator(*text, "f.csv");
    if (!sep.ok()) return 0;
    style.separator = *sep;
  }
  if (style.separator == ';') style.decimal_mark = ',';
  auto rows = ParseCsv(*text, "f.csv", style.separator);
  if (!rows.ok()) return 0;
  const int fields = int(table->fields().size());
  for (size_t r = 0; r < rows->size() && r < 1000; ++r) {
    std::string rec = table->BlankRecord();
    const CsvRow& row = (*rows)[r];
    Require(row.line >= 1, "a row without its line");
    for (size_t c = 0; c < row.cells.size(); ++c) {
      const int f = int((c + r) % size_t(fields));
      auto v = CsvCellValue(*table, f, row.cells[c], style);
      if (!v.ok() || v->is_undef()) continue;
      // A value the import takes fits its field.
      Require(table->PutField(f, *v, &rec).ok(), "an accepted value does not fit its field");
    }
  }
  return 0;
}

}  // namespace qnb::fuzz
