// A small installation for in-process runs of the program: drive C on a
// temporary directory, the work directory C:\work holding every shared
// table of the catalogue (empty but for the rows a test adds) with its
// indexes and the index directory, the settings memory files, a KODOL mask,
// operators and rights, and the menu-state file of station 3.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "data/catalog.h"
#include "data/memfile.h"
#include "foundation/net_rig.h"
#include "foundation/shell_frame.h"
#include "foundation/station.h"
#include "foundation/workfiles.h"
#include "native/kodol.h"
#include "shell/kodol.h"
#include "shell/program.h"
#include "support/installation_tables.h"
#include "support/tables.h"
#include "support/temp_dir.h"

namespace qnb::shell::testing {

using data::Value;
using foundation::testing::Cp;
using foundation::testing::ExitCode;
using foundation::testing::NetRig;

// Builds a fixed mask of kKodolMaskSize bytes: byte i is the low eight bits of i*37+11, with the
// top bit also set for the first 128 bytes. Worked: i=0 gives 11|0x80 = 0x8B; i=128 gives 4747,
// whose low byte 0x8B is left as is.
inline std::string Mask() {
  std::string m(native::kKodolMaskSize, '\0');
  for (size_t i = 0; i < m.size(); ++i) m[i] = char((i * 37 + 11) | (i < 128 ? 0x80 : 0));
  return m;
}
// Encodes s under the same mask bytes that Build writes to kodol.msk and names in QNB_KODOL.
inline std::string K(std::string_view s) {
  return native::KODOL(*native::KodolMask::FromBytes(Mask(), "test mask"), s);
}

// One operator row, written to both gkezelo and a_gkez with every field passed through K; the
// password is padded to 8 and the name to 30 before encoding.
struct Operator {
  std::string code, password, level, name;
};
// One rights row for jogok and a_jog: function and level are encoded, and exclusive is stored as a
// plain logical.
struct Right {
  std::string function, level;
  bool exclusive;
};

// The settings QNB.MEM carries in a complete installation.
inline std::vector<data::MemEntry> SiteSettings() {
  // Logical settings are all false and numeric ones fixed, texts are all "Teszt", T_FIZM_E1 to
  // T_FIZM_E9 are zero and V_AFA1 to V_AFA5 are 27.
  std::vector<data::MemEntry> e;
  for (const char* l :
       {"T_PART_AR", "T_AR_VALT", "T_TOBB_AR", "T_ENG_ENG", "T_ENG_PF", "T_ENG_PF_S", "T_PART_ENG",
        "T_FIZM_ENG", "T_BLK_CP85", "T_NY_KERDE", "T_ANSI", "V_ZELMOR", "V_ATLAG_AR", "V_ARKALK",
        "T_NY_DISZK", "T_PR_FFEED"})
    e.push_back({l, Value::Logical(false)});
  for (auto [name, n] : {std::pair{"T_ANSI_S1", 66}, {"T_ANSI_S2", 56}, {"T_CP852_S1", 72},
                         {"T_CP852_S2", 60}, {"T_PR_TYPE", 7}, {"T_BLK_LF", 6}})
    e.push_back({name, Value::Num(n)});
  for (const char* t : {"V_K_E_L", "V_T_U_N", "V_VKT", "V_IRSZ", "V_CIM1", "V_CIM2", "V_BANKKOD",
                        "V_MNB", "V_ADOIG", "V_ADOIG_EU", "V_TELEFON", "V_TELEFAX"})
    e.push_back({t, Value::Char("Teszt")});
  for (int i = 1; i <= 9; ++i) e.push_back({"T_FIZM_E" + std::to_string(i), Value::Num(0)});
  for (int i = 1; i <= 5; ++i) e.push_back({"V_AFA" + std::to_string(i), Value::Num(27)});
  e.push_back({"V_ATUT_NAP", Value::Num(8)});
  e.push_back({"V_BETET", Value::Char("B")});
  e.push_back({"PR_NYARFIG", Value::Char("nyarfig")});
  return e;
}

// Members are defaults a test changes before calling Build, which reads each of them once; changes
// made after Build reach no file.
struct ShellRig {
  NetRig rig;
  // Keyed by the upper-case table name, since Build looks rows up by AsciiUpper; a key in any
  // other case is never read.
  std::map<std::string, std::vector<std::vector<Value>>> rows;  // extra rows per table
  std::string site = "ZZ";
  bool closing = false;
  std::vector<data::MemEntry> settings = SiteSettings();
  std::vector<Operator> operators = {{"0007", "ABC", "2", "Teszt Elek"}};
  std::vector<Right> rights = {{"0001", "2", false}};
  std::string menu_state = "ABCDEFGHIJKLMNOP";
  // When false, neither kodol.msk nor QNB_KODOL is set up, while operators and rights are still
  // encoded with K.
  bool with_mask = true;

  explicit ShellRig(const std::string& script) : rig(script) {
    // The station number is always 3, the station whose menu file MenuFile names.
    rig.r().State<foundation::StationSource>().number = [] { return data::Result<int>(3); };
    // The program's work directory as a drive path; Work() gives the host file for a name under
    // it.
    rig.env["QNB_WORK"] = "C:\\work";
  }

  std::string Work(const std::string& f) { return rig.Host("work/" + f); }
  std::string MenuFile() { return rig.Host("vkt/adat/qnb_men3.men"); }

  // Writes the installation and registers the program's routines (bound to
  // this rig's Runtime) as the program does; call after setting the members.
  void Build() {
    RegisterProgramRoutines(rig.r());
    rig.MakeDir("work");
    rig.MakeDir("vkt");
    rig.MakeDir("vkt\\adat");
    ::qnb::testing::WriteFileBytes(MenuFile(), menu_state);
    if (with_mask) {
      ::qnb::testing::WriteFileBytes(Work("kodol.msk"), Mask());
      rig.env["QNB_KODOL"] = Work("kodol.msk");
    }
    for (const data::TableLayout& l : data::Catalog()) {
      if (!l.shared) continue;
      std::vector<data::FieldSpec> spec;
      for (const data::FieldDef& f : l.fields) spec.push_back({f.name, f.type, f.len, f.dec});
      std::string file = data::AsciiLower(l.name);
      // rows[] creates an empty entry for a table no test filled, so such a table is made with no
      // rows.
      rig.MakeTable("work/" + file + ".dbf", spec, rows[data::AsciiUpper(l.name)]);
      for (const data::IndexDef& ix : l.indexes)
        rig.MakeIndex("work/" + file + ".dbf", ix.key_expr,
                      "work/" + data::AsciiLower(ix.file) + ".ntx");
    }
    // The index directory table.
    {
      // Rebuilds open_ind: Zap drops any rows the catalogue loop gave it, one row is appended per
      // IndexDirectoryRows entry, and Reindex rebuilds the index over them. A failed ASSERT
      // returns from Build only, so a caller that must stop on it needs ASSERT_NO_FATAL_FAILURE.
      data::Engine e;
      e.SetPaths(&rig.paths);
      ASSERT_TRUE(
          e.Use("C:\\work\\open_ind.dbf", "", data::ShareMode::kExclusive, {"C:\\work\\open_ind"})
              .ok());
      ASSERT_TRUE(e.Zap().ok());
      for (const data::IndexDirectoryRow& r : data::IndexDirectoryRows()) {
        ASSERT_TRUE(e.AppendBlank().ok());
        ASSERT_TRUE(e.Replace("FILE_NAME", Value::Char(r.file_name)).ok());
        ASSERT_TRUE(e.Replace("IND_FILE_N", Value::Char(r.ind_file_n)).ok());
      }
      ASSERT_TRUE(e.Reindex().ok());
      EXPECT_TRUE(e.CloseAll().ok());
    }
    // Both operator tables get the same encoded rows, appended after any rows given for them in
    // rows.
    for (const char* t : {"gkezelo", "a_gkez"}) {
      std::vector<std::vector<Value>> ops;
      for (const Operator& o : operators)
        ops.push_back({Value::Char(K(o.code)), Value::Char(K(data::PadRight(o.password, 8))),
                       Value::Char(K(o.level)), Value::Char(K(data::PadRight(o.name, 30)))});
      Fill(std::string(t), ops);
    }
    for (const char* t : {"jogok", "a_jog"}) {
      std::vector<std::vector<Value>> rs;
      for (const Right& r : rights)
        rs.push_back(
            {Value::Char(K(r.function)), Value::Char(K(r.level)), Value::Logical(r.exclusive)});
      Fill(std::string(t), rs);
    }
    // site becomes V_USR_ID; the other values are fixed.
    ASSERT_TRUE(data::WriteMemFile(Work("vkt.mem"), {{"V_USR_ID", Value::Char(site)},
                                                     {"V_USR_RN", Value::Char("Teszt Kft.")},
                                                     {"V_USR_NV", Value::Char("Teszt Kft.")},
                                                     {"V_ALK_P0", Value::Char("v1")}})
                    .ok());
    ASSERT_TRUE(data::WriteMemFile(Work("zar.mem"), {{"Z_IDOSZAK", Value::Logical(closing)}}).ok());
    ASSERT_TRUE(data::WriteMemFile(Work("qnb.mem"), settings).ok());
  }

  // Appends rows to a table of the work directory, its indexes kept.
  void Fill(const std::string& table, const std::vector<std::vector<Value>>& add) {
    ::qnb::testing::InstallationTables t(rig.dir.path(), "C:\\work", "C:\\work");
    // Opens the table exclusively through InstallationTables, with C:\work for both paths, then
    // commits the appended rows and closes it.
    ASSERT_TRUE(t.Open(table, data::ShareMode::kExclusive).ok()) << table;
    ASSERT_NO_FATAL_FAILURE(::qnb::testing::AppendRows(t.db(), add, table));
    ASSERT_TRUE(t.db().Commit().ok());
    EXPECT_TRUE(t.Close());
  }

  // The menu-state file's current bytes, for comparing with menu_state after a run.
  std::string MenuBytes() { return ::qnb::testing::ReadFileBytes(MenuFile()); }
};

}  // namespace qnb::shell::testing
