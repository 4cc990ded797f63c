#include "foundation/messages.h"

#include <gtest/gtest.h>

#include "data/codepage.h"
#include "native/native_rig.h"
#include "support/runtime_rig.h"

namespace qnb::foundation {
namespace {

using native::testing::Cp;

// The frame shown while the message waits for its Enter.
screen::Screen Shown(const std::function<void(Runtime&)>& show) {
  qnb::testing::RuntimeRig rig("{ENTER}", native::testing::NativeSetup());
  show(rig.r());
  EXPECT_FALSE(rig.display->frames.empty());
  return rig.display->frames.empty() ? rig.screen() : rig.display->frames.front();
}

// A literal of the source and the same text in code page 852 show the same
// bytes: neither function converts what the other one takes.
TEST(Messages, EachTakesItsOwnEncoding) {
  const char* text = " Nemlétező áru! ";
  screen::Screen utf8 = Shown([&](Runtime& rt) { MessageUtf8(rt, text); });
  screen::Screen cp852 = Shown([&](Runtime& rt) { MessageCp852(rt, Cp(text)); });
  EXPECT_TRUE(utf8.Shows(Cp(text)));
  EXPECT_TRUE(cp852.Shows(Cp(text)));
  EXPECT_EQ(utf8.Save(), cp852.Save());

  // At a place: the window's top left corner at row 18, column 40.
  screen::Screen placed = Shown([&](Runtime& rt) { MessageUtf8(rt, 18, 40, text); });
  const size_t at = placed.RowText(19).find(Cp(text));
  ASSERT_NE(at, std::string::npos);
  EXPECT_GT(at, 40u);
  EXPECT_LT(at, 45u);
}

}  // namespace
}  // namespace qnb::foundation
