// Key script parsing and the script key source's timing rules.
#include "screen/key_script.h"

#include <gtest/gtest.h>

#include "screen/keys.h"

namespace qnb::screen {
namespace {

// Key codes are written in decimal, waits as W plus the milliseconds, and untils as U[label], each
// followed by @line:column of where the item starts; for example, "{WAIT 250}" at the start of the
// text gives "W250@1:1".
std::string Describe(const std::vector<ScriptItem>& items) {
  std::string out;
  for (const auto& it : items) {
    if (!out.empty()) out += " ";
    switch (it.kind) {
      case ScriptItem::Kind::kKey:
        out += std::to_string(it.key);
        break;
      case ScriptItem::Kind::kWait:
        out += "W" + std::to_string(it.wait_ms);
        break;
      case ScriptItem::Kind::kUntil:
        out += "U[" + it.label + "]";
        break;
    }
    out += "@" + std::to_string(it.line) + ":" + std::to_string(it.col);
  }
  return out;
}

// Columns count characters, not bytes. In "ő{# comment }x}ű" the comment spans columns 2 to 13, so
// x lands at 14; "\r\n" ends one line, a lone '}' is key 125, and key names ignore case.
TEST(KeyScript, GoodScripts) {
  struct Case {
    const char* text;
    const char* items;
  } cases[] = {
      {"ab", "97@1:1 98@1:2"},
      {"a\r\nb\n", "97@1:1 98@2:1"},
      {"{ENTER}{esc}", "13@1:1 27@1:8"},
      {"{F1}{F2}{F10}{ALT-F10}", "28@1:1 -1@1:5 -9@1:9 -39@1:14"},
      {"{CTRL-HOME}{SHIFT-TAB}{INS}{ALT-C}{ALT-D}", "29@1:1 271@1:12 22@1:23 302@1:28 288@1:35"},
      {"{LBRACE}}", "123@1:1 125@1:9"},
      {"ő{# comment }x}ű", "139@1:1 120@1:14 125@1:15 251@1:16"},
      {"{WAIT 250}{ wait 0 }", "W250@1:1 W0@1:11"},
      {"{UNTIL Kész van}x", "U[Kész van]@1:1 120@1:17"},
      {"", ""},
  };
  for (const auto& c : cases) {
    // The second argument is the file name that error messages report.
    auto r = ParseKeyScript(c.text, "k.txt");
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().ToString();
    EXPECT_EQ(Describe(*r), c.items) << c.text;
  }
}

// An error points at the opening brace of the faulty item, even when the missing '}' lies past a
// line break.
TEST(KeyScript, BadScriptsNameFileLineAndColumn) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"ab\n  {ENTR}", "k.txt:2:3: unknown key name {ENTR}"},
      {"x{ENTER", "k.txt:1:2: '{' without '}'"},
      {"{ENTER\n}", "k.txt:1:1: '{' without '}'"},
      {"{WAIT}", "k.txt:1:1: {WAIT n} needs a number"},
      {"{WAIT -5}", "k.txt:1:1: {WAIT n} needs a number"},
      {"{WAIT 1x}", "k.txt:1:1: {WAIT n} needs a number"},
      {"{UNTIL}", "k.txt:1:1: {UNTIL} needs a text"},
      {"é€", "k.txt:1:2: character \"€\" has no code page 852 byte"},
      {"a\xC3", "k.txt:1:2: malformed UTF-8"},
      {"{}", "k.txt:1:1: unknown key name {}"},
  };
  for (const auto& c : cases) {
    auto r = ParseKeyScript(c.text, "k.txt");
    ASSERT_FALSE(r.ok()) << c.text;
    // rfind at position 0 is a prefix test, so a message may carry further text after the expected
    // part.
    EXPECT_EQ(r.error().message.rfind(c.message, 0), 0u)
        << c.text << " gave: " << r.error().message;
  }
}

TEST(KeyScript, MissingFileIsAnError) {
  auto r = LoadKeyScript("/nonexistent/keys.txt");
  ASSERT_FALSE(r.ok());
  // A load failure records the path it tried in the error's file field.
  EXPECT_EQ(r.error().file, "/nonexistent/keys.txt");
}

// Times passed to Next are in seconds and only advance the fake clock. A 1-second wait polled with
// 0.3 times out at 0.3, a zero poll leaves the clock there, and a 5-second poll sleeps the
// remaining 0.7 and returns 'x' at 1.0.
TEST(ScriptKeySource, WaitLetsTimePassAndTimedWaitsTimeOut) {
  FakeClock clock;
  // Dereferencing the parse result assumes the script text is valid.
  ScriptKeySource src(*ParseKeyScript("{WAIT 1000}x", "k"), clock);
  double t0 = clock.Now();
  // A timed wait shorter than the rest of the {WAIT} times out after its own time.
  EXPECT_EQ(src.Next(0.3).kind, KeyEvent::Kind::kTimeout);
  EXPECT_NEAR(clock.Now() - t0, 0.3, 1e-9);
  // A look never sleeps.
  EXPECT_EQ(src.Next(0).kind, KeyEvent::Kind::kTimeout);
  EXPECT_NEAR(clock.Now() - t0, 0.3, 1e-9);
  // A longer wait sleeps the rest and takes the next key at once.
  KeyEvent ev = src.Next(5);
  EXPECT_EQ(ev.kind, KeyEvent::Kind::kKey);
  EXPECT_EQ(ev.key, 'x');
  EXPECT_NEAR(clock.Now() - t0, 1.0, 1e-9);
  // Once the last item has been given, every further Next reports kExhausted.
  EXPECT_EQ(src.Next(5).kind, KeyEvent::Kind::kExhausted);
  EXPECT_TRUE(src.exhausted());
}

TEST(ScriptKeySource, UntilWaitsForTheScreen) {
  FakeClock clock;
  // The third argument is the limit for an {UNTIL}, in seconds.
  ScriptKeySource src(*ParseKeyScript("{UNTIL kész}y", "k"), clock, 30);
  bool shown = false;
  // The predicate receives the label as code page 852 bytes, not as UTF-8.
  src.Attach({}, [&](std::string_view text) { return shown && text == "k\x82sz"; });
  EXPECT_EQ(src.Next(0.5).kind, KeyEvent::Kind::kTimeout);
  shown = true;
  KeyEvent ev = src.Next(0.5);
  // The checkpoint hands back the label in its script spelling, and the key after it comes on the
  // next call.
  EXPECT_EQ(ev.kind, KeyEvent::Kind::kCheckpoint);
  EXPECT_EQ(ev.label, "kész");
  EXPECT_EQ(src.Next(0.5).key, 'y');
}

TEST(ScriptKeySource, UntilGivesUpAfterItsLimitOrOnAnUntimedWait) {
  FakeClock clock;
  ScriptKeySource timed(*ParseKeyScript("{UNTIL never}", "k"), clock, 2);
  timed.Attach({}, [](std::string_view) { return false; });
  int timeouts = 0;
  KeyEvent ev;
  while ((ev = timed.Next(0.5)).kind == KeyEvent::Kind::kTimeout) ++timeouts;
  EXPECT_EQ(ev.kind, KeyEvent::Kind::kUntilTimedOut);
  // With a 2-second limit and 0.5 seconds per call, four calls time out and the fifth reports
  // kUntilTimedOut.
  EXPECT_EQ(timeouts, 4);

  ScriptKeySource untimed(*ParseKeyScript("{UNTIL never}", "k"), clock, 2);
  untimed.Attach({}, [](std::string_view) { return false; });
  // A negative time means an untimed wait; here an unmet {UNTIL} gives up on the first call
  // instead of blocking.
  EXPECT_EQ(untimed.Next(-1).kind, KeyEvent::Kind::kUntilTimedOut);
}

}  // namespace
}  // namespace qnb::screen
