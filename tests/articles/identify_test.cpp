// The identification of a typed article text, the article browse with its
// searches and the bar-code browse, on a small installation.
#include "articles/identify.h"

#include <gtest/gtest.h>

#include <deque>

#include "identify_rig.h"
#include "screen/keys.h"

namespace qnb::articles {
namespace {

using testing::Cp;
using testing::IdentRig;

// Where the tables stand before every case: ARUTOR on B200 in name order,
// VONAL on 88888 in bar-code order, work area 1 selected.
constexpr int kArticleStartOrder = 2;
// Every case checks that ARUTOR and VONAL are back in these two orders afterwards, so any routine
// that changes an order for its own search must put it back before returning.
constexpr int kBarCodeStartOrder = 1;

// VONAL first: moving it moves ARUTOR through the relation.
void PlaceStart(IdentRig& rig) {
  rig.Place("VONAL", "VONALKOD", "88888", kBarCodeStartOrder);
  // The relation from 88888 looks for article X999, which ARUTOR lacks, so ARUTOR is placed on
  // B200 in a separate step after VONAL has moved.
  rig.Place("ARUTOR", "ARUKOD", "B200", kArticleStartOrder);
}

// A message window's text shown at row, col (its frame one cell up-left).
bool ShowedAt(IdentRig& rig, const std::string& utf8, int row, int col) {
  const screen::Screen* f = rig.FrameShowing(utf8);
  // find returns the first match on the row, so the check fails if an earlier copy of the text
  // stands on that row, even when another copy starts at col.
  return f != nullptr && f->RowText(row).find(Cp(utf8)) == size_t(col);
}

// Runs BAZON_ELL once per case with the typed text and scripted keys, then checks the result,
// where both tables stand, that both orders are unchanged, and that the caller's area 3 is
// selected again. For example, "1234" is both an article code and the start of bar code
// 4000000000001, and it resolves at once to that article and bar code without any browse. "5990"
// only begins bar codes, so it opens the bar-code browse.
TEST(Identify, DecisionTree) {
  struct Case {
    const char* what;
    const char* text;
    const char* keys;
    bool result;
    const char* article;   // ARUKOD afterwards; nullptr: where it stood
    const char* bar_code;  // VONALKOD afterwards ("" past the end); nullptr: where it stood
    const char* shown;     // UTF-8 a frame showed; "" none checked
  };
  const Case cases[] = {
      {"a 14-character bar code at once", "59901234567890", "", true, "A100", "59901234567890",
       ""},
      {"8 characters beginning a bar code: the bar-code browse", "59901234", "{ENTER}", true,
       "A101", "599012345678", "VONALKÓD"},
      {"the bar-code browse, moved down", " 59901234 ", "{DOWN}{ENTER}", true, "A100",
       "59901234567890", "CSAVAR ANYA M6"},
      {"the bar-code browse left with ESC", "59901234", "{DOWN}{ESC}", false, nullptr, nullptr,
       ""},
      {"a whole short bar code", "12345", "", true, "A102", "12345", ""},
      {"4 characters: a bar-code beginning and an article code", "1234", "", true, "1234",
       "4000000000001", ""},
      {"4 characters beginning a bar code, no article", "5990", "{ENTER}", true, "A101",
       "599012345678", "VONALKÓD"},
      {"4 characters beginning a bar code, ESC", "5990", "{ESC}", false, nullptr, nullptr, ""},
      {"an article code", "A101", "", true, "A101", "599012345678", ""},
      {"an article without bar codes", "B200", "", true, "B200", "", ""},
      {"a code beginning: the article browse on the first", "A10", "{ENTER}", true, "A100",
       "59901234567890", "TERMÉK AZ"},
      {"the article browse, moved down", "A10", "{DOWN}{DOWN}{ENTER}", true, "A102", "12345",
       "MEGNEVEZÉS"},
      {"the article browse left with ESC", "A10", "{DOWN}{ESC}", false, nullptr, nullptr, ""},
      {"nothing matches", "ZZZ", "", false, nullptr, nullptr, ""},
      {"a bar code of a missing article", "88888", "", false, nullptr, nullptr, ""},
      {"empty: the article table from the first", "", "1{ENTER}", true, "120001", "", ""},
      {"empty: the article table, ESC", "", "1{DOWN}{ESC}", false, nullptr, nullptr, ""},
      {"empty: the bar codes in code order", "", "2{ENTER}", true, "1234", "4000000000001", ""},
      {"empty: no search", "", "{ESC}", false, nullptr, nullptr, "Hol akar keresgélni?"},
  };
  // The tables are made once, by the constructor. Each Start gives a fresh console with that
  // case's keys, and PlaceStart resets both tables, so no case depends on where an earlier case
  // left them.
  IdentRig rig;
  for (const Case& c : cases) {
    rig.Start(c.keys);
    PlaceStart(rig);
    data::Engine& db = rig.db();
    // Area 3 stands in for the caller's own area; BAZON_ELL must select it again before it
    // returns.
    ASSERT_TRUE(db.Select(3).ok());
    // Starts as the opposite of the expected value, so a run that never assigns it fails the
    // check.
    bool result = !c.result;
    rig.Run(c.what, [&] { result = BAZON_ELL(rig.r(), c.text, 4, 0, 19, 80); });
    EXPECT_EQ(result, c.result) << c.what;
    // A null expectation means the table never moved: ARUTOR stays on B200 and VONAL on 88888,
    // where PlaceStart put them.
    EXPECT_EQ(rig.Field("ARUTOR", "ARUKOD"), c.article ? c.article : "B200") << c.what;
    EXPECT_EQ(rig.Field("VONAL", "VONALKOD"), c.bar_code ? c.bar_code : "88888") << c.what;
    EXPECT_EQ(rig.Table("ARUTOR").order(), kArticleStartOrder) << c.what;
    EXPECT_EQ(rig.Table("VONAL").order(), kBarCodeStartOrder) << c.what;
    EXPECT_EQ(db.current(), 3) << c.what << ": the caller's area";
    // An empty shown string means no frame is checked for that case.
    if (*c.shown) {
      EXPECT_TRUE(rig.Showed(c.shown)) << c.what << ": " << c.shown;
    }
    // A case with no keys must finish without reading the keyboard, so it may not have drawn any
    // frame at all.
    if (std::string(c.keys).empty()) {
      EXPECT_TRUE(rig.base().frames().empty()) << c.what << ": nothing is shown";
    }
  }
}

// With ESC pressed before the call, "ZZZ" gives true, whereas in DecisionTree the same text with
// no keys gives false. ARUTOR does not move.
TEST(Identify, EscAlreadyPressedAcceptsAtOnce) {
  IdentRig rig;
  rig.Start("{ESC}");
  PlaceStart(rig);
  rig.base().PressFirstKey();
  EXPECT_TRUE(BAZON_ELL(rig.r(), "ZZZ", 4, 0, 19, 80));
  EXPECT_EQ(rig.Field("ARUTOR", "ARUKOD"), "B200");
}

// Text made only of blanks behaves like empty text and offers the choice window. The "1" chooses
// the article table, and ESC leaves its browse, so the call returns false.
TEST(Identify, EmptyTextChoiceAndBrowseScreens) {
  IdentRig rig;
  rig.Start("1{ESC}");
  PlaceStart(rig);
  rig.Run("choice", [&] { EXPECT_FALSE(BAZON_ELL(rig.r(), "   ", 4, 0, 19, 80)); });
  const screen::Screen* choice = rig.FrameShowing(" Hol akar keresgélni? ");
  ASSERT_NE(choice, nullptr);
  EXPECT_TRUE(choice->Shows(Cp("1 - TERMÉK TÖRZSBEN")));
  EXPECT_TRUE(choice->Shows(Cp("2 - VONALKÓDBAN")));
  EXPECT_TRUE(choice->Shows(Cp("Esc - Nem kell keresni")));
  const screen::Screen* browse = rig.FrameShowing("CSAVAR KICSI");
  ASSERT_NE(browse, nullptr);
  EXPECT_NE(browse->RowText(23).find(Cp("Keresés folytatása")), std::string::npos);
  EXPECT_NE(browse->RowText(5).find(Cp("TERMÉK AZ")), std::string::npos);
  EXPECT_NE(browse->RowText(5).find(Cp("MEGNEVEZÉS")), std::string::npos);
  EXPECT_NE(browse->RowText(5).find(Cp("CSOPORT")), std::string::npos);
  // The first data row: the code, then the name cut at 45 characters.
  EXPECT_EQ(browse->RowText(7).substr(1, 6), "120001");
  // Row 23 held the browse's footer, so a blank row after the call shows that the screen was put
  // back.
  EXPECT_EQ(rig.base().screen().RowText(23), std::string(80, ' ')) << "screen restored";
}

// Runs MEGMUT_ARU from B200 in code order with `keys`, A_KERES faked.
struct BrowseRun {
  bool ok = true;
  // The console's last key after the browse: 13 for ENTER and 27 for ESC in the cases below.
  int last_key = 0;
  std::string article;
  // ARUTOR's order after the browse; RunArticleBrowse enters with order 1, so the tests expect 1.
  int order = 0;
};

std::deque<std::string> g_collected;         // what the fake A_KERES returns, in turn
std::vector<std::vector<std::string>> g_asked;  // the names it was given
const screen::Screen* g_screen = nullptr;       // the screen it looks at when called
bool g_notice_framed = false;                    // the notice was in its frame then

// Clears only the queue and the record of calls; g_screen is set again by every RunArticleBrowse,
// and g_notice_framed is overwritten on each call of the fake.
void ResetFakeCollection() {
  g_collected.clear();
  g_asked.clear();
}

// The fake goes into the runtime's hook; every Start makes a new runtime.
void InstallFakeCollection(foundation::Runtime& rt) {
  // The fake records the three names trimmed, notes whether the notice is on screen in its frame
  // at the moment of the call, and returns the next queued code. Once the queue is empty it
  // returns 20 blanks, which the browse takes as nothing chosen.
  rt.State<IdentifyHooks>().collection_search =
      [](foundation::Runtime&, std::string_view first, std::string_view second,
         std::string_view third) -> std::string {
    std::vector<std::string> names;
    for (std::string_view v : {first, second, third}) names.push_back(data::RTrim(std::string(v)));
    g_asked.push_back(names);
    // The notice counts as framed only if its text starts at column 32 of row 12 and the frame
    // corners stand at 10,30 and 14,48.
    g_notice_framed = g_screen != nullptr &&
                      g_screen->RowText(12).find(Cp(" Gyüjtögetek ! ")) == 32 &&
                      native::testing::Cells(*g_screen, 10, 30, 1) == "┌" &&
                      native::testing::Cells(*g_screen, 14, 48, 1) == "┘";
    std::string code = g_collected.empty() ? std::string(20, ' ') : g_collected.front();
    if (!g_collected.empty()) g_collected.pop_front();
    return code;
  };
}

BrowseRun RunArticleBrowse(IdentRig& rig, const std::string& keys) {
  rig.Start(keys);
  // The hook is set after Start, because Start makes a new runtime and a hook set earlier would be
  // lost.
  InstallFakeCollection(rig.r());
  // Points the fake at the live screen, so that it sees the screen as it is during the call and
  // not only afterwards.
  g_screen = &rig.base().screen();
  PlaceStart(rig);
  // PlaceStart leaves ARUTOR in order 2; the browse is entered in order 1, and each case checks
  // that order 1 comes back.
  rig.Place("ARUTOR", "ARUKOD", "B200", 1);
  BrowseRun out;
  rig.Run(keys, [&] { MEGMUT_ARU(rig.r(), 4, 0, 19, 80); });
  out.last_key = rig.r().con().LastKey();
  out.article = rig.Field("ARUTOR", "ARUKOD");
  out.order = rig.Table("ARUTOR").order();
  EXPECT_EQ(rig.db().current(), 1) << keys << ": the caller's area";
  return out;
}

// K opens the search dialog and the next character picks the mode. The text, its ENTER and a final
// ENTER then leave the browse on the record found. In failed cases, ESC closes the message and
// ENTER leaves the browse still on B200. For mode 3 not found the second ESC ends the browse
// itself, so the last key is 27.
TEST(ArticleBrowse, Searches) {
  struct Case {
    const char* what;
    const char* keys;
    int last_key;
    const char* article;
    const char* shown;  // UTF-8, "" none checked
  };
  const Case cases[] = {
      {"mode 1", "K1a101{ENTER}{ENTER}", 13, "A101", "Termék: "},
      {"mode 1 not found, asked again", "K1zzz{ENTER}{ENTER}{ESC}{ENTER}", 13, "B200",
       " Nemlétező árukód! "},
      {"mode 2", "K212345{ENTER}{ENTER}", 13, "A102", "Vonalkód: "},
      {"mode 2 no bar code", "K2777{ENTER}{ENTER}{ESC}{ENTER}", 13, "B200",
       " Nemlétező vonalkód! "},
      {"mode 2 bar code without article", "K288888{ENTER}{ENTER}{ESC}{ENTER}", 13, "B200",
       " Nemlétező áru! "},
      {"mode 3", "K3csavar m{ENTER}{ENTER}", 13, "1234", "Megnev: "},
      {"mode 3 not found", "K3zz{ENTER}{ENTER}{ESC}{ESC}", 27, "B200",
       " Nemlétező megnevezés ! "},
      {"mode 6", "K68205{ENTER}{ENTER}", 13, "A101", "VTSZ       : "},
      {"mode 6 not found", "K69999{ENTER}{ENTER}{ESC}{ENTER}", 13, "B200", " Nemlétező VTSZ ! "},
      {"mode 7 by the SZJ number", "K72511{ENTER}{ENTER}", 13, "A100", "SZJ szám   : "},
      {"mode 7 not found", "K79{ENTER}{ENTER}{ESC}{ENTER}", 13, "B200", " Nemlétező SZJ szám ! "},
      {"mode 8", "K8gy-101{ENTER}{ENTER}", 13, "A101", "Gyártókód : "},
      {"mode 8 not found", "K8x{ENTER}{ENTER}{ESC}{ENTER}", 13, "B200",
       " Nemlétező gyártókód ! "},
      {"mode 9", "K9screw{ENTER}{ENTER}", 13, "A101", "Idegen név : "},
      {"mode 9 not found", "K9x{ENTER}{ENTER}{ESC}{ENTER}", 13, "B200",
       " Nemlétező idegen név ! "},
      {"dialog left with ESC", "K{ESC}{ENTER}", 13, "B200", "Résznév szerinti válogatás"},
      {"mode left with ESC", "K1{ESC}{ENTER}", 13, "B200", ""},
      {"mode 4 without names", "K4{ENTER}{ENTER}{ENTER}{ENTER}{ESC}{ENTER}", 13, "B200",
       " Nem adott meg részneveket ! "},
      {"mode 4 finds nothing", "K4zz{ENTER}{ENTER}{ENTER}{ENTER}{ESC}{ENTER}", 13, "B200",
       " Nemlétező áru! "},
      {"F before any search does nothing", "F{ENTER}", 13, "B200", ""},
      {"mode 5 unknown group", "K599{ENTER}m6{ENTER}{ENTER}{ENTER}{ENTER}{ESC}{ENTER}", 13,
       "B200", " Nemlétező termék csoport! "},
      {"mode 5 group asked until given", "K5{ENTER}x{ENTER}{ESC}{ENTER}", 13, "B200",
       "Termék cs.: "},
  };
  IdentRig rig;
  for (const Case& c : cases) {
    BrowseRun r = RunArticleBrowse(rig, c.keys);
    EXPECT_EQ(r.last_key, c.last_key) << c.what;
    EXPECT_EQ(r.article, c.article) << c.what;
    EXPECT_EQ(r.order, 1) << c.what << ": the order on entry";
    std::string shown = c.shown;
    if (shown.empty()) continue;
    // A leading blank marks a message window, which must start exactly at row 19, column 41. Any
    // other text only needs to appear in some frame.
    if (shown[0] == ' ')
      EXPECT_TRUE(ShowedAt(rig, shown, 19, 41)) << c.what << ": " << shown << " at 18,40";
    else
      EXPECT_TRUE(rig.Showed(shown)) << c.what << ": " << shown;
  }
}

// Mode 4 with CSAVAR and M6 matches A100, 1234 and 130001 in name order. Each F waits on the
// screen for the next match before continuing, and the browse ends on the last match.
TEST(ArticleBrowse, PartNamesContinueToTheEnd) {
  IdentRig rig;
  // CSAVAR and M6 in name order: A100, 1234, 130001. The fourth F finds
  // nothing, the fifth is not a search any more.
  BrowseRun r = RunArticleBrowse(
      rig, "K4csavar{ENTER}m6{ENTER}{ENTER}{UNTIL CSAVAR ANYA M6}F{UNTIL CSAVAR M6 HOSSZÚ}F"
           "{UNTIL CSAVAR NAGY M6}F{UNTIL Nincs több}{ENTER}F{ENTER}");
  EXPECT_EQ(r.last_key, 13);
  EXPECT_EQ(r.article, "130001");
  // The notice stays under the message: row 19 + 1, column 1 + 1.
  const screen::Screen* f = rig.FrameShowing(" Nincs több ilyen tétel!");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->RowText(20).find(Cp(" Keresés folytatása")), 2u);
  EXPECT_TRUE(rig.Showed("Résznév1: "));
  EXPECT_TRUE(rig.Showed("       3: "));

  // A mode 4 search that finds nothing must still leave the search notice on row 20 under its
  // message.
  RunArticleBrowse(rig, "K4zz{ENTER}{ENTER}{ENTER}{ENTER}{ESC}{ENTER}");
  f = rig.FrameShowing(" Nemlétező áru! ");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->RowText(20).find(Cp(" Keresés")), 2u) << "the search notice";
}

// Each F moves to the next match of the last search. Once the matches are used up, further F keys
// leave the browse on the last one, 130001.
TEST(ArticleBrowse, ContinueStepsThroughMatches) {
  struct Case {
    const char* keys;
    const char* article;
  };
  const Case cases[] = {
      {"K4csavar{ENTER}m6{ENTER}{ENTER}{ENTER}", "A100"},
      {"K4csavar{ENTER}m6{ENTER}{ENTER}F{ENTER}", "1234"},
      {"K4csavar{ENTER}m6{ENTER}{ENTER}FF{ENTER}", "130001"},
      {"K4csavar{ENTER}m6{ENTER}{ENTER}FFF{ENTER}F{ENTER}", "130001"},
      // K clears the continuation: F after a dialog left with ESC is idle.
      {"K4csavar{ENTER}m6{ENTER}{ENTER}K{ESC}F{ENTER}", "A100"},
      // Mode 5 in group 12: only 1234 has M6 there (A100 and 130001 are
      // outside the group).
      {"K512{ENTER}m6{ENTER}{ENTER}{ENTER}{ENTER}", "1234"},
      {"K512{ENTER}m6{ENTER}{ENTER}{ENTER}F{ENTER}{ENTER}", "1234"},
      {"K513{ENTER}csavar{ENTER}{ENTER}{ENTER}{ENTER}", "130001"},
  };
  IdentRig rig;
  for (const Case& c : cases) {
    BrowseRun r = RunArticleBrowse(rig, c.keys);
    EXPECT_EQ(r.article, c.article) << c.keys;
    EXPECT_EQ(r.last_key, 13) << c.keys;
  }
  // Group 12 has a single M6 match, so the first F already reports that there are no more.
  RunArticleBrowse(rig, "K512{ENTER}m6{ENTER}{ENTER}{ENTER}F{ENTER}{ENTER}");
  EXPECT_TRUE(rig.Showed(" Nincs több ilyen tétel!"));
}

// Mode 0 hands up to three names to the collection hook. The first reply is blank, so the names
// are cleared and asked again, and the second reply, A101, is chosen. The third name, given as
// blanks, reaches the hook as "".
TEST(ArticleBrowse, CollectionSearch) {
  IdentRig rig;
  ResetFakeCollection();
  g_collected = {std::string(20, ' '), "A101"};
  // Nothing chosen: the names cleared and asked again.
  BrowseRun r = RunArticleBrowse(rig, "K0csa{ENTER}m{ENTER}{ENTER}x{ENTER}{ENTER}{ENTER}{ENTER}");
  EXPECT_EQ(r.article, "A101");
  ASSERT_EQ(g_asked.size(), 2u);
  EXPECT_EQ(g_asked[0], (std::vector<std::string>{"csa", "m", ""}));
  EXPECT_EQ(g_asked[1], (std::vector<std::string>{"x", "", ""}));
  EXPECT_TRUE(g_notice_framed);
  EXPECT_FALSE(rig.base().screen().Shows(Cp(" Gyüjtögetek ! "))) << "screen restored";

  // X999 is not in ARUTOR, so the chosen code is refused with a message and the browse ends on
  // B200.
  g_collected = {"X999"};
  r = RunArticleBrowse(rig, "K0x{ENTER}{ENTER}{ENTER}{ENTER}{ESC}{ENTER}");
  EXPECT_EQ(r.article, "B200");
  EXPECT_TRUE(ShowedAt(rig, " Nemlétező TERMÉK AZ ! ", 19, 41));
}

// MEGMUT_VON runs with VONAL's area 2 selected. A opens the key choice, and 1 or 2 picks the key.
// A "$" prefix marks an input label, which is checked at row 18, column 15 inside the window with
// corners 17,12 and 19,72.
TEST(BarCodeBrowse, KeySearch) {
  struct Case {
    const char* what;
    const char* keys;
    int last_key;
    const char* bar_code;
    const char* article;
    const char* shown;  // UTF-8, "" none checked
  };
  const Case cases[] = {
      {"enter where it stands", "{ENTER}", 13, "88888", "", "VONALKÓD"},
      {"by bar code", "A212345{ENTER}{ENTER}", 13, "12345", "A102", "$VONALKÓD.:"},
      {"by code and bar code", "A1A101{ENTER}{ENTER}", 13, "599012345678", "A101",
       "$TERMÉK AZ+VONALKÓD.:"},
      {"by bar code, not found", "A2777{ENTER}{ENTER}{ESC}", 27, "88888", "",
       " Nem létező Vonalkód !"},
      {"by code, not found", "A1ZZ{ENTER}{ENTER}{ESC}", 27, "88888", "",
       " Nem létező TERMÉK AZ+Vonalkód !"},
      {"key choice left", "A{ESC}{ENTER}", 13, "88888", "", "KERESÉSI KULCSOK"},
      {"input left", "A2{ESC}{ENTER}", 13, "88888", "", ""},
  };
  IdentRig rig;
  for (const Case& c : cases) {
    rig.Start(c.keys);
    PlaceStart(rig);
    // ARUTOR is placed on B200 in order 1, and each case expects order 1 back after the browse.
    rig.Place("ARUTOR", "ARUKOD", "B200", 1);
    ASSERT_TRUE(rig.db().Select(2).ok());
    rig.Run(c.what, [&] { MEGMUT_VON(rig.r(), 4, 0, 19, 80); });
    EXPECT_EQ(rig.r().con().LastKey(), c.last_key) << c.what;
    // When VONAL ends on 88888, the relation finds no X999, so ARUTOR is past its end and Field
    // gives "".
    EXPECT_EQ(rig.Field("VONAL", "VONALKOD"), c.bar_code) << c.what;
    EXPECT_EQ(rig.Field("ARUTOR", "ARUKOD"), c.article) << c.what << ": through the relation";
    EXPECT_EQ(rig.Table("VONAL").order(), kBarCodeStartOrder) << c.what;
    EXPECT_EQ(rig.Table("ARUTOR").order(), 1) << c.what;
    EXPECT_EQ(rig.db().current(), 2) << c.what;
    std::string shown = c.shown;
    if (shown.empty()) continue;
    if (shown[0] == '$') {
      // The label in the input window 17,12,3,61 at 18,15.
      const screen::Screen* f = rig.FrameShowing(shown.substr(1));
      ASSERT_NE(f, nullptr) << c.what;
      EXPECT_EQ(f->RowText(18).find(Cp(shown.substr(1))), 15u) << c.what;
      EXPECT_EQ(native::testing::Cells(*f, 17, 12, 1), "┌") << c.what;
      EXPECT_EQ(native::testing::Cells(*f, 19, 72, 1), "┘") << c.what;
    } else {
      EXPECT_TRUE(rig.Showed(shown)) << c.what << ": " << shown;
    }
  }
}

// Each bar-code row shows the name of its related article: A100, A101 and A102 all appear. ENTER
// on the first row leaves ARUTOR on A100, in the order the test placed it in.
TEST(BarCodeBrowse, ShowsTheArticleName) {
  IdentRig rig;
  rig.Start("{ENTER}");
  PlaceStart(rig);
  rig.Place("ARUTOR", "ARUKOD", "A102", 2);  // the relation needs code order: set for the browse
  rig.Place("VONAL", "VONALKOD", "59901234567890", 1);
  rig.Run("names", [&] { MEGMUT_VON(rig.r(), 4, 0, 19, 80); });
  const screen::Screen* f = rig.FrameShowing("CSAVAR ANYA M6");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->Shows(Cp("CSAVARHÚZÓ")));
  EXPECT_TRUE(f->Shows(Cp("SZÖG")));
  EXPECT_EQ(rig.Table("ARUTOR").order(), 2);
  EXPECT_EQ(rig.Field("ARUTOR", "ARUKOD"), "A100");
}

// Calls the routines through the global registry once RegisterIdentifyRoutines has run. UTAN_MOZGA
// with "1234" puts VONAL on that article's bar code and keeps VONAL's order. B200 has no bar code,
// so VONAL ends past its end and ARUTOR is sought again on B200.
TEST(Identify, UtanMozgaAndRegistry) {
  IdentRig rig;
  rig.Start("");
  PlaceStart(rig);
  RegisterIdentifyRoutines(rig.r());
  std::vector<data::Value> args = {data::Value::Char("1234"), data::Value::Logical(true)};
  ASSERT_TRUE(data::RoutineRegistry::Global().Call("UTAN_MOZGA", args).ok());
  EXPECT_EQ(rig.Field("VONAL", "VONALKOD"), "4000000000001");
  EXPECT_EQ(rig.Field("ARUTOR", "ARUKOD"), "1234");
  EXPECT_EQ(rig.Table("VONAL").order(), kBarCodeStartOrder);
  args = {data::Value::Char("B200"), data::Value::Logical(true)};
  ASSERT_TRUE(data::RoutineRegistry::Global().Call("UTAN_MOZGA", args).ok());
  EXPECT_TRUE(rig.Table("VONAL").eof());
  EXPECT_EQ(rig.Field("ARUTOR", "ARUKOD"), "B200") << "sought again";

  // BAZON_ELL through the registry takes the text, four numbers and a logical, and returns a
  // logical value.
  args = {data::Value::Char("A101"), data::Value::Num(4), data::Value::Num(0),
          data::Value::Num(19), data::Value::Num(80), data::Value::Logical(false)};
  auto r = data::RoutineRegistry::Global().Call("BAZON_ELL", args);
  ASSERT_TRUE(r.ok()) << r.error().ToString();
  EXPECT_TRUE(r->logical());
  EXPECT_EQ(rig.Field("ARUTOR", "ARUKOD"), "A101");
  for (const char* name : {"MEGMUT_ARU", "MEGMUT_VON", "BOX_IR"})
    EXPECT_NE(data::RoutineRegistry::Global().Find(name), nullptr) << name;
}

// BOX_IR(12, 64) draws a double-line box whose lower-right corner is 12,64 and whose upper-left
// corner is 8,33, with a blank inside at 10,40.
TEST(Identify, SearchBox) {
  IdentRig rig;
  rig.Start("");
  BOX_IR(rig.r(), 12, 64);
  EXPECT_EQ(native::testing::Cells(rig.base().screen(), 8, 33, 1), "╔");
  EXPECT_EQ(native::testing::Cells(rig.base().screen(), 12, 64, 1), "╝");
  EXPECT_EQ(native::testing::Cells(rig.base().screen(), 10, 40, 1), " ");
}

}  // namespace
}  // namespace qnb::articles
