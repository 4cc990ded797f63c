/*
 * Gives this running program a station number, either from STATION or by claiming the first free
 * one. A claim locks the single byte at offset equal to the number in a shared slot file, and the
 * lock stays with the data::File kept inside StationClaim. ProgramStation holds the process's
 * claim. GETSTATION and GETSTATIOC call InitStation first, so the first of them to run makes the
 * claim.
 */
#include "native/station.h"

#include <cstdlib>
#include <memory>

#include "data/value.h"

namespace qnb::native {

using data::ErrorKind;
using data::MakeError;
using data::Result;
using data::Status;

namespace {

// An environment variable; empty when unset.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

// Leading blanks and tabs are skipped and the digits are read up to the first non-digit, so "
// 7abc" gives 7. The range is checked after each digit, so a long number is refused before n can
// overflow.
Result<int> ParseStationNumber(std::string_view value) {
  size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
  if (i == value.size() || value[i] < '0' || value[i] > '9')
    return MakeError(ErrorKind::kInvalidArgument,
                     "STATION=\"" + std::string(value) + "\" does not start with a station number");
  int n = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    n = n * 10 + (value[i] - '0');
    if (n > kMaxStationNumber)
      return MakeError(ErrorKind::kInvalidArgument, "STATION=\"" + std::string(value) +
                                                        "\": station numbers run from 0 to " +
                                                        std::to_string(kMaxStationNumber));
  }
  return n;
}

Result<char> StationChar(int number) {
  if (number < 0 || number > kMaxStationNumber)
    return MakeError(ErrorKind::kInvalidArgument, "station number " + std::to_string(number) +
                                                      " is outside 0-" +
                                                      std::to_string(kMaxStationNumber));
  // 0-9 become digits, 10 becomes 'A', 11 'B', and so on.
  return char(number < 10 ? '0' + number : 'A' + (number - 10));
}

char StationClaim::character() const {
  return StationChar(number_).value();
}

Result<std::string> StationSlotPath(const data::DosPaths& paths) {
  std::string path_dbf = Env("PATH_DBF");
  // Only the first entry of PATH_DBF, before any ';', is used after trimming; a failure to resolve
  // it is an error rather than a fallback.
  std::string dir = data::AllTrim(path_dbf.substr(0, path_dbf.find(';')));
  if (!dir.empty()) {
    auto host = paths.Resolve(dir, data::ResolveMode::kDirectory);
    if (!host.ok()) {
      data::Error e = host.error();
      e.message = "PATH_DBF: " + e.message;
      return e;
    }
    return *host + "/" + kStationSlotFile;
  }
  auto adat = paths.Resolve(kStationDataDirDos, data::ResolveMode::kDirectory);
  // Without PATH_DBF, the data directory is used when it resolves, and otherwise the current
  // directory.
  if (adat.ok()) return *adat + "/" + kStationSlotFile;
  // The current directory; the slot file keeps its lower-case name there.
  return paths.Resolve(kStationSlotFile, data::ResolveMode::kCreate);
}

Result<StationClaim> StationClaim::Acquire(const data::DosPaths& paths) {
  StationClaim claim;
  std::string station = Env("STATION");
  const bool configured = !data::AllTrim(station).empty();
  if (configured) {
    auto n = ParseStationNumber(station);
    if (!n.ok()) return n.error();
    claim.number_ = *n;
  }

  auto slot_path = StationSlotPath(paths);
  Result<data::File> file = slot_path.ok() ? data::File::Open(*slot_path, data::OpenFlags::kCreate)
                                           : Result<data::File>(slot_path.error());
  if (!file.ok()) {
    // A configured station runs as it always did without the slot file; a
    // claimed one cannot know which numbers are free.
    if (configured) return claim;
    data::Error e = file.error();
    e.message = "cannot claim a station number: " + e.message;
    return e;
  }

  if (configured) {
    // A configured number locks only its own byte; busy means another run already holds that
    // station.
    Status s = file->TryLock(uint64_t(claim.number_), 1, data::LockMode::kExclusive);
    if (s.kind() == ErrorKind::kLockBusy)
      return MakeError(ErrorKind::kLockBusy,
                       "station " + std::to_string(claim.number_) + " (STATION) is already running",
                       file->path());
    if (!s.ok()) return claim;  // a file system without locks: as without the slot file
    claim.slot_ = std::move(file.value());
    return claim;
  }

  // Numbers are tried upward from kFirstClaimedStation and the first free lock wins; any error
  // other than busy ends the search with that error.
  for (int n = kFirstClaimedStation; n <= kMaxStationNumber; ++n) {
    Status s = file->TryLock(uint64_t(n), 1, data::LockMode::kExclusive);
    if (s.ok()) {
      claim.number_ = n;
      claim.slot_ = std::move(file.value());
      return claim;
    }
    if (s.kind() != ErrorKind::kLockBusy) return s.error();
  }
  return MakeError(ErrorKind::kLockBusy,
                   "no free station number: stations " + std::to_string(kFirstClaimedStation) +
                       "-" + std::to_string(kMaxStationNumber) +
                       " are all running (set STATION to choose one)",
                   file->path());
}

namespace {

std::unique_ptr<StationClaim>& ProgramStation() {
  static std::unique_ptr<StationClaim> station;
  return station;
}

}  // namespace

Status InitStation() {
  auto& held = ProgramStation();
  // Once a claim is held, later calls change nothing; a failed Acquire leaves `held` empty, so the
  // next call tries again.
  if (held) return Status::Ok();
  auto claim = StationClaim::Acquire(data::DosPaths::Process());
  if (!claim.ok()) return claim.status();
  held = std::make_unique<StationClaim>(std::move(claim.value()));
  return Status::Ok();
}

void ReleaseStation() {
  // Destroys the claim together with the slot file it holds.
  ProgramStation().reset();
}

Result<int> GETSTATION() {
  QNB_RETURN_IF_ERROR(InitStation());
  // A failed InitStation is returned before the pointer is used.
  return ProgramStation()->number();
}

Result<std::string> GETSTATIOC() {
  QNB_RETURN_IF_ERROR(InitStation());
  return std::string(1, ProgramStation()->character());
}

}  // namespace qnb::native
