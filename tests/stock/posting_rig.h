// The installation of the picker tests with what posting adds: the station's
// header, item, movement and invoice work tables (opened exclusively under
// their aliases, their names in W_FEJF, W_TETF, W_FORG, W_SZLAF), SZOLGAL,
// the site's five VAT rates, the movement code's list mark and class, and a
// numbering routine that gives a fixed provisional number.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "data/dbf.h"
#include "data/routines.h"
#include "foundation/netuse.h"
#include "stock/movements.h"
#include "stock/picker_rig.h"

namespace qnb::stock::testing {

// Articles posting tests use, on top of the rig's own.
inline std::vector<Row> PostingArticles() {
  auto art = [](const char* code, const char* min_kod, const char* afa_jel, double afa,
                double nyilv, double fogy) {
    return Row{{"ARUKOD", C(code)},    {"ARUNEV", C(std::string("ÁRU ") + code)},
               {"MIN_KOD", C(min_kod)}, {"AFA_JEL", C(afa_jel)},
               {"AFA_SZAZ", N(afa)},   {"NYILV_AR", N(nyilv)},
               {"FOGY_AR", N(fogy)},   {"ME", C("db")},
               {"FOKONYV", C("T111")}, {"KKOD", C("K" + std::string(code))}};
  };
  return {art("P25", "1", "I", 25, 60, 100),  art("P27", "1", "I", 27, 80, 127),
          art("PN", "1", "N", 0, 40, 50),     art("P20", "1", "I", 20, 10, 12),
          art("K8", "8", "I", 27, 300, 381),  art("SRV", "7", "I", 27, 0, 254),
          art("SRV2", "7", "I", 27, 0, 100),  art("M1", "1", "I", 27, 40, 127),
          art("M2", "1", "I", 25, 8, 25)};
}

class PostingRig : public PickerRig {
 public:
  // The provisional number FORG_K takes (the rig's stand-in for BIZSZAM_OL).
  std::string number = "03000042";

  // Once per rig (the articles are appended to ARUTOR). Starts the console
  // with `script`, builds the work tables named after
  // `prefix` ("w3_" gives w3__f_, w3__t_, w3_f__, w3_sz__) and sets the
  // posting variables.
  // `articles` false: ARUTOR is left as it is (a second station of a test).
  void Open(const std::string& script, const std::string& prefix = "w3_", bool articles = true) {
    Start(script);
    for (auto [var, suffix, layout] : {std::tuple{"W_FEJF", "_f_", "W_FEJF"},
                                       {"W_TETF", "_t_", "W_TETF"},
                                       {"W_FORG", "f__", "FORG"},
                                       {"W_SZLAF", "sz__", "SZLAF"}}) {
      const std::string file = prefix + suffix;
      ASSERT_NO_FATAL_FAILURE(MakeWork(file, layout));
      Set(var, Value::Char(file));
    }
    if (articles)
      for (const Row& a : PostingArticles())
        ::qnb::testing::AppendRecord(db(), "ARUTOR", ToValues(a));
    const double rates[5] = {25, 27, 18, 5, 0};
    for (int i = 0; i < 5; ++i) Set("V_AFA" + std::to_string(i + 1), N(rates[i]));
    Set("V_ZELMOR", L(true));
    Set("W_LIS_JEL", C("L1        "));
    Set("W_GYUJT_J", C("3"));
    Set("W_NYILV_KO", C("OP01"));
    Set("HIBA", L(false));
    Set("OPEN_ERR", C(" Nem sikerült megnyitni : "));
    r().State<MovementHooks>().provisional_number =
        [this](foundation::Runtime&, std::string_view, std::string_view) { return number; };
  }

  // SZOLGAL in the data directory with `rows`, opened shared with its index.
  void OpenSzolgal(const std::vector<Row>& rows) {
    MakeTable("SZOLGAL", "szolgal", rows);
    ASSERT_TRUE(foundation::VI_NETUSE(r(), "?", "", 10, "SZOLGAL", "*"));
  }

  // The header work table's one record.
  void Header(const std::string& mnem, const std::string& fizmod = "3") {
    ::qnb::testing::AppendRecord(db(), Alias("W_FEJF"),
                                 {{"D_MNEM", C(mnem)},
                                  {"D_RAKT", C("01")},
                                  {"D_BIZ_DAT", Value::Date(data::JdnFromYmd(2026, 5, 2))},
                                  {"D_HIV_BIZ", C("HIV00001")},
                                  {"D_HIV_DAT", Value::Date(data::JdnFromYmd(2026, 4, 30))},
                                  {"D_PARTN", C("0001")},
                                  {"D_FIZMOD", C(fizmod)},
                                  {"D_FIZ_HATI", Value::Date(data::JdnFromYmd(2026, 5, 10))},
                                  {"D_TELJ_DAT", Value::Date(data::JdnFromYmd(2026, 5, 1))}});
  }

  struct Item {
    std::string arukod;
    double fogy_ar = 0, menny = 1;
    std::string engf_sza = "     ";
    double engf_ert = 0;
    std::string afa_jel = "I";
    double afa_szaz = 27;
    bool betet = false;
    double betet_fa = 0, betet_af = 0;
    std::string min_kod = "1";
  };
  void AddItem(const Item& it) {
    ::qnb::testing::AppendRecord(
        db(), Alias("W_TETF"),
        {{"D_ARUKOD", C(it.arukod)},
         {"D_MINKOD", C(it.min_kod)},
         {"D_BETET", L(it.betet)},
         {"D_BONTVA", L(false)},
         {"D_KIMERT", L(true)},
         {"D_NY_AR", N(12.5)},
         {"D_MENNY", N(it.menny)},
         {"D_FOGY_AR", N(it.fogy_ar)},
         {"D_ENGF_SZA", C(it.engf_sza)},
         {"D_ENGF_ERT", N(it.engf_ert)},
         {"D_FOKONYV", C("T111")},
         {"D_AFA_JEL", C(it.afa_jel)},
         {"D_AFA_SZAZ", N(it.afa_szaz)},
         {"D_FOGY_ART", N(it.fogy_ar)},
         {"D_BETET_FA", N(it.betet_fa)},
         {"D_BETET_AF", N(it.betet_af)},
         {"D_ME", C("db")},
         {"D_VISSZOK", C("10")}});
  }

  std::string Alias(const std::string& var) { return data::AsciiUpper(Text(var)); }

  // Every record of the table of `alias` in record order (deleted ones too,
  // marked in "_DELETED").
  std::vector<Row> Records(const std::string& alias) {
    std::vector<Row> out;
    data::Engine& d = db();
    const int keep = d.current();
    EXPECT_TRUE(d.Select(alias).ok()) << alias;
    const uint32_t n = d.cur().lastrec();
    for (uint32_t i = 1; i <= n; ++i) {
      EXPECT_TRUE(d.Goto(i).ok());
      Row row;
      for (const data::FieldInfo& f : d.cur().Fields()) row[f.name] = *d.cur().Get(f.name);
      row["_DELETED"] = L(d.cur().deleted());
      out.push_back(row);
    }
    d.Reselect(keep);
    return out;
  }

  double Var(const std::string& name) {
    const Value* v = r().vars().Find(name);
    return v ? v->num() : -999999;
  }

  void MakeWork(const std::string& file, const std::string& layout) {
    std::vector<data::FieldSpec> spec;
    for (const data::FieldDef& f : data::FindLayout(layout)->fields)
      spec.push_back({f.name, f.type, f.len, f.dec});
    ASSERT_TRUE(data::DbfTable::Create(DataFile("../work/" + file + ".dbf"), spec).ok());
    ASSERT_TRUE(db().Select(0).ok());
    ASSERT_TRUE(
        db().Use("C:\\vkt\\work\\" + file, data::AsciiUpper(file), data::ShareMode::kExclusive)
            .ok());
  }

 private:
  static ::qnb::testing::FieldValues ToValues(const Row& r) {
    return ::qnb::testing::FieldValues(r.begin(), r.end());
  }
};

}  // namespace qnb::stock::testing
