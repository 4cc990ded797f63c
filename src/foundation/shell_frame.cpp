/*
 * Draws the fixed frame of every page and sets the program's start state. MU_0_INI runs first: it
 * sets the switches, declares the public variables the rest of the program reads (extensions,
 * OK_USE, station letter TI), initialises the window layer and builds the colour variables.
 * MU_PAGE paints row 0, the boxed header on rows 1-3 (station and date, operator, free memory,
 * title), the shaded work area on rows 4-21 and the double rule on row 22. Rows 23 (menu or
 * message line) and 24 (key legend) are written by their own routines. The header pieces keep the
 * caller's colour through KeepColour.
 */
#include "foundation/shell_frame.h"

#include <algorithm>
#include <cmath>

#include "data/clock.h"
#include "data/codepage.h"
#include "foundation/station.h"
#include "foundation/vars.h"
#include "native/dialogs.h"
#include "native/markup.h"
#include "native/palette.h"
#include "native/sound.h"
#include "native/utils.h"
#include "native/windows.h"
#include "screen/keys.h"
#include "screen/picture.h"

namespace qnb::foundation {
namespace {

using data::Cp;
using data::Value;

// Repeats a code page 852 character.
std::string Rep(std::string_view utf8_char, int count) {
  // Only the first code page 852 byte of the character is repeated, and a negative count gives an
  // empty string.
  return std::string(static_cast<size_t>(std::max(count, 0)), Cp(utf8_char)[0]);
}

void Say(Runtime& rt, int row, int col, std::string_view cp852) {
  rt.con().Say(row, col, Value::Char(std::string(cp852)));
}

// Keeps the console colour text of the caller and puts it back.
class KeepColour {
 public:
  // The colour text is read at construction, so any colour change in the enclosing scope is undone
  // when the scope ends.
  explicit KeepColour(Runtime& rt) : rt_(rt), saved_(rt.con().colour()) {}
  ~KeepColour() { (void)rt_.con().SetColour(saved_); }  // its own colour: never refused
  KeepColour(const KeepColour&) = delete;
  KeepColour& operator=(const KeepColour&) = delete;

 private:
  Runtime& rt_;
  std::string saved_;
};

// A column worked out with halves, as the screen places it: rounded down.
int ScreenCol(double col) {
  // Uses floor rather than a cast: 37.5 gives 37, and -0.5 gives -1 where a cast would give 0.
  return static_cast<int>(std::floor(col));
}

void DrawMenuLine(Runtime& rt, std::string_view text, bool integer_half) {
  native::COLOR_SAY(rt.nat(), 7);
  // The whole row is blanked first, so a shorter text leaves nothing of the previous one behind.
  Say(rt, 23, 0, std::string(80, ' '));
  if (!text.empty()) {
    int len = native::RGB_LEN(text);
    // With integer_half the half is taken in whole numbers: an RGB_LEN of 13 gives 40 - 6 = 34.
    // Without it, 40 - 6.5 = 33.5 floors to 33. MU_MENUS uses the first way, MU_MENU the second.
    int col = integer_half ? 40 - len / 2 : ScreenCol(40 - len / 2.0);
    // A text longer than 80 would give a negative column, so it starts at column 0 instead.
    rt.con().SetPos(23, std::max(col, 0));
    native::RGB_SAY(rt.nat(), text);
  }
  native::COLOR_SAY(rt.nat(), 0);
}

void FillWorkArea(Runtime& rt, uint8_t ch) {
  // A temporary window over rows 4-21 keeps ABLAK_FILL inside the work area, and it is taken down
  // once filled.
  int w = native::ABLAK_DEFW(rt.nat(), 4, 0, 18, 80);
  native::COLOR_SAY(rt.nat(), 0);
  native::ABLAK_FILL(rt.nat(), ch);
  native::ABLAK_UNDW(rt.nat(), w);
}

int FramedWindow(Runtime& rt, int top, int left, int height, int width, bool save) {
  // ABLAK_XQ passes true and gets the ABLAK_DEFQ kind, which PickerWindow later closes with
  // ABLAK_UNDQ. ABLAK_XW gets the ABLAK_DEFW kind.
  int w = save ? native::ABLAK_DEFQ(rt.nat(), top, left, height, width)
               : native::ABLAK_DEFW(rt.nat(), top, left, height, width);
  native::COLOR_SG(rt.nat());
  native::ABLAK_BOX(rt.nat());
  native::ABLAK_FIL2(rt.nat());
  return w;
}

}  // namespace

// ---- Start-up -------------------------------------------------------------

data::Status MU_0_INI(Runtime& rt) {
  // The switches are set before any variable is declared: no bell, no confirm, shared use and the
  // deleted-record switch on.
  ShellSwitches& sw = rt.State<ShellSwitches>();
  sw.bell = false;
  rt.con().SetConfirm(false);
  sw.exclusive = false;
  rt.db().SetDeleted(true);

  const Value empty = Value::Char("");
  DeclarePublicVar(rt, "USR_RN", empty);
  DeclarePublicVar(rt, "ALK_P0", empty);
  DeclarePublicVar(rt, "TI", empty);
  DeclarePublicVar(rt, "EXTD", Value::Char(".dbf"));
  DeclarePublicVar(rt, "EXT", Value::Char(".ntx"));
  DeclarePublicVar(rt, "PICD", Value::Char("'D'"));
  DeclarePublicVar(rt, "ZER_NAP", Value::Date(data::kEmptyDate));
  DeclarePublicVar(rt, "JEL_NAP", Value::Date(data::Clock::Instance().Today()));
  DeclarePublicVar(rt, "IDO_F", Value::Logical(false));
  DeclarePublicVar(rt, "SET_CP__", Value::Char("P"));
  DeclarePublicVar(rt, "COL_F1", Value::Logical(true));
  DeclarePublicVar(rt, "JO_CH", Value::Char(" "));
  // OK_USE starts true so that the first VI_NETUSE runs; while it is false, VI_NETUSE does
  // nothing.
  DeclarePublicVar(rt, "OK_USE", Value::Logical(true));
  for (const char* name : {"CS_CIM", "CS_ROV", "PG_CIM", "AL_CIM", "TB_CIM", "TB_JEL", "EXX_C",
                           "EXX_F", "USR_NV", "USR_HE"}) {
    DeclarePublicVar(rt, name, empty);
  }
  // Unlike the loop above, which gives each name an empty text, these names are made public
  // without a value.
  for (const char* name : {"C_ARC", "S_ARC", "EXT_D", "EXT_X", "EXT_K"}) {
    (void)rt.vars().DeclarePublic(name);  // PUBLIC without a value, fixed names: cannot fail
  }
  // Dates are year.month.day already; the century display is the page's.

  data::Status station_status;
  // A failed station lookup does not stop start-up: TI keeps its empty text, the window and colour
  // setup still run, and the error is returned at the end.
  data::Result<char> ch = StationChar(rt);
  if (ch.ok())
    DeclarePublicVar(rt, "TI", Value::Char(std::string(1, *ch)));
  else
    station_status = ch.error();

  ABLAK_DINI(rt);
  MU_0_RGB(rt);
  return station_status;
}

void MU_0_RGB(Runtime& rt) {
  struct Pair {
    const char* name;
    int say, get;
  };
  // Each pair holds the say and get colour numbers for COLOR_SG, and the console colour text after
  // that call becomes the variable's value.
  static constexpr Pair kPairs[] = {{"ALAHUZ", 2, 0},   {"ALAPSZIN", 0, 5}, {"FEJ_CIM", 4, 5},
                                    {"FEJ_SZIN", 2, 5}, {"KER_SZIN", 8, 5}, {"MEN_COL", 1, 5}};
  for (const Pair& p : kPairs)
    DeclarePublicVar(rt, p.name, Value::Char(MU_0_RGBV(rt, p.say, p.get)));
  (void)rt.con().SetColour("");  // the default colour: never refused
}

std::string MU_0_RGBV(Runtime& rt, int say, int get) {
  // COLOR_SG leaves its colour set on the console, and the result is read back from there; this is
  // why MU_0_RGB resets to the default colour after the loop.
  native::COLOR_SG(rt.nat(), say, get);
  return rt.con().colour();
}

void ABLAK_DINI(Runtime& rt) {
  native::ABLAK_INI(rt.nat(), 0);
  native::COLOR_SG(rt.nat());
  rt.con().SetCursorOn(true);
}

void SETCOLOR_1(Runtime& rt) {
  (void)rt.con().SetColour(native::SETCOLOR_2(rt.nat()));  // always readable (palette.cpp)
}

// ---- Page frame -----------------------------------------------------------

void MU_PAGE(Runtime& rt, std::string_view title) {
  // USR_RN is taken from MEGR only when USR_RN does not exist yet, and ALK_P0 from KESZITO
  // likewise.
  if (FindVarText(rt, "MEGR") && !rt.vars().Exists("USR_RN"))
    DeclarePublicVar(rt, "USR_RN", Value::Char(*FindVarText(rt, "MEGR")));
  if (FindVarText(rt, "KESZITO") && !rt.vars().Exists("ALK_P0"))
    DeclarePublicVar(rt, "ALK_P0", Value::Char(*FindVarText(rt, "KESZITO")));
  rt.con().SetCentury(true);

  (void)rt.con().SetColour("");  // the default colour: never refused
  Say(rt, 0, 0, std::string(80, ' '));

  native::Native& n = rt.nat();
  // The header box over rows 1-3 is drawn in colour 2; the header texts below are written after
  // it, over its lines on row 1 and into row 2.
  int w = native::ABLAK_DEFW(n, 1, 0, 3, 80);
  native::COLOR_SAY(n, 2);
  native::ABLAK_BOXX(n);
  native::ABLAK_UNDW(n, w);

  MU_TIME(rt);
  MU_OPER(rt);
  MU_MEMO(rt);
  MU_CIM(rt, title);
  MU_RAST(rt);

  // Rows 22-24 are blanked in colour 2, then row 22 gets the double rule; rows 23 and 24 stay
  // blank for the menu line and the legend.
  w = native::ABLAK_DEFW(n, 22, 0, 3, 80);
  native::COLOR_SAY(n, 2);
  native::ABLAK_FILL(n, ' ');
  Say(rt, 22, 0, Rep("═", 80));
  native::ABLAK_UNDW(n, w);
  native::COLOR_SAY(n, 0);
}

void MU_FOKEP(Runtime& rt, std::string_view title) {
  MU_PAGE(rt, title);
  MU_ENES(rt);
}

void FOKEP(Runtime& rt) {
  MU_PAGE(rt);
  MU_ENES(rt);
}

void FEJLEC(Runtime& rt, std::string_view title) {
  MU_PAGE(rt, title);
  MENUKIIR(rt);
}

void FEJSZOV(Runtime& rt, std::string_view title) {
  // Redraws only the title row and the function line, not the whole page.
  MU_CIM(rt, title);
  MENUKIIR(rt);
}

void MU_TIME(Runtime& rt) {
  KeepColour keep(rt);
  rt.con().SetCentury(true);
  native::COLOR_SAY(rt.nat(), 2);
  auto number = StationNumber(rt);
  // When the station number cannot be had, two blanks keep the columns in place.
  std::string station = number.ok() ? data::PadLeft(std::to_string(*number), 2) : "  ";
  std::string today = screen::FormatDate(data::Clock::Instance().Today(), true);
  // Starting at column 64: ║, two station characters, ║, the date and ╠. With a ten-character date
  // this is 15 columns, 64-78.
  Say(rt, 1, 64, Cp("║") + station + Cp("║") + today + Cp("╠"));
}

void MU_OPER(Runtime& rt) {
  // Nothing is written without a PR_GKNEV variable.
  const std::string* name = FindVarText(rt, "PR_GKNEV");
  if (!name) return;
  KeepColour keep(rt);
  native::COLOR_SAY(rt.nat(), 2);
  Say(rt, 1, 3, Cp("╣") + data::AllTrim(*name) + Cp("╠"));
}

void MU_MEMO(Runtime& rt) {
  KeepColour keep(rt);
  native::COLOR_SAY(rt.nat(), 2);
  // Clamped to 0-999 so the number always fits columns 61-63, after ╣ at 60 and before MU_TIME's ║
  // at 64.
  int kb = std::clamp(rt.con().FreeMemoryKb(), 0, 999);
  Say(rt, 1, 60, Cp("╣") + data::PadLeft(std::to_string(kb), 3));
}

void MU_CIM(Runtime& rt, std::string_view title) {
  native::Native& n = rt.nat();
  native::COLOR_SAY(n, 2);
  Say(rt, 2, 1, std::string(78, ' '));
  std::string left = VarText(rt, "USR_RN");
  if (const std::string* unit = FindVarText(rt, "AF_OSZTKOD")) left += "/" + data::AllTrim(*unit);
  std::string right = VarText(rt, "ALK_P0");
  Say(rt, 2, 2, left);
  // The right text ends just before column 78.
  Say(rt, 2, 78 - static_cast<int>(right.size()), right);
  if (!title.empty()) {
    const int L = static_cast<int>(left.size());
    const int A = static_cast<int>(right.size());
    // Worked example: with L = 10 and A = 6, the gap starts at 13 and is 58 wide, so a
    // 20-character title goes at floor(13 + 29 - 10) = 32.
    const int start = 3 + L;
    int width = 74 - L - A;
    std::string upper = native::HUPPER(title);
    const int T = static_cast<int>(upper.size());
    // A title wider than the gap widens it by A + 1 over the right text, which is blanked first;
    // the title then covers that text.
    if (T > width) {
      width += 1 + A;
      Say(rt, 2, start, std::string(static_cast<size_t>(std::max(width, 0)), ' '));
    }
    native::COLOR_SAY(n, 3);
    // Never onto the frame: a title longer than the row starts at column 1
    // and is cut before column 79.
    int col = std::max(ScreenCol(start + width / 2.0 - T / 2.0), 1);
    Say(rt, 2, col, upper.substr(0, static_cast<size_t>(std::max(79 - col, 0))));
  }
  native::COLOR_SAY(n, 0);
}

void MU_FUNC(Runtime& rt, std::string_view title) {
  native::COLOR_SAY(rt.nat(), 2);
  Say(rt, 3, 1, Rep("═", 78));
  if (!title.empty()) {
    // A 10-character title gives 40 - 5 - 1 = 34: ┤ at column 34 and the title from 35.
    int col = std::max(ScreenCol(40 - static_cast<double>(title.size()) / 2.0 - 1), 1);
    std::string text = Cp("┤") + std::string(title) + Cp("├");
    Say(rt, 3, col, text.substr(0, static_cast<size_t>(std::max(79 - col, 0))));
  }
  native::COLOR_SAY(rt.nat(), 0);
}

void MENUKIIR(Runtime& rt) {
  // The function line is drawn only when FUNC exists, but COLOR_SG runs either way.
  if (const std::string* func = FindVarText(rt, "FUNC")) MU_FUNC(rt, *func);
  native::COLOR_SG(rt.nat());
}

// ---- Bottom lines -----------------------------------------------------------

void MU_MENU(Runtime& rt, std::string_view text) {
  DrawMenuLine(rt, text, false);
}

void MU_MENUS(Runtime& rt, std::string_view text) {
  if (!FindVarText(rt, "_MENUS_PRE")) DeclarePublicVar(rt, "_MENUS_PRE", Value::Char("-"));
  // _MENUS_PRE remembers the last text drawn, so repeating the same text does not redraw the row.
  // Its first value "-" makes the first call draw unless the text is "-" itself.
  if (*FindVarText(rt, "_MENUS_PRE") == text) return;
  DrawMenuLine(rt, text, true);
  AssignVar(rt, "_MENUS_PRE", Value::Char(std::string(text)));
}

void MU_UZENET(Runtime& rt) {
  // The cursor position is kept and put back, so a message does not move the caller's input
  // cursor.
  int row = rt.con().row(), col = rt.con().col();
  native::COLOR_SAY(rt.nat(), 0);
  Say(rt, 23, 0, std::string(80, ' '));
  rt.con().SetPos(row, col);
}

void MU_UZENET(Runtime& rt, std::string_view message) {
  int row = rt.con().row(), col = rt.con().col();
  native::COLOR_SAY(rt.nat(), 0);
  // The seven-character label plus the message padded to 72 fill columns 0-78.
  Say(rt, 23, 0, Cp("ÜZENET:") + data::PadRight(message, 72));
  rt.con().SetPos(row, col);
}

void UZENET(Runtime& rt) {
  MU_UZENET(rt);
}

void UZENET(Runtime& rt, std::string_view message) {
  MU_UZENET(rt, message);
}

const std::string& MenuLegendText() {
  // Built once on first use; the bytes 0x12, 0x1d and 0x11 are added as they are, not through Cp.
  static const std::string text = Cp("$6 ") + '\x12' + " " + '\x1d' + Cp(" $7  választás         ") +
                                  Cp("$6 ") + '\x11' + Cp("┘Enter $7 végrehajtás    $6 Esc $7 vissza ") +
                                  Cp("az elözö menühöz") + "$0";
  return text;
}

const std::string& BrowseLegendText() {
  static const std::string text = Cp("$6 ") + '\x12' +
                                  Cp(" $7    pozicionálás    $6 PgUp-PgDn $7 lapozás   ") +
                                  Cp("$6 (Ctrl), Home-End $7 oszlopváltás     ");
  return text;
}

void MU_ENES(Runtime& rt) {
  native::RGB_SAY(rt.nat(), 24, 0, MenuLegendText());
}

void ALSOSOR2(Runtime& rt) {
  native::COLOR_SAY(rt.nat(), 2);
  rt.con().ClearToEol(24, 0);
  native::RGB_SAY(rt.nat(), 24, 0, BrowseLegendText());
  native::COLOR_SAY(rt.nat(), 0);
  // Typeahead is dropped so that keys pressed before the legend appeared are not taken by the
  // browse.
  rt.con().ClearTypeahead();
}

// ---- Work area ------------------------------------------------------------

void MU_FILL(Runtime& rt) {
  FillWorkArea(rt, ' ');
}

void MU_RAST(Runtime& rt) {
  // The first code page 852 byte of the shade character fills the work area.
  FillWorkArea(rt, static_cast<uint8_t>(Cp("░")[0]));
}

// ---- Keys and windows -------------------------------------------------------

int MU_MENUI(Runtime& rt) {
  rt.con().SetCursorOn(false);
  // With the cursor hidden and typeahead dropped, only a fresh key counts. Each 30-second wait
  // without a key sounds a signal, and the loop goes on until a key comes.
  rt.con().ClearTypeahead();
  int key;
  while ((key = rt.con().WaitKey(30)) == screen::kKeyNone) native::SoundSignal(rt.con());
  rt.con().SetCursorOn(true);
  return key;
}

int INKEYF5(Runtime& rt) {
  return rt.con().WaitKey(0);
}

int INKEYF5(Runtime& rt, double seconds) {
  // A wait of 0 seconds is handed to WaitKey as -1, while the form without an argument passes 0 as
  // it is.
  return rt.con().WaitKey(seconds == 0 ? -1 : seconds);
}

int ABLAK_XW(Runtime& rt, int top, int left, int height, int width) {
  return FramedWindow(rt, top, left, height, width, false);
}

int ABLAK_XQ(Runtime& rt, int top, int left, int height, int width) {
  return FramedWindow(rt, top, left, height, width, true);
}

bool G_WCASE_TF(Runtime& rt, int row, int col, bool first, std::string_view question) {
  return native::G_WCASE_TF(rt.nat(), row, col, first, question);
}

}  // namespace qnb::foundation
