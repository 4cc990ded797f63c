// The screen shell: start-up defaults, the fixed page every screen is drawn
// on, the menu and message lines, the key legends and the menu key wait.
//
// Page layout (rows and columns from 0; "entry n" is palette entry n):
//   row 0        blank, default colour
//   rows 1-3     double-line box, entry 2: row 1 operator, free memory,
//                station and date; row 2 user texts and the screen title
//                (entry 3); row 3 the function title
//   rows 4-21    work area, "░" in entry 0
//   row 22       "═" x 80, entry 2
//   row 23       menu line (entry 7) or message line (entry 0)
//   row 24       key legend (markup)
//
// Memory variables read here (all optional, missing ones only suppress
// their item): USR_RN, ALK_P0 (row 2; taken from MEGR / KESZITO by MU_PAGE
// when they do not exist yet), PR_GKNEV (operator, row 1), AF_OSZTKOD
// (appended to USR_RN), FUNC (MENUKIIR), _MENUS_PRE (MU_MENUS).
//
// None of these routines fail: they draw into the console's cell buffer
// through the native window, palette and markup services.
#pragma once

#include <string>
#include <string_view>

#include "data/routines.h"
#include "data/status.h"
#include "foundation/runtime.h"

namespace qnb::foundation {

// Switches of the start-up that neither the console nor the engine keeps.
// MU_0_INI turns the bell and exclusive opening off; the program's open
// routines read `exclusive` for opens that do not ask for a mode.
struct ShellSwitches {
  bool bell = true;       // a sound when an input field is filled (the console never sounds one)
  bool exclusive = true;  // tables open exclusively unless shared use is asked for
};

// ---- Start-up -------------------------------------------------------------

// Program-wide defaults, once before any screen is drawn: bell off, confirm
// off (a filled field is left at once), exclusive opening off, deleted
// records hidden; the public variables of the shell (TI, EXTD, EXT, PICD,
// ZER_NAP, JEL_NAP, IDO_F, SET_CP__, COL_F1, JO_CH, OK_USE, USR_RN, ALK_P0,
// CS_CIM, CS_ROV, PG_CIM, AL_CIM, TB_CIM, TB_JEL, EXX_C, EXX_F, USR_NV,
// USR_HE all with their start values; C_ARC, S_ARC, EXT_D, EXT_X, EXT_K
// declared); TI = the station character; ABLAK_DINI; MU_0_RGB.
// Errors: the station character cannot be had (StationChar, station.h); every
// other step has been done, TI is then "".
data::Status MU_0_INI(Runtime& rt);

// The six colour-setting variables: ALAHUZ (2,0), ALAPSZIN (0,5),
// FEJ_CIM (4,5), FEJ_SZIN (2,5), KER_SZIN (8,5), MEN_COL (1,5) (say entry,
// get entry), each the console colour text of that pair; then the console
// colour goes back to its default.
void MU_0_RGB(Runtime& rt);
// Selects say entry `say` and get entry `get` (COLOR_SG) and returns the
// console colour text that results.
std::string MU_0_RGBV(Runtime& rt, int say, int get);
// Window system and palette set up (ABLAK_INI 0), the default colour pair
// selected, the cursor on.
void ABLAK_DINI(Runtime& rt);
// The console colour from the current say/get pair (SETCOLOR_2), so that
// SAY and GET output follow the palette entries selected last.
void SETCOLOR_1(Runtime& rt);

// ---- Page frame -----------------------------------------------------------

// The double-line frame with a blank fill (Console::Box), as UTF-8: the
// frame of pickers, browses and dialogs, and what the program puts into
// KERET2.
inline constexpr char kDoubleFrameUtf8[] = "╔═╗║╝═╚║ ";

// Draws the whole page (layout above) with `title` as the screen title.
// Switches the century display on.
void MU_PAGE(Runtime& rt, std::string_view title = {});
// MU_PAGE, then the menu key legend (MU_ENES).
void MU_FOKEP(Runtime& rt, std::string_view title = {});
void FOKEP(Runtime& rt);
// MU_PAGE / MU_CIM with the title, then MENUKIIR.
void FEJLEC(Runtime& rt, std::string_view title);
void FEJSZOV(Runtime& rt, std::string_view title);

// Row 1 items, each in entry 2 with the console colour kept:
// MU_TIME "║" + station (2 wide) + "║" + today yyyy.mm.dd + "╠" at column 64
// (century display switched on); MU_OPER "╣" + trimmed PR_GKNEV + "╠" at
// column 3 when PR_GKNEV is a text; MU_MEMO "╣" + free kilobytes (3 wide)
// at column 60.
void MU_TIME(Runtime& rt);
void MU_OPER(Runtime& rt);
void MU_MEMO(Runtime& rt);
// Row 2: user text (USR_RN, "/" + trimmed AF_OSZTKOD when that exists) from
// column 2, ALK_P0 ending at column 77, and the title upper-cased with
// HUPPER, centred between them in entry 3. A title too long for the gap
// takes the right-hand text's place as well; one longer than the row is cut
// at the frame. Ends in entry 0.
void MU_CIM(Runtime& rt, std::string_view title = {});
// Row 3: "═" x 78 from column 1 in entry 2, a non-empty title as "┤" +
// title + "├" centred on column 40. Ends in entry 0.
void MU_FUNC(Runtime& rt, std::string_view title = {});
// MU_FUNC with FUNC when FUNC is a text, then the default colour pair.
void MENUKIIR(Runtime& rt);

// ---- Bottom lines -----------------------------------------------------------

// Menu line (row 23): 80 blanks in entry 7, the markup text centred on
// column 40 (column 40 - visible length / 2, rounded down). Ends in entry 0.
void MU_MENU(Runtime& rt, std::string_view text = {});
// The same, drawn only when `text` differs from the one drawn last
// (_MENUS_PRE, created as "-"); starts at 40 - (visible length / 2 as an
// integer).
void MU_MENUS(Runtime& rt, std::string_view text = {});
// Message line (row 23) in entry 0, cursor kept: 80 blanks without a
// message, else "ÜZENET:" + the message padded or cut to 72 characters.
void MU_UZENET(Runtime& rt);
void MU_UZENET(Runtime& rt, std::string_view message);
void UZENET(Runtime& rt);
void UZENET(Runtime& rt, std::string_view message);
// Key legends on row 24: the menu keys (MU_ENES), the browse keys
// (ALSOSOR2, which also empties the keyboard buffer).
void MU_ENES(Runtime& rt);
void ALSOSOR2(Runtime& rt);
// The menu legend text as MU_ENES writes it (markup, code page 852).
const std::string& MenuLegendText();
const std::string& BrowseLegendText();

// ---- Work area ------------------------------------------------------------

// Rows 4-21 filled with blanks (MU_FILL) or "░" (MU_RAST) in entry 0.
void MU_FILL(Runtime& rt);
void MU_RAST(Runtime& rt);

// ---- Keys and windows -------------------------------------------------------

// Cursor off, keyboard buffer emptied, then waits for a key, sounding the
// short signal after every 30 seconds without one; cursor on again. Returns
// the key code. Blocks until a key comes.
int MU_MENUI(Runtime& rt);
// The platform's key reader: without `seconds` it only looks (0 when no key
// is waiting), with 0 it waits for a key, otherwise at most that long (0 on
// time-out).
int INKEYF5(Runtime& rt);
int INKEYF5(Runtime& rt, double seconds);
// A framed window in the default colour pair, single-line frame, interior
// cleared; ABLAK_XQ saves the screen under it. Returns the window number for
// ABLAK_UNDW / ABLAK_UNDQ.
int ABLAK_XW(Runtime& rt, int top, int left, int height, int width);
int ABLAK_XQ(Runtime& rt, int top, int left, int height, int width);
// WCASE_TF, then the default colour pair; true for "Igen".
bool G_WCASE_TF(Runtime& rt, int row, int col, bool first, std::string_view question);

// ---- Evaluated texts --------------------------------------------------------

// Registers the routines of this file and of input.h under their own names
// (MU_PAGE, MU_CIM, MU_FUNC, MU_MENU, MU_MENUS, MU_UZENET, UZENET, MU_ENES,
// ALSOSOR2, MU_FILL, MU_RAST, MU_TIME, MU_OPER, MU_MEMO, MENUKIIR, FEJLEC,
// FEJSZOV, FOKEP, MU_FOKEP, MU_MENUI, INKEYF5, ABLAK_XW, ABLAK_XQ, SETCOLOR_1,
// MU_0_RGBV, GET_GET_IN, GETNUM, GETSTR, CHAR_OLVAS, DATUM_OLVA, DATUM_ELL,
// PICT_C, IN_CHS, SOFTSEEK, SETINDEXKE), bound to `rt`, which must outlive
// every call through the registry. Wrong arguments are refused with
// kInvalidArgument naming the routine; routines without a result give NIL.
void RegisterShellRoutines(Runtime& rt,
                           data::RoutineRegistry& registry = data::RoutineRegistry::Global());

}  // namespace qnb::foundation
