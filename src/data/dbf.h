// dBASE III tables (.dbf): header, field descriptors, records, the open-mode
// lock and the record, file and append locks of one open table.
//
// Header, 32 bytes (little-endian):
// | Offset | Type     | Meaning                                                  |
// |--------|----------|----------------------------------------------------------|
// | 0      | u8       | version: 0x03 plain, 0x83 with a memo file                |
// | 1-3    | u8 x 3   | date of last update: year - 1900, month, day              |
// | 4      | u32      | record count (always exact)                              |
// | 8      | u16      | header length (records start here)                       |
// | 10     | u16      | record length = 1 + sum of field lengths                 |
// | 12-31  |          | reserved: zero when we create, kept as found otherwise    |
// Field descriptors, 32 bytes each from offset 32, ended by 0x0D:
// | 0-10 name (NUL-padded) | 11 type C/N/D/L (M kept untouched) | 16 length |
// | 17 decimals; for C the high byte of the length |
// Records: flag byte (' ' live, '*' deleted), then the fields packed. One
// 0x1A ends the file; a file without it is accepted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/file_io.h"
#include "data/status.h"
#include "data/value.h"

namespace qnb::data {

struct FieldSpec {
  std::string name;  // stored upper case, at most 10 characters
  char type = 'C';   // C, N, D, L
  int len = 0;       // D is always 8 and L always 1
  int dec = 0;
};

struct DbfField {
  std::string name;     // upper case
  char type = 'C';      // C, N, D, L or M
  uint16_t len = 0;
  uint8_t dec = 0;
  uint32_t offset = 0;  // inside the record, counting the flag byte
};

enum class ShareMode { kShared, kExclusive };

// Field description as AFIELDS gives it.
struct FieldInfo {
  std::string name;
  char type;
  int len;
  int dec;
};

class DbfTable {
 public:
  ~DbfTable();

  // Opens a table. The open-mode lock is taken shared or exclusive; when
  // another open refuses it the error is kSharing (the network error of the
  // open). A read-only file opens for reading only. Errors: kNotFound,
  // kSharing, kCorrupt (header checks), kIo.
  static Result<std::unique_ptr<DbfTable>> Open(const std::string& host_path, ShareMode mode);

  // Creates an empty table, replacing an old one only when no other open
  // holds it (kSharing otherwise). Field names are upper-cased and cut to 10.
  static Status Create(const std::string& host_path, const std::vector<FieldSpec>& fields);

  const std::string& path() const { return file_.path(); }
  bool exclusive() const { return mode_ == ShareMode::kExclusive; }
  bool writable() const { return file_.writable(); }
  const std::vector<DbfField>& fields() const { return fields_; }
  // The fields as AFIELDS gives them, made once per open table.
  const std::vector<FieldInfo>& field_infos() const;
  // Index of a field by name (case-insensitive, first 10 characters), or -1.
  int FieldIndex(std::string_view name) const;
  uint16_t record_length() const { return record_length_; }
  uint16_t header_length() const { return header_length_; }
  bool has_memo() const { return (version_ & 0x80) != 0; }

  // The record count as last read. RefreshCount() re-reads it from the
  // header (other processes append); it never goes down unless a pack or
  // zap rewrote the file, which needs exclusive use. Under exclusive use
  // nobody else can change the count, and RefreshCount() reads nothing.
  uint32_t record_count() const { return count_; }
  Result<uint32_t> RefreshCount();

  // Reads record `recno` (1-based) into `rec` (record_length() bytes).
  // Errors: kInvalidArgument beyond the count, kCorrupt on a short file.
  // Under exclusive use the records read or written last are kept (nobody
  // else can write them) and a record kept is not read again.
  Status ReadRecord(uint32_t recno, std::string* rec) const;
  // Reads up to `n` records from `first` into `buf` (whole records only,
  // bounded by the last known count); *got receives how many were read.
  Status ReadBlock(uint32_t first, uint32_t n, std::string* buf, uint32_t* got) const;
  // The same records without copying when the file can be mapped: *out
  // views them (whole records only, bounded by the last known count and by
  // the file's size) while `*mapping` lives; otherwise they are read into
  // `buf` and *out views that.
  Status ViewBlock(uint32_t first, uint32_t n, std::string* buf, MappedBytes* mapping,
                   std::string_view* out) const;
  // Writes a whole record. On a shared table REQUIRES the record lock or the
  // file lock (kNotLocked otherwise).
  Status WriteRecord(uint32_t recno, std::string_view rec);
  // Appends a record under the append lock: re-reads the count, writes the
  // record and the end-of-file mark, then the header. Returns the new record
  // number. With `lock_new` the new record's lock is taken (as LockRecord
  // does) before anything is written; when it cannot be had nothing is
  // appended and the error is kLockBusy.
  Result<uint32_t> AppendRecord(std::string_view rec, bool lock_new = false);
  // A blank record: live flag, every field blank.
  std::string BlankRecord() const;

  // Field codec. Decoding a numeric field holding asterisks or garbage is
  // kCorrupt (never 0); a date that is not a real date is kCorrupt.
  Result<Value> GetField(int index, std::string_view rec) const;
  // Encodes into `rec`. Character values are padded or cut; a number too wide
  // for its field is kOverflow and leaves `rec` unchanged; a value of the
  // wrong type is kType. Memo fields are refused (kReadOnly).
  Status PutField(int index, const Value& v, std::string* rec) const;
  static bool IsDeletedFlag(std::string_view rec) { return !rec.empty() && rec[0] == '*'; }

  // Locks. Record and file locks fail at once (kLockBusy) when held
  // elsewhere. A record lock releases the table's other record locks; a file
  // lock replaces them; Unlock releases all. On an exclusively opened table
  // every lock succeeds at once.
  Status LockRecord(uint32_t recno);
  Status LockFile();
  Status UnlockRecord(uint32_t recno);
  Status UnlockAll();
  bool HasRecordLock(uint32_t recno) const;
  // True when another open of the table holds record `recno`'s lock (or
  // the file lock); takes nothing.
  Result<bool> RecordLockedElsewhere(uint32_t recno) const;
  // Held record locks, for a step that keeps several records of the table
  // locked while it writes them one by one (in a fixed order, so that two
  // such steps never wait for each other): a held record is locked as
  // LockRecord locks it, and stays locked through LockRecord of another
  // record, LockFile, UnlockRecord and UnlockAll, until ReleaseHeld.
  // Busy elsewhere is kLockBusy, as for LockRecord.
  Status HoldRecord(uint32_t recno);
  Status ReleaseHeld();
  bool IsHeld(uint32_t recno) const;
  // True when writing record `recno` is allowed by the locks held.
  bool MayWrite(uint32_t recno) const;

  // Empties the table (exclusive use required).
  Status Zap();
  // Drops deleted records (exclusive use required); the caller rebuilds the
  // indexes afterwards.
  Status Pack();

  // Stamps the header's last-update date with today's date (once per open,
  // at the first write).
  Status StampDate();

  // Closes the file; every lock of the table, held records and the
  // open-mode lock included, goes with it. They are unlocked one by one
  // first only where closing the file does not drop them itself. The
  // table is of no further use. The destructor does the same.
  Status Close();

 private:
  DbfTable() = default;
  Status ReadHeader();
  Status WriteCount(uint32_t count);

  File file_;
  LockSet open_lock_;  // the open-mode byte
  LockSet locks_;      // record, file and append locks
  ShareMode mode_ = ShareMode::kShared;
  uint8_t version_ = 0x03;
  uint32_t count_ = 0;
  uint16_t header_length_ = 0;
  uint16_t record_length_ = 0;
  bool stamped_ = false;
  std::vector<DbfField> fields_;
  mutable std::vector<FieldInfo> field_infos_;  // from fields_, on first use
  std::vector<uint32_t> record_locks_;
  std::vector<uint32_t> held_;  // held record locks, also in record_locks_
  bool file_locked_ = false;
  // Records of an exclusively used table as this handle last read or wrote
  // them; emptied when it grows past kMaxKeptRecords, and by a pack or zap.
  static constexpr size_t kMaxKeptRecords = 512;
  void Keep(uint32_t recno, std::string_view rec) const;
  mutable std::unordered_map<uint32_t, std::string> kept_;
};

// Today's date for header stamps (the program clock).
int32_t DbfToday();

}  // namespace qnb::data
