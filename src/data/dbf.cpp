/*
 * Reads, creates and edits dBASE III tables through one open file handle. Open takes the open-mode
 * lock, then ReadHeader checks the header and field descriptors. Records are then read, cached,
 * written and appended by number, each at header length + (number − 1) × record length. GetField
 * and PutField convert between one field's bytes and a Value. The record, file, append and
 * held-record locks share two lists, record_locks_ and held_, with held_ kept inside
 * record_locks_. Under exclusive use the lock calls change only that bookkeeping, and records read
 * or written are cached in kept_, which writes, Zap and Pack keep in step with the file.
 */
#include "data/dbf.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "data/bytes.h"
#include "data/clock.h"
#include "data/lock_contract.h"

namespace qnb::data {

namespace {

constexpr size_t kHeaderSize = 32;
constexpr size_t kDescriptorSize = 32;
constexpr size_t kFirstRead = 4096;  // what an open reads first: header and descriptors
constexpr char kTerminator = 0x0D;
constexpr char kEof = 0x1A;

// Trims, cuts to 10 characters and upper-cases, in that order, so "  cust_name_long " becomes
// "CUST_NAME_"; Create compares these keys to find repeated names.
std::string FieldKey(std::string_view name) { return AsciiUpper(AllTrim(name).substr(0, 10)); }

// The clamp keeps a year before 1900 at 0 and one after 2155 at 255 instead of letting it wrap in
// the byte.
void DateBytes(unsigned char* p) {
  int y, m, d;
  YmdFromJdn(DbfToday(), &y, &m, &d);
  p[0] = uint8_t(std::clamp(y - 1900, 0, 255));
  p[1] = uint8_t(m);
  p[2] = uint8_t(d);
}

}  // namespace

// The program clock's day number, which DateBytes turns into year, month and day through
// YmdFromJdn.
int32_t DbfToday() { return Clock::Instance().Today(); }

// No caller is left to hear of a failed release; the system drops the
// locks with the file's handle, which goes next.
DbfTable::~DbfTable() { (void)Close(); }

// Releases the lock sets in one of three ways, then clears the lock bookkeeping and closes the
// file whatever the releases returned. The status is the first release failure, or ok.
Status DbfTable::Close() {
  Status first;
  // A handle kept open for the next open of the table (held_locks.h) keeps
  // its open-mode lock alone: the other locks go now, one by one.
  const auto& mode = open_lock_.ranges();
  // Only a single open-mode range, in a mode the file agrees to keep, qualifies; otherwise every
  // lock is given up.
  const bool keep = mode.size() == 1 && file_.KeepOnClose(mode[0].mode);
  if (keep) {
    first = locks_.ReleaseAll();
    open_lock_.Drop();
  } else if (file_.LocksEndWithClose()) {
    // The close itself drops them, at once and in one call.
    locks_.Drop();
    open_lock_.Drop();
  } else {
    first = locks_.ReleaseAll();
    Status s = open_lock_.ReleaseAll();
    // A failed open-mode release is reported only when releasing the other locks succeeded.
    if (first.ok()) first = s;
  }
  record_locks_.clear();
  held_.clear();
  file_locked_ = false;
  file_.Close();
  return first;
}

// A failure after the table is built destroys it, and its destructor closes the file and releases
// the open-mode lock taken here.
Result<std::unique_ptr<DbfTable>> DbfTable::Open(const std::string& host_path, ShareMode mode) {
  std::optional<LockMode> kept;
  auto f = File::OpenKept(host_path, OpenFlags::kReadWrite, &kept);
  // Any failure other than kNotFound retries for reading only, so a file that refuses a read-write
  // open can still open; a missing file fails at once.
  if (!f.ok() && f.error().kind != ErrorKind::kNotFound)
    f = File::OpenKept(host_path, OpenFlags::kReadOnly, &kept);
  if (!f.ok()) return f.error();
  // new rather than make_unique, because the constructor is private.
  std::unique_ptr<DbfTable> t(new DbfTable());
  t->file_ = std::move(f.value());
  // The lock sets attach to the table's own File member, only after the handle has been moved into
  // it.
  t->open_lock_.Attach(&t->file_);
  t->locks_.Attach(&t->file_);
  t->mode_ = mode;
  // A shared lock on the open-mode byte lets shared opens coexist but blocks an exclusive one; an
  // exclusive lock blocks every other open.
  LockMode lm = mode == ShareMode::kExclusive ? LockMode::kExclusive : LockMode::kShared;
  // A kept handle that already holds the wanted mode is adopted, so that Close accounts for it. A
  // kept handle in the other mode still goes through Acquire.
  if (kept == lm) t->open_lock_.Adopt(locks::kOpenModeOffset, 1, lm);
  Status s = kept == lm ? Status::Ok() : t->open_lock_.Acquire(locks::kOpenModeOffset, 1, lm);
  if (!s.ok()) {
    // An exclusive open is refused by any other user, a shared one only by an exclusive user,
    // hence the two messages.
    if (s.kind() == ErrorKind::kLockBusy) {
      Error e = MakeError(ErrorKind::kSharing,
                          mode == ShareMode::kExclusive ? "table is in use by another user"
                                                        : "table is in exclusive use by another user",
                          host_path);
      return e;
    }
    return s.error();
  }
  QNB_RETURN_IF_ERROR(t->ReadHeader());
  return t;
}

// Validates the header, then walks the descriptors from byte 32 to the 0x0D terminator, giving
// each field its offset in the record. It then checks that the fields add up to the record length
// and that the count fits the file. Every rejection is kCorrupt with the file position at fault.
Status DbfTable::ReadHeader() {
  const std::string& p = file_.path();
  // The header before the size: another process appends the record before
  // it raises the count, so a size read after the count always covers it.
  // One read takes the field descriptors with the header as a rule (they
  // never change while the file is open).
  unsigned char first[kFirstRead];
  const unsigned char* h = first;
  size_t got = 0;
  QNB_RETURN_IF_ERROR(file_.ReadSome(0, first, kFirstRead, &got));
  auto size = file_.Size();
  if (!size.ok()) return size.status();
  // The file must hold at least the 32-byte header and one more byte.
  if (got < kHeaderSize || *size < kHeaderSize + 1)
    return MakeError(ErrorKind::kCorrupt, "table header is truncated", p, int64_t(got));
  version_ = h[0];
  // Only the low three bits are compared, so a version byte of 0x83 passes like 0x03.
  if ((version_ & 0x07) != 0x03)
    return MakeError(ErrorKind::kCorrupt, "not a dBASE III table (version byte)", p, 0);
  count_ = LoadLe32(h + 4);
  header_length_ = LoadLe16(h + 8);
  record_length_ = LoadLe16(h + 10);
  // At least 65 bytes, for the header, one descriptor and the terminator; a header longer than the
  // file is refused.
  if (header_length_ < kHeaderSize + kDescriptorSize + 1 || header_length_ > *size)
    return MakeError(ErrorKind::kCorrupt, "table header length is out of range", p, 8);
  // At least two bytes: the flag byte and one field byte.
  if (record_length_ < 2)
    return MakeError(ErrorKind::kCorrupt, "table record length is out of range", p, 10);
  std::string desc;
  // When the first read returned all 4096 bytes, headers of up to 126 fields (32 + 126 × 32 + 1 =
  // 4065) come from it; longer ones are read again from byte 32.
  if (header_length_ <= got) {
    desc.assign(reinterpret_cast<const char*>(first) + kHeaderSize, header_length_ - kHeaderSize);
  } else {
    desc.assign(header_length_ - kHeaderSize, '\0');
    QNB_RETURN_IF_ERROR(file_.ReadAt(kHeaderSize, desc.data(), desc.size()));
  }
  fields_.clear();
  uint32_t offset = 1;
  size_t pos = 0;
  bool terminated = false;
  // A slot starting with the terminator ends the walk. Fewer than 32 bytes left breaks out without
  // one, which is refused below.
  while (pos < desc.size()) {
    if (desc[pos] == kTerminator) {
      terminated = true;
      break;
    }
    if (pos + kDescriptorSize > desc.size()) break;
    const unsigned char* d = reinterpret_cast<const unsigned char*>(desc.data() + pos);
    DbfField f;
    size_t n = 0;
    while (n < 11 && d[n] != 0) ++n;
    // Up to 11 bytes, stopping at the first NUL, upper-cased so FieldIndex can compare against
    // upper case.
    f.name = AsciiUpper(std::string(reinterpret_cast<const char*>(d), n));
    f.type = char(d[11]);
    if (f.type >= 'a' && f.type <= 'z') f.type = char(f.type - 'a' + 'A');
    // This descriptor's position in the file, used in errors: +11 points at the type byte, +16 at
    // the length.
    int64_t at = int64_t(kHeaderSize + pos);
    if (f.name.empty())
      return MakeError(ErrorKind::kCorrupt, "field descriptor without a name", p, at);
    switch (f.type) {
      // Character fields read bytes 16 and 17 as one 16-bit little-endian length, so they have no
      // decimals and may be wider than 255.
      case 'C':
        f.len = LoadLe16(d + 16);
        f.dec = 0;
        break;
      case 'N':
      case 'D':
      case 'L':
      case 'M':
        f.len = d[16];
        f.dec = d[17];
        break;
      default:
        return MakeError(ErrorKind::kCorrupt,
                         std::string("field ") + f.name + " has unknown type '" + f.type + "'", p, at + 11);
    }
    if (f.len == 0)
      return MakeError(ErrorKind::kCorrupt, "field " + f.name + " has length 0", p, at + 16);
    // A numeric field is at most 20 wide, and with decimals it needs two places more than the
    // decimals: N 5.3 passes (3 + 2 = 5), N 4.3 is refused.
    if (f.type == 'N' && (f.len > 20 || (f.dec > 0 && f.dec + 2 > f.len)))
      return MakeError(ErrorKind::kCorrupt, "numeric field " + f.name + " has a bad width", p, at + 16);
    if (f.type == 'D' && f.len != 8)
      return MakeError(ErrorKind::kCorrupt, "date field " + f.name + " is not 8 wide", p, at + 16);
    // Offsets start at 1, past the flag byte: C 10 then N 5 get offsets 1 and 11, and offset ends
    // at 16, which must equal the record length.
    f.offset = offset;
    offset += f.len;
    fields_.push_back(std::move(f));
    pos += kDescriptorSize;
  }
  if (!terminated)
    return MakeError(ErrorKind::kCorrupt, "field descriptors are not terminated", p,
                     int64_t(kHeaderSize + pos));
  if (fields_.empty()) return MakeError(ErrorKind::kCorrupt, "table has no fields", p, 32);
  if (offset != record_length_)
    return MakeError(ErrorKind::kCorrupt,
                     "record length " + std::to_string(record_length_) +
                         " does not match the fields (" + std::to_string(offset) + ")",
                     p, 10);
  // 64-bit arithmetic, so count × length cannot overflow. The trailing 0x1A is optional, so the
  // size may equal need exactly.
  uint64_t need = uint64_t(header_length_) + uint64_t(count_) * record_length_;
  if (need > *size)
    return MakeError(ErrorKind::kCorrupt,
                     "record count " + std::to_string(count_) + " goes beyond the end of the file",
                     p, 4);
  return Status::Ok();
}

// Validates and normalises every spec and builds the descriptors and header in memory, and only
// then opens, locks, empties and writes the file in one write. A table with a memo field also gets
// an empty memo file beside it.
Status DbfTable::Create(const std::string& host_path, const std::vector<FieldSpec>& specs) {
  if (specs.empty()) return MakeError(ErrorKind::kInvalidArgument, "a table needs fields", host_path);
  // 1024 fields keep the header length within 16 bits: 32 + 1024 × 32 + 1 = 32801.
  if (specs.size() > 1024)
    return MakeError(ErrorKind::kInvalidArgument, "too many fields", host_path);
  std::string desc;
  uint32_t reclen = 1;
  bool memo = false;
  std::vector<std::string> seen;
  for (const FieldSpec& s : specs) {
    std::string name = FieldKey(s.name);
    // Types are upper-cased, and D, L and M get fixed widths whatever the spec says: a spec "d"
    // 3.2 becomes D 8.0.
    char type = s.type >= 'a' && s.type <= 'z' ? char(s.type - 'a' + 'A') : s.type;
    int len = s.len, dec = s.dec;
    if (type == 'D') len = 8, dec = 0;
    if (type == 'L') len = 1, dec = 0;
    if (type == 'M') len = 10, dec = 0, memo = true;
    // Repeats are checked on the FieldKey form, so "name" and " NAME" collide.
    if (name.empty() || std::find(seen.begin(), seen.end(), name) != seen.end())
      return MakeError(ErrorKind::kInvalidArgument, "field name empty or repeated: " + s.name, host_path);
    seen.push_back(name);
    // The same width rules ReadHeader applies; any other type fails here.
    bool ok = (type == 'C' && len >= 1 && len <= 65535) ||
              (type == 'N' && len >= 1 && len <= 20 && dec >= 0 && (dec == 0 || dec + 2 <= len)) ||
              type == 'D' || type == 'L' || type == 'M';
    if (!ok)
      return MakeError(ErrorKind::kInvalidArgument,
                       "bad definition of field " + name + " (" + type + " " + std::to_string(len) +
                           "." + std::to_string(dec) + ")",
                       host_path);
    // Zero-filled, so the name of at most 10 bytes is NUL-padded and the reserved bytes stay zero.
    unsigned char d[kDescriptorSize] = {};
    std::memcpy(d, name.data(), name.size());
    d[11] = uint8_t(type);
    if (type == 'C') {
      // The high byte of the 16-bit length lands where other types keep decimals, as ReadHeader
      // expects.
      StoreLe16(d + 16, uint16_t(len));
    } else {
      d[16] = uint8_t(len);
      d[17] = uint8_t(dec);
    }
    desc.append(reinterpret_cast<char*>(d), kDescriptorSize);
    // reclen started at 1 for the flag byte.
    reclen += uint32_t(len);
  }
  if (reclen > 65535) return MakeError(ErrorKind::kInvalidArgument, "record too long", host_path);
  desc.push_back(kTerminator);
  // Header, descriptors and terminator: two fields give 32 + 64 + 1 = 97.
  size_t hdrlen = kHeaderSize + desc.size();
  unsigned char h[kHeaderSize] = {};
  h[0] = memo ? 0x83 : 0x03;
  DateBytes(h + 1);
  StoreLe32(h + 4, 0);
  StoreLe16(h + 8, uint16_t(hdrlen));
  StoreLe16(h + 10, uint16_t(reclen));

  auto f = File::Open(host_path, OpenFlags::kCreate);
  if (!f.ok()) return f.status();
  // Replacing a table another open holds would pull it from under that user.
  Status s = f->TryLock(locks::kOpenModeOffset, 1, LockMode::kExclusive);
  // The old file is emptied only after this lock is had, so a busy table's contents stay as they
  // were.
  if (!s.ok()) {
    if (s.kind() == ErrorKind::kLockBusy)
      return MakeError(ErrorKind::kSharing, "table is in use and cannot be replaced", host_path);
    return s;
  }
  QNB_RETURN_IF_ERROR(f->Truncate(0));
  std::string out(reinterpret_cast<char*>(h), kHeaderSize);
  out += desc;
  // An empty table: header, descriptors, terminator and end-of-file byte, with no records.
  out.push_back(kEof);
  QNB_RETURN_IF_ERROR(f->WriteAt(0, out.data(), out.size()));
  if (memo) {
    // An empty memo file: next free block 1, one 512-byte header block.
    std::string dbt = host_path;
    // A dot before the last slash belongs to a directory and is ignored, so "data.v2/cust" becomes
    // "data.v2/cust.dbt".
    size_t dot = dbt.find_last_of('.');
    size_t slash = dbt.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = dbt.size();
    // Upper case follows the old extension's first letter: "CUST.DBF" gives "CUST.DBT", while
    // "cust.dbf" or a path without an extension gives ".dbt".
    bool upper = dot + 1 < dbt.size() && dbt[dot + 1] >= 'A' && dbt[dot + 1] <= 'Z';
    dbt = dbt.substr(0, dot) + (upper ? ".DBT" : ".dbt");
    // The memo file is opened with kTruncate and without the open-mode lock.
    auto m = File::Open(dbt, OpenFlags::kTruncate);
    if (!m.ok()) return m.status();
    std::string block(512, '\0');
    block[0] = 1;
    QNB_RETURN_IF_ERROR(m->WriteAt(0, block.data(), block.size()));
  }
  return Status::Ok();
}

// Built on demand from fields_ and rebuilt whenever its size differs from that of fields_.
const std::vector<FieldInfo>& DbfTable::field_infos() const {
  if (field_infos_.size() != fields_.size()) {
    field_infos_.clear();
    for (const DbfField& f : fields_) field_infos_.push_back({f.name, f.type, f.len, f.dec});
  }
  return field_infos_;
}

// Trims spaces, keeps at most 10 characters and upper-cases only the key, since stored names are
// upper case already. The first equal name wins: "  cust " finds CUST and "customernumber" finds
// CUSTOMERNU.
int DbfTable::FieldIndex(std::string_view name) const {
  // FieldKey(name) compared in place: every key evaluation asks this.
  size_t b = 0, e = name.size();
  while (e > b && name[e - 1] == ' ') --e;
  while (b < e && name[b] == ' ') ++b;
  const std::string_view key = name.substr(b, std::min<size_t>(e - b, 10));
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
  for (size_t i = 0; i < fields_.size(); ++i) {
    const std::string& f = fields_[i].name;
    // Lengths are compared first, so most names are rejected before any byte is compared.
    if (f.size() != key.size()) continue;
    size_t j = 0;
    while (j < key.size() && upper(key[j]) == f[j]) ++j;
    if (j == key.size()) return int(i);
  }
  return -1;
}

// On a shared table, re-reads the four count bytes at header offset 4 into count_.
Result<uint32_t> DbfTable::RefreshCount() {
  // Under exclusive use the count we hold is the file's: only we append.
  if (mode_ == ShareMode::kExclusive) return count_;
  unsigned char b[4];
  QNB_RETURN_IF_ERROR(file_.ReadAt(4, b, 4));
  count_ = LoadLe32(b);
  return count_;
}

// Bounds come from count_ as last read, so a record another process appended is out of range until
// RefreshCount.
Status DbfTable::ReadRecord(uint32_t recno, std::string* rec) const {
  if (recno < 1 || recno > count_)
    return MakeError(ErrorKind::kInvalidArgument, "record " + std::to_string(recno) + " out of range",
                     file_.path());
  if (mode_ == ShareMode::kExclusive) {
    if (auto it = kept_.find(recno); it != kept_.end()) {
      *rec = it->second;
      return Status::Ok();
    }
  }
  // With a 97-byte header and 16-byte records, record 3 starts at 97 + 2 × 16 = 129.
  rec->resize(record_length_);
  QNB_RETURN_IF_ERROR(file_.ReadAt(uint64_t(header_length_) + uint64_t(recno - 1) * record_length_,
                                   rec->data(), record_length_));
  // Keep caches only under exclusive use and does nothing otherwise.
  Keep(recno, *rec);
  return Status::Ok();
}

void DbfTable::Keep(uint32_t recno, std::string_view rec) const {
  if (mode_ != ShareMode::kExclusive) return;
  // A full cache takes a new record only after forgetting every record, while replacing a record
  // already kept never empties it.
  if (kept_.size() >= kMaxKeptRecords && !kept_.count(recno)) kept_.clear();
  kept_[recno] = std::string(rec);
}

// A first record outside 1..count gives an empty buffer and ok, not an error.
Status DbfTable::ReadBlock(uint32_t first, uint32_t n, std::string* buf, uint32_t* got) const {
  *got = 0;
  if (first < 1 || first > count_) {
    buf->clear();
    return Status::Ok();
  }
  // Clamped to the last known record: with count 100, first 95 and n 10, six records are read.
  n = std::min<uint32_t>(n, count_ - first + 1);
  buf->resize(size_t(n) * record_length_);
  size_t read = 0;
  QNB_RETURN_IF_ERROR(file_.ReadSome(uint64_t(header_length_) + uint64_t(first - 1) * record_length_,
                                     buf->data(), buf->size(), &read));
  *got = uint32_t(read / record_length_);
  buf->resize(size_t(*got) * record_length_);
  return Status::Ok();
}

Status DbfTable::ViewBlock(uint32_t first, uint32_t n, std::string* buf, MappedBytes* mapping,
                           std::string_view* out) const {
  *out = {};
  *mapping = MappedBytes();
  if (first < 1 || first > count_) return Status::Ok();
  n = std::min<uint32_t>(n, count_ - first + 1);
  const uint64_t offset = uint64_t(header_length_) + uint64_t(first - 1) * record_length_;
  // No map descriptor, a file shorter than the records, or a failed mapping all fall back to
  // ReadBlock.
  if (file_.MapFd() >= 0) {
    // Only what the file holds: a count beyond its end is read (and found
    // short) the ordinary way, never touched through the mapping.
    auto size = file_.Size();
    if (!size.ok()) return size.status();
    if (*size >= offset + uint64_t(n) * record_length_) {
      MappedBytes m(file_, offset, size_t(n) * record_length_);
      if (m.ok()) {
        *mapping = std::move(m);
        *out = mapping->bytes();
        return Status::Ok();
      }
    }
  }
  uint32_t got = 0;
  QNB_RETURN_IF_ERROR(ReadBlock(first, n, buf, &got));
  *out = std::string_view(*buf).substr(0, size_t(got) * record_length_);
  return Status::Ok();
}

bool DbfTable::MayWrite(uint32_t recno) const {
  // Held records count as locked because held_ stays inside record_locks_.
  return mode_ == ShareMode::kExclusive || file_locked_ ||
         std::find(record_locks_.begin(), record_locks_.end(), recno) != record_locks_.end();
}

Status DbfTable::StampDate() {
  // stamped_ is set only after the write succeeded, so a failed stamp is tried again at the next
  // write.
  if (stamped_) return Status::Ok();
  unsigned char d[3];
  DateBytes(d);
  QNB_RETURN_IF_ERROR(file_.WriteAt(1, d, 3));
  stamped_ = true;
  return Status::Ok();
}

// Checks run in order (writable, length, range, lock), and each failure returns before the file is
// touched.
Status DbfTable::WriteRecord(uint32_t recno, std::string_view rec) {
  if (!file_.writable())
    return MakeError(ErrorKind::kReadOnly, "table is read-only", file_.path());
  if (rec.size() != record_length_)
    return MakeError(ErrorKind::kInvalidArgument, "record of the wrong length", file_.path());
  if (recno < 1 || recno > count_)
    return MakeError(ErrorKind::kInvalidArgument, "record " + std::to_string(recno) + " out of range",
                     file_.path());
  if (!MayWrite(recno))
    return MakeError(ErrorKind::kNotLocked,
                     "record " + std::to_string(recno) + " written without its lock", file_.path());
  kept_.erase(recno);  // a write that fails leaves the record unknown
  QNB_RETURN_IF_ERROR(file_.WriteAt(uint64_t(header_length_) + uint64_t(recno - 1) * record_length_,
                                    rec.data(), rec.size()));
  Keep(recno, rec);
  // A failed stamp is this call's result even though the record itself was written.
  return StampDate();
}

// count_ changes only after the header write succeeded.
Status DbfTable::WriteCount(uint32_t count) {
  unsigned char h[4];
  StoreLe32(h, count);
  QNB_RETURN_IF_ERROR(file_.WriteAt(4, h, 4));
  count_ = count;
  return Status::Ok();
}

Result<uint32_t> DbfTable::AppendRecord(std::string_view rec, bool lock_new) {
  if (!file_.writable())
    return MakeError(ErrorKind::kReadOnly, "table is read-only", file_.path());
  if (rec.size() != record_length_)
    return MakeError(ErrorKind::kInvalidArgument, "record of the wrong length", file_.path());
  // The file lock, when this handle holds it, covers the append byte
  // already: nobody else appends meanwhile, and the byte is not taken and
  // given back again (which would also have to put the file lock back
  // over it).
  const bool shared = mode_ != ShareMode::kExclusive;
  const bool take = shared && !file_locked_;
  if (take) {
    Status s = locks_.AcquireWait(locks::kAppendLockOffset, 1, LockMode::kExclusive,
                                  locks::kShortLockWaitMs);
    if (!s.ok()) return s.error();
  }
  // On the way out of the append; when the append failed that error is the
  // one the caller hears of.
  auto release = [&] {
    if (take) (void)locks_.Release(locks::kAppendLockOffset, 1);
  };
  // Under exclusive use nobody else appends: the count we hold is right.
  // Shared, others may have appended before our lock was granted.
  auto count = shared ? RefreshCount() : Result<uint32_t>(count_);
  if (!count.ok()) {
    release();
    return count.error();
  }
  // The new record goes where the previous end-of-file byte sat, and is written together with a
  // new 0x1A before the count is raised.
  uint32_t recno = *count + 1;
  if (lock_new) {
    // LockRecord also releases this table's other non-held record locks. On failure nothing has
    // been written.
    Status l = LockRecord(recno);
    if (!l.ok()) {
      release();
      return l.error();
    }
  }
  std::string out(rec);
  out.push_back(kEof);
  // A failed write leaves no stale copy of recno in the cache; it is kept again only after
  // success.
  kept_.erase(recno);
  Status s = file_.WriteAt(uint64_t(header_length_) + uint64_t(recno - 1) * record_length_,
                           out.data(), out.size());
  if (s.ok()) Keep(recno, rec);
  // The count and the date stamp are written only while every earlier step succeeded.
  if (s.ok()) s = WriteCount(recno);
  if (s.ok()) s = StampDate();
  // A release that fails leaves the caller holding what it does not think
  // it holds, so the append reports it.
  Status released = take ? locks_.Release(locks::kAppendLockOffset, 1) : Status::Ok();
  if (!s.ok()) return s.error();
  if (!released.ok()) return released.error();
  return recno;
}

// The flag byte ' ' marks the record live; a blank N field reads as 0 and a blank L field as
// false.
std::string DbfTable::BlankRecord() const { return std::string(record_length_, ' '); }

Result<Value> DbfTable::GetField(int index, std::string_view rec) const {
  if (index < 0 || size_t(index) >= fields_.size() || rec.size() != record_length_)
    return MakeError(ErrorKind::kInvalidArgument, "no such field", file_.path());
  const DbfField& f = fields_[size_t(index)];
  std::string_view raw = rec.substr(f.offset, f.len);
  switch (f.type) {
    case 'C':
    case 'M':
      // C and M return the raw bytes, trailing padding included.
      return Value::Char(std::string(raw));
    case 'N': {
      std::string t = AllTrim(raw);
      // A blank numeric field is 0, keeping the field's width and decimals.
      if (t.empty()) return Value::Num(0, f.len, f.dec);
      if (t.find('*') != std::string::npos)
        return MakeError(ErrorKind::kCorrupt,
                         "numeric field " + f.name + " holds asterisks (a value that did not fit)",
                         file_.path());
      char* end = nullptr;
      double v = std::strtod(t.c_str(), &end);
      // strtod must use all of the trimmed text, and only signs, points and digits may appear: "
      // -12.50" gives -12.5, while "1e5" or "inf" is refused.
      bool ok = end && *end == '\0' && t.find_first_not_of("+-.0123456789") == std::string::npos;
      if (!ok || !std::isfinite(v))
        return MakeError(ErrorKind::kCorrupt, "numeric field " + f.name + " holds \"" + t + "\"",
                         file_.path());
      return Value::Num(v, f.len, f.dec);
    }
    case 'D': {
      int32_t jdn;
      // An all-zero date is the empty date, not an error.
      if (raw == "00000000") return Value::Date(kEmptyDate);
      if (!ParseDtos(raw, &jdn))
        return MakeError(ErrorKind::kCorrupt,
                         "date field " + f.name + " holds \"" + std::string(raw) + "\"", file_.path());
      return Value::Date(jdn);
    }
    case 'L': {
      char c = raw.empty() ? ' ' : raw[0];
      // Only T, t, Y and y are true; any other byte, a blank or '?' included, is false.
      return Value::Logical(c == 'T' || c == 't' || c == 'Y' || c == 'y');
    }
  }
  return MakeError(ErrorKind::kCorrupt, "unknown field type", file_.path());
}

// The new bytes are built in out and placed only at the end, so a type, overflow or memo failure
// leaves rec unchanged.
Status DbfTable::PutField(int index, const Value& v, std::string* rec) const {
  if (index < 0 || size_t(index) >= fields_.size() || rec->size() != record_length_)
    return MakeError(ErrorKind::kInvalidArgument, "no such field", file_.path());
  const DbfField& f = fields_[size_t(index)];
  auto type_error = [&] {
    return MakeError(ErrorKind::kType,
                     std::string("value of type ") + char(v.type()) + " for field " + f.name +
                         " of type " + f.type,
                     file_.path());
  };
  std::string out;
  switch (f.type) {
    case 'C':
      if (!v.is_char()) return type_error();
      out = PadRight(v.str(), f.len);
      break;
    case 'N':
      if (!v.is_num()) return type_error();
      if (!std::isfinite(v.num()) || !FormatNumberFits(v.num(), f.len, f.dec, &out))
        return MakeError(ErrorKind::kOverflow,
                         "value " + v.DebugString() + " does not fit field " + f.name + " (" +
                             std::to_string(f.len) + "." + std::to_string(f.dec) + ")",
                         file_.path());
      break;
    case 'D':
      if (!v.is_date()) return type_error();
      out = Dtos(v.date());
      break;
    case 'L':
      if (!v.is_logical()) return type_error();
      out = v.logical() ? "T" : "F";
      break;
    // M fields and any other type end here.
    default:
      return MakeError(ErrorKind::kReadOnly, "memo field " + f.name + " is not written here",
                       file_.path());
  }
  // Exactly f.len bytes at the field's offset are replaced by out.
  rec->replace(f.offset, f.len, out);
  return Status::Ok();
}

// ---- Locks ----

Status DbfTable::LockRecord(uint32_t recno) {
  // On an exclusive table only the bookkeeping changes: non-held entries are forgotten and recno
  // is added, as a shared LockRecord would leave the lists.
  if (mode_ == ShareMode::kExclusive) {
    // Nothing to take, but the bookkeeping follows the same rule.
    record_locks_ = held_;
    if (!HasRecordLock(recno)) record_locks_.push_back(recno);
    return Status::Ok();
  }
  // Nothing to do when recno is the only lock besides the held ones. With held {7} and locks {7,
  // 3}, LockRecord(3) finds 2 == 1 + 1 and returns; with locks {3, 5} and nothing held it goes on
  // to release 5.
  if (HasRecordLock(recno) && record_locks_.size() == held_.size() + (IsHeld(recno) ? 0 : 1))
    return Status::Ok();
  // The area's other record locks go first (held ones stay).
  for (uint32_t r : std::vector<uint32_t>(record_locks_))
    if (r != recno) QNB_RETURN_IF_ERROR(UnlockRecord(r));
  // The loop ran over a copy because UnlockRecord erases entries, and it left held records alone,
  // so recno may still be listed as held.
  if (HasRecordLock(recno)) return Status::Ok();
  // Fails at once when held elsewhere; recno is listed only after the lock was had.
  QNB_RETURN_IF_ERROR(locks_.Acquire(locks::RecordLockOffset(recno), 1, LockMode::kExclusive));
  record_locks_.push_back(recno);
  return Status::Ok();
}

// The lock is taken only on a shared table without it already, then recno is listed in both lists,
// keeping held_ inside record_locks_.
Status DbfTable::HoldRecord(uint32_t recno) {
  if (IsHeld(recno)) return Status::Ok();
  if (mode_ != ShareMode::kExclusive && !HasRecordLock(recno))
    QNB_RETURN_IF_ERROR(locks_.Acquire(locks::RecordLockOffset(recno), 1, LockMode::kExclusive));
  if (!HasRecordLock(recno)) record_locks_.push_back(recno);
  held_.push_back(recno);
  return Status::Ok();
}

Status DbfTable::ReleaseHeld() {
  std::vector<uint32_t> held;
  // held_ is emptied first because UnlockRecord skips held records. Every record is still tried
  // after a failure, and the first failure is returned.
  held.swap(held_);
  Status first;
  for (uint32_t r : held) {
    Status s = UnlockRecord(r);
    if (!s.ok() && first.ok()) first = s;
  }
  return first;
}

bool DbfTable::IsHeld(uint32_t recno) const {
  return std::find(held_.begin(), held_.end(), recno) != held_.end();
}

// Exclusive only sets the flag. A shared table takes the file-lock range exclusively once, and a
// second call while locked does nothing.
Status DbfTable::LockFile() {
  if (mode_ == ShareMode::kExclusive) {
    file_locked_ = true;
    return Status::Ok();
  }
  if (file_locked_) return Status::Ok();
  QNB_RETURN_IF_ERROR(
      locks_.Acquire(locks::kFileLockOffset, locks::kFileLockLength, LockMode::kExclusive));
  // The file lock just taken covers the record locks' bytes: one that stays
  // held changes nothing and goes with the next unlock. Held records keep
  // their own locks.
  for (uint32_t r : record_locks_)
    if (!IsHeld(r)) (void)locks_.Release(locks::RecordLockOffset(r), 1);
  // Only held records stay listed; the others are forgotten even when their release failed.
  record_locks_ = held_;
  file_locked_ = true;
  return Status::Ok();
}

// An unlisted or held record is a no-op returning ok. The entry leaves the list before the
// release, so a failed release still forgets it.
Status DbfTable::UnlockRecord(uint32_t recno) {
  auto it = std::find(record_locks_.begin(), record_locks_.end(), recno);
  if (it == record_locks_.end() || IsHeld(recno)) return Status::Ok();
  record_locks_.erase(it);
  if (mode_ == ShareMode::kExclusive) return Status::Ok();
  return locks_.Release(locks::RecordLockOffset(recno), 1);
}

// The lists are reset in every mode. With nothing held, every range goes in one call. Otherwise
// each range is released except a single byte past kRecordBase whose record (offset − kRecordBase)
// is held, and the first failure is returned.
Status DbfTable::UnlockAll() {
  record_locks_ = held_;
  file_locked_ = false;
  if (mode_ == ShareMode::kExclusive) return Status::Ok();
  if (held_.empty()) return locks_.ReleaseAll();
  Status first;
  for (const LockSet::Range& r : std::vector<LockSet::Range>(locks_.ranges())) {
    if (r.len == 1 && r.offset > locks::kRecordBase &&
        IsHeld(uint32_t(r.offset - locks::kRecordBase)))
      continue;
    Status s = locks_.Release(r.offset, r.len);
    if (!s.ok() && first.ok()) first = s;
  }
  return first;
}

// Asks the file about the record's single lock byte; nothing is acquired.
Result<bool> DbfTable::RecordLockedElsewhere(uint32_t recno) const {
  return file_.LockedElsewhere(locks::RecordLockOffset(recno), 1);
}

bool DbfTable::HasRecordLock(uint32_t recno) const {
  return std::find(record_locks_.begin(), record_locks_.end(), recno) != record_locks_.end();
}

// ---- Zap and pack ----

Status DbfTable::Zap() {
  // Writes count 0, then the end-of-file byte right after the header, then cuts the file to header
  // length + 1 so that byte ends it. The lock lists are emptied and the date stamped.
  if (mode_ != ShareMode::kExclusive)
    return MakeError(ErrorKind::kSharing, "ZAP needs exclusive use", file_.path());
  if (!file_.writable()) return MakeError(ErrorKind::kReadOnly, "table is read-only", file_.path());
  kept_.clear();
  QNB_RETURN_IF_ERROR(WriteCount(0));
  char eof = kEof;
  QNB_RETURN_IF_ERROR(file_.WriteAt(header_length_, &eof, 1));
  QNB_RETURN_IF_ERROR(file_.Truncate(uint64_t(header_length_) + 1));
  record_locks_.clear();
  held_.clear();
  return StampDate();
}

Status DbfTable::Pack() {
  if (mode_ != ShareMode::kExclusive)
    return MakeError(ErrorKind::kSharing, "PACK needs exclusive use", file_.path());
  if (!file_.writable()) return MakeError(ErrorKind::kReadOnly, "table is read-only", file_.path());
  // Records change places: nothing kept holds, whatever the pack's outcome.
  kept_.clear();
  // Forget empties kept_ again on every exit, early error returns included, because each
  // ReadRecord below caches records under their old numbers.
  struct Forget {
    std::unordered_map<uint32_t, std::string>& kept;
    ~Forget() { kept.clear(); }
  } forget{kept_};
  // Under exclusive use this returns count_ without reading.
  auto count = RefreshCount();
  if (!count.ok()) return count.status();
  // Records move towards the front in place; a record is only ever copied to
  // a position at or before its own, so nothing unread is overwritten.
  std::string rec;
  uint32_t out = 0;
  // With records 1 live, 2 deleted and 3 live, record 3 is written to position 2 and out ends at
  // 2; a record already in place is not rewritten.
  for (uint32_t r = 1; r <= *count; ++r) {
    QNB_RETURN_IF_ERROR(ReadRecord(r, &rec));
    if (IsDeletedFlag(rec)) continue;
    ++out;
    if (out != r)
      QNB_RETURN_IF_ERROR(file_.WriteAt(uint64_t(header_length_) + uint64_t(out - 1) * record_length_,
                                        rec.data(), rec.size()));
  }
  // The end-of-file byte goes after the last record kept, and the file is cut just past it before
  // the count in the header is lowered to out.
  char eof = kEof;
  uint64_t end = uint64_t(header_length_) + uint64_t(out) * record_length_;
  QNB_RETURN_IF_ERROR(file_.WriteAt(end, &eof, 1));
  QNB_RETURN_IF_ERROR(file_.Truncate(end + 1));
  QNB_RETURN_IF_ERROR(WriteCount(out));
  record_locks_.clear();
  held_.clear();
  return StampDate();
}

}  // namespace qnb::data
