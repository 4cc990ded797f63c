#include "data/scan.h"

#include <string.h>

#include <algorithm>
#include <cstring>

namespace qnb::data {

Result<TableScanner> TableScanner::Open(const std::string& host_path) {
  auto t = DbfTable::Open(host_path, ShareMode::kShared);
  if (!t.ok()) return t.status();
  TableScanner s;
  s.table_ = std::move(t.value());
  return s;
}

Status TableScanner::ForEach(uint32_t start,
                             const std::function<bool(uint32_t, std::string_view)>& fn) {
  auto count = table_->RefreshCount();
  if (!count.ok()) return count.status();
  const uint32_t reclen = table_->record_length();
  const uint32_t per_block = std::max<uint32_t>(1, uint32_t(kBlockBytes / reclen));
  std::string buf;
  for (uint32_t r = start + 1; r <= *count;) {
    uint32_t got = 0;
    QNB_RETURN_IF_ERROR(table_->ReadBlock(r, per_block, &buf, &got));
    if (got == 0) break;
    for (uint32_t i = 0; i < got; ++i)
      if (!fn(r + i, std::string_view(buf.data() + size_t(i) * reclen, reclen))) return Status::Ok();
    r += got;
  }
  return Status::Ok();
}

namespace {

void FoldAscii(char* p, size_t n) {
  auto* u = reinterpret_cast<unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = u[i];
    u[i] = uint8_t(c - 'a') < 26u ? uint8_t(c - 32) : c;
  }
}

}  // namespace

Result<uint32_t> TableScanner::FindContaining(int field, std::string_view needle, uint32_t start,
                                              bool fold) {
  uint32_t found = 0;
  QNB_RETURN_IF_ERROR(ForEachContaining(field, needle, start, fold, [&](uint32_t recno) {
    found = recno;
    return false;
  }));
  if (found != 0) return found;
  return table_->record_count() + 1;
}

Status TableScanner::ForEachContaining(int field, std::string_view needle, uint32_t start,
                                       bool fold, const std::function<bool(uint32_t)>& fn) {
  auto count = table_->RefreshCount();
  if (!count.ok()) return count.status();
  if (field < 0 || size_t(field) >= table_->fields().size())
    return MakeError(ErrorKind::kInvalidArgument, "no such field", table_->path());
  const DbfField& f = table_->fields()[size_t(field)];
  std::string pat(needle);
  if (fold) FoldAscii(pat.data(), pat.size());
  if (pat.size() > f.len) return Status::Ok();
  const uint32_t reclen = table_->record_length();
  const size_t flen = f.len;
  const uint32_t per_block = std::max<uint32_t>(1, uint32_t(kBlockBytes / reclen));
  std::string buf;    // the records, when the file cannot be mapped
  std::string names;  // the field of each record of a block, one after the other
  for (uint32_t r = start + 1; r <= *count;) {
    MappedBytes mapped;
    std::string_view block;
    QNB_RETURN_IF_ERROR(
        table_->ViewBlock(r, std::min(per_block, *count - r + 1), &buf, &mapped, &block));
    const size_t got = block.size() / reclen;
    if (got == 0) break;
    auto live = [&](size_t rec) { return block[rec * reclen] != '*'; };
    if (pat.empty()) {  // every live record holds the empty text
      for (size_t rec = 0; rec < got; ++rec)
        if (live(rec) && !fn(r + uint32_t(rec))) return Status::Ok();
      r += uint32_t(got);
      continue;
    }
    // Only the field is searched: copied (and folded) out of each record,
    // the fields of the block side by side, then one memmem over them. A hit
    // that runs into the next record's field resumes one byte on; a hit in a
    // deleted record, or a match, resumes at the next record.
    names.resize(got * flen);
    for (size_t rec = 0; rec < got; ++rec)
      std::memcpy(names.data() + rec * flen, block.data() + rec * reclen + f.offset, flen);
    if (fold) FoldAscii(names.data(), names.size());
    const char* base = names.data();
    size_t pos = 0;
    while (pos + pat.size() <= names.size()) {
      const void* hit = memmem(base + pos, names.size() - pos, pat.data(), pat.size());
      if (!hit) break;
      const size_t at = size_t(static_cast<const char*>(hit) - base);
      const size_t rec = at / flen;
      if (at % flen + pat.size() > flen) {
        pos = at + 1;
        continue;
      }
      if (live(rec) && !fn(r + uint32_t(rec))) return Status::Ok();
      pos = (rec + 1) * flen;
    }
    r += uint32_t(got);
  }
  return Status::Ok();
}

}  // namespace qnb::data
