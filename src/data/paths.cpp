/*
 * Maps DOS-style file names (drive letter, either slash, case-insensitive a-z) onto host paths
 * below the directories configured as drive roots. DosPaths keeps the drives with their real roots
 * and remembered directories, a default directory, a search path, and found_, a cache of directory
 * listings keyed by folded name. ResolveFound runs ResolveOnce, which parses the name, picks the
 * drive and starting directory and folds "." and "..". It then goes through Walk to ResolveIn, one
 * component at a time, and retries once after dropping cached names found to have gone. Erase,
 * Rename, List and MakeDir resolve first, act on the host, then update the cache.
 */
#include "data/paths.h"

#include <errno.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "data/file_io.h"
#include "data/lock_contract.h"
#include "data/value.h"

namespace qnb::data {

namespace {

bool IsSep(char c) {
  return c == '\\' || c == '/';
}

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Only a-z is folded; every other byte, including those above 127, must match exactly.
char FoldChar(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

bool FoldEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldChar(a[i]) != FoldChar(b[i])) return false;
  }
  return true;
}

// The key a name is found by: a-z folded to upper case.
std::string FoldName(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = FoldChar(c);
  return r;
}

std::string_view TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

// The Error carries both a portable kind and the DOS error code the caller reports.
Error PathError(ErrorKind kind, int dos_code, std::string message, std::string_view file) {
  Error e = MakeError(kind, std::move(message), std::string(file));
  e.dos_code = dos_code;
  return e;
}

// An error from the error number of a failed call on `host`.
Error SysError(int err, const std::string& what, const std::string& host, std::string_view dos) {
  // The message names the host path, while the error itself names the DOS name. ENOENT maps to
  // file not found, ENOTDIR to path not found, permission-like errors to access denied, EEXIST and
  // ENOTEMPTY to file exists, and anything else to general failure.
  std::string msg = what + " " + host + ": " + std::strerror(err);
  if (err == ENOENT) return PathError(ErrorKind::kNotFound, kDosFileNotFound, msg, dos);
  if (err == ENOTDIR) return PathError(ErrorKind::kNotFound, kDosPathNotFound, msg, dos);
  if (err == EACCES || err == EPERM || err == EISDIR || err == EROFS || err == EBUSY) {
    return PathError(ErrorKind::kIo, kDosAccessDenied, msg, dos);
  }
  if (err == EEXIST || err == ENOTEMPTY) {
    return PathError(ErrorKind::kIo, kDosFileExists, msg, dos);
  }
  return PathError(ErrorKind::kIo, kDosGeneralFailure, msg, dos);
}

// True when the real path `p` is `root` or lies below it.
bool Inside(std::string_view p, std::string_view root) {
  // Every absolute path lies inside "/", and the separator test below would wrongly demand a
  // second slash after it.
  if (root == "/") return !p.empty() && p[0] == '/';
  if (p.size() < root.size() || p.compare(0, root.size(), root) != 0) return false;
  // The prefix must end at a component boundary. With root "/srv/c", the path "/srv/cdata" is
  // outside, but "/srv/c/data" is inside.
  return p.size() == root.size() || p[root.size()] == '/';
}

std::string Join(const std::string& dir, std::string_view name) {
  std::string r = dir;
  // No second slash is added after the root: Join("/", "a") gives "/a".
  if (r.empty() || r.back() != '/') r += '/';
  r += name;
  return r;
}

FileSystem& Fs() {
  return FileSystem::Process();
}

bool RealPath(const std::string& p, std::string* out) {
  return Fs().RealPath(p, out) == 0;
}

// stat (following links) or lstat; false when the path cannot be examined.
bool StatPath(const std::string& p, bool follow_links, FileInfo* info) {
  return Fs().Stat(p, follow_links, info) == 0;
}

std::string GetCwd() {
  char buf[PATH_MAX];
  // An empty string means the process directory is unknown; callers then fall back to a drive's
  // root or stored path.
  if (!getcwd(buf, sizeof buf)) return {};
  return buf;
}

// Every entry name of `dir` but "." and "..", and in `kinds`, when given,
// what the listing says each one is. A missing directory is kNotFound,
// kDosPathNotFound.
Result<std::vector<std::string>> ReadNames(const std::string& dir, std::string_view dos,
                                           std::vector<EntryKind>* kinds = nullptr) {
  std::vector<std::string> names;
  std::vector<EntryKind> unused;
  if (int err = Fs().ListDirKinds(dir, &names, kinds ? kinds : &unused)) {
    // A missing directory is path not found here, where SysError would call ENOENT file not found.
    if (err == ENOENT || err == ENOTDIR) {
      return PathError(ErrorKind::kNotFound, kDosPathNotFound, "path not found", dos);
    }
    return SysError(err, "cannot read directory", dir, dos);
  }
  return names;
}

// Names of `names` equal to `name` without regard to case (a-z only), sorted.
std::vector<std::string> Matching(const std::vector<std::string>& names, std::string_view name) {
  std::vector<std::string> found;
  for (const std::string& n : names) {
    if (FoldEquals(n, name)) found.push_back(n);
  }
  // Sorting makes the first two names in an ambiguity report the same on every call.
  std::sort(found.begin(), found.end());
  return found;
}

// Names in `dir` equal to `name` without regard to case (a-z only), sorted.
Result<std::vector<std::string>> FindEntries(const std::string& dir, std::string_view name,
                                             std::string_view dos) {
  auto names = ReadNames(dir, dos);
  if (!names.ok()) {
    // A directory that may be passed but not read (mode 711, common above
    // home directories): only the name as written can be found there.
    FileInfo st;
    // StatPath with false does not follow a link, so a dangling link still counts as present.
    if (names.error().dos_code == kDosAccessDenied && StatPath(Join(dir, name), false, &st)) {
      return std::vector<std::string>{std::string(name)};
    }
    return names.status();
  }
  return Matching(*names, name);
}

// The non-empty components of a host path.
std::vector<std::string> SplitHost(std::string_view p) {
  std::vector<std::string> comps;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    // Empty components are skipped: "/a//b/" gives {"a", "b"}.
    if (j > i) comps.emplace_back(p.substr(i, j - i));
    i = j + 1;
  }
  return comps;
}

// Lower-case a-z only: the stored name of every new file and directory.
std::string NewName(std::string_view name) {
  return AsciiLower(name);
}

// A DOS name taken apart. `comps` keep "." and ".." for the caller to fold.
struct ParsedDos {
  char letter = 0;  // upper-case drive letter, 0 when none was given
  bool absolute = false;
  bool trailing_sep = false;
  bool bare = false;  // no drive, no separator, not "." or ".."
  std::string rest;   // the text after the drive
  std::vector<std::string> comps;
};

// DOS ignores trailing dots of a name ("ARUTOR." is "ARUTOR").
std::string StripTrailingDots(std::string_view c) {
  // A name made only of dots is kept whole, so "." and ".." still reach the folding in
  // ResolveOnce.
  if (c.find_first_not_of('.') == std::string_view::npos) return std::string(c);
  while (!c.empty() && c.back() == '.') c.remove_suffix(1);
  return std::string(c);
}

Result<ParsedDos> ParseDos(std::string_view p, std::string_view dos, bool allow_wild = false) {
  ParsedDos r;
  // A prefix counts as a drive only when the second character is ':'; a non-letter before it is
  // refused rather than read as part of a name.
  if (p.size() >= 2 && p[1] == ':') {
    if (!IsAsciiLetter(p[0])) {
      return PathError(ErrorKind::kInvalidArgument, kDosPathNotFound, "invalid drive in file name",
                       dos);
    }
    r.letter = FoldChar(p[0]);
    p.remove_prefix(2);
  }
  for (char ch : p) {
    unsigned char c = static_cast<unsigned char>(ch);
    bool wild = c == '*' || c == '?';
    // Control characters show as '?' in the message. Wildcards are refused unless List asks for
    // them.
    if (c < 32 || c == ':' || c == '<' || c == '>' || c == '|' || c == '"' ||
        (wild && !allow_wild)) {
      return PathError(ErrorKind::kInvalidArgument, kDosPathNotFound,
                       std::string("invalid character '") + (c < 32 ? '?' : ch) + "' in file name",
                       dos);
    }
  }
  r.rest = std::string(p);
  r.absolute = !p.empty() && IsSep(p.front());
  r.trailing_sep = !p.empty() && IsSep(p.back());
  bool has_sep = false;
  size_t i = 0;
  while (i < p.size()) {
    if (IsSep(p[i])) {
      has_sep = true;
      ++i;
      continue;
    }
    size_t j = i;
    while (j < p.size() && !IsSep(p[j])) ++j;
    // Runs of separators yield no empty components, and each component loses its trailing dots.
    r.comps.push_back(StripTrailingDots(p.substr(i, j - i)));
    i = j;
  }
  // For example, "DATA.DBF" is bare, but "C:DATA.DBF", ".\DATA.DBF" and ".." are not.
  r.bare =
      r.letter == 0 && !has_sep && r.comps.size() == 1 && r.comps[0] != "." && r.comps[0] != "..";
  return r;
}

// Wildcard match of whole strings, '?' one character, '*' any run.
bool Glob(std::string_view pat, std::string_view name) {
  // When a later character fails to match, the last '*' gives up one more character and matching
  // resumes. With "A*C" against "ABBC", the star first takes nothing, then "B", then "BB", and
  // then 'C' matches.
  size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pat.size() && pat[p] == '*') {
      star = p++;
      mark = n;
    } else if (p < pat.size() && (pat[p] == '?' || FoldChar(pat[p]) == FoldChar(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

std::string UpperLetter(char c) {
  return std::string(1, FoldChar(c));
}

}  // namespace

// ---- Helpers on names ----

DosPathParts SplitDosPath(std::string_view path) {
  // "C:\DIR\FILE.TXT" gives drive "C:", dir "\DIR\", base "FILE" and ext ".TXT". The last dot
  // decides, so "A.B.C" has base "A.B" and ext ".C".
  DosPathParts r;
  if (path.size() >= 2 && path[1] == ':' && IsAsciiLetter(path[0])) {
    r.drive = std::string(path.substr(0, 2));
    path.remove_prefix(2);
  }
  size_t last_sep = std::string_view::npos;
  for (size_t i = 0; i < path.size(); ++i) {
    if (IsSep(path[i])) last_sep = i;
  }
  if (last_sep != std::string_view::npos) {
    r.dir = std::string(path.substr(0, last_sep + 1));
    path.remove_prefix(last_sep + 1);
  }
  size_t dot = path.rfind('.');
  if (path == "." || path == ".." || dot == std::string_view::npos) {
    r.base = std::string(path);
  } else {
    r.base = std::string(path.substr(0, dot));
    r.ext = std::string(path.substr(dot));
  }
  return r;
}

bool HasExtension(std::string_view path) {
  return !SplitDosPath(path).ext.empty();
}

std::string AddDefaultExtension(std::string_view path, std::string_view ext) {
  DosPathParts parts = SplitDosPath(path);
  std::string r(path);
  // Names with an extension, directory-only names such as "C:\DIR\", and "." or ".." are returned
  // unchanged.
  if (!parts.ext.empty() || parts.base.empty() || parts.base == "." || parts.base == "..") {
    return r;
  }
  // The extension may be given with or without its dot.
  if (!ext.empty() && ext.front() != '.') r += '.';
  r += ext;
  return r;
}

bool MatchDosWildcard(std::string_view pattern, std::string_view name) {
  if (Glob(pattern, name)) return true;
  // A pattern ending in ".*" also matches names without an extension: "README" fails "*.*" but
  // matches "*".
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*") {
    return Glob(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

// ---- Configuration ----

DosPaths& DosPaths::Process() {
  // The instance is created on first use and never freed. A bad environment does not fail this
  // call; its status waits in init_error_ for ResolveOnce to report.
  static DosPaths* instance = [] {
    auto* p = new DosPaths();
    p->init_error_ = p->InitFromEnvironment();
    return p;
  }();
  return *instance;
}

Status DosPaths::InitProcess() {
  DosPaths& p = Process();
  Status s = p.InitFromEnvironment();
  p.init_error_ = s;
  return s;
}

Result<std::vector<DriveMapping>> DosPaths::ParseDriveMapping(std::string_view value) {
  std::vector<DriveMapping> out;
  auto bad = [&](std::string_view item, const std::string& why) {
    return MakeError(ErrorKind::kInvalidArgument,
                     "drive mapping item \"" + std::string(item) + "\" " + why +
                         " (expected LETTER=/absolute/directory items separated by \";\")");
  };
  size_t pos = 0;
  // Using "<=" processes the text after the last ';'. Empty items are skipped, so "C=/a;;D=/b;" is
  // accepted.
  while (pos <= value.size()) {
    size_t end = value.find(';', pos);
    if (end == std::string_view::npos) end = value.size();
    std::string_view item = TrimBlanks(value.substr(pos, end - pos));
    pos = end + 1;
    if (item.empty()) continue;
    size_t eq = item.find('=');
    if (eq == std::string_view::npos) return bad(item, "has no \"=\"");
    std::string_view letter = TrimBlanks(item.substr(0, eq));
    std::string_view dir = TrimBlanks(item.substr(eq + 1));
    if (letter.size() != 1 || !IsAsciiLetter(letter[0])) {
      return bad(item, "does not start with one drive letter");
    }
    if (dir.empty()) return bad(item, "has no directory");
    if (dir[0] != '/') return bad(item, "has a directory that is not absolute");
    DriveMapping m;
    m.letter = FoldChar(letter[0]);
    m.root = std::string(dir);
    for (const DriveMapping& o : out) {
      // m.letter is already folded, so "c" and "C" count as the same drive.
      if (o.letter == m.letter) return bad(item, "maps drive " + UpperLetter(m.letter) + ": twice");
    }
    out.push_back(std::move(m));
  }
  if (out.empty()) {
    return MakeError(ErrorKind::kInvalidArgument,
                     "drive mapping \"" + std::string(value) + "\" names no drive");
  }
  return out;
}

Status DosPaths::Configure(std::string_view drives_value) {
  auto parsed = ParseDriveMapping(drives_value);
  if (!parsed.ok()) return parsed.status();
  return Configure(*parsed);
}

Status DosPaths::Configure(const std::vector<DriveMapping>& drives) {
  // Every mapping is checked before drives_ is touched, so a failed call leaves the old
  // configuration in place.
  if (drives.empty()) return MakeError(ErrorKind::kInvalidArgument, "no drive mapped");
  std::vector<Drive> next;
  for (const DriveMapping& m : drives) {
    if (!IsAsciiLetter(m.letter)) {
      return MakeError(ErrorKind::kInvalidArgument,
                       std::string("invalid drive letter '") + m.letter + "'");
    }
    char letter = FoldChar(m.letter);
    for (const Drive& o : next) {
      if (o.letter == letter) {
        return MakeError(ErrorKind::kInvalidArgument,
                         "drive " + UpperLetter(letter) + ": mapped twice");
      }
    }
    if (m.root.empty() || m.root[0] != '/') {
      return MakeError(
          ErrorKind::kInvalidArgument,
          "drive " + UpperLetter(letter) + ": directory \"" + m.root + "\" is not absolute");
    }
    std::string real;
    FileInfo st;
    // The root is stored as its real path, so Inside can compare it with the real paths that
    // RealPath and ResolveIn produce.
    if (!RealPath(m.root, &real) || !StatPath(real, true, &st) || !st.is_directory) {
      return MakeError(ErrorKind::kNotFound, "drive " + UpperLetter(letter) + ": directory \"" +
                                                 m.root + "\" does not exist");
    }
    // Each drive's remembered directory starts at its root.
    next.push_back(Drive{letter, real, real});
  }
  drives_ = std::move(next);
  // The cache, current drive, default directory and search path all refer to the old drives, so
  // they are cleared before Sync picks the drive that holds the process directory.
  found_.clear();
  current_ = 0;
  default_dir_.clear();
  default_drive_ = -1;
  search_.clear();
  init_error_ = Status::Ok();
  Sync();
  return Status::Ok();
}

Status DosPaths::InitFromEnvironment() {
  const char* v = getenv("QNB_DRIVES");
  std::string_view value = v ? TrimBlanks(v) : std::string_view();
  // An unset or blank QNB_DRIVES maps C: to "/".
  if (value.empty()) return Configure("C=/");
  Status s = Configure(value);
  if (!s.ok()) {
    Error e = s.error();
    e.message = "QNB_DRIVES=" + std::string(value) + ": " + e.message;
    return e;
  }
  return s;
}

std::vector<DriveMapping> DosPaths::drives() const {
  std::vector<DriveMapping> r;
  for (const Drive& d : drives_) r.push_back(DriveMapping{d.letter, d.root});
  return r;
}

// ---- Current drive and directory ----

int DosPaths::FindDrive(char letter) const {
  char l = FoldChar(letter);
  for (size_t i = 0; i < drives_.size(); ++i) {
    if (drives_[i].letter == l) return int(i);
  }
  return -1;
}

int DosPaths::DriveOfHost(std::string_view real) const {
  // When roots nest, the current drive keeps a path that lies inside it; otherwise the most
  // specific root wins.
  if (size_t(current_) < drives_.size() && Inside(real, drives_[current_].root)) return current_;
  return LongestRoot(real);
}

int DosPaths::LongestRoot(std::string_view real) const {
  int best = -1;
  for (size_t i = 0; i < drives_.size(); ++i) {
    // With C=/ and D=/srv/d, the path "/srv/d/x" goes to D:, because its root is longer.
    if (Inside(real, drives_[i].root) &&
        (best < 0 || drives_[i].root.size() > drives_[best].root.size())) {
      best = int(i);
    }
  }
  return best;
}

DosPaths::Located DosPaths::Locate() const {
  if (drives_.empty()) return {-1, {}};
  std::string cwd = GetCwd();
  if (!cwd.empty()) {
    // Where roots nest, the drive last made current keeps the directory it
    // was made current in; any other directory goes to the longest root.
    if (size_t(current_) < drives_.size() && drives_[current_].cwd == cwd) {
      return {current_, cwd};
    }
    int best = LongestRoot(cwd);
    if (best >= 0) return {best, cwd};
  }
  // When the process directory cannot be read or lies outside every root, the answer is the first
  // drive at its root.
  return {0, drives_[0].root};
}

void DosPaths::Sync() {
  Located loc = Locate();
  if (loc.drive < 0) return;
  current_ = loc.drive;
  drives_[current_].cwd = loc.cwd;
}

std::string DosPaths::ToDosOf(int drive, std::string_view real) const {
  // REQUIRES: real lies inside the drive's root. With root "/srv/d", "/srv/d/data/x" gives
  // "D:\data\x"; with root "/", "/home/a" gives "C:\home\a".
  const Drive& d = drives_[drive];
  std::string r = UpperLetter(d.letter) + ":\\";
  std::string_view rel = real.substr(std::min(real.size(), d.root.size()));
  while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
  for (char c : rel) r += c == '/' ? '\\' : c;
  return r;
}

char DosPaths::CurrentDrive() const {
  Located loc = Locate();
  return loc.drive < 0 ? 0 : drives_[loc.drive].letter;
}

std::string DosPaths::CurrentDir() const {
  Located loc = Locate();
  return loc.drive < 0 ? std::string() : ToDosOf(loc.drive, loc.cwd);
}

Status DosPaths::ChangeDir(std::string_view dos_path) {
  std::string_view p = TrimBlanks(dos_path);
  // A blank name changes nothing and succeeds.
  if (p.empty()) return Status::Ok();
  if (drives_.empty()) return ResolveFound(p, ResolveMode::kDirectory).status();
  // Sync runs first, so a relative name starts from where the process actually is.
  Sync();
  std::string host;
  int drive;
  // "D:" alone makes D: current in its remembered directory, which is resolved again in case it
  // was removed.
  if (p.size() == 2 && p[1] == ':') {
    drive = IsAsciiLetter(p[0]) ? FindDrive(p[0]) : -1;
    if (drive < 0) {
      return PathError(ErrorKind::kNotFound, kDosPathNotFound,
                       "drive " + std::string(p) + " is not mapped (QNB_DRIVES)", p);
    }
    // The drive's remembered directory may have gone away since.
    auto again = ResolveFound(ToDosOf(drive, drives_[drive].cwd), ResolveMode::kDirectory);
    if (!again.ok()) return again.status();
    host = again->host;
  } else {
    auto r = ResolveFound(p, ResolveMode::kDirectory);
    if (!r.ok()) return r.status();
    host = r->host;
    drive = r->drive;
  }
  if (chdir(host.c_str()) != 0) return SysError(errno, "cannot change to directory", host, p);
  // The directory is read back after chdir, so the stored cwd is the real path even when a link
  // was followed; if that read fails, the host path is kept.
  std::string real = GetCwd();
  current_ = drive;
  drives_[drive].cwd = real.empty() ? host : real;
  return Status::Ok();
}

// ---- Default directory and search path ----

Status DosPaths::SetDefault(std::string_view dos_dir) {
  std::string_view p = TrimBlanks(dos_dir);
  if (p.empty()) {
    default_dir_.clear();
    default_drive_ = -1;
    return Status::Ok();
  }
  auto r = ResolveFound(p, ResolveMode::kDirectory);
  if (!r.ok()) return r.status();
  default_dir_ = r->host;
  default_drive_ = r->drive;
  return Status::Ok();
}

std::string DosPaths::Default() const {
  if (default_dir_.empty()) return {};
  return ToDosOf(default_drive_, default_dir_);
}

Status DosPaths::SetSearchPath(std::string_view dos_dirs) {
  std::vector<std::pair<int, std::string>> next;
  size_t pos = 0;
  while (pos <= dos_dirs.size()) {
    // Both ';' and ',' separate items. One item that does not resolve rejects the whole list and
    // leaves search_ as it was.
    size_t end = dos_dirs.find_first_of(";,", pos);
    if (end == std::string_view::npos) end = dos_dirs.size();
    std::string_view item = TrimBlanks(dos_dirs.substr(pos, end - pos));
    pos = end + 1;
    if (item.empty()) continue;
    auto r = ResolveFound(item, ResolveMode::kDirectory);
    if (!r.ok()) {
      Error e = r.error();
      e.message = "search path: " + e.message;
      return e;
    }
    next.emplace_back(r->drive, r->host);
  }
  search_ = std::move(next);
  return Status::Ok();
}

std::vector<std::string> DosPaths::SearchPath() const {
  std::vector<std::string> r;
  for (const auto& [drive, host] : search_) r.push_back(ToDosOf(drive, host));
  return r;
}

Status DosPaths::SetWorkDirectory(std::string_view dos_dir) {
  if (TrimBlanks(dos_dir).empty()) {
    return MakeError(ErrorKind::kInvalidArgument, "work directory not given");
  }
  // When ChangeDir fails, the default directory and search path keep their old values.
  QNB_RETURN_IF_ERROR(ChangeDir(dos_dir));
  default_dir_ = drives_[current_].cwd;
  default_drive_ = current_;
  // The work directory becomes the only directory searched.
  search_ = {{current_, default_dir_}};
  return Status::Ok();
}

// ---- Resolution ----

void DosPaths::Learn(const std::string& dir, const std::vector<std::string>& names,
                     const std::vector<EntryKind>& kinds) const {
  // Names whose folded key occurs more than once in a listing are never cached. ResolveIn then
  // lists the directory again on each lookup and reports the clash.
  std::map<std::string, int> count;
  for (const std::string& n : names) ++count[FoldName(n)];
  std::set<std::string_view> present(names.begin(), names.end());
  DirNames& known = found_[dir];
  // Cached names the new listing no longer holds are removed. Names still present keep whatever
  // they learned before.
  for (auto it = known.begin(); it != known.end();) {
    if (!present.count(it->second.stored)) {
      it = known.erase(it);
    } else {
      ++it;
    }
  }
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& n = names[i];
    std::string key = FoldName(n);
    if (count[key] != 1 || known.count(key)) continue;
    Entry& e = known[key];
    e.stored = n;
    // A plain file or directory the listing names is examined already: it
    // is what it is, and its real path is the directory's plus its name.
    // A link, or an entry the listing does not describe, is examined when
    // first used.
    EntryKind kind = i < kinds.size() ? kinds[i] : EntryKind::kUnknown;
    if (kind == EntryKind::kRegular || kind == EntryKind::kDirectory) {
      e.examined = true;
      e.is_dir = kind == EntryKind::kDirectory;
      e.is_link = false;
      e.real = Join(dir, n);
    }
  }
}

// Cached directories at or below host are always removed. With leading, entries on the way to host
// (host itself or its ancestors, by stored or real path) go too; without it, only the entry for
// host itself. Returns whether anything was removed.
bool DosPaths::Drop(std::string_view host, bool leading) const {
  bool any = false;
  for (auto d = found_.begin(); d != found_.end();) {
    if (Inside(d->first, host)) {
      d = found_.erase(d);
      any = true;
      continue;
    }
    for (auto e = d->second.begin(); e != d->second.end();) {
      std::string p = Join(d->first, e->second.stored);
      bool hit = leading ? Inside(host, p) || (e->second.examined && Inside(host, e->second.real))
                         : p == host;
      if (hit) {
        e = d->second.erase(e);
        any = true;
      } else {
        ++e;
      }
    }
    ++d;
  }
  return any;
}

bool DosPaths::Forget(std::string_view host) {
  return Drop(host, /*leading=*/true);
}

void DosPaths::NoteCreated(std::string_view host) {
  // A name with no slash or a trailing slash has no parent and name to record.
  size_t slash = host.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == host.size()) return;
  // A file created directly under "/" has "/" as its parent, not "".
  std::string dir(host.substr(0, slash == 0 ? 1 : slash));
  auto d = found_.find(dir);
  if (d == found_.end()) return;
  std::string_view name = host.substr(slash + 1);
  std::string key = FoldName(name);
  // The name is added only to a listing already cached, and it is left unexamined, so its first
  // use stats it.
  if (!d->second.count(key)) d->second[key].stored = std::string(name);
}

bool DosPaths::IsGone(const Status& s) {
  return s.kind() == ErrorKind::kNotFound &&
         (s.error().dos_code == kDosFileNotFound || s.error().dos_code == kDosPathNotFound);
}

Result<DosPaths::Found> DosPaths::ResolveIn(const std::string& dir, int drive,
                                            std::string_view name, ResolveMode mode,
                                            std::string_view dos, bool last, Pass& pass) const {
  const std::string& root = drives_[drive].root;
  bool want_dir = mode == ResolveMode::kDirectory;
  auto not_found = [&]() -> Result<Found> {
    // For kCreate, a missing name yields the lower-case path to create, with exists false.
    if (mode == ResolveMode::kCreate) return Found{Join(dir, NewName(name)), drive, false};
    if (want_dir) return PathError(ErrorKind::kNotFound, kDosPathNotFound, "path not found", dos);
    return PathError(ErrorKind::kNotFound, kDosFileNotFound, "file not found", dos);
  };

  std::string key = FoldName(name);
  Entry* entry = nullptr;
  Entry unkept;  // a name found where the directory cannot be listed
  bool listed = false;
  if (auto d = found_.find(dir); d != found_.end()) {
    if (auto e = d->second.find(key); e != d->second.end()) entry = &e->second;
  }
  if (!entry) {
    listed = true;
    std::vector<EntryKind> kinds;
    auto names = ReadNames(dir, dos, &kinds);
    if (!names.ok()) {
      // A directory that vanished after cached names led to it is marked stale, so ResolveFound
      // drops those names and tries again.
      if (pass.used_cache && IsGone(names.status())) pass.stale = dir;
      // A directory that may be passed but not read (mode 711, common above
      // home directories): only the name as written can be found there.
      FileInfo st;
      if (names.error().dos_code != kDosAccessDenied || !StatPath(Join(dir, name), false, &st))
        return names.status();
      unkept.stored = std::string(name);
      entry = &unkept;
    } else {
      std::vector<std::string> matches = Matching(*names, name);
      if (matches.size() > 1) {
        return PathError(ErrorKind::kCorrupt, kDosInvalidData,
                         "two entries whose names differ only by case: " + Join(dir, matches[0]) +
                             " and " + Join(dir, matches[1]),
                         dos);
      }
      Learn(dir, *names, kinds);
      if (matches.empty()) return not_found();
      // The key matched exactly one name, so Learn has cached it; the line below covers a slot
      // without a stored name.
      entry = &found_[dir][key];
      if (entry->stored.empty()) entry->stored = matches[0];
    }
  } else {
    pass.used_cache = true;
  }

  std::string p = Join(dir, entry->stored);
  // The final component is examined on every call unless the caller trusts the cache: it is the
  // file about to be used and may have changed. Intermediate directories trust what was examined
  // before.
  if (!entry->examined || (last && !pass.trust_final)) {
    FileInfo st;
    if (int err = Fs().Stat(p, /*follow_links=*/false, &st)) {
      // Only an entry that came from the cache is marked stale, since listing again could not
      // change a fresh result.
      if (!listed && (err == ENOENT || err == ENOTDIR)) pass.stale = p;
      return SysError(err, "cannot examine", p, dos);
    }
    std::string real = p;
    bool is_link = st.is_link;
    // A link is followed to its real target, which must exist. A dangling link is refused and
    // stays unexamined, so the next call looks at it again.
    if (is_link && (!RealPath(p, &real) || !StatPath(real, true, &st))) {
      entry->examined = false;
      return PathError(ErrorKind::kInvalidArgument, kDosAccessDenied,
                       "symbolic link " + p + " leads nowhere", dos);
    }
    entry->examined = true;
    entry->is_link = is_link;
    entry->is_dir = st.is_directory;
    entry->real = real;
  }
  // A link may not lead outside its drive's root, so a name on one drive never reaches files
  // outside that drive.
  if (entry->is_link && !Inside(entry->real, root)) {
    return PathError(ErrorKind::kInvalidArgument, kDosAccessDenied,
                     "symbolic link " + p + " leads to " + entry->real + ", outside drive " +
                         UpperLetter(drives_[drive].letter) + ": (" + root + ")",
                     dos);
  }
  bool is_dir = entry->is_dir;
  if (want_dir) {
    if (!is_dir)
      return PathError(ErrorKind::kNotFound, kDosPathNotFound, "not a directory: " + p, dos);
    return Found{entry->real, drive, true};
  }
  if (is_dir) {
    // A directory where a file is wanted is access denied either way. For kCreate it is
    // kInvalidArgument rather than kNotFound, so the caller does not go on to create it.
    ErrorKind kind =
        mode == ResolveMode::kCreate ? ErrorKind::kInvalidArgument : ErrorKind::kNotFound;
    return PathError(kind, kDosAccessDenied, "is a directory: " + p, dos);
  }
  // A file is returned under its path in dir, even when it is a link; directories are returned by
  // their real path.
  return Found{p, drive, true};
}

Result<DosPaths::Found> DosPaths::Walk(int drive, const std::vector<std::string>& comps,
                                       ResolveMode mode, std::string_view dos, Pass& pass) const {
  // Each directory's real path becomes the base for the next component, so links on the way are
  // followed. No components means the drive root itself.
  std::string cur = drives_[drive].root;
  for (size_t i = 0; i < comps.size(); ++i) {
    bool last = i + 1 == comps.size();
    auto step =
        ResolveIn(cur, drive, comps[i], last ? mode : ResolveMode::kDirectory, dos, last, pass);
    if (!step.ok()) return step.status();
    if (last) return step;
    cur = step->host;
  }
  return Found{cur, drive, true};  // the root itself (kDirectory only)
}

Result<DosPaths::Found> DosPaths::ResolveFound(std::string_view dos_path, ResolveMode mode,
                                               bool trust_final) const {
  Pass pass;
  pass.trust_final = trust_final;
  auto r = ResolveOnce(dos_path, mode, pass);
  // The retry happens at most once, with a fresh Pass, after the names leading to the stale path
  // are dropped.
  if (pass.stale.empty()) return r;
  // Something found before has gone: drop the names leading to it and read
  // them again.
  Drop(pass.stale, /*leading=*/true);
  Pass again;
  again.trust_final = trust_final;
  return ResolveOnce(dos_path, mode, again);
}

Result<DosPaths::Found> DosPaths::ResolveOnce(std::string_view dos_path, ResolveMode mode,
                                              Pass& pass) const {
  std::string_view p = TrimBlanks(dos_path);
  if (drives_.empty()) {
    // Without drives, the error from configuring the process is reported instead of a generic one.
    if (!init_error_.ok()) return init_error_.error();
    return PathError(ErrorKind::kInvalidArgument, kDosPathNotFound, "no drive mapped (QNB_DRIVES)",
                     p);
  }
  bool file_mode = mode != ResolveMode::kDirectory;
  if (p.empty() && file_mode) {
    return PathError(ErrorKind::kInvalidArgument, kDosFileNotFound, "empty file name", p);
  }
  auto parsed = ParseDos(p, p);
  if (!parsed.ok()) return parsed.status();
  // The process directory only matters to a name without drive or root,
  // or to a bare file name while no default directory is set.
  bool in_default = parsed->bare && file_mode && !default_dir_.empty();
  Located loc =
      (parsed->letter && parsed->absolute) || in_default ? Located{current_, {}} : Locate();
  int drive = loc.drive;
  if (parsed->letter) {
    drive = FindDrive(parsed->letter);
    if (drive < 0) {
      return PathError(ErrorKind::kNotFound, kDosPathNotFound,
                       "drive " + UpperLetter(parsed->letter) + ": is not mapped (QNB_DRIVES)", p);
    }
  }

  if (parsed->bare && file_mode) {
    const std::string& name = parsed->comps[0];
    const std::string& dir = in_default ? default_dir_ : loc.cwd;
    int dir_drive = in_default ? default_drive_ : loc.drive;
    auto r = ResolveIn(dir, dir_drive, name, mode, p, true, pass);
    // A bare name not found in its directory is looked up in each search path directory, but only
    // for kExisting and only after kNotFound. Any other error, or a stale cache, ends the search.
    if (r.ok() || !pass.stale.empty() || mode != ResolveMode::kExisting ||
        r.error().kind != ErrorKind::kNotFound) {
      return r;
    }
    for (const auto& [sdrive, sdir] : search_) {
      auto s = ResolveIn(sdir, sdrive, name, mode, p, true, pass);
      if (s.ok() || !pass.stale.empty() || s.error().kind != ErrorKind::kNotFound) return s;
    }
    return r;
  }

  // An empty name or one ending in a separator cannot name a file.
  if (file_mode && (parsed->comps.empty() || parsed->trailing_sep)) {
    return PathError(ErrorKind::kInvalidArgument, kDosAccessDenied, "names a directory, not a file",
                     p);
  }

  // Lexical folding of "." and "..", starting from the drive's current
  // directory unless the name starts at the root.
  std::vector<std::string> comps;
  if (!parsed->absolute) {
    // A relative name starts from that drive's current directory, without its root. With root
    // "/srv/d" and cwd "/srv/d/data", "..\X" gives {"data"}, then {"X"}.
    std::string_view base =
        drive == loc.drive ? std::string_view(loc.cwd) : std::string_view(drives_[drive].cwd);
    base.remove_prefix(std::min(base.size(), drives_[drive].root.size()));
    comps = SplitHost(base);
  }
  for (const std::string& c : parsed->comps) {
    if (c == ".") continue;
    if (c == "..") {
      // ".." at the root is an error, not a no-op.
      if (comps.empty()) {
        return PathError(
            ErrorKind::kInvalidArgument, kDosPathNotFound,
            "\"..\" climbs above the root of drive " + UpperLetter(drives_[drive].letter) + ":", p);
      }
      comps.pop_back();
      continue;
    }
    comps.push_back(c);
  }
  if (file_mode && comps.empty()) {
    return PathError(ErrorKind::kInvalidArgument, kDosAccessDenied, "names a directory, not a file",
                     p);
  }
  return Walk(drive, comps, mode, p, pass);
}

Result<std::string> DosPaths::Resolve(std::string_view dos_path, ResolveMode mode) const {
  auto r = ResolveFound(dos_path, mode);
  if (!r.ok()) return r.status();
  return std::move(r->host);
}

Result<std::string> DosPaths::ResolveCached(std::string_view dos_path, ResolveMode mode) const {
  // Trusting the cache skips the fresh examination of the final component.
  auto r = ResolveFound(dos_path, mode, /*trust_final=*/true);
  if (!r.ok()) return r.status();
  return std::move(r->host);
}

Result<std::string> DosPaths::HostToDos(std::string_view host_path) const {
  if (host_path.empty() || host_path[0] != '/') {
    return PathError(ErrorKind::kInvalidArgument, kDosPathNotFound, "not an absolute host path",
                     host_path);
  }
  // Lexical folding first, then the real path of the longest existing part.
  std::vector<std::string> comps;
  for (std::string& c : SplitHost(host_path)) {
    if (c == ".") continue;
    if (c == "..") {
      if (!comps.empty()) comps.pop_back();
      continue;
    }
    comps.push_back(std::move(c));
  }
  std::string real;
  size_t n = comps.size();
  // Shortens the folded path until a prefix has a real path, then appends the rest.
  // "/srv/d/data/new/x" with no "new" resolves "/srv/d/data" and adds "new/x".
  for (;; --n) {
    std::string prefix = "/";
    for (size_t k = 0; k < n; ++k) prefix = Join(prefix, comps[k]);
    if (RealPath(prefix, &real)) break;
    // Even "/" failing leaves "/" as the base.
    if (n == 0) {
      real = "/";
      break;
    }
  }
  for (size_t k = n; k < comps.size(); ++k) real = Join(real, comps[k]);
  int d = DriveOfHost(real);
  if (d < 0) {
    return PathError(ErrorKind::kNotFound, kDosPathNotFound,
                     "host path " + real + " lies outside every mapped drive", host_path);
  }
  return ToDosOf(d, real);
}

std::string DosPaths::ToHostForDisplay(std::string_view dos_path) const {
  auto r = ResolveFound(dos_path, ResolveMode::kExisting);
  if (r.ok()) return r->host;
  // A name that does not exist yet is shown where it would be created; failing both, the DOS text
  // itself is shown.
  r = ResolveFound(dos_path, ResolveMode::kCreate);
  if (r.ok()) return r->host;
  return std::string(dos_path);
}

// ---- File services ----

Result<bool> DosPaths::Exists(std::string_view dos_path) const {
  auto r = ResolveFound(dos_path, ResolveMode::kExisting);
  if (r.ok()) return true;
  // Only kNotFound means "no"; other errors such as an ambiguous name or a link leaving its drive
  // are passed on.
  if (r.error().kind == ErrorKind::kNotFound) return false;
  return r.status();
}

// A table or index another open holds (its open-mode byte, lock_contract.h)
// is neither erased nor renamed from under that user. The lock taken here
// goes with the File at the end of the call.
static Status RequireNotOpen(const std::string& host, std::string_view dos) {
  FileInfo st;
  // Paths that cannot be examined or are not regular files, and files that cannot be opened, pass.
  // The erase or rename that follows reports their problem.
  if (!StatPath(host, false, &st) || !st.is_regular) return Status::Ok();
  auto f = File::Open(host, OpenFlags::kReadWrite);
  if (!f.ok()) return Status::Ok();  // unlink/rename report what is wrong
  // Any other open holds this byte, so a busy lock means the file is in use; the lock taken here
  // is released with f.
  Status s = f->TryLock(locks::kOpenModeOffset, 1, LockMode::kExclusive);
  if (s.kind() == ErrorKind::kLockBusy) {
    Error e = MakeError(ErrorKind::kSharing, "file is in use by another user: " + std::string(dos), host);
    return e;
  }
  return Status::Ok();
}

Status DosPaths::Erase(std::string_view dos_path) {
  // kExistingHere does not look in the search path, so a bare name is erased only where it
  // resolves directly.
  auto r = ResolveFound(dos_path, ResolveMode::kExistingHere);
  if (!r.ok()) return r.status();
  QNB_RETURN_IF_ERROR(RequireNotOpen(r->host, TrimBlanks(dos_path)));
  DropKeptFile(r->host);
  if (int err = Fs().Remove(r->host))
    return SysError(err, "cannot erase", r->host, TrimBlanks(dos_path));
  // Only the entry for the erased file leaves the cache.
  Drop(r->host, /*leading=*/false);
  return Status::Ok();
}

Status DosPaths::Rename(std::string_view from, std::string_view to) {
  auto src = ResolveFound(from, ResolveMode::kExistingHere);
  if (!src.ok()) return src.status();
  auto dst = ResolveFound(to, ResolveMode::kCreate);
  if (!dst.ok()) return dst.status();
  std::string_view to_dos = TrimBlanks(to);
  if (dst->drive != src->drive) {
    return PathError(ErrorKind::kInvalidArgument, kDosNotSameDevice,
                     "cannot rename " + std::string(TrimBlanks(from)) + " to another drive",
                     to_dos);
  }
  // The rename also refuses to replace a target, so one created after this check still fails the
  // rename.
  if (dst->exists) {
    return PathError(ErrorKind::kIo, kDosFileExists, "file already exists: " + dst->host, to_dos);
  }
  QNB_RETURN_IF_ERROR(RequireNotOpen(src->host, TrimBlanks(from)));
  DropKeptFile(src->host);
  // No replacing, even when another station creates the target meanwhile.
  if (int err = Fs().Rename(src->host, dst->host, /*replace=*/false))
    return SysError(err, "cannot rename " + src->host + " to", dst->host, to_dos);
  // The old name leaves the cache, and the new one is added to its parent's cached listing.
  Drop(src->host, /*leading=*/false);
  NoteCreated(dst->host);
  return Status::Ok();
}

Result<std::vector<std::string>> DosPaths::List(std::string_view dos_pattern) const {
  std::string_view p = TrimBlanks(dos_pattern);
  auto parsed = ParseDos(p, p, /*allow_wild=*/true);
  if (!parsed.ok()) return parsed.status();
  DosPathParts parts = SplitDosPath(p);
  // Only the file name part is a pattern; an empty one matches every name.
  std::string pattern = parts.base + parts.ext;
  if (pattern.empty()) pattern = "*";
  std::string dir_text = parts.drive + parts.dir;
  if (dir_text.find_first_of("*?") != std::string::npos) {
    return PathError(ErrorKind::kInvalidArgument, kDosPathNotFound,
                     "wildcards are allowed in the file name only", p);
  }
  std::string dir;
  // With no directory given, the default directory is listed; without one, the empty name resolves
  // to the current directory.
  if (dir_text.empty() && !default_dir_.empty()) {
    dir = default_dir_;
  } else {
    auto r = ResolveFound(dir_text, ResolveMode::kDirectory);
    if (!r.ok()) return r.status();
    dir = r->host;
  }
  std::vector<EntryKind> kinds;
  auto all = ReadNames(dir, p, &kinds);
  if (!all.ok()) return all.status();
  Learn(dir, *all, kinds);
  std::vector<std::string> names;
  for (size_t i = 0; i < all->size(); ++i) {
    std::string& n = (*all)[i];
    if (!MatchDosWildcard(pattern, n)) continue;
    // A link, or an entry the listing does not describe, is examined to
    // tell a file from a directory.
    EntryKind kind = i < kinds.size() ? kinds[i] : EntryKind::kUnknown;
    // Directories are never listed. Links and undescribed entries are followed and kept only when
    // they reach something that is not a directory.
    if (kind == EntryKind::kDirectory) continue;
    FileInfo st;
    if (kind != EntryKind::kRegular && (!StatPath(Join(dir, n), true, &st) || st.is_directory))
      continue;
    names.push_back(std::move(n));
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    // Sorted by upper-cased name, with byte order breaking ties between names that differ only by
    // case.
    std::string ua = AsciiUpper(a), ub = AsciiUpper(b);
    return ua != ub ? ua < ub : a < b;
  });
  return names;
}

Status DosPaths::MakeDir(std::string_view dos_path) {
  std::string_view p = TrimBlanks(dos_path);
  while (p.size() > 1 && IsSep(p.back()) && !(p.size() == 3 && p[1] == ':')) p.remove_suffix(1);
  DosPathParts parts = SplitDosPath(p);
  std::string name = StripTrailingDots(parts.base + parts.ext);
  if (name.empty() || name == "." || name == "..") {
    return PathError(ErrorKind::kInvalidArgument, kDosAccessDenied, "no directory name", p);
  }
  auto parsed = ParseDos(p, p);
  if (!parsed.ok()) return parsed.status();
  auto parent = ResolveFound(parts.drive + parts.dir, ResolveMode::kDirectory);
  if (!parent.ok()) return parent.status();
  // A name that exists in any case is refused; the new directory is created under its lower-case
  // name.
  auto matches = FindEntries(parent->host, name, p);
  if (!matches.ok()) return matches.status();
  if (!matches->empty()) {
    return PathError(ErrorKind::kIo, kDosAccessDenied,
                     "already exists: " + Join(parent->host, (*matches)[0]), p);
  }
  std::string host = Join(parent->host, NewName(name));
  if (int err = Fs().MakeDir(host)) return SysError(err, "cannot make directory", host, p);
  NoteCreated(host);
  return Status::Ok();
}

}  // namespace qnb::data
