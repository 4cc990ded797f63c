// VI_NETUSE with its index lists and the index directory table, FILE_USE,
// and the closers.
#include "foundation/netuse.h"

#include <algorithm>
#include <map>
#include <source_location>

#include "data/codepage.h"
#include "foundation/errors.h"
#include "foundation/net_internal.h"
#include "foundation/vars.h"
#include "native/dialogs.h"

namespace qnb::foundation {

namespace {

constexpr double kOpenPause = 0.1;
constexpr double kSyntaxErrorWait = 600;
// Slot codes of the index name pairs INDEX_x / INFEX_x.
constexpr std::string_view kSlotCodes = "123456789ABCDE";

std::string Slot(std::string_view prefix, size_t i) {
  return std::string(prefix) + kSlotCodes[i];
}

// Characters an item of an index list may hold; any other ends the item
// and the list.
bool IndexNameChar(unsigned char c) {
  if (c >= 0x80) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return c == '_' || c == '.' || c == ':' || c == '\\';
}

// Parses an item list ("=a+1 =b"). False on a syntax error: no item before
// another character, an empty "=" item, more than 14 items.
bool ParseIndexItems(std::string_view list, std::string_view table, std::vector<std::string>* out) {
  size_t i = 0;
  while (i < list.size()) {
    char c = list[i];
    if (c == ' ') {
      ++i;
      continue;
    }
    if (c != '=' && c != '+') return !out->empty();  // "=a#" ends at the "#"
    size_t start = ++i;
    while (i < list.size() && IndexNameChar((unsigned char)list[i])) ++i;
    std::string name(list.substr(start, i - start));
    if (c == '=' && name.empty()) return false;
    if (c == '+') name = std::string(table) + name;
    if (out->size() == size_t(data::kMaxIndexes)) return false;
    out->push_back(name);
  }
  return true;
}

// The rows of an index directory table, in the order of its index.
struct IndexDirectoryRow {
  std::string file_name;   // FILE_NAME as stored
  std::string ind_file_n;  // IND_FILE_N without trailing blanks
  bool deleted = false;
};

// The index directory tables read in this run, by table and index name.
// Such a table is the installation's fixed list of which index files each
// table has: it is read at the first open that needs it and kept for the
// run. A read that fails keeps nothing, so a retry reads it again.
struct IndexDirectoryCopies {
  std::map<std::string, std::vector<IndexDirectoryRow>> tables;
};

// The rows of the index directory table open in `a`, in the order of its
// index, from one read of the records, when that order follows from the
// records alone: the index is on the bare FILE_NAME field and has no
// condition. Its entries are ordered by key, equal keys by record number,
// and a unique index holds only the first record of each key; the rows are
// sorted the same way. False (nothing read) when the key is anything else.
data::Result<bool> RowsInIndexOrder(data::Area& a, std::vector<IndexDirectoryRow>* rows) {
  const data::AreaIndex* ix = a.index(1);
  if (!ix || !ix->ntx || ix->ntx->has_condition()) return false;
  if (data::AsciiUpper(data::RTrim(data::LTrim(ix->ntx->key_expr()))) != "FILE_NAME") return false;
  data::DbfTable* t = a.table();
  const int file_at = t->FieldIndex("FILE_NAME");
  const int ind_at = t->FieldIndex("IND_FILE_N");
  const data::DbfField& file = t->fields()[size_t(file_at)];
  const size_t key_size = size_t(ix->ntx->key_size());

  struct Row {
    std::string key;
    uint32_t recno;
    IndexDirectoryRow row;
  };
  std::vector<Row> read;
  const uint32_t count = t->record_count();
  std::string block;
  for (uint32_t next = 1; next <= count;) {
    uint32_t got = 0;
    QNB_RETURN_IF_ERROR(t->ReadBlock(next, count - next + 1, &block, &got));
    if (got == 0)
      return data::MakeError(data::ErrorKind::kCorrupt, "index directory table ends early",
                             t->path());
    for (uint32_t i = 0; i < got; ++i) {
      std::string_view rec(block.data() + size_t(i) * t->record_length(), t->record_length());
      auto name = t->GetField(file_at, rec);
      if (!name.ok()) return name.status();
      auto ind = t->GetField(ind_at, rec);
      if (!ind.ok()) return ind.status();
      std::string key(rec.substr(file.offset, file.len));  // the key: the field's bytes
      key.resize(key_size, ' ');
      read.push_back({std::move(key), next + i,
                      {name->str(), data::RTrim(ind->str()), data::DbfTable::IsDeletedFlag(rec)}});
    }
    next += got;
  }
  std::stable_sort(read.begin(), read.end(), [](const Row& x, const Row& y) {
    return data::CompareBytes(x.key, y.key) < 0;
  });
  rows->clear();
  for (size_t i = 0; i < read.size(); ++i) {
    if (ix->ntx->unique() && i > 0 && read[i].key == read[i - 1].key) continue;
    rows->push_back(std::move(read[i].row));
  }
  return true;
}

// Opens the index directory table `full` (own index `ntx`) shared in the
// current area, reads all its rows in index order into `rows` and closes it.
// Errors: those of the open; a table without the character fields
// FILE_NAME and IND_FILE_N or an index not on FILE_NAME (kCorrupt).
data::Status LoadIndexDirectory(Runtime& rt, const std::string& full, const std::string& ntx,
                                std::vector<IndexDirectoryRow>* rows) {
  data::Engine& db = rt.db();
  rows->clear();
  QNB_RETURN_IF_ERROR(db.Use(full, "", data::ShareMode::kShared, {ntx}));
  // Deleted rows are read too, marked: whether they count is decided at
  // each look-up by the setting of that moment.
  bool hidden = db.set_deleted();
  db.SetDeleted(false);
  data::Status s = [&]() -> data::Status {
    data::Area& a = db.cur();
    for (const char* f : {"FILE_NAME", "IND_FILE_N"}) {
      int i = a.FieldIndex(f);
      if (i < 0 || a.Fields()[size_t(i)].type != 'C')
        return data::MakeError(data::ErrorKind::kCorrupt,
                               "index directory table has no character field " + std::string(f),
                               full);
    }
    if (data::AsciiUpper(a.IndexKey()).find("FILE_NAME") == std::string::npos)
      return data::MakeError(data::ErrorKind::kCorrupt,
                             "index of the index directory table is not on FILE_NAME", ntx);
    auto whole = RowsInIndexOrder(a, rows);
    if (!whole.ok()) return whole.status();
    if (*whole) return data::Status::Ok();
    QNB_RETURN_IF_ERROR(db.GoTop());
    while (!a.eof()) {
      auto file = a.Get("FILE_NAME");
      if (!file.ok()) return file.status();
      auto ind = a.Get("IND_FILE_N");
      if (!ind.ok()) return ind.status();
      rows->push_back({file->str(), data::RTrim(ind->str()), a.deleted()});
      QNB_RETURN_IF_ERROR(db.Skip(1));
    }
    return data::Status::Ok();
  }();
  db.SetDeleted(hidden);
  data::Status closed = db.CloseArea();
  if (!s.ok()) return s;
  return closed;
}

// The index names the index directory table `full` (own index `ntx`) lists
// for `table`, as a seek of the table's name on the index and a walk while
// FILE_NAME equals it would find them. The table is read at the first call
// of the run (LoadIndexDirectory). Errors: those of the read; more than 14
// rows for the table (kInvalidArgument).
data::Status ReadIndexDirectory(Runtime& rt, const std::string& full, const std::string& ntx,
                                std::string_view table, std::vector<std::string>* out) {
  out->clear();
  auto& tables = rt.State<IndexDirectoryCopies>().tables;
  std::string copy_key = full + '\n' + ntx;
  auto copy = tables.find(copy_key);
  if (copy == tables.end()) {
    std::vector<IndexDirectoryRow> rows;
    QNB_RETURN_IF_ERROR(LoadIndexDirectory(rt, full, ntx, &rows));
    copy = tables.emplace(copy_key, std::move(rows)).first;
  }
  bool hidden = rt.db().set_deleted();
  std::string key = data::PadRight(data::AsciiUpper(table), 8);
  bool in_run = false;
  for (const IndexDirectoryRow& r : copy->second) {
    if (hidden && r.deleted) continue;
    if (!data::TextEquals(r.file_name, key, false)) {
      if (in_run) break;
      continue;
    }
    in_run = true;
    out->push_back(r.ind_file_n);
  }
  if (out->size() > size_t(data::kMaxIndexes)) {
    tables.erase(copy);  // a retry reads the table again
    return data::MakeError(data::ErrorKind::kInvalidArgument,
                           "more than 14 indexes (" + std::to_string(out->size()) +
                               ") listed for " + data::AsciiUpper(table) + " in",
                           full);
  }
  return data::Status::Ok();
}

// The indexes of a "*" list from the index directory table, retried while
// another station holds that table. False when the time ran out.
bool IndexesFromDirectory(Runtime& rt, std::string_view share, std::string_view table,
                          std::vector<std::string>* out, const std::source_location& loc) {
  (void)VI_PATHDBF(rt, table);  // for its bound: it picks the directory table
  std::string opind = OPIND_NAME(rt);
  std::string full = VI_PATHDBF(rt, opind);
  std::string ntx = VI_PATHNTX(rt, opind);
  std::string busy =
      "Use Sh:$0" + std::string(share) + "$0 Fn:$0" + std::string(table) + "$0  $0" + opind + "$0";
  for (;;) {
    data::Status s = ReadIndexDirectory(rt, full, ntx, table, out);
    if (s.ok()) return true;
    if (!HandleError(rt, s.error(), Operation::kUse, full, loc)) {
      WAIT_MESS(rt, 2, busy);
      rt.con().Pause(kOpenPause);  // keys typed meanwhile stay for later
      WAIT_MESS(rt, 3);
      if (TMRC_TEST(rt)) return false;
    }
  }
}

// The alias VI_NETUSE derives from a full name: up to its first ".", what
// follows the last ":" or "\".
std::string AliasOf(const std::string& full) {
  std::string head = full.substr(0, full.find('.'));
  size_t sep = head.find_last_of(":\\");
  return sep == std::string::npos ? head : head.substr(sep + 1);
}

}  // namespace

// ---- VI_NETUSE -----------------------------------------------------------------

bool VI_NETUSE(Runtime& rt, std::string_view area, std::string_view share, double wait,
               std::string_view table, std::string_view index_list,
               std::optional<std::string_view> alias) {
  data::Engine& db = rt.db();
  data::MemVars& vars = rt.vars();
  const data::Value* enabled = vars.Find("OK_USE");
  if (!enabled)
    DeclarePublicVar(rt, "OK_USE", data::Value::Logical(true));
  else if (enabled->is_logical() && !enabled->logical())
    return false;

  const std::string sh(share), tb(table);
  TMRC_START(rt, wait * 100);
  WAIT_MESS(rt, 11, "");
  WAIT_MESS(rt, 2, "Use Sh:$0" + sh + "$0 Fn:$0" + tb + "$0");
  AssignOrCreatePublic(rt, "OK_USE_FN_", data::Value::Char(tb));

  if (area == "?")
    Ensure(rt, [&] { return db.Select(0); });
  else
    Ensure(rt, [&] { return db.Select(area); });

  data::MemVars::Frame frame(vars);
  for (size_t i = 0; i < kSlotCodes.size(); ++i) {
    frame.Declare(Slot("INDEX_", i), data::Value::Char(""));
    frame.Declare(Slot("INFEX_", i), data::Value::Char(""));
  }

  // The index names as written.
  std::vector<std::string> names;
  bool ok = true;
  std::string list = data::AllTrim(index_list);
  if (list == "*") {
    ok = IndexesFromDirectory(rt, sh, tb, &names, std::source_location::current());
  } else if (!ParseIndexItems(index_list, tb, &names)) {
    WAIT_MESS(rt, 2, "Use Sh:$0" + sh + "$0 Fn:$0" + tb);
    rt.con().Pause(kOpenPause);  // keys typed meanwhile stay for later
    WAIT_MESS(rt, 2, "$0Err$0 Sh:" + sh + "$0 Fn:$0" + tb);
    (void)rt.con().WaitKey(kSyntaxErrorWait);
    ok = false;
  }
  for (size_t i = 0; i < names.size() && i < kSlotCodes.size(); ++i)
    AssignVar(rt, Slot("INDEX_", i), data::Value::Char(names[i]));

  if (ok) {
    std::string full = VI_PATHDBF(rt, tb);
    std::string al = alias ? data::AllTrim(*alias) : AliasOf(full);
    data::ShareMode mode = !sh.empty() && (sh[0] == 'e' || sh[0] == 'E')
                               ? data::ShareMode::kExclusive
                               : data::ShareMode::kShared;
    ok = false;
    for (;;) {
      if (GuardOpen(rt, full, [&] { return db.Use(full, al, mode); }).ok()) {
        ok = true;
        break;
      }
      WAIT_MESS(rt, 2, "Use Sh:" + sh + " Fn:" + tb);
      rt.con().Pause(kOpenPause);  // keys typed meanwhile stay for later
      WAIT_MESS(rt, 3);
      if (TMRC_TEST(rt)) break;
    }
    if (ok) {
      std::vector<std::string> infex;
      for (const std::string& n : names) {
        if (data::AllTrim(n).empty()) continue;
        infex.push_back(VI_PATHNTX(rt, n));
        AssignVar(rt, Slot("INFEX_", infex.size() - 1), data::Value::Char(infex.back()));
      }
      // The open and the attaching of the indexes each end on the first
      // record of the order they leave: no further move is needed.
      if (!infex.empty()) {
        data::Status s = GuardOpen(rt, full, [&] { return db.SetIndex(infex); });
        if (!s.ok()) {
          Ensure(rt, [&] { return db.CloseArea(); });
          ok = false;
        }
      }
    }
  }
  AssignOrCreatePublic(rt, "OK_USE", data::Value::Logical(ok));
  WAIT_MESS(rt, 4);
  return ok;
}

// ---- FILE_USE ------------------------------------------------------------------

bool FILE_USE(Runtime& rt, std::string_view share, std::string_view table,
              std::string_view index_list, bool keep_waiting) {
  for (;;) {
    AssignOrCreatePublic(rt, "OK_USE", data::Value::Logical(true));
    if (VI_NETUSE(rt, "?", share, 5, table, index_list)) return true;
    if (!keep_waiting) {
      static const std::string msg = data::Cp(" file nyitása");
      native::WMESS(rt.nat(), -1, -1, " Sikertelen a " + std::string(table) + msg);
      return false;
    }
    static const std::string head = data::Cp(" Egy kis türelmet. Foglalt a  ");
    static const std::string tail = data::Cp(" állomány");
    native::WMESS(rt.nat(), -1, -1, head + data::AsciiUpper(table) + tail);
  }
}

// ---- Closers -----------------------------------------------------------------------

void VI_CLOSE(Runtime& rt) {
  Ensure(rt, [&] { return rt.db().CloseAll(); });
}

void VI_CLOSE(Runtime& rt, int area) {
  data::Engine& db = rt.db();
  Ensure(rt, [&] { return db.Select(area); });
  Ensure(rt, [&] { return db.CloseArea(); });
}

void VI_CLOSE(Runtime& rt, std::string_view alias) {
  data::Engine& db = rt.db();
  std::string want = data::AsciiUpper(data::PadRight(alias, 8));
  for (int i = 1; i <= 99; ++i) {
    if (!db.Used(i)) continue;
    if (data::AsciiUpper(data::PadRight(db.area(i).alias(), 8)) != want) continue;
    Ensure(rt, [&] { return db.CloseArea(i); });
    return;
  }
}

namespace {

// Closes the used areas whose alias is (`listed`) or is not in `list`.
void CloseByList(Runtime& rt, std::string_view list, bool listed) {
  data::Engine& db = rt.db();
  std::string upper = data::AsciiUpper(list);
  for (int i = 1; i <= data::kMaxAreas; ++i) {
    if (!db.Used(i)) continue;
    std::string key = ";" + data::AllTrim(data::AsciiUpper(db.area(i).alias())) + ";";
    if ((upper.find(key) != std::string::npos) == listed)
      Ensure(rt, [&] { return db.CloseArea(i); });
  }
}

}  // namespace

void CLOSE_ALL(Runtime& rt, std::string_view list) {
  CloseByList(rt, list, true);
}
void CLOSE_KIVE(Runtime& rt, std::string_view list) {
  CloseByList(rt, list, false);
}

}  // namespace qnb::foundation
