#include "stock/search.h"

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "data/catalog.h"
#include "data/codepage.h"
#include "foundation/errors.h"
#include "foundation/fields.h"
#include "foundation/input.h"
#include "foundation/messages.h"
#include "foundation/netuse.h"
#include "foundation/picker_window.h"
#include "foundation/shell_frame.h"
#include "foundation/table_place.h"
#include "foundation/workfiles.h"
#include "native/dialogs.h"
#include "native/utils.h"
#include "print/engine.h"
#include "screen/browse.h"
#include "screen/keys.h"
#include "stock/pickers.h"

namespace qnb::stock {

using data::Cp;
using data::Value;
using foundation::AreaGuard;
using foundation::FieldText;
using foundation::FieldValue;
using foundation::Runtime;

namespace {

using Values = std::vector<std::pair<std::string, Value>>;

const std::string kBlankCode(20, ' ');

// Why a search could not give its list (code page 852): shown, and nothing
// of the search is offered.
void SearchFailed(Runtime& rt, std::string_view why) {
  foundation::MessageCp852(rt, Cp(" A keresés nem fejeződött be: ; ") + std::string(why) +
                                   Cp(" ; A találatok nem jelennek meg. "));
}

// The fields `names` of the current record into `out`; false (reported,
// naming table, record and field) when one cannot be read.
bool ReadFields(Runtime& rt, std::initializer_list<const char*> names, Values* out) {
  for (const char* name : names) {
    std::optional<Value> v = foundation::ReadField(rt, name, Cp(" A találatok nem jelennek meg. "));
    if (!v) return false;
    out->emplace_back(name, std::move(*v));
  }
  return true;
}

// False (the failed search reported with `s`) unless `s` is ok.
bool Checked(Runtime& rt, const data::Status& s, std::string_view what) {
  if (s.ok()) return true;
  SearchFailed(rt, Cp(std::string(what) + ": " + s.ToString()));
  return false;
}

// Creates the result table of `layout` afresh in work area 98 and opens it
// exclusively there. False when it cannot be built.
bool MakeResultTable(Runtime& rt, std::string_view layout_name) {
  const data::TableLayout* layout = data::FindLayout(layout_name);
  if (layout == nullptr) return false;
  auto name = foundation::TMPSTATION(rt, layout->work_suffix);
  if (!name.ok()) return false;
  data::Engine& db = rt.db();
  if (!db.Select(kResultArea).ok()) return false;
  if (!foundation::INISTR(rt).ok()) return false;
  for (const data::FieldDef& f : layout->fields) {
    std::string type(1, char(f.type + ('a' - 'A')));
    data::Status s = f.type == 'N' ? foundation::GENSTR(rt, f.name, type, f.len, f.dec)
                                   : foundation::GENSTR(rt, f.name, type, f.len);
    if (!s.ok()) return false;
  }
  std::string dos = foundation::RAM_DBF(rt, *name);
  if (!foundation::INISTR(rt, dos).ok()) return false;
  db.Reselect(kResultArea);
  return db.Use(dos, "", data::ShareMode::kExclusive).ok();
}

// The scan panel over the top of the screen while the name scan runs.
void ScanPanel(Runtime& rt, std::string_view text, std::string_view state) {
  screen::Console& con = rt.con();
  con.Box(0, 0, 8, 79, Cp("┌─┐│┘─└│ "));
  con.SayText(2, 31, Cp(state));
  con.SayText(4, 20, Cp("Keresett résznév: ") + std::string(text));
}

// Calls `take` with every article (ARUTOR standing on it) whose name holds
// `text`, in record order: one pass of the name scan over the file gives
// the records, each is looked up again by its code. ARUTOR is in
// article-code order meanwhile and gets its order back afterwards. `take`
// gives false to stop (it reported why). False when the search failed:
// ARUTOR is not open, the file cannot be scanned (both reported), or
// `take` stopped it.
bool CollectByName(Runtime& rt, const std::string& text, const std::function<bool()>& take) {
  data::Engine& db = rt.db();
  const int art = db.FindAlias("ARUTOR");
  if (art == 0) {
    SearchFailed(rt, Cp("Az ARUTOR tábla nincs megnyitva."));
    return false;
  }
  db.Reselect(art);
  const int order = db.cur().order();
  foundation::Ensure(rt, [&] { return foundation::SETINDEXKE(rt, "arukod"); });
  const uint32_t count = db.cur().lastrec();
  screen::Console& con = rt.con();
  const std::string saved = con.SaveScreen();
  ScanPanel(rt, text, "**** Keresek ****");
  bool matched = false, taken = true;
  const data::Status scan = native::ForEachArticleNamed(
      text, 0,
      [&](uint32_t rec) {
        if (rec > count) return false;  // appended since the search began
        if (!matched) ScanPanel(rt, text, "**** Megvan  ****");
        matched = true;
        db.Reselect(art);
        if (!db.Goto(rec).ok() || db.cur().eof()) return true;
        const std::string code = FieldText(rt, "ARUKOD");
        if (!db.Seek(Value::Char(code)).ok() || !db.cur().found()) return true;
        taken = take();
        return taken;
      },
      db.paths());
  ScanPanel(rt, text, scan.ok() ? "****  Vége   ****" : "**** File nyitási hiba ****");
  con.RestoreScreen(saved);
  db.Reselect(art);
  foundation::Ensure(rt, [&] { return db.SetOrder(order); });
  return Checked(rt, scan, "A terméktörzs olvasása") && taken;
}

// Appends a row of `values` to the result table; false when it cannot be
// stored (reported).
bool AddRow(Runtime& rt, const Values& values) {
  data::Engine& db = rt.db();
  data::Status s = db.Select(kResultArea);
  if (s.ok()) s = db.AppendBlank();
  if (s.ok()) s = db.ReplaceMany(values);
  return Checked(rt, s, "A találati tábla");
}

// Stock figures of every result row from KESZLET (key arukod+raktar).
// False when KESZLET is not open or a figure cannot be read or stored
// (reported): no row may show a figure it does not have.
bool FillStock(Runtime& rt, std::string_view warehouse) {
  data::Engine& db = rt.db();
  int stock = db.FindAlias("KESZLET");
  if (stock == 0) {
    SearchFailed(rt, Cp("A KESZLET tábla nincs megnyitva."));
    return false;
  }
  db.Reselect(stock);
  const int order = db.cur().order();
  foundation::Ensure(rt, [&] { return foundation::SETINDEXKE(rt, "arukod+raktar"); });
  const bool all = data::AllTrim(warehouse).empty();
  auto fill = [&]() -> bool {
    db.Reselect(kResultArea);
    if (!Checked(rt, db.GoTop(), "A találati tábla")) return false;
    while (!db.cur().eof()) {
      const std::string code = data::PadRight(FieldText(rt, "ARUKOD"), 20);
      double qty = 0, value = 0;
      db.Reselect(stock);
      const std::string key = code + (all ? "" : std::string(warehouse));
      if (!Checked(rt, db.Seek(Value::Char(key)), "A KESZLET tábla")) return false;
      if (db.cur().found()) {
        do {
          Values figures;
          if (!ReadFields(rt, {"SAKT_ME", "SAKT_ERT"}, &figures)) return false;
          qty += figures[0].second.num();
          value += figures[1].second.num();
          if (!all) break;
          if (!Checked(rt, db.Skip(1), "A KESZLET tábla")) return false;
        } while (!db.cur().eof() && FieldText(rt, "ARUKOD") == code);
      }
      db.Reselect(kResultArea);
      if (!Checked(rt,
                   db.ReplaceMany({{"AKT_ME", Value::Num(qty)}, {"AKT_ERT", Value::Num(value)}}),
                   "A találati tábla") ||
          !Checked(rt, db.Skip(1), "A találati tábla"))
        return false;
    }
    return true;
  };
  const bool ok = fill();
  db.Reselect(stock);
  foundation::Ensure(rt, [&] { return db.SetOrder(order); });
  return ok;
}

// Browses the result table in a framed window; `extra` are the keys that
// end the browse besides ENTER and ESC. Returns the last key; the table
// stands on the row under the cursor.
int BrowseResults(Runtime& rt, int top, int left, int height, int width, const std::string& legend,
                  const screen::BrowseSpec& spec_in, const char* extra) {
  data::Engine& db = rt.db();
  db.Reselect(kResultArea);
  foundation::Ensure(rt, [&] { return db.GoTop(); });
  foundation::PickerWindow picker(rt, top, left, height, width, legend,
                                  foundation::PickerWindow::Closing::kLinesFirst);
  const int key = picker.Browse(spec_in, extra);
  picker.Close();
  picker.RestoreScreen();
  return key;
}

// The article search list, one line per result row, through the print
// engine; nothing when the operator cancels the job.
void PrintArticleList(Runtime& rt) {
  if (!print::PRN_BEGIN(rt, "out=fdn form=k")) return;
  data::Engine& db = rt.db();
  db.Reselect(kResultArea);
  const std::string heading =
      Cp(" TERMÉK AZ          M   E   G   N   E   V   E   Z   É   S          GYÁRTÓKÓD        "
         "I  D  E  G  E  N   N  É  V  NYILV.ÁR   ELAD.ÁR    FOGY.ÁR  ");
  const std::string rule = " " + std::string(130, '-');
  int lines = 71;
  for (data::Status s = db.GoTop(); s.ok() && !db.cur().eof(); s = db.Skip(1)) {
    if (lines > 70) {
      print::PrintLine(rt, heading);
      print::PrintLine(rt, rule);
      lines = 2;
    }
    print::PrintLine(rt, " " + FieldText(rt, "ARUKOD") + " " + FieldText(rt, "ARUNEV") + " " +
                             FieldText(rt, "RNEV") + " " + FieldText(rt, "IDNEV") +
                             data::FormatNumber(FieldValue(rt, "NYILV_AR").num(), 10, 2) +
                             data::FormatNumber(FieldValue(rt, "ELAD_AR").num(), 10, 2) + " " +
                             data::FormatNumber(FieldValue(rt, "FOGY_AR").num(), 10, 2));
    ++lines;
  }
  (void)print::PRN_END(rt);  // the output code is not needed here
}

}  // namespace

std::string K_KERES(Runtime& rt, std::string_view fragment, std::string_view warehouse,
                    SearchEnd* end) {
  SearchEnd ignored;
  SearchEnd& how = end ? *end : ignored;
  how = SearchEnd::kNothingFound;
  const std::string text = data::AllTrim(fragment);
  if (text.empty()) return kBlankCode;
  AreaGuard guard(rt);
  how = SearchEnd::kFailed;
  if (!MakeResultTable(rt, "KESZ")) {
    SearchFailed(rt, Cp("A találatok táblája nem hozható létre."));
    return kBlankCode;
  }
  int rows = 0;
  const bool collected = CollectByName(rt, text, [&] {
    Values row;
    if (!ReadFields(rt, {"ARUKOD", "ARUNEV", "NYILV_AR", "FOGY_AR"}, &row) || !AddRow(rt, row))
      return false;
    ++rows;
    return true;
  });
  if (!collected) return kBlankCode;
  if (rows == 0) {
    how = SearchEnd::kNothingFound;
    return kBlankCode;
  }
  if (!FillStock(rt, warehouse)) return kBlankCode;
  screen::BrowseSpec spec;
  spec.columns = {"ARUKOD", "SUBSTR(ARUNEV,1,30)", "AKT_ME", "AKT_ERT", "NYILV_AR", "FOGY_AR"};
  spec.headings = {Cp("TERMÉK"), Cp("MEGNEVEZÉS"), Cp("KÉSZLET"),
                   Cp("ÉRTÉK"),  Cp("NYILV.ÁR"),   Cp("FOGY.ÁR")};
  const std::string legend =
      Cp("         $0<$1ENTER$0>-Kiválaszt                <$1ESC$0>-Vissza ");
  int key;
  do {
    key = BrowseResults(rt, 8, 1, 15, 78, legend, spec, ".A.a.");
  } while (key == 'A' || key == 'a');
  how = SearchEnd::kLeft;
  if (key != screen::kKeyEnter) return kBlankCode;
  how = SearchEnd::kChosen;
  rt.db().Reselect(kResultArea);
  return FieldText(rt, "ARUKOD");
}

std::string A_KERES(Runtime& rt, std::string_view first, std::string_view second,
                    std::string_view third) {
  const std::string text = data::AllTrim(first);
  if (text.empty()) return kBlankCode;
  const std::string part2 = data::AllTrim(second), part3 = data::AllTrim(third);
  AreaGuard guard(rt);
  if (!MakeResultTable(rt, "ARUT")) {
    SearchFailed(rt, Cp("A találatok táblája nem hozható létre."));
    return kBlankCode;
  }
  int passed = 0;
  const bool collected = CollectByName(rt, text, [&] {
    const std::string name = FieldText(rt, "ARUNEV");
    if (!part2.empty() && name.find(part2) == std::string::npos) return true;
    ++passed;
    if (!part2.empty() && !part3.empty() && name.find(part3) == std::string::npos) return true;
    Values row;
    if (!ReadFields(
            rt,
            {"ARUKOD", "ARUNEV", "NYILV_AR", "UTBESZ_AR", "FOGY_AR", "AFA_SZAZ", "RNEV", "IDNEV"},
            &row))
      return false;
    const double fogy = row[4].second.num(), afa = row[5].second.num();
    row[5] = {
        "ELAD_AR",
        Value::Num(100.0 + afa != 0 ? data::RoundHalfAway(100.0 * fogy / (100.0 + afa), 2) : 0)};
    return AddRow(rt, row);
  });
  if (!collected || passed == 0) return kBlankCode;
  screen::BrowseSpec spec;
  spec.columns = {
      "ARUKOD", "SUBSTR(ARUNEV,1,30)", "NYILV_AR", "UTBESZ_AR", "ELAD_AR", "FOGY_AR", "RNEV",
      "IDNEV"};
  spec.headings = {Cp("TERMÉK AZ"), Cp("MEGNEVEZÉS"), Cp("NYILV.ÁR"),  Cp("UT.BESZ.ÁR"),
                   Cp("ELAD.ÁR"),   Cp("FOGY.ÁR"),    Cp("GYÁRTÓKÓD"), Cp("IDEGEN NÉV")};
  const std::string legend =
      Cp("  $0<$1ENTER$0>-Kiválaszt       $0<$1N$0>-Nyomtatás          <$1ESC$0>-Vissza ");
  int key = BrowseResults(rt, 3, 0, 20, 80, legend, spec, ".N.n.");
  if (key == 'N' || key == 'n') {
    PrintArticleList(rt);
    return kBlankCode;
  }
  if (key != screen::kKeyEnter) return kBlankCode;
  rt.db().Reselect(kResultArea);
  return FieldText(rt, "ARUKOD");
}

// ---- Registration ----------------------------------------------------------------

namespace {

std::string ArgText(const std::vector<Value>& a, size_t i) {
  return i < a.size() && a[i].is_char() ? a[i].str() : std::string();
}
int ArgInt(const std::vector<Value>& a, size_t i, int def) {
  return i < a.size() && a[i].is_num() ? int(a[i].num()) : def;
}

}  // namespace

void RegisterSearchRoutines(Runtime& rt, data::RoutineRegistry& registry) {
  Runtime* r = &rt;
  registry.Register("K_KERES", [r](std::vector<Value>& a) -> data::Result<Value> {
    return Value::Char(K_KERES(*r, ArgText(a, 0), ArgText(a, 1)));
  });
  registry.Register("A_KERES", [r](std::vector<Value>& a) -> data::Result<Value> {
    return Value::Char(A_KERES(*r, ArgText(a, 0), ArgText(a, 1), ArgText(a, 2)));
  });
  registry.Register("UKOD_ELL", [r](std::vector<Value>& a) -> data::Result<Value> {
    if (a.size() < 6) a.resize(6);
    std::string code = ArgText(a, 3), name = ArgText(a, 4);
    bool valid = a[5].logical();
    UKOD_ELL(*r, ArgText(a, 0), ArgText(a, 1), ArgText(a, 2), code, name, valid, ArgInt(a, 6, 0),
             ArgInt(a, 7, 0), ArgInt(a, 8, 10), ArgInt(a, 9, 40));
    a[3] = Value::Char(code);
    a[4] = Value::Char(name);
    a[5] = Value::Logical(valid);
    return Value();
  });
  // The registered forms of the two browses give NIL, as the routines they
  // stand for do; LASTKEY() tells how a browse ended.
  registry.Register("TETF_MEG", [r](std::vector<Value>& a) -> data::Result<Value> {
    (void)TETF_MEG(*r, ArgInt(a, 0, 4), ArgInt(a, 1, 0), ArgInt(a, 2, 22), ArgInt(a, 3, 79));
    return Value();
  });
  registry.Register("S_MEGMUT_P", [r](std::vector<Value>& a) -> data::Result<Value> {
    (void)S_MEGMUT_P(*r, ArgInt(a, 0, 4), ArgInt(a, 1, 0), ArgInt(a, 2, 19), ArgInt(a, 3, 80));
    return Value();
  });
}

}  // namespace qnb::stock
