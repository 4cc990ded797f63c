/*
 * Finds, in the text of /proc/self/mountinfo, the mount a path lies on, and turns the options that
 * matter to stations on several machines into sentences. MountOf splits the text into lines and
 * parses each into a MountEntry, with escapes decoded and both option lists joined. It keeps the
 * longest mount point that holds the path, and MountOptionProblems then looks only at that entry's
 * options.
 */
#include "installation/mount_options.h"

#include <algorithm>

namespace qnb::tools {
namespace {

// The kernel writes a blank, tab, newline and backslash of a path as \ooo.
std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Only a backslash followed by three octal digits is decoded: "\040" gives 4*8 = 32, a blank.
    // Any other backslash is copied as it stands.
    if (s[i] == '\\' && i + 3 < s.size() &&
        std::all_of(s.begin() + long(i) + 1, s.begin() + long(i) + 4,
                    [](char c) { return c >= '0' && c <= '7'; })) {
      out += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Empty fields are dropped, so "a,,b" gives two fields and an empty text gives none.
std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at <= s.size()) {
    size_t end = s.find(sep, at);
    if (end == std::string_view::npos) end = s.size();
    if (end > at) out.emplace_back(s.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// True when `dir` (a mount point) holds `path`.
bool Holds(const std::string& dir, const std::string& path) {
  // The root holds every absolute path. Any other mount point must be followed by "/" or the end,
  // so "/mnt" holds "/mnt" and "/mnt/a" but not "/mnt2".
  if (dir == "/") return !path.empty() && path[0] == '/';
  return path.compare(0, dir.size(), dir) == 0 &&
         (path.size() == dir.size() || path[dir.size()] == '/');
}

// One line: ID PARENT MAJ:MIN ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - TYPE
// SOURCE SUPEROPTIONS.
std::optional<MountEntry> ParseLine(std::string_view line) {
  std::vector<std::string> f = Split(line, ' ');
  auto dash = std::find(f.begin(), f.end(), "-");
  // At least six fields must come before the "-" separator, with a type and a source after it; the
  // super options may be missing.
  if (f.size() < 6 || dash == f.end() || dash - f.begin() < 6 || f.end() - dash < 3)
    return std::nullopt;
  MountEntry m;
  m.mount_point = Unescape(f[4]);
  m.fs_type = dash[1];
  m.source = Unescape(dash[2]);
  m.options = Split(f[5], ',');
  if (f.end() - dash >= 4)
    for (std::string& o : Split(dash[3], ',')) m.options.push_back(std::move(o));
  return m;
}

bool Has(const MountEntry& m, std::string_view option) {
  return std::find(m.options.begin(), m.options.end(), option) != m.options.end();
}

}  // namespace

std::optional<MountEntry> MountOf(std::string_view mountinfo, const std::string& real_path) {
  std::optional<MountEntry> best;
  for (const std::string& line : Split(mountinfo, '\n')) {
    std::optional<MountEntry> m = ParseLine(line);
    if (!m || !Holds(m->mount_point, real_path)) continue;
    // With >=, a later line on the same point replaces an earlier one, as the later mount hides
    // it.
    if (!best || m->mount_point.size() >= best->mount_point.size()) best = std::move(m);
  }
  return best;
}

std::vector<std::string> MountOptionProblems(const MountEntry& m) {
  std::vector<std::string> out;
  const std::string on = "the " + m.fs_type + " mount " + m.source + " on " + m.mount_point;
  const std::string local =
      ": byte-range locks stay on this machine and do not exclude the stations of other "
      "machines, which would take the same numbers and overwrite each other's stock";
  // All local-lock options found go into one sentence, while soft and softerr each give their own;
  // other file system types give no problems.
  if (m.fs_type == "nfs" || m.fs_type == "nfs4") {
    std::string locals;
    for (const char* o : {"nolock", "local_lock=all", "local_lock=posix"})
      if (Has(m, o)) locals += (locals.empty() ? "" : ", ") + std::string(o);
    if (!locals.empty()) out.push_back(on + " has " + locals + local);
    for (const char* o : {"soft", "softerr"})
      if (Has(m, o))
        out.push_back(on + " has " + o +
                      ": a slow server can fail a write halfway or lose it (mount it hard)");
    if (Has(m, "nocto"))
      out.push_back(on + " has nocto: a directory listing may miss another station's new "
                         "posting journal");
  } else if (m.fs_type == "cifs" || m.fs_type == "smb3") {
    if (Has(m, "nobrl")) out.push_back(on + " has nobrl" + local);
    if (Has(m, "cache=loose"))
      out.push_back(on + " has cache=loose: reads may come from a cache that another "
                         "machine's writes do not reach (mount it with cache=strict)");
  }
  return out;
}

}  // namespace qnb::tools
