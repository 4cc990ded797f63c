/*
 * The constructor saves the screen before it draws the menu line and the ABLAK_XQ frame. Browse
 * runs screen::Browse inside that frame, with DBFS_ALAP as the handler and the ending keys in a
 * scoped variable. Close takes the frame down only once. RestoreScreen puts back the screen
 * captured at construction, so it belongs after Close.
 */
#include "foundation/picker_window.h"

#include "data/memvars.h"
#include "data/value.h"
#include "foundation/shell_frame.h"
#include "foundation/workfiles.h"
#include "native/windows.h"
#include "screen/keys.h"

namespace qnb::foundation {

PickerWindow::PickerWindow(Runtime& rt, int top, int left, int height, int width,
                           std::string_view menu, Closing closing)
    : rt_(rt),
      top_(top),
      left_(left),
      height_(height),
      width_(width),
      closing_(closing),
      saved_(rt.con().SaveScreen()) {
  MU_MENU(rt_, menu);
  window_ = ABLAK_XQ(rt_, top_, left_, height_, width_);
}

int PickerWindow::Browse(screen::BrowseSpec spec, std::string_view keys) {
  // The variable holding the ending keys lives in a frame scoped to this one browse, so each call
  // can pass different keys.
  data::MemVars::Frame frame(rt_.vars());
  frame.Declare(kVarBrowseKeys, data::Value::Char(std::string(keys)));
  spec.handler = [this](int mode, int column) { return DBFS_ALAP(rt_, mode, column); };
  data::Engine& db = rt_.db();
  const int area = db.current();
  data::Status s = screen::Browse(rt_.con(), db, top_ + 1, left_ + 1, top_ + height_ - 2,
                                  left_ + width_ - 2, spec);
  // Whatever area the browse or its handler leaves selected, the one selected on entry becomes
  // current again before the key is returned.
  db.Reselect(area);
  return s.ok() ? rt_.con().LastKey() : screen::kKeyEsc;
}

void PickerWindow::Close() {
  if (window_ < 0) return;
  auto clear_lines = [this] {
    MU_MENU(rt_);
    rt_.con().ClearRect(24, 0, 24, 79);
  };
  if (closing_ == Closing::kLinesFirst) clear_lines();
  native::ABLAK_UNDQ(rt_.nat(), window_);
  window_ = -1;
  if (closing_ == Closing::kWindowFirst) clear_lines();
}

void PickerWindow::RestoreScreen() { rt_.con().RestoreScreen(saved_); }

}  // namespace qnb::foundation
