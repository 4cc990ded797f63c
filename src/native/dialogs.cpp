/*
 * Implements the message window, the choice window and the key-help pop-up on top of the window
 * stack. Each one opens a window with ABLAK_DEFQ or ABLAK_DEFW, wraps its drawing in ShadowBegin
 * and ShadowEnd, and closes it with the matching ABLAK_UNDQ or ABLAK_UNDW. All key input goes
 * through KeyWait, which runs the Alt-D and Alt-C hooks and then keeps waiting. WCASE builds a
 * ChoiceWindow from a ";"-separated text; its loop redraws the visible lines, recomputes their hot
 * keys and dispatches each key until a line is chosen. The ChoiceSettings in Native are reset
 * after every call, so WCASE_X and the Esc flag last for one window only.
 */
#include "native/dialogs.h"

#include <algorithm>
#include <cstdio>

#include "data/codepage.h"
#include "native/markup.h"
#include "native/native_internal.h"
#include "native/palette.h"
#include "native/sound.h"
#include "native/windows.h"
#include "screen/keys.h"

namespace qnb::native {
namespace {

using data::Cp;
using internal::Current;
using internal::Geom;
using internal::SelectSetEntry;
using internal::SplitLines;
using internal::WindowColours;

constexpr uint8_t kTriangle = 16;
constexpr uint8_t kSquare = 254;
constexpr uint8_t kArrowUp = 24;
constexpr uint8_t kArrowDown = 25;
constexpr int kPromptWidth = 28;  // visible length of the ENTER prompt
// Seconds without a key before a choice window shows the key help by itself, and the number of
// one-second rounds the help stays up.
constexpr int kHelpIdleSeconds = 30;
constexpr int kHelpShowSeconds = 10;

// Width of the widest line as RGB_LEN measures it; 0 when there are no lines.
int MaxVisible(const std::vector<std::string>& lines) {
  int m = 0;
  for (const auto& l : lines) m = std::max(m, RGB_LEN(l));
  return m;
}

// Sounds `count` signals in a row; WMESS uses it when a wait ends without Enter or Esc.
void Signals(Native& n, int count) {
  for (int i = 0; i < count; ++i) SoundSignal(n.console());
}

// A line's hot key: a lower-case character, kKeyEsc, or none (key < 0);
// `pos` and `len` give the visible characters shown bright.
struct HotKey {
  int key = -1;
  int pos = 0;
  int len = 0;
};

// Assigns hot keys to the shown lines in order. A line whose visible text contains "Esc" gets the
// Esc key over those three characters. Otherwise it gets the first printable character whose
// lower-case form no earlier line has taken, and -1 when every character is taken. For example,
// "Nem" and "Nyit" get 'n' at 0 and 'y' at 1. DrawLines passes only the visible slice, so
// scrolling can move a key to another line.
std::vector<HotKey> HotKeys(const std::vector<std::string>& shown) {
  std::vector<HotKey> keys;
  bool taken[128] = {};
  for (const std::string& line : shown) {
    std::string vis = MarkupVisible(line);
    HotKey hk;
    size_t esc = vis.find("Esc");
    if (esc != std::string::npos) {
      hk = {screen::kKeyEsc, static_cast<int>(esc), 3};
    } else {
      for (size_t i = 0; i < vis.size(); ++i) {
        int c = static_cast<uint8_t>(vis[i]);
        // Skips spaces, control characters and bytes above 127, which also keeps the index into
        // `taken` within 0-127.
        if (c < 33 || c > 127) continue;
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        if (taken[c]) continue;
        taken[c] = true;
        hk = {c, static_cast<int>(i), 1};
        break;
      }
    }
    keys.push_back(hk);
  }
  return keys;
}

// A single choice dialog: it holds the list and the scroll state, and Run opens the window, loops
// over keys and closes it again.
class ChoiceWindow {
 public:
  ChoiceWindow(Native& n, std::string title, std::vector<std::string> lines, bool save)
      : n_(n), title_(std::move(title)), lines_(std::move(lines)), save_(save) {
    count_ = static_cast<int>(lines_.size());
    // At most the configured maximum, at least one row even if max_visible is 0 or negative, and
    // never more rows than there are lines.
    visible_ = std::min(count_, std::max(1, n.choice.max_visible));
  }

  int Run(int row, int col) {
    if (n_.trace) TraceDisplay(n_);
    WindowColours colours(n_);
    int extra = n_.windows.shadow ? 1 : 0;
    // Border, title, separator and bottom border take four rows and the shadow takes one more, so
    // the list is cut to what the screen can hold.
    visible_ = std::min(visible_, screen::kRows - 4 - extra);
    int height = visible_ + 4 + extra;
    // Room for the title, or for the widest line plus its three-column marker, plus two border
    // columns and the shadow column.
    int width = std::max(RGB_LEN(title_), MaxVisible(lines_) + 3) + 2 + extra;
    width = std::min(width, screen::kCols);  // longer texts are cut at the frame
    int win =
        save_ ? ABLAK_DEFQ(n_, row, col, height, width) : ABLAK_DEFW(n_, row, col, height, width);
    ShadowBegin(n_);
    g_ = Current(n_);
    DrawFrame();

    int pre = n_.choice.preselect;
    // A preselection beyond the first page is ignored and the first line is highlighted; with 12
    // visible lines, WCASE_X(n, 3) highlights the third line.
    current_ = (pre >= 1 && pre <= visible_) ? pre - 1 : 0;
    first_ = 0;
    bool esc_no = n_.choice.esc_means_no;
    int chosen = -1;
    int idle = 0;
    // Waits in one-second steps so idle time can be counted; any key resets the count.
    while (chosen < 0) {
      DrawLines(-1);
      int key = KeyWait(n_, 1.0);
      if (key == kKeyTimeout) {
        if (++idle >= kHelpIdleSeconds) {
          idle = 0;
          // The automatic help appears only while auto_display is set; F1 sets it and Space clears
          // it in HandleKey.
          if (n_.help.enabled && n_.help.auto_display) ShowKeyHelp(n_);
        }
        continue;
      }
      idle = 0;
      chosen = HandleKey(key, esc_no);
    }

    // A last redraw shows the chosen line with its three-triangle marker before the window is
    // removed.
    DrawLines(chosen);
    ShadowEnd(n_);
    if (save_) {
      ABLAK_UNDQ(n_, win);
    } else {
      ABLAK_UNDW(n_, win);
    }
    // HandleKey returns an index over the whole list, not the visible row, so the result is
    // 1-based over all lines.
    return chosen + 1;
  }

 private:
  // Returns the chosen line's index, or -1 to go on.
  int HandleKey(int key, bool esc_no) {
    namespace k = screen;
    // Index of the last visible line; with first_ 5 and 12 visible lines it is 16.
    int last_row = first_ + visible_ - 1;
    switch (key) {
      case k::kKeyEnter:
        return current_;
      // Down moves the highlight and scrolls one line at the bottom of the page. It wraps to the
      // top only when the whole list fits, so a scrolling list stops at its last line. Up mirrors
      // this.
      case k::kKeyDown:
        if (current_ < last_row) {
          ++current_;
        } else if (last_row < count_ - 1) {
          ++first_;
          ++current_;
        } else if (count_ <= visible_) {
          current_ = 0;
        }
        return -1;
      case k::kKeyUp:
        if (current_ > first_) {
          --current_;
        } else if (first_ > 0) {
          --first_;
          --current_;
        } else if (count_ <= visible_) {
          current_ = count_ - 1;
        }
        return -1;
      // Home and End stay within the visible page; PgUp, PgDn and the Ctrl keys jump to the ends
      // of the whole list.
      case k::kKeyHome:
        current_ = first_;
        return -1;
      case k::kKeyEnd:
        current_ = last_row;
        return -1;
      case k::kKeyPgUp:
      case k::kKeyCtrlPgUp:
      case k::kKeyCtrlHome:
        first_ = current_ = 0;
        return -1;
      case k::kKeyPgDn:
      case k::kKeyCtrlPgDn:
      case k::kKeyCtrlEnd:
        current_ = count_ - 1;
        // With 20 lines and 12 visible this gives first_ 8 and current_ 19.
        first_ = count_ - visible_;
        return -1;
      case k::kKeyF1:
        if (n_.help.enabled) {
          ShowKeyHelp(n_);
          n_.help.auto_display = true;
        }
        return -1;
      // Space only stops the automatic help; it selects nothing.
      case ' ':
        n_.help.auto_display = false;
        return -1;
      default:
        break;
    }
    // Esc, digits and letters are looked up among the hot keys of the visible lines. Upper-case
    // letters are folded because hot keys are stored in lower case. With esc_means_no set, Esc
    // looks for 'n', which picks "Nem" in the yes/no windows. Any other key, or a key that matches
    // no line, sounds a signal.
    int want = -1;
    if (key == k::kKeyEsc) {
      want = esc_no ? 'n' : k::kKeyEsc;
    } else if ((key >= 'a' && key <= 'z') || (key >= '0' && key <= '9')) {
      want = key;
    } else if (key >= 'A' && key <= 'Z') {
      want = key - 'A' + 'a';
    }
    if (want >= 0) {
      for (int r = 0; r < static_cast<int>(hot_.size()); ++r) {
        if (hot_[r].key == want) return first_ + r;
      }
    }
    SoundSignal(n_.console());
    return -1;
  }

  // Draws the double border in entry 2, fills the inside with entry 0, centres the title on the
  // first inner row in entry 1, and draws the separator row whose ends join the border.
  void DrawFrame() {
    SelectSetEntry(n_, 2);
    ABLAK_BOXD(n_);
    SelectSetEntry(n_, 0);
    ABLAK_FIL2(n_);
    SelectSetEntry(n_, 1);
    int inner = g_.width - 2;
    WriteMarkup(n_, g_.top + 1, g_.left + 1 + std::max(0, (inner - RGB_LEN(title_)) / 2), title_,
                nullptr, g_.right() - 1);
    std::string sep = "$2" + Cp("╠");
    for (int i = 0; i < inner; ++i) sep += Cp("─");
    sep += Cp("╣");
    WriteMarkup(n_, g_.top + 2, g_.left, sep);
  }

  // Recomputes the hot keys on every redraw because scrolling changes the shown lines. Markers are
  // three triangles for the chosen line, one triangle for the highlight and a square for the rest.
  // The hot-key characters are flagged bright by a mask as long as the hot key's end.
  void DrawLines(int chosen) {
    std::vector<std::string> shown(lines_.begin() + first_, lines_.begin() + first_ + visible_);
    hot_ = HotKeys(shown);
    for (int r = 0; r < visible_; ++r) {
      int index = first_ + r;
      int row = g_.top + 3 + r;
      std::string marker;
      if (index == chosen) {
        marker = "$6" + std::string(3, static_cast<char>(kTriangle));
      } else if (index == current_) {
        marker = std::string("$6 ") + static_cast<char>(kTriangle) + " ";
      } else {
        marker = std::string("$0 ") + static_cast<char>(kSquare) + " ";
      }
      WriteMarkup(n_, row, g_.left + 1, marker);
      std::vector<bool> bright;
      if (hot_[r].key >= 0) {
        bright.assign(hot_[r].pos + hot_[r].len, false);
        for (int i = 0; i < hot_[r].len; ++i) bright[hot_[r].pos + i] = true;
      }
      WriteMarkup(n_, row, g_.left + 4, shown[r], &bright, g_.right() - 1);
      // The rest of the row is blanked from where the text stopped, so a shorter line leaves
      // nothing of the line drawn there before.
      if (n_.markup_col < g_.right()) {
        n_.screen().Fill(row, n_.markup_col, row, g_.right() - 1, ' ', n_.palette.say);
      }
    }
    // Scroll arrows replace border pieces on the separator and bottom rows while lines exist above
    // or below the page.
    SelectSetEntry(n_, 2);
    WriteMarkup(n_, g_.top + 2, g_.left + 1,
                first_ > 0 ? std::string(3, static_cast<char>(kArrowUp)) : Cp("───"));
    WriteMarkup(
        n_, g_.bottom(), g_.left + 1,
        first_ + visible_ < count_ ? std::string(3, static_cast<char>(kArrowDown)) : Cp("═══"));
  }

  Native& n_;
  std::string title_;
  std::vector<std::string> lines_;
  bool save_;
  int count_ = 0;
  int visible_ = 0;
  int first_ = 0;    // line shown on the first row
  int current_ = 0;  // highlighted line
  Geom g_;
  std::vector<HotKey> hot_;  // of the lines shown, by row
};

// Restores every ChoiceSettings field to its default, so settings made for one window do not carry
// over to the next.
void ResetChoice(Native& n) {
  n.choice = ChoiceSettings{};
}

}  // namespace

// The cursor position is saved around a hook because the hook may move it. After a hook the wait
// starts again with the full `seconds`, not with what remained.
int KeyWait(Native& n, double seconds) {
  screen::Console& con = n.console();
  while (true) {
    int key = con.WaitKey(seconds);
    if (key == screen::kKeyNone) return kKeyTimeout;
    if (key == screen::kKeyAltD || key == screen::kKeyAltC) {
      int row = con.row(), col = con.col();
      const auto& hook = key == screen::kKeyAltD ? n.options().alt_d : n.options().alt_c;
      if (hook) hook();
      con.SetPos(row, col);
      continue;
    }
    return key;
  }
}

int WMESS(Native& n, std::string_view text) {
  return WMESS(n, -1, -1, text);
}

int WMESS(Native& n, int row, int col, std::string_view text) {
  bool save = true, wait = true;
  // The flags may come in any order: both "*#text" and "#*text" turn off the save and the wait.
  while (!text.empty() && (text[0] == '*' || text[0] == '#')) {
    (text[0] == '*' ? save : wait) = false;
    text.remove_prefix(1);
  }
  std::vector<std::string> lines = SplitLines(text);
  int count = static_cast<int>(lines.size());
  // Two border rows, plus one row for the prompt when waiting; two lines with a wait and a shadow
  // give 2 + 2 + 1 + 1 = 6 rows.
  int height = count + 2 + (wait ? 1 : 0);
  int width = MaxVisible(lines) + 4;
  // When waiting, the window is at least 32 columns wide so the prompt fits.
  if (wait) width = std::max(width, kPromptWidth + 4);
  if (n.windows.shadow) {
    ++height;
    ++width;
  }
  // Never larger than the screen: longer texts are cut at the frame, and
  // lines that do not fit are not shown.
  height = std::min(height, screen::kRows);
  width = std::min(width, screen::kCols);

  WindowColours colours(n);
  int win = save ? ABLAK_DEFQ(n, row, col, height, width) : ABLAK_DEFW(n, row, col, height, width);
  ShadowBegin(n);
  Geom g = Current(n);
  SelectSetEntry(n, 2);
  ABLAK_BOXD(n);
  ABLAK_BOXA(n, true);
  SelectSetEntry(n, 0);
  ABLAK_FIL2(n);
  // Lines the cut height cannot hold are dropped, and the prompt goes on the row after the last
  // line shown.
  int shown = std::min(count, g.height - 2 - (wait ? 1 : 0));
  for (int i = 0; i < shown; ++i) {
    WriteMarkup(n, g.top + 1 + i, g.left + 1, lines[i], nullptr, g.right() - 1);
  }

  int key = 0;
  if (wait) {
    SelectSetEntry(n, 0);
    // The prompt is centred by kPromptWidth, its visible length, because the markup characters
    // take no columns.
    WriteMarkup(n, g.top + 1 + shown, g.left + (g.width - kPromptWidth) / 2,
                Cp("~-Kérem az ~+ENTER~--t megnyomni !"), nullptr, g.right() - 1);
    auto done = [](int k) { return k == screen::kKeyEnter || k == screen::kKeyEsc; };
    // Rounds of up to five 5-second waits, each miss giving three signals, followed by a 1-second
    // wait whose miss gives ten, repeated until Enter or Esc. Any other key counts as a miss.
    while (key == 0) {
      for (int i = 0; i < 5 && key == 0; ++i) {
        int k = KeyWait(n, 5.0);
        if (done(k)) {
          key = k;
        } else {
          Signals(n, 3);
        }
      }
      if (key != 0) break;
      int k = KeyWait(n, 1.0);
      if (done(k)) {
        key = k;
      } else {
        Signals(n, 10);
      }
    }
  }

  ShadowEnd(n);
  if (save) {
    ABLAK_UNDQ(n, win);
  } else {
    ABLAK_UNDW(n, win);
  }
  return key;
}

// The first ";" part is the title. If no line follows it, the settings are still reset and 0 is
// returned without opening a window.
int WCASE(Native& n, int row, int col, std::string_view text) {
  bool save = true;
  if (!text.empty() && text[0] == '*') {
    save = false;
    text.remove_prefix(1);
  }
  std::vector<std::string> parts = SplitLines(text);
  std::string title = parts[0];
  parts.erase(parts.begin());
  if (parts.empty()) {
    ResetChoice(n);
    return 0;
  }
  ChoiceWindow w(n, std::move(title), std::move(parts), save);
  int result = w.Run(row, col);
  ResetChoice(n);
  return result;
}

void WCASE_X(Native& n, int line) {
  n.choice.preselect = line;
}

bool WCASE_TF(Native& n, int row, int col, bool first, std::string_view question) {
  n.choice.esc_means_no = true;
  std::string text(question);
  text += first ? ";Igen;Nem" : ";Nem;Igen";
  int r = WCASE(n, row, col, text);
  return r == (first ? 1 : 2);
}

bool G_WCASE_TF(Native& n, int row, int col, bool first, std::string_view question) {
  bool r = WCASE_TF(n, row, col, first, question);
  COLOR_SG(n);
  return r;
}

// Returns 1 for "Még javítani kell", 2 for "Igen" and 3 for "Nem"; Esc picks the 'n' hot key,
// which is "Nem".
int JOE_MIN(Native& n, int row, int col) {
  n.choice.esc_means_no = true;
  return WCASE(n, row, col, Cp("Jól írta be az adatot ?;Még javítani kell;Igen;Nem"));
}

bool WHELP_SET(Native& n, bool on) {
  n.help.enabled = on;
  return on;
}

// Built once, on first use; the arrow bytes are appended as they are, between the parts converted
// by Cp.
const std::string& KeyHelpText() {
  static const std::string text = Cp("HELP;;$6Enter$     kiválasztás;$6betüjel$   kiválasztás;$6") +
                                  static_cast<char>(kArrowUp) + " " +
                                  static_cast<char>(kArrowDown) +
                                  Cp("$       fel-le;$6Home End$  első-utolsó;");
  return text;
}

void ShowKeyHelp(Native& n) {
  ShowKeyHelp(n, KeyHelpText());
}

void ShowKeyHelp(Native& n, std::string_view text) {
  std::vector<std::string> lines = SplitLines(text);
  int count = static_cast<int>(lines.size());
  int height = count + 2;
  int width = MaxVisible(lines) + 2;
  if (n.windows.shadow) {
    ++height;
    ++width;
  }
  // A place that changes with the clock, inside the screen.
  int t = n.TimeOfDay();
  int rows_free = screen::kRows - height, cols_free = screen::kCols - width;
  int top = rows_free > 0 ? t % rows_free : 0;
  int left = cols_free > 0 ? (t * 7 + t / 60) % cols_free : 0;

  WindowColours colours(n);
  int win = ABLAK_DEFQ(n, top, left, height, width);
  ShadowBegin(n);
  Geom g = Current(n);
  SelectSetEntry(n, 2);
  ABLAK_BOX(n);
  ABLAK_BOXA(n, true);
  SelectSetEntry(n, 0);
  ABLAK_FIL2(n);
  for (int i = 0; i < count; ++i) WriteMarkup(n, g.top + 1 + i, g.left + 1, lines[i]);

  // Up to kHelpShowSeconds one-second waits, redrawing the clock at the top right each time.
  for (int s = 0; s < kHelpShowSeconds; ++s) {
    int now = n.TimeOfDay();
    char clock[16];
    // TimeOfDay is read as seconds; the hours are taken modulo 24 so the clock stays within a day.
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", (now / 3600) % 24, (now / 60) % 60,
                  now % 60);
    SelectSetEntry(n, 0);
    WriteMarkup(n, g.top + 1, g.right() - 9, clock);
    int key = KeyWait(n, 1.0);
    if (key == kKeyTimeout) continue;
    // The key that closes the help is used up by it: ESC, ENTER or a letter
    // pressed to put the help away must not act on the field or menu below.
    if (key == screen::kKeyAltF10) {
      // Alt-F10 flips the shadow switch and sounds a signal, and like every other key it ends the
      // help.
      n.windows.shadow = !n.windows.shadow;
      SoundSignal(n.console());
    }
    break;
  }
  ShadowEnd(n);
  ABLAK_UNDQ(n, win);
}

// The handler captures `n` by reference and keeps its own moved copy of the text; the handler it
// replaces is kept in previous_ for the destructor.
ScreenKeyHelp::ScreenKeyHelp(Native& n, std::string text) : n_(n) {
  previous_ = n_.console().SetKeyHandler(screen::kKeyF1, [&n, text = std::move(text)] {
    if (n.help.enabled) ShowKeyHelp(n, text);
  });
}

// Puts back the F1 handler that was there before, so nested screens restore their help in reverse
// order.
ScreenKeyHelp::~ScreenKeyHelp() {
  n_.console().SetKeyHandler(screen::kKeyF1, std::move(previous_));
}

}  // namespace qnb::native
