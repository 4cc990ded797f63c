// Sequential scans of a table file in large blocks, bypassing the work areas:
// the fast path for substring searches over a whole table.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "data/dbf.h"
#include "data/status.h"

namespace qnb::data {

class TableScanner {
 public:
  // Opens the table shared for reading. Errors as DbfTable::Open.
  static Result<TableScanner> Open(const std::string& host_path);

  const DbfTable& table() const { return *table_; }

  // Calls fn(recno, record) for records start+1 .. count in order, reading
  // about `block_bytes` at a time; fn returns false to stop. The count is
  // re-read first, so records appended by others are included.
  Status ForEach(uint32_t start, const std::function<bool(uint32_t, std::string_view)>& fn);

  // The first live (not deleted) record after `start` whose field `field`
  // (0-based) contains `needle`; with `fold` letters a-z are compared as
  // upper case on both sides. A match never runs past the field. Returns the
  // record count + 1 when no record matches.
  Result<uint32_t> FindContaining(int field, std::string_view needle, uint32_t start, bool fold);
  // Every such record after `start`, in order, in one pass over the file:
  // fn(recno) for each, until it returns false. The record count is read
  // once, at the start.
  Status ForEachContaining(int field, std::string_view needle, uint32_t start, bool fold,
                           const std::function<bool(uint32_t)>& fn);

  static constexpr size_t kBlockBytes = 1 << 20;

 private:
  std::unique_ptr<DbfTable> table_;
};

}  // namespace qnb::data
