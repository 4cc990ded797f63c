// CSV files as the admin tool imports them: the text's encoding (UTF-8 or
// the Windows-1250 of Hungarian spreadsheets), the separator, the rows
// (RFC 4180), and what a cell stands for in a field of a table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "data/dbf.h"
#include "data/status.h"
#include "data/value.h"

namespace qnb::data {

struct CsvRow {
  int line = 0;  // line of the file where the row begins (1-based)
  std::vector<std::string> cells;
};

// RFC 4180: cells separated by `sep` ("," or ";"), rows by CRLF or LF; a
// cell in double quotes may hold separators, line breaks and doubled quotes.
// Empty lines are skipped; a byte order mark at the start is dropped. A
// quote inside an unquoted cell, text after a closing quote and an
// unterminated quoted cell are refused (kInvalidArgument) with their line.
Result<std::vector<CsvRow>> ParseCsv(std::string_view text, const std::string& file, char sep);

// The separator of a CSV file from its header line (the first line that is
// not empty): ";" when it has semicolons and no commas, "," when it has
// commas and no semicolons or neither (one column). Both is refused: the
// header names fields, which hold neither, so the file must say.
Result<char> DetectCsvSeparator(std::string_view text, const std::string& file);

enum class CsvEncoding { kUtf8, kWindows1250 };

// The CSV file's bytes as UTF-8. `name` is the encoding asked for
// ("utf-8", "windows-1250"; "" detects: UTF-8 when the whole file is valid
// UTF-8, else Windows-1250); *used receives the one taken. A malformed
// UTF-8 sequence, or a byte Windows-1250 lacks, is refused with its line.
Result<std::string> CsvTextAsUtf8(const std::string& bytes, const std::string& name,
                                  const std::string& file, CsvEncoding* used);

// UTF-8 text as the bytes of a CSV file in `encoding`: unchanged for UTF-8;
// for Windows-1250 each character as its byte, a character that code page
// lacks (or a malformed sequence) refused (kInvalidArgument) naming it.
Result<std::string> CsvBytesFromUtf8(std::string_view utf8, CsvEncoding encoding);

// UTF-8 text to code page 852; a character the code page lacks, or a
// malformed sequence, is refused with the character and its byte position.
Result<std::string> Utf8ToCp852Explained(const std::string& utf8);

// A CSV number: blanks around, an optional sign, digits with at most one
// decimal mark (`mark`: "." or the decimal comma ","). *decimals receives
// the count of decimals that are not trailing zeros.
bool ParseCsvNumber(std::string_view s, double* v, int* decimals, char mark = '.');

// A CSV date: YYYY-MM-DD, or as Hungarian spreadsheets write it, YYYY.MM.DD
// with an optional final point and blanks after the points ("2024.03.01.",
// "2024. 3. 1."). Month and day are checked by the caller.
bool ParseCsvDate(const std::string& c, int* y, int* m, int* d);

// How the cells of a CSV file write numbers.
struct CsvStyle {
  char separator = ',';
  char decimal_mark = '.';  // "," (the decimal comma) in ";" files
};

// The value a CSV cell stands for in field `field` of `t`, or why it does
// not fit (kInvalidArgument). The undefined value for an empty cell: the
// field stays blank.
Result<Value> CsvCellValue(const DbfTable& t, int field, const std::string& cell,
                           const CsvStyle& style);

}  // namespace qnb::data
