// The print engine: every printed list, invoice and document runs as one
// job of it.
//
// A job:
//
//   if (print::PRN_BEGIN(rt, "-? form=k out=nmd ansi=" + handoff)) {
//     print::PrintLine(rt, text);        // each line: CR LF, then the text
//     ...
//     print::FormPageEnd(rt, sor);       // a page end of a form
//     ...
//     std::string code = print::PRN_END(rt);
//   }
//
// PRN_BEGIN shows the status window, lets the operator choose the output
// (printer 1, printer 2, screen, a disk file, a table file) and the format
// (condensed or normal), and routes the console line output:
//
//   output  route                                   at PRN_END
//   n, m    printer port PRINT_DEVX / PRINT1_DEV     the port's job is
//           directly (code page 852 and control      finished (a queue
//           bytes), or the list file when that       gets it now)
//           printer goes through the hand-off
//           (T_ANSI true: printer 1; false: 2)
//                                                   list file -> copies into
//                                                   the hand-off file
//   c       the list file                           shown by the viewer
//   d       the disk file PRINT_NAM                 closed
//   f       nothing (the table file name is set)    -
//
// Files of a job (station character s, current directory): the list file
// "ws_lista.prn", the viewer's record file "ws_listm.prn", the append
// copies "ws_app.prn" / "ws_app.dbf", the hand-off file named by "ansi=",
// and the disk file PRINT_NAM (through PATH_PRN, "_$_?????.PRN" by
// default). Every one is written through data::File and resolved in the
// program's DosPaths, so it never leaves its drive.
//
// Hand-off file (the ANSI route): for copy k = 1 .. max(PT_PELDANY, 1), the
// list file with the copy label "Példány : k." at byte 337, without the
// leading byte 15 + CR LF, and without its end: the byte 26 together with
// the last line break on printer 1's route, the byte 26 alone on printer
// 2's; after the last copy one byte 26 overwrites the byte 15 from the
// end. With QNB_HANDOFF_QUEUE=QUEUE the finished file is also converted to
// UTF-8 text (handoff.h) and submitted with `lp -d QUEUE`; with
// QNB_HANDOFF_RAW=1 its bytes go unchanged (with "-o raw").
//
// A failed write to a printer, the list or a disk file, and a failed queue
// submission, reach the print error handler PRINT_ERRO ("printer not
// ready", "Retry? (Y/N)"): Y sends the whole printer job again, N ends the
// program.
//
// Public memory variables of a job: PRINT_DEVX, PRINT1_DEV (ports, kept
// between jobs), PRINT_DEV, PRINT_PER, PRINT_FRM, PRINT_CHR, PRINT_NAM,
// PRINT_ANSI, PRINT_KK, PRINT_CS, PRINT_PPP, PRINT_PS, PRINT_PO, PRINT_WAS,
// SOR_CT, LAP_CT, W_PO. Settings read: T_ANSI, T_ANSI_S1, PT_PELDANY,
// LL_SIZE and the title texts of PRN_HEADER.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "data/routines.h"
#include "foundation/runtime.h"

namespace qnb::print {

using foundation::Runtime;

// Output codes (PRINT_PER).
inline constexpr char kOutPrinter1 = 'n';
inline constexpr char kOutPrinter2 = 'm';
inline constexpr char kOutScreen = 'c';
inline constexpr char kOutTable = 'f';
inline constexpr char kOutDisk = 'd';
inline constexpr char kOutCancel = 'e';
// Format bytes (PRINT_CHR).
inline constexpr char kCondensed = 15;
inline constexpr char kNormal = 18;
// Where the copy label goes in the list file, and its length.
inline constexpr uint64_t kCopyLabelOffset = 337;
inline constexpr size_t kCopyLabelLength = 12;
// The default disk file template.
inline constexpr char kDefaultFileTemplate[] = "_$_?????";

// ---- Jobs ----------------------------------------------------------------

// Opens a job with the option string (flags "+" append, "*" keep the
// status window, "-" no end marker, "@" device mode; keywords "out=",
// "form=", "file=", "ansi="). `row` and `col` place the status window
// (both or neither; 5, 2 by default). True when the job runs; false when
// the operator cancelled, or when the route could not be opened (a message
// said why; nothing was written).
bool PRN_BEGIN(Runtime& rt, std::string_view options);
bool PRN_BEGIN(Runtime& rt, std::string_view options, int row, int col);
// Ends the running job (see the table above) and returns its output code;
// "" when no job is running.
std::string PRN_END(Runtime& rt);

// The output chooser over the panel of the status window: one entry per
// code of `codes` ("n", "m", "c", "f", "d", "e"); returns the chosen code.
// ENTER takes the current entry; Up, Down move with wrap-around; PgUp and
// Home go to the first, PgDn and End to the last; ESC takes "e" when it is
// offered; a letter that is one of the codes takes it.
std::string PRN_MENU(Runtime& rt, std::string_view codes);
// The value of `keyword` ("out=") in the option string: after a blank, up
// to the next blank; "" when missing. The string is lowered first.
std::string PRN_ANAC(std::string_view options, std::string_view keyword);
// A print file name: `tmpl` placed by VI_PATHPRN (PATH_PRN, ".PRN"), ".\"
// in front when it has no "\", each "$" the station character.
std::string PRN_NAMGEN(Runtime& rt, std::string_view tmpl);
// Draws the status window (16 x 30, double lines) at PRINT_PS, PRINT_PO.
void PRN_WINDOW(Runtime& rt);
// Writes the copy label "Példány : k." at byte 337 of the list file;
// " Nyomtatandó file nyitási gond !" when it cannot be opened.
void PELDANY_IR(Runtime& rt, int copy);

// ---- List reports ----------------------------------------------------------

void INCR_SOR(Runtime& rt, double count = 1);  // SOR_CT + count
void INCR_LAP(Runtime& rt);                    // LAP_CT + 1
// Ends the page: LAP_CT + 1, SOR_CT = 0; a form feed (T_ANSI false) or a
// line break for each line from `from_line` to T_ANSI_S1; with "*" the
// page number in the status window.
void PRN_EJECT(Runtime& rt, double from_line);
// The list page header at the width LL_SIZE (80 when missing).
void PRN_HEADER(Runtime& rt);
// Printer ports.
void PRN_SELECT(Runtime& rt, int port = 1);
void PRN1_SELEC(Runtime& rt, int port = 2);

// ---- What the forms use ------------------------------------------------------

// One line of the running job (CR LF, then the text) / text without the
// line break.
void PrintLine(Runtime& rt, std::string_view cp852);
void PrintText(Runtime& rt, std::string_view cp852);

// The settings switch T_ANSI: the forms follow it alone for their page ends
// and control bytes, whichever printer was chosen.
bool AnsiSwitch(Runtime& rt);

// The route of the running job.
struct JobRoute {
  char output = 0;        // PRINT_PER: 'n', 'm', 'c', 'f', 'd'; 0 when no job runs
  bool handoff = false;   // to the hand-off file (the ANSI route of n or m)
  bool printer = false;   // straight to a printer port
  int port = 0;           // that port
  bool line_mode = true;  // PRINT_KK
};
JobRoute CurrentRoute(Runtime& rt);

// A form's page end: on the direct route (T_ANSI false) a line holding the
// form feed byte 12; on the ANSI route an empty line for each line number
// from `line` up to T_ANSI_S1.
void FormPageEnd(Runtime& rt, int line);

// ---- The receipt's printing, outside a job ----------------------------------

// Console output off and the station print file `dos_name` (a bare name
// goes to the current directory) as the alternate output, created afresh.
// False when it cannot be created (a message said so).
bool OpenPrintFile(Runtime& rt, std::string_view dos_name);
// Alternate output off and the file closed with its end-of-file byte 26;
// console output on.
void ClosePrintFile(Runtime& rt);
// Waits until printer port `port` is ready: while it is not, `message` in
// a message window; ESC there gives false at once, ENTER checks again.
bool WaitPrinterReady(Runtime& rt, int port, std::string_view message);
// The printer port of the most recent printer job of the run (1 before
// any).
int CurrentPrinterPort(Runtime& rt);
// Types the text file `dos_name` to the current printer port: its bytes up
// to the end mark 26, every line end as CR LF. A failed write goes to the
// print error handler. False when the file cannot be read (a message said
// so).
bool TypeToPrinter(Runtime& rt, std::string_view dos_name);

// ---- Registration ------------------------------------------------------------

// Registers PRN_BEGIN, PRN_END, PRN_MENU, PRN_ANAC, PRN_NAMGEN, PRN_WINDOW,
// PELDANY_IR, INCR_SOR, INCR_LAP, PRN_EJECT, PRN_HEADER, PRN_SELECT,
// PRN1_SELEC, the viewer's WLIST, S_VIEW_ARR, ALSOSOR and the forms'
// routines (forms.h), bound to `rt`.
void RegisterPrintRoutines(Runtime& rt,
                           data::RoutineRegistry& registry = data::RoutineRegistry::Global());

}  // namespace qnb::print
