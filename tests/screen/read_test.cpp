// READ with input fields, driven by key scripts.
#include <gtest/gtest.h>

#include "data/codepage.h"
#include "screen/keys.h"
#include "screen/numeric_edit.h"
#include "scripted.h"
#include "support/temp_dir.h"

namespace qnb::screen {
namespace {

using data::Value;
using testing::Ended;
using testing::Scripted;

int32_t Ymd(int y, int m, int d) {
  return data::JdnFromYmd(y, m, d);
}

std::string Show(const Value& v) {
  if (v.is_char()) return "'" + v.str() + "'";
  return v.DebugString();
}

struct FieldCase {
  const char* picture;
  Value start;
  const char* keys;
  Value stored;
  int last_key;
  int cursor_col;  // screen column of the cursor at the last key (field at column 10)
  bool confirm = false;
};

// One field at row 5, column 10; century on.
TEST(Read, OneFieldEditing) {
  const FieldCase cases[] = {
      {"9999", Value::Char("    "), "12{ENTER}", Value::Char("12  "), kKeyEnter, 12},
      // Confirm off: filling the last place leaves the field (and the read).
      {"9999", Value::Char("    "), "1234", Value::Char("1234"), '4', 13},
      {"9999", Value::Char("    "), "1a2{ENTER}", Value::Char("12  "), kKeyEnter, 12},
      {"99", Value::Char("  "), "12{ENTER}", Value::Char("12"), kKeyEnter, 11, true},
      {"@! xxxxxxxx", Value::Char("        "), "abc{ENTER}", Value::Char("ABC     "), kKeyEnter,
       13},
      // @R: literals shown, not stored. Without it they replace the value's byte.
      {"@R 99-99", Value::Char("    "), "1234", Value::Char("1234"), '4', 14},
      {"99.99", Value::Char("     "), "1250", Value::Char("12.50"), '0', 14},
      {"XXXX", Value::Char("abcd"), "zz{ESC}", Value::Char("abcd"), kKeyEsc, 12},
      {"XXXXX", Value::Char("abde "), "{RIGHT}{RIGHT}{INS}c{ENTER}", Value::Char("abcde"),
       kKeyEnter, 13},
      {"XXXXXX", Value::Char("pqrstu"), "{RIGHT}{RIGHT}{DEL}{ENTER}", Value::Char("pqstu "),
       kKeyEnter, 12},
      {"XXXXXX", Value::Char("pqrstu"), "{RIGHT}{RIGHT}{BS}{ENTER}", Value::Char("prstu "),
       kKeyEnter, 11},
      {"XXXXXX", Value::Char("pqrstu"), "{RIGHT}{BS}{BS}{ENTER}", Value::Char("qrstu "), kKeyEnter,
       10},
      {"XXXX", Value::Char("ab  "), "{END}x{ENTER}", Value::Char("abx "), kKeyEnter, 13},
      // @K: the first key clears the field, unless it moves the cursor.
      {"@K XXXX", Value::Char("abcd"), "z{ENTER}", Value::Char("z   "), kKeyEnter, 11},
      {"@K XXXX", Value::Char("abcd"), "{RIGHT}z{ENTER}", Value::Char("azcd"), kKeyEnter, 12},
      {"AAA", Value::Char("   "), "a1b{ENTER}", Value::Char("ab "), kKeyEnter, 12},
      {"NNN", Value::Char("   "), "a-1{ENTER}", Value::Char("a1 "), kKeyEnter, 12},
      {"###", Value::Char("   "), "-1x{ENTER}", Value::Char("-1 "), kKeyEnter, 12},
      {"", Value::Char("   "), "őű{ENTER}", Value::Char("\x8B\xFB "), kKeyEnter, 12},
      // @! shows the whole value upper cased, and stores what it shows.
      {"@!", Value::Char("abc"), "x{ENTER}", Value::Char("XBC"), kKeyEnter, 11},
      // Typed Hungarian letters become capitals in "@!" and "!" places.
      {"@!", Value::Char(std::string(9, ' ')), "kis péter{ENTER}",
       Value::Char(data::Cp("KIS PÉTER")), kKeyEnter, 18, true},
      {"@! XXXXXXXXX", Value::Char(std::string(9, ' ')), "áéíóöőúüű{ENTER}",
       Value::Char(data::Cp("ÁÉÍÓÖŐÚÜŰ")), kKeyEnter, 18, true},
      {"!!!!!!!XX", Value::Char(std::string(9, ' ')), "fő út 1.{ENTER}",
       Value::Char(data::Cp("FŐ ÚT 1. ")), kKeyEnter, 18},
      // A longer template adds places; a shorter one keeps the tail.
      {"XXXX", Value::Char("ab"), "{END}cd", Value::Char("abcd"), 'd', 13},
      {"XX", Value::Char("abcd"), "yz", Value::Char("yzcd"), 'z', 11},
      // Numbers edit through the numeric core: the first key resets to 0.
      {"9999999.99", Value::Num(0), "5{ENTER}", Value::Num(5), kKeyEnter, 11},
      {"999.99", Value::Num(7), ".25{ENTER}", Value::Num(0.25), kKeyEnter, 15, true},
      {"99,999.99", Value::Num(1234.5), "{ENTER}", Value::Num(1234.5), kKeyEnter, 10},
      // A comma is the decimal point, as the Hungarian keypad types it.
      {"99999999.99", Value::Num(0), "1,5{ENTER}", Value::Num(1.5), kKeyEnter, 20},
      {"999,999.99", Value::Num(0), "2,25{ENTER}", Value::Num(2.25), kKeyEnter, 19, true},
      // Like the numeric reader, the value is read from the text up to a blank.
      {"99,999.99", Value::Num(1234.5), "12{RIGHT}3{ENTER}", Value::Num(12), kKeyEnter, 15},
      {"999", Value::Num(42), "7{ESC}", Value::Num(42), kKeyEsc, 11},
      {"", Value::Num(3, 5, 0), "-4{ENTER}", Value::Num(-4), kKeyEnter, 12},
      // Dates (century on): a date that does not exist becomes the empty date.
      {"", Value::Date(data::kEmptyDate), "20240229", Value::Date(Ymd(2024, 2, 29)), '9', 19},
      {"", Value::Date(data::kEmptyDate), "20230230", Value::Date(data::kEmptyDate), '0', 19},
      {"", Value::Date(Ymd(2001, 5, 6)), "{RIGHT}{RIGHT}{RIGHT}{RIGHT}12{ENTER}",
       Value::Date(Ymd(2001, 12, 6)), kKeyEnter, 18},
      {"Y", Value::Logical(false), "y", Value::Logical(true), 'y', 10},
      {"", Value::Logical(true), "x{PGDN}", Value::Logical(true), kKeyPgDn, 10},
      {"L", Value::Logical(true), "f", Value::Logical(false), 'f', 10},
      {"XXX", Value::Char("abc"), "{PGUP}", Value::Char("abc"), kKeyPgUp, 10},
      {"XXX", Value::Char("abc"), "q{CTRL-END}", Value::Char("qbc"), kKeyCtrlW, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("picture \"") + c.picture + "\" start " + Show(c.start) + " keys " +
                 c.keys);
    Scripted s(c.keys);
    s->SetCentury(true);
    s->SetConfirm(c.confirm);
    Value var = c.start;
    s->Get(GetField::Bound(5, 10, &var, c.picture));
    ReadResult r;
    try {
      r = s->Read();
    } catch (const Ended& e) {
      ADD_FAILURE() << "the read waited past the script (exit " << e.code << ")";
      continue;
    }
    EXPECT_EQ(Show(var), Show(c.stored));
    EXPECT_EQ(r.last_key, c.last_key);
    EXPECT_EQ(s->LastKey(), c.last_key);
    EXPECT_EQ(s->col(), c.cursor_col);
    EXPECT_EQ(s->row(), 5);
  }
}

TEST(Read, MovesBetweenFieldsAndEndsOnEnterInTheLast) {
  // Up on the first and Down on the last stay put; Enter on the last ends.
  Scripted s("{UP}a{DOWN}b{UP}c{DOWN}{DOWN}d{DOWN}{ENTER}");
  Value a = Value::Char(" "), b = Value::Char(" "), c = Value::Char(" ");
  s->SetConfirm(true);
  s->Get(GetField::Bound(1, 0, &a, "X"));
  s->Get(GetField::Bound(2, 0, &b, "X"));
  s->Get(GetField::Bound(3, 0, &c, "X"));
  ReadResult r = s->Read();
  EXPECT_EQ(a.str(), "c");
  EXPECT_EQ(b.str(), "b");
  EXPECT_EQ(c.str(), "d");
  EXPECT_EQ(r.last_key, kKeyEnter);
  EXPECT_TRUE(r.updated);
  EXPECT_EQ(s->pending_gets(), 0u);
}

TEST(Read, ValidationKeepsTheCursorAndLetsUpThrough) {
  // The second field accepts only "ok" but always lets Up (key 5) through.
  Scripted s("{ENTER}no{ENTER}{UP}{ENTER}{CTRL-END}ok{ENTER}");
  s->SetConfirm(true);
  Value a = Value::Char("x"), b = Value::Char("  ");
  int calls = 0;
  Console* con = s.console.get();
  s->Get(GetField::Bound(1, 0, &a, "X"));
  s->Get(GetField::Bound(2, 0, &b, "XX", [&] {
    ++calls;
    return con->LastKey() == kKeyUp || b.str() == "ok";
  }));
  ReadResult r = s->Read();
  EXPECT_EQ(b.str(), "ok");
  EXPECT_EQ(r.last_key, kKeyEnter);
  // Enter on "no" (refused), Up (let through), Ctrl-End on "no" (refused:
  // the read does not end), Enter on "ok".
  EXPECT_EQ(calls, 4);
}

TEST(Read, PgDnEndsAfterTheCurrentFieldsValidationOnly) {
  Scripted s("a{PGDN}");
  s->SetConfirm(true);
  Value a = Value::Char(" "), b = Value::Char(" ");
  bool later_validated = false;
  s->Get(GetField::Bound(1, 0, &a, "X", [] { return true; }));
  s->Get(GetField::Bound(2, 0, &b, "X", [&] {
    later_validated = true;
    return true;
  }));
  ReadResult r = s->Read();
  EXPECT_EQ(a.str(), "a");
  EXPECT_EQ(r.last_key, kKeyPgDn);
  EXPECT_FALSE(later_validated);
}

TEST(Read, EscKeepsWhatWasLeftAndTheOldValueOfTheCurrentField) {
  // The second field is refused once (so its value was stored), then Esc
  // puts back the value it had when the cursor entered it.
  Scripted s("a{ENTER}b{ENTER}{ESC}");
  s->SetConfirm(true);
  Value a = Value::Char(" "), b = Value::Char("z");
  s->Get(GetField::Bound(1, 0, &a, "X"));
  s->Get(GetField::Bound(2, 0, &b, "X", [] { return false; }));
  ReadResult r = s->Read();
  EXPECT_EQ(a.str(), "a");
  EXPECT_EQ(b.str(), "z");
  EXPECT_EQ(r.last_key, kKeyEsc);
  EXPECT_EQ(s->screen().At(2, 0).ch, 'z');
}

TEST(Read, ValidationThatChangesTheVariableIsShown) {
  // A picker-like validator fills the field and refuses once.
  Scripted s("1{ENTER}{ENTER}");
  s->SetConfirm(true);
  Value code = Value::Char("    ");
  int calls = 0;
  s->Get(GetField::Bound(1, 0, &code, "9999", [&] {
    if (++calls == 1) {
      code = Value::Char("0042");
      return false;
    }
    return true;
  }));
  s->Read();
  EXPECT_EQ(code.str(), "0042");
  EXPECT_EQ(s->screen().RowText(1).substr(0, 4), "0042");
}

// A key with a handler runs it in place of its own effect, wherever READ
// waits, and the field goes on where it was; a removed handler gives the
// key back its effect.
TEST(Read, KeyHandlerRunsInsteadOfTheKeyAndTheFieldGoesOn) {
  Scripted s("a{F1}b{ENTER}c{F1}{ESC}");
  s->SetConfirm(true);
  Value a = Value::Char("  "), b = Value::Char("  ");
  std::vector<std::string> seen;  // the field's text at each handler call
  Console* con = s.console.get();
  EXPECT_FALSE(s->SetKeyHandler(kKeyF1, [&] {
    seen.push_back(con->screen().RowText(1).substr(0, 2) + "|" +
                   con->screen().RowText(2).substr(0, 2));
    con->SayText(con->row(), 0, "##");  // over the field: the read shows it again
  }));
  s->Get(GetField::Bound(1, 0, &a, "XX"));
  s->Get(GetField::Bound(2, 0, &b, "XX"));
  ReadResult r = s->Read();
  EXPECT_EQ(a.str(), "ab");
  EXPECT_EQ(b.str(), "  ") << "Esc puts back the field being edited";
  EXPECT_EQ(r.last_key, kKeyEsc);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "a |  ");
  EXPECT_EQ(seen[1], "ab|c ");
  EXPECT_EQ(s->screen().RowText(1).substr(0, 2), "ab");
  EXPECT_EQ(s->screen().RowText(2).substr(0, 2), "  ");

  // Without a handler F1 is an ordinary key of the field (it types nothing).
  EXPECT_TRUE(s->SetKeyHandler(kKeyF1, {}));
  Scripted t("x{F1}{ENTER}");
  int calls = 0;
  t->SetKeyHandler(KeyF(2), [&] { ++calls; });
  Value x = Value::Char("  ");
  t->Get(GetField::Bound(1, 0, &x, "XX"));
  t->Read();
  EXPECT_EQ(x.str(), "x ");
  EXPECT_EQ(calls, 0);
}

TEST(Read, HiddenFieldShowsBlanksOnScreenAndInTheLog) {
  qnb::testing::TempDir dir;
  std::string log = dir.File("screen.log");
  Scripted s("titok{ENTER}", log);
  s->SetConfirm(true);
  Value pw = Value::Char("        ");
  GetField f = GetField::Bound(3, 20, &pw, "@! xxxxxxxx");
  f.hidden = true;
  s->Get(f);
  s->Read();
  EXPECT_EQ(pw.str(), "TITOK   ");
  EXPECT_EQ(s->screen().RowText(3).substr(20, 8), "        ");
  try {
    s->WaitKey();
  } catch (const Ended& e) {
    EXPECT_EQ(e.code, 99);
  }
  std::string text = qnb::testing::ReadFileBytes(log);
  EXPECT_NE(text.find("=== screen"), std::string::npos);
  EXPECT_EQ(text.find("TITOK"), std::string::npos);
  EXPECT_EQ(text.find("tit"), std::string::npos);
}

TEST(Read, FieldsShowInUnselectedAndEditedColours) {
  Scripted s("{ENTER}");
  ASSERT_TRUE(s->SetColour("W/N,W+/B,,,GR/N").ok());
  Value a = Value::Char("ab");
  uint8_t while_edited = 0;
  Console* con = s.console.get();
  s->Get(GetField::Bound(0, 0, &a, "XX", [&] {
    while_edited = con->screen().At(0, 0).attr;
    return true;
  }));
  EXPECT_EQ(s->screen().At(0, 0).attr, 0x06);
  s->Read();
  EXPECT_EQ(while_edited, 0x1F);
  EXPECT_EQ(s->screen().At(0, 0).attr, 0x06);
}

// The numeric core on its own, as the numeric reader uses it.
TEST(NumericEditCore, GetnumEdgeCases) {
  {
    auto core = NumericEditCore::ForGetnum("9999999.99", 0);
    EXPECT_EQ(core.text(), "      0.00");
    EXPECT_EQ(core.Key('7'), EditResult::kHandled);
    EXPECT_EQ(core.text(), "7     0.00");
    EXPECT_EQ(core.value(), 7);
    core.Reformat();
    EXPECT_EQ(core.text(), "      7.00");
  }
  {
    auto core = NumericEditCore::ForGetnum("9999999.99", 12);
    core.Key('.');
    EXPECT_EQ(core.cursor(), 8);
    core.Key('2');
    core.Key('5');
    EXPECT_DOUBLE_EQ(core.value(), 0.25);
    EXPECT_EQ(core.text(), "      0.25");
  }
  {
    // Movement clears the first-key flag: digits then overwrite in place.
    auto core = NumericEditCore::ForGetnum("9999", 1234);
    core.Key(kKeyRight);
    core.Key(kKeyLeft);
    core.Key('9');
    EXPECT_EQ(core.text(), "9234");
    EXPECT_EQ(core.value(), 9234);
    // The cursor never leaves the field; typing on the last place fills it.
    core.Key(kKeyEnd);
    EXPECT_EQ(core.Key('1'), EditResult::kFilled);
    EXPECT_EQ(core.cursor(), 3);
    EXPECT_EQ(core.Key('x'), EditResult::kIgnored);
    EXPECT_EQ(core.Key(kKeyEnter), EditResult::kNotMine);
  }
  {
    // Only the length and the point of a GETNUM picture count.
    auto core = NumericEditCore::ForGetnum("XX,XX.X", 3.5);
    EXPECT_EQ(core.width(), 7);
    EXPECT_EQ(core.decimals(), 1);
    EXPECT_EQ(core.text(), "    3.5");
  }
}

}  // namespace
}  // namespace qnb::screen
