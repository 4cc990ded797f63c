// The station number and the station character that names a station's work
// tables, list files and settings files.
//
// The number comes from the environment variable STATION: its leading
// decimal number (leading blanks skipped). Numbers outside 0-35 are refused:
// the character of 36 and above would be a path separator, punctuation or a
// letter that collides with another station's on case-insensitive lookups.
//
// Without STATION (unset or blank) the station claims a number that no other
// running station holds: the lowest free slot 1-35 of the slot file, each
// slot being one byte of that file locked exclusively (open-file-description
// lock, byte offset = the station number) for the whole run. The lock goes
// with the process, so a station that crashes frees its slot by itself.
// A station whose STATION is set takes its slot's byte too when the slot file
// can be opened, so claimed numbers never collide with configured ones; if
// another running station holds that number, the start is refused.
//
// The slot file is "qnb_slot.lck" in the shared data directory:
//   1. the directory of PATH_DBF (the text before its first ";") when set,
//   2. else "\vkt\adat" on the current drive when it exists,
//   3. else the current directory.
// Every station sharing work-table directories must see the same file, so
// stations of one installation need the same PATH_DBF.
#pragma once

#include <string>
#include <string_view>

#include "data/file_io.h"
#include "data/paths.h"
#include "data/status.h"

namespace qnb::native {

constexpr int kMaxStationNumber = 35;
constexpr int kFirstClaimedStation = 1;  // NetWare connection numbers start at 1 too
inline constexpr char kStationSlotFile[] = "qnb_slot.lck";
inline constexpr char kStationDataDirDos[] = "\\vkt\\adat";

// The leading decimal number of a STATION value. Errors (kInvalidArgument,
// the message names the value): no digits, or a number above 35.
data::Result<int> ParseStationNumber(std::string_view value);

// "0"-"9" for 0-9, "A"-"Z" for 10-35. Errors: kInvalidArgument outside 0-35.
data::Result<char> StationChar(int number);

// The host path of the slot file (rules at the top of this file; the file
// need not exist). Errors: PATH_DBF names a directory that cannot be
// resolved (the error of DosPaths, its message prefixed with PATH_DBF).
data::Result<std::string> StationSlotPath(const data::DosPaths& paths);

// A station number held for as long as the object lives.
class StationClaim {
 public:
  // Takes the number from STATION or claims a free slot, as described at
  // the top of this file. Errors: a STATION value refused by
  // ParseStationNumber; STATION's number held by another running station
  // (kLockBusy); without STATION, a slot file that cannot be opened or
  // created (its error) or no free slot (kLockBusy).
  static data::Result<StationClaim> Acquire(const data::DosPaths& paths);

  int number() const { return number_; }
  // StationChar of the number (always within 0-35).
  char character() const;
  // True when a slot byte is locked for this station.
  bool holds_slot() const { return slot_.is_open(); }
  // Host path of the slot file; empty when no slot is held.
  const std::string& slot_path() const { return slot_.path(); }

 private:
  int number_ = 0;
  data::File slot_;  // holds the slot lock while open
};

// Program-wide station, acquired once at start-up from the environment and
// the program-wide DosPaths. A repeated call keeps the station already held.
data::Status InitStation();
// Drops the program-wide station (and its slot); the next InitStation or
// GETSTATION acquires it again.
void ReleaseStation();

// The station number; acquires the program-wide station when InitStation has
// not run yet. Errors: those of StationClaim::Acquire.
data::Result<int> GETSTATION();
// The station character as a one-character text; errors as GETSTATION.
data::Result<std::string> GETSTATIOC();

}  // namespace qnb::native
