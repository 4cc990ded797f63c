// Shared opens with retries, record and file locks, record recycling and the
// closers: how every table of the program is opened and locked.
//
// Several stations open the same tables. Nothing here blocks on a lock:
// every wait is a polling loop on the program-wide retry timer
// (TMRC_START/TMRC_TEST, hundredths of a second since midnight on
// data::Clock), with a pause between attempts during which a pressed key is
// read and thrown away (0.1 s for opens, 0.5 s for locks and appends), and
// the wait indicator WAIT_MESS on the bottom row ("TÜRELEM !" blinking in
// front of what is waited for). Engine errors other than the expected
// refusals (a share conflict of an open, a lock held elsewhere) go to the
// run-time error handlers (errors.h).
//
// Public memory variables (in rt.vars()):
//   OK_USE      logical  result of the last VI_NETUSE and the chain switch:
//                        while false, VI_NETUSE does nothing
//   OK_USE_FN_  char     the table of the last VI_NETUSE that ran
//   EXTD, EXT   char     default extensions ".dbf", ".ntx" (set at start-up;
//                        those values when missing)
//   __WAIT_MES  char     the pending wait text, ten blanks + the caller's text
//   __WAIT_WRI  logical  true while the wait text is on the bottom row
//
// Environment variables (read through Native::Env, names upper case):
//   PATH_DBF, PATH_NTX, PATH_PRN and their forms _1 ... _9: "dir" or
//   "dir;bound"; PATH_PAR (the index directory table's name, read once);
//   RAM_PATH (where work files go).
//
// File names returned by the path routines are DOS names in upper case;
// the engine finds the files through DosPaths without regard to case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "data/value.h"
#include "foundation/runtime.h"

namespace qnb::foundation {

// ---- Environment and paths -------------------------------------------------

// The environment variable's value (name taken in upper case), "" when unset.
std::string DOSSETGET(Runtime& rt, std::string_view name);

// Where a table or index lies: the file name, unless it already holds ":" or
// "\" (or "/"), placed in the directory of the applicable entry of the
// variable `stem` and stem_1 ... stem_9 (entry "dir;bound" applies when the
// name is at or after the bound, letters without regard to case; an empty
// bound applies to every name; the last applicable entry wins; an empty
// directory changes nothing), the default extension added when the result
// has no ".", all in upper case (a-z only).
// A bound that holds characters a file name cannot start with (";", blanks
// inside it, wildcards, control characters) ends the program through
// MISC_ERROR naming the variable: a garbled bound would put tables in the
// wrong directory.
std::string VI_PATH_(Runtime& rt, std::string_view name, std::string_view stem,
                     std::string_view default_ext);
std::string VI_PATHDBF(Runtime& rt, std::string_view name);  // PATH_DBF, EXTD
std::string VI_PATHNTX(Runtime& rt, std::string_view name);  // PATH_NTX, EXT
std::string VI_PATHPRN(Runtime& rt, std::string_view name);  // PATH_PRN, ".PRN"

// Base name of the index directory table: "OpEn_iNd" without PATH_PAR,
// "x______D" with PATH_PAR set, "xOPENIND" when PATH_PAR holds "*". In the
// last case each applicable entry met by VI_PATH_ puts the first character
// of its bound in front of "OPENIND" (an empty bound puts "x"), so each
// data directory has its own index directory table. PATH_PAR is read once
// per Runtime.
std::string OPIND_NAME(Runtime& rt);

// A work file in the RAM_PATH directory: the name unchanged when it holds
// ":", else RAM_PATH (with a "\" added) in front; `ext` added when given
// and the name has no ".". Not upper-cased.
std::string RAM_(Runtime& rt, std::string_view name,
                 std::optional<std::string_view> ext = std::nullopt);
std::string RAM(Runtime& rt, std::string_view name);      // no extension
std::string RAM_DBF(Runtime& rt, std::string_view name);  // EXTD
std::string RAM_NTX(Runtime& rt, std::string_view name);  // EXT

// Erases the index files base + "1" ... base + "9" (through VI_PATHNTX)
// that exist.
void VI_PATH_DX(Runtime& rt, std::string_view base);

// ---- Retry timer -----------------------------------------------------------

// Starts the program-wide timer: deadline = now + hundredths; 0 means never.
void TMRC_START(Runtime& rt, double hundredths);
// The registry form: a non-numeric argument leaves the timer alone.
void TMRC_START(Runtime& rt, const data::Value& hundredths);
// True when the deadline has been reached. A time of day before the start
// counts as the next day (the timer survives one midnight).
bool TMRC_TEST(Runtime& rt);

// ---- Wait indicator ----------------------------------------------------------

// Code 1 or 11: sets the pending text (11 also arms the bottom-row save).
// Code 2: (new text when given) saves the bottom row once when armed, writes
// the text from column 10 and "TÜRELEM !" at column 0. Code 3: blanks
// columns 0-8 (the word blinks between attempts). Code 4: when shown,
// clears the row and puts the saved row back.
void WAIT_MESS(Runtime& rt, int code, std::optional<std::string_view> text = std::nullopt);

// ---- Opening and closing ---------------------------------------------------

// Opens `table` (resolved by VI_PATHDBF) in work area `area` ("?" the first
// free one, else an alias or a number), shared, or exclusive when `share`
// begins with "e"/"E", with the indexes of `index_list`:
//   ""          none
//   "*"         those listed for the table in the index directory table
//   "=a+1 =b"   items: "=" an index name, "+" the table name and a suffix;
//               blanks between items; an item ends at "=", "+", a blank or a
//               character no file name has (which ends the list: "=a#" is
//               A). A list that does not start with an item, an empty "="
//               item or more than 14 items is refused: "Err" on the bottom
//               row and a wait of up to 600 s for a key.
// The open is retried until the `wait` (seconds, 0 = for ever) is over while
// another station holds the table; the wait indicator shows meanwhile.
// A missing or unreadable table, index or index directory table goes to
// OPEN_ERROR (diagnosis, "Retry? (Y/N)").
// Does nothing while OK_USE is false (created true when missing). Sets
// OK_USE (true: the table is open in the selected area, on its first
// record; false: the area is empty) and OK_USE_FN_. Returns OK_USE.
bool VI_NETUSE(Runtime& rt, std::string_view area, std::string_view share, double wait,
               std::string_view table, std::string_view index_list,
               std::optional<std::string_view> alias = std::nullopt);

// Closes every table (no argument), the table of area n (which becomes the
// selected area), or the table of the first area 1-99 whose alias equals
// `alias` (compared over 8 characters without regard to case; the
// selection does not change).
void VI_CLOSE(Runtime& rt);
void VI_CLOSE(Runtime& rt, int area);
void VI_CLOSE(Runtime& rt, std::string_view alias);

// `list` holds aliases each enclosed in ";" (";mnem;kod;"). CLOSE_ALL
// closes the areas whose alias is listed, CLOSE_KIVE every other used area.
// The selected area number does not change.
void CLOSE_ALL(Runtime& rt, std::string_view list);
void CLOSE_KIVE(Runtime& rt, std::string_view list);

// ---- Locks and appends (current area) ---------------------------------------

// Locks the current record / the whole table, retrying for `wait` seconds
// (0 = for ever). True when locked; on time-out nothing changes.
bool LOCK_REC(Runtime& rt, double wait);
bool LOCK_FIL(Runtime& rt, double wait);
// Gives a locked record to fill, retrying for `wait` seconds: the first
// record in the current order when it is deleted (deleted records sort
// first once DELETEL emptied them) and its lock can be had — it is
// recalled and blanked — else a new blank record. True: the record is the
// current one and locked. The deleted-record switch is as it was after.
bool APPEND_REC(Runtime& rt, double wait);
// A plain APPEND BLANK, retried for `wait` seconds. True: the new record is
// current and locked.
bool APPEND_REQ(Runtime& rt, double wait);
// LOCK_REC(60), then DELETEL. False when the lock could not be had.
bool DELETE_REC(Runtime& rt);
// Empties every field of the current record (C "", N 0, D empty, L false)
// and marks it deleted. REQUIRES: the record's lock (or exclusive use).
void DELETEL(Runtime& rt);
// APPEND_REC for a table of one station (exclusive use): recycles the first
// record when it is deleted (blanked), else appends. No locking, no wait.
void APPENDEL(Runtime& rt);

// ---- Convenience wrappers -----------------------------------------------------

// Opens `table` with VI_NETUSE('?', share, 5, ...). With `keep_waiting`,
// tries until it succeeds, showing " Egy kis türelmet. Foglalt a  <TABLE>
// állomány" after each failure; otherwise once, showing " Sikertelen a
// <table> file nyitása" on failure. OK_USE is set true before each try.
bool FILE_USE(Runtime& rt, std::string_view share, std::string_view table,
              std::string_view index_list, bool keep_waiting);
// Appends (APPEND_REC, 10 s per try, until it succeeds, showing " Egy kis
// türelmet. Foglalt <alias> állomány." after each failure) to the table of
// `alias`, leaves the new record current but unlocked, and reselects the
// caller's area. Always true.
bool RECORD_APP(Runtime& rt, std::string_view alias);

}  // namespace qnb::foundation
