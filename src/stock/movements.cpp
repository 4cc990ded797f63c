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
#include "stock/movement_codes.h"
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
  if (gyujt_j == "1") return true;
  const MovementCode* c = FindMovementCode(mnem);
  return c && c->kind == MovementKind::kPriceSetting;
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

// The header fields the movement lines copy, and the provisional number.
struct InvoiceHead {
  std::string mnem, raktar, number;
  Value biz_dat, partn, hiv_biz, hiv_dat;
};

// 1a. The header record (the first of the header work table `fej`); false
// when there is none or a field cannot be read (shown).
bool ReadInvoiceHead(Runtime& rt, const std::string& fej, InvoiceHead* h) {
  if (!SelectAlias(rt, fej) || !Top(rt) || rt.db().cur().eof()) return false;
  RecordReader head(rt);
  h->mnem = head.Text("D_MNEM");
  h->raktar = head.Text("D_RAKT");
  h->biz_dat = head.Value("D_BIZ_DAT");
  h->partn = head.Value("D_PARTN");
  h->hiv_biz = head.Value("D_HIV_BIZ");
  h->hiv_dat = head.Value("D_HIV_DAT");
  return head.Report();
}

// 1b. The provisional number (not reserved) into the header's D_BIZ_SZAM,
// shown at 5, 71.
bool TakeProvisionalNumber(Runtime& rt, const std::string& fej, InvoiceHead* h) {
  h->number = ProvisionalNumber(rt, h->mnem, h->raktar);
  if (!SelectAlias(rt, fej)) return false;
  if (!Guard(rt, [&] { return rt.db().Replace("D_BIZ_SZAM", Value::Char(h->number)); }).ok())
    return false;
  rt.con().Say(5, 71, Value::Char(h->number), "@R 99999999");
  return true;
}

// What every line of the invoice takes alike, read once before the first.
struct LineCommon {
  bool outgoing = false;     // the code ends in "2"
  bool with_reason = false;  // lines carry VISSZARUOK
  Value lis_jel, gyujt_j, operator_code;
  int32_t today = 0;
};

LineCommon CommonOf(Runtime& rt, const InvoiceHead& h) {
  LineCommon c;
  c.outgoing = IsOutgoingCode(h.mnem);
  const MovementCode* code = FindMovementCode(h.mnem);
  c.with_reason = foundation::VarFlag(rt, "V_ZELMOR") && code && code->return_reason;
  c.lis_jel = VarValue(rt, "W_LIS_JEL");
  c.gyujt_j = VarValue(rt, "W_GYUJT_J");
  c.operator_code = VarValue(rt, "W_NYILV_KO");
  c.today = Today();
  return c;
}

// An item of the item work table as its movement line takes it.
struct ItemLine {
  std::string arukod;
  ItemFigures figures;
  Values copied;  // the item's fields the line copies as they are
};

// The current item record; false when a field cannot be read (shown).
bool ReadItemLine(Runtime& rt, bool with_reason, ItemLine* out) {
  RecordReader it(rt);
  out->arukod = it.Text("D_ARUKOD");
  out->figures = ReadItemFigures(it);
  const ItemFigures& f = out->figures;
  out->copied = {{"ARUKOD", Value::Char(out->arukod)},
                 {"MIN_KOD", it.Value("D_MINKOD")},
                 {"BETET", Value::Logical(f.betet)},
                 {"BONTVA", it.Value("D_BONTVA")},
                 {"KIMERT", it.Value("D_KIMERT")},
                 {"FOKONYV", it.Value("D_FOKONYV")},
                 {"BETET_FAR", Value::Num(f.betet_far)},
                 {"BETET_AFA", Value::Num(f.betet_afa)},
                 {"AFA_JEL", Value::Char(f.afa_jel)},
                 {"AFA_SZAZ", Value::Num(f.afa_szaz)},
                 {"ME", it.Value("D_ME")},
                 {"NYILV_AR", it.Value("D_NY_AR")},
                 {"FOGY_ART", it.Value("D_FOGY_ART")}};
  if (with_reason) out->copied.emplace_back("VISSZARUOK", it.Value("D_VISSZOK"));
  return it.Report();
}

// 2.1-2.2 The signed unit discount back into the current item.
bool StoreUnitDiscount(Runtime& rt, double unit_discount) {
  const Values discount = {{"D_ENGF_ERT", Value::Num(unit_discount)}};
  return foundation::FieldsFit(rt, discount, data::Cp("A tétel nem változott. ")) &&
         Guard(rt, [&] { return rt.db().ReplaceMany(discount); }).ok();
}

// 2.3-2.10 The movement record of the item, line `line` of the document.
Values MovementLine(const InvoiceHead& h, const LineCommon& c, const ItemLine& item,
                    const LineFigures& f, int line) {
  std::string biz_tet = std::to_string(line);
  biz_tet = std::string(biz_tet.size() < 3 ? 3 - biz_tet.size() : 0, '0') + biz_tet;
  Values rec = {{"MNEM", Value::Char(h.mnem)},       {"RAKTAR", Value::Char(h.raktar)},
                {"BIZ_SZAM", Value::Char(h.number)}, {"BIZ_DAT", h.biz_dat},
                {"PARTNER", h.partn},                {"HIV_BIZ", h.hiv_biz},
                {"HIV_DAT", h.hiv_dat},              {"BIZ_TET", Value::Char(biz_tet)}};
  rec.insert(rec.end(), item.copied.begin(), item.copied.end());
  for (auto& [name, v] : Values{{"MENNY", Value::Num(f.menny)},
                                {"FOGY_AR", Value::Num(f.fogy_ar)},
                                {"NFOGY_AR", Value::Num(f.nfogy_ar)},
                                {"NFOGY_ERT", Value::Num(f.nfogy_ert)},
                                {"AFA_ERT", Value::Num(f.afa_ert)},
                                {"E_F_ERT", Value::Num(f.e_f_ert)},
                                {"E_F_AFA", Value::Num(f.e_f_afa)},
                                {"NYILV_DAT", Value::Date(c.today)},
                                {"NYILV_KOD", c.operator_code},
                                {"LIS_JEL", c.lis_jel},
                                {"GYUJT_J", c.gyujt_j},
                                {"NYOMT_JEL", Value::Logical(true)}})
    rec.emplace_back(name, v);
  return rec;
}

// 2.12 A line is refused when its article is missing from ARUTOR, a key
// field is empty, or its VAT rate is none of the site's five.
bool LineRefused(Runtime& rt, const InvoiceHead& h, const LineCommon& c, const ItemLine& item) {
  return !ArticleExists(rt, item.arukod) || Blank(h.number) || Blank(h.raktar) ||
         Blank(h.mnem) || !c.gyujt_j.is_char() || Blank(c.gyujt_j.str()) ||
         !VatRateAccepted(rt, item.figures.afa_jel, item.figures.afa_szaz);
}

enum class LineOutcome { kAdded, kRefused, kFailed };

// 2.1-2.12 The movement line of the current item (a live record of the
// item work table), number `line`, appended to the movement work table
// `forg`; a refused line is deleted again and shown, an added one goes
// into `totals` (and the SUM_ variables). kFailed: a read or write failed.
LineOutcome AppendItemLine(Runtime& rt, const std::string& forg, const InvoiceHead& h,
                           const LineCommon& c, int line, InvoiceTotals* totals) {
  ItemLine item;
  if (!ReadItemLine(rt, c.with_reason, &item)) return LineOutcome::kFailed;
  // 2.1-2.2 The unit discount, signed, back into the item.
  const LineFigures f = item.figures.Line(c.outgoing);
  if (!StoreUnitDiscount(rt, f.unit_discount)) return LineOutcome::kFailed;
  // 2.3-2.10 The movement line.
  if (!SelectAlias(rt, forg) ||
      !AppendWith(rt, MovementLine(h, c, item, f, line), "A számla nem könyvelhető. "))
    return LineOutcome::kFailed;
  // 2.12 A refused line goes again; it adds to no total.
  if (LineRefused(rt, h, c, item)) {
    if (!SelectAlias(rt, forg) || !Guard(rt, [&] { return rt.db().Delete(); }).ok())
      return LineOutcome::kFailed;
    Refused(rt, item.arukod);
    return LineOutcome::kRefused;
  }
  // 2.11 The invoice totals, of the lines that stay.
  totals->Add(f, OutsideVat(item.figures.afa_jel), VatRateSlot(rt, item.figures.afa_szaz));
  TotalsToVars(rt, *totals);
  return LineOutcome::kAdded;
}

}  // namespace

bool ItemTotals(Runtime& rt, std::string_view mnem, InvoiceTotals* out) {
  AreaGuard keep(rt);
  *out = InvoiceTotals();
  if (!SelectAlias(rt, foundation::WorkTableAlias(rt, "W_TETF")) || !Top(rt)) return false;
  const bool outgoing = IsOutgoingCode(mnem);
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
  InvoiceHead head;
  if (!ReadInvoiceHead(rt, fej, &head) || !TakeProvisionalNumber(rt, fej, &head)) return fail();
  // 2. The totals cleared; one line per live item, from the top.
  InvoiceTotals totals;
  TotalsToVars(rt, totals);
  const LineCommon common = CommonOf(rt, head);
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
    switch (AppendItemLine(rt, forg, head, common, ++line, &totals)) {
      case LineOutcome::kFailed:
        return fail();
      case LineOutcome::kRefused:
        hiba = true;
        break;
      case LineOutcome::kAdded:
        break;
    }
    if (!SelectAlias(rt, tet) || !Guard(rt, [&] { return rt.db().Goto(item_recno); }).ok() ||
        !Guard(rt, [&] { return rt.db().Skip(); }).ok())
      return fail();
  }
  AssignOrCreatePublic(rt, "W_BIZ_TET", Value::Num(line));
  // 3. A refused line refuses the invoice: the movement work table emptied.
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

// What the expansion of one invoice's movement lines works with.
struct Expansion {
  Runtime& rt;
  std::string mov;              // alias of the movement work table
  const MovementCode& invoice;  // the invoice code: a sale or a reversal
  Scratch scratch;              // opened at the first reversed offset
};

constexpr char kExpansionFailed[] = "A forgalom bővítése nem készült el. ";

// The fields a derived line gives the opposite sign of the item's.
constexpr std::initializer_list<const char*> kNegated = {"MENNY", "NFOGY_ERT", "AFA_ERT",
                                                         "E_F_ERT", "E_F_AFA"};

// 1. A line of an ordinary article (current record of the movement work
// table): its cross-reference is cleared.
bool ClearCrossReference(Runtime& rt) {
  const Values clear = {{"BEL_BIZ", Value::Char(std::string(8, ' '))},
                        {"BELB_DAT", Value::Date(data::kEmptyDate)}};
  return Guard(rt, [&] { return rt.db().ReplaceMany(clear); }).ok();
}

// 2. The service offset of a sale's line: a copy of the item whose stock
// effect cancels the item's, appended to the movement work table (the
// current area).
bool AppendServiceOffset(Expansion& x, const Values& item) {
  Values offset = item;
  Set(offset, "MNEM", Value::Char(x.invoice.offset));
  Set(offset, "GYUJT_J", Value::Char(std::string(DerivedLineClass(x.invoice.offset))));
  Negate(offset, kNegated);
  Set(offset, "NYOMT_JEL", Value::Logical(false));
  return AppendWith(x.rt, offset, kExpansionFailed);
}

// One relation of a service: a material and its quantity per unit.
struct Relation {
  std::string material;
  double per_unit = 0;
};

// 3a. The relations of `service` in SZOLGAL, in index order. A SZOLGAL that
// cannot be searched gives none; a relation that cannot be read is an error
// (false, shown), and a skip that fails ends the list where it stands.
bool ServiceRelations(Runtime& rt, const std::string& service, std::vector<Relation>* out) {
  out->clear();
  AreaGuard keep(rt);
  if (!SelectAlias(rt, "SZOLGAL")) return true;
  data::Engine& db = rt.db();
  OrderByKey(rt, "arukod");
  const std::string key = foundation::PadToField(rt, "ARUKOD", service, 20);
  if (!Guard(rt, [&] { return db.Seek(Value::Char(key)); }).ok()) return true;
  while (!db.cur().eof() && foundation::FieldText(rt, "ARUKOD") == key) {
    RecordReader rd(rt);
    Relation r{data::RTrim(rd.Text("ARUKOD1")), rd.Num("MENNY")};
    if (!rd.Report()) return false;
    out->push_back(std::move(r));
    if (!Guard(rt, [&] { return db.Skip(); }).ok()) break;
  }
  return true;
}

void WarnServiceWithoutRelations(Runtime& rt, const std::string& service) {
  native::WMESS(rt.nat(), 4, 0,
                data::Cp("     A ") + service +
                    data::Cp(" árukódú szolgáltatás ; nem szerepel a SZOLGÁLTATÁSI KAPCSOLATOK "
                             "file-ban! ; Ezért ennek a szolgáltatásnak az anyagfelhasználása ; "
                             "nem kerül átvezetésre a készleten! ; Vegye fel a SZOLGÁLTATÁSI "
                             "KAPCSOLATOK közé ezt az árut! ;         Nyomjon egy  Print "
                             "Screen-t !!!!"));
}

void WarnMissingMaterial(Runtime& rt, const std::string& material) {
  native::WMESS(rt.nat(), 4, 0,
                data::Cp(" - A ") + material +
                    data::Cp(" árukódú áru  nem található az ÁRUTÖRZSben! ; Ezért ennek az "
                             "árunak az anyagfelhasználása ; nem kerül átvezetésre a készleten! "
                             "; Teendök.: ;    1. Nyomjon egy  Print Screen-t !!!! ;    2. Vegye "
                             "fel az ÁRUTORZS-be a ") +
                    material + data::Cp(" árukódú árut ;"));
}

// The material's article record as a usage line takes it.
struct Material {
  Values copied;  // MIN_KOD, BETET, BONTVA, KIMERT, FOKONYV, ME, AFA_JEL, AFA_SZAZ
  double nyilv_ar = 0, fogy_ar = 0;
  bool betet = false;
};

enum class Lookup { kFound, kMissing, kUnreadable };

// 3b. The article record of `material` in ARUTOR: kMissing (the warning
// shown) when it is not there, kUnreadable (shown) when a field cannot be
// read. The caller's area is selected again.
Lookup ReadMaterial(Runtime& rt, const std::string& material, Material* out) {
  AreaGuard keep(rt);
  if (!SeekArticle(rt, material)) {
    WarnMissingMaterial(rt, material);
    return Lookup::kMissing;
  }
  RecordReader rd(rt);
  Values m;
  for (const char* f : {"MIN_KOD", "BETET", "BONTVA", "KIMERT", "FOKONYV", "ME", "AFA_JEL",
                        "AFA_SZAZ", "NYILV_AR", "FOGY_AR"})
    m.emplace_back(f, rd.Value(f));
  if (!rd.Report()) return Lookup::kUnreadable;
  *out = Material();
  for (auto& [name, v] : m) {
    if (name == "NYILV_AR") {
      out->nyilv_ar = v.num();
    } else if (name == "FOGY_AR") {
      out->fogy_ar = v.num();
    } else {
      if (name == "BETET") out->betet = v.is_logical() && v.logical();
      out->copied.emplace_back(name, std::move(v));
    }
  }
  return Lookup::kFound;
}

// 3c. The material usage line of one relation of the service `service`: a
// copy of the service item under the invoice's usage code, for the
// material, with the material's article data and prices; its quantity is
// the service's times the relation's, so negative for a sale. The deposit
// part and rate stay those of the service item.
Values UsageLine(const MovementCode& invoice, const Values& item, const std::string& service,
                 const Relation& rel, const Material& material) {
  Values usage = item;
  Set(usage, "MNEM", Value::Char(invoice.usage));
  Set(usage, "GYUJT_J", Value::Char(std::string(DerivedLineClass(invoice.usage))));
  Set(usage, "ARUKOD2", Value::Char(service));
  Set(usage, "ARUKOD", Value::Char(rel.material));
  for (const auto& [name, v] : material.copied) Set(usage, name, v);
  const double menny = NumOf(item, "MENNY") * rel.per_unit;
  Set(usage, "NORMA", Value::Num(rel.per_unit));
  Set(usage, "MENNY", Value::Num(menny));
  Set(usage, "NYILV_AR", Value::Num(material.nyilv_ar));
  Set(usage, "BESZ_AR", Value::Num(material.nyilv_ar));
  Set(usage, "FOGY_AR", Value::Num(material.fogy_ar));
  Set(usage, "FOGY_ART", Value::Num(material.fogy_ar));
  Set(usage, "NYOMT_JEL", Value::Logical(false));
  const double nfogy_ar =
      articles::NETTOAR_KE(material.fogy_ar, NumOf(usage, "BETET_FAR"), NumOf(usage, "AFA_SZAZ"),
                           NumOf(usage, "BETET_AFA"), material.betet);
  const double nfogy_ert = menny * nfogy_ar;
  Set(usage, "NFOGY_AR", Value::Num(nfogy_ar));
  Set(usage, "NFOGY_ERT", Value::Num(nfogy_ert));
  Set(usage, "AFA_ERT", Value::Num(material.fogy_ar * menny - nfogy_ert));
  return usage;
}

// 3. The material usage lines of a service sold: one per relation in
// SZOLGAL whose material is in ARUTOR. A service without relations, and a
// relation naming a missing material, show their warning and go without.
bool AppendMaterialUsage(Expansion& x, const Values& item, const std::string& service) {
  std::vector<Relation> relations;
  if (!ServiceRelations(x.rt, service, &relations)) return false;
  if (relations.empty()) {
    WarnServiceWithoutRelations(x.rt, service);
    return true;
  }
  for (const Relation& rel : relations) {
    Material material;
    const Lookup found = ReadMaterial(x.rt, rel.material, &material);
    if (found == Lookup::kUnreadable) return false;
    if (found == Lookup::kMissing) continue;
    if (!SelectAlias(x.rt, x.mov) ||
        !AppendWith(x.rt, UsageLine(x.invoice, item, service, rel, material), kExpansionFailed))
      return false;
  }
  return true;
}

// 4. The reversed service offset of a reversal's line: a copy of the item
// under the invoice's offset code, dated today, without reference, with
// the article's current registered price (the item's when the article is
// missing) and the stock it leaves. It is built in the scratch table
// "sfor" and collected in "sfor1" (opened at the first one).
bool AppendReversedOffset(Expansion& x, const Values& item, const std::string& code) {
  Runtime& rt = x.rt;
  if (x.scratch.build.empty() && !OpenScratch(rt, x.mov, &x.scratch)) return false;
  Values rev = item;
  Set(rev, "MNEM", Value::Char(x.invoice.offset));
  Set(rev, "HIV_BIZ", Value::Char(std::string(8, ' ')));
  Set(rev, "HIV_DAT", Value::Date(data::kEmptyDate));
  Set(rev, "BIZ_DAT", Value::Date(Today()));
  Negate(rev, kNegated);
  {
    AreaGuard keep(rt);
    if (SeekArticle(rt, code)) {
      RecordReader rd(rt);
      Value price = rd.Value("NYILV_AR");
      if (!rd.Report()) return false;
      Set(rev, "NYILV_AR", price);
    }
  }
  const std::optional<double> stock = AKT_KESZ(rt, "KESZLET", TextOf(item, "RAKTAR"), code);
  if (!stock) return false;  // unreadable: AKT_KESZ has shown which field
  Set(rev, "SAKT_ME", Value::Num(*stock + NumOf(rev, "MENNY")));
  Set(rev, "NYOMT_JEL", Value::Logical(false));
  data::Engine& db = rt.db();
  const bool built = SelectAlias(rt, x.scratch.build_alias) &&
                     Guard(rt, [&] { return db.Zap(); }).ok() &&
                     AppendWith(rt, rev, kExpansionFailed) &&
                     Guard(rt, [&] { return db.Commit(); }).ok();
  Values done;
  return built && ReadAll(rt, &done) && SelectAlias(rt, x.scratch.collect_alias) &&
         AppendWith(rt, done, kExpansionFailed);
}

// The derived lines of movement line `recno`, by its article's
// qualification and the invoice code. False when a write or a read failed
// (shown).
bool ExpandLine(Expansion& x, uint32_t recno) {
  Runtime& rt = x.rt;
  if (!SelectAlias(rt, x.mov) || !Guard(rt, [&] { return rt.db().Goto(recno); }).ok())
    return false;
  if (rt.db().cur().deleted()) return true;
  Values item;
  if (!ReadAll(rt, &item)) return false;
  const std::string min_kod = TextOf(item, "MIN_KOD");
  // 1. Neither a service ("7") nor class 8.
  if (min_kod != "7" && min_kod != "8") return ClearCrossReference(rt);
  const std::string code = data::RTrim(TextOf(item, "ARUKOD"));
  if (x.invoice.kind == MovementKind::kSale) {
    // 2. The service offset; 3. for a service, its material usage.
    if (!AppendServiceOffset(x, item)) return false;
    return min_kod != "7" || AppendMaterialUsage(x, item, code);
  }
  // 4. A reversal: the reversed offset.
  return AppendReversedOffset(x, item, code);
}

// The collected reversed offsets to the end of the movement lines.
bool AppendCollected(Expansion& x) {
  foundation::VI_CLOSE(x.rt, x.scratch.collect_alias);
  x.scratch.collect_alias.clear();
  return SelectAlias(x.rt, x.mov) &&
         Guard(x.rt, [&] { return x.rt.db().AppendFrom(x.scratch.collect); }).ok();
}

}  // namespace

bool FORG2_BOVI(Runtime& rt, std::string_view alias, std::string_view mnem) {
  if (!IsExpandedCode(mnem)) return true;
  AreaGuard keep(rt);
  Expansion x{rt, std::string(alias), *FindMovementCode(mnem), {}};
  if (!SelectAlias(rt, x.mov)) return false;
  foundation::MU_FUNC(rt, data::Cp("Forgalom állomány bővítés"));
  data::Engine& db = rt.db();
  const int mov_order = db.cur().order();
  const foundation::TablePlace arutor = foundation::PlaceOf(db, db.FindAlias("ARUTOR"));
  const foundation::TablePlace szolgal = foundation::PlaceOf(db, db.FindAlias("SZOLGAL"));
  // 1-4. Each line present at the start, in record order; the derived lines
  // go to the end and are not visited.
  const uint32_t count = db.cur().lastrec();
  bool ok = true;
  for (uint32_t recno = 1; ok && recno <= count; ++recno) ok = ExpandLine(x, recno);
  // The reversed offsets collected in "sfor1" follow the lines; the scratch
  // tables are removed.
  if (!x.scratch.build.empty()) {
    if (ok) ok = AppendCollected(x);
    CloseScratch(rt, x.scratch);
  }
  // At the end: the table packed, its order, ARUTOR and SZOLGAL given back.
  if (SelectAlias(rt, x.mov)) {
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
