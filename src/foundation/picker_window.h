// The picker window of the browses from which the operator chooses a record
// (the article, bar code and buyer browses, the search result lists): the
// screen saved, a menu line, a framed window, and the current table browsed
// inside the frame until ENTER, ESC or one of the caller's keys, as often as
// the caller asks; then the window taken down and the screen put back.
//
//   PickerWindow picker(rt, top, left, height, width, menu, Closing::...);
//   for (;;) { int key = picker.Browse(spec, ".A.a."); ... }
//   picker.Close();
//   ... the tables' orders given back ...
//   picker.RestoreScreen();
//
// None of it fails: what the browse cannot do ends it with ESC.
#pragma once

#include <string>
#include <string_view>

#include "foundation/runtime.h"
#include "screen/browse.h"

namespace qnb::foundation {

class PickerWindow {
 public:
  // The order in which Close() takes down what the window put up. Closing
  // the window puts back the cursor it found when it opened (after the menu
  // line); clearing row 24 leaves the cursor at the start of row 24. So the
  // cursor ends where the last of the two leaves it.
  enum class Closing {
    kLinesFirst,   // menu line and row 24 cleared, then the window closed
    kWindowFirst,  // the window closed, then menu line and row 24 cleared
  };

  // Saves the screen, shows `menu` (MU_MENU markup, code page 852) on the
  // menu line and opens a framed window (ABLAK_XQ) at `top`, `left` of
  // `height` x `width`; the browses run inside its frame.
  PickerWindow(Runtime& rt, int top, int left, int height, int width, std::string_view menu,
               Closing closing);
  PickerWindow(const PickerWindow&) = delete;
  PickerWindow& operator=(const PickerWindow&) = delete;

  // Browses the current work area inside the frame from its current record,
  // with DBFS_ALAP as the handler ending on ENTER, ESC and `keys` (the
  // DBFS_ALAP key set, e.g. ".A.a."; spec.handler is replaced). Returns the
  // last key, ESC when the browse could not run. The area browsed is the
  // selected one again afterwards.
  int Browse(screen::BrowseSpec spec, std::string_view keys);

  // Takes the window down and clears the menu line (MU_MENU without a text)
  // and row 24, in the order chosen at construction. Once: later calls do
  // nothing.
  void Close();
  // Puts back the screen saved when the window opened.
  void RestoreScreen();

 private:
  Runtime& rt_;
  int top_, left_, height_, width_;
  Closing closing_;
  std::string saved_;  // the screen before the window
  int window_ = -1;    // the ABLAK_XQ window, -1 once closed
};

}  // namespace qnb::foundation
