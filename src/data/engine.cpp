/*
 * Keeps a fixed set of numbered work areas, each of which may hold an open table, its NTX indexes,
 * a current record buffer, a filter, LOCATE conditions and relations into other areas, plus a
 * current area number that most commands act on. Navigation (GoTop, Skip, Goto, Seek) goes through
 * Step, LoadRecord and LoadEntry, hides records by the deleted flag and the filter through
 * Visible, and ends in AfterMove, which repositions related child areas. Writes are buffered:
 * Replace, Delete and Recall build a new record image that ChangeBuffer checks and marks dirty.
 * Flush then moves changed index keys, writes the record and tells the write observer; nearly
 * every other command flushes first. Locks re-read the record so that writes start from the disk
 * bytes, and expressions are compiled through a small cache and evaluated in an AreaEnv bound to
 * one area.
 */
#include "data/engine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "data/clock.h"
#include "data/codepage.h"
#include "data/lock_contract.h"
#include "data/memfile.h"
#include "data/ntx_key.h"
#include "data/routines.h"

namespace qnb::data {

namespace {

// Trimmed and uppercased, so alias lookups ignore case and surrounding blanks: " cust " and "CUST"
// give the same key.
std::string NameKey(std::string_view name) { return AsciiUpper(AllTrim(name)); }

// The alias a file name gives: the base name without directory and extension.
std::string AliasFromName(std::string_view name) {
  // Backslash, slash and colon all end a directory part, and the first dot of the base starts the
  // extension: "C:\DATA\CUST.DBF" gives base "CUST.DBF" and alias "CUST"; a name with no separator
  // starts at 0, and a base with no dot is taken whole.
  size_t start = name.find_last_of("\\/:");
  start = start == std::string_view::npos ? 0 : start + 1;
  std::string_view base = name.substr(start);
  size_t dot = base.find('.');
  return AsciiUpper(base.substr(0, dot));
}

// The error that commands return when the current area has no open table.
Error NoTable() { return MakeError(ErrorKind::kInvalidArgument, "no table is open in the work area"); }

}  // namespace

// Expression environment bound to one work area.
class AreaEnv : public ExprEnv {
 public:
  // n_ is the area whose fields and record state unqualified names and functions read; the engine
  // makes one environment for each area.
  AreaEnv(Engine* e, int n) : engine_(e), n_(n) {}

  bool exact() const override { return engine_->exact_; }

  // An empty alias reads the bound area; any other alias is looked up among the used areas. Each
  // failure (unknown alias, empty area, unknown field) is a kNotFound error. The value comes from
  // Area::Get, so at the phantom record it is a blank value of the field's type.
  Result<Value> GetField(std::string_view alias, std::string_view name) override {
    int n = n_;
    if (!alias.empty()) {
      n = engine_->FindAlias(alias);
      if (n == 0) return MakeError(ErrorKind::kNotFound, "alias not found: " + std::string(alias));
    }
    Area& a = engine_->area(n);
    if (!a.used()) return MakeError(ErrorKind::kNotFound, "no table in the work area");
    int i = a.FieldIndex(name);
    if (i < 0) return MakeError(ErrorKind::kNotFound, "no field " + std::string(name));
    return a.Get(i);
  }

  // Memory variables are shared by all areas; the lookup is the engine's variable store.
  const Value* GetVariable(std::string_view name) override { return engine_->vars_.Find(name); }

  // Record-state functions are answered from the bound area without evaluating anything else;
  // every other name goes to the global routine registry. KnowsFunction has to list the same
  // names.
  Result<Value> CallFunction(std::string_view name, std::vector<Value>& args) override {
    Area& a = engine_->area(n_);
    if (name == "EOF") return Value::Logical(a.eof());
    if (name == "BOF") return Value::Logical(a.bof());
    if (name == "RECNO") return Value::Num(a.recno());
    if (name == "FOUND") return Value::Logical(a.found());
    if (name == "DELETED") return Value::Logical(a.deleted());
    // An empty area answers 0 here without asking a table for its count.
    if (name == "LASTREC" || name == "RECCOUNT") return Value::Num(a.used() ? a.lastrec() : 0);
    if (name == "INDEXORD") return Value::Num(a.order());
    if (name == "ALIAS") {
      // A missing or non-numeric argument means the bound area. ALIAS(3) gives the alias of area
      // 3, and a number outside 1..kMaxAreas gives "".
      int n = args.empty() || !args[0].is_num() ? n_ : int(args[0].num());
      return Value::Char(n >= 1 && n <= kMaxAreas ? engine_->area(n).alias() : "");
    }
    if (name == "SELECT") {
      // SELECT("CUST") gives the area number of that alias, or 0 when no used area has it; with no
      // text argument it gives the bound area's number.
      if (!args.empty() && args[0].is_char()) return Value::Num(engine_->FindAlias(args[0].str()));
      return Value::Num(n_);
    }
    if (name == "USED") return Value::Logical(a.used());
    if (name == "FCOUNT") return Value::Num(a.FieldCount());
    if (name == "FIELDNAME" || name == "FIELD") {
      // Fields count from 1, so FIELDNAME() with no argument asks for field 0 and gets "".
      int i = args.empty() ? 0 : int(args[0].num());
      return Value::Char(a.FieldName(i));
    }
    // An argument of 0, or none, names the controlling index (IndexKey maps 0 to the current
    // order).
    if (name == "INDEXKEY") return Value::Char(a.IndexKey(args.empty() ? 0 : int(args[0].num())));
    if (name == "DATE") return Value::Date(Clock::Instance().Today());
    if (name == "TIME") return Value::Char(Clock::Instance().TimeOfDay());
    if (name == "NETERR") return Value::Logical(engine_->neterr());
    return RoutineRegistry::Global().Call(name, args);
  }

  // OpenIndexes and BuildIndex ask this whether a key expression can be evaluated at all. A name
  // answered by CallFunction but missing from kOwn would make indexes on it read-only and refuse
  // to build them.
  bool KnowsFunction(std::string_view name) const override {
    static const char* kOwn[] = {"EOF",    "BOF",    "RECNO",     "FOUND", "DELETED",  "LASTREC",
                                 "RECCOUNT", "INDEXORD", "ALIAS", "SELECT", "USED",   "FCOUNT",
                                 "FIELDNAME", "FIELD", "INDEXKEY", "DATE", "TIME", "NETERR"};
    for (const char* k : kOwn)
      if (name == k) return true;
    return RoutineRegistry::Global().Find(name) != nullptr;
  }

 private:
  Engine* engine_;
  int n_;
};

// ---- Area ----

bool Area::deleted() const { return used() && !eof_ && DbfTable::IsDeletedFlag(rec_); }

// The count is read again from disk, so records appended by other stations count. If that read
// fails, the count last read is returned instead of an error.
uint32_t Area::lastrec() {
  if (!table_) return 0;
  auto c = table_->RefreshCount();
  return c.ok() ? *c : table_->record_count();
}

int Area::FieldCount() const { return table_ ? int(table_->fields().size()) : 0; }

// Numbering starts at 1: with three fields, FieldName(3) is the third, and 0 or 4 give "".
std::string Area::FieldName(int i) const {
  if (!table_ || i < 1 || i > FieldCount()) return "";
  return table_->fields()[size_t(i - 1)].name;
}

// A 0-based field index, or -1 when no table is open or no field has the name.
int Area::FieldIndex(std::string_view name) const { return table_ ? table_->FieldIndex(name) : -1; }

// At the phantom record the value is a blank of the field's shape: numbers are 0 with the field's
// length and decimals, dates are empty, logicals are false, and anything else is spaces as long as
// the field (ten for a C field of 10). Otherwise the value is decoded from rec_, which may hold
// changes not yet written.
Result<Value> Area::Get(int index) const {
  if (!table_) return NoTable();
  if (eof_) {
    if (index < 0 || index >= FieldCount())
      return MakeError(ErrorKind::kInvalidArgument, "no such field");
    const DbfField& f = table_->fields()[size_t(index)];
    switch (f.type) {
      case 'N': return Value::Num(0, f.len, f.dec);
      case 'D': return Value::Date(kEmptyDate);
      case 'L': return Value::Logical(false);
      default: return Value::Char(std::string(f.len, ' '));
    }
  }
  return table_->GetField(index, rec_);
}

// An unknown name is kUndefined, and the message names the area's alias.
Result<Value> Area::Get(std::string_view name) const {
  int i = FieldIndex(name);
  if (i < 0)
    return MakeError(ErrorKind::kUndefined, "no field " + std::string(name) + " in " + alias_);
  return Get(i);
}

// The static empty list lets callers hold a reference even when no table is open.
const std::vector<FieldInfo>& Area::Fields() const {
  static const std::vector<FieldInfo> none;
  return table_ ? table_->field_infos() : none;
}

// n of 0 means the controlling index; with natural order (order_ 0) that gives "".
std::string Area::IndexKey(int n) const {
  if (n == 0) n = order_;
  if (n < 1 || n > int(indexes_.size())) return "";
  return indexes_[size_t(n - 1)].ntx->key_expr();
}

// Index numbers count from 1. The pointer points into indexes_, so clearing or adding to that list
// (OpenIndexes, IndexOn, RebuildIndexes) invalidates it.
const AreaIndex* Area::index(int n) const {
  if (n < 1 || n > int(indexes_.size())) return nullptr;
  return &indexes_[size_t(n - 1)];
}

// ---- Engine: areas ----

Engine::Engine() : paths_(&DosPaths::Process()) {
  // Slot 0 stays empty, so an area number indexes both vectors directly. Each area and its
  // environment are made once here, and area() and EnvFor hand out references to them.
  areas_.resize(kMaxAreas + 1);
  envs_.resize(kMaxAreas + 1);
  for (int i = 1; i <= kMaxAreas; ++i) {
    areas_[size_t(i)] = std::make_unique<Area>(this, i);
    envs_[size_t(i)] = std::make_unique<AreaEnv>(this, i);
  }
}

// A close that fails here has nobody left to tell; the program closes its
// tables itself (and hears of such errors) before an engine goes.
Engine::~Engine() {
  (void)CloseAll();
}

// One process-wide engine, built on the first call. Its destructor closes any tables still open
// when the program ends.
Engine& Db() {
  static Engine engine;
  return engine;
}

// Any number outside 1..kMaxAreas, 0 included, falls back to the current area instead of failing:
// area(0) is cur().
Area& Engine::area(int n) {
  if (n < 1 || n > kMaxAreas) n = current_;
  return *areas_[size_t(n)];
}

// The same fallback as area(): an out-of-range number gives the current area's environment.
ExprEnv& Engine::EnvFor(int n) {
  if (n < 1 || n > kMaxAreas) n = current_;
  return *envs_[size_t(n)];
}

bool Engine::Used(int n) const { return n >= 1 && n <= kMaxAreas && areas_[size_t(n)]->used(); }

// The lowest-numbered unused area, or 0 when all are in use; Select(0) relies on that 0.
int Engine::FirstFree() const {
  for (int i = 1; i <= kMaxAreas; ++i)
    if (!areas_[size_t(i)]->used()) return i;
  return 0;
}

// Stored aliases are already normalized by Use, so only the search text needs NameKey. A blank
// alias, or one held only by an unused area, gives 0.
int Engine::FindAlias(std::string_view alias) const {
  std::string key = NameKey(alias);
  if (key.empty()) return 0;
  for (int i = 1; i <= kMaxAreas; ++i) {
    const Area& a = *areas_[size_t(i)];
    if (a.used() && a.alias() == key) return i;
  }
  return 0;
}

// 0 means the first free area. An out-of-range number leaves current_ unchanged, and selecting an
// unused area is allowed.
Status Engine::Select(int n) {
  if (n == 0) {
    n = FirstFree();
    if (n == 0) return MakeError(ErrorKind::kInvalidArgument, "every work area is in use");
  }
  if (n < 1 || n > kMaxAreas)
    return MakeError(ErrorKind::kInvalidArgument, "work area " + std::to_string(n) + " out of range");
  current_ = n;
  return Status::Ok();
}

// All-digit text is an area number, and only its first four digits are read, so stoi cannot
// overflow: "0003" selects 3, and "123456" becomes 1234 and fails the range check. Anything else,
// including empty text, is an alias that must be in use.
Status Engine::Select(std::string_view alias_or_number) {
  std::string s = AllTrim(alias_or_number);
  if (!s.empty() && s.find_first_not_of("0123456789") == std::string::npos)
    return Select(std::stoi(s.substr(0, 4)));
  int n = FindAlias(s);
  if (n == 0) return MakeError(ErrorKind::kNotFound, "alias not found: " + s);
  current_ = n;
  return Status::Ok();
}

// Restores an area number saved by the caller. Unlike Select, which returns an error, an
// out-of-range number here prints a message on stderr and ends the process at once.
void Engine::Reselect(int n) {
  if (n < 1 || n > kMaxAreas) {
    std::fprintf(stderr,
                 "qnb: program fault: Reselect(%d): no work area has that number (1-%d)\n", n,
                 kMaxAreas);
    std::fflush(stderr);
    std::abort();
  }
  current_ = n;
}

// Null when the current area has no table. Most callers turn that into NoTable; Unlock and
// ReleaseHeld treat it as nothing to do.
Area* Engine::RequireUsed() {
  Area& a = cur();
  return a.used() ? &a : nullptr;
}

// The name is trimmed and given the default extension when it has none, then resolved through the
// path map without the cache. create asks for ResolveMode::kCreate instead of kExisting.
Result<std::string> Engine::HostPath(std::string_view dos_name, std::string_view default_ext,
                                     bool create) const {
  std::string name = AllTrim(dos_name);
  if (name.empty()) return MakeError(ErrorKind::kInvalidArgument, "empty file name");
  if (!default_ext.empty()) name = AddDefaultExtension(name, default_ext);
  return paths_->Resolve(name, create ? ResolveMode::kCreate : ResolveMode::kExisting);
}

namespace {

// Opens with `open` the file `host`, which `name` resolved to through the
// names found before (ResolveCached). When the file has gone from under
// them (another station renamed or erased it), they are dropped and the
// name is resolved once more from the disk.
template <class Open>
auto OpenResolved(DosPaths& paths, const std::string& name, const std::string& host, Open open)
    -> decltype(open(std::string())) {
  // The retry happens once, only when the first open failed because the file was gone and Forget
  // dropped a remembered name for it. Any other failure is returned unchanged.
  auto r = open(host);
  if (!r.ok() && DosPaths::IsGone(r.status()) && paths.Forget(host)) {
    auto again = paths.ResolveCached(name, ResolveMode::kExisting);
    if (!again.ok()) return again.status();
    r = open(*again);
  }
  return r;
}

// `s`, the outcome of creating the file `host`; a file created enters the
// names found.
Status NoteIfCreated(DosPaths& paths, const std::string& host, Status s) {
  // The status passes through unchanged; only a success records the host path for later cached
  // lookups.
  if (s.ok()) paths.NoteCreated(host);
  return s;
}

}  // namespace

// ---- Open and close ----

Status Engine::Use(std::string_view dos_name, std::string_view alias, ShareMode mode,
                   const std::vector<std::string>& index_names) {
  // Cleared first, so NETERR() reports this open only. It is set again only when the open fails
  // with a sharing error.
  neterr_ = false;
  Area& a = cur();
  // A table already open here is closed, and so flushed, first. If that close fails, the new table
  // is not opened.
  if (a.used()) QNB_RETURN_IF_ERROR(CloseArea());
  std::string name = AllTrim(dos_name);
  if (name.empty()) return MakeError(ErrorKind::kInvalidArgument, "empty file name");
  name = AddDefaultExtension(name, ".dbf");
  auto host = paths_->ResolveCached(name, ResolveMode::kExisting);
  if (!host.ok()) return host.status();
  // Without an alias one is derived from the name as given: USE "data\orders" gets alias ORDERS. A
  // given alias is trimmed and uppercased.
  std::string al = alias.empty() ? AliasFromName(dos_name) : NameKey(alias);
  int other = FindAlias(al);
  // Two areas may not share an alias; this area itself does not count.
  if (other != 0 && other != current_)
    return MakeError(ErrorKind::kInvalidArgument, "alias already in use: " + al);
  auto t = OpenResolved(*paths_, name, *host,
                        [&](const std::string& h) { return DbfTable::Open(h, mode); });
  if (!t.ok()) {
    if (t.error().kind == ErrorKind::kSharing) neterr_ = true;
    return t.status();
  }
  // The area starts fresh with no order, filter or relations; the position comes from GoTop at the
  // end.
  a.table_ = std::move(t.value());
  a.alias_ = al;
  a.dos_name_ = std::string(dos_name);
  a.order_ = 0;
  a.filter_.reset();
  a.filter_text_.clear();
  a.relations_.clear();
  // Without this the area would be left half open with only some of its indexes.
  Status s = OpenIndexes(a, index_names);
  if (!s.ok()) {
    // Nothing was written since the open: the close has nothing to lose.
    (void)CloseArea();
    return s;
  }
  // Loads the first visible record in the first index's order and brings related areas along.
  return GoTop();
}

Status Engine::CloseArea() { return CloseArea(current_); }

Status Engine::CloseArea(int n) {
  // A number outside the range has nothing to close and succeeds.
  if (n < 1 || n > kMaxAreas) return Status::Ok();
  Area& a = *areas_[size_t(n)];
  // The close goes ahead even when the flush fails, so the area is always emptied. The flush error
  // takes precedence in the result.
  Status flushed = Flush(a);
  // The close releases the table's locks (after the flush: what it wrote
  // is in place before another station can lock the records).
  a.indexes_.clear();
  Status unlocked = a.table_ ? a.table_->Close() : Status::Ok();
  a.table_.reset();
  // Every per-table member returns to the state of an unused area: BOF and EOF both true, no
  // record, buffers empty.
  a.alias_.clear();
  a.order_ = 0;
  a.recno_ = 0;
  a.eof_ = a.bof_ = true;
  a.found_ = false;
  a.rec_.clear();
  a.cur_key_.clear();
  a.filter_.reset();
  a.filter_text_.clear();
  a.locate_for_.reset();
  a.locate_while_.reset();
  a.relations_.clear();
  a.disk_rec_.clear();
  a.dirty_ = a.appended_ = a.write_failed_ = false;
  // Relations of other areas into this one go with it.
  for (int i = 1; i <= kMaxAreas; ++i) {
    // Without this, a relation from area 1 into a closed area 2 would survive and act on whatever
    // table is opened in area 2 later.
    auto& rel = areas_[size_t(i)]->relations_;
    rel.erase(std::remove_if(rel.begin(), rel.end(), [n](const Area::Relation& r) { return r.child == n; }),
              rel.end());
  }
  // The flush error wins over the close error, since it means data may not have reached the file.
  return flushed.ok() ? unlocked : flushed;
}

// Each used area is closed even after a failure, and the first error is kept. Area 1 becomes
// current again.
Status Engine::CloseAll() {
  Status first;
  for (int i = 1; i <= kMaxAreas; ++i) {
    if (!areas_[size_t(i)] || !areas_[size_t(i)]->used()) continue;
    Status s = CloseArea(i);
    if (!s.ok() && first.ok()) first = s;
  }
  current_ = 1;
  return first;
}

// ---- Indexes ----

Status Engine::OpenIndexes(Area& a, const std::vector<std::string>& names) {
  // The old list is dropped first. If a later index fails, the ones opened before it stay in the
  // list; Use closes the whole area in that case.
  a.indexes_.clear();
  a.order_ = 0;
  std::vector<std::string> list;
  // Blank names are skipped and the others trimmed: {"", " CUSTNO "} gives {"CUSTNO"}.
  for (const std::string& n : names)
    if (!AllTrim(n).empty()) list.push_back(AllTrim(n));
  // The limit is checked after blank names are removed and before any file is opened.
  if (list.size() > size_t(kMaxIndexes))
    return MakeError(ErrorKind::kInvalidArgument,
                     "more than 14 indexes for table " + a.alias_ + " (" +
                         std::to_string(list.size()) + ")");
  for (const std::string& name : list) {
    std::string file = AddDefaultExtension(name, ".ntx");
    auto host = paths_->ResolveCached(file, ResolveMode::kExisting);
    if (!host.ok()) return host.status();
    auto ntx = OpenResolved(*paths_, file, *host, [&](const std::string& h) {
      // An index is opened for writing only when its table is writable.
      return NtxIndex::Open(h, a.table_->writable());
    });
    if (!ntx.ok()) return ntx.status();
    AreaIndex ix;
    ix.ntx = std::move(ntx.value());
    ix.dos_name = name;
    // A key that does not parse still opens the index, for reading only. It has no compiled key,
    // so LoadEntry takes its entries on trust, while CheckIndexesWritable and RebuildIndexes
    // refuse it with read_only_reason.
    auto e = Compile(ix.ntx->key_expr());
    if (!e.ok()) {
      ix.read_only_reason = "key expression does not parse: " + e.error().message;
    } else {
      ix.key = *e;
      // A function that is neither built in nor known to the area's environment makes the index
      // read-only, the same as a key that does not parse.
      for (const std::string& f : ix.key->functions())
        if (!Expr::IsBuiltinFunction(f) && !EnvFor(a.number_).KnowsFunction(f)) {
          ix.read_only_reason = "key expression uses the unknown function " + f;
          break;
        }
      if (ix.read_only_reason.empty()) {
        // The key's type, from the expression over the current (or empty) record.
        auto v = ix.key->Eval(EnvFor(a.number_));
        if (v.ok()) ix.key_type = v->type();
      }
    }
    a.indexes_.push_back(std::move(ix));
  }
  // The first index named becomes the controlling one; with none the area is in natural order.
  if (!a.indexes_.empty()) a.order_ = 1;
  return Status::Ok();
}

// The pending write is flushed while the old indexes are still open, since Flush moves keys in
// exactly the indexes in indexes_.
Status Engine::SetIndex(const std::vector<std::string>& names) {
  Area* a = RequireUsed();
  if (!a) return NoTable();
  QNB_RETURN_IF_ERROR(Flush(*a));
  QNB_RETURN_IF_ERROR(OpenIndexes(*a, names));
  return GoTop();
}

// Order 0 is natural order, and 1..index_count name indexes. The position is kept, not moved to
// the top.
Status Engine::SetOrder(int n) {
  Area* a = RequireUsed();
  if (!a) return NoTable();
  QNB_RETURN_IF_ERROR(Flush(*a));
  if (n < 0 || n > a->index_count())
    return MakeError(ErrorKind::kInvalidArgument, "no index order " + std::to_string(n));
  a->order_ = n;
  // cur_key_ is recomputed for the new controlling index, because StepIndexed continues from the
  // entry (cur_key_, recno_) of that index.
  if (!a->eof_ && n > 0) {
    auto k = KeyOf(*a, a->indexes_[size_t(n - 1)]);
    if (!k.ok()) return k.status();
    a->cur_key_ = *k;
  }
  return Status::Ok();
}

namespace {

// The parts of a key written as character fields of the area's table, or
// SUBSTR(field, start, count) of them with numbers as written, joined by
// '+': three numbers a part (AreaIndex::plain_fields); empty for any other
// key text. Such a key's value is the parts' bytes side by side (a name
// evaluates to the field of that name before any variable, SUBSTR takes
// the bytes it names, and '+' of two texts joins them).
std::vector<int> PlainKeyFields(const Area& a, std::string_view text) {
  // For the key "NAME+SUBSTR(CITY,2,3)", with NAME a C field of 10 at index 0 and CITY a C field
  // of 8 at index 2, the result is {0,0,10, 2,1,3}.
  std::vector<int> out;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0;
  auto blanks = [&] {
    while (i < text.size() && text[i] == ' ') ++i;
  };
  auto word = [&]() -> std::string_view {
    blanks();
    const size_t start = i;
    if (i >= text.size() || !alpha(text[i])) return {};
    while (i < text.size() && (alpha(text[i]) || digit(text[i]))) ++i;
    return text.substr(start, i - start);
  };
  // At most six digits are read. No digits, or a seventh digit, gives -1, which makes the key
  // non-plain: "0" gives 0, which is accepted as a count but refused as a start.
  auto number = [&]() -> int {  // -1 when there is none
    blanks();
    const size_t start = i;
    while (i < text.size() && digit(text[i]) && i - start < 6) ++i;
    if (i == start || (i < text.size() && digit(text[i]))) return -1;
    return std::stoi(std::string(text.substr(start, i - start)));
  };
  auto punct = [&](char c) {
    blanks();
    if (i >= text.size() || text[i] != c) return false;
    ++i;
    return true;
  };
  // Only character fields qualify. A numeric, date or logical field returns -1, and the whole key
  // then goes through evaluation and EncodeKey.
  auto field = [&](std::string_view name) {
    const int f = name.empty() ? -1 : a.FieldIndex(name);
    return f >= 0 && a.table()->fields()[size_t(f)].type == 'C' ? f : -1;
  };
  for (;;) {
    const std::string_view name = word();
    if (name.empty()) return {};
    blanks();
    // A name followed by '(' must be SUBSTR in any case; any other call makes the key non-plain.
    if (i < text.size() && text[i] == '(') {
      if (AsciiUpper(name) != "SUBSTR") return {};
      ++i;
      const int f = field(word());
      if (f < 0 || !punct(',')) return {};
      const int from = number();
      if (from < 1 || !punct(',')) return {};
      const int count = number();
      if (count < 0 || !punct(')')) return {};
      const int len = a.table()->fields()[size_t(f)].len;
      // A start beyond the field is clamped. SUBSTR(CITY,10,3) on a C field of 8 gives first 8 and
      // count min(3,0)=0, an empty part; SUBSTR(CITY,7,5) gives first 6 and count 2.
      const int first = std::min(from - 1, len);
      out.insert(out.end(), {f, first, std::min(count, len - first)});
    } else {
      const int f = field(name);
      if (f < 0) return {};
      out.insert(out.end(), {f, 0, int(a.table()->fields()[size_t(f)].len)});
    }
    blanks();
    // The parts must fill the whole text. Any other character between parts, such as '-', makes
    // the key non-plain.
    if (i == text.size()) return out;
    if (text[i] != '+') return {};
    ++i;
  }
}

}  // namespace

// An index without a compiled key cannot give keys: the error carries its read-only reason. The
// plain-field parse runs once per index and is kept in it.
Result<std::string> Engine::KeyOf(Area& a, const AreaIndex& ix) {
  if (!ix.key)
    return MakeError(ErrorKind::kUnsupported, ix.read_only_reason, ix.ntx->path());
  if (!ix.plain_known) {
    ix.plain_fields = PlainKeyFields(a, ix.key->text());
    ix.plain_known = true;
  }
  const int key_size = ix.ntx->key_size();
  // The shortcut builds the key from rec_ without evaluating anything. It needs a sensible key
  // size and decimals and a buffer as long as a record; otherwise evaluation and EncodeKey are
  // used.
  if (!ix.plain_fields.empty() && key_size >= 1 && ix.ntx->key_dec() >= 0 &&
      ix.ntx->key_dec() <= key_size && a.rec_.size() == a.table_->record_length()) {
    // As the evaluation gives it: the texts joined, cut or padded to the key.
    std::string key;
    key.reserve(size_t(key_size));
    // p + 2 < size walks whole triples only. At the phantom record each part contributes blanks.
    for (size_t p = 0; p + 2 < ix.plain_fields.size(); p += 3) {
      const DbfField& d = a.table_->fields()[size_t(ix.plain_fields[p])];
      const size_t count = size_t(ix.plain_fields[p + 2]);
      if (a.eof_) key.append(count, ' ');
      else key.append(a.rec_, d.offset + size_t(ix.plain_fields[p + 1]), count);
      if (key.size() >= size_t(key_size)) break;
    }
    // Pads with blanks or cuts to the key size. With key size 12 and parts of 10 and 3, the loop
    // stops at 13 bytes and the last byte is cut; a single C(5) part on an 8-byte key gets three
    // trailing spaces.
    key.resize(size_t(key_size), ' ');
    return key;
  }
  auto v = ix.key->Eval(EnvFor(a.number_));
  if (!v.ok()) return v.status();
  return EncodeKey(*v, ix.ntx->key_size(), ix.ntx->key_dec());
}

// Every index must be writable and undamaged, otherwise the whole write is refused before anything
// changes. The first problem found is returned.
Status Engine::CheckIndexesWritable(Area& a) {
  for (const AreaIndex& ix : a.indexes_) {
    if (!ix.read_only_reason.empty())
      return MakeError(ErrorKind::kReadOnly,
                       "index cannot be kept current (" + ix.read_only_reason + ")", ix.ntx->path());
    // An index that met damage takes nothing more, and neither does its table.
    if (const Error* d = ix.ntx->damage()) {
      Error e = *d;
      e.message = "index is damaged and is not updated: " + e.message;
      return e;
    }
  }
  return Status::Ok();
}

// True when the area now stands on the entry's record and may use it. False when the entry
// vanished under the index lock, and the caller moves to the next entry. An error, through
// Damaged, when the entry names a record beyond the count or a record that holds another key.
// item_at places the entry in a damage report.
Result<bool> Engine::LoadEntry(Area& a, const AreaIndex& ix, const NtxEntry& e,
                               uint32_t item_at) {
  NtxIndex& ntx = *ix.ntx;
  QNB_RETURN_IF_ERROR(LoadRecord(a, e.recno));
  if (a.eof_) {
    // The count was read again: an entry beyond it names no record at all.
    return ntx.Damaged("index entry '" + EscapeBytes(e.key) + "' names record " +
                           std::to_string(e.recno) + ", beyond the " +
                           std::to_string(a.table_->record_count()) + " records of the table",
                       item_at);
  }
  // The record must hold the entry's key. A key that cannot be computed
  // (an index of an unknown expression, a field the key cannot read) is
  // taken on trust: reading is not the place to refuse it.
  if (!ix.key) return true;
  // A key that cannot be computed is trusted here, just as a missing compiled key is.
  auto k = KeyOf(a, ix);
  if (!k.ok() || *k == e.key) return true;
  // Another key: a writer takes the old entry out under the index lock
  // before it changes the record, so the entry and the record are read
  // again under that lock before this is called damage.
  std::string held;
  bool computed = false;
  uint32_t item = 0;
  // The callback reloads the record and recomputes its key while the index lock is held. present
  // tells whether the entry is still in the index, and item receives the entry's position for the
  // report below.
  auto present = ntx.ContainsUnderLock(
      e,
      [&]() -> Status {
        QNB_RETURN_IF_ERROR(LoadRecord(a, e.recno));
        if (a.eof_) return Status::Ok();
        auto again = KeyOf(a, ix);
        if (again.ok()) {
          held = std::move(*again);
          computed = true;
        }
        return Status::Ok();
      },
      &item);
  if (!present.ok()) return present.error();
  if (a.eof_) return false;  // cannot be: the count never shrinks in shared use
  if (!*present) return false;  // a write in progress: the entry is gone
  // A key that cannot be computed even under the lock is trusted.
  if (!computed || held == e.key) return true;
  return ntx.Damaged("index entry '" + EscapeBytes(e.key) + "' names record " +
                         std::to_string(e.recno) + ", which holds the key '" +
                         EscapeBytes(held) + "' (an entry out of place)",
                     item);
}

// Gives each index's key for a record image that is not in the table yet, by briefly making it the
// current buffer with EOF off. The buffer and EOF are restored on failure as well as on success.
// On success the keys come in index order, one for each index.
Result<std::vector<std::string>> Engine::KeysOfRecord(Area& a, const std::string& rec) {
  std::string saved_rec = std::move(a.rec_);
  bool saved_eof = a.eof_;
  a.rec_ = rec;
  a.eof_ = false;
  std::vector<std::string> keys;
  Status st;
  for (const AreaIndex& ix : a.indexes_) {
    auto k = KeyOf(a, ix);
    if (!k.ok()) {
      st = k.status();
      break;
    }
    keys.push_back(std::move(k.value()));
  }
  a.rec_ = std::move(saved_rec);
  a.eof_ = saved_eof;
  if (!st.ok()) return st.error();
  return keys;
}

// keyed says the keys are already in the indexes, so the buffer is clean. Otherwise (APPEND BLANK)
// the record stays dirty and appended, so the next Flush inserts every key and removes none.
// disk_rec_ starts as the appended bytes.
void Engine::StandOnAppended(Area& a, uint32_t recno, const std::string& rec, bool keyed) {
  a.recno_ = recno;
  a.eof_ = a.bof_ = false;
  a.found_ = false;
  a.rec_ = rec;
  a.disk_rec_ = rec;
  a.write_failed_ = false;
  a.appended_ = a.dirty_ = !keyed;
}

// The order is: indexes writable, keys computed, paths checked, record appended, keys inserted.
// Each refusal up to the append leaves the table untouched.
Status Engine::AppendKeyed(Area& a, const std::string& rec, bool lock_new, bool* lock_refused) {
  QNB_RETURN_IF_ERROR(CheckIndexesWritable(a));
  auto keys = KeysOfRecord(a, rec);
  if (!keys.ok()) return keys.status();
  // The way to each key's place first: damage there refuses the append
  // before the table is touched. The record number only orders entries of
  // equal keys, and the append finds its own under its lock: the count as
  // last read serves (another station's appends since then only ever put
  // the new entry further right among its equals, where Insert checks the
  // way again).
  const uint32_t next = a.table_->record_count() + 1;
  for (size_t i = 0; i < a.indexes_.size(); ++i)
    QNB_RETURN_IF_ERROR(a.indexes_[i].ntx->CheckPath((*keys)[i], next));
  // With lock_refused given, a busy lock on the new record is reported through it and the call
  // returns Ok with nothing appended. Without it (AppendImage) the busy lock is an error.
  auto r = a.table_->AppendRecord(rec, lock_new);
  if (!r.ok()) {
    if (lock_refused && r.error().kind == ErrorKind::kLockBusy) {
      *lock_refused = true;
      return Status::Ok();
    }
    return r.status();
  }
  StandOnAppended(a, *r, rec, /*keyed=*/true);
  for (size_t i = 0; i < a.indexes_.size(); ++i) {
    QNB_RETURN_IF_ERROR(a.indexes_[i].ntx->Insert((*keys)[i], *r));
    // Keeps cur_key_ matched to the controlling index, so a Skip continues from the new record.
    if (int(i) + 1 == a.order_) a.cur_key_ = (*keys)[i];
  }
  return Status::Ok();
}

// The key is evaluated on every record in record-number order, deleted ones included, and the
// filter is not applied. The first record's value fixes the key size and decimals that every later
// key is encoded to. rec_ and eof_ are restored afterwards, but recno_ is not.
Status Engine::BuildIndex(Area& a, const std::string& host, const ExprPtr& key, bool unique,
                          Durability durability) {
  for (const std::string& f : key->functions())
    if (!Expr::IsBuiltinFunction(f) && !EnvFor(a.number_).KnowsFunction(f))
      return MakeError(ErrorKind::kUndefined, "index key uses the unknown function " + f);
  uint32_t count = a.lastrec();
  std::string saved_rec = a.rec_;
  bool saved_eof = a.eof_;
  // Keys are evaluated with each record as the area's current record.
  std::vector<NtxEntry> entries;
  entries.reserve(count);
  int key_size = 0, key_dec = 0;
  Status st;
  a.eof_ = false;
  // Records are read in large blocks; each becomes the current record in turn.
  const uint32_t reclen = a.table_->record_length();
  // Enough records for about 1 MiB a block, and at least one: with 200-byte records, 1048576 / 200
  // gives 5242 records a block.
  const uint32_t per_block = std::max<uint32_t>(1, uint32_t((1u << 20) / reclen));
  std::string block;
  uint32_t block_first = 0, block_count = 0;
  for (uint32_t r = 1; r <= count && st.ok(); ++r) {
    // A new block is read when r passes the end of the current one. The progress callback gets the
    // records done so far before each block, (0, count) first.
    if (r >= block_first + block_count) {
      if (index_progress_) index_progress_(r - 1, count);
      st = a.table_->ReadBlock(r, per_block, &block, &block_count);
      if (!st.ok()) break;
      // A block read that gives no records means the file ends before its own record count.
      if (block_count == 0) {
        st = MakeError(ErrorKind::kCorrupt, "table ends before its record count", a.table_->path());
        break;
      }
      block_first = r;
    }
    // Record r sits at (r - block_first) * reclen in the block.
    a.rec_.assign(block, size_t(r - block_first) * reclen, reclen);
    auto v = key->Eval(EnvFor(a.number_));
    if (!v.ok()) {
      st = v.status();
      break;
    }
    if (r == 1) {
      auto shape = KeyShapeOf(*v);
      if (!shape.ok()) {
        st = shape.status();
        break;
      }
      key_size = shape->size;
      key_dec = shape->dec;
    }
    auto k = EncodeKey(*v, key_size, key_dec);
    if (!k.ok()) {
      st = k.status();
      break;
    }
    entries.push_back({std::move(k.value()), r});
  }
  // An empty table has no first record to fix the key's shape, so the key is evaluated once on a
  // blank phantom record.
  if (st.ok() && count == 0) {
    a.eof_ = true;
    a.rec_ = a.table_->BlankRecord();
    auto v = key->Eval(EnvFor(a.number_));
    if (!v.ok()) {
      st = v.status();
    } else {
      auto shape = KeyShapeOf(*v);
      if (!shape.ok()) {
        st = shape.status();
      } else {
        key_size = shape->size;
        key_dec = shape->dec;
      }
    }
  }
  a.rec_ = saved_rec;
  a.eof_ = saved_eof;
  if (!st.ok()) return st;
  if (index_progress_) index_progress_(count, count);
  // The shape is checked before any file is written, so an impossible key size creates nothing.
  if (key_size <= 0 || key_size > kMaxNtxKeySize)
    return MakeError(ErrorKind::kInvalidArgument,
                     "index key of " + std::to_string(key_size) + " characters is not possible",
                     host);
  return NtxIndex::Create(host, key->text(), key_size, key_dec, unique, std::move(entries),
                          durability);
}

// After a flush and compile, the target is resolved, allowing a new file. This area's open indexes
// are dropped, the file is built, and it is opened as the only, controlling index.
Status Engine::IndexOn(std::string_view key_expr, std::string_view dos_name, bool unique,
                       Durability durability) {
  Area* a = RequireUsed();
  if (!a) return NoTable();
  QNB_RETURN_IF_ERROR(Flush(*a));
  auto e = Compile(key_expr);
  if (!e.ok()) return e.status();
  auto host = HostPath(dos_name, ".ntx", true);
  if (!host.ok()) return host.status();
  // Another work area of ours holding the same index file must let go first.
  for (int i = 1; i <= kMaxAreas; ++i) {
    Area& o = *areas_[size_t(i)];
    for (const AreaIndex& ix : o.indexes_)
      if (ix.ntx->path() == *host && &o != a)
        return MakeError(ErrorKind::kSharing, "index is in use and cannot be replaced", *host);
  }
  a->indexes_.clear();
  a->order_ = 0;
  QNB_RETURN_IF_ERROR(
      NoteIfCreated(*paths_, *host, BuildIndex(*a, *host, *e, unique, durability)));
  // The new index replaces any other indexes the area had open, and becomes order 1.
  QNB_RETURN_IF_ERROR(OpenIndexes(*a, {std::string(dos_name)}));
  return GoTop();
}

// Refuses before anything changes when any index has no compiled key. Each index is built again
// under its own path with its key text and unique flag, then all are reopened by their names.
Status Engine::RebuildIndexes(Area& a) {
  std::vector<std::string> names;
  std::vector<std::pair<std::string, bool>> specs;
  for (AreaIndex& ix : a.indexes_) {
    if (!ix.key)
      return MakeError(ErrorKind::kReadOnly, "index cannot be rebuilt (" + ix.read_only_reason + ")",
                       ix.ntx->path());
    names.push_back(ix.dos_name);
  }
  int order = a.order_;
  std::vector<std::tuple<std::string, ExprPtr, bool>> todo;
  for (AreaIndex& ix : a.indexes_) todo.emplace_back(ix.ntx->path(), ix.key, ix.ntx->unique());
  // The open index objects are dropped before their files are built again.
  a.indexes_.clear();
  for (auto& [host, key, unique] : todo) QNB_RETURN_IF_ERROR(BuildIndex(a, host, key, unique));
  QNB_RETURN_IF_ERROR(OpenIndexes(a, names));
  // The old order is kept, clamped to the indexes now open: order 2 with two indexes stays 2.
  a.order_ = std::min(order, a.index_count());
  return Status::Ok();
}

// The flush comes first so that a pending change is written, with its keys, before the rebuild
// reads the table.
Status Engine::Reindex() {
  Area* a = RequireUsed();
  if (!a) return NoTable();
  QNB_RETURN_IF_ERROR(Flush(*a));
  QNB_RETURN_IF_ERROR(RebuildIndexes(*a));
  return GoTop();
}

// ---- Navigation ----

Status Engine::LoadRecord(Area& a, uint32_t recno) {
  // A record beyond the last known count leads to reading the count again, so records appended by
  // other stations can be reached.
  if (recno > a.table_->record_count()) {
    auto c = a.table_->RefreshCount();
    if (!c.ok()) return c.status();
  }
  // Record 0, or one beyond the count, gives the phantom record and succeeds; recno_ changes only
  // when a real record is read.
  if (recno < 1 || recno > a.table_->record_count()) {
    SetPhantom(a);
    return Status::Ok();
  }
  QNB_RETURN_IF_ERROR(a.table_->ReadRecord(recno, &a.rec_));
  a.recno_ = recno;
  a.eof_ = false;
  return Status::Ok();
}

// The phantom stands one past the end with a blank buffer: with 10 records it is record 11 with
// EOF true. bof_ is left as it was.
void Engine::SetPhantom(Area& a) {
  uint32_t count = a.lastrec();
  a.recno_ = count + 1;
  a.eof_ = true;
  a.rec_ = a.table_->BlankRecord();
  a.cur_key_.clear();
}

// The phantom always counts as visible, so movement can stop there. Deleted records are hidden
// only under set_deleted_, and the filter must give a logical value or the move fails.
Result<bool> Engine::Visible(Area& a) {
  if (a.eof_) return true;
  if (set_deleted_ && DbfTable::IsDeletedFlag(a.rec_)) return false;
  if (a.filter_) {
    auto v = a.filter_->Eval(EnvFor(a.number_));
    if (!v.ok()) return v.status();
    if (!v->is_logical())
      return MakeError(ErrorKind::kType, "filter is not a logical expression: " + a.filter_text_);
    return v->logical();
  }
  return true;
}

// One step in the current order from the current position; *moved is false
// when there is no further record (the position is then unchanged).
Status Engine::StepNatural(Area& a, int dir, bool* moved) {
  *moved = false;
  // Forward from the phantom never moves. Backward from the phantom goes to the last record by a
  // freshly read count, and backward from record 1 (next 0) does not move.
  uint32_t next;
  if (dir > 0) {
    if (a.eof_) return Status::Ok();
    next = a.recno_ + 1;
    if (next > a.table_->record_count()) {
      auto c = a.table_->RefreshCount();
      if (!c.ok()) return c.status();
      if (next > *c) return Status::Ok();
    }
  } else {
    if (a.eof_) {
      next = a.lastrec();
    } else {
      next = a.recno_ - 1;
    }
    if (next < 1) return Status::Ok();
  }
  QNB_RETURN_IF_ERROR(LoadRecord(a, next));
  *moved = !a.eof_;
  return Status::Ok();
}

// Moves to the neighbour of (cur_key_, recno_) in the controlling index, or backward from the
// phantom to its last entry. Entries whose records no longer hold them are passed over.
Status Engine::StepIndexed(Area& a, int dir, bool* moved) {
  *moved = false;
  const AreaIndex& ix = a.indexes_[size_t(a.order_ - 1)];
  NtxIndex& ntx = *ix.ntx;
  Result<std::optional<NtxEntry>> e = std::optional<NtxEntry>();
  if (dir > 0) {
    if (a.eof_) return Status::Ok();
    e = ntx.Next(NtxEntry{a.cur_key_, a.recno_});
  } else {
    e = a.eof_ ? ntx.Last() : ntx.Prev(NtxEntry{a.cur_key_, a.recno_});
  }
  const uint32_t from = a.recno_;
  const bool from_eof = a.eof_;
  // Passing an entry leaves the buffer on that entry's record. When nothing further is found, the
  // starting position is loaded again so the area does not move.
  bool passed = false;  // an entry whose record was being rewritten was passed over
  for (;;) {
    if (!e.ok()) return e.status();
    if (!e->has_value()) {
      // No further entry: the position stays as it was.
      if (passed) {
        if (from_eof) SetPhantom(a);
        else QNB_RETURN_IF_ERROR(LoadRecord(a, from));
      }
      return Status::Ok();
    }
    auto landed = LoadEntry(a, ix, **e, ix.ntx->last_item_offset());
    if (!landed.ok()) return landed.status();
    if (*landed) break;
    passed = true;
    e = dir > 0 ? ntx.Next(**e) : ntx.Prev(**e);
  }
  // The key is taken from the entry, not recomputed from the record.
  a.cur_key_ = (*e)->key;
  *moved = true;
  return Status::Ok();
}

Status Engine::Step(Area& a, int dir, bool* moved) {
  // Order 0 steps by record number; any other order steps through the controlling index.
  return a.order_ > 0 ? StepIndexed(a, dir, moved) : StepNatural(a, dir, moved);
}

// Each relation's expression is evaluated in the parent area, then the child is made current for
// the move. An indexed child is hard-sought, so not found means its phantom; an unindexed child
// with a number goes to that record, with negatives as 0, which gives the phantom. Any other value
// leaves the child where it was.
Status Engine::AfterMove(Area& a) {
  for (const Area::Relation& r : a.relations_) {
    Area& child = area(r.child);
    if (!child.used()) continue;
    auto v = r.expr->Eval(EnvFor(a.number_));
    if (!v.ok()) return v.status();
    int saved = current_;
    current_ = r.child;
    Status s;
    if (child.order_ > 0) {
      s = Seek(*v, false);
    } else if (v->is_num()) {
      s = Goto(uint32_t(std::max(0.0, v->num())));
    }
    // current_ is restored before the error check, so a failed child move never leaves the child
    // selected. The child's own Seek or Goto runs its relations in turn.
    current_ = saved;
    QNB_RETURN_IF_ERROR(s);
  }
  return Status::Ok();
}

// Goes to the first entry whose record still holds it, or to record 1 in natural order, then on
// forward past hidden records. An empty index or table gives the phantom.
Status Engine::GoTop() {
  Area* ap = RequireUsed();
  if (!ap) return NoTable();
  QNB_RETURN_IF_ERROR(Flush(*ap));
  Area& a = *ap;
  a.found_ = false;
  if (a.order_ > 0) {
    const AreaIndex& ix = a.indexes_[size_t(a.order_ - 1)];
    auto e = ix.ntx->First();
    for (;;) {
      if (!e.ok()) return e.status();
      if (!e->has_value()) {
        SetPhantom(a);
        break;
      }
      auto landed = LoadEntry(a, ix, **e, ix.ntx->last_item_offset());
      if (!landed.ok()) return landed.status();
      if (*landed) {
        a.cur_key_ = (*e)->key;
        break;
      }
      e = ix.ntx->Next(**e);  // a record being rewritten: passed over
    }
  } else {
    QNB_RETURN_IF_ERROR(LoadRecord(a, 1));
  }
  auto vis = Visible(a);
  if (!vis.ok()) return vis.status();
  if (!*vis) QNB_RETURN_IF_ERROR(SkipHidden(a, 1));
  // BOF at the top is true only when nothing visible was found.
  a.bof_ = a.eof_;
  return AfterMove(a);
}

Status Engine::GoBottom() {
  Area* ap = RequireUsed();
  if (!ap) return NoTable();
  QNB_RETURN_IF_ERROR(Flush(*ap));
  Area& a = *ap;
  a.found_ = false;
  // Starting from the phantom, one step back reaches the last record in either order.
  SetPhantom(a);
  bool moved;
  QNB_RETURN_IF_ERROR(Step(a, -1, &moved));
  // Nothing to step back to means an empty table or index: the phantom with BOF and EOF both true.
  if (!moved) {
    SetPhantom(a);
    a.bof_ = true;
    return AfterMove(a);
  }
  auto vis = Visible(a);
  if (!vis.ok()) return vis.status();
  if (!*vis) {
    QNB_RETURN_IF_ERROR(SkipHidden(a, -1));
  }
  a.bof_ = a.eof_;
  return AfterMove(a);
}

// From a hidden current record, steps in `dir` to the next visible one. Past
// the end: the phantom record. Before the start: BOF, standing on the first
// visible record (or the phantom when there is none).
Status Engine::SkipHidden(Area& a, int dir) {
  for (;;) {
    bool moved;
    QNB_RETURN_IF_ERROR(Step(a, dir, &moved));
    if (!moved) {
      if (dir > 0) {
        SetPhantom(a);
        return Status::Ok();
      }
      // Before the first visible record: stand on the first one.
      int saved = current_;
      current_ = a.number_;
      Status s = GoTop();
      current_ = saved;
      // Set after GoTop, which sets bof_ from eof_ itself.
      a.bof_ = true;
      return s;
    }
    auto vis = Visible(a);
    if (!vis.ok()) return vis.status();
    if (*vis) return Status::Ok();
  }
}

// An out-of-range number gives the phantom, not an error. Filter and deleted flag are not applied:
// the record is loaded as asked.
Status Engine::Goto(uint32_t recno) {
  Area* ap = RequireUsed();
  if (!ap) return NoTable();
  QNB_RETURN_IF_ERROR(Flush(*ap));
  Area& a = *ap;
  a.found_ = false;
  a.bof_ = false;
  QNB_RETURN_IF_ERROR(LoadRecord(a, recno));
  // The record was not reached through an index entry, so its key is computed for later steps in
  // index order.
  if (!a.eof_ && a.order_ > 0) {
    auto k = KeyOf(a, a.indexes_[size_t(a.order_ - 1)]);
    if (!k.ok()) return k.status();
    a.cur_key_ = *k;
  }
  return AfterMove(a);
}

// n of 0 re-reads the current record from disk, or re-sets the phantom, and runs the relations.
// Each iteration moves one visible record: from record 1 over records 1..5 with record 2 deleted
// under set_deleted_, Skip(2) steps to 2, passes it to 3, then steps to 4.
Status Engine::Skip(int64_t n) {
  Area* ap = RequireUsed();
  if (!ap) return NoTable();
  QNB_RETURN_IF_ERROR(Flush(*ap));
  Area& a = *ap;
  a.found_ = false;
  a.bof_ = false;
  if (n == 0) {
    if (a.eof_) SetPhantom(a);
    else QNB_RETURN_IF_ERROR(LoadRecord(a, a.recno_));
    return AfterMove(a);
  }
  int dir = n > 0 ? 1 : -1;
  for (int64_t i = 0; i < (n > 0 ? n : -n); ++i) {
    // At the phantom, stepping forward cannot move, so the loop stops.
    if (dir > 0 && a.eof_) break;
    uint32_t before = a.recno_;
    bool was_eof = a.eof_;
    bool moved;
    QNB_RETURN_IF_ERROR(Step(a, dir, &moved));
    // Running off the end forward gives the phantom. Running off the start backward leaves the
    // area on the record it stood on, or the phantom, with BOF set.
    if (!moved) {
      if (dir > 0) {
        SetPhantom(a);
      } else {
        // Nothing before: BOF on the record we stood on (or the top).
        if (was_eof) {
          SetPhantom(a);
        } else {
          QNB_RETURN_IF_ERROR(LoadRecord(a, before));
        }
        a.bof_ = true;
      }
      break;
    }
    auto vis = Visible(a);
    if (!vis.ok()) return vis.status();
    if (!*vis) {
      QNB_RETURN_IF_ERROR(SkipHidden(a, dir));
      // SkipHidden reaching either end ends the whole skip.
      if (a.bof_ || a.eof_) break;
    }
  }
  return AfterMove(a);
}

// Soft or hard according to the engine's softseek_ setting.
Status Engine::Seek(const Value& key) { return Seek(key, softseek_); }

// A character key is matched as a prefix, cut to the key size when longer. Other types are encoded
// into a full key. SeekGE gives the first entry at or after it.
Status Engine::Seek(const Value& key, bool soft) {
  Area* ap = RequireUsed();
  if (!ap) return NoTable();
  QNB_RETURN_IF_ERROR(Flush(*ap));
  Area& a = *ap;
  a.bof_ = false;
  a.found_ = false;
  if (a.order_ == 0)
    return MakeError(ErrorKind::kInvalidArgument, "SEEK needs a controlling index in " + a.alias_);
  const AreaIndex& ix = a.indexes_[size_t(a.order_ - 1)];
  NtxIndex& ntx = *ix.ntx;
  // The check is skipped when the index's key type could not be learnt at open.
  if (ix.key_type != Type::kUndef && key.type() != ix.key_type)
    return MakeError(ErrorKind::kType,
                     std::string("SEEK with a value of type ") + char(key.type()) +
                         " on an index of type " + char(ix.key_type) + " (" + ntx.key_expr() + ")",
                     ntx.path());
  std::string prefix;
  bool too_long = false;
  if (key.is_char()) {
    prefix = key.str();
    if (prefix.size() > size_t(ntx.key_size())) {
      too_long = true;
      prefix.resize(size_t(ntx.key_size()));
    }
  } else {
    auto k = EncodeKey(key, ntx.key_size(), ntx.key_dec());
    if (!k.ok()) return k.status();
    prefix = *k;
  }
  auto e = ntx.SeekGE(prefix);
  if (e.ok() && ntx.seek_before() &&
      !(e->has_value() && NtxIndex::KeyMatches((**e).key, prefix))) {
    // Nothing matches: the entry before the place of the key must hold a
    // smaller key in its record, else damage led the way down astray (a
    // key changed on the way) and "not found" would be wrong.
    const NtxEntry before = *ntx.seek_before();
    auto landed = LoadEntry(a, ix, before, ntx.seek_before_item());
    if (!landed.ok()) return landed.status();
  }
  for (;;) {
    if (!e.ok()) return e.status();
    if (!e->has_value()) break;
    const NtxEntry& ent = **e;
    // With key size 5, searching "ABCDEFG" cuts it to "ABCDE". A stored "ABCDE" sorts below the
    // full search text, so such entries are passed, and found_ cannot become true.
    if (too_long && ent.key.compare(0, prefix.size(), prefix) == 0) {
      // Stored keys equal to the cut search key are smaller than it.
      e = ntx.Next(ent);
      continue;
    }
    auto landed = LoadEntry(a, ix, ent, ntx.last_item_offset());
    if (!landed.ok()) return landed.status();
    if (!*landed) {
      e = ntx.Next(ent);  // a record being rewritten: passed over
      continue;
    }
    a.cur_key_ = ent.key;
    auto vis = Visible(a);
    if (!vis.ok()) return vis.status();
    // A hidden record moves on to the next entry without re-checking the prefix; the found test
    // below decides.
    if (*vis) break;
    e = ntx.Next(ent);
  }
  // No entry at or after the key gives the phantom, even with a soft seek.
  if (!e->has_value()) {
    SetPhantom(a);
    return AfterMove(a);
  }
  // Found when the landed entry begins with the prefix: "SMI" finds "SMITH     ". A soft seek that
  // does not find stays on the next larger visible record; a hard one goes to the phantom.
  a.found_ = !too_long && (*e)->key.compare(0, prefix.size(), prefix) == 0;
  if (!a.found_ && !soft) SetPhantom(a);
  return AfterMove(a);
}

// Blank text clears the filter. The current position is not checked against a new filter until the
// next move, and the text is kept for error messages.
Status Engine::SetFilter(std::string_view text) {
  Area* a = RequireUsed();
  if (!a) return NoTable();
  if (AllTrim(text).empty()) {
    a->filter_.reset();
    a->filter_text_.clear();
    return Status::Ok();
  }
  auto e = Compile(text);
  if (!e.ok()) return e.status();
  a->filter_ = *e;
  a->filter_text_ = std::string(text);
  return Status::Ok();
}

// An empty FOR matches every record. Without rest the search starts at the top, otherwise at the
// current record. Moves use Skip(1), so the filter, deleted records and controlling order apply.
Status Engine::Locate(std::string_view for_cond, std::string_view while_cond, bool rest) {
  Area* ap = RequireUsed();
  if (!ap) return NoTable();
  Area& a = *ap;
  auto f = Compile(for_cond.empty() ? ".T." : for_cond);
  if (!f.ok()) return f.status();
  a.locate_for_ = *f;
  a.locate_while_.reset();
  if (!AllTrim(while_cond).empty()) {
    auto w = Compile(while_cond);
    if (!w.ok()) return w.status();
    a.locate_while_ = *w;
  }
  if (!rest) QNB_RETURN_IF_ERROR(GoTop());
  for (;;) {
    // Cleared each round, since Skip also clears it.
    a.found_ = false;
    if (a.eof_) return Status::Ok();
    if (a.locate_while_) {
      auto w = a.locate_while_->Eval(EnvFor(a.number_));
      if (!w.ok()) return w.status();
      // A WHILE condition that fails ends the search at the phantom.
      if (!w->logical()) {
        SetPhantom(a);
        return AfterMove(a);
      }
    }
    auto v = a.locate_for_->Eval(EnvFor(a.number_));
    if (!v.ok()) return v.status();
    if (v->logical()) {
      a.found_ = true;
      return Status::Ok();
    }
    QNB_RETURN_IF_ERROR(Skip(1));
  }
}

// Moves past the last match, then searches on with the stored conditions, which the compile cache
// hands back without parsing again.
Status Engine::Continue() {
  Area* ap = RequireUsed();
  if (!ap) return NoTable();
  Area& a = *ap;
  if (!a.locate_for_) return MakeError(ErrorKind::kInvalidArgument, "CONTINUE without LOCATE");
  QNB_RETURN_IF_ERROR(Skip(1));
  // These copies keep the expressions alive while Locate replaces the area's members, so the text
  // views passed to it stay valid.
  ExprPtr f = a.locate_for_, w = a.locate_while_;
  Status s = Locate(f->text(), w ? w->text() : std::string_view(), true);
  return s;
}

// The child must be an area already in use. Relations add up and are applied in the order set,
// starting at once so the child follows the current record.
Status Engine::SetRelation(std::string_view expr, std::string_view child_alias) {
  Area* a = RequireUsed();
  if (!a) return NoTable();
  int child = FindAlias(child_alias);
  if (child == 0) return MakeError(ErrorKind::kNotFound, "alias not found: " + std::string(child_alias));
  auto e = Compile(expr);
  if (!e.ok()) return e.status();
  a->relations_.push_back({child, *e});
  return AfterMove(*a);
}

// Only this area's own relations go; relations from other areas into it stay.
void Engine::ClearRelations() {
  Area& a = cur();
  a.relations_.clear();
}

// ---- Locks ----

Status Engine::RLock() {
  // A pending change is written before the lock, then the record is re-read under it. The phantom
  // cannot be locked.
  Area* a = RequireUsed();
  if (!a) return NoTable();
  QNB_RETURN_IF_ERROR(Flush(*a));
  if (a->eof_) return MakeError(ErrorKind::kInvalidArgument, "no current record to lock");
  QNB_RETURN_IF_ERROR(a->table_->LockRecord(a->recno_));
  return ReadUnderLock(*a);
}

// A record other than the current one is locked without reading it, since the buffer holds only
// the current record.
Status Engine::RLock(uint32_t recno) {
  Area* a = RequireUsed();
  if (!a) return NoTable();
  QNB_RETURN_IF_ERROR(Flush(*a));
  QNB_RETURN_IF_ERROR(a->table_->LockRecord(recno));
  return recno == a->recno_ ? ReadUnderLock(*a) : Status::Ok();
}

// A file lock covers the current record too, so that record is re-read.
Status Engine::FLock() {
  Area* a = RequireUsed();
  if (!a) return NoTable();
  QNB_RETURN_IF_ERROR(Flush(*a));
  QNB_RETURN_IF_ERROR(a->table_->LockFile());
  return ReadUnderLock(*a);
}

// The pending change is written while the locks still cover it. An empty area has nothing to
// unlock.
Status Engine::Unlock() {
  Area* a = RequireUsed();
  if (!a) return Status::Ok();
  QNB_RETURN_IF_ERROR(Flush(*a));
  return a->table_->UnlockAll();
}

// As RLock(recno), through the table's hold on a record.
Status Engine::HoldRecord(uint32_t recno) {
  Area* a = RequireUsed();
  if (!a) return NoTable();
  QNB_RETURN_IF_ERROR(Flush(*a));
  QNB_RETURN_IF_ERROR(a->table_->HoldRecord(recno));
  return recno == a->recno_ ? ReadUnderLock(*a) : Status::Ok();
}

// What the area read before a lock was granted may be older than the
// record: another station may have changed it meanwhile. Once the lock is
// ours the record cannot change any more, so it is read again, and what
// the program reads from now on, and every write, starts from the bytes
// on disk.
Status Engine::ReadUnderLock(Area& a) {
  // Nothing to re-read at the phantom, and an exclusive table has no other writer.
  if (a.eof_ || a.table_->exclusive()) return Status::Ok();
  // Re-reading would throw away a change the program has not written.
  if (a.dirty_)
    return MakeError(ErrorKind::kInvalidArgument,
                     "record " + std::to_string(a.recno_) + " of " + a.alias_ +
                         " has changes not yet written when its lock was granted",
                     a.table_->path());
  std::string rec;
  QNB_RETURN_IF_ERROR(a.table_->ReadRecord(a.recno_, &rec));
  // Same bytes: position and key are still right.
  if (rec == a.rec_) return Status::Ok();
  a.rec_ = std::move(rec);
  // A record changed elsewhere may have a new key, so cur_key_ is recomputed to keep index steps
  // right.
  if (a.order_ > 0) {
    auto k = KeyOf(a, a.indexes_[size_t(a.order_ - 1)]);
    if (!k.ok()) return k.status();
    a.cur_key_ = *k;
  }
  return Status::Ok();
}

// Writes the pending change before holds are released.
Status Engine::ReleaseHeld() {
  Area* a = RequireUsed();
  if (!a) return Status::Ok();
  QNB_RETURN_IF_ERROR(Flush(*a));
  return a->table_->ReleaseHeld();
}

// Every area is flushed first, then every used table is unlocked even after a failure; the first
// error is kept.
Status Engine::UnlockAll() {
  Status first = FlushAll();
  for (int i = 1; i <= kMaxAreas; ++i) {
    Area& a = *areas_[size_t(i)];
    if (!a.used()) continue;
    Status s = a.table_->UnlockAll();
    if (!s.ok() && first.ok()) first = s;
  }
  return first;
}

// ---- Writes ----

Status Engine::AppendBlank() {
  // A busy lock on the new record sets neterr_ and returns Ok, so the program learns of it through
  // NETERR(). Index writability is checked before the append, although the keys go in only at the
  // flush.
  neterr_ = false;
  Area* ap = RequireUsed();
  if (!ap) return NoTable();
  QNB_RETURN_IF_ERROR(Flush(*ap));
  Area& a = *ap;
  QNB_RETURN_IF_ERROR(CheckIndexesWritable(a));
  std::string blank = a.table_->BlankRecord();
  auto r = a.table_->AppendRecord(blank, /*lock_new=*/true);
  if (!r.ok()) {
    if (r.error().kind == ErrorKind::kLockBusy) {
      neterr_ = true;
      return Status::Ok();
    }
    return r.status();
  }
  // The new record enters the indexes when its buffer is written.
  StandOnAppended(a, *r, blank, /*keyed=*/false);
  return Status::Ok();
}

// The whole image is built before anything is appended, so an unknown field or bad value appends
// nothing and the record enters the indexes with its final keys.
Status Engine::AppendWith(const std::vector<std::pair<std::string, Value>>& values) {
  neterr_ = false;
  Area* ap = RequireUsed();
  if (!ap) return NoTable();
  QNB_RETURN_IF_ERROR(Flush(*ap));
  Area& a = *ap;
  std::string rec = a.table_->BlankRecord();
  for (const auto& [name, v] : values) {
    int i = a.FieldIndex(name);
    if (i < 0) return MakeError(ErrorKind::kUndefined, "no field " + name + " in " + a.alias_);
    QNB_RETURN_IF_ERROR(a.table_->PutField(i, v, &rec));
  }
  bool refused = false;
  Status s = AppendKeyed(a, rec, /*lock_new=*/true, &refused);
  if (s.ok() && refused) neterr_ = true;
  return s;
}

// The checks run in order: a real record, a writable table, the record's lock (MayWrite), writable
// indexes, then keys for the new image. Only the buffer changes; the disk waits for Flush.
Status Engine::ChangeBuffer(Area& a, const std::string& new_rec) {
  if (a.eof_) return MakeError(ErrorKind::kInvalidArgument, "no current record to write (end of file)",
                               a.table_->path());
  if (!a.table_->writable()) return MakeError(ErrorKind::kReadOnly, "table is read-only", a.table_->path());
  if (!a.table_->MayWrite(a.recno_))
    return MakeError(ErrorKind::kNotLocked,
                     "record " + std::to_string(a.recno_) + " of " + a.alias_ + " written without its lock",
                     a.table_->path());
  QNB_RETURN_IF_ERROR(CheckIndexesWritable(a));
  // Every key must be computable from the new contents before anything changes.
  std::string old_rec = a.rec_;
  a.rec_ = new_rec;
  for (const AreaIndex& ix : a.indexes_) {
    auto k = KeyOf(a, ix);
    if (!k.ok()) {
      a.rec_ = old_rec;
      return k.status();
    }
  }
  // The bytes on disk are kept from the first change on, for the old keys.
  if (!a.dirty_) a.disk_rec_ = std::move(old_rec);
  a.dirty_ = true;
  return Status::Ok();
}

Status Engine::Flush(Area& a) {
  // A clean buffer or an empty area has nothing to write.
  if (!a.dirty_ || !a.table_) return Status::Ok();
  std::vector<std::string> old_keys, new_keys;
  old_keys.reserve(a.indexes_.size());
  new_keys.reserve(a.indexes_.size());
  if (!a.appended_) {
    // The old keys are those of the bytes on disk, read under the lock
    // that allows this write: not of what the area read before.
    // After a failed write of ours the file may hold part of it, and
    // disk_rec_ stays what the indexes are keyed on.
    if (!a.table_->exclusive() && !a.write_failed_) {
      std::string on_disk;
      QNB_RETURN_IF_ERROR(a.table_->ReadRecord(a.recno_, &on_disk));
      a.disk_rec_ = std::move(on_disk);
    }
    // Swapping makes the old image the current buffer, so KeyOf computes the old keys without
    // copying; both paths swap back.
    std::swap(a.rec_, a.disk_rec_);
    for (const AreaIndex& ix : a.indexes_) {
      auto k = KeyOf(a, ix);
      if (!k.ok()) {
        std::swap(a.rec_, a.disk_rec_);
        return k.status();
      }
      old_keys.push_back(*k);
    }
    std::swap(a.rec_, a.disk_rec_);
  }
  for (const AreaIndex& ix : a.indexes_) {
    auto k = KeyOf(a, ix);
    if (!k.ok()) return k.status();
    new_keys.push_back(*k);
  }
  // A key that moves is checked on the way to both places before anything
  // is written: damage there refuses the write.
  for (size_t i = 0; i < a.indexes_.size() && !a.appended_; ++i) {
    if (old_keys[i] == new_keys[i]) continue;
    NtxIndex& ntx = *a.indexes_[i].ntx;
    QNB_RETURN_IF_ERROR(ntx.CheckPath(old_keys[i], a.recno_));
    QNB_RETURN_IF_ERROR(ntx.CheckPath(new_keys[i], a.recno_));
  }
  // The observer hears of the write before anything of it reaches the
  // files, the removal of old keys included.
  RecordWrite w;
  std::string before;
  // An appended record's before image is blank. An error from the observer stops the write before
  // any file changes.
  if (write_observer_) {
    before = a.appended_ ? a.table_->BlankRecord() : a.disk_rec_;
    w = {a.number_, a.alias_, a.recno_, before, a.rec_, a.appended_, false};
    QNB_RETURN_IF_ERROR(write_observer_(w));
  }
  // A key that changes leaves its old place before the record changes, so
  // that no entry ever names a record that no longer holds its key: a crash
  // in between leaves the record missing from the index, which a check
  // names and a rebuild mends.
  std::vector<size_t> removed;
  // After a failure the removed old keys go back, the record being as it
  // was; a key that cannot go back is added to the error, since that index
  // then lacks the record until it is rebuilt.
  auto put_back = [&](Status failed) -> Status {
    Error e = failed.error();
    for (size_t j : removed) {
      Status back = a.indexes_[j].ntx->Insert(old_keys[j], a.recno_);
      if (!back.ok()) {
        e.message += "; the record's key could not be put back into " +
                     a.indexes_[j].ntx->path() + " (" + back.ToString() +
                     "): rebuild it with qnbdbf reindex";
      }
    }
    return e;
  };
  for (size_t i = 0; i < a.indexes_.size() && !a.appended_; ++i) {
    if (old_keys[i] == new_keys[i]) continue;
    Status rm = a.indexes_[i].ntx->Remove(old_keys[i], a.recno_);
    // A missing old key (kNotFound) is tolerated, as after a crash between a removal and the
    // write. Any other failure puts back what was already removed.
    if (!rm.ok() && rm.kind() != ErrorKind::kNotFound) return put_back(rm);
    if (rm.ok()) removed.push_back(i);
  }
  Status written = a.table_->WriteRecord(a.recno_, a.rec_);
  if (!written.ok()) {
    // The file may now hold part of the write, so the next flush keeps disk_rec_ instead of
    // reading the disk.
    a.write_failed_ = true;
    return put_back(written);
  }
  // The record is on disk: the buffer is clean and becomes the bytes the indexes are keyed on.
  a.disk_rec_ = a.rec_;
  a.dirty_ = a.write_failed_ = false;
  bool appended = a.appended_;
  a.appended_ = false;
  // An appended record enters every index; any other record enters only the indexes whose key
  // moved.
  for (size_t i = 0; i < a.indexes_.size(); ++i) {
    if (!appended && old_keys[i] == new_keys[i]) continue;
    Status in = a.indexes_[i].ntx->Insert(new_keys[i], a.recno_);
    if (!in.ok()) {
      // A record appended for this write that an index refuses must not
      // pass for data: it leaves the indexes it entered, and stays blank,
      // marked deleted. (The record was appended blank by APPEND BLANK,
      // before its keys were known.)
      if (appended && in.kind() == ErrorKind::kCorrupt) {
        for (size_t j = 0; j < i; ++j) (void)a.indexes_[j].ntx->Remove(new_keys[j], a.recno_);
        std::string gone = a.table_->BlankRecord();
        gone[0] = '*';
        if (a.table_->WriteRecord(a.recno_, gone).ok()) a.rec_ = a.disk_rec_ = gone;
      }
      return in;
    }
    // Keeps cur_key_ matched to the controlling index after a key moves.
    if (int(i) + 1 == a.order_) a.cur_key_ = new_keys[i];
  }
  // The second call, with done set, carries the bytes now on disk.
  if (write_observer_) {
    w.after = a.disk_rec_;
    w.done = true;
    QNB_RETURN_IF_ERROR(write_observer_(w));
  }
  return Status::Ok();
}

// Unused areas are passed to Flush too, which returns Ok for them. Every area is tried and the
// first error kept.
Status Engine::FlushAll() {
  Status first;
  for (int i = 1; i <= kMaxAreas; ++i) {
    Status s = Flush(*areas_[size_t(i)]);
    if (!s.ok() && first.ok()) first = s;
  }
  return first;
}

// A whole record image, deleted flag included, that must match the table's record length.
Status Engine::ReplaceRecord(std::string_view rec) {
  Area* a = RequireUsed();
  if (!a) return NoTable();
  if (rec.size() != a->table_->record_length())
    return MakeError(ErrorKind::kInvalidArgument, "record image of the wrong length",
                     a->table_->path());
  return ChangeBuffer(*a, std::string(rec));
}

// The field is set on a copy, so a value PutField refuses leaves the buffer untouched.
Status Engine::Replace(int field_index, const Value& v) {
  Area* a = RequireUsed();
  if (!a) return NoTable();
  std::string rec = a->rec_;
  QNB_RETURN_IF_ERROR(a->table_->PutField(field_index, v, &rec));
  return ChangeBuffer(*a, rec);
}

Status Engine::Replace(std::string_view field, const Value& v) {
  Area* a = RequireUsed();
  if (!a) return NoTable();
  // "ALIAS->FIELD" names a field of another area.
  std::string_view name = field;
  // "ORDERS->QTY" replaces QTY in the area whose alias is ORDERS, with current_ switched for the
  // call and restored. M-> and FIELD-> mean the current area.
  size_t arrow = field.find("->");
  if (arrow != std::string_view::npos) {
    std::string alias = AllTrim(field.substr(0, arrow));
    name = field.substr(arrow + 2);
    if (NameKey(alias) != "M" && NameKey(alias) != "FIELD") {
      int n = FindAlias(alias);
      if (n == 0) return MakeError(ErrorKind::kNotFound, "alias not found: " + alias);
      int saved = current_;
      current_ = n;
      Status s = Replace(name, v);
      current_ = saved;
      return s;
    }
  }
  // The name is trimmed, so "ORDERS-> QTY" works.
  int i = a->FieldIndex(AllTrim(name));
  if (i < 0)
    return MakeError(ErrorKind::kUndefined, "no field " + std::string(name) + " in " + a->alias_);
  return Replace(i, v);
}

// All fields go into one copy, so keys are checked once, and an unknown name or bad value changes
// nothing.
Status Engine::ReplaceMany(const std::vector<std::pair<std::string, Value>>& values) {
  Area* a = RequireUsed();
  if (!a) return NoTable();
  std::string rec = a->rec_;
  for (const auto& [name, v] : values) {
    int i = a->FieldIndex(name);
    if (i < 0) return MakeError(ErrorKind::kUndefined, "no field " + name + " in " + a->alias_);
    QNB_RETURN_IF_ERROR(a->table_->PutField(i, v, &rec));
  }
  return ChangeBuffer(*a, rec);
}

// Byte 0 is the deleted flag: '*' deletes and ' ' recalls. At the phantom nothing happens and the
// call succeeds.
Status Engine::SetDeletedFlag(char flag) {
  Area* a = RequireUsed();
  if (!a) return NoTable();
  if (a->eof_) return Status::Ok();
  std::string rec = a->rec_;
  rec[0] = flag;
  return ChangeBuffer(*a, rec);
}

Status Engine::Delete() { return SetDeletedFlag('*'); }

Status Engine::Recall() { return SetDeletedFlag(' '); }

// Packing renumbers the records, so every index is rebuilt from the table, then the area goes to
// the top.
Status Engine::Pack() {
  Area* a = RequireUsed();
  if (!a) return NoTable();
  QNB_RETURN_IF_ERROR(Flush(*a));
  QNB_RETURN_IF_ERROR(a->table_->Pack());
  QNB_RETURN_IF_ERROR(RebuildIndexes(*a));
  return GoTop();
}

// The rebuild of an emptied table takes each key's shape from a blank record.
Status Engine::Zap() {
  Area* a = RequireUsed();
  if (!a) return NoTable();
  QNB_RETURN_IF_ERROR(Flush(*a));
  QNB_RETURN_IF_ERROR(a->table_->Zap());
  QNB_RETURN_IF_ERROR(RebuildIndexes(*a));
  return GoTop();
}

Status Engine::Commit() { return FlushAll(); }

// Restores the buffer from disk. It stays dirty when the record was appended and its keys are
// still to come, or when the disk bytes differ from disk_rec_ after a failed write, so a later
// Flush still reconciles the indexes.
Status Engine::DiscardChanges() {
  Area* ap = RequireUsed();
  if (!ap || !ap->dirty_) return Status::Ok();
  Area& a = *ap;
  std::string rec;
  QNB_RETURN_IF_ERROR(a.table_->ReadRecord(a.recno_, &rec));
  a.rec_ = std::move(rec);
  // disk_rec_ still holds the bytes the indexes are keyed on.
  a.dirty_ = a.appended_ || a.rec_ != a.disk_rec_;
  if (!a.dirty_) a.write_failed_ = false;
  return Status::Ok();
}

// ---- Structures ----

static std::vector<FieldSpec> SpecsOf(const DbfTable& t, const std::vector<std::string>& only) {
  // An empty list means every field. Otherwise fields follow the table's order, not the list's; a
  // name listed twice is taken once, and unknown names are ignored.
  std::vector<FieldSpec> specs;
  for (const DbfField& f : t.fields()) {
    if (!only.empty()) {
      bool want = false;
      for (const std::string& o : only)
        if (NameKey(o) == f.name) want = true;
      if (!want) continue;
    }
    specs.push_back({f.name, f.type, f.len, f.dec});
  }
  return specs;
}

// The target may be a new file; a successful create is remembered for later lookups.
Status Engine::CreateTable(std::string_view dos_target, const std::vector<FieldSpec>& fields) {
  auto host = HostPath(dos_target, ".dbf", true);
  if (!host.ok()) return host.status();
  return NoteIfCreated(*paths_, *host, DbfTable::Create(*host, fields));
}

Status Engine::CopyStructure(std::string_view dos_target, const std::vector<std::string>& fields) {
  Area* a = RequireUsed();
  if (!a) return NoTable();
  QNB_RETURN_IF_ERROR(Flush(*a));
  auto host = HostPath(dos_target, ".dbf", true);
  if (!host.ok()) return host.status();
  auto specs = SpecsOf(*a->table_, fields);
  // A field list that matches nothing is refused before any file is created.
  if (specs.empty()) return MakeError(ErrorKind::kInvalidArgument, "no fields to copy");
  return NoteIfCreated(*paths_, *host, DbfTable::Create(*host, specs));
}

// Writes one row per field, with name, type, length and decimals, into a new structure table.
Status Engine::CopyStructureExtended(std::string_view dos_target) {
  Area* a = RequireUsed();
  if (!a) return NoTable();
  QNB_RETURN_IF_ERROR(Flush(*a));
  auto host = HostPath(dos_target, ".dbf", true);
  if (!host.ok()) return host.status();
  QNB_RETURN_IF_ERROR(NoteIfCreated(*paths_, *host,
                                    DbfTable::Create(*host, {{"FIELD_NAME", 'C', 10, 0},
                                                             {"FIELD_TYPE", 'C', 1, 0},
                                                             {"FIELD_LEN", 'N', 3, 0},
                                                             {"FIELD_DEC", 'N', 3, 0}})));
  // The new table is opened exclusively, so rows are appended without record locks.
  auto t = DbfTable::Open(*host, ShareMode::kExclusive);
  if (!t.ok()) return t.status();
  for (const DbfField& f : a->table_->fields()) {
    std::string rec = (*t)->BlankRecord();
    int len = f.len, dec = f.dec;
    // Character fields longer than 255 are split: a C field of 300 gives FIELD_LEN 44 and
    // FIELD_DEC 1. CreateFrom joins them back as 44 + 1 * 256.
    if (f.type == 'C') len = f.len % 256, dec = f.len / 256;
    QNB_RETURN_IF_ERROR((*t)->PutField(0, Value::Char(f.name), &rec));
    QNB_RETURN_IF_ERROR((*t)->PutField(1, Value::Char(std::string(1, f.type)), &rec));
    QNB_RETURN_IF_ERROR((*t)->PutField(2, Value::Num(len), &rec));
    QNB_RETURN_IF_ERROR((*t)->PutField(3, Value::Num(dec), &rec));
    auto r = (*t)->AppendRecord(rec);
    if (!r.ok()) return r.status();
  }
  return Status::Ok();
}

Status Engine::CreateFrom(std::string_view dos_target, std::string_view dos_struct) {
  auto src = HostPath(dos_struct, ".dbf", false);
  if (!src.ok()) return src.status();
  auto host = HostPath(dos_target, ".dbf", true);
  if (!host.ok()) return host.status();
  // Reads a structure table's rows and creates a table with those fields.
  auto t = DbfTable::Open(*src, ShareMode::kShared);
  if (!t.ok()) return t.status();
  DbfTable& s = **t;
  int fn = s.FieldIndex("FIELD_NAME"), ft = s.FieldIndex("FIELD_TYPE"), fl = s.FieldIndex("FIELD_LEN"),
      fd = s.FieldIndex("FIELD_DEC");
  if (fn < 0 || ft < 0 || fl < 0 || fd < 0)
    return MakeError(ErrorKind::kCorrupt, "not a structure table (FIELD_NAME, FIELD_TYPE, FIELD_LEN, FIELD_DEC)",
                     *src);
  std::vector<FieldSpec> specs;
  std::string rec;
  for (uint32_t r = 1; r <= s.record_count(); ++r) {
    QNB_RETURN_IF_ERROR(s.ReadRecord(r, &rec));
    // Deleted rows are not fields. The type is the first letter of the trimmed, uppercased text,
    // and an empty one becomes ' '.
    if (DbfTable::IsDeletedFlag(rec)) continue;
    auto name = s.GetField(fn, rec), type = s.GetField(ft, rec), len = s.GetField(fl, rec),
         dec = s.GetField(fd, rec);
    if (!name.ok()) return name.status();
    if (!type.ok()) return type.status();
    if (!len.ok()) return len.status();
    if (!dec.ok()) return dec.status();
    FieldSpec f;
    f.name = AllTrim(name->str());
    std::string ty = AsciiUpper(AllTrim(type->str()));
    f.type = ty.empty() ? ' ' : ty[0];
    f.len = int(len->num());
    f.dec = int(dec->num());
    // The reverse of the split in CopyStructureExtended: FIELD_DEC counts 256s of length for
    // character fields.
    if (f.type == 'C') {
      f.len += f.dec * 256;
      f.dec = 0;
    }
    specs.push_back(f);
  }
  return NoteIfCreated(*paths_, *host, DbfTable::Create(*host, specs));
}

// Source fields are matched by name and the same type, memo fields excluded; unmatched target
// fields stay blank. Each record goes through AppendImage, so its keys enter the indexes, and the
// area ends at the bottom.
Status Engine::AppendFrom(std::string_view dos_source) {
  Area* ap = RequireUsed();
  if (!ap) return NoTable();
  QNB_RETURN_IF_ERROR(Flush(*ap));
  Area& a = *ap;
  QNB_RETURN_IF_ERROR(CheckIndexesWritable(a));
  auto src = HostPath(dos_source, ".dbf", false);
  if (!src.ok()) return src.status();
  auto t = DbfTable::Open(*src, ShareMode::kShared);
  if (!t.ok()) return t.status();
  DbfTable& s = **t;
  std::vector<std::pair<int, int>> map;  // source field -> target field
  for (size_t i = 0; i < s.fields().size(); ++i) {
    int j = a.table_->FieldIndex(s.fields()[i].name);
    if (j >= 0 && a.table_->fields()[size_t(j)].type == s.fields()[i].type &&
        s.fields()[i].type != 'M')
      map.emplace_back(int(i), j);
  }
  std::string rec;
  for (uint32_t r = 1; r <= s.record_count(); ++r) {
    QNB_RETURN_IF_ERROR(s.ReadRecord(r, &rec));
    // Deleted source records are skipped only under set_deleted_. Otherwise they are copied, but
    // with a blank deleted flag, since the image starts from a blank record.
    if (set_deleted_ && DbfTable::IsDeletedFlag(rec)) continue;
    std::string out = a.table_->BlankRecord();
    for (auto [i, j] : map) {
      auto v = s.GetField(i, rec);
      if (!v.ok()) return v.status();
      QNB_RETURN_IF_ERROR(a.table_->PutField(j, *v, &out));
    }
    auto n = AppendImage(out);
    if (!n.ok()) return n.status();
  }
  return GoBottom();
}

// The new record is appended without locking it, and a lock failure is an error. The area then
// stands on it, and its number is returned.
Result<uint32_t> Engine::AppendImage(std::string_view rec) {
  Area* ap = RequireUsed();
  if (!ap) return NoTable();
  QNB_RETURN_IF_ERROR(Flush(*ap));
  Area& a = *ap;
  if (rec.size() != a.table_->record_length())
    return MakeError(ErrorKind::kInvalidArgument, "record image of the wrong length",
                     a.table_->path());
  QNB_RETURN_IF_ERROR(AppendKeyed(a, std::string(rec), /*lock_new=*/false));
  return a.recno_;
}

// Every index gets the current record's key. *added counts the inserts that report the key as
// newly added, so a key already present adds nothing.
Status Engine::AddMissingKeys(uint32_t* added) {
  if (added) *added = 0;
  Area* ap = RequireUsed();
  if (!ap) return NoTable();
  QNB_RETURN_IF_ERROR(Flush(*ap));
  Area& a = *ap;
  if (a.eof_) return MakeError(ErrorKind::kInvalidArgument, "no current record", a.table_->path());
  QNB_RETURN_IF_ERROR(CheckIndexesWritable(a));
  std::vector<std::string> keys;
  for (const AreaIndex& ix : a.indexes_) {
    auto k = KeyOf(a, ix);
    if (!k.ok()) return k.status();
    keys.push_back(std::move(k.value()));
  }
  // The way to each key's place first: damage there adds nothing anywhere.
  for (size_t i = 0; i < a.indexes_.size(); ++i)
    QNB_RETURN_IF_ERROR(a.indexes_[i].ntx->CheckPath(keys[i], a.recno_));
  for (size_t i = 0; i < a.indexes_.size(); ++i) {
    bool in = false;
    QNB_RETURN_IF_ERROR(a.indexes_[i].ntx->Insert(keys[i], a.recno_, &in));
    if (in && added) ++*added;
  }
  return Status::Ok();
}

Result<Engine::KeyMending> Engine::AddMissingKeysAfter(uint32_t count) {
  Area* ap = RequireUsed();
  if (!ap) return NoTable();
  QNB_RETURN_IF_ERROR(Flush(*ap));
  Area& a = *ap;
  QNB_RETURN_IF_ERROR(CheckIndexesWritable(a));
  auto last = a.table_->RefreshCount();
  if (!last.ok()) return last.error();
  KeyMending m;
  // count + 1 would wrap at UINT32_MAX, so count is kept there, and the loop's r > count then runs
  // no round at all.
  m.from = count < UINT32_MAX ? count + 1 : count;
  m.to = *last;
  DbfTable& t = *a.table_;
  Status st;
  // Goes over records appended after count: with count 100 and a table now of 103 records, records
  // 101 to 103.
  for (uint32_t r = m.from; r <= m.to && r > count; ++r) {
    // The record's own lock keeps its bytes (and so its keys) still while
    // they are added; a record locked elsewhere is its writer's to finish.
    const bool own = !t.MayWrite(r);
    if (own) {
      Status l = t.LockRecord(r);
      if (l.kind() == ErrorKind::kLockBusy) {
        m.busy.push_back(r);
        continue;
      }
      if (!l.ok()) {
        st = l;
        break;
      }
    }
    uint32_t added = 0;
    st = Goto(r);
    if (st.ok()) st = AddMissingKeys(&added);
    Status unlocked = own ? t.UnlockRecord(r) : Status::Ok();
    if (st.ok()) st = unlocked;
    if (!st.ok()) break;
    // keyed counts records that gained at least one key, and keys_added counts the keys.
    if (added > 0) ++m.keyed;
    m.keys_added += added;
  }
  if (!st.ok()) return st.error();
  return m;
}

// Copies the visible records, in the controlling order, into a new table with the chosen fields.
// The deleted flag goes along, and the old position, or the phantom, is restored at the end.
Status Engine::CopyTo(std::string_view dos_target, const std::vector<std::string>& fields) {
  Area* ap = RequireUsed();
  if (!ap) return NoTable();
  QNB_RETURN_IF_ERROR(Flush(*ap));
  Area& a = *ap;
  auto host = HostPath(dos_target, ".dbf", true);
  if (!host.ok()) return host.status();
  auto specs = SpecsOf(*a.table_, fields);
  if (specs.empty()) return MakeError(ErrorKind::kInvalidArgument, "no fields to copy");
  QNB_RETURN_IF_ERROR(NoteIfCreated(*paths_, *host, DbfTable::Create(*host, specs)));
  auto t = DbfTable::Open(*host, ShareMode::kExclusive);
  if (!t.ok()) return t.status();
  DbfTable& out = **t;
  std::vector<std::pair<int, int>> map;
  for (size_t j = 0; j < out.fields().size(); ++j)
    map.emplace_back(a.table_->FieldIndex(out.fields()[j].name), int(j));
  uint32_t saved = a.recno_;
  bool saved_eof = a.eof_;
  // GoTop and Skip apply the filter and set_deleted_, and run relations as they move.
  QNB_RETURN_IF_ERROR(GoTop());
  while (!a.eof_) {
    std::string rec = out.BlankRecord();
    if (DbfTable::IsDeletedFlag(a.rec_)) rec[0] = '*';
    for (auto [i, j] : map) {
      auto v = a.Get(i);
      if (!v.ok()) return v.status();
      QNB_RETURN_IF_ERROR(out.PutField(j, *v, &rec));
    }
    auto n = out.AppendRecord(rec);
    if (!n.ok()) return n.status();
    QNB_RETURN_IF_ERROR(Skip(1));
  }
  if (saved_eof) {
    SetPhantom(a);
    return Status::Ok();
  }
  return Goto(saved);
}

// ---- Memory files ----

Status Engine::SaveVars(std::string_view dos_name, std::string_view skeleton) {
  // The variables are saved under a name that may be new, with the default extension .mem.
  auto host = HostPath(dos_name, ".mem", true);
  if (!host.ok()) return host.status();
  return NoteIfCreated(*paths_, *host, SaveMem(*host, vars_, skeleton));
}

Status Engine::RestoreVars(std::string_view dos_name, bool additive) {
  // The file must already exist. additive is passed to RestoreMem unchanged.
  auto host = HostPath(dos_name, ".mem", false);
  if (!host.ok()) return host.status();
  return RestoreMem(*host, &vars_, additive);
}

// ---- Expressions ----

Result<ExprPtr> Engine::Compile(std::string_view text) {
  // The cache is keyed on the exact text, so case and spacing matter, and the same text gives the
  // same expression object. At 256 entries the oldest goes; a parse failure is not cached.
  for (const auto& [t, e] : expr_cache_)
    if (t == text) return e;
  auto e = Expr::Parse(text);
  if (!e.ok()) return e.status();
  if (expr_cache_.size() >= 256) expr_cache_.erase(expr_cache_.begin());
  expr_cache_.emplace_back(std::string(text), *e);
  return *e;
}

// Evaluated in the current area's environment.
Result<Value> Engine::Eval(std::string_view text) {
  auto e = Compile(text);
  if (!e.ok()) return e.status();
  return (*e)->Eval(EnvFor(current_));
}

Result<Value> Engine::Eval(const ExprPtr& e) { return e->Eval(EnvFor(current_)); }

// Evaluates as if rec were the current area's record, without moving. The image must be a full
// record, and the buffer and EOF are restored afterwards, even when evaluation fails.
Result<Value> Engine::EvalOnRecord(const ExprPtr& e, std::string_view rec) {
  Area* a = RequireUsed();
  if (!a) return NoTable();
  if (rec.size() != a->table_->record_length())
    return MakeError(ErrorKind::kInvalidArgument, "record of the wrong length", a->table_->path());
  std::string saved = std::move(a->rec_);
  bool saved_eof = a->eof_;
  a->rec_.assign(rec);
  a->eof_ = false;
  auto v = e->Eval(EnvFor(current_));
  a->rec_ = std::move(saved);
  a->eof_ = saved_eof;
  return v;
}

}  // namespace qnb::data
