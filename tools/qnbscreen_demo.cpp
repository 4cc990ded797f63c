// A screen-only demo of the text screen services: frames, accented letters,
// PC glyphs, an input form, a light-bar menu and the key codes of the keys
// pressed. Runs on the terminal, or
// headless with QNB_KEYS (and QNB_SCREEN_LOG) like the program itself.
//
//   qnbscreen_demo            exit code 0 after the last key, 97 for a key
//                             script it refuses, 2 when no console starts
#include <cstdio>
#include <string>

#include "data/codepage.h"
#include "screen/console.h"
#include "screen/keys.h"

namespace {

// Source texts are UTF-8; the screen takes code page 852.
using qnb::data::Cp;
using qnb::data::Value;
using qnb::screen::Console;
using qnb::screen::GetField;

}  // namespace

int main() {
  bool script_refused = false;
  auto made = Console::FromEnvironment(&script_refused);
  if (!made.ok()) {
    std::fprintf(stderr, "qnbscreen_demo: %s\n", made.error().ToString().c_str());
    return script_refused ? qnb::screen::kExitScriptRefused : 2;
  }
  Console& con = **made;
  con.SetCentury(true);
  con.SetConfirm(true);
  (void)con.SetColour("W+/B,N/W");
  con.Clear();
  con.Box(0, 0, 24, 79, Cp("╔═╗║╝═╚║"));
  con.Box(3, 2, 11, 77, Cp("┌─┐│┘─└│"));
  con.SayText(1, 25, Cp("Árvíztűrő tükörfúrógép - ŐŰ őű"));
  con.SayText(2, 25, std::string("\x10 \x11 \x12 \x18 \x19 \x1d  ") + Cp("░▒▓█ ■"));

  Value name = Value::Char(std::string(20, ' '));
  Value amount = Value::Num(1234.5, 9, 2);
  Value when = Value::Date(qnb::data::JdnFromYmd(2024, 3, 9));
  con.SayText(5, 4, Cp("Név.......:"));
  con.Get(GetField::Bound(5, 16, &name, "@! XXXXXXXXXXXXXXXXXXXX"));
  con.SayText(6, 4, Cp("Összeg....:"));
  con.Get(GetField::Bound(6, 16, &amount, "99,999.99"));
  con.SayText(7, 4, Cp("Dátum.....:"));
  con.Get(GetField::Bound(7, 16, &when));
  con.Read();

  con.SetMessageRow(23, true);
  con.SetWrap(true);
  con.Prompt(13, 5, Cp(" Felvitel "), Cp("Új számla felvitele"));
  con.Prompt(13, 20, Cp(" Módosítás "), Cp("A fej módosítása"));
  con.Prompt(13, 36, Cp(" Könyvelés "), Cp("A számla könyvelése"));
  con.Prompt(13, 52, Cp(" Kilépés "), Cp("Vissza a menübe"));
  int choice = con.MenuTo(1);

  con.SayText(15, 4, Cp("Választás: ") + std::to_string(choice));
  con.SayText(16, 4, Cp("Név: ") + name.str());
  con.Say(17, 4, amount, "99,999.99");
  con.Say(18, 4, when);
  // Key codes as the program sees them, until Esc.
  con.SayText(20, 4, Cp("Billentyűk (Esc: vége)"));
  for (int key; (key = con.WaitKey()) != qnb::screen::kKeyEsc;) {
    con.SayText(21, 4, Cp("Kód: [") + std::to_string(key) + "]     ");
  }
  con.End(0);
}
