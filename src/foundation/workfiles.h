// Station work files and the support routines around them.
//
// Every station keeps its temporary tables next to the shared data under
// names made from the station character ("w3__t_" for the suffix "_t_" on
// station 3), so stations never collide and a station always replaces its
// own leftovers. Here are the naming rule, a builder for tables whose
// layout is given field by field at run time (INISTR / GENSTR through a
// structure table), the key handlers of the table browses, a record copy
// out and back, a file eraser and the loader of a settings text file.
//
// Memory variables read and set (rt.vars()):
//   DBFS_ALAP   text, the extra keys that end a DBFS_ALAP / DBFS_TAKAR
//               browse, as a key set (work_keyset.h): '.N.n.'; Enter and
//               Esc always end it
//   DBFS_IFUN   text, the routine the browse handlers call after every key
//               event; they set it to "dbfs_null" themselves
//   FELT        text, the condition rows of a restricted browse satisfy
//   FELT_RECOR  number, the last record that satisfied FELT
//   TAKAR_FLAG  logical, FELT on the row TAKAR1 last showed
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/routines.h"
#include "data/status.h"
#include "data/value.h"
#include "foundation/runtime.h"
#include "foundation/work_keyset.h"

namespace qnb::foundation {

inline constexpr char kVarBrowseKeys[] = "DBFS_ALAP";
inline constexpr char kVarBrowseIdle[] = "DBFS_IFUN";
inline constexpr char kVarCondition[] = "FELT";
inline constexpr char kVarConditionRecord[] = "FELT_RECOR";
inline constexpr char kVarRowFlag[] = "TAKAR_FLAG";

// The routine the browse handlers put into DBFS_IFUN.
inline constexpr char kBrowseNullRoutine[] = "dbfs_null";
// Suffix of the structure table's work-file name.
inline constexpr char kStructureSuffix[] = "stru";
// Keys that end every DBFS_ALAP / DBFU_ALAP / DBFS_TAKAR browse: Enter, Esc.
inline constexpr char kBrowseAlwaysEnds[] = "^13^27^";
// What TAKAR1 / TAKAR2 show in place of a row that fails FELT.
inline constexpr char kMaskChar = '\xFA';

// Settings of this module, kept in rt.State<WorkFilesState>().
struct WorkFilesState {
  // Places a table name in its directory. Empty: VI_PATHDBF.
  std::function<std::string(Runtime&, std::string_view)> path_dbf;
  // Where the handlers look up the routine DBFS_IFUN names; set by
  // RegisterWorkFileRoutines, RoutineRegistry::Global() when null.
  data::RoutineRegistry* registry = nullptr;
};

// ---- Work-file names ---------------------------------------------------------

// "w" + station character + "_" + suffix.
std::string WorkFileName(char station_char, std::string_view suffix);
// The work-file name of this station for `suffix`: TMPSTATION("_t_") is
// "wC__t_" on station 12 (StationChar, station.h). Errors: those of the
// station number (an invalid STATION, a number outside 0-35).
data::Result<std::string> TMPSTATION(Runtime& rt, std::string_view suffix);
// Without a suffix: "".
inline std::string TMPSTATION(Runtime&) {
  return {};
}

// The alias of the work table whose name the variable `var` holds: that
// name without surrounding blanks, in upper case ("" when the variable is
// not a text).
std::string WorkTableAlias(Runtime& rt, std::string_view var);

// The structure table's full name: the path_dbf placement of
// TMPSTATION("stru").
data::Result<std::string> StructureTableName(Runtime& rt);

// ---- Tables of a run-time layout -------------------------------------------
//
//   INISTR(rt);                                   // new structure table
//   GENSTR(rt, "arukod", "c", 20);
//   GENSTR(rt, "nyilv_ar", "n", 10, 2);
//   GENSTR(rt, "d_biz_dat", "d");                 // the date's length is supplied
//   INISTR(rt, name);                             // creates the table `name`
//
// The caller then opens the new table, normally exclusively.

// Closes the table of the current area, creates an empty structure table
// (FIELD_NAME C 10, FIELD_TYPE C 1, FIELD_LEN N 3, FIELD_DEC N 3) under the
// structure table's name, replacing an old one, and opens it exclusively in
// the current area. Errors: the station, the file system, or the structure
// table held open by another (kSharing); the current area is then empty.
data::Status INISTR(Runtime& rt);
// With a text beginning with "-": as INISTR(rt). Otherwise closes the
// current area, creates the table `arg` (".dbf" added when it has no
// extension) from the structure table, erases the structure table and
// leaves the current area closed. Errors: an empty name (kInvalidArgument),
// a missing structure table (kNotFound), a field definition the table
// format refuses (kInvalidArgument, naming the field), file errors; the
// structure table is then kept as it was, for a look at what was defined.
data::Status INISTR(Runtime& rt, std::string_view arg);
// Appends one field definition to the structure table open in the current
// area: name and type always, the length only when given, the decimals only
// when given (a date, logical or memo field needs neither). REQUIRES: the
// current area holds the structure table (INISTR(rt) ran). Errors: no
// structure table in the current area (kNotFound), a length or decimals
// that do not fit FIELD_LEN / FIELD_DEC (kOverflow).
data::Status GENSTR(Runtime& rt, std::string_view name, std::string_view type,
                    std::optional<double> length = {}, std::optional<double> decimals = {});

// ---- Browse key handlers ---------------------------------------------------
// Called by screen::Browse with its mode and current column; they return
// screen::kBrowseEnd (0) or screen::kBrowseContinue (1). After the browse
// the caller reads LASTKEY to know what ended it.

// Ends the browse in mode 4 when the last key is in DBFS_ALAP (a missing or
// non-text DBFS_ALAP counts as empty) or is Enter or Esc; every other mode
// continues. Sets DBFS_IFUN to "dbfs_null" and calls the routine it names.
// Errors: DBFS_IFUN names no registered routine, or that routine fails.
data::Result<int> DBFS_ALAP(Runtime& rt, int mode, int column);
// The same with an empty key set: only Enter and Esc end the browse.
data::Result<int> DBFU_ALAP(Runtime& rt, int mode, int column);
// The restricted browse: only records satisfying FELT may hold the cursor.
// Mode 0 on a record failing FELT: the short signal, back to FELT_RECOR.
// Modes 1 and 2 (top, bottom): the key buffer emptied, the short signal.
// Mode 4: ends as DBFS_ALAP does. Then in every mode: a record satisfying
// FELT becomes FELT_RECOR, any other gets the signal and the table goes
// back to FELT_RECOR. Errors: FELT missing or not a text (kUndefined), FELT
// not giving a logical value (kType, or its evaluation error), FELT_RECOR
// missing or not a number (kUndefined), a failed GOTO.
data::Result<int> DBFS_TAKAR(Runtime& rt, int mode, int column);
// Does nothing: the default per-key routine of the browse handlers.
inline void DBFS_NULL() {}

// Column wrappers of the restricted browse: TAKAR1 for the first column,
// TAKAR2 for the others (the browse evaluates columns left to right).
// TAKAR1 evaluates FELT on the row being shown and stores the outcome in
// TAKAR_FLAG; when it is false both return kMaskChar repeated as many times
// as the value's shown text is long (a dotted line), else the value itself.
// Errors of TAKAR1: as for FELT in DBFS_TAKAR. TAKAR2 without TAKAR_FLAG
// shows the value.
data::Result<data::Value> TAKAR1(Runtime& rt, const data::Value& value);
data::Value TAKAR2(Runtime& rt, const data::Value& value);

// ---- Records ---------------------------------------------------------------

// Selects `alias` (it stays selected) and copies field 1..n of its current
// record into elements 1..n of `array`. Errors: an unknown alias
// (kNotFound), `array` not an array or with fewer elements than the table
// has fields (kInvalidArgument; nothing copied), a field that cannot be read.
data::Status SAVE_REC(Runtime& rt, std::string_view alias, const data::Value& array);
// Selects `alias` and writes elements 1..n of `array` into the fields of
// the current record in one write. REQUIRES: the record lock where the
// table is shared (else kNotLocked). Errors as SAVE_REC, and an element
// whose type or size the field refuses (nothing written then).
data::Status REST_REC(Runtime& rt, std::string_view alias, const data::Value& array);

// ---- Files -----------------------------------------------------------------

// Erases the file `name` (DOS name) when it exists; a missing file, or a
// blank name, is no error. Errors: a file that exists but cannot be erased,
// a name that cannot be resolved for other reasons (ambiguous, outside the
// drive, bad characters).
data::Status FILE_DEL(Runtime& rt, std::string_view name);

// What TEXTMEM did.
struct TextMemReport {
  bool opened = false;  // false: the file could not be opened, nothing loaded
  int loaded = 0;       // lines that created a variable
  // Lines not loaded, each naming the file and the line number (a blank
  // line is not reported), and lines that reached the 129-character limit
  // (the rest of such a line is read as the next line).
  std::vector<data::Error> warnings;
};

// Loads a settings text file into public variables. Lines: type letter,
// one separator character, name "=" value ("C:USR=KLM", "N:DB=12"). A "C"
// or "c" line makes a text variable, "N" or "n" a numeric one, any other
// letter only creates the variable (a new public holds false). Lines are
// read as FIO_LINE reads them (tabs to multiples of 8, at most 129
// characters, carriage returns dropped); the line during which the end of
// the file is met is not processed, so a last line counts only with its
// line break. Skipped (and reported): a line without "=", a name (blanks
// around it dropped) that is not a variable name, an "N" line whose value
// is not a number. The file is resolved in the engine's DosPaths, not
// through the search path.
TextMemReport TEXTMEM(Runtime& rt, std::string_view name);

// ---- Registration ----------------------------------------------------------

// Registers in `registry`, bound to `rt` (which must outlive every call made
// through it): the browse handlers DBFS_ALAP, DBFU_ALAP, DBFS_TAKAR (called
// with mode and column, returning 0 or 1), DBFS_NULL, the column wrappers
// TAKAR1 and TAKAR2, and the text routines PAD, PADC, LPADC, CUT_L, CUT_R,
// CUT_RL, CUT_RR, CUTX_L, STRZERO, STR_T_LEV, KOZEP_IG, MID3 and SAY_TEXT.
// Arguments of the wrong count or type are refused with kInvalidArgument
// naming the routine. The program calls it once at start-up.
void RegisterWorkFileRoutines(Runtime& rt,
                              data::RoutineRegistry& registry = data::RoutineRegistry::Global());

}  // namespace qnb::foundation
