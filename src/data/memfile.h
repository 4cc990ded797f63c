// Memory-variable files (.mem): saving and restoring variables.
//
// A file is a sequence of entries followed by one byte 1Ah. Each entry is a
// 32-byte header followed by the value:
//
//   offset  size  content
//   0       11    name, upper case, NUL-terminated, NUL-padded (at most 10
//                 name bytes)
//   11      1     type letter with the high bit set: C3h character,
//                 CEh numeric, C4h date, CCh logical
//   12      4     zero
//   16      1     character: low byte of (length + 1); numeric: display
//                 width; date, logical: 1
//   17      1     character: high byte of (length + 1); numeric: decimals;
//                 date, logical: 0
//   18      14    zero
//
//   value   character: the text and a NUL (length + 1 bytes)
//           numeric:   8-byte little-endian IEEE double
//           date:      8-byte little-endian IEEE double holding the Julian Day
//                      Number; the empty date is written as 1e100, and any
//                      value >= 1e99 reads as the empty date
//           logical:   one byte, 1 true, 0 false
//
// Reading is strict, so a damaged settings file is refused instead of
// half-applied: a truncated entry, an unknown type byte, a name without its
// NUL or that is not an identifier, a character length running past the end,
// a non-finite number, a date that is not a whole day number in years
// 1-9999, a logical byte other than 0 or 1, or anything after the 1Ah is
// kCorrupt with the file name and the byte offset. Tolerated, because they
// carry nothing we use: a missing 1Ah at the very end of the file (an empty
// file is a file without variables), non-zero reserved bytes (12-15, 18-31),
// bytes 16-17 of date and logical entries, bytes after the name's NUL, and a
// date double of 0 (read as the empty date).
//
// Writing replaces the file atomically: the bytes go to a temporary file in
// the same directory, which is synced and renamed over the target, so a
// crash leaves either the old file or the new one, never a half-written one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "data/memvars.h"
#include "data/status.h"
#include "data/value.h"

namespace qnb::data {

constexpr size_t kMemHeaderSize = 32;
constexpr size_t kMemNameField = 11;          // bytes 0-10, NUL-terminated
constexpr size_t kMemMaxTextLength = 65534;   // (length + 1) must fit 16 bits
constexpr double kMemEmptyDate = 1e100;       // written for the empty date
constexpr double kMemEmptyDateLimit = 1e99;   // read: >= this is the empty date
constexpr unsigned char kMemEndOfFile = 0x1A;

// One variable of a memory file.
struct MemEntry {
  std::string name;  // read: as stored; written upper-cased (1-10 bytes)
  Value value;       // character, numeric, date or logical
  // Numeric entries only: display width and decimals (header bytes 16, 17).
  // Read: the stored bytes (0 for other types). Written: width <= 0 means
  // "take them from the value" (MemNumericLayout); otherwise width must be
  // 1-255 and decimals 0-255.
  int width = 0;
  int decimals = 0;
};

// The width and decimals written for a numeric value: its own display hints
// where it has them; a value without hints (computed) gets decimals 0 when
// it is a whole number and 2 otherwise (the program shows computed numbers
// with two decimals); a value without a width gets 10 when it has no
// decimals, else 11 + decimals (ten places before the point, as STR()
// without a width, plus the point and the decimals). Both are limited to
// 255, the most a header byte holds.
void MemNumericLayout(const Value& v, int* width, int* decimals);

// Decodes the bytes of a memory file. `file` is only used in error messages.
// Errors: kCorrupt with `file` and the offset of the offending byte (for a
// truncated entry or a text running past the end: the entry's first byte).
Result<std::vector<MemEntry>> ParseMemFile(std::string_view bytes, const std::string& file);

// Encodes entries into file bytes (1Ah included).
// Errors: kInvalidArgument naming the entry when its name is not an
// identifier of 1-10 characters, its value is an array or has no value, a
// text is longer than 65534 bytes, a number is not finite, a date lies
// outside years 1-9999, or the numeric width/decimals are out of range.
Result<std::string> EncodeMemFile(const std::vector<MemEntry>& entries);

// Reads and decodes the file at `host_path`.
// Errors: kNotFound when it does not exist, kIo, kCorrupt (see above).
Result<std::vector<MemEntry>> ReadMemFile(const std::string& host_path);

// Encodes `entries` and replaces the file at `host_path` atomically.
// Errors: those of EncodeMemFile (nothing is written), kIo (the old file, if
// any, is left as it was).
Status WriteMemFile(const std::string& host_path, const std::vector<MemEntry>& entries);

// SAVE [ALL LIKE skeleton] TO file: writes every visible variable whose name
// matches `like_skeleton` (see MatchSkeleton), in creation order. Arrays and
// variables without a value are not saved (the format has no place for
// them). A file with no variables (only 1Ah) is written when none matches.
// Errors: as WriteMemFile; nothing is written on error.
Status SaveMem(const std::string& host_path, const MemVars& vars,
               std::string_view like_skeleton = "*");

// RESTORE FROM file [ADDITIVE]: creates or overwrites each variable of the
// file as a public (a visible private of the same name keeps hiding it until
// its frame is popped). With `additive` every other variable stays as it is;
// without it, all publics are released first. The whole file is decoded
// before anything changes: on error no variable is touched.
// Errors: as ReadMemFile.
Status RestoreMem(const std::string& host_path, MemVars* vars, bool additive = true);

}  // namespace qnb::data
