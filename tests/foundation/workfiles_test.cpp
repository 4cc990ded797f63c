// Station work files, tables of a run-time layout, the browse key handlers
// on a real table driven by key scripts, record copies and the settings
// file loader.
#include "foundation/workfiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "data/dbf.h"
#include "foundation/station.h"
#include "native/native_rig.h"
#include "native/utils.h"
#include "screen/browse.h"
#include "support/runtime_rig.h"
#include "support/temp_dir.h"

namespace qnb::foundation {
namespace {

using data::ErrorKind;
using data::Value;
using native::testing::Ended;

// An engine whose drive C is a temporary directory, made the default, and a
// Runtime on a scripted console for station 12 (the shared runtime rig).
class WorkFilesTest : public ::testing::Test {
 protected:
  // The default drive C: is the temporary directory, so tables and work files are opened by bare
  // name (such as "t" or "r") and checked on disk with rig_.dir.File.
  void SetUp() override {
    ASSERT_TRUE(rig_.paths.SetDefault("C:\\").ok());
    Start("");
  }

  // A fresh console reading `script`, and a Runtime over it. The time of
  // day runs with the fake clock from 12:34:56.
  void Start(const std::string& script) {
    rig_.StartRuntime(script, native::testing::NativeSetup());
    // The station source reads station_ through the captured fixture on every call, so a test can
    // change station_ between calls (as WorkFileNames does) without a new Start.
    rt().State<StationSource>().number = [this]() -> data::Result<int> { return station_; };
    // Runs on every Start, because each Start builds a new Runtime over a new console.
    RegisterWorkFileRoutines(rt());
    rig_.AttachSignal();
  }

  Runtime& rt() { return rig_.r(); }
  bool Exists(const std::string& name) { return std::filesystem::exists(rig_.dir.File(name)); }
  // Per the Vars tests, Assign with no frame open makes a public. A failed ASSERT here returns
  // only from Set: the failure is recorded but the test goes on.
  void Set(const char* name, Value v) { ASSERT_TRUE(rt().vars().Assign(name, std::move(v)).ok()); }

  // Table T, open shared in area 1: KOD "K001".., NEV "NEV001"..,
  // TIPUS "A" on odd and "B" on even records.
  void MakeTable(int n) {
    // KOD is 4 wide and NEV 10 wide; RestrictedBrowse relies on these widths for its masked
    // columns.
    ASSERT_TRUE(
        data::DbfTable::Create(rig_.dir.File("t.dbf"),
                               {{"KOD", 'C', 4, 0}, {"NEV", 'C', 10, 0}, {"TIPUS", 'C', 1, 0}})
            .ok());
    ASSERT_TRUE(rig_.db.Select(1).ok());
    // Area 1 is selected first so T opens there. Later tests pass the area to Goto, Browse and
    // GoTop through rig_.db's current area.
    ASSERT_TRUE(rig_.db.Use("t", "", data::ShareMode::kShared).ok());
    for (int i = 1; i <= n; ++i) {
      char kod[8], nev[12];
      // For i = 6 this gives "K006" and "NEV006"; records 1, 3 and 5 get TIPUS "A".
      std::snprintf(kod, sizeof kod, "K%03d", i);
      std::snprintf(nev, sizeof nev, "NEV%03d", i);
      ASSERT_TRUE(rig_.db.AppendBlank().ok());
      ASSERT_TRUE(rig_.db
                      .ReplaceMany({{"KOD", Value::Char(kod)},
                                    {"NEV", Value::Char(nev)},
                                    {"TIPUS", Value::Char(i % 2 ? "A" : "B")}})
                      .ok());
    }
    // Releases the locks before any browse runs; GoTop leaves record 1 current.
    ASSERT_TRUE(rig_.db.Unlock().ok());
    ASSERT_TRUE(rig_.db.GoTop().ok());
  }

  // Runs a browse of T in rows 3..12 (data rows from 5) that must end
  // inside the script.
  data::Status Browse(const screen::BrowseSpec& spec) {
    // The scripted console throws Ended when a read finds no keys left. Catching it turns a browse
    // that never ended into a test failure with an error Status, so the caller's ASSERT stops that
    // case.
    try {
      // Rows 3 to 12, columns 0 to 79: the whole width of the screen.
      return screen::Browse(*rig_.console, rig_.db, 3, 0, 12, 79, spec);
    } catch (const Ended& e) {
      ADD_FAILURE() << "the browse waited past the script (exit " << e.code << ")";
      return data::MakeError(ErrorKind::kIo, "script exhausted");
    }
  }

  qnb::testing::RuntimeRig rig_;
  // Station 12 maps to the character C, giving names such as "wC__t_" and "WC_STRU.DBF".
  int station_ = 12;
};

TEST_F(WorkFilesTest, WorkFileNames) {
  struct Case {
    int station;
    const char* suffix;
    const char* want;
  };
  // The name is "w", one character for the station, "_", then the suffix. Stations 0 to 9 give a
  // digit and 10 upward give letters, so 12 gives C and 35 gives Z: 12 with "_t_" gives "wC__t_".
  const Case cases[] = {
      {12, "_t_", "wC__t_"}, {3, "_t_", "w3__t_"}, {0, "stru", "w0_stru"}, {35, "_f_", "wZ__f_"}};
  for (const Case& c : cases) {
    station_ = c.station;
    auto name = TMPSTATION(rt(), c.suffix);
    ASSERT_TRUE(name.ok()) << c.station << ": " << name.error().ToString();
    EXPECT_EQ(*name, c.want) << c.station << " " << c.suffix;
  }
  // With no suffix the expected result is empty text.
  EXPECT_EQ(TMPSTATION(rt()), "");
  station_ = 36;
  EXPECT_FALSE(TMPSTATION(rt(), "_t_").ok()) << "no character for station 36";
  station_ = 12;
  // The structure table name comes back upper case; Exists looks for it in lower case as
  // "wc_stru.dbf".
  EXPECT_EQ(*StructureTableName(rt()), "WC_STRU.DBF");
}

TEST_F(WorkFilesTest, TableOfARunTimeLayout) {
  // A leftover structure table of an interrupted run is replaced.
  ASSERT_TRUE(data::DbfTable::Create(rig_.dir.File("wc_stru.dbf"), {{"X", 'C', 1, 0}}).ok());
  ASSERT_TRUE(rig_.db.Select(1).ok());
  ASSERT_TRUE(INISTR(rt()).ok());
  ASSERT_TRUE(rig_.db.cur().used());
  EXPECT_EQ(rig_.db.cur().lastrec(), 0u);
  EXPECT_EQ(rig_.db.cur().FieldIndex("FIELD_NAME"), 0);

  // Type letters may be lower case and names are stored upper case. Date and logical fields need
  // no length: they come out as 8 and 1.
  ASSERT_TRUE(GENSTR(rt(), "arukod", "c", 20).ok());
  ASSERT_TRUE(GENSTR(rt(), "nyilv_ar", "n", 10, 2).ok());
  ASSERT_TRUE(GENSTR(rt(), "d_biz_dat", "d").ok());
  ASSERT_TRUE(GENSTR(rt(), "kesz", "L").ok());
  auto target = TMPSTATION(rt(), "arut");
  ASSERT_TRUE(target.ok());
  // With a target name, INISTR builds that table from the collected rows, closes the current area
  // and erases the structure table.
  ASSERT_TRUE(INISTR(rt(), *target).ok());

  EXPECT_FALSE(rig_.db.cur().used()) << "the current area is left closed";
  EXPECT_FALSE(Exists("wc_stru.dbf")) << "the structure table is erased";
  ASSERT_TRUE(rig_.db.Use(*target, "", data::ShareMode::kExclusive).ok());
  std::vector<data::FieldInfo> f = rig_.db.cur().Fields();
  ASSERT_EQ(f.size(), 4u);
  struct Want {
    const char* name;
    char type;
    int len, dec;
  };
  const Want want[] = {{"ARUKOD", 'C', 20, 0},
                       {"NYILV_AR", 'N', 10, 2},
                       {"D_BIZ_DAT", 'D', 8, 0},
                       {"KESZ", 'L', 1, 0}};
  for (size_t i = 0; i < f.size(); ++i) {
    EXPECT_EQ(f[i].name, want[i].name) << i;
    EXPECT_EQ(f[i].type, want[i].type) << want[i].name;
    EXPECT_EQ(f[i].len, want[i].len) << want[i].name;
    EXPECT_EQ(f[i].dec, want[i].dec) << want[i].name;
  }
  EXPECT_EQ(rig_.db.cur().lastrec(), 0u);
}

TEST_F(WorkFilesTest, TableOfARunTimeLayoutRefusals) {
  ASSERT_TRUE(rig_.db.Select(1).ok());
  // Before any INISTR there is no structure table, so GENSTR has nothing to add to. A blank name
  // is refused outright, and a real name has nothing to build from.
  EXPECT_EQ(GENSTR(rt(), "a", "c", 1).kind(), ErrorKind::kNotFound) << "no structure table";
  EXPECT_EQ(INISTR(rt(), " ").kind(), ErrorKind::kInvalidArgument);
  EXPECT_EQ(INISTR(rt(), "x").kind(), ErrorKind::kNotFound) << "no structure table to build from";

  ASSERT_TRUE(INISTR(rt(), "-new").ok()) << "a text beginning with - starts a structure";
  // 5000 needs four digits, one more than FIELD_LEN holds, so the row is refused when it is added.
  EXPECT_EQ(GENSTR(rt(), "wide", "c", 5000).kind(), ErrorKind::kOverflow)
      << "FIELD_LEN holds three digits";
  ASSERT_TRUE(GENSTR(rt(), "nev", "c", 10).ok());
  // Length 3 with 2 decimals is accepted here. Only the INISTR below refuses it, with an error
  // that names the field AR.
  ASSERT_TRUE(GENSTR(rt(), "ar", "n", 3, 2).ok()) << "stored; refused when the table is made";
  data::Status s = INISTR(rt(), "bad");
  ASSERT_EQ(s.kind(), ErrorKind::kInvalidArgument) << s.ToString();
  EXPECT_NE(s.error().message.find("AR"), std::string::npos) << s.ToString();
  EXPECT_FALSE(Exists("bad.dbf"));
  // After the refusal no target table exists, and the structure table stays for inspection.
  EXPECT_TRUE(Exists("wc_stru.dbf")) << "kept for a look at what was defined";
}

// DBFS_ALAP '.N.n.': N, n, Enter and Esc end the browse, every other key
// goes back to the browse. Each script ends with Esc, so the last key tells
// whether the first key ended it.
TEST_F(WorkFilesTest, BrowseEndsOnTheKeySetEnterAndEsc) {
  struct Case {
    const char* handler;
    const char* keys;
    int last_key;
  };
  // The key set ".N.n." ends DBFS_ALAP on N or n. DBFU_ALAP does not end on N (its last key is
  // Esc), but it does end on Enter. With {DOWN}{ENTER}, Enter after a move still ends the browse.
  const Case cases[] = {
      {"DBFS_ALAP", "N{ESC}", 'N'},        {"DBFS_ALAP", "n{ESC}", 'n'},
      {"DBFS_ALAP", "{ENTER}{ESC}", 13},   {"DBFS_ALAP", "{ESC}", 27},
      {"DBFS_ALAP", "A{ESC}", 27},         {"DBFS_ALAP", ".{ESC}", 27},
      {"DBFS_ALAP", "^{ESC}", 27},         {"DBFS_ALAP", "1{ESC}", 27},
      {"DBFS_ALAP", "{F2}{DEL}{ESC}", 27}, {"DBFS_ALAP", "{DOWN}{ENTER}", 13},
      {"DBFU_ALAP", "N{ESC}", 27},         {"DBFU_ALAP", "{ENTER}{ESC}", 13},
  };
  // One table for all cases; Start replaces only the console and Runtime, so GoTop below undoes
  // the previous case's moves.
  MakeTable(3);
  for (const Case& c : cases) {
    Start(c.keys);
    Set(kVarBrowseKeys, Value::Char(".N.n."));
    // An idle routine name that nothing defines. After each browse the variable must hold
    // kBrowseNullRoutine instead.
    Set(kVarBrowseIdle, Value::Char("nothing_like_this"));
    ASSERT_TRUE(rig_.db.GoTop().ok());
    screen::BrowseSpec spec;
    spec.columns = {"KOD", "NEV"};
    spec.handler_name = c.handler;
    data::Status s = Browse(spec);
    ASSERT_TRUE(s.ok()) << c.handler << " " << c.keys << ": " << s.ToString();
    EXPECT_EQ(rig_.console->LastKey(), c.last_key) << c.handler << " " << c.keys;
    EXPECT_EQ(rt().vars().Find(kVarBrowseIdle)->str(), kBrowseNullRoutine) << c.keys;
  }
}

TEST_F(WorkFilesTest, BrowseHandlerReportsAMissingPerKeyRoutine) {
  MakeTable(1);
  Start("{ESC}");
  data::RoutineRegistry empty;
  // With an empty registry the per-key routine cannot be found, so the error must name DBFS_IFUN.
  rt().State<WorkFilesState>().registry = &empty;
  auto r = DBFS_ALAP(rt(), screen::kBrowseIdle, 1);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("DBFS_IFUN"), std::string::npos) << r.error().message;
}

// The restricted browse of T over FELT "TIPUS='A'" (odd records): foreign
// rows show dotted, and a cursor that lands on one goes back to FELT_RECOR
// with the short signal.
TEST_F(WorkFilesTest, RestrictedBrowse) {
  struct Case {
    const char* what;
    uint32_t start;  // record the browse starts on; FELT_RECOR is set to `good`
    uint32_t good;
    const char* keys;
    uint32_t end;
    int beeps;
  };
  // Records 2, 4 and 6 are foreign. From 1, DOWN lands on 2, goes back to 1 and beeps once.
  // Starting on 2 with FELT_RECOR 3 ends on 3. UP at the top also beeps once. An unknown key does
  // not move and does not beep. "q" is in the key set ".q.", so it ends the browse with no Esc.
  const Case cases[] = {
      {"down onto a foreign row", 1, 1, "{DOWN}{ESC}", 1, 1},
      {"up onto a foreign row", 3, 3, "{UP}{ESC}", 3, 1},
      {"starting on a foreign row", 2, 3, "{ESC}", 3, 1},
      {"up at the top", 1, 1, "{UP}{ESC}", 1, 1},
      {"no move", 5, 5, "x{ESC}", 5, 0},
      {"ends on the key set", 5, 5, "q", 5, 0},
  };
  MakeTable(6);
  // One mask character per shown column width: 4 for KOD and 10 for NEV.
  const std::string dots4(4, kMaskChar), dots10(10, kMaskChar);
  for (const Case& c : cases) {
    Start(c.keys);
    Set(kVarCondition, Value::Char("TIPUS='A'"));
    Set(kVarConditionRecord, Value::Num(c.good));
    Set(kVarBrowseKeys, Value::Char(".q."));
    ASSERT_TRUE(rig_.db.Goto(c.start).ok());
    screen::BrowseSpec spec;
    spec.columns = {"TAKAR1(KOD)", "TAKAR2(NEV)"};
    spec.headings = {"KOD", "NEV"};
    spec.handler_name = "DBFS_TAKAR";
    data::Status s = Browse(spec);
    ASSERT_TRUE(s.ok()) << c.what << ": " << s.ToString();
    EXPECT_EQ(rig_.db.cur().recno(), c.end) << c.what;
    EXPECT_EQ(rig_.display->beeps, c.beeps) << c.what;
    // FELT_RECOR follows the cursor to the record the browse ends on.
    EXPECT_EQ(rt().vars().Find(kVarConditionRecord)->num(), double(c.end)) << c.what;
    // Every row of the window: records 1..6 on rows 5..10 once the
    // window shows the first record.
    const screen::Screen& scr = rig_.screen();
    int shown_foreign = 0, shown_good = 0;
    for (int row = 5; row <= 10; ++row) {
      std::string text = scr.RowText(row);
      if (text.substr(0, 1) == " ") continue;  // the window starts lower down
      bool foreign = text.substr(0, 4) == dots4;
      ++(foreign ? shown_foreign : shown_good);
      if (foreign) {
        // From column 4: the three-character column separator, then NEV's 10 masked characters.
        EXPECT_EQ(text.substr(4, 3 + 10), " \xB3 " + dots10) << c.what << " row " << row;
      } else {
        EXPECT_EQ(text.substr(0, 1), "K") << c.what << " row " << row;
        // "K005" gives record 5; only odd records may appear unmasked.
        int rec = std::stoi(text.substr(1, 3));
        EXPECT_EQ(rec % 2, 1) << c.what << ": record " << rec << " shown unmasked";
        // NEV starts at column 7, after KOD's 4 characters and the 3-character separator. "NEV00"
        // plus the number works only while records stay below 10.
        EXPECT_EQ(text.substr(7, 6), "NEV00" + std::to_string(rec)) << c.what;
      }
    }
    EXPECT_GE(shown_foreign, 1) << c.what;
    EXPECT_GE(shown_good, 1) << c.what;
  }
}

TEST_F(WorkFilesTest, RestrictedBrowseWithoutACondition) {
  MakeTable(2);
  Start("{ESC}");
  // FELT is not set yet, so the restricted handler fails as undefined.
  auto r = DBFS_TAKAR(rt(), screen::kBrowseIdle, 1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::kUndefined);
  Set(kVarCondition, Value::Char("KOD"));
  auto t = TAKAR1(rt(), Value::Char("x"));
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().kind, ErrorKind::kType) << "FELT must give a logical value";
  Set(kVarCondition, Value::Char("TIPUS='B'"));
  // Record 1 has TIPUS "A", so "TIPUS='B'" is false and the value is masked. A number of width 6
  // becomes six mask characters.
  auto masked = TAKAR1(rt(), Value::Num(12.5, 6, 2));
  ASSERT_TRUE(masked.ok());
  EXPECT_EQ(masked->str(), std::string(6, kMaskChar)) << "a number masked over its shown width";
  // Masking also sets the row flag to false.
  EXPECT_FALSE(rt().vars().Find(kVarRowFlag)->logical());
}

TEST_F(WorkFilesTest, SaveAndRestoreARecord) {
  ASSERT_TRUE(data::DbfTable::Create(
                  rig_.dir.File("r.dbf"),
                  {{"KOD", 'C', 5, 0}, {"AR", 'N', 8, 2}, {"NAP", 'D', 8, 0}, {"OK", 'L', 1, 0}})
                  .ok());
  ASSERT_TRUE(rig_.db.Select(2).ok());
  ASSERT_TRUE(rig_.db.Use("r", "R", data::ShareMode::kShared).ok());
  const int32_t day = data::JdnFromYmd(2026, 3, 14);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(rig_.db.AppendBlank().ok());
    if (i == 0) {
      ASSERT_TRUE(rig_.db
                      .ReplaceMany({{"KOD", Value::Char("AB")},
                                    {"AR", Value::Num(12.5)},
                                    {"NAP", Value::Date(day)},
                                    {"OK", Value::Logical(true)}})
                      .ok());
    }
  }
  ASSERT_TRUE(rig_.db.Unlock().ok());
  // Area 1 is selected so SAVE_REC must find R by its alias; the lower-case "r" still finds it.
  ASSERT_TRUE(rig_.db.Select(1).ok());

  Value arr = Value::NewArray(4);
  ASSERT_TRUE(rig_.db.Select("R").ok());
  ASSERT_TRUE(rig_.db.Goto(1).ok());
  ASSERT_TRUE(rig_.db.Select(1).ok());
  ASSERT_TRUE(SAVE_REC(rt(), "r", arr).ok());
  // SAVE_REC leaves area 2, the alias's area, selected.
  EXPECT_EQ(rig_.db.current(), 2) << "the alias stays selected";
  // KOD is 5 wide, so "AB" comes back padded to "AB   ".
  EXPECT_EQ(arr.array()[0].str(), "AB   ");
  EXPECT_EQ(arr.array()[1].num(), 12.5);
  EXPECT_EQ(arr.array()[2].date(), day);
  EXPECT_TRUE(arr.array()[3].logical());

  ASSERT_TRUE(rig_.db.Goto(2).ok());
  // REST_REC does not lock by itself: without the caller's RLock on record 2 it fails as not
  // locked.
  EXPECT_EQ(REST_REC(rt(), "r", arr).kind(), ErrorKind::kNotLocked) << "the caller holds the lock";
  ASSERT_TRUE(rig_.db.RLock().ok());
  ASSERT_TRUE(REST_REC(rt(), "r", arr).ok());
  ASSERT_TRUE(rig_.db.Unlock().ok());
  // Goto again after Unlock, so the fields below are read back from record 2.
  ASSERT_TRUE(rig_.db.Goto(2).ok());
  EXPECT_EQ(rig_.db.cur().Get("KOD")->str(), "AB   ");
  EXPECT_EQ(rig_.db.cur().Get("AR")->num(), 12.5);
  EXPECT_EQ(rig_.db.cur().Get("NAP")->date(), day);
  EXPECT_TRUE(rig_.db.cur().Get("OK")->logical());

  Value short_arr = Value::NewArray(3);
  // Three elements for four fields is refused before anything is copied.
  EXPECT_EQ(SAVE_REC(rt(), "r", short_arr).kind(), ErrorKind::kInvalidArgument);
  EXPECT_TRUE(short_arr.array()[0].is_undef()) << "nothing copied";
  EXPECT_EQ(SAVE_REC(rt(), "nosuch", arr).kind(), ErrorKind::kNotFound);
}

TEST_F(WorkFilesTest, FileDel) {
  qnb::testing::WriteFileBytes(rig_.dir.File("wc_kesz.dbf"), "x");
  // The name is given in upper case, and the lower-case file on disk is removed.
  ASSERT_TRUE(FILE_DEL(rt(), "WC_KESZ.DBF").ok());
  EXPECT_FALSE(Exists("wc_kesz.dbf"));
  EXPECT_TRUE(FILE_DEL(rt(), "WC_KESZ.DBF").ok()) << "a missing file is no error";
  EXPECT_TRUE(FILE_DEL(rt(), "C:\\nodir\\x.dbf").ok()) << "nor a missing directory";
  // Empty, missing file and missing directory all count as success.
  EXPECT_TRUE(FILE_DEL(rt(), "").ok());
}

TEST_F(WorkFilesTest, SettingsFile) {
  struct Want {
    const char* name;
    Value value;  // undef: the variable must not exist
  };
  struct Case {
    const char* what;
    std::string content;
    std::vector<Want> want;
    size_t warnings;
  };
  // "C:LONG=" is 7 characters. Lines are cut at 129 characters, so 122 'a's remain, and the test
  // expects two warnings.
  const std::string long_value(200, 'a');
  // Only lines that form no name warn: "1X", an empty name, "junk" and "A B" give four, and the
  // empty line gives none. An X type letter creates FLAG as false. Everything after the end mark,
  // and a last line without a line break, is not loaded.
  const Case cases[] = {
      {"text and number",
       "C:USR=KLM\r\nN:DB=12\r\n",
       {{"USR", Value::Char("KLM")}, {"DB", Value::Num(12)}},
       0},
      {"either case, any separator",
       "c USR=x y \nn/DB= -1.5\n",
       {{"USR", Value::Char("x y ")}, {"DB", Value::Num(-1.5)}},
       0},
      {"last line without a line break",
       "C:USR=KLM\nC:LAST=1",
       {{"USR", Value::Char("KLM")}, {"LAST", Value()}},
       0},
      {"other type letters only create", "X:FLAG=1\n", {{"FLAG", Value::Logical(false)}}, 0},
      {"value with =", "C:EXPR=a=b\n", {{"EXPR", Value::Char("a=b")}}, 0},
      {"lines that form no name",
       "C:1X=5\nC:=5\njunk\n\nC:A B=1\nC:OK=1\n",
       {{"OK", Value::Char("1")}},
       4},
      {"number that is not one", "N:DB=12x\nN:E=\n", {{"DB", Value()}, {"E", Value()}}, 2},
      {"tab before the name", "C:\tTAB=1\n", {{"TAB", Value::Char("1")}}, 0},
      {"line over 129 characters",
       "C:LONG=" + long_value + "\n",
       {{"LONG", Value::Char(std::string(129 - 7, 'a'))}},
       2},
      {"end mark",
       "C:A=1\n\x1A"
       "C:B=2\n",
       {{"A", Value::Char("1")}, {"B", Value()}},
       0},
  };
  for (const Case& c : cases) {
    // Clears publics between cases, so a variable left by an earlier case cannot satisfy a later
    // one.
    rt().vars().ClearPublics();
    qnb::testing::WriteFileBytes(rig_.dir.File("menu_oc.zmf"), c.content);
    TextMemReport rep = TEXTMEM(rt(), "MENU_OC.ZMF");
    EXPECT_TRUE(rep.opened) << c.what;
    EXPECT_EQ(rep.warnings.size(), c.warnings) << c.what;
    // Warnings carry the file name exactly as TEXTMEM was given it.
    for (const auto& w : rep.warnings) EXPECT_EQ(w.file, "MENU_OC.ZMF") << c.what;
    for (const Want& w : c.want) {
      const Value* v = rt().vars().Find(w.name);
      if (w.value.is_undef()) {
        EXPECT_EQ(v, nullptr) << c.what << ": " << w.name;
        continue;
      }
      ASSERT_NE(v, nullptr) << c.what << ": " << w.name;
      EXPECT_EQ(rt().vars().ScopeOf(w.name), data::VarScope::kPublic) << c.what;
      // DebugString compares type as well as value, so the text "12" would not pass for the number
      // 12.
      EXPECT_EQ(v->DebugString(), w.value.DebugString()) << c.what << ": " << w.name;
    }
  }
  // A missing file is reported as not opened, with nothing loaded.
  TextMemReport missing = TEXTMEM(rt(), "nosuch.zmf");
  EXPECT_FALSE(missing.opened);
  EXPECT_EQ(missing.loaded, 0);
}

}  // namespace
}  // namespace qnb::foundation
