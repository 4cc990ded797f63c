// Work areas and the table commands of the run-time language.
//
// An Engine holds 254 work areas, the selected one, the engine switches
// (deleted-record hiding, exact comparison, soft seek), the memory variables
// and the DOS path layer. Each area holds at most one open table under an
// alias, with up to 14 indexes of which one controls the order.
//
// Every operation returns a Status; nothing here waits for an operator or
// retries a lock that another process holds (the foundation routines do).
// File names given to the engine are DOS paths resolved by DosPaths.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/dbf.h"
#include "data/expr.h"
#include "data/memvars.h"
#include "data/ntx.h"
#include "data/paths.h"
#include "data/progress.h"
#include "data/status.h"
#include "data/value.h"

namespace qnb::data {

class Engine;

constexpr int kMaxAreas = 254;
constexpr int kMaxIndexes = 14;

// One index attached to an area.
struct AreaIndex {
  std::unique_ptr<NtxIndex> ntx;
  ExprPtr key;             // the parsed key expression
  std::string dos_name;    // the name it was opened under
  std::string read_only_reason;  // non-empty: the index may not be written
  Type key_type = Type::kUndef;  // type of the key expression's value, if known
  // For a key of character fields of the area's table, or parts of them,
  // joined by '+' ("raktar+arukod", "substr(arunev,1,25)"): three numbers
  // a part, the field (0-based), the part's first byte in the field and its
  // length; the parts' bytes side by side are the key's value. Worked out
  // on first use; empty for any other key.
  mutable std::vector<int> plain_fields;
  mutable bool plain_known = false;
};

// A record write as a write observer (Engine::SetWriteObserver) sees it:
// the record's bytes on disk before and the bytes written, told once before
// the record reaches the table (done false) and once after the record and
// its index keys are written (done true), both while the writer's lock is
// still held.
struct RecordWrite {
  int area = 0;
  std::string_view alias;
  uint32_t recno = 0;
  std::string_view before;  // for an appended record: the blank record
  std::string_view after;
  bool appended = false;
  bool done = false;
};
using WriteObserver = std::function<Status(const RecordWrite&)>;

class Area {
 public:
  explicit Area(Engine* engine, int number) : engine_(engine), number_(number) {}

  int number() const { return number_; }
  bool used() const { return table_ != nullptr; }
  const std::string& alias() const { return alias_; }
  DbfTable* table() const { return table_.get(); }

  // Position. On the phantom record (after the last one) EOF() is true,
  // RECNO() is LASTREC() + 1 and fields read as empty values.
  uint32_t recno() const { return recno_; }
  bool eof() const { return eof_; }
  bool bof() const { return bof_; }
  bool found() const { return found_; }
  bool deleted() const;
  uint32_t lastrec();

  // Fields of the current record.
  int FieldCount() const;
  std::string FieldName(int i) const;  // 1-based; "" when out of range
  int FieldIndex(std::string_view name) const;  // 0-based, -1 when absent
  Result<Value> Get(int index) const;           // 0-based
  Result<Value> Get(std::string_view name) const;
  // The table's fields (none without a table); valid while it is open.
  const std::vector<FieldInfo>& Fields() const;

  // Indexes.
  int index_count() const { return int(indexes_.size()); }
  int order() const { return order_; }
  // Key expression of order n (1-based; 0 = the controlling one); "" if none.
  std::string IndexKey(int n = 0) const;
  const AreaIndex* index(int n) const;  // 1-based

  const std::string& filter_text() const { return filter_text_; }

 private:
  friend class Engine;

  Engine* engine_;
  int number_;
  std::unique_ptr<DbfTable> table_;
  std::string alias_;
  std::string dos_name_;
  std::vector<AreaIndex> indexes_;
  int order_ = 0;
  uint32_t recno_ = 0;
  bool eof_ = true;
  bool bof_ = true;
  bool found_ = false;
  std::string rec_;     // current record bytes (blank on the phantom record)
  // The record buffer: changes made by REPLACE, DELETE and RECALL stay in
  // rec_ until the area moves, unlocks, commits or closes; then the record
  // is written and every index re-keyed from disk_rec_ (the bytes on disk,
  // kept from the first change on; meaningless while the buffer is clean).
  std::string disk_rec_;
  bool dirty_ = false;     // rec_ differs from what is on disk
  bool appended_ = false;  // the record was appended and is in no index yet
  bool write_failed_ = false;  // a write of the buffer failed: the file may hold part of it
  std::string cur_key_; // key of the current record in the controlling index
  ExprPtr filter_;
  std::string filter_text_;
  ExprPtr locate_for_;
  ExprPtr locate_while_;
  struct Relation {
    int child;
    ExprPtr expr;
  };
  std::vector<Relation> relations_;
};

class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // ---- Switches ----
  bool set_deleted() const { return set_deleted_; }  // true: deleted records hidden
  void SetDeleted(bool on) { set_deleted_ = on; }
  bool exact() const { return exact_; }
  void SetExact(bool on) { exact_ = on; }
  bool softseek() const { return softseek_; }
  void SetSoftseek(bool on) { softseek_ = on; }
  // The network error flag of the last open or APPEND BLANK.
  bool neterr() const { return neterr_; }

  MemVars& vars() { return vars_; }
  DosPaths& paths() { return *paths_; }
  void SetPaths(DosPaths* p) { paths_ = p; }

  // ---- Work areas ----
  int current() const { return current_; }
  Area& area(int n);                       // REQUIRES 1 <= n <= kMaxAreas
  Area& cur() { return area(current_); }
  Status Select(int n);                    // 0 selects the first free area
  Status Select(std::string_view alias_or_number);
  // Selects area `n` again: a number current() gave, or one FindAlias found,
  // or a fixed area number of the program. Such a selection cannot fail, so
  // there is no status; the area may be empty.
  // REQUIRES: 1 <= n <= kMaxAreas. Any other number (0 included, which
  // Select takes for "the first free area") is a fault of the program: the
  // process ends at once (abort) with a message naming the number on
  // stderr, never going on in an area the caller did not mean.
  void Reselect(int n);
  int FirstFree() const;                   // 0 when every area is used
  // Area number of an alias (case-insensitive), 0 when none.
  int FindAlias(std::string_view alias) const;
  bool Used(int n) const;

  // ---- Open and close (current area) ----
  // Opens `dos_name` (".dbf" added when it has no extension) under `alias`
  // (derived from the file name when empty), shared or exclusive, with up to
  // 14 index files (empty names skipped, ".ntx" added, the first controls),
  // then goes to the top. A refusal by another's exclusive use, or an
  // exclusive open while others have the table open, sets NETERR() and
  // returns kSharing with the area left empty.
  Status Use(std::string_view dos_name, std::string_view alias, ShareMode mode,
             const std::vector<std::string>& index_names = {});
  // Closing writes the buffered record and releases the locks: the first
  // error of those is returned, the area is empty either way.
  Status CloseArea();           // the current area
  Status CloseArea(int n);
  // Every area; the first error of their closes. The first area is
  // selected afterwards.
  Status CloseAll();

  // ---- Indexes ----
  Status SetIndex(const std::vector<std::string>& index_names);  // replaces the list
  Status SetOrder(int n);                                          // 0..count
  // Builds an index on `key_expr` over every record and attaches it as the
  // only index, controlling. Replacing an index file another open holds is
  // refused (kSharing).
  // Durability::kScratch for a station's own work index, remade at every
  // start (see ReplaceFileWith).
  Status IndexOn(std::string_view key_expr, std::string_view dos_name, bool unique = false,
                 Durability durability = Durability::kDurable);
  // Creates the table `dos_target` (default extension .dbf) with `fields`,
  // replacing a table of that name.
  Status CreateTable(std::string_view dos_target, const std::vector<FieldSpec>& fields);
  Status Reindex();
  // Called while IndexOn and Reindex read the records of each index they
  // build (records read of the record count); empty: nothing is reported.
  void SetIndexProgress(ProgressFn fn) { index_progress_ = std::move(fn); }

  // ---- Navigation (current area) ----
  Status GoTop();
  Status GoBottom();
  Status Goto(uint32_t recno);
  Status Skip(int64_t n = 1);
  // SEEK on the controlling index: a character key matches stored keys over
  // its own length. Found: on the first matching visible record; not found:
  // on the phantom record, or with soft seek on the first greater key.
  Status Seek(const Value& key);
  Status Seek(const Value& key, bool soft);
  Status SetFilter(std::string_view text);  // "" clears
  // LOCATE FOR cond [WHILE cond] from the top (or from the current record
  // with `rest`); CONTINUE repeats the last LOCATE from the next record.
  Status Locate(std::string_view for_cond, std::string_view while_cond = {}, bool rest = false);
  Status Continue();
  // SET RELATION TO expr INTO child (additive); ClearRelations drops them.
  Status SetRelation(std::string_view expr, std::string_view child_alias);
  void ClearRelations();

  // ---- Locks (current area) ----
  // A lock granted on the current record (RLock, RLock or HoldRecord of its
  // number, FLock) reads the record again from the file: what was read
  // before the lock may be older than what another station wrote meanwhile.
  Status RLock();                 // the current record
  Status RLock(uint32_t recno);
  Status FLock();
  Status Unlock();                // the current area
  // Every area: their buffered records are written and their locks
  // released; the first error, every area tried.
  Status UnlockAll();
  // Held record locks of the current area (DbfTable::HoldRecord): kept
  // through RLock of other records, FLock and Unlock until ReleaseHeld.
  Status HoldRecord(uint32_t recno);
  Status ReleaseHeld();

  // ---- Writes (current area) ----
  // Adds a blank record, locks it and stands on it; NETERR() is set when the
  // lock cannot be had (nothing is appended then). Refused (kCorrupt) when
  // an index of the area met damage. The record enters the indexes when its
  // buffer is written; an index that refuses its key then (damage on the
  // way to its place) leaves the record blank and marked deleted.
  Status AppendBlank();
  // Appends a record holding `values` (by field name; the other fields
  // blank), locks it, stands on it and enters it in every index: APPEND
  // BLANK, REPLACE and COMMIT in one, except that a value the field refuses,
  // and damage on the way to a key's place in an index, refuse the append
  // before anything is written. NETERR() as AppendBlank.
  Status AppendWith(const std::vector<std::pair<std::string, Value>>& values);
  Status Replace(std::string_view field, const Value& v);
  Status Replace(int field_index, const Value& v);  // 0-based
  // Replaces several fields of the current record with one write.
  Status ReplaceMany(const std::vector<std::pair<std::string, Value>>& values);
  // Replaces the whole current record, flag byte included, by `rec`
  // (record_length() bytes), buffered as REPLACE is. kInvalidArgument for a
  // record of the wrong length.
  Status ReplaceRecord(std::string_view rec);
  Status Delete();
  Status Recall();
  Status Pack();
  Status Zap();
  // Writes the buffered record of every area (COMMIT). Buffers are also
  // written whenever an area moves, unlocks or closes.
  Status Commit();
  // Drops the changes of the current record that are not written yet (a
  // write that failed leaves them buffered, to be tried again at the next
  // move): the record is read again from disk and reads as it is there.
  // Nothing is written; what the disk holds that the indexes do not know
  // yet (an appended record, the part of a record a failed write left) is
  // written again and keyed at the next move. An error of the read leaves
  // the buffer as it was.
  Status DiscardChanges();
  // Appends `rec`, a whole record of the current table (flag byte
  // included, record_length() bytes), with one write, adds its keys to every
  // index and stands on it. Returns its record number. Errors: those of
  // DbfTable::AppendRecord and of the indexes (kCorrupt, with nothing
  // appended, when the way to a key's place in an index is damaged);
  // kInvalidArgument for a record of the wrong length.
  Result<uint32_t> AppendImage(std::string_view rec);
  // Adds the current record's key to every index of the area that lacks it
  // (an append cut off between the record and its keys). The way to each
  // key's place is checked first: damage there (kCorrupt) adds nothing to
  // any index. `added` (may be null) receives the number of entries added.
  Status AddMissingKeys(uint32_t* added = nullptr);
  // Mends, without exclusive use and while other stations work, what a
  // writer killed between a record and its keys leaves: adds the keys
  // missing from the area's indexes for every record after the first
  // `count` (up to the count the header holds now), each through
  // AddMissingKeys under the index locks. A record is keyed under its own
  // lock (taken without waiting, unless the area's locks already allow its
  // writing), so that its bytes cannot change meanwhile; a record another
  // station holds locked is a write in progress, whose writer adds its keys
  // itself: it is left alone and listed. Taking a record's lock releases
  // the area's other record locks (held ones and the file lock stay; with
  // the file lock, or in exclusive use, no lock is taken). The area stands
  // on the last record read, or where it stood when there was none.
  // Errors: those of AddMissingKeys (kCorrupt for a damaged index, nothing
  // more added then), of the reads and of the locks other than busy.
  struct KeyMending {
    uint32_t from = 0, to = 0;     // the records looked at: from..to (none when from > to)
    uint32_t keyed = 0;            // records that got at least one key
    uint32_t keys_added = 0;       // index entries added in all
    std::vector<uint32_t> busy;    // records another station held locked
  };
  Result<KeyMending> AddMissingKeysAfter(uint32_t count);
  // Called for every record the engine writes from a buffer (REPLACE,
  // DELETE, RECALL, APPEND BLANK), in any area, before and after the write;
  // an error it returns stops the write (nothing is written) and is the
  // write's error. Empty clears it. AppendImage and AppendFrom are not
  // observed.
  void SetWriteObserver(WriteObserver fn) { write_observer_ = std::move(fn); }

  // ---- Structures and copies ----
  Status CopyStructure(std::string_view dos_target, const std::vector<std::string>& fields = {});
  // Structure-extended table: FIELD_NAME C 10, FIELD_TYPE C 1, FIELD_LEN N 3,
  // FIELD_DEC N 3, one row per field.
  Status CopyStructureExtended(std::string_view dos_target);
  // Creates `dos_target` from the structure-extended table `dos_struct`.
  Status CreateFrom(std::string_view dos_target, std::string_view dos_struct);
  // Appends the records of `dos_source` (fields matched by name) to the
  // current table; deleted source records are skipped when hidden.
  Status AppendFrom(std::string_view dos_source);
  // Copies the visible records of the current table to a new table.
  Status CopyTo(std::string_view dos_target, const std::vector<std::string>& fields = {});

  // ---- Memory files ----
  // SAVE TO name ALL LIKE skeleton / RESTORE FROM name ADDITIVE, with ".mem"
  // added to a name without an extension.
  Status SaveVars(std::string_view dos_name, std::string_view skeleton = "*");
  Status RestoreVars(std::string_view dos_name, bool additive = true);

  // ---- Expressions ----
  // Parses (with a cache keyed by text) and evaluates in the current area.
  Result<Value> Eval(std::string_view text);
  Result<Value> Eval(const ExprPtr& e);
  // Evaluates `e` in the current area as if `rec` (record bytes of its
  // table) were the current record; the area's position stays as it is.
  Result<Value> EvalOnRecord(const ExprPtr& e, std::string_view rec);
  Result<ExprPtr> Compile(std::string_view text);
  // The environment evaluating in area `n` (bare fields resolve there).
  ExprEnv& EnvFor(int n);

  // Resolves a DOS name to a host path for an existing file (or for a new
  // one with `create`), adding `default_ext` when the name has none.
  Result<std::string> HostPath(std::string_view dos_name, std::string_view default_ext,
                               bool create) const;

 private:
  friend class AreaEnv;

  Status LoadRecord(Area& a, uint32_t recno);
  void SetPhantom(Area& a);
  Result<bool> Visible(Area& a);
  Status SkipHidden(Area& a, int dir);
  Status StepNatural(Area& a, int dir, bool* moved);
  Status StepIndexed(Area& a, int dir, bool* moved);
  // One step in the area's current order (natural or indexed).
  Status Step(Area& a, int dir, bool* moved);
  Status AfterMove(Area& a);
  Result<std::string> KeyOf(Area& a, const AreaIndex& ix);
  // The record of index entry `e` of `ix` becomes current. True when it
  // holds the entry's key; false when it holds another key for the moment
  // (another station's write in progress: the entry is gone when read again
  // under the index lock), and the caller passes the entry over. Damage of
  // the index (kCorrupt): an entry naming a record beyond the table, or a
  // record that holds another key while the entry is still there under the
  // index lock. `item_at` is the byte offset of the entry's item, for the
  // report.
  Result<bool> LoadEntry(Area& a, const AreaIndex& ix, const NtxEntry& e, uint32_t item_at);
  // The keys of record bytes `rec` in each index of the area, in order.
  Result<std::vector<std::string>> KeysOfRecord(Area& a, const std::string& rec);
  // The area stands on record `recno`, just appended with the bytes `rec`
  // (which the file holds). `keyed`: the record is in every index already
  // and the buffer is clean; otherwise it is buffered as appended and enters
  // the indexes when the buffer is written. The key of the controlling index
  // is the caller's to set.
  void StandOnAppended(Area& a, uint32_t recno, const std::string& rec, bool keyed);
  // Appends `rec` and enters it in every index, after checking the way to
  // each key's place; stands on it. With `lock_refused`, a new record that
  // cannot be locked sets it and appends nothing (no error).
  Status AppendKeyed(Area& a, const std::string& rec, bool lock_new,
                     bool* lock_refused = nullptr);
  // Refuses writes when an index cannot be kept current or met damage.
  Status CheckIndexesWritable(Area& a);
  // Reads the current record again once a lock covering it is granted;
  // unwritten changes then are an error.
  Status ReadUnderLock(Area& a);
  // Changes the buffered record (the lock must be held).
  Status ChangeBuffer(Area& a, const std::string& new_rec);
  // Writes the buffered record and re-keys the indexes; nothing when clean.
  Status Flush(Area& a);
  Status FlushAll();
  Status SetDeletedFlag(char flag);
  Status OpenIndexes(Area& a, const std::vector<std::string>& names);
  Status BuildIndex(Area& a, const std::string& host, const ExprPtr& key, bool unique,
                    Durability durability = Durability::kDurable);
  Status RebuildIndexes(Area& a);
  Area* RequireUsed();

  std::vector<std::unique_ptr<Area>> areas_;  // index 0 unused
  std::vector<std::unique_ptr<ExprEnv>> envs_;
  int current_ = 1;
  bool set_deleted_ = false;
  bool exact_ = false;
  bool softseek_ = false;
  bool neterr_ = false;
  MemVars vars_;
  DosPaths* paths_;
  std::vector<std::pair<std::string, ExprPtr>> expr_cache_;
  ProgressFn index_progress_;
  WriteObserver write_observer_;
};

// The program's engine.
Engine& Db();

}  // namespace qnb::data
