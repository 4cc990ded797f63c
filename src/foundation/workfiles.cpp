/*
 * Implements the station work-file routines. INISTR opens an empty structure table, GENSTR appends
 * one field definition per record to it, and INISTR(name) builds the final table from it and
 * erases it. The browse handlers and the column wrappers TAKAR1 and TAKAR2 share state only
 * through memory variables: FELT holds the condition, FELT_RECOR the last record that met it, and
 * TAKAR_FLAG passes TAKAR1's verdict on to the later columns of the same row. DBFS_IFUN names the
 * per-key routine, which is looked up in the registry kept in WorkFilesState.
 */
#include "foundation/workfiles.h"

#include "foundation/netuse.h"

#include <algorithm>
#include <cmath>

#include "data/dbf.h"
#include "data/paths.h"
#include "foundation/station.h"
#include "foundation/vars.h"
#include "native/utils.h"
#include "screen/browse.h"
#include "screen/picture.h"

namespace qnb::foundation {

using data::ErrorKind;
using data::MakeError;
using data::Result;
using data::Status;
using data::Value;

namespace {

// Every call with the same Runtime sees the same WorkFilesState, and so the registry and path_dbf
// set earlier.
WorkFilesState& State(Runtime& rt) {
  return rt.State<WorkFilesState>();
}

// The layout of the platform's structure-extended table.
const std::vector<data::FieldSpec>& StructureFields() {
  // Built once, on the first call. GENSTR relies on exactly these four field names.
  static const std::vector<data::FieldSpec> fields = {{"FIELD_NAME", 'C', 10, 0},
                                                      {"FIELD_TYPE", 'C', 1, 0},
                                                      {"FIELD_LEN", 'N', 3, 0},
                                                      {"FIELD_DEC", 'N', 3, 0}};
  return fields;
}

// FELT on the current record of the current area.
Result<bool> Satisfies(Runtime& rt) {
  const Value* felt = rt.vars().Find(kVarCondition);
  if (!felt || !felt->is_char())
    return MakeError(ErrorKind::kUndefined, "FELT holds no condition text");
  std::string text = felt->str();  // Eval may create variables and move `felt`
  // Eval works on the current area, so FELT is judged on the current record of whichever table is
  // selected.
  auto v = rt.db().Eval(text);
  if (!v.ok()) {
    data::Error e = v.error();
    // The error keeps its kind but gains FELT's text as a prefix: a failing condition "X>1" gives
    // "FELT (X>1): " followed by the original message.
    e.message = "FELT (" + text + "): " + e.message;
    return e;
  }
  // Only a logical result counts. A number or a text from FELT is a kType error and is not read as
  // true.
  if (!v->is_logical())
    return MakeError(ErrorKind::kType, "FELT (" + text + ") does not give a logical value");
  return v->logical();
}

// Back to the record FELT_RECOR names.
Status BackToLastGood(Runtime& rt) {
  const Value* rec = rt.vars().Find(kVarConditionRecord);
  if (!rec || !rec->is_num())
    return MakeError(ErrorKind::kUndefined, "FELT_RECOR holds no record number");
  double n = rec->num();
  // Non-finite values and values below 1 become 0, and values above 4294967295 are clamped to it.
  // The conversion drops any fraction, so 12.7 goes to record 12.
  uint32_t recno = std::isfinite(n) && n >= 1 ? uint32_t(std::min(n, 4294967295.0)) : 0;
  return rt.db().Goto(recno);
}

// The browse ends on a key in `keys`, Enter or Esc, and only in mode 4.
bool EndsBrowse(Runtime& rt, int mode, const std::string& keys) {
  // Enter and Esc are appended to the caller's key set: an empty DBFS_ALAP still ends the browse
  // on them, and ".N.n." becomes ".N.n.^13^27^". In any mode other than kBrowseKey the browse
  // always continues.
  return mode == screen::kBrowseKey && KeyInSet(rt.con().LastKey(), keys + kBrowseAlwaysEnds);
}

// Puts "dbfs_null" into DBFS_IFUN and calls the routine it names. By name
// through the registry: DBFS_IFUN is a public variable of the browse
// protocol, and the routine called is whichever one it names.
Status CallPerKeyRoutine(Runtime& rt) {
  // DBFS_IFUN is assigned first and then read back, so the routine called is the visible
  // variable's content. A failed Assign returns before anything is called.
  QNB_RETURN_IF_ERROR(rt.vars().Assign(kVarBrowseIdle, Value::Char(kBrowseNullRoutine)));
  std::string name = VarText(rt, kVarBrowseIdle);
  data::RoutineRegistry* reg = State(rt).registry;
  // When RegisterWorkFileRoutines has not run on this runtime, the global registry is used.
  if (!reg) reg = &data::RoutineRegistry::Global();
  std::vector<Value> args;
  // The routine is called with no arguments and its value is discarded; only a failure matters,
  // and it comes back prefixed with DBFS_IFUN and the name.
  auto r = reg->Call(name, args);
  if (!r.ok()) {
    data::Error e = r.error();
    e.message = "DBFS_IFUN (" + name + "): " + e.message;
    return e;
  }
  return Status::Ok();
}

Result<int> KeyHandler(Runtime& rt, int mode, const std::string& keys) {
  // The end decision is taken before the per-key routine runs, so that routine cannot change how
  // this key is answered. Its failure replaces the 0 or 1.
  int result = EndsBrowse(rt, mode, keys) ? screen::kBrowseEnd : screen::kBrowseContinue;
  QNB_RETURN_IF_ERROR(CallPerKeyRoutine(rt));
  return result;
}

Value Masked(Runtime& rt, const Value& value) {
  // A text is masked to its own length, and any other type to the length of its shown form under
  // the console's format. For example, "ABCDEFGH" becomes eight kMaskChar characters, and an empty
  // text becomes an empty mask.
  size_t len = value.is_char() ? value.str().size()
                               : screen::FormatValue(value, {}, rt.con().format()).size();
  return Value::Char(std::string(len, kMaskChar));
}

// True when `s` (blanks around it dropped) is a number VAL reads whole:
// an optional sign, digits with at most one point, at least one digit.
bool IsNumberText(std::string_view s) {
  // After trimming, "+12.5" and " -.5 " pass, while "1.2.3", "-", "." and "1e3" fail. An empty
  // text fails because no digit is seen.
  std::string t = data::AllTrim(s);
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  bool digit = false, point = false;
  for (; i < t.size(); ++i) {
    if (t[i] >= '0' && t[i] <= '9') {
      digit = true;
    } else if (t[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

}  // namespace

// ---- Work-file names ---------------------------------------------------------

std::string WorkFileName(char station_char, std::string_view suffix) {
  // For example, station character '3' and suffix "_t_" give "w3__t_". The suffix is not checked.
  return std::string("w") + station_char + "_" + std::string(suffix);
}

Result<std::string> TMPSTATION(Runtime& rt, std::string_view suffix) {
  Result<char> c = StationChar(rt);
  if (!c.ok()) return c.error();
  return WorkFileName(*c, suffix);
}

std::string WorkTableAlias(Runtime& rt, std::string_view var) {
  return data::AsciiUpper(data::AllTrim(VarText(rt, var)));
}

Result<std::string> StructureTableName(Runtime& rt) {
  auto name = TMPSTATION(rt, kStructureSuffix);
  if (!name.ok()) return name;
  auto& st = State(rt);
  // A path_dbf set in WorkFilesState replaces VI_PATHDBF for placing the name.
  return st.path_dbf ? st.path_dbf(rt, *name) : VI_PATHDBF(rt, *name);
}

// ---- Tables of a run-time layout -------------------------------------------

Status INISTR(Runtime& rt) {
  data::Engine& db = rt.db();
  // The current area is closed first, so an old structure table open there is released before it
  // is replaced. If any later step fails, the area stays empty.
  QNB_RETURN_IF_ERROR(db.CloseArea());
  auto name = StructureTableName(rt);
  if (!name.ok()) return name.status();
  auto host = db.HostPath(*name, ".dbf", /*create=*/true);
  if (!host.ok()) return host.status();
  QNB_RETURN_IF_ERROR(data::DbfTable::Create(*host, StructureFields()));
  return db.Use(*name, "", data::ShareMode::kExclusive);
}

Status INISTR(Runtime& rt, std::string_view arg) {
  // Only the first character is tested, so "-" and "-x" both start a fresh structure table, while
  // " -" is taken as a table name.
  if (!arg.empty() && arg[0] == '-') return INISTR(rt);
  // A blank name is refused before the current area is closed.
  if (data::AllTrim(arg).empty())
    return MakeError(ErrorKind::kInvalidArgument, "INISTR: no table name");
  data::Engine& db = rt.db();
  QNB_RETURN_IF_ERROR(db.CloseArea());
  auto structure = StructureTableName(rt);
  if (!structure.ok()) return structure.status();
  // The structure table is erased only after CreateFrom succeeds, so a failed build leaves it in
  // place. The erase's own status is the result.
  QNB_RETURN_IF_ERROR(db.CreateFrom(arg, *structure));
  return FILE_DEL(rt, *structure);
}

Status GENSTR(Runtime& rt, std::string_view name, std::string_view type,
              std::optional<double> length, std::optional<double> decimals) {
  data::Engine& db = rt.db();
  data::Area& a = db.cur();
  // All four fields are checked, so an open table with a different layout is refused just like an
  // empty area.
  if (!a.used() || a.FieldIndex("FIELD_NAME") < 0 || a.FieldIndex("FIELD_TYPE") < 0 ||
      a.FieldIndex("FIELD_LEN") < 0 || a.FieldIndex("FIELD_DEC") < 0)
    return MakeError(ErrorKind::kNotFound,
                     "GENSTR: the current work area holds no structure table (INISTR first)");
  std::vector<std::pair<std::string, Value>> values = {
      {"FIELD_NAME", Value::Char(std::string(name))},
      {"FIELD_TYPE", Value::Char(std::string(type))}};
  // A length or decimals that is not given is not written, and that field keeps the value
  // AppendBlank gave it.
  if (length) values.emplace_back("FIELD_LEN", Value::Num(*length));
  if (decimals) values.emplace_back("FIELD_DEC", Value::Num(*decimals));
  // The record exists before its values are written, which is why a failed write has to delete it
  // again.
  QNB_RETURN_IF_ERROR(db.AppendBlank());
  Status s = db.ReplaceMany(values);
  if (!s.ok()) {
    // Leave no half-defined field behind: it would become a field of the
    // table. The build fails with `s` either way, so a delete that fails
    // too only leaves a structure table nothing is built from.
    (void)db.Delete();
    return s;
  }
  return Status::Ok();
}

// ---- Browse key handlers ---------------------------------------------------

Result<int> DBFS_ALAP(Runtime& rt, int mode, int column) {
  // The key set is read from the variable on every call, so a change to DBFS_ALAP applies from the
  // next key. `column` is not used.
  return KeyHandler(rt, mode, VarText(rt, kVarBrowseKeys));
}

Result<int> DBFU_ALAP(Runtime& rt, int mode, int column) {
  return KeyHandler(rt, mode, "");
}

Result<int> DBFS_TAKAR(Runtime& rt, int mode, int column) {
  // In idle mode, a record that fails FELT is left before the end decision is taken.
  if (mode == screen::kBrowseIdle) {
    auto ok = Satisfies(rt);
    if (!ok.ok()) return ok.error();
    if (!*ok) {
      native::SIP();
      QNB_RETURN_IF_ERROR(BackToLastGood(rt));
    }
  } else if (mode == screen::kBrowseTop || mode == screen::kBrowseBottom) {
    // At either end the pending keys are dropped, and then the signal sounds.
    rt.con().ClearTypeahead();
    native::SIP();
  }
  // This is decided before the final FELT check, so moving the cursor back below does not alter
  // whether the browse ends.
  int result = EndsBrowse(rt, mode, VarText(rt, kVarBrowseKeys)) ? screen::kBrowseEnd
                                                                 : screen::kBrowseContinue;
  // The check runs in every mode. In idle mode after a failure it runs again on the record that
  // BackToLastGood reached, so a FELT_RECOR that itself fails FELT sounds the signal twice.
  auto ok = Satisfies(rt);
  if (!ok.ok()) return ok.error();
  if (*ok) {
    // A record that passes becomes the new FELT_RECOR, and later failures return to it.
    QNB_RETURN_IF_ERROR(
        rt.vars().Assign(kVarConditionRecord, Value::Num(double(rt.db().cur().recno()))));
  } else {
    native::SIP();
    QNB_RETURN_IF_ERROR(BackToLastGood(rt));
  }
  return result;
}

Result<Value> TAKAR1(Runtime& rt, const Value& value) {
  auto ok = Satisfies(rt);
  if (!ok.ok()) return ok.error();
  // TAKAR_FLAG is written on every call, so the TAKAR2 columns of the same row read this row's
  // verdict.
  QNB_RETURN_IF_ERROR(rt.vars().Assign(kVarRowFlag, Value::Logical(*ok)));
  return *ok ? value : Masked(rt, value);
}

Value TAKAR2(Runtime& rt, const Value& value) {
  const Value* flag = rt.vars().Find(kVarRowFlag);
  // Only an explicit false masks the value; a TAKAR_FLAG that holds a non-logical value also shows
  // it.
  if (flag && flag->is_logical() && !flag->logical()) return Masked(rt, value);
  return value;
}

// ---- Records ---------------------------------------------------------------

namespace {

// Selects `alias` and checks `array` against its field count.
Result<data::Area*> RecordTarget(Runtime& rt, const char* routine, std::string_view alias,
                                 const Value& array) {
  // The alias is selected first and stays selected even when a later check fails.
  QNB_RETURN_IF_ERROR(rt.db().Select(alias));
  data::Area& a = rt.db().cur();
  if (!a.used())
    return MakeError(ErrorKind::kNotFound,
                     std::string(routine) + ": no table under " + std::string(alias));
  if (!array.is_array())
    return MakeError(ErrorKind::kInvalidArgument, std::string(routine) + ": no array given");
  // A longer array is accepted, and its extra elements are left untouched.
  if (array.array().size() < size_t(a.FieldCount()))
    return MakeError(ErrorKind::kInvalidArgument, std::string(routine) + ": the array has " +
                                                      std::to_string(array.array().size()) +
                                                      " elements, " + a.alias() + " has " +
                                                      std::to_string(a.FieldCount()) + " fields");
  return &a;
}

}  // namespace

Status SAVE_REC(Runtime& rt, std::string_view alias, const Value& array) {
  auto a = RecordTarget(rt, "SAVE_REC", alias, array);
  if (!a.ok()) return a.status();
  int n = (*a)->FieldCount();
  std::vector<Value> values;
  values.reserve(size_t(n));
  // All fields are read into a local vector first, so a failed read leaves the array unchanged.
  for (int i = 0; i < n; ++i) {
    auto v = (*a)->Get(i);
    if (!v.ok()) return v.status();
    values.push_back(*v);
  }
  data::Array& out = array.array();
  // array() returns a writable data::Array even from a const Value, so the caller's array receives
  // the fields.
  for (int i = 0; i < n; ++i) out[size_t(i)] = std::move(values[size_t(i)]);
  return Status::Ok();
}

Status REST_REC(Runtime& rt, std::string_view alias, const Value& array) {
  auto a = RecordTarget(rt, "REST_REC", alias, array);
  if (!a.ok()) return a.status();
  // Element i goes to field i by position. A skipped memo field still uses its element's position,
  // so the later fields stay aligned.
  std::vector<data::FieldInfo> fields = (*a)->Fields();
  std::vector<std::pair<std::string, Value>> values;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].type == 'M') continue;  // memo contents are not copied through records
    values.emplace_back(fields[i].name, array.array()[i]);
  }
  // All non-memo fields are written in one ReplaceMany call.
  return rt.db().ReplaceMany(values);
}

// ---- Files -----------------------------------------------------------------

Status FILE_DEL(Runtime& rt, std::string_view name) {
  if (data::AllTrim(name).empty()) return Status::Ok();
  Status s = rt.db().paths().Erase(name);
  // Only kNotFound is turned into success; every other error is returned.
  if (s.kind() == ErrorKind::kNotFound) return Status::Ok();
  return s;
}

TextMemReport TEXTMEM(Runtime& rt, std::string_view name) {
  TextMemReport report;
  std::string dos = data::AllTrim(name);
  // A blank name, a name that cannot be resolved, and a file that cannot be opened all return with
  // `opened` false and nothing loaded.
  if (dos.empty()) return report;
  auto host = rt.db().paths().Resolve(dos, data::ResolveMode::kExistingHere);
  if (!host.ok()) return report;
  native::LineReader reader;
  if (!reader.Open(*host)) return report;
  report.opened = true;
  auto warn = [&](int line, const std::string& why) {
    report.warnings.push_back(
        MakeError(ErrorKind::kInvalidArgument, "line " + std::to_string(line) + ": " + why, dos));
  };
  data::MemVars& vars = rt.vars();
  for (int lineno = 1;; ++lineno) {
    std::string line = reader.Next();
    if (reader.eof()) break;  // the line the end was met in does not count
    // An overlong line is reported but is still processed below.
    if (line.size() >= native::LineReader::kMaxLine)
      warn(lineno, "reaches " + std::to_string(native::LineReader::kMaxLine) +
                       " characters, the longest a line may be; what follows is read as the "
                       "next line");
    if (data::AllTrim(line).empty()) continue;
    // The search for '=' starts at the third character, after the type letter and the separator,
    // and a line of two characters or fewer has no '='. For "C:USR=KLM", eq is 5, the name is
    // "USR" and the value is "KLM".
    size_t eq = line.size() > 2 ? line.find('=', 2) : std::string::npos;
    if (eq == std::string::npos) {
      warn(lineno, "skipped, not of the form type:name=value");
      continue;
    }
    std::string var = data::AllTrim(std::string_view(line).substr(2, eq - 2));
    if (!data::IsValidMemVarName(var)) {
      warn(lineno, "skipped, \"" + var + "\" is not a variable name");
      continue;
    }
    // The value is not trimmed, so "C:USR= KLM" stores " KLM" with its leading blank.
    std::string value = line.substr(eq + 1);
    Status s;
    // Only the first character decides the type; the separator character is never checked.
    switch (line[0]) {
      case 'C':
      case 'c':
        s = vars.DeclarePublic(var, Value::Char(value));
        break;
      case 'N':
      case 'n':
        if (!IsNumberText(value)) {
          warn(lineno, "skipped, \"" + value + "\" is not a number");
          continue;
        }
        s = vars.DeclarePublic(var, Value::Num(data::ParseVal(value)));
        break;
      default:
        // A line whose letter is neither C nor N only declares the variable and gives it no value.
        s = vars.DeclarePublic(var);
        break;
    }
    // A declaration that fails is reported with the engine's message, and the line is skipped.
    if (!s.ok()) {
      warn(lineno, "skipped, " + s.error().message);
      continue;
    }
    // Only lines that created a public are counted.
    ++report.loaded;
  }
  reader.Close();
  return report;
}

}  // namespace qnb::foundation
