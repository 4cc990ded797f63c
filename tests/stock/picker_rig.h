// A small installation for the tests of the pickers, searches and header
// validators, on the shared runtime rig: drive C on a temporary directory
// with the shared tables in \vkt\adat (layouts and indexes from the
// catalogue, the index directory table included), work files in \vkt\work,
// station 3, and a Runtime on a scripted console whose display keeps the
// screen at every key wait. The tables the program keeps open (MNEM, KOD,
// PARTNER, DEVIZA, ARUTOR, KESZLET) are opened the way it opens them, with
// their listed indexes.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/catalog.h"
#include "data/clock.h"
#include "data/dbf.h"
#include "data/engine.h"
#include "foundation/netuse.h"
#include "foundation/runtime.h"
#include "foundation/workfiles.h"
#include "native/native_rig.h"
#include "support/linked_clock.h"
#include "support/runtime_rig.h"
#include "support/tables.h"

namespace qnb::stock::testing {

using data::Value;
using native::testing::Cp;
using ::qnb::testing::LinkedClock;
using ::qnb::testing::Row;

inline Value C(const std::string& utf8) {
  return Value::Char(Cp(utf8));
}
inline Value N(double v) {
  return Value::Num(v);
}
inline Value L(bool b) {
  return Value::Logical(b);
}

// The master data every test starts from.
inline std::map<std::string, std::vector<Row>> DemoRows() {
  return {
      {"MNEM",
       {{{"MNEM", C("2322")},
         {"MEGNEVEZES", C("Készpénzes számla")},
         {"GYUJT_J", C("1")},
         {"LIS_JEL", C("L1")},
         {"VAL_CS", C("3")}},
        {{"MNEM", C("2330")},
         {"MEGNEVEZES", C("Átutalásos számla")},
         {"GYUJT_J", C("2")},
         {"LIS_JEL", C("L2")},
         {"VAL_CS", C("3")}},
        {{"MNEM", C("7770")}, {"MEGNEVEZES", C("Belső mozgás")}, {"VAL_CS", C("3")}},
        {{"MNEM", C("1100")}, {"MEGNEVEZES", C("Beszerzés")}, {"VAL_CS", C("1")}}}},
      {"KOD",
       {{{"SZOTARKOD", C("07")}, {"KOD", C("0001")}, {"MEGNEVEZES", C("Központi raktár")}},
        {{"SZOTARKOD", C("07")}, {"KOD", C("0002")}, {"MEGNEVEZES", C("Bolt")}},
        {{"SZOTARKOD", C("05")}, {"KOD", C("0010")}, {"MEGNEVEZES", C("Visszáru")}},
        {{"SZOTARKOD", C("02")}, {"KOD", C("0001")}, {"MEGNEVEZES", C("UTALVÁNY")}},
        {{"SZOTARKOD", C("02")}, {"KOD", C("0002")}, {"MEGNEVEZES", C("KÉSZPÉNZ")}},
        {{"SZOTARKOD", C("02")}, {"KOD", C("0003")}, {"MEGNEVEZES", C("ÁTUTALÁS")}},
        {{"SZOTARKOD", C("10")}, {"KOD", C("0001")}, {"MEGNEVEZES", C("Első osztály")}}}},
      {"PARTNER",
       {{{"PARTKOD", C("0001")},
         {"PARTNEV", C("ALFA KFT")},
         {"PARTNEV1", C("Alfa második sor")},
         {"IR_SZAM", C("1011")},
         {"HELYSEG", C("Budapest")},
         {"UTCA_HSZ", C("Fő utca 1")},
         {"ADOIG_SZ", C("12345678241")},
         {"ADOSZAM_EU", C("HU12345678")},
         {"MNB", C("11111111-22222222")},
         {"TELEFON", C("06-1-111")},
         {"TELEFAX", C("06-1-222")},
         {"VESZ", L(true)}},
        {{"PARTKOD", C("0002")},
         {"PARTNEV", C("BÉTA BT")},
         {"HELYSEG", C("Pécs")},
         {"VESZ", L(false)},
         {"SZALL", L(true)}},
        {{"PARTKOD", C("0003")},
         {"PARTNEV", C("GAMMA ZRT")},
         {"PARTNEV1", C("Gamma 2")},
         {"IR_SZAM", C("6720")},
         {"HELYSEG", C("Szeged")},
         {"UTCA_HSZ", C("Kárász u. 5")},
         {"ADOSZAM_EU", C("HU999")},
         {"MNB", C("333")},
         {"VESZ", L(true)}},
        {{"PARTKOD", C("****")}, {"PARTNEV", C("EGYSZERI VEVŐ")}, {"VESZ", L(true)}},
        {{"PARTKOD", C("xxxx")}, {"PARTNEV", C("EGYSZERI VEVŐ 2")}, {"VESZ", L(true)}}}},
      {"DEVIZA",
       {{{"DEVIZANEM", C("USD")},
         {"MEGNEVEZES", C("Dollár")},
         {"DEVIZAME", N(1)},
         {"DEVIZASZOR", N(360.25)}},
        {{"DEVIZANEM", C("EUR")},
         {"MEGNEVEZES", C("Euró")},
         {"DEVIZAME", N(1)},
         {"DEVIZASZOR", N(395.5)}},
        {{"DEVIZANEM", C("JPY")},
         {"MEGNEVEZES", C("Jen")},
         {"DEVIZAME", N(100)},
         {"DEVIZASZOR", N(250)}}}},
      {"IRANYIT",
       {{{"IR_SZAM", C("1011")}, {"HELYSEG", C("Budapest")}},
        {{"IR_SZAM", C("6720")}, {"HELYSEG", C("Szeged")}}}},
      {"ARUTOR",
       {{{"ARUKOD", C("A001")},
         {"ARUNEV", C("CSAVAR HATLAPÚ M6")},
         {"NYILV_AR", N(10)},
         {"FOGY_AR", N(127)},
         {"AFA_SZAZ", N(27)},
         {"UTBESZ_AR", N(9)},
         {"RNEV", C("R-1")},
         {"IDNEV", C("hex screw")}},
        {{"ARUKOD", C("A002")},
         {"ARUNEV", C("ANYA M6 CSAVARHOZ")},
         {"NYILV_AR", N(2)},
         {"FOGY_AR", N(5)},
         {"AFA_SZAZ", N(27)}},
        {{"ARUKOD", C("A003")},
         {"ARUNEV", C("Csavarhúzó lapos")},
         {"NYILV_AR", N(500)},
         {"FOGY_AR", N(900)},
         {"AFA_SZAZ", N(27)}},
        {{"ARUKOD", C("B001")}, {"ARUNEV", C("SZÖG 50MM")}, {"FOGY_AR", N(1)}},
        {{"ARUKOD", C("B002")}, {"ARUNEV", C("szög kicsi")}, {"FOGY_AR", N(1)}},
        {{"ARUKOD", C("C001")}, {"ARUNEV", C("CSAVAR CSAVAR DUPLA")}, {"FOGY_AR", N(3)}}}},
      {"KESZLET",
       {{{"ARUKOD", C("A001")}, {"RAKTAR", C("01")}, {"SAKT_ME", N(10)}, {"SAKT_ERT", N(1000)}},
        {{"ARUKOD", C("A001")}, {"RAKTAR", C("02")}, {"SAKT_ME", N(5)}, {"SAKT_ERT", N(500)}},
        {{"ARUKOD", C("A003")}, {"RAKTAR", C("02")}, {"SAKT_ME", N(3)}, {"SAKT_ERT", N(300)}}}},
  };
}

class PickerRig {
  ::qnb::testing::RuntimeRig rig_;

 public:
  // The tables are created once; each Start() gives a fresh console.
  PickerRig() {
    EXPECT_TRUE(rig_.paths.MakeDir("C:\\vkt").ok());
    EXPECT_TRUE(rig_.paths.MakeDir("C:\\vkt\\adat").ok());
    EXPECT_TRUE(rig_.paths.MakeDir("C:\\vkt\\work").ok());
    EXPECT_TRUE(rig_.paths.SetDefault("C:\\").ok());
    rig_.db.SetDeleted(true);
    rig_.env = {{"PATH_DBF", "C:\\vkt\\adat"},
                {"PATH_NTX", "C:\\vkt\\adat"},
                {"RAM_PATH", "C:\\vkt\\work"}};
    for (const auto& [table, rows] : DemoRows()) MakeTable(table, data::AsciiLower(table), rows);
    MakeIndexDirectory();
  }
  ~PickerRig() {
    EXPECT_TRUE(rig_.db.CloseAll().ok());
    rig_.StopRuntime();
    data::Clock::Instance().UseSystemTime();
  }

  // A fresh console reading `script`, a Runtime over it, every routine
  // registered, and the program's tables open. The program clock moves with
  // the console's clock, so open and lock waits pass without real waiting.
  void Start(const std::string& script, bool open_tables = true) {
    EXPECT_TRUE(rig_.db.CloseAll().ok());
    data::ClockReading noon;
    noon.jdn = data::JdnFromYmd(2026, 5, 4);
    noon.hour = 12;
    data::Clock::Instance().SetFixed(noon);
    ::qnb::testing::ConsoleRig::Setup s;
    s.link_program_clock = true;
    rig_.StartRuntime(script, std::move(s), 3);
    rig_.RegisterRoutines();
    rig_.AttachSignal();
    if (!open_tables) return;
    for (const char* t : {"MNEM", "KOD", "PARTNER", "DEVIZA", "ARUTOR", "KESZLET"}) {
      ASSERT_TRUE(foundation::VI_NETUSE(r(), "?", "", 10, t, "*")) << t;
    }
    ASSERT_TRUE(rig_.db.Select(1).ok());
  }

  foundation::Runtime& r() { return rig_.r(); }
  data::Engine& db() { return rig_.db; }
  data::DosPaths& paths() { return rig_.paths; }
  screen::Screen& screen() { return rig_.screen(); }
  // The console's clock of the last Start(); its on_sleep runs inside every
  // timed key wait.
  LinkedClock& clock() { return rig_.clock; }
  const std::vector<screen::Screen>& frames() const { return rig_.frames(); }
  // The first frame showing `utf8`, or nullptr.
  const screen::Screen* FrameShowing(const std::string& utf8) const {
    return rig_.FrameShowingCp852(Cp(utf8));
  }
  std::string DataFile(const std::string& base) { return rig_.Host("vkt/adat/" + base); }
  // A table of the catalogue layout `layout` in the data directory as
  // `file`.dbf, with its indexes, filled with `rows`.
  void MakeTable(const std::string& layout, const std::string& file, const std::vector<Row>& rows) {
    ::qnb::testing::MakeCatalogTable(rig_.paths, "C:\\vkt\\adat", layout, file, rows);
  }

  // Runs `fn`, turning an end of the program (an exhausted key script) into
  // a test failure named after `what`.
  template <class F>
  void Run(const std::string& what, F&& fn) {
    try {
      fn();
    } catch (const native::testing::Ended& e) {
      ADD_FAILURE() << what << ": the program ended with " << e.code;
    }
  }

  // Consumes the first script key, so LASTKEY is that key.
  void PressFirstKey() { (void)rig_.console->WaitKey(); }

  // Sets public variables.
  void Set(const std::string& name, Value v) {
    ASSERT_TRUE(r().vars().DeclarePublic(name, std::move(v)).ok()) << name;
  }
  std::string Text(const std::string& name) {
    const Value* v = r().vars().Find(name);
    return v != nullptr && v->is_char() ? v->str() : "<missing>";
  }
  // Short signals sounded since the last Start().
  int beeps() const { return rig_.display->beeps; }
  // True when some frame shown while keys were waited for holds `utf8`.
  bool Showed(const std::string& utf8) { return FrameShowing(utf8) != nullptr; }

 private:
  void MakeIndexDirectory() {
    std::vector<Row> rows;
    for (const data::IndexDirectoryRow& d : data::IndexDirectoryRows())
      rows.push_back(
          {{"FILE_NAME", Value::Char(d.file_name)}, {"IND_FILE_N", Value::Char(d.ind_file_n)}});
    MakeTable(std::string(data::kIndexDirectoryName), data::AsciiLower(data::kIndexDirectoryName),
              rows);
  }
};

}  // namespace qnb::stock::testing
