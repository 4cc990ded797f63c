// The print preview viewer: a screen-only print job's list file shown in a
// scrolling window.
//
// The viewer never holds the list: WLIST first converts the list file into
// a record file of fixed-length records, one per printed line, and then
// keeps only the 19 lines on screen, reading records by their computed
// offset as the operator scrolls. Memory stays the same whatever the
// list's length; every scroll key is one read of at most 19 records.
//
// Record file "w" + station character + "_listm.prn" (next to the list
// file, in the current directory):
//
//   offset (r - 1) x 135   record r (from 1): the r-th line of the list,
//                          padded with blanks to 135 bytes or cut to 135,
//                          each form feed (byte 12) a blank
//
// A line of the list file starts at each line break (CR LF) and runs to the
// next CR or to the end-of-file byte 26; the text before the first line
// break is not shown (a job's first line starts with a line break).
//
// The screen rows show the list text as it is: a "$" or "~" in a list is a
// character of the list, never a colour code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/routines.h"
#include "data/status.h"
#include "foundation/runtime.h"

namespace qnb::print {

inline constexpr size_t kRecordLength = 135;  // bytes of a record
inline constexpr int kViewLines = 19;         // lines of the screen array
inline constexpr size_t kViewWidth = 133;     // characters of an array line
inline constexpr int kMaxOffset = 133;        // largest horizontal offset

inline constexpr char kListEndNote[] = "          *** Lista vége *** ";    // UTF-8
inline constexpr char kListStartNote[] = "          *** Lista eleje ***";  // UTF-8

// What a conversion of a list file did.
struct RecordFileResult {
  enum class Stage { kDone, kOpenList, kCreateRecords, kRead, kWrite };
  Stage stage = Stage::kDone;
  data::Error error;     // when stage is not kDone
  uint64_t records = 0;  // records written
};

// Converts the list file `list_host` into the record file `record_host`
// (created or emptied), both host paths, reading and writing in large
// blocks through data::File.
RecordFileResult BuildRecordFile(const std::string& list_host, const std::string& record_host);

// Shows the list file `list_dos` (a DOS name) in the viewer until ESC.
// True after ESC; false when the list file or the record file cannot be
// opened, created or read (" Hiba a munka file megnyitásánál ! " or
// " Hiba a munka file olvasásánál ! " with the file error code in 10
// characters was shown). The screen is as it was afterwards; the record
// file is left for the caller to erase.
bool WLIST(foundation::Runtime& rt, std::string_view list_dos);

// Draws `lines` (the screen array) in the current window from the
// horizontal offset W_PO and handles the horizontal keys (Home, End, Right,
// Left, Ctrl-Right, Ctrl-Left); returns on Down or Up (W_PO then holds the
// offset), on PgDn, PgUp, Ctrl-PgDn, Ctrl-PgUp, ESC, Ctrl-Home, Ctrl-End and
// on a key whose character is in `extra_keys`. The key returned is also
// LASTKEY. A redraw gives way to a pending key; the first drawing after
// entry is never interrupted.
int S_VIEW_ARR(foundation::Runtime& rt, const std::vector<std::string>& lines,
               std::string_view extra_keys = {});

// The key help of the viewer on row 24 in colour 2 of the current set; the
// colour is put back and the key buffer emptied afterwards.
void ALSOSOR(foundation::Runtime& rt);

// Registers WLIST, S_VIEW_ARR (an array of texts, an optional text of
// extra keys; returns the key) and ALSOSOR, bound to `rt`.
void RegisterViewerRoutines(foundation::Runtime& rt,
                            data::RoutineRegistry& registry = data::RoutineRegistry::Global());

}  // namespace qnb::print
