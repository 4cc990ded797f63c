/*
 * Reads the current ARUTOR article into public W_ variables and draws the item screen's article
 * panel (ARU_ADAT), builds an article's print text (UARU_INFO), and registers both as routines.
 * Both select ARUTOR under an AreaGuard, so the caller's work area comes back on every return
 * path. Both get names through DictionaryName, which seeks a dictionary prefix plus a code in the
 * KOD area. ARU_ADAT first stores the variables and then draws from VarValue, so the panel shows
 * what was stored, together with caller-owned variables such as W_AZON and W_MENNY.
 */
#include "articles/article_data.h"

#include "articles/prices.h"
#include "data/clock.h"
#include "data/codepage.h"
#include "data/value.h"
#include "foundation/errors.h"
#include "foundation/fields.h"
#include "foundation/strings.h"
#include "foundation/table_place.h"
#include "foundation/vars.h"

namespace qnb::articles {
namespace {

using data::Cp;
using data::Value;
using foundation::AreaGuard;
using foundation::AssignOrCreatePublic;
using foundation::Ensure;
using foundation::FieldValue;
using foundation::PlaceGuard;
using foundation::VarValue;

// MEGNEVEZES of the dictionary entry with `key` in the open KOD area;
// false when KOD is not open or has no such entry. The KOD record pointer
// is put back.
bool DictionaryName(foundation::Runtime& rt, const std::string& key, std::string* name) {
  data::Engine& db = rt.db();
  AreaGuard keep(rt);
  if (!foundation::SelectAlias(rt, "KOD")) return false;
  PlaceGuard place(rt);
  Ensure(rt, [&] { return db.Seek(Value::Char(key), false); });
  if (!db.cur().found()) return false;
  Value v = FieldValue(rt, "MEGNEVEZES");
  // A MEGNEVEZES that is not text counts as no entry.
  if (!v.is_char()) return false;
  *name = v.str();
  return true;
}

// The ARUTOR fields ARU_ADAT takes.
const std::vector<std::string>& ArticleFields() {
  static const std::vector<std::string> fields = {
      "MIN_KOD",    "NYILV_AR",  "FOGY_AR", "ENG_ERT", "FOGY_AR2", "AR2_NAPTOL", "AR2_NAPIG",
      "AR2_ORATOL", "AR2_ORAIG", "FOKONYV", "AFA_JEL", "AFA_SZAZ", "ITJ",        "ARUKOD",
      "ARUNEV",     "BETET",     "BONTVA",  "KIMERT",  "ME"};
  return fields;
}

}  // namespace

std::string VatText(std::string_view afa_jel, double afa_szaz) {
  std::string rate(5, ' ');
  if (afa_jel == "i" || afa_jel == "I") {
    data::Result<std::string> t = foundation::STR_T_LEV(afa_szaz, 5, 2);
    // When formatting fails, five asterisks keep the column's width.
    rate = t.ok() ? *t : std::string(5, '*');
  }
  return rate + " %";
}

bool ARU_ADAT(foundation::Runtime& rt) {
  data::Engine& db = rt.db();
  AreaGuard keep(rt);
  if (!foundation::SelectAlias(rt, "ARUTOR")) return false;
  // An article whose price or any other figure cannot be read is not
  // offered at all: nothing of it reaches the item.
  if (!foundation::FieldsReadable(rt, ArticleFields(), Cp("Az áru nem vehető fel. "))) return false;
  data::Result<ArticlePrice> price = ReadArticlePrice(db);
  if (!price.ok())  // a field of another type: no article table, for the handlers
    Ensure(rt, [&] {
      price = ReadArticlePrice(db);
      return price.status();
    });
  AssignOrCreatePublic(rt, "W_MINKOD", FieldValue(rt, "MIN_KOD"));
  AssignOrCreatePublic(rt, "W_NY_AR", FieldValue(rt, "NYILV_AR"));
  // W_FOGY_AR is the price offered at the clock's current time; the FOGY_AR field itself goes to
  // W_FOGY_ART below.
  AssignOrCreatePublic(rt, "W_FOGY_AR",
                       Value::Num(OfferedPrice(*price, data::Clock::Instance().Now())));
  for (auto [var, field] : {std::pair{"W_FOKONYV", "FOKONYV"},
                            {"W_AFA_JEL", "AFA_JEL"},
                            {"W_AFA_SZAZ", "AFA_SZAZ"},
                            {"W_ITJ", "ITJ"},
                            {"W_ARUKOD", "ARUKOD"},
                            {"W_ARUNEV", "ARUNEV"},
                            {"W_BETET", "BETET"},
                            {"W_BONTVA", "BONTVA"},
                            {"W_KIMERT", "KIMERT"},
                            {"W_FOGY_ART", "FOGY_AR"},
                            {"W_ME", "ME"}}) {
    AssignOrCreatePublic(rt, var, FieldValue(rt, field));
  }
  // This reads back the W_MINKOD assigned above, so this step must stay after the assignments.
  const Value minkod = VarValue(rt, "W_MINKOD");
  std::string name;
  // The key is "10000" followed by the code, so MIN_KOD "A1" seeks "10000A1". On a miss W_MINKOD_N
  // is not touched and keeps its earlier value.
  if (minkod.is_char() && DictionaryName(rt, "10000" + minkod.str(), &name))
    AssignOrCreatePublic(rt, "W_MINKOD_N", Value::Char(name));

  screen::Console& c = rt.con();
  // The caller's colour is kept here and set again at the end.
  const std::string colour = c.colour();
  (void)c.SetColour("N/W,W/N");  // a constant colour and the caller's own: never refused
  c.Say(14, 19, VarValue(rt, "W_AZON"));
  const Value arunev = VarValue(rt, "W_ARUNEV");
  // A non-text name is shown empty; a text name is cut to 45 characters.
  c.SayText(15, 19, arunev.is_char() ? arunev.str().substr(0, 45) : std::string());
  const double fogy = VarValue(rt, "W_FOGY_AR").num();
  c.Say(17, 20, Value::Num(fogy), "9999999.99");
  const Value afa_jel = VarValue(rt, "W_AFA_JEL");
  const double afa = VarValue(rt, "W_AFA_SZAZ").num();
  c.SayText(17, 43, VatText(afa_jel.is_char() ? afa_jel.str() : "", afa));
  std::string net;
  // The net price must fit width 12 with 2 decimals; otherwise 12 asterisks are shown.
  if (!data::FormatNumberFits(NetShown(fogy, afa), 12, 2, &net)) net = std::string(12, '*');
  c.SayText(17, 52, Cp("Ne.fogy.ár : ") + net);
  const int mode = int(VarValue(rt, "P_MP").num());
  if (mode == 1 || mode == 3) {
    c.Say(18, 25, VarValue(rt, "W_ENGF_SZA"), "99.99");
    c.Say(18, 35, Value::Num(VarValue(rt, "W_ENGF_ERT").num()), "9999999.99");
  }
  // W_AZON, W_MENNY and W_ENGF_* are not set here; they are whatever the caller left in them.
  c.Say(19, 19, Value::Num(VarValue(rt, "W_MENNY").num()), "99999999.99");
  c.Say(19, 32, VarValue(rt, "W_ME"));
  (void)c.SetColour(colour);
  return true;
}

std::string UARU_INFO(foundation::Runtime& rt, std::string_view arukod) {
  data::Engine& db = rt.db();
  AreaGuard keep(rt);
  if (!foundation::SelectAlias(rt, "ARUTOR")) return std::string(83, ' ');
  // The place is taken before the seek so that a miss can return ARUTOR to it.
  const foundation::TablePlace back = foundation::PlaceOf(db, db.current());
  const bool exact = db.exact();
  // Exact comparison applies only for this seek; the caller's setting comes back right after it.
  db.SetExact(true);
  // The code is padded to ARUKOD's 20 characters, so "123" seeks "123" followed by 17 blanks.
  const std::string key = data::PadRight(std::string(arukod), 20);
  Ensure(rt, [&] { return db.Seek(Value::Char(key), false); });
  db.SetExact(exact);
  if (!db.cur().found() || data::AllTrim(FieldValue(rt, "ARUKOD").str()) != data::AllTrim(key)) {
    // A recno of 0 means there was no record to go back to.
    if (back.recno) foundation::PutBack(rt, back);
    return std::string(83, ' ');
  }
  std::string out = data::PadRight(FieldValue(rt, "ARUNEV").str(), 65);
  const Value me = FieldValue(rt, "ME");
  std::string unit;
  // A unit that is not text, or one missing from dictionary "16", gives "Ismeretlen" padded to 30.
  if (!me.is_char() || !DictionaryName(rt, "16" + me.str(), &unit))
    unit = data::PadRight("Ismeretlen", 30);
  return out + unit;
}

void RegisterArticleDataRoutines(foundation::Runtime& rt, data::RoutineRegistry& registry) {
  // The routines hold `rt` by reference, so the runtime must outlive the registry's use of them.
  registry.Register("ARU_ADAT", [&rt](std::vector<Value>&) -> data::Result<Value> {
    return Value::Logical(ARU_ADAT(rt));
  });
  registry.Register("UARU_INFO", [&rt](std::vector<Value>& a) -> data::Result<Value> {
    // Only the first argument is used; any further arguments are ignored.
    if (a.empty() || !a[0].is_char())
      return data::MakeError(data::ErrorKind::kInvalidArgument,
                             "UARU_INFO: the article code must be a text");
    return Value::Char(UARU_INFO(rt, a[0].str()));
  });
}

}  // namespace qnb::articles
