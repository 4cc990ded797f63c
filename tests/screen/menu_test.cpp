// MENU TO: the light-bar menu, driven by key scripts.
#include <gtest/gtest.h>

#include "screen/keys.h"
#include "scripted.h"
#include "support/cp852.h"

namespace qnb::screen {
namespace {

using qnb::testing::Cp;
using testing::Ended;
using testing::Scripted;

struct MenuCase {
  int start;
  bool wrap;
  const char* keys;
  int choice;
};

TEST(Menu, Choices) {
  const MenuCase cases[] = {
      {1, false, "{ENTER}", 1},
      {1, false, "{DOWN}{ENTER}", 2},
      {1, false, "{RIGHT}{RIGHT}{LEFT}{ENTER}", 2},
      {4, false, "{DOWN}{ENTER}", 4},
      {4, true, "{DOWN}{ENTER}", 1},
      {1, true, "{UP}{ENTER}", 4},
      {1, false, "{UP}{ENTER}", 1},
      {2, false, "{END}{ENTER}", 4},
      {3, false, "{HOME}{PGDN}", 1},
      // Out of range starts on the first prompt.
      {0, false, "{ENTER}", 1},
      {9, false, "{ENTER}", 1},
      {2, false, "{ESC}", 0},
      // First letter, case ignored, the first prompt with it wins.
      {1, false, "k", 3},
      {1, false, "K", 3},
      {1, false, "m", 2},
      // Not a prompt's initial: ignored.
      {1, false, "z{DOWN}{ENTER}", 2},
      // Alt-C neither ends nor chooses.
      {1, false, "{ALT-C}{ALT-D}{ENTER}", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("start ") + std::to_string(c.start) + " wrap " +
                 (c.wrap ? "on" : "off") + " keys " + c.keys);
    Scripted s(c.keys);
    s->SetWrap(c.wrap);
    s->Prompt(10, 5, Cp(" Felvitel "));
    s->Prompt(10, 20, Cp(" Módosítás "));
    s->Prompt(10, 35, Cp(" Könyvelés "));
    s->Prompt(10, 50, Cp(" Kilépés "));
    try {
      EXPECT_EQ(s->MenuTo(c.start), c.choice);
    } catch (const Ended& e) {
      ADD_FAILURE() << "the menu waited past the script (exit " << e.code << ")";
    }
  }
}

TEST(Menu, HungarianInitialsMatchEitherCase) {
  Scripted s("ö");
  s->Prompt(1, 0, Cp("Ára"));
  s->Prompt(2, 0, Cp("Összes"));
  EXPECT_EQ(s->MenuTo(1), 2);
}

TEST(Menu, StuffedKeyIsReadByTheMenu) {
  // No script keys at all: the menu must take the stuffed "F".
  Scripted s("");
  s->StuffText("F");
  s->Prompt(10, 5, "Felvitel");
  s->Prompt(10, 20, "Kilepes");
  EXPECT_EQ(s->MenuTo(2), 1);
  EXPECT_EQ(s->LastKey(), 'F');
}

TEST(Menu, HighlightAndMessages) {
  Scripted s("{DOWN}{WAIT 1}{ENTER}");
  s->SetMessageRow(24, false);
  s->Prompt(3, 0, "Egy", "Az elso uzenet hosszu");
  s->Prompt(4, 0, "Ketto", "Masodik");
  s->Prompt(5, 0, "Harom");
  EXPECT_EQ(s->MenuTo(1), 2);
  // The chosen prompt stays highlighted, the others are plain.
  EXPECT_EQ(s->screen().At(4, 0).attr, 0x70);
  EXPECT_EQ(s->screen().At(3, 0).attr, 0x07);
  // The shorter message replaced the longer one completely.
  EXPECT_EQ(s->screen().RowText(24), "Masodik" + std::string(73, ' '));
}

// A handled key does not move or choose; the menu goes on afterwards.
TEST(Menu, KeyHandlerRunsAndTheMenuGoesOn) {
  Scripted s("{DOWN}{F1}{F1}{ENTER}");
  int calls = 0;
  s->SetKeyHandler(kKeyF1, [&] { ++calls; });
  s->Prompt(1, 0, "Egy");
  s->Prompt(2, 0, "Ketto");
  s->Prompt(3, 0, "Harom");
  EXPECT_EQ(s->MenuTo(1), 2);
  EXPECT_EQ(calls, 2);
}

TEST(Menu, NoPromptsGivesZeroWithoutWaiting) {
  Scripted s("");
  EXPECT_EQ(s->MenuTo(1), 0);
}

}  // namespace
}  // namespace qnb::screen
