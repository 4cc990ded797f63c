// Integrity check of a table and its indexes, used by the admin tool and by
// tests after concurrent runs: every live record exactly once in every
// index, keys equal to their expressions, order right, free list sound, the
// header's record count matching the file size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/progress.h"
#include "data/status.h"

namespace qnb::data {

struct CheckReport {
  uint32_t records = 0;
  std::vector<std::string> problems;  // empty when everything is sound
};

// Checks `host_table` and each index in `host_indexes` (host paths). The
// returned Status is an error only when a file cannot be read at all; what
// is wrong inside the files goes to report->problems. `progress` (may be
// empty) hears of the records compared, out of the record count times the
// number of indexes.
Status CheckTableAndIndexes(const std::string& host_table,
                            const std::vector<std::string>& host_indexes, CheckReport* report,
                            const ProgressFn& progress = {});

}  // namespace qnb::data
