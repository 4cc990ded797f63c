// DOS-style file names on a Linux host.
//
// The program builds names the DOS way: "\vkt\adat\arutor.dbf",
// "F:\DATA\ARUTOR.DBF", "w3__t_.dbf", "..\x.mem", in whatever case, and
// expects them to find the installation's files, which may be stored in
// either case. DosPaths turns such names into host paths:
//
// Drives. Each drive letter maps to a host directory, its root. The mapping
// comes from the environment variable QNB_DRIVES, "C=/srv/qnb;D=/mnt/share"
// (letters in either case, absolute directories that must exist, items
// separated by ";", empty items ignored). When QNB_DRIVES is unset or blank
// the single drive C maps to "/", so host absolute paths written with either
// slash still work in tools. A drive root is stored as its real path
// (symbolic links resolved).
//
// Current drive and directory. The current drive is the mapped drive that
// holds the process's current directory. Where roots nest, that is the
// drive ChangeDir() last made current while the process is still in the
// directory it went to, otherwise the drive with the longest root. When the
// process's directory lies outside every drive, the current drive is the
// first one in the mapping and its root is the current directory; the
// process directory is then left alone. Every drive keeps its own current
// directory, as DOS does; ChangeDir() changes the process's real directory
// too.
//
// Default directory and search path. A bare file name (no drive and no
// separator) resolves in the default directory (the current directory when
// none is set); new files are created there; an existing file not found
// there is looked up in the search path directories, in order. Names with a
// drive or a separator never use either.
//
// Resolution rules.
//   - "\" and "/" both separate; "X:" selects a mapped drive, an unmapped
//     letter is kNotFound with kDosPathNotFound; a leading separator starts
//     at the drive root, otherwise at the drive's current directory.
//   - Leading and trailing blanks of the whole name are dropped (names often
//     come from padded fields). Wildcards, control characters, '<', '>',
//     '|', '"' and a ':' anywhere but after the drive letter are refused.
//   - "." and ".." are handled on the text before any lookup and may never
//     climb above the drive root (kInvalidArgument, kDosPathNotFound).
//   - Each component is matched against the real directory entries without
//     regard to case: only a-z/A-Z are folded, bytes above 127 (code page
//     852 letters) compare as they are. Two entries of one directory that
//     match the same component are kCorrupt (kDosInvalidData) and the
//     message names both host paths: such an installation is ambiguous and
//     two stations could pick different files.
//   - Symbolic links are followed; every directory reached and the final
//     file must stay inside the drive's root, otherwise kInvalidArgument
//     with kDosAccessDenied. A link that leads nowhere is refused the same
//     way. The returned path keeps a final link's own name (so Erase and
//     Rename act on the link), with the directories leading to it resolved.
//   - A new file (ResolveMode::kCreate, MakeDir, the target of Rename) gets
//     its name in lower case (a-z only): two stations creating "W3__T_.DBF"
//     and "w3__t_.dbf" get one file, and the disk stays uniform however the
//     program spelled the name. An existing file keeps its stored name.
//   - Trailing dots of a name are dropped as DOS does ("ARUTOR." is
//     "ARUTOR"). Names are not cut to 8.3; a long name is looked up as it is.
//
// Names found are remembered for the life of the instance (a run). On a
// share every directory read is a round trip to the server, and the
// installation's directories and files keep their names for a run, so a
// lookup lists a directory only when the name asked for is not among those
// already found there. What is kept, and why it cannot mislead:
//   - Only names found. A directory listing enters every entry whose name
//     has no case-different twin there; a name not found is looked up again
//     on every resolution, so a file another station creates is seen at once.
//   - Of an entry, once examined: whether it is a directory, and where a
//     symbolic link leads (the containment check is made again on each use).
//     A plain file or directory counts as examined by the listing that
//     found it, where the listing says what it is.
//   - Resolve() examines the final entry afresh (one lstat, no listing), so
//     its answer is as current as before; when the entry is gone, the names
//     leading to it are dropped and the name is resolved again from the disk.
//   - ResolveCached() trusts the final entry too. It is for callers that use
//     the path at once and, when that fails because the entry is gone
//     (IsGone), call Forget() on it and resolve once more (the engine's table
//     and index opens).
//   - Erase, Rename and MakeDir keep the names right; NoteCreated() enters a
//     file its caller created. Another station's rename or erase shows as a
//     failed use of the old name, which drops it (Forget).
//   - The ambiguity check runs on every listing for the name looked up; a
//     name found once keeps resolving to its entry while that entry exists,
//     even when a case-different twin appears later beside it.
// The process's current directory is asked of the system only by the names
// and calls that depend on it (a name with drive and root, or a bare name
// with a default directory, does not).
//
// Not thread-safe: the program is single-threaded; use one instance per
// thread in tools that are not.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "data/file_system.h"
#include "data/status.h"

namespace qnb::data {

// DOS "not same device": a rename whose target is on another drive.
constexpr int kDosNotSameDevice = 17;

enum class ResolveMode {
  kExisting,      // an existing file (not a directory); bare names also
                  // searched in the search path. Missing: kNotFound,
                  // kDosFileNotFound (kDosPathNotFound when a directory on
                  // the way is missing).
  kExistingHere,  // as kExisting, but the search path is not consulted
                  // (used by Erase and Rename, which must not act on a file
                  // found elsewhere).
  kCreate,        // a file to create or overwrite: the directory must exist;
                  // the result is the existing file (its stored name) or the
                  // new name in lower case. An existing directory of that
                  // name is kInvalidArgument, kDosAccessDenied.
  kDirectory,     // an existing directory; a bare name is relative to the
                  // current directory, not the default one.
};

struct DriveMapping {
  char letter = 'C';  // upper case
  std::string root;   // absolute host directory
};

// Parts of a DOS file name, each as written, so that
// drive + dir + base + ext == the name.
struct DosPathParts {
  std::string drive;  // "C:" or empty
  std::string dir;    // up to and including the last separator, or empty
  std::string base;   // file name without extension
  std::string ext;    // from the last "." of the file name on ("." for "x."),
                      // empty when there is none; "." and ".." have none
};

DosPathParts SplitDosPath(std::string_view path);
// True when the file name part has a "." (a trailing "." counts: "x." says
// explicitly that there is no extension).
bool HasExtension(std::string_view path);
// `path` plus `ext` (".dbf" or "dbf") unless the file name already has an
// extension or the path names no file (empty, or ending in a separator).
std::string AddDefaultExtension(std::string_view path, std::string_view ext);
// True when `name` matches the DOS wildcard `pattern`: "?" one character,
// "*" any run; a pattern ending in ".*" also matches the name without it
// ("W3*.*" matches "W3AB"), so "*.*" and "*" match everything. Letters
// compare without regard to case (a-z only).
bool MatchDosWildcard(std::string_view pattern, std::string_view name);

class DosPaths {
 public:
  // An instance with no drives: every lookup fails until Configure().
  DosPaths() = default;

  // The program-wide instance. The first call configures it from the
  // environment (InitFromEnvironment); if that fails, every lookup through
  // it returns that error until a later InitProcess()/Configure succeeds.
  static DosPaths& Process();
  // (Re)configures the program-wide instance from the environment. Call it
  // at start-up to report a malformed QNB_DRIVES before anything else.
  static Status InitProcess();

  // Parses a QNB_DRIVES value without touching the file system. Errors
  // (kInvalidArgument, naming the item): an item without "=", a letter
  // that is not one ASCII letter, a relative or empty directory, a letter
  // given twice, no item at all.
  static Result<std::vector<DriveMapping>> ParseDriveMapping(std::string_view value);

  // Sets the drives from a QNB_DRIVES value; every directory must exist.
  // Resets the per-drive current directories to the roots and clears the
  // default directory and search path. On error nothing changes.
  Status Configure(std::string_view drives_value);
  Status Configure(const std::vector<DriveMapping>& drives);
  // Configure(getenv("QNB_DRIVES")); unset or blank means "C=/".
  Status InitFromEnvironment();

  bool configured() const { return !drives_.empty(); }
  // The mapping in configuration order, roots as real paths.
  std::vector<DriveMapping> drives() const;

  // ---- Current drive and directory ----

  // Upper-case letter of the current drive; 0 when not configured.
  char CurrentDrive() const;
  // The current directory as a DOS path, "C:\" or "C:\vkt\adat" (the case
  // of the names as stored); empty when not configured.
  std::string CurrentDir() const;
  // The `CD` service. "X:" alone makes drive X current (in its own current
  // directory); "X:\dir", "\dir" and relative names change to that
  // directory, making its drive current. The process's real directory
  // changes with it. An empty path changes nothing and succeeds. Errors:
  // those of Resolve(kDirectory); the process directory is left as it was.
  Status ChangeDir(std::string_view dos_path);

  // ---- Default directory and search path ----

  // SET DEFAULT: an existing directory (resolved now); empty clears it.
  Status SetDefault(std::string_view dos_dir);
  // The default directory as a DOS path; empty when none is set.
  std::string Default() const;
  // SET PATH: directories separated by ";" or ",", each resolved now and
  // required to exist; an empty text clears it. On error nothing changes.
  Status SetSearchPath(std::string_view dos_dirs);
  // The search path directories as DOS paths.
  std::vector<std::string> SearchPath() const;
  // Start-up step for the work directory: makes `dos_dir` the current
  // directory, the default directory and the only search path directory.
  Status SetWorkDirectory(std::string_view dos_dir);

  // ---- Resolution ----

  // The host path for a DOS name (rules in the file comment). Error
  // messages name the DOS path; Error::file holds it too.
  Result<std::string> Resolve(std::string_view dos_path, ResolveMode mode) const;
  // As Resolve, but a name found before is returned without touching the
  // disk. REQUIRES: when the caller's use of the path fails because the
  // entry is gone (IsGone), it calls Forget(host) and, when that dropped
  // something, resolves once more.
  Result<std::string> ResolveCached(std::string_view dos_path, ResolveMode mode) const;
  // True for the error of a use of a path whose entry (or a directory on the
  // way) is not there: kNotFound with kDosFileNotFound or kDosPathNotFound.
  static bool IsGone(const Status& s);
  // Drops what is remembered of `host` (a path resolved by this instance),
  // of everything under it and of the directories leading to it, so that
  // the next resolution reads them from the disk. True when anything was
  // dropped.
  bool Forget(std::string_view host);
  // Enters `host`, a file the caller has just created, among the names
  // found (when its directory has been listed and has no entry of that name
  // in another case).
  void NoteCreated(std::string_view host);
  // The DOS path ("C:\vkt\adat\x.dbf") of a host path inside a drive
  // (existing or not; symbolic links of existing parts resolved). Outside
  // every drive: kNotFound, kDosPathNotFound.
  Result<std::string> HostToDos(std::string_view host_path) const;
  // A host path for messages: the resolved file when there is one, else the
  // path it would be created as, else the DOS text itself.
  std::string ToHostForDisplay(std::string_view dos_path) const;

  // ---- File services ----

  // True when an existing file (not a directory) resolves, as for
  // ResolveMode::kExisting (search path included). Resolution errors other
  // than "not found" (ambiguous names, links leaving the drive, bad
  // syntax) are returned as errors.
  Result<bool> Exists(std::string_view dos_path) const;
  // Deletes a file (not through the search path). Missing: kNotFound,
  // kDosFileNotFound; a directory or no permission: kDosAccessDenied.
  Status Erase(std::string_view dos_path);
  // Renames a file, also into another directory of the same drive. The
  // target must not exist in any case (kIo, kDosFileExists); a target on
  // another drive is kInvalidArgument, kDosNotSameDevice. The new name is
  // lower case like every new file.
  Status Rename(std::string_view from, std::string_view to);
  // Names (as stored) of the files in a directory matching a DOS wildcard:
  // "*.dbf", "C:\vkt\adat\W3*.*". A pattern without a directory lists the
  // default directory; a pattern that is only a directory lists all its
  // files. Directories are not listed. Sorted by name without regard to
  // case. A missing directory is kNotFound, kDosPathNotFound.
  Result<std::vector<std::string>> List(std::string_view dos_pattern) const;
  // Creates a directory (its parent must exist); an existing file or
  // directory of that name is kIo, kDosAccessDenied.
  Status MakeDir(std::string_view dos_path);

 private:
  struct Drive {
    char letter;
    std::string root;  // real path, no trailing "/" unless it is "/"
    std::string cwd;   // real path inside root: the drive's current directory
  };
  struct Located {
    int drive;        // index into drives_
    std::string cwd;  // host directory
  };
  struct Found {
    std::string host;
    int drive = -1;
    bool exists = false;
  };
  // A name found in a directory.
  struct Entry {
    std::string stored;     // the name as stored
    bool examined = false;  // the fields below are known
    bool is_dir = false;    // (where it leads, for a link)
    bool is_link = false;
    std::string real;  // its real path (where a link leads)
  };
  // The names found in one directory, by their case-folded form.
  using DirNames = std::map<std::string, Entry>;
  // One resolution's use of the names found.
  struct Pass {
    bool trust_final = false;  // the final entry is not examined again
    bool used_cache = false;   // something came from what was found before
    std::string stale;         // set when that proved out of date
  };

  Located Locate() const;
  void Sync();
  int FindDrive(char letter) const;
  // The drive holding a real host path: the current drive when it does,
  // else the one with the longest root; -1 outside every drive.
  int DriveOfHost(std::string_view real) const;
  int LongestRoot(std::string_view real) const;
  std::string ToDosOf(int drive, std::string_view real) const;
  // The resolution proper: once, and once more from the disk when what was
  // found before proved out of date.
  Result<Found> ResolveFound(std::string_view dos_path, ResolveMode mode,
                             bool trust_final = false) const;
  Result<Found> ResolveOnce(std::string_view dos_path, ResolveMode mode, Pass& pass) const;
  Result<Found> Walk(int drive, const std::vector<std::string>& comps, ResolveMode mode,
                     std::string_view dos_path, Pass& pass) const;
  Result<Found> ResolveIn(const std::string& dir, int drive, std::string_view name,
                          ResolveMode mode, std::string_view dos_path, bool last, Pass& pass) const;
  // Enters the names of a directory listing that have no case twin, with
  // what the listing says they are (`kinds`, one per name); drops the names
  // found before that are no longer there.
  void Learn(const std::string& dir, const std::vector<std::string>& names,
             const std::vector<EntryKind>& kinds) const;
  // Drops the entries at `host` (and with `leading`, those of the
  // directories leading to it) and every directory at or below it.
  bool Drop(std::string_view host, bool leading) const;

  std::vector<Drive> drives_;
  int current_ = 0;          // last known current drive
  std::string default_dir_;  // host real path; empty: none
  int default_drive_ = -1;
  std::vector<std::pair<int, std::string>> search_;  // (drive, host real path)
  Status init_error_;  // the program-wide instance's failed initialisation
  // Names found, by host directory (its real path).
  mutable std::map<std::string, DirNames> found_;
};

}  // namespace qnb::data
