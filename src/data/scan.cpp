#include "data/scan.h"

#include <string.h>

#include <algorithm>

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
  auto count = table_->RefreshCount();
  if (!count.ok()) return count.status();
  if (field < 0 || size_t(field) >= table_->fields().size())
    return MakeError(ErrorKind::kInvalidArgument, "no such field", table_->path());
  const DbfField& f = table_->fields()[size_t(field)];
  std::string pat(needle);
  if (fold) FoldAscii(pat.data(), pat.size());
  if (pat.size() > f.len) return *count + 1;
  const uint32_t reclen = table_->record_length();
  const uint32_t per_block = std::max<uint32_t>(1, uint32_t(kBlockBytes / reclen));
  std::string buf;
  for (uint32_t r = start + 1; r <= *count;) {
    uint32_t got = 0;
    QNB_RETURN_IF_ERROR(table_->ReadBlock(r, per_block, &buf, &got));
    if (got == 0) break;
    if (fold) FoldAscii(buf.data(), buf.size());
    // One memmem over the whole block; a hit outside the field (or in a
    // deleted record) resumes the search just after it.
    const char* base = buf.data();
    size_t pos = 0;
    while (pos + pat.size() <= buf.size()) {
      const void* hit = pat.empty() ? base + pos
                                    : memmem(base + pos, buf.size() - pos, pat.data(), pat.size());
      if (!hit) break;
      size_t at = size_t(static_cast<const char*>(hit) - base);
      size_t rec = at / reclen;
      size_t in_rec = at % reclen;
      if (in_rec >= f.offset && in_rec + pat.size() <= f.offset + f.len &&
          base[rec * reclen] != '*')
        return r + uint32_t(rec);
      // Skip ahead: past this record's field when the hit lies beyond it.
      size_t next = at + 1;
      if (in_rec + pat.size() > f.offset + f.len || base[rec * reclen] == '*')
        next = std::max(next, (rec + 1) * reclen + f.offset);
      else if (in_rec < f.offset)
        next = std::max(next, rec * reclen + f.offset);
      pos = next;
    }
    r += got;
  }
  return *count + 1;
}

}  // namespace qnb::data
