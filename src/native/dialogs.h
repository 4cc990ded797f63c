// Message windows, choice windows, yes/no questions and the key help.
//
// All of them draw in palette set 1 (entries 10-19) inside a window of the
// window stack, with a shadow when the shadow switch is on; row and column
// -1 centre the window. The caller's palette set and say attribute are as
// they were when they return. Texts are code page 852 with colour markup
// (markup.h); ";" separates lines, a trailing ";" adds no line.
#pragma once

#include <string>
#include <string_view>

#include "native/native.h"

namespace qnb::native {

// The key wait of this layer: the next key, or kKeyTimeout when `seconds`
// (below 0: no limit) passed without one. Alt-D and Alt-C are never
// returned: they run the hooks of NativeOptions (nothing by default) with
// the cursor kept, and the wait goes on.
int KeyWait(Native& n, double seconds);

// Message window. Leading "*": the screen under it is not saved (nor
// restored); leading "#": no wait. Waiting, it shows "Kérem az ENTER-t
// megnyomni !" and waits for Enter or Esc, sounding three short signals
// after each 5-second wait that ends without them (five of those), then ten
// after a 1-second one, and again. "#" removes the window at once; "#" and
// "*" together leave it on the screen. Returns the key that ended the wait
// (Enter or Esc), 0 without a wait.
int WMESS(Native& n, int row, int col, std::string_view text);
int WMESS(Native& n, std::string_view text);

// Choice window: the title, then the lines to choose (";" separated; a
// leading "*" skips the save and restore of the screen). At most 12 lines
// show at a time, with scroll marks; each line has a hot key (the "Esc" in
// it, else its first character 33-127 not taken by an earlier line).
// Returns the chosen line's number counted from 1 over the whole list; 0
// for a text with no lines. Neither the number of lines nor the length of
// the text is limited; a window wider than the screen is cut to it and its
// texts are cut at the frame. The settings of ChoiceSettings (WCASE_X, the
// Esc-means-No flag, the visible maximum) are put back afterwards.
int WCASE(Native& n, int row, int col, std::string_view text);
// Preselects line `line` (1-based) for the next choice window.
void WCASE_X(Native& n, int line);
// Yes/no: the question as the title, "Igen" and "Nem" ("Nem" first when
// `first` is false), Esc answering "Nem". True for "Igen".
bool WCASE_TF(Native& n, int row, int col, bool first, std::string_view question);
// WCASE_TF, then the default colour pair (COLOR_SG without arguments).
bool G_WCASE_TF(Native& n, int row, int col, bool first, std::string_view question);
// "Jól írta be az adatot ?" with "Még javítani kell", "Igen", "Nem"; returns
// 1, 2 or 3 (Esc gives 3).
int JOE_MIN(Native& n, int row, int col);

// Switches the key help on or off; returns the setting.
bool WHELP_SET(Native& n, bool on);

// The key-help pop-up at a place derived from the time of day, with the
// time shown and refreshed each second. Closes after 10 s, on F1, on
// Alt-F10 (which toggles the shadow switch with a short signal), or on any
// other key. The key that closes it is used up: it does not act on the
// field or menu below. The text is KeyHelpText()
// (the choice window's keys), or `text` (code page 852 with markup, ";"
// between lines).
void ShowKeyHelp(Native& n);
void ShowKeyHelp(Native& n, std::string_view text);

// The key-help text, code page 852.
const std::string& KeyHelpText();

// The key help of an entry screen: while the object lives, F1 in the
// console's field reads and light-bar menus (Console::SetKeyHandler) shows
// `text` with ShowKeyHelp, unless the key help is switched off
// (WHELP_SET). The F1 handler it replaced comes back when it ends, so a
// screen opened from another one has its own help until it closes.
// REQUIRES: `n` outlives the object.
class ScreenKeyHelp {
 public:
  ScreenKeyHelp(Native& n, std::string text);
  ~ScreenKeyHelp();
  ScreenKeyHelp(const ScreenKeyHelp&) = delete;
  ScreenKeyHelp& operator=(const ScreenKeyHelp&) = delete;

 private:
  Native& n_;
  screen::Console::KeyHandler previous_;
};

}  // namespace qnb::native
