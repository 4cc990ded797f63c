// The byte-range locks that stations and the installation's other programs
// agree on. Locks lie far past the data, so they never block reading the real
// bytes. This header is the only place these numbers are written.
//
// | Lock                  | File  | Range                          | Mode                  |
// |-----------------------|-------|--------------------------------|-----------------------|
// | record n              | .dbf  | 1,000,000,000 + n, length 1     | exclusive             |
// | whole file (FLOCK)    | .dbf  | 1,000,000,000, length 1e9       | exclusive             |
// | append/header update  | .dbf  | 1,000,000,000, length 1         | exclusive, short      |
// | index update          | .ntx  | 1,000,000,000, length 1         | excl. writer / shared reader |
// |   (header flag 0x10)  | .ntx  | 0xFFFFFFFF, length 1            |                       |
// | open mode             | .dbf  | 2,100,000,000, length 1         | shared / exclusive    |
// |   (indexes too)       | .ntx  | 2,100,000,000, length 1         | shared while open,    |
// |                       |       |                                 | exclusive to replace  |
#pragma once

#include <cstdint>

namespace qnb::data::locks {

constexpr uint64_t kRecordBase = 1000000000ULL;
constexpr uint64_t RecordLockOffset(uint32_t recno) { return kRecordBase + recno; }
constexpr uint64_t kFileLockOffset = kRecordBase;
constexpr uint64_t kFileLockLength = 1000000000ULL;
constexpr uint64_t kAppendLockOffset = kRecordBase;  // the byte of "record 0"
constexpr uint64_t kIndexLockOffset = kRecordBase;
constexpr uint64_t kIndexLockOffsetAlt = 0xFFFFFFFFULL;  // index header flag 0x10
constexpr uint64_t kOpenModeOffset = 2100000000ULL;

// How long the engine itself waits for the short append and index locks
// before it reports the lock as busy (no caller retries those).
constexpr int kShortLockWaitMs = 2000;

}  // namespace qnb::data::locks
