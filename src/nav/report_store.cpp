#include "nav/report_store.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "data/clock.h"
#include "data/dbf.h"
#include "data/engine.h"
#include "data/fault_point.h"
#include "data/file_io.h"
#include "data/paths.h"
#include "data/value.h"

namespace qnb::nav {
namespace {

using data::ErrorKind;
using data::MakeError;
using data::Result;
using data::Status;
using data::Value;

constexpr int kNumberWidth = 20;
// The folder is reached as drive N of the store's own engine.
constexpr const char* kTable = "N:\\NAVJEL";
constexpr const char* kAlias = "NAVJEL";

const std::vector<data::FieldSpec>& Fields() {
  static const std::vector<data::FieldSpec> f = {
      {"SZAMLA", 'C', kNumberWidth, 0}, {"MUVELET", 'C', 6, 0},    {"ALLAPOT", 'C', 10, 0},
      {"TRANZ_ID", 'C', 30, 0},         {"TRANZ_IDX", 'N', 3, 0},  {"KESZULT", 'C', 19, 0},
      {"KULDVE", 'C', 19, 0},           {"VALASZ", 'C', 19, 0},    {"KISERLET", 'N', 3, 0},
      {"FIGYELM", 'N', 3, 0},           {"FAJL", 'C', 40, 0},      {"UZENET", 'C', 200, 0},
  };
  return f;
}

std::string Padded(std::string_view number) {
  std::string s(number.substr(0, kNumberWidth));
  s.resize(kNumberWidth, ' ');
  return s;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

Status MakeDirs(const std::string& dir) {
  std::string part;
  std::stringstream in(dir);
  std::string piece;
  if (!dir.empty() && dir[0] == '/') part = "/";
  while (std::getline(in, piece, '/')) {
    if (piece.empty()) continue;
    part += piece;
    if (::mkdir(part.c_str(), 0775) != 0 && errno != EEXIST)
      return data::ErrorFromErrno("cannot create the report folder", part);
    part += "/";
  }
  return Status::Ok();
}

// Makes the table and its index when missing, under the lock of the
// folder's lock file.
Status Create(const std::string& dir, data::DosPaths& paths, data::Engine& db) {
  QNB_RETURN_IF_ERROR(MakeDirs(dir));
  const std::string lock_path = dir + "/navjel.lck";
  Result<data::File> lock = data::File::Open(lock_path, data::OpenFlags::kCreate);
  if (!lock.ok()) return lock.status();
  QNB_RETURN_IF_ERROR(lock->LockWait(0, 1, data::LockMode::kExclusive, 10000));
  if (!Exists(dir + "/navjel.dbf")) QNB_RETURN_IF_ERROR(data::DbfTable::Create(dir + "/navjel.dbf", Fields()));
  if (!Exists(dir + "/navjel.ntx")) {
    QNB_RETURN_IF_ERROR(db.Select(0));
    QNB_RETURN_IF_ERROR(db.Use(kTable, kAlias, data::ShareMode::kExclusive));
    Status st = db.IndexOn("SZAMLA", kTable);
    Status closed = db.CloseArea();
    QNB_RETURN_IF_ERROR(st);
    QNB_RETURN_IF_ERROR(closed);
  }
  return Status::Ok();
}

std::string Text(const data::Area& a, std::string_view field) {
  Result<Value> v = a.Get(field);
  return v.ok() ? data::RTrim(v->str()) : std::string();
}

int Num(const data::Area& a, std::string_view field) {
  Result<Value> v = a.Get(field);
  return v.ok() ? static_cast<int>(v->num()) : 0;
}

// Writes `bytes` as the file `name` of `dir`: under a temporary name,
// synced, renamed into place, and the directory synced, each failure an
// error (a row is added only for a file that is surely there).
Status WriteDurably(const std::string& dir, const std::string& name, std::string_view bytes) {
  const std::string tmp = dir + "/." + name + "." + std::to_string(::getpid()) + ".tmp";
  Status st = [&]() -> Status {
    Result<data::File> f = data::File::Open(tmp, data::OpenFlags::kTruncate);
    if (!f.ok()) return f.status();
    QNB_RETURN_IF_ERROR(f->WriteAt(0, bytes.data(), bytes.size()));
    QNB_RETURN_IF_ERROR(f->Sync());
    f->Close();
    return data::ReplaceFile(tmp, dir + "/" + name);
  }();
  if (!st.ok()) {
    // The write's error is the one returned; a temporary file it leaves
    // behind is named in it.
    Status removed = data::RemoveFile(tmp);
    if (!removed.ok() && removed.kind() != ErrorKind::kNotFound) {
      data::Error e = st.error();
      e.message += "; the temporary file " + tmp + " is left: " + removed.error().message;
      return e;
    }
    return st;
  }
  return data::SyncDirectory(dir);
}

}  // namespace

ReportTrouble TroubleOf(const std::vector<ReportRow>& rows, int waiting_limit_hours,
                        int64_t now_seconds) {
  ReportTrouble t;
  for (const ReportRow& r : rows) {
    bool trouble = true;
    if (r.status == report_status::kAborted) {
      ++t.aborted;
    } else if (r.status == report_status::kFaulty) {
      ++t.faulty;
    } else if (r.status != report_status::kDone &&
               now_seconds - MomentSeconds(r.made) > int64_t(waiting_limit_hours) * 3600 &&
               MomentSeconds(r.made) >= 0) {
      ++t.overdue;
    } else {
      trouble = false;
    }
    if (trouble && t.first.empty()) t.first = r.number;
  }
  return t;
}

std::string NowText() { return MomentText(data::Clock::Instance().Now().Ticks() / 100); }

std::string MomentText(int64_t seconds) {
  data::ClockReading r = data::ClockReading::FromTicks(seconds * 100);
  int y = 0, m = 0, d = 0;
  data::YmdFromJdn(r.jdn, &y, &m, &d);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %s", y, m, d, r.TimeText().c_str());
  return buf;
}

int64_t MomentSeconds(const std::string& text) {
  data::Result<data::ClockReading> r = data::ParseClockText(text);
  return r.ok() ? r->Ticks() / 100 : -1;
}

ReportFolder::~ReportFolder() {
  // A folder its user did not close was only read, or was given up on an
  // error already reported: a close error would add nothing to either.
  // Writers close it (Close) and report what that says.
  if (db_ && !closed_) (void)db_->CloseAll();
}

Status ReportFolder::Close() {
  if (closed_) return Status::Ok();
  closed_ = true;
  return db_->CloseAll();
}

Result<std::unique_ptr<ReportFolder>> ReportFolder::Open(const std::string& host_dir, bool create) {
  std::unique_ptr<ReportFolder> f(new ReportFolder);
  f->dir_ = host_dir;
  while (f->dir_.size() > 1 && f->dir_.back() == '/') f->dir_.pop_back();
  f->paths_ = std::make_unique<data::DosPaths>();
  f->db_ = std::make_unique<data::Engine>();
  if (!create && !Exists(f->dir_))
    return MakeError(ErrorKind::kNotFound, "the report folder " + f->dir_ + " is missing", f->dir_);
  const bool made_before = create && Exists(f->dir_);
  if (create && !made_before) QNB_RETURN_IF_ERROR(MakeDirs(f->dir_));
  QNB_RETURN_IF_ERROR(f->paths_->Configure("N=" + f->dir_));
  f->db_->SetPaths(f->paths_.get());
  if (made_before) {
    // A folder made before is opened as it is. A table or index that is
    // missing, or that another station is still making (its index is put
    // in place whole, after the table is complete), fails the open: then
    // what is missing is made under the lock file and the folder opened
    // again.
    QNB_RETURN_IF_ERROR(f->db_->Select(1));
    Status opened = f->db_->Use(kTable, kAlias, data::ShareMode::kShared, {kTable});
    if (opened.ok()) return f;
    // Only what making it mends: anything else (a failed read or lock) is
    // the error to tell.
    const ErrorKind k = opened.kind();
    if (k != ErrorKind::kNotFound && k != ErrorKind::kCorrupt && k != ErrorKind::kSharing)
      return opened.error();
    (void)f->db_->CloseAll();  // the open's own error is the making's to say again
    QNB_RETURN_IF_ERROR(MakeDirs(f->dir_));
  }
  if (create) QNB_RETURN_IF_ERROR(Create(f->dir_, *f->paths_, *f->db_));
  QNB_RETURN_IF_ERROR(f->db_->Select(1));
  QNB_RETURN_IF_ERROR(f->db_->Use(kTable, kAlias, data::ShareMode::kShared, {kTable}));
  return f;
}

Status ReportFolder::Lock() {
  // Other stations hold the lock only while they add one row.
  for (int i = 0;; ++i) {
    Status st = db_->FLock();
    if (st.ok() || st.kind() != ErrorKind::kLockBusy || i >= 100) return st;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string ReportFolder::FileNameOf(std::string_view number) {
  std::string name;
  for (char c : number) {
    if (c == ' ') continue;
    bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                 c == '-' || c == '_';
    name += plain ? c : '_';
  }
  return name + ".xml";
}

Result<bool> ReportFolder::Store(std::string_view number, std::string_view operation,
                                 std::string_view xml) {
  return Add(number, operation, report_status::kWaiting, &xml, {});
}

Result<bool> ReportFolder::StoreFault(std::string_view number, std::string_view operation,
                                      std::string_view message) {
  return Add(number, operation, report_status::kFaulty, nullptr, message);
}

Result<bool> ReportFolder::Add(std::string_view number, std::string_view operation,
                               std::string_view status, const std::string_view* xml,
                               std::string_view message) {
  if (number.empty() || number.size() > kNumberWidth)
    return MakeError(ErrorKind::kInvalidArgument,
                     "an invoice number of 1 to 20 characters is needed, not '" +
                         std::string(number) + "'");
  QNB_RETURN_IF_ERROR(Lock());
  auto unlock = [&](Status st) {
    Status u = db_->Unlock();
    return st.ok() ? u : st;
  };
  Result<bool> there = Has(number);
  if (!there.ok()) return unlock(there.status());
  if (*there) {
    QNB_RETURN_IF_ERROR(unlock(Status::Ok()));
    return false;
  }
  // The file first (the document, or for a row without one the reason):
  // a row is only ever added after its number's file, which is how Has
  // knows when the index alone may be trusted.
  const std::string file = FileNameOf(number);
  const std::string name = xml ? file : MarkNameOf(number);
  Status st = WriteDurably(dir_, name, xml ? *xml : message);
  if (st.ok()) data::FaultPoint(kReportFileWritten);
  if (st.ok()) {
    st = db_->AppendWith({{"SZAMLA", Value::Char(std::string(number))},
                          {"MUVELET", Value::Char(std::string(operation))},
                          {"ALLAPOT", Value::Char(std::string(status))},
                          {"KESZULT", Value::Char(NowText())},
                          {"FAJL", Value::Char(xml ? file : std::string())},
                          {"UZENET", Value::Char(std::string(message.substr(0, 200)))}});
  }
  if (st.ok()) st = db_->Commit();
  QNB_RETURN_IF_ERROR(unlock(st));
  return true;
}

Result<bool> ReportFolder::Has(std::string_view number) {
  QNB_RETURN_IF_ERROR(db_->Seek(Value::Char(Padded(number))));
  if (db_->cur().found()) return true;
  // No file of the number: no row either.
  if (!Exists(dir_ + "/" + FileNameOf(number)) && !Exists(dir_ + "/" + MarkNameOf(number)))
    return false;
  // A file without a key: a run cut off (or failed) between them. Its row,
  // if it got one, is among the last; once found it gets its key.
  data::Area& a = db_->cur();
  Result<uint32_t> count = a.table()->RefreshCount();
  if (!count.ok()) return count.status();
  const std::string want = Padded(number);
  for (uint32_t n = *count; n >= 1; --n) {
    QNB_RETURN_IF_ERROR(db_->Goto(n));
    Result<Value> v = a.Get("SZAMLA");
    if (!v.ok()) return v.status();
    if (a.deleted() || v->str() != want) continue;
    QNB_RETURN_IF_ERROR(db_->AddMissingKeys());
    return true;
  }
  return false;
}

std::string ReportFolder::MarkNameOf(std::string_view number) {
  std::string name = FileNameOf(number);
  return name.substr(0, name.size() - 4) + ".hiba";
}

ReportRow ReportFolder::RowOfCurrent() const {
  const data::Area& a = const_cast<data::Engine&>(*db_).cur();
  ReportRow r;
  r.recno = a.recno();
  r.number = Text(a, "SZAMLA");
  r.operation = Text(a, "MUVELET");
  r.status = Text(a, "ALLAPOT");
  r.transaction_id = Text(a, "TRANZ_ID");
  r.transaction_index = Num(a, "TRANZ_IDX");
  r.made = Text(a, "KESZULT");
  r.sent = Text(a, "KULDVE");
  r.answered = Text(a, "VALASZ");
  r.attempts = Num(a, "KISERLET");
  r.warnings = Num(a, "FIGYELM");
  r.file = Text(a, "FAJL");
  r.message = Text(a, "UZENET");
  return r;
}

Result<std::optional<ReportRow>> ReportFolder::Find(std::string_view number) {
  Result<bool> there = Has(number);
  if (!there.ok()) return there.status();
  if (!*there) return std::optional<ReportRow>();
  return std::optional<ReportRow>(RowOfCurrent());
}

Result<std::vector<ReportRow>> ReportFolder::Rows() {
  std::vector<ReportRow> rows;
  data::Area& a = db_->cur();
  Result<uint32_t> count = a.table()->RefreshCount();
  if (!count.ok()) return count.status();
  for (uint32_t n = 1; n <= *count; ++n) {
    QNB_RETURN_IF_ERROR(db_->Goto(n));
    if (a.deleted()) continue;
    rows.push_back(RowOfCurrent());
  }
  return rows;
}

Status ReportFolder::Update(const ReportRow& row) {
  QNB_RETURN_IF_ERROR(db_->Goto(row.recno));
  Status st = db_->RLock();
  for (int i = 0; !st.ok() && st.kind() == ErrorKind::kLockBusy && i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    st = db_->RLock();
  }
  QNB_RETURN_IF_ERROR(st);
  st = db_->ReplaceMany({{"ALLAPOT", Value::Char(row.status)},
                         {"TRANZ_ID", Value::Char(row.transaction_id)},
                         {"TRANZ_IDX", Value::Num(row.transaction_index)},
                         {"KULDVE", Value::Char(row.sent)},
                         {"VALASZ", Value::Char(row.answered)},
                         {"KISERLET", Value::Num(row.attempts)},
                         {"FIGYELM", Value::Num(row.warnings)},
                         {"UZENET", Value::Char(row.message)}});
  if (st.ok()) st = db_->Commit();
  Status u = db_->Unlock();
  return st.ok() ? u : st;
}

Status ReportFolder::Replace(const ReportRow& row, std::string_view operation,
                            std::string_view xml) {
  QNB_RETURN_IF_ERROR(Lock());
  const std::string file = FileNameOf(row.number);
  Status st = WriteDurably(dir_, file, xml);
  if (st.ok()) st = db_->Goto(row.recno);
  if (st.ok()) {
    st = db_->ReplaceMany({{"MUVELET", Value::Char(std::string(operation))},
                           {"ALLAPOT", Value::Char(std::string(report_status::kWaiting))},
                           {"TRANZ_ID", Value::Char("")},
                           {"TRANZ_IDX", Value::Num(0)},
                           {"KESZULT", Value::Char(NowText())},
                           {"FAJL", Value::Char(file)},
                           {"UZENET", Value::Char("")}});
  }
  if (st.ok()) st = db_->Commit();
  // The reason of a row that had no document goes with it, and so do the
  // authority's messages about the document replaced (the system log keeps
  // them).
  Status u = db_->Unlock();
  if (!st.ok()) return st;
  QNB_RETURN_IF_ERROR(u);
  for (const std::string& name : {MarkNameOf(row.number), file.substr(0, file.size() - 4) + ".msg"}) {
    Status removed = data::RemoveFile(dir_ + "/" + name);
    if (!removed.ok() && removed.kind() != ErrorKind::kNotFound)
      return MakeError(removed.kind(), "the document of " + row.number +
                                           " waits again, but " + removed.error().message,
                       dir_ + "/" + name);
  }
  return Status::Ok();
}

Result<std::string> ReportFolder::Document(std::string_view number) const {
  const std::string path = dir_ + "/" + FileNameOf(number);
  std::ifstream in(path, std::ios::binary);
  if (!in) return MakeError(ErrorKind::kNotFound, "the document " + path + " is missing", path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace qnb::nav
