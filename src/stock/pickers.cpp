/*
 * Checks a code against the KOD dictionary and, when the code is missing, lets the user pick one
 * in a browse limited to that dictionary's rows. It also runs the buyer browse over PARTNER with a
 * keyed search, and the browse of the item work table. Each routine saves what it disturbs and
 * gives it back before returning: the work area through AreaGuard, the screen or window, the
 * colour, and for the buyer browse also the filter, index order and record. KOD is opened for each
 * check and closed on every path out. The choice is reported through the out parameters, or by the
 * row the table is left on and the last key.
 */
#include "stock/pickers.h"

#include <vector>

#include "data/codepage.h"
#include "data/memvars.h"
#include "foundation/errors.h"
#include "foundation/fields.h"
#include "foundation/input.h"
#include "foundation/netuse.h"
#include "foundation/picker_window.h"
#include "foundation/shell_frame.h"
#include "foundation/table_place.h"
#include "foundation/vars.h"
#include "foundation/workfiles.h"
#include "native/dialogs.h"
#include "native/markup.h"
#include "native/windows.h"
#include "screen/browse.h"
#include "screen/keys.h"

namespace qnb::stock {

using data::Cp;
using data::Value;
using foundation::AreaGuard;
using foundation::AssignVar;
using foundation::FieldText;
using foundation::kDoubleFrameUtf8;
using foundation::kInputColour;
using foundation::Runtime;
using foundation::VarText;
using foundation::VarValue;

namespace {

// VI_NETUSE with the open chain switched on for this one open; OK_USE keeps
// the value it had before.
bool OpenShared(Runtime& rt, std::string_view table, std::string_view indexes,
                std::string_view alias) {
  // OK_USE is put back only when it held a logical before. When it was missing or of another type,
  // it stays true after the call.
  Value before = VarValue(rt, "OK_USE");
  AssignVar(rt, "OK_USE", Value::Logical(true));
  bool ok = foundation::VI_NETUSE(rt, "?", "", 10000, table, indexes, alias);
  if (before.is_logical()) AssignVar(rt, "OK_USE", before);
  return ok;
}

}  // namespace

bool TableFileExists(Runtime& rt, std::string_view name) {
  // Resolves the host path of the .dbf that VI_PATHDBF places. A failed lookup gives false, so
  // callers can skip the open instead of raising an error.
  return rt.db().HostPath(foundation::VI_PATHDBF(rt, name), ".dbf", false).ok();
}

void DictionaryCheck(Runtime& rt, std::string_view dict, std::string_view prefix,
                     std::string_view subject, std::string& code, std::string& name, bool& valid,
                     const DictionaryLook& look) {
  // Reselects the caller's work area on every return below. By then KOD has already been closed by
  // close().
  AreaGuard guard(rt);
  data::Engine& db = rt.db();
  // The existence test comes first, so a missing KOD.DBF only shows look.open_failed. After a
  // successful open, KOD is the current area.
  if (!TableFileExists(rt, "KOD") || !OpenShared(rt, "KOD", "=KOD1", "AL_KOD")) {
    native::WMESS(rt.nat(), look.open_failed);
    valid = false;
    return;
  }
  const int kod_area = db.current();
  // Length of the code proper inside the four-character KOD. A prefix "0" leaves 3, so KOD "0123"
  // yields "123"; a prefix of four or more characters leaves 0.
  const size_t proper = prefix.size() < 4 ? 4 - prefix.size() : 0;

  auto close = [&] { foundation::VI_CLOSE(rt, kod_area); };
  // Example: dict "02", prefix "000" and code "2" give "020002". A hit ends the check without
  // showing the picker.
  std::string key = std::string(dict) + std::string(prefix) + code;
  if (db.Seek(Value::Char(key)).ok() && db.cur().found()) {
    name = FieldText(rt, "MEGNEVEZES");
    valid = true;
    close();
    return;
  }
  // Seeking dict alone finds the dictionary's first row. If there is none, the dictionary is
  // empty, so KOD is closed before the message and no picker appears.
  if (!db.Seek(Value::Char(std::string(dict))).ok() || !db.cur().found()) {
    valid = false;
    close();
    native::WMESS(rt.nat(), Cp("Nincs ") + std::string(subject) + Cp(" felvéve a KOD.DBF -be!"));
    return;
  }
  // For dictionary "02", the browse starts on entry "020002" when it exists, otherwise back on the
  // dictionary's first row. Other dictionaries start on the row the seek above found.
  if (look.start_on_mode_2 && dict == "02") {
    if (!db.Seek(Value::Char("020002")).ok() || !db.cur().found())
      foundation::Ensure(rt, [&] { return db.Seek(Value::Char(std::string(dict))); });
  }

  // The picker, restricted to the dictionary's rows.
  screen::Console& con = rt.con();
  const std::string old_colour = con.colour();
  std::string saved;
  int window = -1;
  if (look.window) {
    // Full-screen window pushed on the window stack and undone with ABLAK_UNDQ after the browse.
    // The other branch keeps a plain screen copy instead.
    window = native::ABLAK_DEFQ(rt.nat(), 0, 0, 25, 80);
    // Colours here are the default, a constant and the saved one: never refused.
    (void)con.SetColour("");
  } else {
    saved = con.SaveScreen();
  }
  foundation::MU_UZENET(rt, Cp(" Válassza ki a megfelelö értéket az ") + std::string(subject) +
                                Cp(" meghatározásához!"));
  (void)con.SetColour(kInputColour);
  con.Box(look.top, look.left, look.bottom, look.right, Cp(kDoubleFrameUtf8));
  bool chosen = false;
  {
    // Variables declared in this frame are visible to the browse's condition and handler. They go
    // away when the block ends, before the screen is restored.
    data::MemVars::Frame frame(rt.vars());
    frame.Declare("SZTKOD", Value::Char(std::string(dict)));
    frame.Declare(foundation::kVarCondition, Value::Char("AL_KOD->szotarkod = M->sztkod"));
    // The record number of the row the seeks above left current.
    frame.Declare(foundation::kVarConditionRecord, Value::Num(double(db.cur().recno())));
    frame.Declare(foundation::kVarBrowseKeys, Value::Char(""));
    frame.Declare(foundation::kVarRowFlag, Value::Logical(true));
    screen::BrowseSpec spec;
    // Shows only the last `proper` characters of KOD, the same part that is copied back into code
    // on ENTER.
    spec.columns = {"TAKAR1(RIGHT(KOD," + std::to_string(proper) + "))", "TAKAR2(MEGNEVEZES)"};
    spec.headings = {"KOD", Cp("MEGNEVEZÉS")};
    spec.handler = [&rt](int mode, int column) { return foundation::DBFS_TAKAR(rt, mode, column); };
    data::Status s =
        screen::Browse(con, db, look.top + 1, look.left + 1, look.bottom - 1, look.right - 1, spec);
    // Only ENTER on a row that still belongs to this dictionary counts as a choice. ESC, a browse
    // error, end of file or a row of another dictionary leave valid false and code and name
    // unchanged.
    if (s.ok() && con.LastKey() == screen::kKeyEnter && !db.cur().eof() &&
        FieldText(rt, "SZOTARKOD") == dict) {
      std::string kod = FieldText(rt, "KOD");
      // Example: KOD "0012" with proper 2 gives "12". A KOD shorter than proper is taken whole.
      code = kod.size() >= proper ? kod.substr(kod.size() - proper) : kod;
      name = FieldText(rt, "MEGNEVEZES");
      chosen = true;
    }
  }
  valid = chosen;
  foundation::MU_UZENET(rt);
  if (look.window) {
    native::ABLAK_UNDQ(rt.nat(), window);
  } else {
    con.RestoreScreen(saved);
  }
  (void)con.SetColour(old_colour);
  // KOD is closed last, after the screen and colour are back; AreaGuard then reselects the
  // caller's area.
  close();
}

void UKOD_ELL(Runtime& rt, std::string_view dict, std::string_view prefix, std::string_view subject,
              std::string& code, std::string& name, bool& valid, int top, int left, int bottom,
              int right) {
  // Only the box corners come from the caller; the window and the start on entry "020002" are
  // always on for UKOD_ELL.
  DictionaryLook look;
  look.open_failed = Cp("Nem sikerült megnyitni a KOD.DBF -t!;Próbálkozzon újra!");
  look.top = top;
  look.left = left;
  look.bottom = bottom;
  look.right = right;
  look.window = true;
  look.start_on_mode_2 = true;
  DictionaryCheck(rt, dict, prefix, subject, code, name, valid, look);
}

// ---- Buyer key browse ----------------------------------------------------------

namespace {

// One searchable PARTNER key: where its prompt and input sit on row 18, how many characters are
// read, whether input is forced to upper case, and which index is made controlling before the
// seek.
struct SearchKey {
  const char* label;  // UTF-8 markup
  int label_col;
  int input_col;
  int width;
  bool upper;
  const char* index;
  const char* missing;  // UTF-8
};

// Indexed by the WCASE choice minus one, so the order must match the menu: 1 code, 2 name, 3
// postal code.
const SearchKey kPartnerKeys[] = {
    {"$5PARTNERKÓD.:", 22, 34, 4, false, "partkod", "Nemlétező Partnerkód"},
    {"$5PARTNERNÉV.:", 21, 35, 15, true, "partnev", "Nemlétező partnernév !"},
    {"$5IRÁNYÍTÓSZÁM.:", 21, 37, 4, false, "ir_szam", "Nemlétező irányítószám !"},
};

// One A-key search: choice of key, the value read, the seek. The table
// stays where it was when nothing is chosen or nothing is found.
void PartnerSearch(Runtime& rt) {
  data::Engine& db = rt.db();
  int choice = native::WCASE(rt.nat(), -1, -1,
                             Cp("*KERESÉSI KULCSOK; 1 - PARTNERKÓD ; 2 - PARTNERNÉV ; "
                                "3 - IRÁNYÍTÓSZÁM ; Esc - NEM KELL KERESNI"));
  if (choice < 1 || choice > 3) return;
  const SearchKey& k = kPartnerKeys[choice - 1];
  int w = foundation::ABLAK_XQ(rt, 17, 19, 3, 40);
  native::RGB_SAY(rt.nat(), 18, k.label_col, Cp(k.label));
  std::string value =
      foundation::GETSTR(rt, 18, k.input_col, std::string(k.width, ' '), k.upper ? "!" : " ");
  // Esc is taken from LastKey before the input window is closed.
  bool esc = rt.con().LastKey() == screen::kKeyEsc;
  native::ABLAK_UNDQ(rt.nat(), w);
  if (esc) return;
  // Area, order and record are taken before the index switch, because the failed-seek path must
  // restore all three.
  const foundation::TablePlace back = foundation::PlaceOf(db, db.current());
  if (!foundation::SETINDEXKE(rt, k.index).ok()) return;
  std::string trimmed = data::AllTrim(value);
  // A hit leaves PARTNER on the found row under the chosen key's index. S_MEGMUT_P later puts back
  // its saved order.
  if (!db.Seek(Value::Char(trimmed)).ok() || !db.cur().found()) {
    native::WMESS(rt.nat(), Cp(k.missing));
    foundation::PutBack(rt, back);
  }
}

}  // namespace

bool S_MEGMUT_P(Runtime& rt, int top, int left, int rows, int cols) {
  data::Engine& db = rt.db();
  // Only an already open PARTNER is used; nothing is opened here.
  int area = db.FindAlias("PARTNER");
  if (area == 0) return false;
  AreaGuard guard(rt);
  foundation::Ensure(rt, [&] { return db.Select(area); });
  const int order = db.cur().order();
  // Order and filter text are kept so both can be put back after the browse, since the search may
  // switch indexes.
  const std::string old_filter = db.cur().filter_text();
  // The VESZ filter keeps only rows whose VESZ is true, so the browse lists buyers only.
  foundation::Ensure(rt, [&] { return db.SetFilter("VESZ"); });
  {
    // Stand on a buyer: the current row, or the next one in order.
    auto buyer = db.Eval("VESZ");
    // A row whose VESZ cannot be evaluated counts as a non-buyer. The skip then goes to the next
    // row the filter lets through, and end of file wraps to the top.
    if (!db.cur().eof() && (!buyer.ok() || !buyer->logical()))
      foundation::Ensure(rt, [&] { return db.Skip(1); });
    if (db.cur().eof()) foundation::Ensure(rt, [&] { return db.GoTop(); });
  }
  foundation::PickerWindow picker(
      rt, top, left, rows, cols,
      Cp("$0<$1ENTER$0>-Kiválaszt <$1ESC$0>-Vissza <$1A$0>-Kulcs szerinti keresés"),
      foundation::PickerWindow::Closing::kWindowFirst);
  screen::BrowseSpec spec;
  spec.columns = {"partkod", "partnev", "partnev1", "helyseg", "utca_hsz", "ir_szam"};
  spec.headings = {Cp("PARTNERKÓD"), Cp("PARTNERNÉV"), Cp("PARTNERNÉV1"),
                   Cp("HELYSÉGNÉV"), Cp("CÍM"),        Cp("IRÁNYÍTÓSZÁM")};
  for (;;) {
    // A or a ends the browse with that key so the search can run. Any other ending key, such as
    // ENTER or ESC, leaves the loop.
    int key = picker.Browse(spec, ".A.a.");
    if (key != 'A' && key != 'a') break;
    PartnerSearch(rt);
    // PartnerSearch opens and closes windows and may change the index, so PARTNER is selected
    // again before the browse resumes.
    foundation::Ensure(rt, [&] { return db.Select(area); });
  }
  picker.Close();
  // The record is read before the filter and order are restored. PutBack then returns to it under
  // the saved order, so the chosen row survives the search's index change.
  const uint32_t rec = db.cur().recno();
  foundation::Ensure(rt, [&] { return db.SetFilter(old_filter); });
  foundation::PutBack(rt, {area, order, rec});
  picker.RestoreScreen();
  return true;
}

// ---- Item browse --------------------------------------------------------------

bool TETF_MEG(Runtime& rt, int top, int left, int bottom, int right) {
  data::Engine& db = rt.db();
  // W_TETF may hold a path and extension. For example, "C:\WORK\TETF.DBF" becomes alias "TETF":
  // everything up to the last backslash, colon or slash is cut, then everything from the first
  // dot.
  std::string name = VarText(rt, "W_TETF");
  size_t slash = name.find_last_of("\\:/");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  if (size_t dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  // An empty or unknown alias means the work table is not open, and false is returned before the
  // screen is touched.
  int area = name.empty() ? 0 : db.FindAlias(name);
  if (area == 0) return false;
  AreaGuard guard(rt);
  foundation::Ensure(rt, [&] { return db.Select(area); });
  screen::Console& con = rt.con();
  const std::string saved = con.SaveScreen();
  foundation::MU_MENU(rt, Cp("$1Esc$0 - Vissza   $1Enter$0 - Kiválaszt"));
  con.Box(top, left, bottom, right, Cp(kDoubleFrameUtf8));
  con.SayText(top, 25, Cp("< VÁLASZTHATÓ TÉTELEK >"));
  screen::BrowseSpec spec;
  spec.columns = {"d_arukod",  "SUBSTR(d_arunev,1,30)", "d_menny", "d_fogy_ar", "d_engf_ert",
                  "d_afa_szaz"};
  spec.headings = {Cp("TERMÉK AZONOSÍTÓ"), Cp("MEGNEVEZÉS"), Cp("MENNYISÉG"),
                   Cp("ELAD. ÁR"),         Cp("ENG. ÉRTÉK"), Cp("ÁFA %")};
  // After the browse the table keeps the row it ended on. AreaGuard only reselects the caller's
  // area and does not move that record.
  foundation::Ensure(
      rt, [&] { return screen::Browse(con, db, top + 1, left + 1, bottom - 1, right - 1, spec); });
  con.RestoreScreen(saved);
  return true;
}

}  // namespace qnb::stock
