// The mount a directory lies on, and what its options mean for stations on
// several machines.
//
// A byte-range lock excludes the programs of other machines only when the
// client sends it to the server. An NFS mount with nolock or local_lock=all
// or local_lock=posix, and an SMB mount with nobrl, keep fcntl locks on the
// client: they still exclude the processes of the same machine, so no test
// run on one machine can see the difference. The options themselves say it,
// as the kernel lists them in /proc/self/mountinfo.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qnb::tools {

struct MountEntry {
  std::string mount_point;  // escapes (\040 ...) decoded
  std::string fs_type;      // "nfs", "nfs4", "cifs", "smb3", "ext4" ...
  std::string source;       // "server:/export", "//server/share" ...
  // The per-mount options and the file system's own options, in that
  // order, comma separated.
  std::vector<std::string> options;
};

// The entry of `mountinfo` (the text of /proc/self/mountinfo) whose mount
// point is the longest one holding `real_path` (an absolute path without
// symbolic links); of two mounts on one point the later one, which hides
// the earlier. nullopt when no line parses or none holds the path.
std::optional<MountEntry> MountOf(std::string_view mountinfo, const std::string& real_path);

// What is wrong with `m` for tables shared by stations on several machines,
// one sentence each (empty: nothing, also for a local file system):
//   nfs/nfs4: nolock, local_lock=all|posix (locks stay on this machine),
//             soft or softerr (a slow server can fail a write halfway),
//             nocto (a listing may miss another station's new file);
//   cifs/smb3: nobrl (locks stay on this machine), cache=loose (reads
//             from a cache another machine's writes do not reach).
std::vector<std::string> MountOptionProblems(const MountEntry& m);

}  // namespace qnb::tools
