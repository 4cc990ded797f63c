// Key buffer, LASTKEY, the screen log and the plain output services.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "data/codepage.h"
#include "screen/keys.h"
#include "scripted.h"
#include "support/cp852.h"
#include "support/temp_dir.h"

namespace qnb::screen {
namespace {

using data::Value;
using qnb::testing::Cp;
using qnb::testing::ReadFileBytes;
using qnb::testing::TempDir;
using testing::Ended;
using testing::ExitCode;
using testing::Scripted;

TEST(KeyBuffer, StuffedKeysComeBeforeScriptKeysAndEmptyingKeepsTheScript) {
  Scripted s("ab");
  s->StuffText("xy");
  EXPECT_EQ(s->WaitKey(), 'x');
  // Stuffing again empties the buffer first: "y" is gone.
  s->Stuff({kKeyEnter});
  EXPECT_EQ(s->WaitKey(), kKeyEnter);
  s->StuffText("z");
  s->ClearTypeahead();  // drops "z" but never a script key
  EXPECT_EQ(s->WaitKey(), 'a');
  s->PushBack('q');
  EXPECT_EQ(s->WaitKey(0.5), 'q');
  EXPECT_EQ(s->WaitKey(0.5), 'b');  // a timed wait takes the next script key at once
  EXPECT_EQ(s->LastKey(), 'b');
}

TEST(KeyBuffer, TimeOutsAndLastKey) {
  Scripted s("a{WAIT 2000}b");
  EXPECT_EQ(s->WaitKey(), 'a');
  double t0 = s.clock.Now();
  EXPECT_EQ(s->Inkey(), 0);  // a look finds nothing and leaves LASTKEY alone
  EXPECT_EQ(s->LastKey(), 'a');
  EXPECT_EQ(s->WaitKey(0.5), 0);  // a timed wait that times out sets LASTKEY to 0
  EXPECT_EQ(s->LastKey(), 0);
  EXPECT_NEAR(s.clock.Now() - t0, 0.5, 1e-9);
  EXPECT_EQ(s->WaitKey(), 'b');
  EXPECT_NEAR(s.clock.Now() - t0, 2.0, 1e-9);
  // Exhausted: a wait ends the program with 99 at once; looks return 0 for
  // a while, then end it too (a busy loop must not spin for ever).
  EXPECT_EQ(s->Inkey(), 0);
  EXPECT_EQ(ExitCode([&] { s->WaitKey(0.1); }), 99);
  Scripted busy("");
  int looks = 0;
  EXPECT_EQ(ExitCode([&] {
              while (busy->Inkey() == 0) {
                ++looks;
                busy.clock.Sleep(0.5);
              }
            }),
            99);
  EXPECT_EQ(looks, 20);
}

// The pause of a retry loop lets time pass and reads no key: the keys
// after it are read by the waits after it, in order; a {WAIT} is counted
// down and an {UNTIL} passed on the way; LASTKEY stays; an exhausted script
// or an {UNTIL} not met in time ends the run as a wait does.
TEST(KeyBuffer, PauseReadsNoKey) {
  Scripted s("a{WAIT 1000}b{UNTIL Kész}c");
  EXPECT_EQ(s->WaitKey(), 'a');
  const double t0 = s.clock.Now();
  s->Pause(0.5);  // into the {WAIT}
  EXPECT_NEAR(s.clock.Now() - t0, 0.5, 1e-9);
  s->Pause(2.0);  // the rest of the {WAIT}, then "b" stays
  EXPECT_NEAR(s.clock.Now() - t0, 2.5, 1e-9);
  EXPECT_EQ(s->LastKey(), 'a');
  EXPECT_EQ(s->WaitKey(), 'b');
  s->SayText(0, 0, Cp("Kész"));
  s->Pause(0.5);  // passes the {UNTIL}; "c" stays
  EXPECT_EQ(s->WaitKey(0.1), 'c');
  EXPECT_EQ(ExitCode([&] { s->Pause(0.5); }), 99);

  Scripted until("{UNTIL never shown}x");
  EXPECT_EQ(ExitCode([&] {
              for (;;) until->Pause(0.5);
            }),
            98);

  // Stuffed and pushed-back keys stay too.
  Scripted pushed("b");
  pushed->PushBack('a');
  pushed->Pause(1.0);
  EXPECT_EQ(pushed->WaitKey(), 'a');
  EXPECT_EQ(pushed->WaitKey(), 'b');
}

TEST(KeyBuffer, UntilNotMetEndsWith98) {
  Scripted s("{UNTIL never shown}");
  EXPECT_EQ(ExitCode([&] { s->WaitKey(); }), 98);
}

TEST(KeyBuffer, EndHooksRunAtQuitNewestFirst) {
  Scripted s("");
  std::string order;
  s->AddEndHook([&] { order += "1"; });
  s->AddEndHook([&] { order += "2"; });
  EXPECT_EQ(ExitCode([&] { s->End(5); }), 5);
  EXPECT_EQ(order, "21");
  EXPECT_EQ(s->screen().RowText(0).substr(0, 4), "O.K.");
}

// The log rules: a snapshot when a wait hands over a key and the screen
// changed, none on time-out, a forced one at {UNTIL} and at exit.
TEST(ScreenLog, SnapshotsFollowTheRules) {
  TempDir dir;
  std::string log = dir.File("screen.log");
  Scripted s("a{WAIT 500}b{UNTIL Kész}c", log);
  s->SayText(0, 0, Cp("Első"));
  EXPECT_EQ(s->WaitKey(), 'a');   // 1: the screen differs from nothing
  EXPECT_EQ(s->WaitKey(0.1), 0);  // time-out: nothing
  EXPECT_EQ(s->WaitKey(), 'b');   // same screen: nothing
  s->SayText(1, 0, Cp("Kész"));
  EXPECT_EQ(s->WaitKey(), 'c');  // 2: forced by {UNTIL}; then the same screen: nothing
  s->SetPos(7, 9);
  EXPECT_EQ(ExitCode([&] { s->WaitKey(); }), 99);  // 3: at exit
  std::string text = ReadFileBytes(log);
  std::istringstream in(text);
  std::vector<std::string> headers;
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.rfind("===", 0) == 0) {
      headers.push_back(line);
    } else {
      ++rows;
      // 80 characters of UTF-8 each.
      size_t pos = 0, chars = 0;
      char32_t ch;
      while (pos < line.size()) {
        ASSERT_TRUE(data::DecodeUtf8(line, &pos, &ch));
        ++chars;
      }
      EXPECT_EQ(chars, 80u) << line;
    }
  }
  ASSERT_EQ(headers.size(), 3u) << text;
  EXPECT_EQ(headers[0], "=== screen 1 cursor 0,4");
  EXPECT_EQ(headers[1], "=== screen 2 cursor 1,4 {UNTIL Kész}");
  EXPECT_EQ(headers[2], "=== screen 3 cursor 7,9");
  EXPECT_EQ(rows, 75);
  EXPECT_NE(text.find("Első" + std::string(76, ' ') + "\n"), std::string::npos);
}

TEST(ScreenLog, FormatWithGlyphsAndAttributes) {
  Screen sc;
  sc.PutText(0, 0, std::string("\x10\x18\xCD") + Cp("ő"), 0x1F);
  sc.SetCursor(2, 3);
  std::string text = ScreenLog::Format(sc, 4, true, "");
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "=== screen 4 cursor 2,3");
  std::getline(in, line);
  EXPECT_EQ(line, "►↑═ő" + std::string(76, ' '));
  for (int r = 1; r < 25; ++r) std::getline(in, line);
  std::getline(in, line);  // the first attribute row
  EXPECT_EQ(
      line, "1F1F1F1F" + [] {
        std::string s;
        for (int i = 0; i < 76; ++i) s += "07";
        return s;
      }());
  int attr_rows = 1;
  while (std::getline(in, line)) {
    EXPECT_EQ(line.size(), 160u);
    ++attr_rows;
  }
  EXPECT_EQ(attr_rows, 25);
}

TEST(Output, SayWithPicturesAndCursor) {
  Scripted s("");
  s->Say(2, 70, Value::Char("03000042"), "@R 99999999");
  EXPECT_EQ(s->screen().RowText(2).substr(70), "03000042  ");
  EXPECT_EQ(s->col(), 78);
  // Cut at the right edge, never past the buffer.
  s->Say(3, 75, Value::Char("abcdefghij"));
  EXPECT_EQ(s->screen().RowText(3).substr(75), "abcde");
  s->Say(24, 79, Value::Char("xyz"));
  s->Say(25, 0, Value::Char("outside"));
  s->Say(-1, -3, Value::Char("abcd"));
  EXPECT_EQ(s->screen().At(24, 79).ch, 'x');
  // Printer sink while the device is the printer.
  std::string printed;
  s->SetPrinterSink([&](int r, int c, std::string_view t) {
    printed += std::to_string(r) + "," + std::to_string(c) + ":" + std::string(t);
  });
  s->SetDevicePrinter(true);
  s->Say(4, 2, Value::Num(12.5, 8, 2));
  EXPECT_EQ(printed, "4,2:   12.50");
  EXPECT_EQ(s->screen().RowText(4), std::string(80, ' '));
}

TEST(Output, ClearBoxSaveAndRestore) {
  Scripted s("");
  ASSERT_TRUE(s->SetColour("W+/B").ok());
  s->Clear();
  EXPECT_EQ(s->screen().At(12, 40).attr, 0x1F);
  std::string saved = s->SaveScreen();
  EXPECT_EQ(saved.size(), 4000u);
  s->Box(1, 2, 4, 10, Cp("╔═╗║╝═╚║░"));
  EXPECT_EQ(s->screen().RowText(1).substr(2, 9), Cp("╔═══════╗"));
  EXPECT_EQ(s->screen().RowText(2).substr(2, 9), Cp("║░░░░░░░║"));
  EXPECT_EQ(s->screen().RowText(4).substr(2, 9), Cp("╚═══════╝"));
  s->ClearFrom(3, 5);
  EXPECT_EQ(s->screen().RowText(3).substr(2, 9), Cp("║░░      "));
  EXPECT_EQ(s->screen().RowText(4).substr(2, 9), Cp("╚══      "));
  s->ClearToEol(1, 4);
  EXPECT_EQ(s->screen().RowText(1).substr(2, 9), Cp("╔═       "));
  s->RestoreScreen(saved);
  EXPECT_EQ(s->SaveScreen(), saved);
  // A short or odd text restores what it covers and nothing more.
  s->RestoreScreen(
      std::string("A\x4E"
                  "B",
                  3));
  EXPECT_EQ(s->screen().At(0, 0).ch, 'A');
  EXPECT_EQ(s->screen().At(0, 0).attr, 0x4E);
  EXPECT_EQ(s->screen().At(0, 1).ch, ' ');
}

TEST(Output, ConsoleLinesScrollAndGoToTheAlternateFile) {
  TempDir dir;
  Scripted s("");
  ASSERT_TRUE(s->SetAlternateFile(dir.File("alt.txt")).ok());
  s->SetAlternate(true);
  s->SetPos(23, 0);
  s->QOut("first");
  s->QOut("second");
  s->QQOut(" more");
  EXPECT_EQ(s->screen().RowText(23).substr(0, 5), "first");
  EXPECT_EQ(s->screen().RowText(24).substr(0, 11), "second more");
  s->SetConsoleOutput(false);
  s->QOut("hidden");
  EXPECT_EQ(s->screen().RowText(24).substr(0, 11), "second more");
  ASSERT_TRUE(s->SetAlternateFile("").ok());
  EXPECT_EQ(ReadFileBytes(dir.File("alt.txt")), "\r\nfirst\r\nsecond more\r\nhidden");
}

TEST(Output, PrinterOutputTrailerAndFailedWrites) {
  TempDir dir;
  Scripted s("");
  // The printer gets console lines while printer output is on; a failed
  // write comes again, marked, when the handler says so.
  std::vector<std::pair<std::string, bool>> sent;
  int fail_next = 1;
  s->SetPrinterTarget([&](std::string_view bytes, bool again) -> data::Status {
    sent.push_back({std::string(bytes), again});
    if (fail_next-- > 0) return data::MakeError(data::ErrorKind::kIo, "paper out");
    return data::Status::Ok();
  });
  std::vector<std::string> errors;
  s->SetOutputErrorHandler([&](const data::Error& e) {
    errors.push_back(e.message);
    return errors.size() < 2;  // retry once, then drop
  });
  s->QOut("dropped");  // printer output is off
  s->SetPrinterOutput(true);
  s->QOut("line");
  s->QQOut("more");
  EXPECT_EQ(sent, (std::vector<std::pair<std::string, bool>>{
                      {"\r\nline", false}, {"\r\nline", true}, {"more", false}}));
  EXPECT_EQ(errors, std::vector<std::string>{"paper out"});

  // The alternate file gets its trailer whatever the switch; a file that
  // refuses writes goes to the handler.
  ASSERT_TRUE(s->SetAlternateFile(dir.File("alt.prn")).ok());
  s->SetAlternate(true);
  s->QOut("a");
  s->SetAlternate(false);
  s->QOut("not in the file");
  s->CloseAlternateFile("\x1a");
  EXPECT_FALSE(s->alternate_open());
  EXPECT_EQ(ReadFileBytes(dir.File("alt.prn")), "\r\na\x1a");
  if (s->SetAlternateFile("/dev/full").ok()) {
    s->SetPrinterOutput(false);
    s->SetAlternate(true);
    s->QQOut("x");
    EXPECT_EQ(errors.size(), 2u) << "a full disk reaches the handler";
    s->CloseAlternateFile("");
  }
  EXPECT_FALSE(s->SetAlternateFile(dir.File("missing/alt.prn")).ok());
  EXPECT_FALSE(s->alternate_open());
}

TEST(Output, CursorShapeFollowsInsertMode) {
  Scripted s("");
  EXPECT_EQ(s->screen().cursor_shape(), CursorShape::kNormal);
  s->SetInsertMode(true);
  EXPECT_EQ(s->screen().cursor_shape(), CursorShape::kBlock);
  s->SetCursorOn(false);
  EXPECT_EQ(s->screen().cursor_shape(), CursorShape::kHidden);
  s->SetCursorOn(true);
  EXPECT_EQ(s->screen().cursor_shape(), CursorShape::kBlock);
  EXPECT_GT(s->FreeMemoryKb(), 0);
  EXPECT_LE(s->FreeMemoryKb(), 999);
}

TEST(ScreenBuffer, TracksOnlyChangedCells) {
  Screen sc;
  sc.ClearDirty();
  sc.PutText(3, 5, "ab", 0x07);
  sc.Put(3, 5, 'x', 0x07);
  sc.Put(4, 0, ' ', 0x07);  // unchanged: no mark
  EXPECT_TRUE(sc.dirty(3, 5));
  EXPECT_TRUE(sc.dirty(3, 6));
  EXPECT_FALSE(sc.row_dirty(4));
  HeadlessDisplay d;
  d.Flush(sc);
  EXPECT_EQ(d.counters().cells, 2u);
  EXPECT_FALSE(sc.any_dirty());
}

}  // namespace
}  // namespace qnb::screen
