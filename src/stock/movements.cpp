#include "stock/movements.h"

#include <cmath>
#include <initializer_list>
#include <source_location>
#include <tuple>
#include <utility>
#include <vector>

#include "articles/prices.h"
#include "data/clock.h"
#include "data/codepage.h"
#include "foundation/errors.h"
#include "foundation/fields.h"
#include "foundation/messages.h"
#include "foundation/netuse.h"
#include "foundation/shell_frame.h"
#include "foundation/table_place.h"
#include "foundation/vars.h"
#include "foundation/workfiles.h"
#include "native/dialogs.h"
#include "stock/numbering.h"
#include "stock/stock_records.h"

namespace qnb::stock {

using data::Value;
using foundation::AreaGuard;
using foundation::AssignOrCreatePublic;
using foundation::Guard;
using foundation::RecordReader;
using foundation::Runtime;
using foundation::SelectAlias;
using foundation::VarNum;
using foundation::VarText;
using foundation::VarValue;

namespace {

using Values = std::vector<std::pair<std::string, Value>>;

const char* const kRateTotals[5][2] = {{"SUM_ADOAL1", "SUM_ADO1"},
                                       {"SUM_ADOAL2", "SUM_ADO2"},
                                       {"SUM_ADOAL3", "SUM_ADO3"},
                                       {"SUM_ADOAL4", "SUM_ADO4"},
                                       {"SUM_ADOAL5", "SUM_ADO5"}};

bool Outgoing(std::string_view mnem) { return !mnem.empty() && mnem.back() == '2'; }

bool Blank(std::string_view s) { return data::AllTrim(s).empty(); }

bool OutsideVat(std::string_view afa_jel) { return afa_jel == "n" || afa_jel == "N"; }

int32_t Today() { return data::Clock::Instance().Now().jdn; }

// Goes to the first record of the current area; false when a handler gave
// the move up.
bool Top(Runtime& rt) { return Guard(rt, [&] { return rt.db().GoTop(); }).ok(); }

// Appends a record to the current (exclusively used) area and writes
// `values` into it. False, with the too-wide message shown, when a number
// does not fit: the new record is then deleted again.
bool AppendWith(Runtime& rt, const Values& values, std::string_view what) {
  if (!Guard(rt, [&] { return rt.db().AppendBlank(); }).ok()) return false;
  if (!foundation::FieldsFit(rt, values, data::Cp(what))) {
    foundation::Ensure(rt, [&] { return rt.db().Delete(); });
    return false;
  }
  return Guard(rt, [&] { return rt.db().ReplaceMany(values); }).ok();
}

// Every field of the current record, read strictly.
bool ReadAll(Runtime& rt, Values* out) {
  RecordReader rd(rt);
  out->clear();
  for (const data::FieldInfo& f : rt.db().cur().Fields()) out->emplace_back(f.name, rd.Value(f.name));
  return rd.Report();
}

void Set(Values& v, std::string_view field, Value value) {
  for (auto& [name, old] : v)
    if (name == field) {
      old = std::move(value);
      return;
    }
  v.emplace_back(std::string(field), std::move(value));
}

double NumOf(const Values& v, std::string_view field) {
  for (const auto& [name, value] : v)
    if (name == field) return value.num();
  return 0;
}

std::string TextOf(const Values& v, std::string_view field) {
  for (const auto& [name, value] : v)
    if (name == field) return value.is_char() ? value.str() : std::string();
  return {};
}

void Negate(Values& v, std::initializer_list<const char*> fields) {
  for (const char* f : fields) Set(v, f, Value::Num(-NumOf(v, f)));
}

// The article's record in ARUTOR (exact code, index on arukod); false when
// it is missing. ARUTOR is left on that record (or where the seek left it).
bool SeekArticle(Runtime& rt, std::string_view arukod) {
  if (!SelectAlias(rt, "ARUTOR")) return false;
  OrderByKey(rt, "arukod");
  std::string k = foundation::PadToField(rt, "ARUKOD", arukod, 20);
  if (!Guard(rt, [&] { return rt.db().Seek(Value::Char(k)); }).ok()) return false;
  return rt.db().cur().found() && !rt.db().cur().eof() && foundation::FieldText(rt, "ARUKOD") == k;
}

bool ArticleExists(Runtime& rt, std::string_view arukod) {
  AreaGuard keep(rt);
  return SeekArticle(rt, arukod);
}

// The provisional (unreserved) number of the document: the stand-in of
// MovementHooks when set, else BIZSZAM_OL ("" after its message).
std::string ProvisionalNumber(Runtime& rt, const std::string& mnem, const std::string& raktar) {
  if (const auto& stand_in = rt.State<MovementHooks>().provisional_number)
    return stand_in(rt, mnem, raktar);
  return BIZSZAM_OL(rt, mnem, raktar, /*reserve=*/false);
}

// Deletes every record of the movement work table (HIBA: nothing of the
// invoice may go on).
void EmptyMovements(Runtime& rt, const std::string& forg) {
  AreaGuard keep(rt);
  if (SelectAlias(rt, forg)) foundation::Ensure(rt, [&] { return rt.db().Zap(); });
}

void Refused(Runtime& rt, const std::string& arukod) {
  foundation::MessageCp852(rt, data::Cp(" Hibás tétel, számláról törölve : ") + arukod);
}

}  // namespace

bool IsPriceSettingCode(std::string_view gyujt_j, std::string_view mnem) {
  return gyujt_j == "1" || mnem == "9021" || mnem == "9022" || mnem == "9041" || mnem == "9042";
}

int VatRateSlot(Runtime& rt, double rate) {
  const double r = data::RoundHalfAway(rate, 2);
  for (int i = 1; i <= 5; ++i) {
    Value v = VarValue(rt, "V_AFA" + std::to_string(i));
    if (!v.is_num()) return 0;
    if (data::RoundHalfAway(v.num(), 2) == r) return i;
  }
  return 0;
}

bool VatRateAccepted(Runtime& rt, std::string_view afa_jel, double afa_szaz) {
  return OutsideVat(afa_jel) || VatRateSlot(rt, afa_szaz) != 0;
}

LineFigures FiguresOf(bool outgoing, double d_menny, double d_fogy_ar, double d_engf_ert,
                      std::string_view engf_sza, double betet_far, double afa_szaz,
                      double betet_afa, bool betet) {
  LineFigures f;
  double disc = d_engf_ert;
  if (!Blank(engf_sza)) disc = d_fogy_ar * data::ParseVal(engf_sza) / 100;
  f.unit_discount = outgoing ? -std::fabs(disc) : std::fabs(disc);
  f.menny = outgoing ? -d_menny : d_menny;
  f.fogy_ar = d_fogy_ar + f.unit_discount;
  f.nfogy_ar = articles::NETTOAR_KE(f.fogy_ar, betet_far, afa_szaz, betet_afa, betet);
  f.nfogy_ert = f.menny * f.nfogy_ar;
  f.afa_ert = f.nfogy_ar * afa_szaz / 100 * f.menny;
  f.e_f_ert = std::fabs(f.menny * f.unit_discount / (100 + afa_szaz) * 100);
  if (outgoing) f.e_f_ert = -f.e_f_ert;
  f.e_f_afa = f.e_f_ert * afa_szaz / 100;
  return f;
}

void InvoiceTotals::Add(const LineFigures& f, bool outside_vat, int slot) {
  aruert += f.nfogy_ert;
  aruafa += f.afa_ert;
  eng_er += f.e_f_ert;
  e_f_af += f.e_f_afa;
  if (outside_vat) {
    adoalm += f.nfogy_ert;
  } else if (slot >= 1 && slot <= 5) {
    adoal[size_t(slot - 1)] += f.menny * f.nfogy_ar;
    ado[size_t(slot - 1)] += f.afa_ert;
  }
}

double InvoiceTotals::Fizossz() const {
  double sum = adoalm;
  for (size_t i = 0; i < 5; ++i) sum += adoal[i] + ado[i];
  return articles::ROUND(sum, 0);
}

InvoiceTotals TotalsFromVars(Runtime& rt) {
  InvoiceTotals t;
  t.aruert = VarNum(rt, "SUM_ARUERT");
  t.aruafa = VarNum(rt, "SUM_ARUAFA");
  t.eng_er = VarNum(rt, "SUM_ENG_ER");
  t.e_f_af = VarNum(rt, "SUM_E_F_AF");
  t.adoalm = VarNum(rt, "SUM_ADOALM");
  for (size_t i = 0; i < 5; ++i) {
    t.adoal[i] = VarNum(rt, kRateTotals[i][0]);
    t.ado[i] = VarNum(rt, kRateTotals[i][1]);
  }
  return t;
}

void TotalsToVars(Runtime& rt, const InvoiceTotals& t) {
  AssignOrCreatePublic(rt, "SUM_ARUERT", Value::Num(t.aruert));
  AssignOrCreatePublic(rt, "SUM_ARUAFA", Value::Num(t.aruafa));
  AssignOrCreatePublic(rt, "SUM_ENG_ER", Value::Num(t.eng_er));
  AssignOrCreatePublic(rt, "SUM_E_F_AF", Value::Num(t.e_f_af));
  AssignOrCreatePublic(rt, "SUM_ADOALM", Value::Num(t.adoalm));
  for (size_t i = 0; i < 5; ++i) {
    AssignOrCreatePublic(rt, kRateTotals[i][0], Value::Num(t.adoal[i]));
    AssignOrCreatePublic(rt, kRateTotals[i][1], Value::Num(t.ado[i]));
  }
}

namespace {

// The figures of the current item record that its line's amounts come from;
// `it` reports a field that cannot be read.
struct ItemFigures {
  double menny = 0, fogy_ar = 0, engf_ert = 0, betet_far = 0, betet_afa = 0, afa_szaz = 0;
  std::string engf_sza, afa_jel;
  bool betet = false;

  LineFigures Line(bool outgoing) const {
    return FiguresOf(outgoing, menny, fogy_ar, engf_ert, engf_sza, betet_far, afa_szaz, betet_afa,
                     betet);
  }
};

ItemFigures ReadItemFigures(RecordReader& it) {
  ItemFigures f;
  f.menny = it.Num("D_MENNY");
  f.fogy_ar = it.Num("D_FOGY_AR");
  f.engf_ert = it.Num("D_ENGF_ERT");
  f.engf_sza = it.Text("D_ENGF_SZA");
  f.betet_far = it.Num("D_BETET_FA");
  f.betet_afa = it.Num("D_BETET_AF");
  f.afa_szaz = it.Num("D_AFA_SZAZ");
  f.afa_jel = it.Text("D_AFA_JEL");
  f.betet = it.Flag("D_BETET");
  return f;
}

}  // namespace

bool ItemTotals(Runtime& rt, std::string_view mnem, InvoiceTotals* out) {
  AreaGuard keep(rt);
  *out = InvoiceTotals();
  if (!SelectAlias(rt, foundation::WorkTableAlias(rt, "W_TETF")) || !Top(rt)) return false;
  const bool outgoing = Outgoing(mnem);
  while (!rt.db().cur().eof()) {
    if (!rt.db().cur().deleted()) {
      RecordReader it(rt);
      const ItemFigures item = ReadItemFigures(it);
      if (!it.Report()) return false;
      out->Add(item.Line(outgoing), OutsideVat(item.afa_jel), VatRateSlot(rt, item.afa_szaz));
    }
    if (!Guard(rt, [&] { return rt.db().Skip(); }).ok()) return false;
  }
  return true;
}

bool FORG_K(Runtime& rt) {
  AreaGuard keep(rt);
  const std::string fej = foundation::WorkTableAlias(rt, "W_FEJF");
  const std::string tet = foundation::WorkTableAlias(rt, "W_TETF");
  const std::string forg = foundation::WorkTableAlias(rt, "W_FORG");
  AssignOrCreatePublic(rt, "HIBA", Value::Logical(false));
  auto fail = [&] {
    AssignOrCreatePublic(rt, "HIBA", Value::Logical(true));
    EmptyMovements(rt, forg);
    return false;
  };
  // 1. The header and its provisional number.
  if (!SelectAlias(rt, fej) || !Top(rt) || rt.db().cur().eof()) return fail();
  RecordReader head(rt);
  const std::string mnem = head.Text("D_MNEM");
  const std::string raktar = head.Text("D_RAKT");
  const Value biz_dat = head.Value("D_BIZ_DAT");
  const Value partn = head.Value("D_PARTN");
  const Value hiv_biz = head.Value("D_HIV_BIZ");
  const Value hiv_dat = head.Value("D_HIV_DAT");
  if (!head.Report()) return fail();
  const std::string number = ProvisionalNumber(rt, mnem, raktar);
  if (!SelectAlias(rt, fej)) return fail();
  if (!Guard(rt, [&] { return rt.db().Replace("D_BIZ_SZAM", Value::Char(number)); }).ok())
    return fail();
  rt.con().Say(5, 71, Value::Char(number), "@R 99999999");
  // 2. One line per live item.
  InvoiceTotals totals;
  TotalsToVars(rt, totals);
  const bool outgoing = Outgoing(mnem);
  const bool with_reason = foundation::VarFlag(rt, "V_ZELMOR") && mnem == "2901";
  const Value lis_jel = VarValue(rt, "W_LIS_JEL");
  const Value gyujt_j = VarValue(rt, "W_GYUJT_J");
  const Value operator_code = VarValue(rt, "W_NYILV_KO");
  const int32_t today = Today();
  bool hiba = false;
  int line = 0;
  if (!SelectAlias(rt, tet) || !Top(rt)) return fail();
  while (!rt.db().cur().eof()) {
    if (!SelectAlias(rt, tet)) return fail();
    const uint32_t item_recno = rt.db().cur().recno();
    if (rt.db().cur().deleted()) {
      if (!Guard(rt, [&] { return rt.db().Skip(); }).ok()) return fail();
      continue;
    }
    RecordReader it(rt);
    const std::string arukod = it.Text("D_ARUKOD");
    const ItemFigures item = ReadItemFigures(it);
    Values copied = {{"ARUKOD", Value::Char(arukod)},
                     {"MIN_KOD", it.Value("D_MINKOD")},
                     {"BETET", Value::Logical(item.betet)},
                     {"BONTVA", it.Value("D_BONTVA")},
                     {"KIMERT", it.Value("D_KIMERT")},
                     {"FOKONYV", it.Value("D_FOKONYV")},
                     {"BETET_FAR", Value::Num(item.betet_far)},
                     {"BETET_AFA", Value::Num(item.betet_afa)},
                     {"AFA_JEL", Value::Char(item.afa_jel)},
                     {"AFA_SZAZ", Value::Num(item.afa_szaz)},
                     {"ME", it.Value("D_ME")},
                     {"NYILV_AR", it.Value("D_NY_AR")},
                     {"FOGY_ART", it.Value("D_FOGY_ART")}};
    if (with_reason) copied.emplace_back("VISSZARUOK", it.Value("D_VISSZOK"));
    if (!it.Report()) return fail();
    // 2.1-2.2 The unit discount, signed, back into the item.
    const LineFigures f = item.Line(outgoing);
    const Values discount = {{"D_ENGF_ERT", Value::Num(f.unit_discount)}};
    if (!foundation::FieldsFit(rt, discount, data::Cp("A tétel nem változott. ")) ||
        !Guard(rt, [&] { return rt.db().ReplaceMany(discount); }).ok())
      return fail();
    // 2.3-2.10 The movement line.
    ++line;
    std::string biz_tet = std::to_string(line);
    biz_tet = std::string(biz_tet.size() < 3 ? 3 - biz_tet.size() : 0, '0') + biz_tet;
    Values rec = {{"MNEM", Value::Char(mnem)},        {"RAKTAR", Value::Char(raktar)},
                  {"BIZ_SZAM", Value::Char(number)},  {"BIZ_DAT", biz_dat},
                  {"PARTNER", partn},                 {"HIV_BIZ", hiv_biz},
                  {"HIV_DAT", hiv_dat},               {"BIZ_TET", Value::Char(biz_tet)}};
    rec.insert(rec.end(), copied.begin(), copied.end());
    for (auto& [name, v] : Values{{"MENNY", Value::Num(f.menny)},
                                  {"FOGY_AR", Value::Num(f.fogy_ar)},
                                  {"NFOGY_AR", Value::Num(f.nfogy_ar)},
                                  {"NFOGY_ERT", Value::Num(f.nfogy_ert)},
                                  {"AFA_ERT", Value::Num(f.afa_ert)},
                                  {"E_F_ERT", Value::Num(f.e_f_ert)},
                                  {"E_F_AFA", Value::Num(f.e_f_afa)},
                                  {"NYILV_DAT", Value::Date(today)},
                                  {"NYILV_KOD", operator_code},
                                  {"LIS_JEL", lis_jel},
                                  {"GYUJT_J", gyujt_j},
                                  {"NYOMT_JEL", Value::Logical(true)}})
      rec.emplace_back(name, v);
    if (!SelectAlias(rt, forg)) return fail();
    if (!AppendWith(rt, rec, "A számla nem könyvelhető. ")) return fail();
    // 2.12 Refused lines: missing article, an empty key field, a VAT rate
    // that is none of the site's five.
    const bool refused = !ArticleExists(rt, arukod) || Blank(number) || Blank(raktar) ||
                         Blank(mnem) || !gyujt_j.is_char() || Blank(gyujt_j.str()) ||
                         !VatRateAccepted(rt, item.afa_jel, item.afa_szaz);
    if (refused) {
      hiba = true;
      if (!SelectAlias(rt, forg) || !Guard(rt, [&] { return rt.db().Delete(); }).ok())
        return fail();
      Refused(rt, arukod);
    } else {
      // 2.11 The invoice totals.
      totals.Add(f, OutsideVat(item.afa_jel), VatRateSlot(rt, item.afa_szaz));
      TotalsToVars(rt, totals);
    }
    if (!SelectAlias(rt, tet) || !Guard(rt, [&] { return rt.db().Goto(item_recno); }).ok() ||
        !Guard(rt, [&] { return rt.db().Skip(); }).ok())
      return fail();
  }
  AssignOrCreatePublic(rt, "W_BIZ_TET", Value::Num(line));
  // 3. A refused line refuses the invoice.
  if (hiba) return fail();
  return true;
}

bool SZLAF_K(Runtime& rt) {
  AreaGuard keep(rt);
  if (!SelectAlias(rt, foundation::WorkTableAlias(rt, "W_FEJF")) || !Top(rt) ||
      rt.db().cur().eof()) {
    foundation::MessageUtf8(rt, " Nincs számlafej, a számla összesítője nem készült el ! ");
    return false;
  }
  RecordReader head(rt);
  const std::string fizmod = head.Text("D_FIZMOD");
  Values rec = {{"NYILV_DAT", Value::Date(Today())},
                {"MNEM", head.Value("D_MNEM")},
                {"RAKTAR", head.Value("D_RAKT")},
                {"BIZ_SZAM", head.Value("D_BIZ_SZAM")},
                {"BIZ_DAT", head.Value("D_BIZ_DAT")},
                {"PARTNER", head.Value("D_PARTN")},
                {"FIZMOD", Value::Char(fizmod)},
                {"FIZHI", head.Value("D_FIZ_HATI")},
                {"HIV_BIZ", head.Value("D_HIV_BIZ")},
                {"HIVBIZ_DAT", head.Value("D_HIV_DAT")},
                {"TELJ_DAT", head.Value(fizmod == "3" ? "D_TELJ_DAT" : "D_BIZ_DAT")}};
  if (!head.Report()) return false;
  const InvoiceTotals t = TotalsFromVars(rt);
  rec.emplace_back("ADOALM", Value::Num(t.adoalm));
  for (size_t i = 0; i < 5; ++i) {
    const std::string n = std::to_string(i + 1);
    rec.emplace_back("ADOAL" + n, Value::Num(t.adoal[i]));
    rec.emplace_back("ADO" + n, Value::Num(t.ado[i]));
  }
  rec.emplace_back("ENG_ERT", Value::Num(t.eng_er));
  rec.emplace_back("E_F_AFA", Value::Num(t.e_f_af));
  rec.emplace_back("ARUERT", Value::Num(articles::ROUND(t.aruert, 0)));
  rec.emplace_back("ARUAFA", Value::Num(articles::ROUND(t.aruafa, 0)));
  rec.emplace_back("FIZOSSZ", Value::Num(t.Fizossz()));
  if (!SelectAlias(rt, foundation::WorkTableAlias(rt, "W_SZLAF"))) return false;
  return AppendWith(rt, rec, "A számla nem könyvelhető. ");
}

namespace {

// The scratch tables of the reversed offsets: "sfor" holds the record being
// built, "sfor1" collects the finished ones until they are appended to the
// movement work table.
struct Scratch {
  std::string build, collect;  // DOS names (placed by VI_PATHDBF)
  std::string build_alias, collect_alias;
};

bool OpenScratch(Runtime& rt, std::string_view mov_alias, Scratch* s) {
  for (auto [suffix, name, alias] :
       {std::tuple{"sfor", &s->build, &s->build_alias}, {"sfor1", &s->collect, &s->collect_alias}}) {
    data::Result<std::string> n = foundation::TMPSTATION(rt, suffix);
    if (!n.ok()) {
      foundation::MessageCp852(rt, n.error().message);
      return false;
    }
    *alias = data::AsciiUpper(*n);
    *name = foundation::VI_PATHDBF(rt, *n);
    {
      AreaGuard keep(rt);
      if (!SelectAlias(rt, mov_alias)) return false;
      if (!Guard(rt, [&] { return rt.db().CopyStructure(*name); }).ok()) return false;
    }
    // Opened exclusively, retried with the busy message while another
    // process holds it.
    if (!foundation::FILE_USE(rt, "E", *name, "", true)) return false;
  }
  return true;
}

void CloseScratch(Runtime& rt, const Scratch& s) {
  for (const std::string* alias : {&s.build_alias, &s.collect_alias})
    if (!alias->empty()) foundation::VI_CLOSE(rt, *alias);
  for (const std::string* name : {&s.build, &s.collect})
    if (!name->empty()) {
      data::Status st = foundation::FILE_DEL(rt, *name);
      if (!st.ok()) foundation::MessageCp852(rt, st.error().ToString());
    }
}

}  // namespace

bool FORG2_BOVI(Runtime& rt, std::string_view alias, std::string_view mnem) {
  const bool sale = mnem == "2322" || mnem == "2901";
  const bool reversal = mnem == "2321" || mnem == "2902";
  if (!sale && !reversal) return true;
  AreaGuard keep(rt);
  const std::string mov(alias);
  if (!SelectAlias(rt, mov)) return false;
  foundation::MU_FUNC(rt, data::Cp("Forgalom állomány bővítés"));
  data::Engine& db = rt.db();
  const int mov_order = db.cur().order();
  const foundation::TablePlace arutor = foundation::PlaceOf(db, db.FindAlias("ARUTOR"));
  const foundation::TablePlace szolgal = foundation::PlaceOf(db, db.FindAlias("SZOLGAL"));
  const uint32_t count = db.cur().lastrec();
  const std::string offset_code = mnem == "2322"   ? "6801"
                                  : mnem == "2901" ? "6802"
                                  : mnem == "2321" ? "6802"
                                                   : "6801";
  const std::string usage_code = mnem == "2322" ? "3182" : "3181";
  const char* kWhat = "A forgalom bővítése nem készült el. ";
  Scratch scratch;
  bool ok = true;
  for (uint32_t recno = 1; ok && recno <= count; ++recno) {
    if (!SelectAlias(rt, mov) || !Guard(rt, [&] { return db.Goto(recno); }).ok()) {
      ok = false;
      break;
    }
    if (db.cur().deleted()) continue;
    Values item;
    if (!ReadAll(rt, &item)) {
      ok = false;
      break;
    }
    const std::string min_kod = TextOf(item, "MIN_KOD");
    if (min_kod != "7" && min_kod != "8") {
      const Values clear = {{"BEL_BIZ", Value::Char(std::string(8, ' '))},
                            {"BELB_DAT", Value::Date(data::kEmptyDate)}};
      ok = Guard(rt, [&] { return db.ReplaceMany(clear); }).ok();
      continue;
    }
    const std::string code = data::RTrim(TextOf(item, "ARUKOD"));
    if (sale) {
      // The service offset: its stock effect cancels the item's.
      Values offset = item;
      Set(offset, "MNEM", Value::Char(offset_code));
      Set(offset, "GYUJT_J", Value::Char("5"));
      Negate(offset, {"MENNY", "NFOGY_ERT", "AFA_ERT", "E_F_ERT", "E_F_AFA"});
      Set(offset, "NYOMT_JEL", Value::Logical(false));
      if (!AppendWith(rt, offset, kWhat)) {
        ok = false;
        break;
      }
      if (min_kod != "7") continue;
      // The materials the service uses.
      std::vector<std::pair<std::string, double>> relations;
      {
        AreaGuard inner(rt);
        if (SelectAlias(rt, "SZOLGAL")) {
          OrderByKey(rt, "arukod");
          const std::string key = foundation::PadToField(rt, "ARUKOD", code, 20);
          if (Guard(rt, [&] { return db.Seek(Value::Char(key)); }).ok()) {
            while (!db.cur().eof() && foundation::FieldText(rt, "ARUKOD") == key) {
              RecordReader rd(rt);
              std::string material = data::RTrim(rd.Text("ARUKOD1"));
              double per_unit = rd.Num("MENNY");
              if (!rd.Report()) {
                ok = false;
                break;
              }
              relations.emplace_back(material, per_unit);
              if (!Guard(rt, [&] { return db.Skip(); }).ok()) break;
            }
          }
        }
      }
      if (!ok) break;
      if (relations.empty()) {
        native::WMESS(
            rt.nat(), 4, 0,
            data::Cp("     A ") + code +
                data::Cp(" árukódú szolgáltatás ; nem szerepel a SZOLGÁLTATÁSI KAPCSOLATOK "
                         "file-ban! ; Ezért ennek a szolgáltatásnak az anyagfelhasználása ; nem "
                         "kerül átvezetésre a készleten! ; Vegye fel a SZOLGÁLTATÁSI KAPCSOLATOK "
                         "közé ezt az árut! ;         Nyomjon egy  Print Screen-t !!!!"));
        continue;
      }
      for (const auto& [material, per_unit] : relations) {
        Values m;
        {
          AreaGuard inner(rt);
          if (!SeekArticle(rt, material)) {
            native::WMESS(
                rt.nat(), 4, 0,
                data::Cp(" - A ") + material +
                    data::Cp(" árukódú áru  nem található az ÁRUTÖRZSben! ; Ezért ennek az "
                             "árunak az anyagfelhasználása ; nem kerül átvezetésre a készleten! "
                             "; Teendök.: ;    1. Nyomjon egy  Print Screen-t !!!! ;    2. Vegye "
                             "fel az ÁRUTORZS-be a ") +
                    material + data::Cp(" árukódú árut ;"));
            continue;
          }
          RecordReader rd(rt);
          for (const char* f : {"MIN_KOD", "BETET", "BONTVA", "KIMERT", "FOKONYV", "ME",
                                "AFA_JEL", "AFA_SZAZ", "NYILV_AR", "FOGY_AR"})
            m.emplace_back(f, rd.Value(f));
          if (!rd.Report()) {
            ok = false;
            break;
          }
        }
        Values usage = item;
        Set(usage, "MNEM", Value::Char(usage_code));
        Set(usage, "GYUJT_J", Value::Char("4"));
        Set(usage, "ARUKOD2", Value::Char(code));
        Set(usage, "ARUKOD", Value::Char(material));
        for (const char* f :
             {"MIN_KOD", "BETET", "BONTVA", "KIMERT", "FOKONYV", "ME", "AFA_JEL", "AFA_SZAZ"})
          for (const auto& [name, v] : m)
            if (name == f) Set(usage, f, v);
        const double menny = NumOf(item, "MENNY") * per_unit;
        const double nyilv = NumOf(m, "NYILV_AR"), fogy = NumOf(m, "FOGY_AR");
        bool betet = false;
        for (const auto& [name, v] : m)
          if (name == "BETET") betet = v.is_logical() && v.logical();
        Set(usage, "NORMA", Value::Num(per_unit));
        Set(usage, "MENNY", Value::Num(menny));
        Set(usage, "NYILV_AR", Value::Num(nyilv));
        Set(usage, "BESZ_AR", Value::Num(nyilv));
        Set(usage, "FOGY_AR", Value::Num(fogy));
        Set(usage, "FOGY_ART", Value::Num(fogy));
        Set(usage, "NYOMT_JEL", Value::Logical(false));
        const double nfogy_ar = articles::NETTOAR_KE(fogy, NumOf(usage, "BETET_FAR"),
                                                     NumOf(usage, "AFA_SZAZ"),
                                                     NumOf(usage, "BETET_AFA"), betet);
        const double nfogy_ert = menny * nfogy_ar;
        Set(usage, "NFOGY_AR", Value::Num(nfogy_ar));
        Set(usage, "NFOGY_ERT", Value::Num(nfogy_ert));
        Set(usage, "AFA_ERT", Value::Num(fogy * menny - nfogy_ert));
        if (!SelectAlias(rt, mov) || !AppendWith(rt, usage, kWhat)) {
          ok = false;
          break;
        }
      }
      continue;
    }
    // A reversal code: the reversed offset, built in the scratch tables.
    if (scratch.build.empty() && !OpenScratch(rt, mov, &scratch)) {
      ok = false;
      break;
    }
    Values rev = item;
    Set(rev, "MNEM", Value::Char(offset_code));
    Set(rev, "HIV_BIZ", Value::Char(std::string(8, ' ')));
    Set(rev, "HIV_DAT", Value::Date(data::kEmptyDate));
    Set(rev, "BIZ_DAT", Value::Date(Today()));
    Negate(rev, {"MENNY", "NFOGY_ERT", "AFA_ERT", "E_F_ERT", "E_F_AFA"});
    {
      AreaGuard inner(rt);
      if (SeekArticle(rt, code)) {
        RecordReader rd(rt);
        Value price = rd.Value("NYILV_AR");
        if (!rd.Report()) {
          ok = false;
          break;
        }
        Set(rev, "NYILV_AR", price);
      }
    }
    const std::optional<double> stock = AKT_KESZ(rt, "KESZLET", TextOf(item, "RAKTAR"), code);
    if (!stock) {  // unreadable: AKT_KESZ has shown which field
      ok = false;
      break;
    }
    Set(rev, "SAKT_ME", Value::Num(*stock + NumOf(rev, "MENNY")));
    Set(rev, "NYOMT_JEL", Value::Logical(false));
    // Built in "sfor", collected in "sfor1".
    ok = SelectAlias(rt, scratch.build_alias) && Guard(rt, [&] { return db.Zap(); }).ok() &&
         AppendWith(rt, rev, kWhat) && Guard(rt, [&] { return db.Commit(); }).ok();
    Values built;
    ok = ok && ReadAll(rt, &built) && SelectAlias(rt, scratch.collect_alias) &&
         AppendWith(rt, built, kWhat);
  }
  if (ok && !scratch.build.empty()) {
    // The collected reversed offsets go to the end of the movement lines.
    foundation::VI_CLOSE(rt, scratch.collect_alias);
    scratch.collect_alias.clear();
    ok = SelectAlias(rt, mov) &&
         Guard(rt, [&] { return db.AppendFrom(scratch.collect); }).ok();
  }
  if (!scratch.build.empty()) CloseScratch(rt, scratch);
  if (SelectAlias(rt, mov)) {
    if (ok) ok = Guard(rt, [&] { return db.Pack(); }).ok();
    foundation::Ensure(rt, [&] { return db.SetOrder(mov_order); });
  }
  for (const foundation::TablePlace* p : {&szolgal, &arutor}) {
    data::Status st = foundation::GiveBack(db, *p);
    if (!st.ok()) foundation::HandleError(rt, st.error(), foundation::Operation::kGeneral, "",
                                          std::source_location::current());
  }
  return ok;
}

void RegisterMovementRoutines(Runtime& rt, data::RoutineRegistry& registry) {
  auto text = [](const std::vector<Value>& a, size_t i) {
    return i < a.size() && a[i].is_char() ? a[i].str() : std::string();
  };
  registry.Register("FORG_K", [&rt](std::vector<Value>&) -> data::Result<Value> {
    return Value::Logical(FORG_K(rt));
  });
  registry.Register("SZLAF_K", [&rt](std::vector<Value>&) -> data::Result<Value> {
    return Value::Logical(SZLAF_K(rt));
  });
  registry.Register("FORG2_BOVI", [&rt, text](std::vector<Value>& a) -> data::Result<Value> {
    if (a.size() < 2 || !a[0].is_char() || !a[1].is_char())
      return data::MakeError(data::ErrorKind::kInvalidArgument,
                             "FORG2_BOVI: the alias and the movement code must be texts");
    return Value::Logical(FORG2_BOVI(rt, text(a, 0), text(a, 1)));
  });
  registry.Register("PRICE_SET", [text](std::vector<Value>& a) -> data::Result<Value> {
    return Value::Logical(IsPriceSettingCode(text(a, 0), text(a, 1)));
  });
}

}  // namespace qnb::stock
