// Whether a byte-range lock that another process holds on a file of a
// directory keeps this process out, through the program's own file layer.
//
// The probe creates a scratch file in the directory (qnb_lock_<pid>.tmp, a
// name no table or index has, so no station ever locks it), forks a second
// process that opens the file on its own and takes exclusive locks on the
// ranges the stations use (lock_contract.h):
//
//   | held by the second process             | tried here                     |
//   |----------------------------------------|--------------------------------|
//   | 1,000,000,000, length 1e9 (FLOCK)      | record 1's byte, exclusive     |
//   | 2,100,000,000, length 1 (open mode)    | the same byte, shared          |
//   | 0xFFFFFFFF, length 1 (index, flag 0x10)| the same byte, shared          |
//
// Each try must be refused as busy, and the byte must show as locked
// elsewhere. The ranges are the real ones, so a server that refuses or
// mishandles offsets past 2 GiB or at 4 GiB - 1 is caught as well.
//
// The second process is always killed and waited for, and the scratch file
// removed, before the probe returns, whatever it found; should this process
// die first, the second one sees its pipe close and ends by itself.
// On a single machine the probe cannot see locks that stay on the client
// (NFS nolock, SMB nobrl): those are mount options (mount_options.h).
#pragma once

#include <string>
#include <vector>

namespace qnb::tools {

// How long the probe waits for the second process to report its locks
// (a lock call to an unreachable lock service can block).
inline constexpr int kLockProbeAnswerMs = 20000;

// Probes `dir` (a host directory). Returns one line per problem, each
// beginning with `label` (empty: the locks exclude).
// REQUIRES: the process has no other threads (it forks).
std::vector<std::string> ProbeLocks(const std::string& dir, const std::string& label);

}  // namespace qnb::tools
