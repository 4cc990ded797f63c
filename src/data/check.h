// Integrity check of a table and its indexes, used by the admin tool and by
// tests after concurrent runs: the header strict to the format, every field
// of every record readable, every live record exactly once in every index,
// keys equal to their expressions, order right, free list sound, the
// header's record count matching the file size. And of memory files.
//
// A check runs while stations work and never blocks them: it takes no file
// lock, only the shared open of the table and, for the moment of one walk,
// each index's shared lock. It reads everything again until two passes
// agree, and reports only what both of the last two passes found, so that a
// write in progress is never reported as damage. A record missing from an
// index while another station holds its lock is such a write (an appended
// record not yet entered) and is not a problem either.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/dbf.h"
#include "data/progress.h"
#include "data/status.h"

namespace qnb::data {

struct CheckReport {
  uint32_t records = 0;
  std::vector<std::string> problems;  // empty when everything is sound
  // What is sound but worth knowing: the leftovers of a write that did not
  // finish and that the next write or a rebuild clears, records another
  // station is writing, how many passes were read.
  std::vector<std::string> notes;
  int passes = 0;
};

// Checks `host_table` and each index in `host_indexes` (host paths). The
// returned Status is an error only when a file cannot be read at all; what
// is wrong inside the files goes to report->problems, each naming the file,
// the record and field or the byte offset. Texts are valid UTF-8: index
// keys are code page 852 text shown in UTF-8 with only their control bytes
// as \xNN; other bytes from the files (field names, the bytes of a field
// that cannot be read, key expressions) as \xNN where they are not
// printable ASCII. `progress` (may be empty) hears of
// the records compared, out of the record count times the number of
// indexes; it never goes back and ends with the whole.
Status CheckTableAndIndexes(const std::string& host_table,
                            const std::vector<std::string>& host_indexes, CheckReport* report,
                            const ProgressFn& progress = {});

// What is wrong with the bytes `raw` of field `f` as the format allows them,
// or an empty text: a number that is not right-aligned digits with an
// optional '-' and exactly the declared decimals (asterisks, letters,
// blanks inside), a date that is not YYYYMMDD of a real day or blank, a
// logical other than T, t, Y, y, F, f, N, n, ? or blank, a memo block
// number that is not digits. Character fields hold anything.
std::string FieldProblem(const DbfField& f, std::string_view raw);

// Checks a memory file: everything ReadMemFile refuses, and numeric entries
// of impossible width and decimals (width 0; decimals that leave no room
// for a digit and the point), each with its byte offset.
Status CheckMemFile(const std::string& host_path, CheckReport* report);
// The same on a memory file's bytes; `file` names it in the problems.
void CheckMemBytes(std::string_view bytes, const std::string& file, CheckReport* report);

}  // namespace qnb::data
