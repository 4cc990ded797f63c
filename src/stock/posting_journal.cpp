/*
 * Keeps a posting's journal as an append-only file of entries. Each entry is a 4-byte
 * little-endian length (the kind byte plus the payload), the kind byte, the payload, and a 4-byte
 * check over the kind and payload. The writers encode their payloads with Out and append them
 * through Add at end_. Read replays the entries with In into a JournalState through ApplyEntry,
 * and stops at the first torn, mismatched or unreadable entry. The first entry must be the begin
 * entry. Create makes the file under a ".new" name and locks it, and Begin gives it the journal's
 * name. Claim locks an existing journal for completion, Peek reads one without locking it, and
 * Remove deletes it while it is still held.
 */
#include "stock/posting_journal.h"

#include <cstring>

#include "data/bytes.h"
#include "data/file_system.h"
#include "nav/report_store.h"

namespace qnb::stock {

using data::Result;
using data::Status;
using data::Value;

namespace {

// Written first in a begin entry. A begin of any other version fails to apply, so Read finds
// nothing begun.
constexpr uint8_t kVersion = 1;
// A journal entry is never this long: a longer length is a torn length.
constexpr uint32_t kMaxEntry = 512u * 1024 * 1024;

// Computes 32-bit FNV-1a over the kind byte and then the payload. Including the kind means a
// damaged kind byte fails the check as well.
uint32_t Check(uint8_t kind, std::string_view payload) {
  uint32_t h = 2166136261u;
  auto mix = [&](uint8_t b) {
    h ^= b;
    h *= 16777619u;
  };
  mix(kind);
  for (char c : payload) mix(uint8_t(c));
  return h;
}

// ---- Encoding ----------------------------------------------------------------

class Out {
 public:
  // Builds a payload in little-endian form. Each method appends to the string and returns *this so
  // the calls can be chained.
  Out& U8(uint8_t v) {
    s_.push_back(char(v));
    return *this;
  }
  Out& U32(uint32_t v) {
    char b[4];
    data::StoreLe32(b, v);
    s_.append(b, 4);
    return *this;
  }
  Out& I32(int32_t v) { return U32(uint32_t(v)); }
  Out& F64(double v) {
    char b[8];
    data::StoreLeDouble(b, v);
    s_.append(b, 8);
    return *this;
  }
  // Writes a 4-byte length and then the bytes; an empty text is just a zero length.
  Out& Text(std::string_view t) {
    U32(uint32_t(t.size()));
    s_.append(t);
    return *this;
  }
  // Writes a type byte and then the value in the form of its type. A value of none of the four
  // types writes only its type byte, and In::Val reads nothing more for an unknown type.
  Out& Val(const Value& v) {
    U8(uint8_t(v.type()));
    if (v.is_char()) Text(v.str());
    else if (v.is_num()) F64(v.num());
    else if (v.is_date()) I32(v.date());
    else if (v.is_logical()) U8(v.logical() ? 1 : 0);
    return *this;
  }
  // Writes the field count, then each field's name, type, length and decimals, then the record
  // count, then each record as a text.
  Out& Table(const TableImage& t) {
    U32(uint32_t(t.fields.size()));
    for (const data::FieldSpec& f : t.fields) {
      Text(f.name);
      U8(uint8_t(f.type));
      U32(uint32_t(f.len));
      U32(uint32_t(f.dec));
    }
    U32(uint32_t(t.records.size()));
    for (const std::string& r : t.records) Text(r);
    return *this;
  }
  const std::string& str() const { return s_; }

 private:
  std::string s_;
};

// Reads a payload written by Out. After the first failure, every read returns zero or empty and
// ok() stays false, so a caller can check once at the end.
class In {
 public:
  explicit In(std::string_view s) : s_(s) {}
  bool ok() const { return ok_; }
  bool end() const { return at_ == s_.size(); }
  uint8_t U8() {
    if (!Need(1)) return 0;
    return uint8_t(s_[at_++]);
  }
  uint32_t U32() {
    uint32_t v = 0;
    // The comma expression marks the reader failed and then returns 0.
    if (!data::LoadLe32(s_, at_, &v)) return Fail(), 0;
    at_ += 4;
    return v;
  }
  int32_t I32() { return int32_t(U32()); }
  double F64() {
    double v = 0;
    if (!data::LoadLeDouble(s_, at_, &v)) return Fail(), 0;
    at_ += 8;
    return v;
  }
  std::string Text() {
    uint32_t n = U32();
    // A length that runs past the payload fails the reader and gives an empty text.
    if (!Need(n)) return {};
    std::string t(s_.substr(at_, n));
    at_ += n;
    return t;
  }
  Value Val() {
    char type = char(U8());
    switch (type) {
      case 'C':
        return Value::Char(Text());
      case 'N':
        return Value::Num(F64());
      case 'D':
        return Value::Date(I32());
      case 'L':
        return Value::Logical(U8() != 0);
      default:
        return Value();
    }
  }
  TableImage Table() {
    TableImage t;
    uint32_t nf = U32();
    // Each loop stops at the first failure, so a damaged count ends as soon as a read falls short.
    for (uint32_t i = 0; i < nf && ok_; ++i) {
      data::FieldSpec f;
      f.name = Text();
      f.type = char(U8());
      f.len = int(U32());
      f.dec = int(U32());
      t.fields.push_back(f);
    }
    uint32_t nr = U32();
    for (uint32_t i = 0; i < nr && ok_; ++i) t.records.push_back(Text());
    return t;
  }

 private:
  // Fails when the reader has already failed, or when n bytes from the current position do not
  // fit.
  bool Need(size_t n) {
    if (!ok_ || !data::FitsIn(s_, at_, n)) return Fail();
    return true;
  }
  bool Fail() {
    ok_ = false;
    return false;
  }
  std::string_view s_;
  size_t at_ = 0;
  bool ok_ = true;
};

// Returns the part of the path before the last slash, or "." when there is none. For example,
// "data/w1_post.jrn" gives "data".
std::string Dir(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Applies one entry to `st`; false when its payload does not read whole.
bool ApplyEntry(JournalKind kind, std::string_view payload, JournalState* st) {
  In in(payload);
  switch (kind) {
    // The journal counts as begun only when the whole begin payload reads without a failure.
    case JournalKind::kBegin: {
      if (in.U8() != kVersion) return false;
      PostingBegin& b = st->begin;
      b.station = in.Text();
      b.stamp = in.Text();
      b.invoice_code = in.Text();
      b.warehouse = in.Text();
      b.provisional = in.Text();
      b.doc_date = in.I32();
      b.fizmod = in.Text();
      b.receipt_mode = in.U8() != 0;
      b.print_routine = in.Text();
      b.title = in.Text();
      b.issuer = in.Text();
      b.currency = in.Text();
      b.unit = in.F64();
      b.rate = in.F64();
      b.stock_count = in.U32();
      b.header = in.Table();
      b.lines = in.Table();
      b.summary = in.Table();
      st->begun = in.ok();
      break;
    }
    case JournalKind::kWrite: {
      JournalWrite w;
      w.seq = in.U32();
      w.alias = in.Text();
      w.step = WriteStep(in.U8());
      w.line = in.U32();
      w.kind = DocKind(in.U8());
      w.recno = in.U32();
      w.before = in.Text();
      w.after = in.Text();
      if (in.ok()) st->writes.push_back(std::move(w));
      break;
    }
    case JournalKind::kWriteDone:
    case JournalKind::kDecision: {
      // Both kinds name a write by its sequence number. WriteDone marks it done, and Decision
      // records whether it was applied. Every write with that number is marked, and a number that
      // matches no write changes nothing.
      uint32_t seq = in.U32();
      bool applied = kind == JournalKind::kDecision ? in.U8() != 0 : true;
      if (!in.ok()) break;
      for (JournalWrite& w : st->writes) {
        if (w.seq != seq) continue;
        if (kind == JournalKind::kWriteDone) w.done = true;
        else w.decision = applied;
      }
      break;
    }
    case JournalKind::kLineApplied: {
      uint32_t line = in.U32();
      double me = in.F64(), ert = in.F64();
      // Keyed by line, so a later entry for the same line replaces the earlier figures.
      if (in.ok()) st->applied[line] = {me, ert};
      break;
    }
    case JournalKind::kStockDone:
      st->stock_done = true;
      break;
    case JournalKind::kReserved: {
      DocKind k = DocKind(in.U8());
      (void)in.Text();  // the movement code, for people reading the file
      std::string number = in.Text();
      if (in.ok()) st->numbers[k] = number;
      break;
    }
    case JournalKind::kUsagePrinted:
      st->usage_printed = true;
      break;
    case JournalKind::kAppend: {
      JournalAppend a;
      a.table = in.Text();
      a.count = in.U32();
      uint32_t n = in.U32();
      for (uint32_t i = 0; i < n && in.ok(); ++i) a.images.push_back(in.Text());
      if (in.ok()) st->appends.push_back(std::move(a));
      break;
    }
    case JournalKind::kAppendDone: {
      std::string table = in.Text();
      if (!in.ok()) break;
      // Marks every journalled append of the named table.
      for (JournalAppend& a : st->appends)
        if (a.table == table) a.done = true;
      break;
    }
    case JournalKind::kRemarks: {
      std::vector<std::pair<std::string, Value>> values;
      uint32_t n = in.U32();
      for (uint32_t i = 0; i < n && in.ok(); ++i) {
        std::string name = in.Text();
        values.emplace_back(name, in.Val());
      }
      if (in.ok()) {
        // The latest remarks entry replaces the whole earlier list.
        st->remarks = std::move(values);
        st->remarks_given = true;
      }
      break;
    }
    case JournalKind::kPartner: {
      JournalPartner p;
      p.code = in.Text();
      p.image = in.Text();
      if (in.ok()) st->partner = std::move(p);
      break;
    }
    // An unknown kind fails the entry, and Read stops there.
    default:
      return false;
  }
  return in.ok() && in.end();
}

}  // namespace

const std::vector<std::string>& PostingFaultPoints() {
  static const std::vector<std::string> points = {
      fault::kJournalBegun,  fault::kStockWrite,    fault::kStockWritten,    fault::kLineApplied,
      fault::kStockPosted,   fault::kPadWrite,      fault::kPadWritten,      fault::kNumberReserved,
      fault::kForgAppend,    fault::kForgRecord,    fault::kForgAppended,    fault::kSzlafAppend,
      fault::kSzlafAppended, fault::kPosted,        fault::kRemarksGiven,    nav::kReportFileWritten,
      fault::kReportStored,  fault::kPrinted};
  return points;
}

// Returns the first journalled append of the table, or nullptr when there is none.
// AppendForgAndSzlaf uses this to skip an append already begun.
const JournalAppend* JournalState::Append(std::string_view table) const {
  for (const JournalAppend& a : appends)
    if (a.table == table) return &a;
  return nullptr;
}

// For example, station '3' gives "w3_post.jrn".
std::string PostingJournal::FileName(char station) {
  return std::string("w") + station + "_post.jrn";
}

// Refuses when a file of that name exists, returning an I/O error that carries the DOS file-exists
// code.
Result<std::unique_ptr<PostingJournal>> PostingJournal::Create(const std::string& host_path) {
  data::FileInfo info;
  if (data::FileSystem::Process().Stat(host_path, false, &info) == 0) {
    data::Error e = data::MakeError(data::ErrorKind::kIo, "a posting journal is there already",
                                    host_path);
    e.dos_code = data::kDosFileExists;
    return e;
  }
  // Made under a name of its own and given the journal's name only once it
  // is locked and begun (Begin): whoever finds the journal finds it whole
  // and held. One left by an earlier try of this station goes first.
  std::unique_ptr<PostingJournal> j(new PostingJournal());
  j->path_ = host_path;
  j->new_path_ = host_path + ".new";
  if (data::FileSystem::Process().Stat(j->new_path_, false, &info) == 0)
    QNB_RETURN_IF_ERROR(data::RemoveFile(j->new_path_));
  auto f = data::File::CreateNew(j->new_path_);
  if (!f.ok()) return f.status();
  j->file_ = std::move(*f);
  // Holds one byte at kJournalLockOffset exclusively. When the lock fails, the new file is closed
  // and deleted.
  Status locked = j->file_.TryLock(kJournalLockOffset, 1, data::LockMode::kExclusive);
  if (!locked.ok()) {
    j->file_.Close();
    (void)data::RemoveFile(j->new_path_);  // nobody else knows this name
    return locked;
  }
  return j;
}

// Returns an empty pointer, not an error, in three cases: the file is gone, another holder has the
// lock, or the name now leads to another file. Any other failure is returned as an error.
Result<std::unique_ptr<PostingJournal>> PostingJournal::Claim(const std::string& host_path) {
  std::unique_ptr<PostingJournal> j(new PostingJournal());
  auto f = data::File::Open(host_path, data::OpenFlags::kReadWrite);
  // Gone since it was listed: its writer finished and removed it.
  if (!f.ok() && f.status().kind() == data::ErrorKind::kNotFound)
    return std::unique_ptr<PostingJournal>();
  if (!f.ok()) return f.status();
  j->file_ = std::move(*f);
  j->path_ = host_path;
  Status s = j->file_.TryLock(kJournalLockOffset, 1, data::LockMode::kExclusive);
  if (s.kind() == data::ErrorKind::kLockBusy) return std::unique_ptr<PostingJournal>();
  QNB_RETURN_IF_ERROR(s);
  // Its writer may have finished and removed it between the open and the
  // lock, and the name may lead to a newer journal since: only the file the
  // name leads to now is taken.
  data::FileInfo now;
  auto mine = j->file_.Info();
  if (data::FileSystem::Process().Stat(host_path, true, &now) != 0)
    return std::unique_ptr<PostingJournal>();
  // Compares device and inode. When Info fails, this comparison is skipped and the journal is
  // taken.
  if (mine.ok() && (mine->device != now.device || mine->inode != now.inode))
    return std::unique_ptr<PostingJournal>();
  return j;
}

// Reads without taking the lock. Returns nullopt when no journal of that name exists.
Result<std::optional<JournalState>> PostingJournal::Peek(const std::string& host_path) {
  PostingJournal j;
  auto f = data::File::Open(host_path, data::OpenFlags::kReadOnly);
  if (!f.ok() && f.status().kind() == data::ErrorKind::kNotFound) return std::optional<JournalState>();
  if (!f.ok()) return f.status();
  j.file_ = std::move(*f);
  j.path_ = host_path;
  auto st = j.Read();
  if (!st.ok()) return st.status();
  return std::optional<JournalState>(std::move(*st));
}

PostingJournal::~PostingJournal() = default;

// Reads the whole file into memory and replays the entries in order.
Result<JournalState> PostingJournal::Read() {
  JournalState st;
  auto size = file_.Size();
  if (!size.ok()) return size.status();
  std::string bytes(size_t(*size), '\0');
  if (!bytes.empty()) QNB_RETURN_IF_ERROR(file_.ReadAt(0, bytes.data(), bytes.size()));
  size_t at = 0;
  while (true) {
    uint32_t n = 0;
    // n counts the kind byte plus the payload, so it must be at least 1. A length above kMaxEntry
    // is taken as torn.
    if (!data::LoadLe32(bytes, at, &n) || n < 1 || n > kMaxEntry) break;
    // The body and the check must both fit. For example, a 10-byte payload gives n = 11, and the
    // entry takes 4 + 11 + 4 = 19 bytes.
    if (!data::FitsIn(bytes, at + 4, size_t(n) + 4)) break;
    std::string_view body(bytes.data() + at + 4, n);
    uint32_t check = 0;
    (void)data::LoadLe32(bytes, at + 4 + n, &check);  // in range: checked above
    const uint8_t kind = uint8_t(body[0]);
    if (check != Check(kind, body.substr(1))) break;
    if (!st.begun && JournalKind(kind) != JournalKind::kBegin) break;
    if (!ApplyEntry(JournalKind(kind), body.substr(1), &st)) break;
    at += 4 + n + 4;
  }
  // valid_bytes is the offset of the first bad entry, or the file's size. end_ is set to the same
  // offset, so the next Add overwrites any torn tail.
  st.valid_bytes = at;
  end_ = at;
  return st;
}

// Writes one entry with a single write at end_. It does not sync the file; Sync does that.
Status PostingJournal::Add(JournalKind kind, const std::string& payload) {
  std::string e(4, '\0');
  data::StoreLe32(e.data(), uint32_t(payload.size() + 1));
  e.push_back(char(kind));
  e += payload;
  char c[4];
  data::StoreLe32(c, Check(uint8_t(kind), payload));
  e.append(c, 4);
  QNB_RETURN_IF_ERROR(file_.WriteAt(end_, e.data(), e.size()));
  end_ += e.size();
  return Status::Ok();
}

Status PostingJournal::Begin(const PostingBegin& b) {
  Out o;
  o.U8(kVersion)
      .Text(b.station)
      .Text(b.stamp)
      .Text(b.invoice_code)
      .Text(b.warehouse)
      .Text(b.provisional)
      .I32(b.doc_date)
      .Text(b.fizmod)
      .U8(b.receipt_mode ? 1 : 0)
      .Text(b.print_routine)
      .Text(b.title)
      .Text(b.issuer)
      .Text(b.currency)
      .F64(b.unit)
      .F64(b.rate)
      .U32(b.stock_count)
      .Table(b.header)
      .Table(b.lines)
      .Table(b.summary);
  QNB_RETURN_IF_ERROR(Add(JournalKind::kBegin, o.str()));
  // Only a journal made by Create has a new name. After the rename, named_ is false, so the next
  // Sync also syncs the directory and makes the name durable.
  if (!new_path_.empty()) {
    QNB_RETURN_IF_ERROR(data::ReplaceFile(new_path_, path_));
    new_path_.clear();
    named_ = false;
  }
  return Status::Ok();
}

Status PostingJournal::Write(const JournalWrite& w) {
  Out o;
  o.U32(w.seq)
      .Text(w.alias)
      .U8(uint8_t(w.step))
      .U32(w.line)
      .U8(uint8_t(w.kind))
      .U32(w.recno)
      .Text(w.before)
      .Text(w.after);
  return Add(JournalKind::kWrite, o.str());
}

Status PostingJournal::WriteDone(uint32_t seq) {
  return Add(JournalKind::kWriteDone, Out().U32(seq).str());
}

Status PostingJournal::Decision(uint32_t seq, bool applied) {
  return Add(JournalKind::kDecision, Out().U32(seq).U8(applied ? 1 : 0).str());
}

Status PostingJournal::LineApplied(uint32_t line, double sakt_me, double sakt_ert) {
  return Add(JournalKind::kLineApplied, Out().U32(line).F64(sakt_me).F64(sakt_ert).str());
}

Status PostingJournal::StockDone() { return Add(JournalKind::kStockDone, {}); }

Status PostingJournal::Reserved(DocKind kind, std::string_view mnem, std::string_view number) {
  return Add(JournalKind::kReserved, Out().U8(uint8_t(kind)).Text(mnem).Text(number).str());
}

Status PostingJournal::UsagePrinted() { return Add(JournalKind::kUsagePrinted, {}); }

Status PostingJournal::Append(const JournalAppend& a) {
  Out o;
  // The payload is the table, the record count before appending, the number of images, and then
  // each image as a text.
  o.Text(a.table).U32(a.count).U32(uint32_t(a.images.size()));
  for (const std::string& r : a.images) o.Text(r);
  return Add(JournalKind::kAppend, o.str());
}

Status PostingJournal::AppendDone(std::string_view table) {
  return Add(JournalKind::kAppendDone, Out().Text(table).str());
}

Status PostingJournal::Remarks(const std::vector<std::pair<std::string, Value>>& values) {
  Out o;
  o.U32(uint32_t(values.size()));
  for (const auto& [name, v] : values) o.Text(name).Val(v);
  return Add(JournalKind::kRemarks, o.str());
}

Status PostingJournal::Partner(const JournalPartner& p) {
  return Add(JournalKind::kPartner, Out().Text(p.code).Text(p.image).str());
}

// Syncs the file first. Then, once per naming, it syncs the directory that holds it.
Status PostingJournal::Sync() {
  QNB_RETURN_IF_ERROR(file_.Sync());
  if (named_) return Status::Ok();
  // The first sync also makes the journal's name durable.
  QNB_RETURN_IF_ERROR(data::SyncDirectory(Dir(path_)));
  named_ = true;
  return Status::Ok();
}

Status PostingJournal::Remove() {
  // Removed while still locked: nobody claims a journal that is finished.
  // The removal is not synced: a finished journal that comes back after a
  // power cut is completed again, which changes nothing but prints again.
  QNB_RETURN_IF_ERROR(data::RemoveFile(path_));
  file_.Close();
  return Status::Ok();
}

}  // namespace qnb::stock
