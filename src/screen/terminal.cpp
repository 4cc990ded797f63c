/*
 * Drives a curses terminal as the Display and the KeySource. OpenTerminal checks for a tty, TERM
 * and cursor addressing, then starts curses with raw key input and binds extra escape sequences to
 * private codes above KEY_MAX. TerminalDisplay draws only the Screen's dirty cells and maps PC
 * attribute bytes to colour pairs. TerminalKeys turns curses key codes and wide characters into
 * the run-time's key codes. Both share g_curses_active and g_screen with EndCurses, which is also
 * registered with atexit, so whichever runs first ends curses and the later calls do nothing.
 */
#include "screen/terminal.h"

#ifndef NCURSES_WIDECHAR
// Wide-character calls such as wget_wch, setcchar and mvwadd_wch are used below; defining this
// before curses.h asks the header to declare them.
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <langinfo.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/codepage.h"
#include "screen/keys.h"

namespace qnb::screen {
namespace {

// Codes we bind to escape sequences curses does not know by itself.
enum : int {
  // The private codes start just past KEY_MAX, so they cannot collide with any code curses itself
  // returns; MapFunctionKey turns them into the run-time's key codes.
  kCodeCtrlHome = KEY_MAX + 1,
  kCodeCtrlEnd,
  kCodeCtrlPgUp,
  kCodeCtrlPgDn,
  kCodeCtrlLeft,
  kCodeCtrlRight,
  kCodeAltF10,
  kCodeAltC,
  kCodeAltD,
};

struct Binding {
  const char* seq;
  int code;
};
// xterm (and tmux, which speaks it), then rxvt.
constexpr Binding kBindings[] = {
    {"\033[1;5H", kCodeCtrlHome}, {"\033[1;5F", kCodeCtrlEnd},  {"\033[5;5~", kCodeCtrlPgUp},
    {"\033[6;5~", kCodeCtrlPgDn}, {"\033[1;5D", kCodeCtrlLeft}, {"\033[1;5C", kCodeCtrlRight},
    {"\033[21;3~", kCodeAltF10},  {"\033c", kCodeAltC},         {"\033C", kCodeAltC},
    {"\033d", kCodeAltD},         {"\033D", kCodeAltD},         {"\033[7^", kCodeCtrlHome},
    {"\033[8^", kCodeCtrlEnd},    {"\033[5^", kCodeCtrlPgUp},   {"\033[6^", kCodeCtrlPgDn},
    {"\033Od", kCodeCtrlLeft},    {"\033Oc", kCodeCtrlRight},
    // Home and End as the other terminal families send them, so that they work
    // when TERM names a terminal other than the one in use (xterm inside tmux
    // or screen sends the VT220 forms, rxvt its own).
    {"\033[1~", KEY_HOME},        {"\033[4~", KEY_END},         {"\033[7~", KEY_HOME},
    {"\033[8~", KEY_END},         {"\033[H", KEY_HOME},         {"\033[F", KEY_END},
    {"\033OH", KEY_HOME},         {"\033OF", KEY_END},
};

// Terminal-info names of the same keys, bound when the terminal defines them.
struct NamedBinding {
  const char* cap;
  int code;
};
// Each capability is looked up with tigetstr in OpenTerminal, and one the terminal description
// lacks is skipped.
constexpr NamedBinding kNamedBindings[] = {
    {"kHOM5", kCodeCtrlHome}, {"kEND5", kCodeCtrlEnd},  {"kPRV5", kCodeCtrlPgUp},
    {"kNXT5", kCodeCtrlPgDn}, {"kLFT5", kCodeCtrlLeft}, {"kRIT5", kCodeCtrlRight},
};

int MapFunctionKey(int code) {
  switch (code) {
    case KEY_UP:
      return kKeyUp;
    case KEY_DOWN:
      return kKeyDown;
    case KEY_LEFT:
      return kKeyLeft;
    case KEY_RIGHT:
      return kKeyRight;
    case KEY_HOME:
    // The keypad's corner keys A1, C1, A3 and C3 map like Home, End, PgUp and PgDn.
    case KEY_A1:
      return kKeyHome;
    case KEY_END:
    case KEY_C1:
      return kKeyEnd;
    case KEY_PPAGE:
    case KEY_A3:
      return kKeyPgUp;
    case KEY_NPAGE:
    case KEY_C3:
      return kKeyPgDn;
    case KEY_IC:
      return kKeyIns;
    case KEY_DC:
      return kKeyDel;
    case KEY_BACKSPACE:
      return kKeyBackspace;
    case KEY_BTAB:
      return kKeyShiftTab;
    case KEY_ENTER:
      return kKeyEnter;
    case kCodeCtrlHome:
      return kKeyCtrlHome;
    case kCodeCtrlEnd:
      return kKeyCtrlEnd;
    case kCodeCtrlPgUp:
      return kKeyCtrlPgUp;
    case kCodeCtrlPgDn:
      return kKeyCtrlPgDn;
    case kCodeCtrlLeft:
      return kKeyCtrlLeft;
    case kCodeCtrlRight:
      return kKeyCtrlRight;
    case kCodeAltF10:
      return kKeyAltF10;
    case kCodeAltC:
      return kKeyAltC;
    case kCodeAltD:
      return kKeyAltD;
    default:
      break;
  }
  // Curses F keys 1 to 10 give KeyF(1) to KeyF(10) through code - KEY_F(0). F11 and up, apart from
  // KEY_F(58), fall through to kKeyNone.
  if (code >= KEY_F(1) && code <= KEY_F(10)) return KeyF(code - KEY_F(0));
  if (code == KEY_F(58)) return kKeyAltF10;  // xterm: F49-F60 are Alt-F1..F12
  return kKeyNone;
}

// Bytes written by this process so far, -1 when unknown.
long long WrittenBytes() {
  // Reads the wchar line of /proc/self/io. A file that cannot be opened, or has no such line,
  // leaves -1, which Flush treats as unknown.
  std::FILE* f = std::fopen("/proc/self/io", "r");
  if (!f) return -1;
  char line[128];
  long long v = -1;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "wchar:", 6) == 0) {
      v = std::atoll(line + 6);
      break;
    }
  }
  std::fclose(f);
  return v;
}

// Shared by EndCurses, the display, the key source and OpenTerminal; OpenTerminal refuses a second
// session while this is set.
bool g_curses_active = false;
SCREEN* g_screen = nullptr;

void EndCurses() {
  if (!g_curses_active) return;
  // The flag is cleared before the curses calls, so a second EndCurses (Shutdown, then atexit)
  // returns at once.
  g_curses_active = false;
  curs_set(1);
  endwin();
  delscreen(g_screen);
  g_screen = nullptr;
}

class TerminalDisplay : public Display {
 public:
  TerminalDisplay() {
    // Colour support is queried here, so the display must be built after newterm. colours16_
    // chooses bright colour numbers over bold and blink.
    colours_ = has_colors();
    if (colours_) {
      start_color();
      colours16_ = COLORS >= 16;
    }
    // -1 marks attribute bytes with no colour pair yet; PairFor fills the entries on first use.
    pairs_.fill(-1);
  }
  ~TerminalDisplay() override { Shutdown(); }

  void Flush(Screen& screen) override {
    if (!g_curses_active) return;
    int h, w;
    getmaxyx(stdscr, h, w);
    if (h < kRows || w < kCols) {
      // The notice is redrawn only when the terminal size differs from the one it was last shown
      // for.
      if (!small_ || h != small_h_ || w != small_w_) ShowTooSmall(h, w);
      return;  // the marks stay; everything is drawn once it fits
    }
    // After a too-small period, curses' picture of the screen is stale. clearok forces a full
    // repaint, and MarkAllDirty makes every cell be put again.
    if (small_) {
      small_ = false;
      clearok(curscr, TRUE);
      werase(stdscr);
      screen.MarkAllDirty();
    }
    uint64_t cells = 0;
    if (screen.any_dirty()) {
      for (int r = 0; r < kRows; ++r) {
        // row_dirty skips whole untouched rows; within a row, only marked cells are sent.
        if (!screen.row_dirty(r)) continue;
        for (int c = 0; c < kCols; ++c) {
          if (!screen.dirty(r, c)) continue;
          PutCell(r, c, screen.At(r, c));
          ++cells;
        }
      }
    }
    CursorShape shape = screen.cursor_shape();
    if (shape != shown_shape_) {
      // curs_set 0 hides the cursor, 1 is the normal cursor and 2 the very visible one used for
      // insert mode's block.
      curs_set(shape == CursorShape::kHidden ? 0 : (shape == CursorShape::kBlock ? 2 : 1));
      shown_shape_ = shape;
    }
    wmove(stdscr, screen.cursor_row(), screen.cursor_col());
    // The write total is sampled around wrefresh alone, so the difference is the bytes this
    // refresh sent. A missing reading, or a total that went down, adds nothing.
    long long before = WrittenBytes();
    wrefresh(stdscr);
    long long after = WrittenBytes();
    if (before >= 0 && after >= before) counters_.bytes += static_cast<uint64_t>(after - before);
    // Only refreshes that drew at least one cell count as flushes; cursor-only refreshes still add
    // their bytes.
    if (cells > 0) {
      ++counters_.flushes;
      counters_.cells += cells;
    }
    screen.ClearDirty();
  }

  void Beep() override {
    if (g_curses_active) beep();
  }
  void Shutdown() override { EndCurses(); }
  DisplayCounters counters() const override { return counters_; }

 private:
  void ShowTooSmall(int h, int w) {
    small_ = true;
    small_h_ = h;
    small_w_ = w;
    werase(stdscr);
    std::string msg = "A terminál túl kicsi (" + std::to_string(w) + "x" + std::to_string(h) +
                      "): legalább 80x25 karakter kell.";
    mvaddnstr(0, 0, msg.c_str(), -1);
    wrefresh(stdscr);
  }

  void PutCell(int r, int c, Cell cell) {
    // The code page 852 byte becomes one wide character from Cp852ScreenGlyph. The trailing 0
    // terminates the string that setcchar expects.
    wchar_t wch[2] = {static_cast<wchar_t>(data::Cp852ScreenGlyph(cell.ch)), 0};
    attr_t attrs = A_NORMAL;
    short pair = PairFor(cell.attr, &attrs);
    cchar_t cc;
    setcchar(&cc, wch, attrs, pair, nullptr);
    mvwadd_wch(stdscr, r, c, &cc);
  }

  short PairFor(uint8_t attr, attr_t* attrs) {
    static constexpr int kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                           COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
    // Example: attr 0x1E gives fg 6 (yellow), bright, and bg 1 (blue), not bright. With 16 colours
    // the foreground is COLOR_YELLOW + 8, which is 11.
    int fg = attr & 7, bg = (attr >> 4) & 7;
    bool fg_bright = attr & 0x08, bg_bright = attr & 0x80;
    if (!colours_) {
      *attrs = (bg != 0 ? A_REVERSE : 0) | (fg_bright ? A_BOLD : 0);
      return 0;
    }
    if (colours16_) {
      *attrs = A_NORMAL;
    } else {
      *attrs = (fg_bright ? A_BOLD : 0) | (bg_bright ? A_BLINK : 0);
    }
    if (pairs_[attr] < 0) {
      int cfg = kPcToCurses[fg] + (colours16_ && fg_bright ? 8 : 0);
      int cbg = kPcToCurses[bg] + (colours16_ && bg_bright ? 8 : 0);
      int p = alloc_pair(cfg, cbg);
      // A failed or out-of-range alloc_pair result is stored as pair 0, the default colours, so
      // each attribute byte is looked up only once either way.
      pairs_[attr] = p > 0 && p <= 32767 ? p : 0;
    }
    return static_cast<short>(pairs_[attr]);
  }

  bool colours_ = false;
  bool colours16_ = false;
  std::array<int, 256> pairs_;
  bool small_ = false;
  int small_h_ = 0, small_w_ = 0;
  CursorShape shown_shape_ = CursorShape::kNormal;
  DisplayCounters counters_;
};

class TerminalKeys : public KeySource {
 public:
  explicit TerminalKeys(Clock& clock) : clock_(clock) {}

  KeyEvent Next(double timeout) override {
    if (!g_curses_active) return KeyEvent::Timeout();
    // A positive timeout waits until a deadline on the injected clock, 0 polls once, and a
    // negative timeout waits with no limit.
    double deadline = timeout > 0 ? clock_.Now() + timeout : 0;
    while (true) {
      // The curses timeout is recomputed on each pass from the time left, rounded to milliseconds;
      // for example, 0.25 s left gives 250 ms.
      int ms = timeout < 0 ? -1
               : timeout == 0
                   ? 0
                   : static_cast<int>(std::max(0.0, (deadline - clock_.Now()) * 1000.0 + 0.5));
      wtimeout(stdscr, ms);
      wint_t wc = 0;
      int r = wget_wch(stdscr, &wc);
      // An ERR with time still left, from a signal or a wait that was rounded short, loops again
      // instead of reporting a timeout.
      if (r == ERR) {
        if (timeout < 0) continue;  // interrupted; keep waiting
        if (timeout == 0 || clock_.Now() >= deadline) return KeyEvent::Timeout();
        continue;
      }
      if (r == KEY_CODE_YES) {
        // A resize is not passed on as a key: Redraw runs and the read goes on.
        if (wc == KEY_RESIZE) {
          Redraw();
          continue;
        }
        int key = MapFunctionKey(static_cast<int>(wc));
        if (key != kKeyNone) return KeyEvent::Key(key);
        continue;  // a key we have no code for
      }
      if (wc == 27) {
        // ESC followed at once by c or d is Alt-C or Alt-D. Anything else
        // after it is a key of its own: ESC and the next key typed in one
        // burst (or sent by a scanner) arrive just as Alt and a key do, and
        // neither may be lost.
        wtimeout(stdscr, 0);
        wint_t next = 0;
        // The zero timeout set above makes this read return ERR at once when nothing followed the
        // ESC.
        int r2 = wget_wch(stdscr, &next);
        if (r2 == ERR) return KeyEvent::Key(kKeyEsc);
        if (r2 == OK && (next == 'c' || next == 'C')) return KeyEvent::Key(kKeyAltC);
        if (r2 == OK && (next == 'd' || next == 'D')) return KeyEvent::Key(kKeyAltD);
        // The byte that was read is pushed back with the call matching its kind, so the next Next
        // returns it: ungetch for curses key codes, unget_wch for characters.
        if (r2 == KEY_CODE_YES) {
          ungetch(static_cast<int>(next));
        } else {
          unget_wch(static_cast<wchar_t>(next));
        }
        return KeyEvent::Key(kKeyEsc);
      }
      // DEL (127) is read as Backspace. Other codes below 128, control characters included, pass
      // through as their own values.
      if (wc == 127) return KeyEvent::Key(kKeyBackspace);
      if (wc < 128) return KeyEvent::Key(static_cast<int>(wc));
      // Wider characters become their code page 852 byte. A negative result means the code page
      // lacks the character, and the loop reads on.
      int b = data::UnicodeToCp852(static_cast<char32_t>(wc));
      if (b >= 0) return KeyEvent::Key(b);
      // A character the code page does not have: ignored.
    }
  }

  // Keys typed meanwhile wait in the terminal (and in curses' own buffer)
  // for the next read.
  KeyEvent Pause(double seconds) override {
    if (seconds > 0) clock_.Sleep(seconds);
    return KeyEvent::Timeout();
  }

  void DiscardTyped() override {
    if (g_curses_active) flushinp();
  }

 private:
  Clock& clock_;
};

// What the program needs of a terminal, after the reason one is refused.
std::string TerminalNeeded(const std::string& reason) {
  return reason +
         ": the program needs a terminal that can position the cursor (TERM=xterm, "
         "linux, ...), or QNB_KEYS for a key script";
}

// True when the terminal database describes `term` without cursor
// addressing (TERM=dumb): every screen would come out garbled. A type the
// database does not know is left to newterm, which refuses it.
bool LacksCursorAddressing(const char* term) {
  int err = 0;
  // If setupterm fails (an unknown type), this returns false so that newterm reports the error.
  // tigetstr gives null for an absent string capability and (char*)-1 for a name that is not a
  // string capability.
  if (setupterm(const_cast<char*>(term), STDOUT_FILENO, &err) != OK) return false;
  const char* cup = tigetstr(const_cast<char*>("cup"));
  bool lacks = cup == nullptr || cup == reinterpret_cast<char*>(-1);
  // Frees this probe's terminal data before newterm sets up its own.
  del_curterm(cur_term);
  return lacks;
}

bool Utf8Locale() {
  const char* cs = nl_langinfo(CODESET);
  // Only the codeset names "UTF-8" and "utf8" count; any other makes OpenTerminal switch LC_CTYPE
  // to C.UTF-8.
  return cs && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

}  // namespace

data::Result<TerminalParts> OpenTerminal(Clock& clock) {
  if (g_curses_active) {
    return data::MakeError(data::ErrorKind::kInvalidArgument, "the terminal is already open");
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    return data::MakeError(data::ErrorKind::kUnsupported,
                           "no terminal on standard input/output (set QNB_KEYS for a key script)");
  }
  // The user's locale is taken first; then only the character type is overridden, and only when it
  // is not UTF-8, so the rest of the locale is kept.
  std::setlocale(LC_ALL, "");
  if (!Utf8Locale()) std::setlocale(LC_CTYPE, "C.UTF-8");
  const char* term = std::getenv("TERM");
  if (!term || !*term) {
    return data::MakeError(data::ErrorKind::kUnsupported, TerminalNeeded("TERM is not set"));
  }
  if (LacksCursorAddressing(term)) {
    return data::MakeError(
        data::ErrorKind::kUnsupported,
        TerminalNeeded(std::string("TERM=") + term + " cannot position the cursor"));
  }
  g_screen = newterm(nullptr, stdout, stdin);
  if (!g_screen) {
    return data::MakeError(data::ErrorKind::kUnsupported,
                           std::string("cannot start the terminal TERM=") + term);
  }
  set_term(g_screen);
  g_curses_active = true;
  // Registration happens once per process. EndCurses checks g_curses_active, so running it after
  // Shutdown does nothing.
  static bool registered = false;
  if (!registered) {
    std::atexit(EndCurses);
    registered = true;
  }
  // raw hands Ctrl-C and the like to the program as keys, and noecho and nonl stop echoing and
  // Return translation. keypad makes function keys arrive as KEY_ codes, and meta allows 8-bit
  // input.
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  // A 25 ms escape delay lets a lone ESC arrive quickly while still gathering escape sequences.
  set_escdelay(25);
  for (const auto& b : kBindings) {
    // Defining the sequence with code 0 first removes any earlier binding, so the new code takes
    // its place.
    define_key(b.seq, 0);
    define_key(b.seq, b.code);
  }
  for (const auto& nb : kNamedBindings) {
    const char* s = tigetstr(nb.cap);
    if (s && s != reinterpret_cast<char*>(-1)) {
      define_key(s, 0);
      define_key(s, nb.code);
    }
  }
  TerminalParts parts;
  // The display is created after newterm and set_term because its constructor queries the colours.
  parts.display = std::make_unique<TerminalDisplay>();
  parts.keys = std::make_unique<TerminalKeys>(clock);
  return parts;
}

}  // namespace qnb::screen
