/*
 * Checks the table catalogue from several sides, all through the catalogue's lookup and checking
 * functions. First, every layout must pass the rules. Then the rules must catch faulty layouts
 * built by hand, and fixed layouts must match field by field. Spot checks cover single fields and
 * indexes, numeric copies made by posting must fit their targets, code keys must be right, and the
 * index directory rows must be well formed. Each test reads the shared catalogue only, so the
 * tests need no order among themselves.
 */
#include "data/catalog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qnb::data {
namespace {

// Every layout of the catalogue passes every rule; a failure names the table
// and the field or index at fault.
TEST(Catalog, EveryLayoutIsSound) {
  // ADD_FAILURE is nonfatal, so every problem text is reported as its own failure rather than
  // stopping at the first; an empty list passes.
  for (const std::string& p : CatalogProblems()) ADD_FAILURE() << p;
}

// The rules catch the faults they are there for.
TEST(Catalog, ChecksRejectBadLayouts) {
  // A hand-made faulty layout; expected need only occur somewhere inside the first problem text,
  // not match it whole.
  struct Case {
    const char* what;
    TableLayout layout;
    const char* expected;  // a piece of the first problem text
  };
  // Only fields and indexes vary, in a table named "T", which is why every expected text begins
  // "T." or "T:".
  auto base = [](std::vector<FieldDef> f, std::vector<IndexDef> ix = {}) {
    return TableLayout{"T", "test", std::move(f), std::move(ix), true, {}};
  };
  // Worked cases: "N no room" is N 3.2, whose two decimals and point fill all three positions and
  // leave no integer digit. "record too long" is one C 65535 field plus the one-byte record flag,
  // 65536. "key names no field" reports b upper-cased as "B". "index twice" differs only in case,
  // T1 and t1, so index file names compare without case.
  const Case cases[] = {
      {"long name", base({{"ABCDEFGHIJK", 'C', 1, 0}}), "T.ABCDEFGHIJK: name must have"},
      {"lower case", base({{"Arukod", 'C', 20, 0}}), "T.Arukod: name may hold"},
      {"duplicate", base({{"A", 'C', 1, 0}, {"A", 'N', 3, 0}}), "T.A: field name used twice"},
      {"type", base({{"M", 'M', 10, 0}}), "T.M: type must be"},
      {"N too wide", base({{"X", 'N', 20, 0}}), "T.X: bad numeric width N 20.0"},
      {"N no room", base({{"X", 'N', 3, 2}}), "T.X: bad numeric width N 3.2"},
      {"C decimals", base({{"X", 'C', 3, 1}}), "T.X: bad character width"},
      {"C empty", base({{"X", 'C', 0, 0}}), "T.X: bad character width"},
      {"D width", base({{"X", 'D', 10, 0}}), "T.X: date must be D 8"},
      {"L width", base({{"X", 'L', 2, 0}}), "T.X: logical must be L 1"},
      {"no fields", base({}), "T: 0 fields"},
      {"record too long", base({{"A", 'C', 65535, 0}}), "T: record length 65536"},
      {"key names no field", base({{"A", 'C', 1, 0}}, {{"T1", "a+b"}}), "\"B\" is not a field"},
      {"key alias", base({{"A", 'C', 1, 0}}, {{"T1", "x->a"}}), "alias"},
      {"key function", base({{"A", 'C', 1, 0}}, {{"T1", "soundex(a)"}}), "SOUNDEX"},
      {"index name", base({{"A", 'C', 1, 0}}, {{"TOOLONGNM", "a"}}), "1 to 8 characters"},
      {"index twice", base({{"A", 'C', 1, 0}}, {{"T1", "a"}, {"t1", "a"}}), "file used twice"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> p = LayoutProblems(c.layout);
    // ASSERT inside the loop ends the whole test at the first layout that draws no problem, so
    // later cases are not run.
    ASSERT_FALSE(p.empty()) << c.what;
    // Only the front problem is checked, so the order in which the rules run decides which text
    // each case must produce.
    EXPECT_NE(p.front().find(c.expected), std::string::npos)
        << c.what << ": got \"" << p.front() << "\"";
    // CheckLayout must agree with LayoutProblems, refusing every one of these layouts with an
    // invalid-argument error.
    EXPECT_EQ(CheckLayout(c.layout).kind(), ErrorKind::kInvalidArgument) << c.what;
  }
  // Functions, texts and numbers in a key are not taken for field names.
  EXPECT_TRUE(LayoutProblems(base({{"ARUNEV", 'C', 65, 0}, {"D", 'D', 8, 0}},
                                  {{"T1", "upper(substr(arunev, 1, 25))+dtos(d)+\"x y\""}}))
                  .empty());
}

// Layouts as the system fixes them, field by field.
TEST(Catalog, ExactLayouts) {
  struct Case {
    const char* table;
    // The whole record in order: the size check below fails a layout with a field more or less,
    // not just one that differs.
    std::vector<FieldDef> fields;  // the whole record, in order
  };
  // "varv" is lower case; FindLayout matches table names regardless of case, as the lookup test
  // below shows.
  const Case cases[] = {
      {"VONAL", {{"VONALKOD", 'C', 14, 0}, {"ARUKOD", 'C', 20, 0}, {"NYILV_DAT", 'D', 8, 0}}},
      {"STRU",
       {{"FIELD_NAME", 'C', 10, 0},
        {"FIELD_TYPE", 'C', 1, 0},
        {"FIELD_LEN", 'N', 3, 0},
        {"FIELD_DEC", 'N', 3, 0}}},
      {"OPEN_IND", {{"FILE_NAME", 'C', 8, 0}, {"IND_FILE_N", 'C', 12, 0}}},
      {"varv", {{"TFOGY_AR", 'N', 11, 2}, {"FOGY_NEV", 'C', 30, 0}}},
      {"QNB_NY", {{"GYUJTO", 'C', 2, 0}, {"TERMEK_AZ", 'C', 20, 0}, {"ERTEK", 'N', 13, 2}}},
      {"KESZ",
       {{"ARUKOD", 'C', 20, 0},
        {"ARUNEV", 'C', 65, 0},
        {"AKT_ME", 'N', 12, 2},
        {"AKT_ERT", 'N', 14, 2},
        {"NYILV_AR", 'N', 10, 2},
        {"FOGY_AR", 'N', 10, 2}}},
      {"W_FEJF",
       {{"D_MNEM", 'C', 4, 0},
        {"D_MNEM_NEV", 'C', 30, 0},
        {"D_RAKT", 'C', 2, 0},
        {"D_RAKT_NEV", 'C', 30, 0},
        {"D_BIZ_SZAM", 'C', 8, 0},
        {"D_BIZ_DAT", 'D', 8, 0},
        {"D_HIV_BIZ", 'C', 8, 0},
        {"D_HIV_DAT", 'D', 8, 0},
        {"D_PARTN", 'C', 4, 0},
        {"D_PARTN_NE", 'C', 30, 0},
        {"D_FIZMOD", 'C', 1, 0},
        {"D_FIZMOD_N", 'C', 30, 0},
        {"D_FIZ_HATI", 'D', 8, 0},
        {"D_TELJ_DAT", 'D', 8, 0},
        {"D_DNEM", 'C', 3, 0},
        {"D_DSZOR", 'N', 12, 4},
        {"D_DME", 'N', 6, 0}}},
  };
  for (const Case& c : cases) {
    const TableLayout* t = FindLayout(c.table);
    // A missing table stops the test here, so the field loop never dereferences a null layout.
    ASSERT_NE(t, nullptr) << c.table;
    ASSERT_EQ(t->fields.size(), c.fields.size()) << c.table;
    for (size_t i = 0; i < c.fields.size(); ++i) {
      const FieldDef& got = t->fields[i];
      const FieldDef& want = c.fields[i];
      // One combined expectation prints both full field definitions on a mismatch; the field
      // number shown counts from 1.
      EXPECT_TRUE(got.name == want.name && got.type == want.type && got.len == want.len &&
                  got.dec == want.dec)
          << c.table << " field " << i + 1 << ": got " << got.name << " " << got.type << " "
          << got.len << "." << got.dec << ", want " << want.name << " " << want.type << " "
          << want.len << "." << want.dec;
    }
  }
}

// Single fields and indexes other modules depend on by name.
TEST(Catalog, SpotChecks) {
  struct Case {
    const char* table;
    const char* field;
    char type;
    int len;
    int dec;
  };
  const Case cases[] = {
      {"KONYVEL", "IDO", 'C', 8, 0},
      {"KONYVEL", "FELHASZ", 'C', 4, 0},
      {"MNEM", "BIZ_TJ", 'C', 2, 0},
      {"MNEM", "LIS_JEL", 'C', 10, 0},
      {"KOD", "KOD", 'C', 4, 0},
      {"PARTNER", "ADOIG_SZ", 'C', 11, 0},
      {"PARTNER", "ENG_SZAZ", 'N', 5, 2},
      {"ARUTOR", "ARUNEV", 'C', 65, 0},
      {"ARUTOR", "KKOD", 'C', 7, 0},
      {"ARUTOR", "AFA_SZAZ", 'N', 5, 2},
      {"DEVIZA", "DEVIZASZOR", 'N', 12, 4},
      {"DEVIZA", "DEVIZAME", 'N', 6, 0},
      {"BIZTOMB", "SORSZ", 'N', 6, 0},
      {"FORG", "BIZ_TET", 'C', 3, 0},
      {"FORG", "VISSZARUOK", 'C', 2, 0},
      {"FORG", "NYOMT_JEL", 'L', 1, 0},
      {"SZLAF", "HIVBIZ_DAT", 'D', 8, 0},
      {"W_TETF", "D_ENGF_SZA", 'C', 5, 0},
      {"W_TETF", "D_BETET_AF", 'N', 5, 2},
      {"W_TETF", "D_ENGF_ERT", 'N', 10, 2},
      {"JOGOK", "CSAKEZ", 'L', 1, 0},
      {"FIGYALL", "BEK_IDO", 'C', 8, 0},
  };
  for (const Case& c : cases) {
    const TableLayout* t = FindLayout(c.table);
    ASSERT_NE(t, nullptr) << c.table;
    // FindField returns null for an unknown name; the ASSERT guards the dereference on the next
    // line.
    const FieldDef* f = FindField(*t, c.field);
    ASSERT_NE(f, nullptr) << c.table << "." << c.field;
    EXPECT_TRUE(f->type == c.type && f->len == c.len && f->dec == c.dec)
        << c.table << "." << c.field << ": got " << f->type << " " << f->len << "." << f->dec;
  }

  // KESZLET in the order the stock-record buffer follows, 43 fields.
  const TableLayout* k = FindLayout("keszlet");
  ASSERT_NE(k, nullptr);
  // The exact count pins the order the stock-record buffer relies on: a field inserted anywhere
  // shifts PERT_ENG and EVARK_ERT off their positions.
  ASSERT_EQ(k->fields.size(), 43u);
  EXPECT_EQ(k->fields[17].name, "PERT_ENG");
  EXPECT_EQ(k->fields[29].name, "EVARK_ERT");
  EXPECT_EQ(k->fields.back().name, "UTERT_DAT");

  struct IndexCase {
    const char* table;
    // 0-based position in the table's index list: ARUTOR at 5 is its sixth index file.
    size_t pos;
    const char* file;
    const char* key;
  };
  const IndexCase indexes[] = {
      {"MNEM", 0, "MNEM1", "mnem"},
      {"KOD", 0, "KOD1", "szotarkod+kod"},
      {"ARUTOR", 1, "ARUTOR2", "substr(arunev,1,25)"},
      {"ARUTOR", 5, "ARUTOR6", "idnev"},
      {"ARVALTO", 0, "ARVALTO1", "ARUKOD+KOD"},
      {"KESZLET", 1, "KESZLET2", "arukod+raktar"},
      {"FORG", 1, "FORG2", "biz_szam"},
      {"PARTNER", 0, "PARTNER1", "partkod"},
      {"OpEn_iNd", 0, "OpEn_iNd", "file_name"},
  };
  for (const IndexCase& c : indexes) {
    const TableLayout* t = FindLayout(c.table);
    ASSERT_NE(t, nullptr) << c.table;
    // Checked before indexing so a table with fewer indexes fails cleanly instead of reading past
    // the vector.
    ASSERT_GT(t->indexes.size(), c.pos) << c.table;
    EXPECT_EQ(t->indexes[c.pos].file, c.file) << c.table;
    // The key expression is compared exactly, case included, so "ARUKOD+KOD" must stay upper case
    // while the others stay lower.
    EXPECT_EQ(t->indexes[c.pos].key_expr, c.key) << c.table;
  }
}

// Fields that posting, stock, pricing and printing read or write by name.
TEST(Catalog, NamedFieldsExist) {
  struct Case {
    const char* table;
    // Single blanks only: a double or trailing blank would yield an empty name, which FindField
    // would then be asked to find.
    const char* names;  // blank-separated
  };
  const Case cases[] = {
      {"FORG",
       "MNEM RAKTAR RAKTAR2 BIZ_SZAM BIZ_DAT BIZ_TET HIV_BIZ HIV_DAT SZALL_LEV SZALL_DAT "
       "PARTNER ARUKOD ARUKOD2 MIN_KOD BETET BONTVA KIMERT FOKONYV MENNY ME NORMA NYILV_AR "
       "BESZ_AR FOGY_ART FOGY_AR NFOGY_AR NFOGY_ERT AFA_JEL AFA_SZAZ AFA_ERT E_F_ERT E_F_AFA "
       "BETET_FAR BETET_AFA BEL_BIZ BELB_DAT VISSZARUOK LIS_JEL GYUJT_J NYOMT_JEL NYILV_DAT "
       "NYILV_KOD SAKT_ME SAKT_ERT"},
      {"SZLAF",
       "NYILV_DAT MNEM RAKTAR TELJ_DAT BIZ_SZAM BIZ_DAT PARTNER FIZMOD FIZHI ARUERT ARUAFA "
       "FIZOSSZ ADOALM ADOAL1 ADOAL2 ADOAL3 ADOAL4 ADOAL5 ADO1 ADO2 ADO3 ADO4 ADO5 ENG_ERT "
       "E_F_AFA HIV_BIZ HIVBIZ_DAT"},
      {"ARUTOR",
       "ARUKOD ARUNEV KKOD RNEV IDNEV MIN_KOD AFA_JEL AFA_SZAZ NYILV_AR NYILV_ARD UTBESZ_AR "
       "UTBESZ_DAT FOGY_AR FOGY_DAT FOGY_AR2 AR2_NAPTOL AR2_NAPIG AR2_ORATOL AR2_ORAIG AR2_DAT "
       "ENG_ERT ME VTSZ SZJ ITJ FOKONYV MINIKESZ NYILV_DAT BETET BONTVA KIMERT FOGYATV_D "
       "FOGYATV_O"},
      {"PARTNER",
       "PARTKOD PARTNEV PARTNEV1 IR_SZAM HELYSEG UTCA_HSZ ADOIG_SZ ADOSZAM_EU MNB TELEFON "
       "TELEFAX VESZ SZALL ENG_SZAZ FOGY_AR_T"},
      {"ARKUL", "ARUKOD RAKTAR FOKONYV SAKT_ME NYILV_ARR NYILV_ARU HARK_ERT NYILV_DAT NYILV_KOD"},
      {"FIGYALL",
       "ARUKOD J_FOGY_AR R_FOGY_AR NYILV_AR BEK_DAT BEK_IDO BESZ_AR E_BESZ_AR FAR_SZAZ "
       "U_FAR_SZAZ CEL_ARRES"},
      {"NYARFIG", "ARUKOD ARUNEV BESZ_AR R_NYILV_AR U_NYILV_AR NYAR_SZAZ UNYAR_SZAZ"},
      {"ARUCSOP", "NYAR_SZAZ FAR_SZAZ CEL_ARRES"},
      {"SZOLGAL", "ARUKOD ARUKOD1 MENNY"},
      {"BIZTOMB", "RAKTAR BIZTIP SORSZ"},
      {"GKEZELO", "JELSZO SZINT NEV"},
      {"JOGOK", "SZINT CSAKEZ"},
      {"INFO", "ARUKOD RAKTAR BIZ_SZAM"},
      {"ARUT", "ARUKOD ARUNEV NYILV_AR UTBESZ_AR ELAD_AR FOGY_AR RNEV IDNEV"},
      {"W_TETF",
       "D_ARUKOD D_ARUNEV D_MINKOD D_MINKOD_N D_BETET D_BONTVA D_KIMERT D_NY_AR D_MENNY "
       "D_FOGY_AR D_ENGF_SZA D_ENGF_ERT D_FOKONYV D_AFA_JEL D_AFA_SZAZ D_ITJ D_FOGY_ART "
       "D_BETET_FA D_BETET_AF D_ME D_VISSZOK"},
  };
  for (const Case& c : cases) {
    const TableLayout* t = FindLayout(c.table);
    ASSERT_NE(t, nullptr) << c.table;
    std::string names = c.names;
    size_t pos = 0;
    // Splits on blanks: for "JELSZO SZINT NEV" pos goes 0, 7, 13, giving JELSZO, SZINT, then NEV
    // with end set to size 16; pos becomes 17 and the loop ends.
    while (pos < names.size()) {
      size_t end = names.find(' ', pos);
      if (end == std::string::npos) end = names.size();
      std::string name = names.substr(pos, end - pos);
      EXPECT_NE(FindField(*t, name), nullptr) << c.table << "." << name << " is missing";
      pos = end + 1;
    }
  }
}

// Posting copies values from the work tables into FORG and SZLAF and between
// FORG and KESZLET; a value refused there would stop a posting halfway, so
// every value the source field can hold must fit the target (negated, where
// posting negates it: the quantity of an outgoing code).
TEST(Catalog, PostingCopiesFit) {
  struct Copy {
    const char* from;  // "TABLE.FIELD"
    const char* to;
    // Set only for the quantity of an outgoing code, whose negated value needs one more position
    // for its sign.
    bool negated = false;
  };
  const Copy copies[] = {
      {"W_FEJF.D_MNEM", "FORG.MNEM"},
      {"W_FEJF.D_RAKT", "FORG.RAKTAR"},
      {"W_FEJF.D_BIZ_SZAM", "FORG.BIZ_SZAM"},
      {"W_FEJF.D_PARTN", "FORG.PARTNER"},
      {"W_FEJF.D_HIV_BIZ", "FORG.HIV_BIZ"},
      {"W_FEJF.D_MNEM", "SZLAF.MNEM"},
      {"W_FEJF.D_RAKT", "SZLAF.RAKTAR"},
      {"W_FEJF.D_BIZ_SZAM", "SZLAF.BIZ_SZAM"},
      {"W_FEJF.D_PARTN", "SZLAF.PARTNER"},
      {"W_FEJF.D_FIZMOD", "SZLAF.FIZMOD"},
      {"W_FEJF.D_HIV_BIZ", "SZLAF.HIV_BIZ"},
      {"W_TETF.D_ARUKOD", "FORG.ARUKOD"},
      {"W_TETF.D_MINKOD", "FORG.MIN_KOD"},
      {"W_TETF.D_FOKONYV", "FORG.FOKONYV"},
      {"W_TETF.D_ME", "FORG.ME"},
      {"W_TETF.D_VISSZOK", "FORG.VISSZARUOK"},
      {"W_TETF.D_AFA_JEL", "FORG.AFA_JEL"},
      {"W_TETF.D_MENNY", "FORG.MENNY", true},
      {"W_TETF.D_NY_AR", "FORG.NYILV_AR"},
      {"W_TETF.D_FOGY_ART", "FORG.FOGY_ART"},
      {"W_TETF.D_FOGY_AR", "FORG.FOGY_AR"},
      {"W_TETF.D_BETET_FA", "FORG.BETET_FAR"},
      {"W_TETF.D_BETET_AF", "FORG.BETET_AFA"},
      {"W_TETF.D_AFA_SZAZ", "FORG.AFA_SZAZ"},
      {"MNEM.LIS_JEL", "FORG.LIS_JEL"},
      {"MNEM.GYUJT_J", "FORG.GYUJT_J"},
      {"ARUTOR.ARUKOD", "FORG.ARUKOD2"},
      {"ARUTOR.NYILV_AR", "FORG.NYILV_AR"},
      {"ARUTOR.NYILV_AR", "FORG.BESZ_AR"},
      {"ARUTOR.FOGY_AR", "FORG.FOGY_AR"},
      {"SZOLGAL.MENNY", "FORG.NORMA"},
      {"FORG.MENNY", "KESZLET.SAKT_ME"},
      {"FORG.ARUKOD", "KESZLET.ARUKOD"},
      {"ARUTOR.KKOD", "KESZLET.KKOD"},
      {"KESZLET.SAKT_ME", "FORG.SAKT_ME"},
      {"KESZLET.SAKT_ERT", "FORG.SAKT_ERT"},
      {"KESZLET.SAKT_ME", "ARKUL.SAKT_ME"},
      {"KESZLET.SAKT_ERT", "ARKUL.HARK_ERT"},
      {"ARUTOR.FOKONYV", "ARKUL.FOKONYV"},
      {"FORG.ARUKOD", "QNB_NY.TERMEK_AZ"},
  };
  // "TABLE.FIELD" is split at the first dot; an unknown table or field gives null, which the
  // ASSERT below reports with both paths.
  auto field = [](const std::string& path) -> const FieldDef* {
    size_t dot = path.find('.');
    const TableLayout* t = FindLayout(path.substr(0, dot));
    return t == nullptr ? nullptr : FindField(*t, path.substr(dot + 1));
  };
  // Integer digits a field holds for a non-negative and for a negative value.
  auto digits = [](const FieldDef& f) { return f.len - (f.dec > 0 ? f.dec + 1 : 0); };
  for (const Copy& c : copies) {
    const FieldDef* from = field(c.from);
    const FieldDef* to = field(c.to);
    ASSERT_TRUE(from != nullptr && to != nullptr) << c.from << " -> " << c.to;
    // A copy must keep its type; a C field copied into an N field, say, fails here before any
    // width is compared.
    ASSERT_EQ(from->type, to->type) << c.from << " -> " << c.to;
    if (from->type == 'N') {
      // Worked: a source N 10.2 holds 7 integer digits; negated it needs 8, so the target must be
      // at least N 11.2, whose 11 - 3 = 8 suffices.
      int need = digits(*from) + (c.negated ? 1 : 0);
      // Decimals must not shrink either, or a copied value would lose digits after the point.
      EXPECT_TRUE(to->dec >= from->dec && digits(*to) >= need)
          << c.from << " N " << from->len << "." << from->dec << " does not fit " << c.to << " N "
          << to->len << "." << to->dec;
    } else {
      // Character, date and logical copies only need the target at least as long as the source, so
      // nothing is cut off.
      EXPECT_GE(to->len, from->len) << c.from << " -> " << c.to;
    }
  }
}

TEST(Catalog, LookupAndRecordLength) {
  EXPECT_EQ(FindLayout("NOSUCH"), nullptr);
  // Lookup ignores case and returns the same layout object, so the two pointers compare equal.
  EXPECT_EQ(FindLayout("ArUtOr"), FindLayout("ARUTOR"));
  ASSERT_NE(FindLayout(kPriceWatchDefaultName), nullptr);
  EXPECT_EQ(FindField(*FindLayout("VONAL"), "nosuch"), nullptr);
  // Record length is the one flag byte plus every field length: 1 + 14 + 20 + 8 = 43 for VONAL.
  EXPECT_EQ(RecordLength(*FindLayout("VONAL")), 1 + 14 + 20 + 8);
  EXPECT_EQ(RecordLength(*FindLayout("STRU")), 1 + 10 + 1 + 3 + 3);
  // W_TETF is not shared and carries the work suffix "_t_"; FORG is shared.
  EXPECT_FALSE(FindLayout("W_TETF")->shared);
  EXPECT_EQ(FindLayout("W_TETF")->work_suffix, "_t_");
  EXPECT_TRUE(FindLayout("FORG")->shared);
}

// Code keys: the tables the program finds one record in by code, and the
// fields that make the code; tables holding several records per key are
// not keyed by code.
TEST(Catalog, CodeKeys) {
  struct Case {
    const char* table;
    // The code fields in key order: KESZLET is RAKTAR then ARUKOD, and the vector comparison below
    // fails the reverse.
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {"ARUTOR", {"ARUKOD"}},
      {"PARTNER", {"PARTKOD"}},
      {"KOD", {"SZOTARKOD", "KOD"}},
      {"ARVALTO", {"ARUKOD", "KOD"}},
      {"KESZLET", {"RAKTAR", "ARUKOD"}},
      {"SZOLGAL", {}},  // a service has several materials
      {"INFO", {}},
      {"FORG", {}},
      {"W_TETF", {}},
  };
  for (const Case& c : cases) {
    const TableLayout* l = FindLayout(c.table);
    ASSERT_NE(l, nullptr) << c.table;
    EXPECT_EQ(CodeFields(*l), c.fields) << c.table;
    // The keyed_by_code flag must hold exactly when the table has code fields, so SZOLGAL, INFO,
    // FORG and W_TETF must be unflagged.
    EXPECT_EQ(l->keyed_by_code, !c.fields.empty()) << c.table;
  }
  // A code key other than character fields joined with "+" is refused.
  auto keyed = [](std::vector<IndexDef> ix) {
    // A character field A and a numeric field N, so a key may be built from one kind of field or
    // mix both.
    TableLayout t{"T", "test", {{"A", 'C', 2, 0}, {"N", 'N', 3, 0}}, std::move(ix), true, {}};
    t.keyed_by_code = true;
    return t;
  };
  // Each is refused for its own reason: "a+n" joins a numeric field, "upper(a)" applies a
  // function, and the last flags a code key with no index at all.
  for (const TableLayout& bad : {keyed({{"T1", "a+n"}}), keyed({{"T1", "upper(a)"}}), keyed({})}) {
    std::vector<std::string> p = LayoutProblems(bad);
    // The failure message shows the key expression, or nothing for the layout without indexes.
    EXPECT_FALSE(p.empty()) << (bad.indexes.empty() ? "" : bad.indexes[0].key_expr);
  }
  // Blanks around "+" are accepted, and so is the same field named twice.
  EXPECT_TRUE(LayoutProblems(keyed({{"T1", "a + a"}})).empty());
}

TEST(Catalog, IndexDirectoryRows) {
  std::vector<IndexDirectoryRow> rows = IndexDirectoryRows();
  std::vector<std::string> arutor;
  for (const IndexDirectoryRow& r : rows) {
    // Table names in the rows are padded with blanks to 8 characters, which is why the comparisons
    // below use "ARUTOR  ".
    ASSERT_EQ(r.file_name.size(), 8u) << r.ind_file_n;
    EXPECT_NE(r.file_name, "OPEN_IND") << "the directory lists itself";
    if (r.file_name == "ARUTOR  ") arutor.push_back(r.ind_file_n);
  }
  // ARUTOR's rows must list its six index files in order.
  EXPECT_EQ(arutor, (std::vector<std::string>{"ARUTOR1", "ARUTOR2", "ARUTOR3", "ARUTOR4", "ARUTOR5",
                                              "ARUTOR6"}));
  // Rows of one table are adjacent, as the open routine's scan requires.
  std::vector<std::string> seen;
  for (const IndexDirectoryRow& r : rows) {
    // The list of names seen grows by one only when the table name changes. With rows A, A, B the
    // second A is skipped. With rows A, B, A the last A meets the B at the back, is found earlier
    // in the list and fails as split.
    if (!seen.empty() && seen.back() == r.file_name) continue;
    for (const std::string& s : seen) EXPECT_NE(s, r.file_name) << "rows split";
    seen.push_back(r.file_name);
  }
  // Tables without indexes and work tables have no rows.
  for (const std::string& s : seen) {
    EXPECT_NE(s, "ARKUL   ");
    EXPECT_NE(s, "W_TETF  ");
  }
}

}  // namespace
}  // namespace qnb::data
