// A print rig with the tables the forms read: the shared tables PARTNER,
// ARUTOR, KOD, MNEM and INFO (with their indexes) and the station's
// movement and invoice work tables ("w3f__", "w3sz__", copies of FORG and
// SZLAF, opened exclusively under their names in capitals), all built from
// the catalogue's layouts in C:\work and filled by the test; the seller's
// settings and the VAT rates; and the hand-made expected pages of
// tests/print/fixtures.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "data/catalog.h"
#include "data/dbf.h"
#include "data/engine.h"
#include "print/print_rig.h"
#include "support/temp_dir.h"

namespace qnb::print::testing {

using Row = std::vector<std::pair<std::string, data::Value>>;

inline data::Value C(const std::string& utf8) {
  return data::Value::Char(Cp(utf8));
}
// The text in code page 852, padded with blanks to `width` characters.
inline data::Value Padded(const std::string& utf8, size_t width) {
  return data::Value::Char(data::PadRight(Cp(utf8), width));
}
inline data::Value N(double v) {
  return data::Value::Num(v);
}
inline data::Value D(int y, int m, int d) {
  return data::Value::Date(data::JdnFromYmd(y, m, d));
}
inline data::Value L(bool b) {
  return data::Value::Logical(b);
}

// The bytes of tests/print/fixtures/`name`.
inline std::string Fixture(const std::string& name) {
  return ::qnb::testing::ReadFileBytes(std::string(QNB_SOURCE_DIR) + "/tests/print/fixtures/" +
                                       name);
}

// The first difference of two outputs, for a failure message: the line
// number (counting CR LF) and both lines.
inline std::string FirstDifference(const std::string& got, const std::string& want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  if (i == got.size() && i == want.size()) return "equal";
  size_t line = 1;
  for (size_t k = 0; k < i; ++k)
    if (got[k] == '\n') ++line;
  auto line_of = [&](const std::string& s) {
    size_t b = s.rfind('\n', i == 0 ? 0 : i - 1);
    b = b == std::string::npos ? 0 : b + 1;
    size_t e = s.find('\r', b);
    return data::Cp852ScreenToUtf8(s.substr(b, e == std::string::npos ? e : e - b));
  };
  return "line " + std::to_string(line) + ", byte " + std::to_string(i) + "\n got: [" +
         line_of(got) + "]\nwant: [" + line_of(want) + "]";
}

class FormRig {
 public:
  // The seller's texts, the VAT rates and the printing settings of a
  // direct printer 1 (T_ANSI false) with the demo's page lengths.
  void Start(const std::string& script) {
    rig.Start(script);
    const std::vector<std::pair<const char*, data::Value>> settings = {
        {"V_K_E_L", C("PÉLDA KERESKEDŐ KFT.")},
        {"V_T_U_N", C("Vas- és műszaki bolt")},
        {"V_VKT", C("Győr")},
        {"V_IRSZ", C("9021")},
        {"V_CIM1", C("Győr")},
        {"V_CIM2", C("Fő utca 12.")},
        {"V_BANKKOD", C("OTP  ")},
        {"V_MNB", C("11737007-20000001")},
        {"V_ADOIG", C("12345678-2-08")},
        {"V_ADOIG_EU", C("HU12345678")},
        {"V_TELEFON", C("96/123-456")},
        {"V_TELEFAX", C("96/123-457")},
        {"V_AFA1", N(27)},
        {"V_AFA2", N(5)},
        {"V_AFA3", N(18)},
        {"V_AFA4", N(12.5)},
        {"V_AFA5", N(0)},
        {"T_ANSI", L(false)},
        {"T_CP852_S1", N(72)},
        {"T_CP852_S2", N(60)},
        {"T_ANSI_S1", N(66)},
        {"T_ANSI_S2", N(56)},
        {"T_NY_DISZK", L(true)},
        {"PT_PELDANY", N(1)},
        {"PT_NYUGTA", L(false)},
        {"VEVO_BANK", C("10400000-00000001")},
        {"VEVO_TEL", C("1/234-5678")},
        {"VEVO_FAX", C("1/234-5679")},
        {"W_TELJ_DAT", D(2024, 3, 15)},
        {"W_FIZMOD", C("1")},
        {"WW_MEGJ_1", C(std::string(56, ' '))},
        {"WW_MEGJ_2", C(std::string(56, ' '))},
        {"WW_MEGJ_3", C(std::string(56, ' '))},
        {"WW_MEGJ_4", C(std::string(56, ' '))},
    };
    for (const auto& [name, v] : settings) Set(name, v);
  }

  // Declares or overwrites a public variable.
  void Set(const std::string& name, data::Value v) {
    data::MemVars& vars = rig.r().vars();
    if (vars.Exists(name))
      ASSERT_TRUE(vars.Assign(name, std::move(v)).ok()) << name;
    else
      ASSERT_TRUE(vars.DeclarePublic(name, std::move(v)).ok()) << name;
  }

  // Creates C:\work\`file`.dbf with the catalogue's `layout`, fills it with
  // `rows` and leaves it open under `alias`, on its first record: a shared
  // table shared with the layout's indexes, a work table (`work`)
  // exclusive without index.
  void Table(const std::string& layout_name, const std::string& file, const std::string& alias,
             const std::vector<Row>& rows, bool work = false) {
    const data::TableLayout* layout = data::FindLayout(layout_name);
    ASSERT_NE(layout, nullptr) << layout_name;
    std::vector<data::FieldSpec> fields;
    for (const auto& f : layout->fields) fields.push_back({f.name, f.type, f.len, f.dec});
    ASSERT_TRUE(data::DbfTable::Create(rig.Host("work/" + file + ".dbf"), fields).ok()) << file;
    data::Engine& db = rig.r().db();
    if (int open = db.FindAlias(alias)) {
      ASSERT_TRUE(db.Select(open).ok());
      ASSERT_TRUE(db.CloseArea().ok());
    }
    ASSERT_TRUE(db.Select(0).ok());
    const data::ShareMode mode = work ? data::ShareMode::kExclusive : data::ShareMode::kShared;
    ASSERT_TRUE(db.Use("C:\\work\\" + file, alias, mode).ok()) << file;
    for (const Row& row : rows) {
      ASSERT_TRUE(db.AppendBlank().ok());
      for (const auto& [field, v] : row) ASSERT_TRUE(db.Replace(field, v).ok()) << file << field;
      ASSERT_TRUE(db.Unlock().ok());
    }
    if (!work) {
      std::vector<std::string> names;
      for (const data::IndexDef& ix : layout->indexes) {
        names.push_back("C:\\work\\" + ix.file);
        ASSERT_TRUE(db.IndexOn(ix.key_expr, names.back()).ok()) << ix.file;
      }
      ASSERT_TRUE(db.SetIndex(names).ok());
    }
    ASSERT_TRUE(db.GoTop().ok());
  }

  // The shared tables of every form, with a few articles, partners and
  // dictionary entries.
  void SharedTables() {
    Table("ARUTOR", "arutor", "ARUTOR",
          {
              {{"ARUKOD", C("A001")},
               {"ARUNEV", C("Csavarhúzó készlet")},
               {"IDNEV", C("Screwdriver set")},
               {"ME", C("db")},
               {"MIN_KOD", C("1")},
               {"VTSZ", C("8205400000")},
               {"SZJ", C("")}},
              {{"ARUKOD", C("B002")},
               {"ARUNEV", C("Fúrás, szerelés")},
               {"IDNEV", C("Drilling")},
               {"ME", C("óra")},
               {"MIN_KOD", C("7")},
               {"VTSZ", C("9999999999")},
               {"SZJ", C("74.20.11")}},
              {{"ARUKOD", C("C003")},
               {"ARUNEV", C("Könyv: A magyar nyelv")},
               {"IDNEV", C("")},
               {"ME", C("db")},
               {"MIN_KOD", C("1")},
               {"VTSZ", C("4901990000")}},
              {{"ARUKOD", C("D004")},
               {"ARUNEV", C("Tea, szálas")},
               {"IDNEV", C("")},
               {"ME", C("kg")},
               {"MIN_KOD", C("8")},
               {"VTSZ", C("0902100000")},
               {"SZJ", C("")}},
          });
    Table("PARTNER", "partner", "PARTNER",
          {
              {{"PARTKOD", C("P001")},
               {"PARTNEV", C("VEVŐ ÉS TÁRSA BT.")},
               {"PARTNEV1", C("Üzletház")},
               {"IR_SZAM", C("1011")},
               {"HELYSEG", C("Budapest")},
               {"UTCA_HSZ", C("Fő utca 1.")},
               {"ADOIG_SZ", C("87654321208")},
               {"ADOSZAM_EU", C("HU87654321")}},
              // A row under the one-off code: the form takes the typed-in
              // data instead.
              {{"PARTKOD", C("****")}, {"PARTNEV", C("NEM EZ A VEVŐ")}},
          });
    Table("KOD", "kod", "KOD",
          {
              {{"SZOTARKOD", C("02")}, {"KOD", C("0001")}, {"MEGNEVEZES", C("Átutalással")}},
              {{"SZOTARKOD", C("02")}, {"KOD", C("0002")}, {"MEGNEVEZES", C("Készpénz")}},
              {{"SZOTARKOD", C("05")}, {"KOD", C("0003")}, {"MEGNEVEZES", C("Hibás áru")}},
              {{"SZOTARKOD", C("07")}, {"KOD", C("0001")}, {"MEGNEVEZES", C("Központi raktár")}},
              {{"SZOTARKOD", C("07")}, {"KOD", C("0002")}, {"MEGNEVEZES", C("Szerviz")}},
              {{"SZOTARKOD", C("16")}, {"KOD", C("db  ")}, {"MEGNEVEZES", C("darab")}},
          });
    Table("MNEM", "mnem", "MNEM",
          {{{"MNEM", C("3182")}, {"MEGNEVEZES", C("Anyagfelhasználás")}, {"GYUJT_J", C("4")}}});
    Table("INFO", "info", "INFO", {});
  }

  // The invoice work table with one summary record.
  void Invoice(const Row& summary) { Table("SZLAF", "w3sz__", "W3SZ__", {summary}, true); }
  // The movement work table.
  void Lines(const std::vector<Row>& lines) { Table("FORG", "w3f__", "W3F__", lines, true); }

  PrintRig rig;
};

}  // namespace qnb::print::testing
