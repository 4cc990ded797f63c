#include "articles/identify.h"

#include <array>
#include <iterator>
#include <optional>
#include <vector>

#include "data/codepage.h"
#include "foundation/errors.h"
#include "foundation/fields.h"
#include "foundation/input.h"
#include "foundation/messages.h"
#include "foundation/picker_window.h"
#include "foundation/shell_frame.h"
#include "foundation/table_place.h"
#include "native/dialogs.h"
#include "native/markup.h"
#include "native/windows.h"
#include "screen/browse.h"
#include "screen/keys.h"

namespace qnb::articles {

using data::Cp;
using data::Value;
using foundation::AreaGuard;
using foundation::Ensure;
using foundation::FieldText;
using foundation::MessageUtf8;
using foundation::PickerWindow;
using foundation::PlaceOf;
using foundation::PutBack;
using foundation::Runtime;
using foundation::TablePlace;

namespace {

constexpr int kCodeWidth = 20;  // ARUKOD
constexpr int kBarCodeWidth = 14;  // VONALKOD
constexpr int kMessageRow = 18;
constexpr int kMessageCol = 40;

// Tables are put back with PutBack (table_place.h). Moving VONAL moves
// ARUTOR through the relation: give VONAL back before ARUTOR.

// Makes the index keyed exactly `key` (case and outer blanks aside) the
// controlling one of the current area; SETINDEXKE's prefix rule (with its
// report) when no key is equal. False when there is no such index; a
// failure to set it reaches the error handlers.
bool UseOrder(Runtime& rt, std::string_view key) {
  data::Area& a = rt.db().cur();
  const std::string want = data::AsciiUpper(data::AllTrim(key));
  for (int i = 1; i <= a.index_count(); ++i) {
    if (data::AsciiUpper(data::AllTrim(a.IndexKey(i))) == want)
      return foundation::Guard(rt, [&] { return rt.db().SetOrder(i); }).ok();
  }
  return foundation::SETINDEXKE(rt, key).ok();
}

// SEEK of a text in the current order; true when found.
bool SeekText(data::Engine& db, const std::string& key) {
  return db.Seek(Value::Char(key)).ok() && db.cur().found();
}

// Texts equal under exact comparison: trailing blanks aside, the same.
bool ExactEqual(std::string_view a, std::string_view b) {
  return data::RTrim(a) == data::RTrim(b);
}

bool BeginsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Rows 6-17 of the screen, kept and put back by the search dialog.
constexpr int kDialogTop = 6;
constexpr int kDialogBottom = 17;
constexpr size_t kRowBytes = 2 * 80;

void RestoreRows(screen::Console& con, const std::string& saved, int top, int bottom) {
  std::string now = con.SaveScreen();
  const size_t from = size_t(top) * kRowBytes, count = size_t(bottom - top + 1) * kRowBytes;
  if (saved.size() >= from + count && now.size() >= from + count)
    now.replace(from, count, saved, from, count);
  con.RestoreScreen(now);
}

// ---- Search state of one article browse -----------------------------------

struct ArticleSearch {
  int mode = 0;                     // 1-10, the last search chosen
  std::array<std::string, 3> names;  // the part names as typed
  std::vector<std::string> parts;   // the condition: the non-empty names, trimmed
  std::string group;                // mode 5: the group prefix, trimmed
  bool more = false;                // F continues the search
  int notice_row = 0, notice_col = 0;  // where "#* Keresés" goes
};

// True when the current ARUTOR record satisfies the part-name condition.
bool NameHolds(Runtime& rt, const ArticleSearch& st) {
  const std::string name = FieldText(rt, "ARUNEV");
  for (const std::string& p : st.parts)
    if (name.find(p) == std::string::npos) return false;
  return true;
}

// From the current record on (in the current order), the first record that
// satisfies the condition; in mode 5 only while the code begins with the
// group prefix. False (the table moved) when there is none.
bool ScanOn(Runtime& rt, const ArticleSearch& st) {
  data::Engine& db = rt.db();
  while (!db.cur().eof()) {
    if (st.mode == 5 && !BeginsWith(FieldText(rt, "ARUKOD"), st.group)) return false;
    if (NameHolds(rt, st)) return true;
    if (!db.Skip(1).ok()) return false;
  }
  return false;
}

// The part names typed: the condition built, false (with the message) when
// all three are empty.
bool TakeNames(Runtime& rt, ArticleSearch& st) {
  st.parts.clear();
  for (const std::string& n : st.names) {
    std::string t = data::AllTrim(n);
    if (!t.empty()) st.parts.push_back(t);
  }
  if (st.parts.empty()) {
    MessageUtf8(rt, kMessageRow, kMessageCol, " Nem adott meg részneveket ! ");
    return false;
  }
  return true;
}

// Reads the three part names at rows 10-12 (mode 5: 11-13) from `col`.
// False on ESC.
bool ReadNames(Runtime& rt, ArticleSearch& st, int first_row, int col, int width,
               std::string_view picture) {
  for (int i = 0; i < 3; ++i) {
    std::string initial = data::PadRight(st.names[size_t(i)], size_t(width));
    st.names[size_t(i)] = foundation::GETSTR(rt, first_row + i, col, initial, picture);
    if (rt.con().LastKey() == screen::kKeyEsc) return false;
  }
  return true;
}

// One seek in ARUTOR under index `key` for the trimmed `text`; on a miss the
// message, ARUTOR back where it stood, false.
bool SeekArticle(Runtime& rt, std::string_view key, const std::string& text,
                 std::string_view missing_utf8) {
  data::Engine& db = rt.db();
  const TablePlace back = PlaceOf(db, db.current());
  if (UseOrder(rt, key) && SeekText(db, data::AllTrim(text))) return true;
  MessageUtf8(rt, kMessageRow, kMessageCol, missing_utf8);
  PutBack(rt, back);
  return false;
}

struct SimpleMode {
  int mode;
  int bottom, right;  // the box corner
  int label_col;
  const char* label;  // UTF-8
  int input_col, width;
  const char* picture;
  const char* index;
  const char* missing;  // UTF-8
};

const SimpleMode kSimpleModes[] = {
    {1, 12, 64, 35, "Termék: ", 43, 20, "!!!!!!!!!!!!!!!!!!!!", "arukod", " Nemlétező árukód! "},
    {3, 12, 69, 35, "Megnev: ", 43, 25, "!", "substr(arunev,1,25)", " Nemlétező megnevezés ! "},
    {6, 12, 59, 35, "VTSZ       : ", 48, 10, "!!!!!!!!!!", "vtsz", " Nemlétező VTSZ ! "},
    {7, 12, 56, 35, "SZJ szám   : ", 48, 7, "!!!!!!!", "itj", " Nemlétező SZJ szám ! "},
    {8, 12, 69, 35, "Gyártókód : ", 47, 15, "!", "rnev", " Nemlétező gyártókód ! "},
    {9, 12, 78, 34, "Idegen név : ", 47, 30, "!", "idnev", " Nemlétező idegen név ! "},
};

// Modes 1, 3, 6-9: one text, one seek. True when ARUTOR moved.
bool SimpleSearch(Runtime& rt, const SimpleMode& m) {
  std::string value(size_t(m.width), ' ');
  for (;;) {
    BOX_IR(rt, m.bottom, m.right);
    rt.con().SayText(10, m.label_col, Cp(m.label));
    value = foundation::GETSTR(rt, 10, m.input_col, value, m.picture);
    if (rt.con().LastKey() == screen::kKeyEsc) return false;
    if (SeekArticle(rt, m.index, value, m.missing)) return true;
  }
}

// Mode 2: the bar code's article.
bool BarCodeSearch(Runtime& rt) {
  data::Engine& db = rt.db();
  const int art = db.current();
  const int von = db.FindAlias("VONAL");
  std::string value(kBarCodeWidth, ' ');
  for (;;) {
    BOX_IR(rt, 12, 60);
    rt.con().SayText(10, 35, Cp("Vonalkód: "));
    value = foundation::GETSTR(rt, 10, 45, value, "!");
    if (rt.con().LastKey() == screen::kKeyEsc) return false;
    const TablePlace art_back = PlaceOf(db, art);
    std::string code;
    bool found = false;
    if (von != 0) {
      const TablePlace von_back = PlaceOf(db, von);
      db.Reselect(von);
      found = UseOrder(rt, "vonalkod") && SeekText(db, data::AllTrim(value));
      if (found) code = FieldText(rt, "ARUKOD");
      PutBack(rt, von_back);
      PutBack(rt, art_back);
    }
    db.Reselect(art);
    if (!found) {
      MessageUtf8(rt, kMessageRow, kMessageCol, " Nemlétező vonalkód! ");
      continue;
    }
    if (UseOrder(rt, "arukod") && SeekText(db, data::PadRight(code, kCodeWidth))) return true;
    MessageUtf8(rt, kMessageRow, kMessageCol, " Nemlétező áru! ");
    PutBack(rt, art_back);
  }
}

// The notice of a running part-name search, left on the screen.
void SearchNotice(Runtime& rt, const ArticleSearch& st, std::string_view utf8) {
  native::WMESS(rt.nat(), st.notice_row, st.notice_col, Cp(utf8));
}

// Mode 4: part names over the whole table in name order.
bool PartNameSearch(Runtime& rt, ArticleSearch& st) {
  data::Engine& db = rt.db();
  for (;;) {
    BOX_IR(rt, 14, 58);
    rt.con().SayText(10, 35, Cp("Résznév1: "));
    rt.con().SayText(11, 35, Cp("       2: "));
    rt.con().SayText(12, 35, Cp("       3: "));
    if (!ReadNames(rt, st, 10, 47, 10, "!")) return false;
    if (!TakeNames(rt, st)) continue;
    SearchNotice(rt, st, "#* Keresés");
    const TablePlace back = PlaceOf(db, db.current());
    st.mode = 4;
    if (UseOrder(rt, "substr(arunev,1,25)") && db.GoTop().ok() && ScanOn(rt, st)) {
      st.more = true;
      return true;
    }
    MessageUtf8(rt, kMessageRow, kMessageCol, " Nemlétező áru! ");
    PutBack(rt, back);
  }
}

// Mode 5: part names among the articles of one group, in code order.
bool GroupSearch(Runtime& rt, ArticleSearch& st) {
  data::Engine& db = rt.db();
  std::string group = "   ";
  for (;;) {
    BOX_IR(rt, 15, 58);
    rt.con().SayText(10, 35, Cp("Termék cs.: "));
    rt.con().SayText(11, 35, Cp("Résznév1  : "));
    rt.con().SayText(12, 35, Cp("       2  : "));
    rt.con().SayText(13, 35, Cp("       3  : "));
    // The group is digits ("999"); asked until something is given.
    for (;;) {
      group = foundation::GETSTR(rt, 10, 47, group, "999");
      if (rt.con().LastKey() == screen::kKeyEsc) return false;
      std::string t = data::AllTrim(group);
      bool digits = !t.empty();
      for (char c : t) digits = digits && c >= '0' && c <= '9';
      if (digits) break;
      group = "   ";
    }
    if (!ReadNames(rt, st, 11, 47, 10, "!")) return false;
    if (!TakeNames(rt, st)) continue;
    st.group = data::AllTrim(group);
    const TablePlace back = PlaceOf(db, db.current());
    if (!UseOrder(rt, "arukod") || !SeekText(db, st.group)) {
      MessageUtf8(rt, kMessageRow, kMessageCol, " Nemlétező termék csoport! ");
      PutBack(rt, back);
      continue;
    }
    SearchNotice(rt, st, "#* Keresés");
    st.mode = 5;
    if (ScanOn(rt, st)) {
      st.more = true;
      return true;
    }
    MessageUtf8(rt, kMessageRow, kMessageCol, " Nemlétező áru! ");
    PutBack(rt, back);
  }
}

// Mode 10: the part-name collection search (IdentifyHooks, the stock
// layer's A_KERES in the program), then the chosen code.
bool CollectionSearch(Runtime& rt, ArticleSearch& st) {
  data::Engine& db = rt.db();
  const int art = db.current();
  for (;;) {
    BOX_IR(rt, 14, 69);
    rt.con().SayText(10, 35, Cp("Résznév1: "));
    rt.con().SayText(11, 35, Cp("       2: "));
    rt.con().SayText(12, 35, Cp("       3: "));
    if (!ReadNames(rt, st, 10, 45, 20, "XXXXXXXXXXXXXXXXXXXX")) return false;
    if (!TakeNames(rt, st)) continue;
    screen::Console& con = rt.con();
    const std::string saved = con.SaveScreen();
    con.Box(10, 30, 14, 48, Cp("┌─┐│┘─└│ "));
    con.SayText(12, 32, Cp(" Gyüjtögetek ! "));
    std::string code;
    if (const auto& search = rt.State<IdentifyHooks>().collection_search)
      code = search(rt, st.names[0], st.names[1], st.names[2]);
    con.RestoreScreen(saved);
    db.Reselect(art);
    if (data::AllTrim(code).empty()) {
      st.names = {};
      continue;
    }
    if (SeekArticle(rt, "arukod", data::PadRight(code, kCodeWidth), " Nemlétező TERMÉK AZ ! "))
      return true;
  }
}

// The search dialog of the article browse (ARUTOR current). Leaves ARUTOR
// on the article found, in the order used, or where it stood.
void MM_ARUKERE(Runtime& rt, ArticleSearch& st) {
  screen::Console& con = rt.con();
  const std::string saved = con.SaveScreen();
  native::WCASE_X(rt.nat(), 1);
  int mode = native::WCASE(
      rt.nat(), 6, 3,
      Cp("*KERESÉS; 1  - Termék Az szerint; 2  - Vonalkód szerint; 3  - Megnevezés szerint; "
         "4  - Résznevek szerint; 5  - Termék csoporton belül résznévvel; 6  - VTSZ szerint; "
         "7  - SZJ szerint; 8  - Gyártókód szerint; 9  - Idegen név szerint; "
         "0  - Résznév szerinti válogatás;Esc - Kilépés"));
  if (mode >= 1 && mode <= 10) {
    // Whether ARUTOR moved is not needed: the browse shows where it stands.
    switch (mode) {
      case 2:
        (void)BarCodeSearch(rt);
        break;
      case 4:
        (void)PartNameSearch(rt, st);
        break;
      case 5:
        (void)GroupSearch(rt, st);
        break;
      case 10:
        (void)CollectionSearch(rt, st);
        break;
      default:
        for (const SimpleMode& m : kSimpleModes)
          if (m.mode == mode) (void)SimpleSearch(rt, m);
        break;
    }
  }
  RestoreRows(con, saved, kDialogTop, kDialogBottom);
}

// F: the next article of the last part-name search after the current one.
void ContinueSearch(Runtime& rt, ArticleSearch& st) {
  data::Engine& db = rt.db();
  const TablePlace back = PlaceOf(db, db.current());
  SearchNotice(rt, st, "#* Keresés folytatása");
  if (db.Skip(1).ok() && ScanOn(rt, st)) return;
  native::WMESS(rt.nat(), Cp(" Nincs több ilyen tétel!"));
  st.more = false;
  PutBack(rt, back);
}

// The key browse of MEGMUT_VON: keys for A.
struct BarCodeKey {
  const char* label;  // UTF-8 markup
  int input_col;
  int width;
  const char* index;
  const char* missing;  // UTF-8
};

const BarCodeKey kBarCodeKeys[] = {
    {"$5TERMÉK AZ+VONALKÓD.:", 36, 34, "arukod+vonalkod", " Nem létező TERMÉK AZ+Vonalkód !"},
    {"$5VONALKÓD.:", 26, 14, "vonalkod", " Nem létező Vonalkód !"},
};

void BarCodeKeySearch(Runtime& rt) {
  data::Engine& db = rt.db();
  int choice = native::WCASE(
      rt.nat(), -1, -1,
      Cp("*KERESÉSI KULCSOK; 1 - TERMÉK AZ+VONALKÓD ; 2 - VONALKÓD ; Esc NEM KELL KERESNI"));
  if (choice < 1 || choice > 2) return;
  const BarCodeKey& k = kBarCodeKeys[choice - 1];
  int w = foundation::ABLAK_XQ(rt, 17, 12, 3, 61);
  native::RGB_SAY(rt.nat(), 18, 15, Cp(k.label));
  std::string value = foundation::GETSTR(rt, 18, k.input_col, std::string(size_t(k.width), ' '));
  bool esc = rt.con().LastKey() == screen::kKeyEsc;
  native::ABLAK_UNDQ(rt.nat(), w);
  if (esc) return;
  const TablePlace back = PlaceOf(db, db.current());
  if (UseOrder(rt, k.index) && SeekText(db, data::AllTrim(value))) return;
  native::WMESS(rt.nat(), Cp(k.missing));
  PutBack(rt, back);
}

const char* const kArticleColumns[] = {
    "arukod",     "SUBSTR(arunev,1,45)", "SUBSTR(kkod,3,3)", "SUBSTR(kkod,1,2)", "RIGHT(kkod,2)",
    "kkod",       "rnev",                "idnev",            "min_kod",          "afa_jel",
    "afa_szaz",   "nyilv_ar",            "nyilv_ard",        "utbesz_ar",        "utbesz_dat",
    "fogy_ar",    "fogy_dat",            "fogyatv_d",        "fogyatv_o",        "fogy_ar2",
    "ar2_oratol", "ar2_oraig",           "ar2_naptol",       "ar2_napig",        "ar2_dat",
    "eng_ert",    "me",                  "vtsz",             "szj",              "fokonyv",
    "minikesz",   "nyilv_dat"};
const char* const kArticleHeadings[] = {
    "TERMÉK AZ",  "MEGNEVEZÉS", "CSOPORT",    "FŐCSOPORT",  "MONITORING", "KÉPZETT KÓD",
    "GYÁRTÓKÓD",  "IDEGEN NÉV", "MINŐSÍTÉS",  "ÁFA_JEL",    "ÁFA_SZÁZ",   "NYILV_ÁR",
    "NYILV_ÁRD",  "UTBESZ_ÁR",  "UTBESZ_DAT", "FOGY_ÁR",    "FOGY_DAT",   "FOGYÁTV_D",
    "FOGYÁTV_O",  "FOGY_ÁR2",   "ÁR2_ÓRÁTÓL", "ÁR2_ÓRÁIG",  "ÁR2_NAPTÓL", "ÁR2_NAPIG",
    "ÁR2_DAT",    "ENG_ÉRTÉK",  "ME",         "VTSZ",       "SZJ",        "FŐKÖNYV",
    "MIN_KÉSZL",  "NYILV_DAT"};
static_assert(std::size(kArticleColumns) == 32 && std::size(kArticleHeadings) == 32);

}  // namespace

void UTAN_MOZGA(Runtime& rt, std::string_view arukod, bool flag) {
  if (!flag) return;
  data::Engine& db = rt.db();
  AreaGuard guard(rt);
  const std::string key = data::PadRight(arukod, kCodeWidth);
  if (int von = db.FindAlias("VONAL")) {
    db.Reselect(von);
    const int order = db.cur().order();
    if (UseOrder(rt, "arukod")) Ensure(rt, [&] { return db.Seek(Value::Char(key)); });
    Ensure(rt, [&] { return db.SetOrder(order); });
  }
  // Without a bar code the relation left ARUTOR past its end (and with one
  // it seeks in ARUTOR's own order): make sure it stands on the article.
  if (int art = db.FindAlias("ARUTOR")) {
    db.Reselect(art);
    if (FieldText(rt, "ARUKOD") != key || db.cur().eof()) {
      const int order = db.cur().order();
      if (UseOrder(rt, "arukod")) Ensure(rt, [&] { return db.Seek(Value::Char(key)); });
      Ensure(rt, [&] { return db.SetOrder(order); });
    }
  }
}

void BOX_IR(Runtime& rt, int bottom, int right) {
  rt.con().Box(8, 33, bottom, right, Cp(foundation::kDoubleFrameUtf8));
}

void MEGMUT_ARU(Runtime& rt, int top, int left, int height, int width) {
  data::Engine& db = rt.db();
  const int art = db.FindAlias("ARUTOR");
  if (art == 0) return;
  AreaGuard guard(rt);
  db.Reselect(art);
  const int order = db.cur().order();
  PickerWindow picker(rt, top, left, height, width,
                      Cp("$0<$1ENTER$0>-Kiválasztás <$1ESC$0>-Kilépés <$1K$0>-Keresés  "
                         "<$1F$0>-Keresés folytatása"),
                      PickerWindow::Closing::kLinesFirst);
  screen::BrowseSpec spec;
  for (const char* c : kArticleColumns) spec.columns.push_back(c);
  for (const char* h : kArticleHeadings) spec.headings.push_back(Cp(h));
  ArticleSearch st;
  st.notice_row = top + height - 4;
  st.notice_col = left + 1;
  for (;;) {
    db.Reselect(art);
    int key = picker.Browse(spec, ".K.k.F.f.");
    if (key == screen::kKeyEnter || key == screen::kKeyEsc) break;
    db.Reselect(art);
    if (key == 'K' || key == 'k') {
      st.more = false;
      MM_ARUKERE(rt, st);
    } else if ((key == 'F' || key == 'f') && st.more) {
      ContinueSearch(rt, st);
    }
  }
  st.more = false;
  picker.Close();
  db.Reselect(art);
  Ensure(rt, [&] { return db.SetOrder(order); });
  picker.RestoreScreen();
}

void MEGMUT_VON(Runtime& rt, int top, int left, int height, int width) {
  data::Engine& db = rt.db();
  const int von = db.FindAlias("VONAL");
  if (von == 0) return;
  AreaGuard guard(rt);
  // The relation seeks the bar code's article in ARUTOR's controlling order:
  // code order while the browse shows the names.
  const int art = db.FindAlias("ARUTOR");
  int art_order = 0;
  if (art != 0) {
    db.Reselect(art);
    art_order = db.cur().order();
    (void)UseOrder(rt, "arukod");  // a missing index or a failure was reported
  }
  db.Reselect(von);
  const int order = db.cur().order();
  // The article of the bar code under the cursor.
  Ensure(rt, [&] { return db.Goto(db.cur().recno()); });
  PickerWindow picker(rt, top, left, height, width,
                      Cp("$0<$1ENTER$0>-Kiválaszt <$1ESC$0>-Vissza <$1A$0>-Kulcs szerinti "
                         "keresés"),
                      PickerWindow::Closing::kWindowFirst);
  screen::BrowseSpec spec;
  spec.columns = {"arukod", "vonalkod",
                  art != 0 ? "SUBSTR(ARUTOR->ARUNEV,1,30)" : "SPACE(30)", "nyilv_dat"};
  spec.headings = {Cp("TERMÉK AZ"), Cp("VONALKÓD"), Cp("MEGNEVEZÉS"), Cp("NYILV. DÁTUMA")};
  for (;;) {
    db.Reselect(von);
    int key = picker.Browse(spec, ".A.a.");
    if (key != 'A' && key != 'a') break;
    db.Reselect(von);
    BarCodeKeySearch(rt);
  }
  picker.Close();
  db.Reselect(von);
  Ensure(rt, [&] { return db.SetOrder(order); });
  if (art != 0) {
    db.Reselect(art);
    Ensure(rt, [&] { return db.SetOrder(art_order); });
  }
  picker.RestoreScreen();
}

namespace {

// One identification by BAZON_ELL: ARUTOR (open) and VONAL (0 when not
// open), where each stood at the start, and the window of the browses.
class Identification {
 public:
  struct Window {
    int top, left, height, width;
  };
  // REQUIRES: ARUTOR is open.
  Identification(Runtime& rt, Window window)
      : rt_(rt),
        db_(rt.db()),
        art_(db_.FindAlias("ARUTOR")),
        von_(db_.FindAlias("VONAL")),
        art_back_(PlaceOf(db_, art_)),
        von_back_(PlaceOf(db_, von_)),
        window_(window) {}

  // ARUTOR in code order, the order VONAL's relation seeks in. False when
  // it has no such index.
  bool ArticlesInCodeOrder() {
    db_.Reselect(art_);
    return UseOrder(rt_, "arukod");
  }

  // Nothing typed: the operator chooses where to look, then browses it from
  // the top in code order.
  bool OfferBrowse() {
    native::WCASE_X(rt_.nat(), 1);
    int choice = native::WCASE(rt_.nat(), 4, 0,
                               Cp(" Hol akar keresgélni? ; 1 - TERMÉK TÖRZSBEN ; 2 - VONALKÓDBAN ; "
                                  "Esc - Nem kell keresni "));
    if (choice == 1) {
      db_.Reselect(art_);
      Ensure(rt_, [&] { return db_.GoTop(); });
      return BrowseArticles();
    }
    if (choice == 2 && von_ != 0) {
      db_.Reselect(von_);
      if (!UseOrder(rt_, "arukod")) return Refuse();
      Ensure(rt_, [&] { return db_.GoTop(); });
      return BrowseBarCodes();
    }
    return Refuse();
  }

  // The text looked up in VONAL by bar code (the beginning of a bar code
  // matches). The answer when found; nothing (VONAL back where it stood)
  // when not.
  std::optional<bool> ByBarCode(const std::string& t) {
    if (von_ == 0) return std::nullopt;
    db_.Reselect(von_);
    if (!UseOrder(rt_, "vonalkod") || !SeekText(db_, t)) {
      PutBack(rt_, von_back_);
      return std::nullopt;
    }
    const std::string bar = FieldText(rt_, "VONALKOD");
    // 4.1 A whole bar code's length: that bar code.
    if (t.size() == kBarCodeWidth) return Accept(Standing::kBarCode);
    // 4.2 More than six characters of a bar code, not all of it: the bar
    // code browse on the one found.
    const bool equal = ExactEqual(t, bar);
    if (!equal && t.size() > 6) return BrowseBarCodes();
    // 4.3 The bar code itself.
    if (equal) return Accept(Standing::kBarCode);
    // 4.4 A short beginning of a bar code: an article code first, else the
    // bar code browse on the one found.
    const TablePlace art_now = PlaceOf(db_, art_);
    db_.Reselect(art_);
    if (SeekText(db_, t) && ExactEqual(t, FieldText(rt_, "ARUKOD")))
      return Accept(Standing::kArticle);
    PutBack(rt_, art_now);
    return BrowseBarCodes();
  }

  // The text looked up in ARUTOR by article code.
  bool ByArticleCode(const std::string& t) {
    db_.Reselect(art_);
    // 5.3 No code begins with it: no, without a message.
    if (!SeekText(db_, t)) return Refuse();
    // 5.1 An article code.
    if (ExactEqual(t, FieldText(rt_, "ARUKOD"))) return Accept(Standing::kArticle);
    // 5.2 The beginning of article codes: the article browse on the first.
    return BrowseArticles();
  }

  // 6. The answer is no: every table back where it stood (VONAL first, as
  // moving it moves ARUTOR through the relation).
  bool Refuse() {
    PutBack(rt_, von_back_);
    PutBack(rt_, art_back_);
    return false;
  }

 private:
  // What the accepted record is found by.
  enum class Standing {
    kArticle,  // ARUTOR stands on the article; VONAL goes to its first bar code
    kBarCode,  // VONAL stands on the bar code; ARUTOR is put on its article
  };

  // 7. The answer is yes: ARUTOR on the article (no such article: no), the
  // orders of both tables given back, and ARUTOR put on the article again,
  // whatever VONAL's moves did to it through the relation.
  bool Accept(Standing standing) {
    if (standing == Standing::kBarCode) {
      // The bar code's article, whether or not the relation is set.
      db_.Reselect(von_);
      const std::string code = FieldText(rt_, "ARUKOD");
      db_.Reselect(art_);
      if (!SeekText(db_, data::PadRight(code, kCodeWidth))) return Refuse();
    }
    db_.Reselect(art_);
    if (db_.cur().eof()) return Refuse();
    const uint32_t rec = db_.cur().recno();
    const std::string code = FieldText(rt_, "ARUKOD");
    if (von_ != 0) {
      // ARUTOR is in code order here.
      if (standing == Standing::kArticle) UTAN_MOZGA(rt_, code, true);
      db_.Reselect(von_);
      Ensure(rt_, [&] { return db_.SetOrder(von_back_.order); });
    }
    db_.Reselect(art_);
    Ensure(rt_, [&] { return db_.SetOrder(art_back_.order); });
    Ensure(rt_, [&] { return db_.Goto(rec); });
    return true;
  }

  // The article browse from where ARUTOR stands; ENTER on an article
  // accepts it.
  bool BrowseArticles() {
    db_.Reselect(art_);
    MEGMUT_ARU(rt_, window_.top, window_.left, window_.height, window_.width);
    db_.Reselect(art_);
    if (rt_.con().LastKey() != screen::kKeyEnter || db_.cur().eof()) return Refuse();
    return Accept(Standing::kArticle);
  }

  // The bar code browse from where VONAL stands; ENTER on a bar code
  // accepts its article.
  bool BrowseBarCodes() {
    if (von_ == 0) return Refuse();
    db_.Reselect(von_);
    MEGMUT_VON(rt_, window_.top, window_.left, window_.height, window_.width);
    db_.Reselect(von_);
    if (rt_.con().LastKey() != screen::kKeyEnter || db_.cur().eof()) return Refuse();
    return Accept(Standing::kBarCode);
  }

  Runtime& rt_;
  data::Engine& db_;
  const int art_, von_;
  const TablePlace art_back_, von_back_;
  const Window window_;
};

}  // namespace

bool BAZON_ELL(Runtime& rt, std::string_view text, int top, int left, int height, int width,
               bool /*flag*/) {
  // 1. ESC pressed: nothing to check.
  if (rt.con().LastKey() == screen::kKeyEsc) return true;
  if (rt.db().FindAlias("ARUTOR") == 0) return false;
  // The caller's work area is selected again at the end, whatever the answer.
  AreaGuard guard(rt);
  Identification id(rt, {top, left, height, width});
  // 2. The text trimmed; exact comparison from here on.
  const std::string t = data::AllTrim(text);
  if (!id.ArticlesInCodeOrder()) return id.Refuse();
  // 3. Nothing typed: a browse of the operator's choice.
  if (t.empty()) return id.OfferBrowse();
  // 4. A bar code, or the beginning of one.
  if (std::optional<bool> answer = id.ByBarCode(t)) return *answer;
  // 5. Otherwise an article code, or the beginning of one.
  return id.ByArticleCode(t);
}

void RegisterIdentifyRoutines(Runtime& rt, data::RoutineRegistry& registry) {
  Runtime* r = &rt;
  auto text = [](const std::vector<Value>& a, size_t i) {
    return i < a.size() && a[i].is_char() ? a[i].str() : std::string();
  };
  auto num = [](const std::vector<Value>& a, size_t i, int def) {
    return i < a.size() && a[i].is_num() ? data::RoutineIntArg(a[i]) : def;
  };
  auto logical = [](const std::vector<Value>& a, size_t i) {
    return i < a.size() && a[i].is_logical() && a[i].logical();
  };
  registry.Register("BAZON_ELL", [=](std::vector<Value>& a) -> data::Result<Value> {
    return Value::Logical(BAZON_ELL(*r, text(a, 0), num(a, 1, 4), num(a, 2, 0), num(a, 3, 19),
                                    num(a, 4, 80), logical(a, 5)));
  });
  registry.Register("UTAN_MOZGA", [=](std::vector<Value>& a) -> data::Result<Value> {
    UTAN_MOZGA(*r, text(a, 0), logical(a, 1));
    return Value();
  });
  registry.Register("MEGMUT_ARU", [=](std::vector<Value>& a) -> data::Result<Value> {
    MEGMUT_ARU(*r, num(a, 0, 4), num(a, 1, 0), num(a, 2, 19), num(a, 3, 80));
    return Value();
  });
  registry.Register("BOX_IR", [=](std::vector<Value>& a) -> data::Result<Value> {
    BOX_IR(*r, num(a, 0, 12), num(a, 1, 64));
    return Value();
  });
  registry.Register("MEGMUT_VON", [=](std::vector<Value>& a) -> data::Result<Value> {
    MEGMUT_VON(*r, num(a, 0, 4), num(a, 1, 0), num(a, 2, 19), num(a, 3, 80));
    return Value();
  });
}

}  // namespace qnb::articles
