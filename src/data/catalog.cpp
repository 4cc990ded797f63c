/*
 * Builds the catalogue of table layouts once and answers questions about it: case-insensitive
 * lookup of layouts and fields, record lengths, the fields that make a code key, rule checks, and
 * the rows of the index directory. BuildCatalog assembles every layout from small field and table
 * builders, and Catalog() caches the result in a function-local static, so pointers handed out by
 * FindLayout and FindField stay valid. LayoutProblems runs CheckField on each field and CheckKey
 * on each index of one layout. CatalogProblems adds the checks that span layouts.
 * IndexDirectoryRows derives the directory rows from the same cached vector.
 */
#include "data/catalog.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace qnb::data {
namespace {

// Widths of the recurring kinds of values, so that one table cannot drift
// from another (docs/tables.md gives the reasons).
constexpr int kPriceLen = 12;  // unit price in forints: N 12.2
constexpr int kValueLen = 14;  // line, stock or invoice value: N 14.2
constexpr int kQtyLen = 13;    // quantity: N 13.3
constexpr int kQtyDec = 3;
// Limits that people set keep the narrow N 6.2. Computed percents (U_FAR_SZAZ, UNYAR_SZAZ) get N
// 12.2, so a large computed margin still fits its field.
constexpr int kPctLen = 6;       // percent limit set by people: N 6.2
constexpr int kPctCalcLen = 12;  // computed percent, unbounded: N 12.2

// These builders fix what CheckField demands of each type: C and L always have 0 decimals, D is
// always 8 wide and L is always 1 wide. A layout built only through them can fail only on width or
// name.
FieldDef C(const char* name, int len) {
  return {name, 'C', len, 0};
}
FieldDef N(const char* name, int len, int dec = 0) {
  return {name, 'N', len, dec};
}
FieldDef D(const char* name) {
  return {name, 'D', 8, 0};
}
FieldDef L(const char* name) {
  return {name, 'L', 1, 0};
}
// Price, Amount and Qty go through the shared width constants. Every unit price is therefore N
// 12.2, every value N 14.2 and every quantity N 13.3 in every table that uses them.
FieldDef Price(const char* name) {
  return N(name, kPriceLen, 2);
}
FieldDef Amount(const char* name) {
  return N(name, kValueLen, 2);
}
FieldDef Qty(const char* name) {
  return N(name, kQtyLen, kQtyDec);
}

// Aggregate order is name, purpose, fields, indexes, shared, work_suffix. keyed_by_code keeps its
// default false and is set only by the loop at the end of BuildCatalog.
TableLayout Shared(std::string name, const char* purpose, std::vector<FieldDef> fields,
                   std::vector<IndexDef> indexes) {
  return {std::move(name), purpose, std::move(fields), std::move(indexes), true, {}};
}

// Work tables get no indexes and shared = false. Because of that, the 8-character name limit and
// IndexDirectoryRows both pass them over.
TableLayout Work(const char* name, const char* suffix, const char* purpose,
                 std::vector<FieldDef> fields) {
  return {name, purpose, std::move(fields), {}, false, suffix};
}

// GKEZELO and A_GKEZ share this one list, so the two operator layouts cannot come to differ.
// RightsFields does the same for JOGOK and A_JOG.
std::vector<FieldDef> OperatorFields(const char* key_field) {
  // Every value is stored scrambled (KODOL), so each field is as wide as the
  // plain value it holds.
  return {C(key_field, 4), C("JELSZO", 8), C("SZINT", 1), C("NEV", 30)};
}

std::vector<FieldDef> RightsFields() {
  return {C("FUNKCIO", 4), C("SZINT", 1), L("CSAKEZ")};
}

// Shared tables are pushed before work tables; Catalog() promises that order. Within each group,
// the push order is the catalogue order that IndexDirectoryRows follows.
std::vector<TableLayout> BuildCatalog() {
  std::vector<TableLayout> t;

  // ---- Shared tables -----------------------------------------------------

  t.push_back(Shared("MNEM", "movement codes (document kinds)",
                     {C("MNEM", 4), C("MEGNEVEZES", 30), C("GYUJT_J", 1), C("LIS_JEL", 10),
                      C("VAL_CS", 1), C("BIZ_TJ", 2)},
                     {{"MNEM1", "mnem"}}));

  t.push_back(Shared("KOD", "code dictionary (warehouses, payment modes, units, ...)",
                     {C("SZOTARKOD", 2), C("KOD", 4), C("MEGNEVEZES", 30)},
                     {{"KOD1", "szotarkod+kod"}}));

  t.push_back(Shared(
      "PARTNER", "partners (buyers and suppliers)",
      {C("PARTKOD", 4), C("PARTNEV", 30), C("PARTNEV1", 30), C("IR_SZAM", 4), C("HELYSEG", 30),
       C("UTCA_HSZ", 30), C("ADOIG_SZ", 11), C("ADOSZAM_EU", 20), C("MNB", 26), C("TELEFON", 15),
       C("TELEFAX", 15), L("VESZ"), L("SZALL"), N("ENG_SZAZ", 5, 2), C("FOGY_AR_T", 1)},
      {{"PARTNER1", "partkod"}, {"PARTNER2", "partnev"}, {"PARTNER3", "ir_szam"}}));

  t.push_back(
      Shared("ARUTOR", "articles",
             {C("ARUKOD", 20),   C("ARUNEV", 65),    C("KKOD", 7),       C("RNEV", 15),
              C("IDNEV", 30),    C("MIN_KOD", 1),    C("AFA_JEL", 1),    N("AFA_SZAZ", 5, 2),
              Price("NYILV_AR"), D("NYILV_ARD"),     Price("UTBESZ_AR"), D("UTBESZ_DAT"),
              Price("FOGY_AR"),  D("FOGY_DAT"),      Price("FOGY_AR2"),  D("AR2_NAPTOL"),
              D("AR2_NAPIG"),    C("AR2_ORATOL", 5), C("AR2_ORAIG", 5),  D("AR2_DAT"),
              Price("ENG_ERT"),  C("ME", 4),         C("VTSZ", 10),      C("SZJ", 10),
              C("ITJ", 7),       C("FOKONYV", 8),    Qty("MINIKESZ"),    D("NYILV_DAT"),
              L("BETET"),        L("BONTVA"),        L("KIMERT"),        D("FOGYATV_D"),
              C("FOGYATV_O", 8)},
             {{"ARUTOR1", "arukod"},
              {"ARUTOR2", "substr(arunev,1,25)"},
              {"ARUTOR3", "vtsz"},
              {"ARUTOR4", "itj"},
              {"ARUTOR5", "rnev"},
              {"ARUTOR6", "idnev"}}));

  t.push_back(
      Shared("VONAL", "bar codes of articles", {C("VONALKOD", 14), C("ARUKOD", 20), D("NYILV_DAT")},
             {{"VONAL1", "vonalkod"}, {"VONAL2", "arukod"}, {"VONAL3", "arukod+vonalkod"}}));

  // The key is written in upper case here, unlike the other keys. CheckKey and CodeFields
  // upper-case every word before comparing, so both spellings pass.
  t.push_back(Shared("ARVALTO", "price variants per article and price kind",
                     {C("ARUKOD", 20), C("KOD", 1), Price("AR")}, {{"ARVALTO1", "ARUKOD+KOD"}}));

  t.push_back(
      Shared("DEVIZA", "currencies",
             {C("DEVIZANEM", 3), C("MEGNEVEZES", 30), N("DEVIZAME", 6), N("DEVIZASZOR", 12, 4)},
             {{"DEVIZA1", "devizanem"}}));

  t.push_back(Shared("IRANYIT", "postal codes", {C("IR_SZAM", 4), C("HELYSEG", 30)},
                     {{"IRANYIT1", "ir_szam"}}));

  t.push_back(Shared("KONYVEL", "posting stamp (row \"03\" is the posting lock)",
                     {C("KOD", 2), C("FELHASZ", 4), D("DATUM"), C("IDO", 8)},
                     {{"KONYVEL1", "kod"}}));

  t.push_back(Shared("ARUCSOP", "article groups with price alert limits",
                     {C("CSOPKOD", 3), C("MEGNEVEZES", 30), N("NYAR_SZAZ", kPctLen, 2),
                      N("FAR_SZAZ", kPctLen, 2), N("CEL_ARRES", kPctLen, 2)},
                     {{"ARUCSOP1", "csopkod"}}));

  t.push_back(
      Shared("KESZLET", "stock per warehouse and article",
             {C("ARUKOD", 20),     C("RAKTAR", 2),      C("KKOD", 7),         D("KESZL_DAT"),
              Qty("JANYI_ME"),     Amount("JANYI_ERT"), Qty("SANYI_ME"),      Amount("SANYI_ERT"),
              Qty("SAKT_ME"),      Amount("SAKT_ERT"),  Amount("HARK_ERT"),   Qty("BESZ_ME"),
              Amount("BESZ_ERT"),  Qty("PERT_ME"),      Amount("PERT_NYERT"), Amount("PERT_ELERT"),
              Amount("PERT_AFA"),  Amount("PERT_ENG"),  Amount("PERT_ENAF"),  Qty("ERT_ME"),
              Amount("ERT_NYERT"), Amount("ERT_ELERT"), Amount("ERT_AFA"),    Amount("ERT_ENG"),
              Amount("ERT_ENAF"),  Qty("FELH_ME"),      Amount("FELH_ERT"),   Qty("EGYEB_ME"),
              Amount("EGYEB_ERT"), Amount("EVARK_ERT"), D("LEL_DAT"),         Qty("LEL_ME"),
              Amount("LEL_ERT"),   Amount("LEL_FERT"),  Qty("LELBE_ME"),      Amount("LELBE_ERT"),
              Qty("LELER_ME"),     Amount("LELER_ERT"), Qty("LELFE_ME"),      Amount("LELFE_ERT"),
              Amount("LEL_ARK"),   D("UTBESZ_DAT"),     D("UTERT_DAT")},
             {{"KESZLET1", "raktar+arukod"}, {"KESZLET2", "arukod+raktar"}}));

  t.push_back(Shared("FORG", "movement lines, one per posted item line and derived line",
                     {C("MNEM", 4),         C("RAKTAR", 2),      C("RAKTAR2", 2),
                      C("BIZ_SZAM", 8),     D("BIZ_DAT"),        C("BIZ_TET", 3),
                      C("HIV_BIZ", 8),      D("HIV_DAT"),        C("SZALL_LEV", 8),
                      D("SZALL_DAT"),       C("PARTNER", 4),     C("ARUKOD", 20),
                      C("ARUKOD2", 20),     C("MIN_KOD", 1),     L("BETET"),
                      L("BONTVA"),          L("KIMERT"),         C("FOKONYV", 8),
                      Qty("MENNY"),         C("ME", 4),          N("NORMA", 10, kQtyDec),
                      Price("NYILV_AR"),    Price("BESZ_AR"),    Price("FOGY_ART"),
                      Price("FOGY_AR"),     Price("NFOGY_AR"),   Amount("NFOGY_ERT"),
                      C("AFA_JEL", 1),      N("AFA_SZAZ", 5, 2), Amount("AFA_ERT"),
                      Amount("E_F_ERT"),    Amount("E_F_AFA"),   Price("BETET_FAR"),
                      N("BETET_AFA", 5, 2), C("BEL_BIZ", 8),     D("BELB_DAT"),
                      C("VISSZARUOK", 2),   C("LIS_JEL", 10),    C("GYUJT_J", 1),
                      L("NYOMT_JEL"),       D("NYILV_DAT"),      C("NYILV_KOD", 4),
                      Qty("SAKT_ME"),       Amount("SAKT_ERT")},
                     {{"FORG1", "raktar+biz_szam+arukod"}, {"FORG2", "biz_szam"}}));

  t.push_back(Shared(
      "SZLAF", "invoice summaries, one per posted invoice",
      {D("NYILV_DAT"),   C("MNEM", 4),      C("RAKTAR", 2),   D("TELJ_DAT"),     C("BIZ_SZAM", 8),
       D("BIZ_DAT"),     C("PARTNER", 4),   C("FIZMOD", 1),   D("FIZHI"),        Amount("ARUERT"),
       Amount("ARUAFA"), Amount("FIZOSSZ"), Amount("ADOALM"), Amount("ADOAL1"),  Amount("ADOAL2"),
       Amount("ADOAL3"), Amount("ADOAL4"),  Amount("ADOAL5"), Amount("ADO1"),    Amount("ADO2"),
       Amount("ADO3"),   Amount("ADO4"),    Amount("ADO5"),   Amount("ENG_ERT"), Amount("E_F_AFA"),
       C("HIV_BIZ", 8),  D("HIVBIZ_DAT")},
      {{"SZLAF1", "raktar+biz_szam"}}));

  t.push_back(Shared("SZOLGAL", "material components of service articles",
                     {C("ARUKOD", 20), C("ARUKOD1", 20), N("MENNY", 10, kQtyDec)},
                     {{"SZOLGAL1", "arukod"}}));

  t.push_back(Shared("BIZTOMB", "document pads: last serial per warehouse and document type",
                     {C("RAKTAR", 2), C("BIZTIP", 2), N("SORSZ", 6)},
                     {{"BIZTOMB1", "raktar+biztip"}}));

  t.push_back(Shared("GKEZELO", "operators (values scrambled)", OperatorFields("GKEZ"),
                     {{"GKEZELO1", "gkez"}}));
  t.push_back(Shared("A_GKEZ", "operators at site PD (layout of GKEZELO)", OperatorFields("GKEZ"),
                     {{"A_GKEZ1", "gkez"}}));
  t.push_back(Shared("JOGOK", "required levels of functions (SZINT, FUNKCIO scrambled)",
                     RightsFields(), {{"JOGOK1", "funkcio"}}));
  t.push_back(Shared("A_JOG", "rights at site PD (layout of JOGOK)", RightsFields(),
                     {{"A_JOG1", "funkcio"}}));

  t.push_back(
      Shared("ARKUL", "registered-price revaluation records",
             {C("ARUKOD", 20), C("RAKTAR", 2), C("FOKONYV", 8), Qty("SAKT_ME"), Price("NYILV_ARR"),
              Price("NYILV_ARU"), Amount("HARK_ERT"), D("NYILV_DAT"), C("NYILV_KOD", 4)},
             {}));

  t.push_back(Shared(
      "FIGYALL", "selling-price watch records",
      {C("ARUKOD", 20), Price("J_FOGY_AR"), Price("R_FOGY_AR"), Price("NYILV_AR"), D("BEK_DAT"),
       C("BEK_IDO", 8), Price("BESZ_AR"), Price("E_BESZ_AR"), N("FAR_SZAZ", kPctLen, 2),
       N("U_FAR_SZAZ", kPctCalcLen, 2), N("CEL_ARRES", kPctLen, 2)},
      {}));

  // The name comes from kPriceWatchDefaultName, so the catalogue and the code that falls back to
  // that name share one value.
  t.push_back(
      Shared(std::string(kPriceWatchDefaultName),
             "registered-price watch records (name held in PR_NYARFIG)",
             {C("ARUKOD", 20), C("ARUNEV", 65), Price("BESZ_AR"), Price("R_NYILV_AR"),
              Price("U_NYILV_AR"), N("NYAR_SZAZ", kPctLen, 2), N("UNYAR_SZAZ", kPctCalcLen, 2)},
             {}));

  // Opened with all their indexes by the sales loop, never read field by
  // field; INFO lends its structure to the info work table (indexed there on
  // arukod) and the invoice print selects its raktar+arukod+biz_szam order.
  t.push_back(Shared("FLASKA", "returnable containers per article (not used field by field)",
                     {C("ARUKOD", 20), C("FLASKAKOD", 20), N("DARAB", 6)},
                     {{"FLASKA1", "arukod"}}));
  t.push_back(Shared("MEGJEGY", "remark lines per article (not used field by field)",
                     {C("ARUKOD", 20), N("SORSZ", 2), C("SZOVEG", 56)},
                     {{"MEGJEGY1", "arukod+str(sorsz,2)"}}));
  t.push_back(Shared("INFO", "article notes per warehouse and document (not used field by field)",
                     {C("RAKTAR", 2), C("ARUKOD", 20), C("BIZ_SZAM", 8), D("BIZ_DAT"), Qty("MENNY"),
                      C("MEGJEGYZES", 40)},
                     {{"INFO1", "arukod"}, {"INFO2", "raktar+arukod+biz_szam"}}));

  // The index directory's table and its only index file carry the same mixed-case name. The
  // 8-character rule holds because "OpEn_iNd" is exactly 8 characters.
  t.push_back(Shared(
      std::string(kIndexDirectoryName), "index directory: the index files of each data table",
      {C("FILE_NAME", 8), C("IND_FILE_N", 12)}, {{std::string(kIndexDirectoryName), "file_name"}}));

  // ---- Per-station work and result tables -----------------------------------

  t.push_back(
      Work("W_FEJF", "_f_", "header work table: the invoice header being entered",
           {C("D_MNEM", 4), C("D_MNEM_NEV", 30), C("D_RAKT", 2), C("D_RAKT_NEV", 30),
            C("D_BIZ_SZAM", 8), D("D_BIZ_DAT"), C("D_HIV_BIZ", 8), D("D_HIV_DAT"), C("D_PARTN", 4),
            C("D_PARTN_NE", 30), C("D_FIZMOD", 1), C("D_FIZMOD_N", 30), D("D_FIZ_HATI"),
            D("D_TELJ_DAT"), C("D_DNEM", 3), N("D_DSZOR", 12, 4), N("D_DME", 6)}));

  t.push_back(Work("W_TETF", "_t_", "item work table: the items of the invoice being entered",
                   {C("D_ARUKOD", 20),     C("D_ARUNEV", 65),      C("D_MINKOD", 1),
                    C("D_MINKOD_N", 30),   L("D_BETET"),           L("D_BONTVA"),
                    L("D_KIMERT"),         N("D_NY_AR", 11, 2),    N("D_MENNY", 11, 2),
                    N("D_FOGY_AR", 11, 2), C("D_ENGF_SZA", 5),     N("D_ENGF_ERT", 10, 2),
                    C("D_FOKONYV", 8),     C("D_AFA_JEL", 1),      N("D_AFA_SZAZ", 5, 2),
                    C("D_ITJ", 7),         N("D_FOGY_ART", 11, 2), N("D_BETET_FA", 11, 2),
                    N("D_BETET_AF", 5, 2), C("D_ME", 4),           C("D_VISSZOK", 2)}));

  t.push_back(Work("VARV", "varv", "price variants of one article, for the price picker",
                   {N("TFOGY_AR", 11, 2), C("FOGY_NEV", 30)}));

  t.push_back(Work("KESZ", "kesz", "result of the stock search by name",
                   {C("ARUKOD", 20), C("ARUNEV", 65), N("AKT_ME", 12, 2), N("AKT_ERT", 14, 2),
                    N("NYILV_AR", 10, 2), N("FOGY_AR", 10, 2)}));

  t.push_back(Work("ARUT", "arut", "result of the article search by part names",
                   {C("ARUKOD", 20), C("ARUNEV", 65), N("NYILV_AR", 10, 2), N("UTBESZ_AR", 10, 2),
                    N("ELAD_AR", 10, 2), N("FOGY_AR", 10, 2), C("RNEV", 15), C("IDNEV", 30)}));

  // The suffix is empty because each such table is named by "qnb_ny" plus a cash-register number,
  // not by a suffix.
  t.push_back(Work("QNB_NY", "",
                   "cash-register transfer table, \"qnb_ny\" + cash-register number, "
                   "one per cash register",
                   {C("GYUJTO", 2), C("TERMEK_AZ", 20), N("ERTEK", 13, 2)}));

  t.push_back(
      Work("STRU", "stru", "structure table: one row per field of a table to create",
           {C("FIELD_NAME", 10), C("FIELD_TYPE", 1), N("FIELD_LEN", 3), N("FIELD_DEC", 3)}));

  // Tables whose first index is the record's code: the program keeps one
  // live record per key (it seeks the code and takes what it finds).
  for (const char* name : {"MNEM", "KOD", "PARTNER", "ARUTOR", "VONAL", "ARVALTO", "DEVIZA",
                           "ARUCSOP", "KESZLET", "BIZTOMB", "KONYVEL"}) {
    // Names are compared case-sensitively against the exact names pushed above. A name listed here
    // but absent from t marks nothing and raises no error.
    for (TableLayout& l : t)
      if (l.name == name) l.keyed_by_code = true;
  }
  return t;
}

// Only ASCII a-z change, whatever the locale: "szotarkod" becomes "SZOTARKOD", and digits, '_' and
// bytes above 127 stay as they are.
std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return r;
}

// Comparing sizes first skips building two upper-case copies when the lengths already differ.
bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && Upper(a) == Upper(b);
}

bool IsIdentStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsIdentChar(char c) {
  return IsIdentStart(c) || (c >= '0' && c <= '9');
}

// These limits are applied only by LayoutProblems; the builders above do not enforce them.
constexpr int kMaxFields = 128;  // dBASE III readers stop at 128 fields
constexpr int kMaxRecordLength = 65535;
constexpr int kMaxFileBase = 8;  // DOS base names

// Each name is compared with a word that is already upper-cased, so a key may write "substr(" or
// "SUBSTR(" alike.
const char* const kKeyFunctions[] = {"SUBSTR", "STR",  "DTOS",  "UPPER", "LEFT",
                                     "RIGHT",  "TRIM", "RTRIM", "LTRIM", "ALLTRIM"};

// Appends one text per broken rule, so one field can add several. An empty name reports only the
// length rule, because the later name checks do nothing on an empty string.
void CheckField(const TableLayout& t, const FieldDef& f, std::vector<std::string>* out) {
  auto problem = [&](const std::string& what) {
    out->push_back(t.name + "." + (f.name.empty() ? std::string("<unnamed>") : f.name) + ": " +
                   what);
  };
  if (f.name.empty() || f.name.size() > 10) {
    problem("name must have 1 to 10 characters");
  }
  // A lower-case first letter is reported here and again by the character loop below. That loop
  // reports at most once per field because of its break.
  if (!f.name.empty() && !(f.name[0] >= 'A' && f.name[0] <= 'Z')) {
    problem("name must begin with an upper-case letter");
  }
  for (char c : f.name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
      problem("name may hold only A-Z, 0-9 and _");
      break;
    }
  }
  const std::string shape =
      std::string(1, f.type) + " " + std::to_string(f.len) + "." + std::to_string(f.dec);
  switch (f.type) {
    case 'C':
      if (f.len < 1 || f.len > 65535 || f.dec != 0) problem("bad character width " + shape);
      break;
    case 'N':
      // With decimals, the width must leave at least two places beyond them. N 4.2 passes (2 > 2
      // is false), while N 3.2 is refused (2 > 1).
      if (f.len < 1 || f.len > 19 || f.dec < 0 || (f.dec > 0 && f.dec > f.len - 2)) {
        problem("bad numeric width " + shape);
      }
      break;
    case 'D':
      if (f.len != 8 || f.dec != 0) problem("date must be D 8, not " + shape);
      break;
    case 'L':
      if (f.len != 1 || f.dec != 0) problem("logical must be L 1, not " + shape);
      break;
    default:
      problem("type must be one of C, N, D, L, not '" + std::string(1, f.type) + "'");
  }
}

// Names in `expr` that are neither fields of `t` nor allowed key functions.
void CheckKey(const TableLayout& t, const IndexDef& ix, std::vector<std::string>* out) {
  // Every text names the table, the index file and the whole key expression, so a report can be
  // traced without the layout at hand.
  auto problem = [&](const std::string& what) {
    out->push_back(t.name + " index " + ix.file + ": " + what + " in key \"" + ix.key_expr + "\"");
  };
  const std::string& e = ix.key_expr;
  // An empty key or an all-blank key is reported once, and scanning stops.
  if (e.find_first_not_of(' ') == std::string::npos) {
    problem("empty key");
    return;
  }
  size_t i = 0;
  while (i < e.size()) {
    char c = e[i];
    // A quoted text runs to the next quote of the same kind, with no escapes. Whatever lies
    // between is not checked. A missing closing quote ends the scan after one report.
    if (c == '"' || c == '\'') {
      size_t end = e.find(c, i + 1);
      if (end == std::string::npos) {
        problem("unterminated text");
        return;
      }
      i = end + 1;
    } else if (IsIdentStart(c)) {
      size_t j = i;
      while (j < e.size() && IsIdentChar(e[j])) ++j;
      std::string word = Upper(std::string_view(e).substr(i, j - i));
      size_t k = j;
      while (k < e.size() && e[k] == ' ') ++k;
      bool is_call = k < e.size() && e[k] == '(';
      bool is_alias = k + 1 < e.size() && e[k] == '-' && e[k + 1] == '>';
      // The alias test comes first, so "arutor->arukod" is reported as an alias rather than
      // checked as a field. Scanning then resumes after the word.
      if (is_alias) {
        problem("alias \"" + word + "->\"");
      } else if (is_call) {
        bool known = std::any_of(std::begin(kKeyFunctions), std::end(kKeyFunctions),
                                 [&](const char* fn) { return word == fn; });
        if (!known) problem("function \"" + word + "\" not allowed");
      } else if (FindField(t, word) == nullptr) {
        problem("\"" + word + "\" is not a field");
      }
      i = j;
    } else if ((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == '(' || c == ')' ||
               c == ',' || c == ' ') {
      ++i;
    } else {
      problem(std::string("unexpected character '") + c + "'");
      return;
    }
  }
}

}  // namespace

// Built on the first call only; C++ makes that initialisation happen once even when several
// threads call at the same time. Every caller then sees the same vector.
const std::vector<TableLayout>& Catalog() {
  static const std::vector<TableLayout> catalog = BuildCatalog();
  return catalog;
}

// A linear scan in which the first match wins. Two tables with the same name are not refused here;
// CatalogProblems reports them.
const TableLayout* FindLayout(std::string_view name) {
  for (const TableLayout& t : Catalog()) {
    if (EqualNoCase(t.name, name)) return &t;
  }
  return nullptr;
}

const FieldDef* FindField(const TableLayout& layout, std::string_view name) {
  for (const FieldDef& f : layout.fields) {
    if (EqualNoCase(f.name, name)) return &f;
  }
  return nullptr;
}

// Splits the first index's key at each '+', trims blanks around each part and upper-cases it. For
// example, "szotarkod+kod" gives {"SZOTARKOD", "KOD"}.
std::vector<std::string> CodeFields(const TableLayout& layout) {
  std::vector<std::string> fields;
  if (!layout.keyed_by_code || layout.indexes.empty()) return fields;
  std::string_view key = layout.indexes.front().key_expr;
  for (;;) {
    size_t plus = key.find('+');
    std::string_view part = key.substr(0, plus);
    // b is npos for an empty or all-blank part, as in "a++b". Such a part becomes an empty name,
    // which LayoutProblems then finds is not a field.
    size_t b = part.find_first_not_of(' '), e = part.find_last_not_of(' ');
    fields.push_back(b == std::string_view::npos ? std::string()
                                                 : Upper(part.substr(b, e - b + 1)));
    if (plus == std::string_view::npos) break;
    key.remove_prefix(plus + 1);
  }
  return fields;
}

// Sums in long, starting at 1 for the deletion flag: ARVALTO gives 1 + 20 + 1 + 12 = 34. The cast
// keeps only the low 16 bits of a larger sum, which is why CheckLayout must pass first.
uint16_t RecordLength(const TableLayout& layout) {
  long total = 1;
  for (const FieldDef& f : layout.fields) total += f.len;
  return static_cast<uint16_t>(total);
}

std::vector<std::string> LayoutProblems(const TableLayout& t) {
  std::vector<std::string> out;
  const std::string table = t.name.empty() ? std::string("<unnamed>") : t.name;
  if (t.name.empty()) out.push_back("<unnamed>: table has no name");
  // Only shared tables are held to 8 characters. Work tables are named by a variable or suffix,
  // not directly by a file base name.
  if (t.shared && t.name.size() > static_cast<size_t>(kMaxFileBase)) {
    out.push_back(table + ": shared table name longer than 8 characters");
  }
  if (t.fields.empty() || t.fields.size() > static_cast<size_t>(kMaxFields)) {
    out.push_back(table + ": " + std::to_string(t.fields.size()) + " fields (must be 1 to 128)");
  }
  // The length is summed again in long instead of calling RecordLength, so a total above 65535 is
  // reported instead of wrapped by the uint16_t cast.
  long total = 1;
  std::set<std::string> seen;
  for (const FieldDef& f : t.fields) {
    CheckField(t, f, &out);
    // Names are compared upper-cased, so "Menny" and "MENNY" count as a duplicate. Two empty names
    // collide as well.
    if (!seen.insert(Upper(f.name)).second) {
      out.push_back(table + "." + f.name + ": field name used twice");
    }
    total += f.len;
  }
  if (total > kMaxRecordLength) {
    out.push_back(table + ": record length " + std::to_string(total) + " exceeds 65535");
  }
  std::set<std::string> files;
  for (const IndexDef& ix : t.indexes) {
    if (ix.file.empty() || ix.file.size() > static_cast<size_t>(kMaxFileBase)) {
      out.push_back(table + " index \"" + ix.file + "\": file name must have 1 to 8 characters");
    }
    // Index file names are unique within the table without regard to case; CatalogProblems checks
    // them across tables.
    if (!files.insert(Upper(ix.file)).second) {
      out.push_back(table + " index " + ix.file + ": file used twice");
    }
    CheckKey(t, ix, &out);
  }
  // Each code field must exist and be of type C. The break stops after the first bad part, so a
  // code key adds at most one such report.
  if (t.keyed_by_code) {
    if (t.indexes.empty()) out.push_back(table + ": keyed by code without an index");
    for (const std::string& name : CodeFields(t)) {
      const FieldDef* f = FindField(t, name);
      if (f == nullptr || f->type != 'C') {
        out.push_back(table + ": the code key \"" + t.indexes.front().key_expr +
                      "\" must join character fields with +");
        break;
      }
    }
  }
  return out;
}

// Only the first problem becomes the error text; callers who need every problem use
// LayoutProblems.
Status CheckLayout(const TableLayout& layout) {
  std::vector<std::string> problems = LayoutProblems(layout);
  if (problems.empty()) return Status::Ok();
  return MakeError(ErrorKind::kInvalidArgument, problems.front());
}

// Both sets hold upper-cased names, so names that differ only in case count as used twice.
std::vector<std::string> CatalogProblems() {
  std::vector<std::string> out;
  std::set<std::string> names;
  std::set<std::string> index_files;
  for (const TableLayout& t : Catalog()) {
    std::vector<std::string> p = LayoutProblems(t);
    out.insert(out.end(), p.begin(), p.end());
    if (!names.insert(Upper(t.name)).second) {
      out.push_back(t.name + ": table name used twice");
    }
    for (const IndexDef& ix : t.indexes) {
      if (!index_files.insert(Upper(ix.file)).second) {
        out.push_back(t.name + " index " + ix.file + ": file also used by another table");
      }
    }
  }
  return out;
}

// Work tables and the directory table itself are skipped. Each remaining index gives one row: KOD
// yields ("KOD     ", "KOD1"), its name padded with blanks to 8.
std::vector<IndexDirectoryRow> IndexDirectoryRows() {
  std::vector<IndexDirectoryRow> rows;
  for (const TableLayout& t : Catalog()) {
    if (!t.shared || EqualNoCase(t.name, kIndexDirectoryName)) continue;
    std::string key = Upper(t.name);
    // resize pads short names with blanks and would cut longer ones. Shared names longer than 8
    // are already reported by LayoutProblems.
    key.resize(8, ' ');
    for (const IndexDef& ix : t.indexes) rows.push_back({key, Upper(ix.file)});
  }
  return rows;
}

}  // namespace qnb::data
