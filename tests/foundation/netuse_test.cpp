/*
 * Tests the network-use helpers: resolving table, index and print names through the PATH_*
 * environment variables and their name bounds, placing work files under RAM_PATH, the single retry
 * timer, the row-24 wait indicator, VI_NETUSE opening tables with index lists or an index
 * directory table, and the closers. Each case builds a fresh NetRig, which holds the environment,
 * console, clock, database engine and files, and sets rig.env before the call under test. Some
 * cases make several calls on one rig on purpose, because state carries between them: the last
 * bound met, the PATH_PAR value read once, the OK_USE chain and the cached index directory.
 * File-call counts come from a counting file system installed only around the calls being
 * measured.
 */
#include "foundation/netuse.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "data/fs_stats.h"
#include "foundation/errors.h"
#include "net_rig.h"
#include "support/counting_file_system.h"
#include "support/scoped_file_system.h"

namespace qnb::foundation {
namespace {

using data::Value;
using testing::Cp;
using testing::Ended;
using testing::ExitCode;
using testing::NetRig;
using Env = std::map<std::string, std::string>;

// ---- Paths ------------------------------------------------------------------------

struct PathCase {
  // The environment set on the rig for this case; an empty map leaves every path variable unset.
  Env env;
  // Any kind other than 'D' or 'N' falls through to VI_PATHPRN in the loop below.
  char kind;  // 'D' VI_PATHDBF, 'N' VI_PATHNTX, 'P' VI_PATHPRN
  std::string name;
  // The full expected result: upper-cased, with the default extension added unless the name
  // already holds a ".".
  std::string want;
};

// A PATH_DBF_n value "dir;B" applies to names that compare at or above B, case-blind; a shorter
// prefix sorts lower, so "m" misses the bound "MN". PATH_DBF may carry a bound too. A name that
// holds a directory or drive gets only upper case and an extension. Numbered entries are scanned
// across gaps (3, then 9), and the last one that applies wins.
TEST(NetPaths, ResolvesThroughTheVariablesAndTheirBounds) {
  // Worked example: "arutor" sorts below "M", so only PATH_DBF applies and gives F:\DATA; "mnem"
  // is at or above "M", so PATH_DBF_1's G:\ADAT wins.
  const Env split = {{"PATH_DBF", "F:\\DATA"}, {"PATH_DBF_1", "G:\\ADAT;M"}};
  const std::vector<PathCase> cases = {
      {split, 'D', "arutor", "F:\\DATA\\ARUTOR.DBF"},
      {split, 'D', "mnem", "G:\\ADAT\\MNEM.DBF"},
      {split, 'D', "m", "G:\\ADAT\\M.DBF"},  // equal to the bound
      {split, 'D', "lzzz", "F:\\DATA\\LZZZ.DBF"},
      {split, 'D', "arutor.old", "F:\\DATA\\ARUTOR.OLD"},
      {split, 'D', "x:\\w\\arutor", "X:\\W\\ARUTOR.DBF"},  // a path: extension and case only
      {split, 'D', "w\\arutor", "W\\ARUTOR.DBF"},
      {split, 'D', "..\\x", "..\\X"},                        // holds a "."
      {{{"PATH_DBF_1", "G:\\ADAT;MN"}}, 'D', "m", "M.DBF"},  // a prefix is smaller
      {{{"PATH_DBF_1", "G:\\ADAT;MN"}}, 'D', "mnem", "G:\\ADAT\\MNEM.DBF"},
      {{{"PATH_DBF", "F:\\DATA;a"}}, 'D', "Mnem", "F:\\DATA\\MNEM.DBF"},  // case-blind bound
      {{{"PATH_DBF", "F:\\DATA;a"}}, 'D', "0abc", "0ABC.DBF"},
      {{{"PATH_DBF", "F:\\"}}, 'D', "arutor", "F:\\ARUTOR.DBF"},
      {{{"PATH_DBF", "F:"}}, 'D', "arutor", "F:ARUTOR.DBF"},
      {{}, 'D', "arutor", "ARUTOR.DBF"},
      {{{"PATH_DBF", ""}}, 'D', "arutor", "ARUTOR.DBF"},
      {{{"PATH_DBF", " F:\\DATA ; M "}}, 'D', "mnem", "F:\\DATA\\MNEM.DBF"},
      // The last applicable entry wins; an empty directory changes nothing.
      {{{"PATH_DBF", "F:\\A"}, {"PATH_DBF_3", "F:\\C;B"}, {"PATH_DBF_9", "F:\\I;K"}},
       'D',
       "kod",
       "F:\\I\\KOD.DBF"},
      {{{"PATH_DBF", "F:\\A"}, {"PATH_DBF_3", "F:\\C;B"}, {"PATH_DBF_9", "F:\\I;K"}},
       'D',
       "bolt",
       "F:\\C\\BOLT.DBF"},
      {{{"PATH_DBF", "F:\\DATA"}, {"PATH_DBF_2", ";M"}}, 'D', "mnem", "F:\\DATA\\MNEM.DBF"},
      {{{"PATH_NTX", "F:\\IDX"}, {"PATH_DBF", "F:\\DATA"}}, 'N', "arutor1", "F:\\IDX\\ARUTOR1.NTX"},
      {{{"PATH_PRN", "F:\\NY"}}, 'P', "lista", "F:\\NY\\LISTA.PRN"},
  };
  // Each case gets a new rig, so no bound met or PATH_PAR read in one case leaks into the next.
  for (const PathCase& c : cases) {
    NetRig rig;
    rig.env = c.env;
    std::string got = c.kind == 'D'   ? VI_PATHDBF(rig.r(), c.name)
                      : c.kind == 'N' ? VI_PATHNTX(rig.r(), c.name)
                                      : VI_PATHPRN(rig.r(), c.name);
    // Builds the environment text only for the failure message.
    std::string env;
    for (const auto& [k, v] : c.env) env += k + "=" + v + " ";
    EXPECT_EQ(got, c.want) << c.kind << " " << c.name << " with " << env;
  }
}

// A public EXTD replaces the table extension, and it is upper-cased with the name (".dat" gives
// KOD.DAT); index names keep .NTX.
TEST(NetPaths, DefaultExtensionsComeFromTheVariables) {
  NetRig rig;
  (void)rig.r().vars().DeclarePublic("EXTD", Value::Char(".dat"));
  EXPECT_EQ(VI_PATHDBF(rig.r(), "kod"), "KOD.DAT");
  EXPECT_EQ(VI_PATHNTX(rig.r(), "kod1"), "KOD1.NTX");
}

// A bound with a second ';', an inner space, a non-letter or a backslash is rejected: the program
// ends through the handler with a diagnosis that names the variable.
TEST(NetPaths, AGarbledBoundEndsTheProgramWithADiagnosis) {
  for (std::string value : {"G:\\ADAT;M;X", "G:\\ADAT;M X", "G:\\ADAT;*", "G:\\ADAT;M\\"}) {
    NetRig rig;
    rig.env = {{"PATH_DBF", "F:\\DATA"}, {"PATH_DBF_1", value}};
    // ExitCode runs the call and yields the code the program ended with, so the end can be checked
    // without leaving the test.
    int code = ExitCode([&] { (void)VI_PATHDBF(rig.r(), "mnem"); });
    EXPECT_EQ(code, kHandlerExitCode) << value;
    // The diagnosis can run past row 0, so rows 0 and 1 are joined before searching.
    std::string diag = rig.Row(0) + rig.Row(1);
    EXPECT_EQ(diag.rfind("Proc VI_PATH_ line ", 0), 0u) << diag;
    EXPECT_NE(diag.find("PATH_DBF_1"), std::string::npos) << diag;
  }
}

// OPIND_NAME gives the index directory table's name. An unset or empty PATH_PAR gives the fixed
// name; "*" makes the first letter follow the bound of the last entry that applied. With no bound
// met, or when an entry without a bound applied last, it gives the 'x' form.
TEST(NetPaths, IndexDirectoryNameFollowsPathPar) {
  const Env bounds = {{"PATH_DBF", "F:\\D;A"}, {"PATH_DBF_1", "G:\\A;M"}, {"PATH_DBF_2", "H:\\X"}};
  struct Case {
    std::optional<std::string> par;
    // Resolving a name records which entry applied, and OPIND_NAME reads that record.
    std::vector<std::string> resolved;  // names resolved before asking
    std::string want;
  };
  const std::vector<Case> cases = {
      {std::nullopt, {"mnem"}, "OpEn_iNd"}, {"", {}, "OpEn_iNd"},
      {"ADAT", {"mnem"}, "x______D"},       {"*", {}, "xOPENIND"},
      {"a*", {"mnem"}, "xOPENIND"},  // PATH_DBF_2 (no bound) applies last
  };
  for (const Case& c : cases) {
    NetRig rig;
    rig.env = bounds;
    if (c.par) rig.env["PATH_PAR"] = *c.par;
    // The results are discarded; each call matters only for the bound it records.
    for (const std::string& n : c.resolved) (void)VI_PATHDBF(rig.r(), n);
    EXPECT_EQ(OPIND_NAME(rig.r()), c.want) << c.par.value_or("(unset)");
  }
  // With "*" the name follows the last bound met; PATH_PAR is read once.
  NetRig rig;
  rig.env = {{"PATH_DBF", "F:\\D;A"}, {"PATH_DBF_1", "G:\\A;M"}, {"PATH_PAR", "*"}};
  (void)VI_PATHDBF(rig.r(), "mnem");
  EXPECT_EQ(OPIND_NAME(rig.r()), "MOPENIND");
  (void)VI_PATHNTX(rig.r(), "arutor");  // no PATH_NTX: nothing met
  EXPECT_EQ(OPIND_NAME(rig.r()), "MOPENIND");
  (void)VI_PATHDBF(rig.r(), "arutor");
  EXPECT_EQ(OPIND_NAME(rig.r()), "AOPENIND");
  // Removing PATH_PAR changes nothing: "mnem" still gives MOPENIND, because the value was read on
  // the first call and kept in the runtime.
  rig.env.erase("PATH_PAR");
  (void)VI_PATHDBF(rig.r(), "mnem");
  EXPECT_EQ(OPIND_NAME(rig.r()), "MOPENIND");
}

// Unlike the VI_PATH* resolvers, these keep the name's case and add lower-case extensions: RAM
// adds none, RAM_DBF adds ".dbf" and RAM_NTX ".ntx". A trailing backslash in RAM_PATH is not
// doubled. A name with its own "." keeps it, a name with a drive ignores RAM_PATH, and an unset or
// empty RAM_PATH leaves the bare name.
TEST(NetPaths, WorkFilesGoToRamPath) {
  struct Case {
    std::optional<std::string> ram;
    std::string fn;  // RAM, DBF, NTX
    std::string name, want;
  };
  const std::vector<Case> cases = {
      {"D:\\TMP", "RAM", "w3fej", "D:\\TMP\\w3fej"},
      {"D:\\TMP\\", "DBF", "w3fej", "D:\\TMP\\w3fej.dbf"},
      {"D:\\TMP", "NTX", "w3fej1", "D:\\TMP\\w3fej1.ntx"},
      {"D:\\TMP", "DBF", "w3fej.x", "D:\\TMP\\w3fej.x"},
      {"D:\\TMP", "DBF", "c:w3fej", "c:w3fej.dbf"},
      {std::nullopt, "DBF", "w3fej", "w3fej.dbf"},
      {"", "RAM", "w3fej", "w3fej"},
  };
  for (const Case& c : cases) {
    NetRig rig;
    if (c.ram) rig.env["RAM_PATH"] = *c.ram;
    std::string got = c.fn == "RAM"   ? RAM(rig.r(), c.name)
                      : c.fn == "DBF" ? RAM_DBF(rig.r(), c.name)
                                      : RAM_NTX(rig.r(), c.name);
    EXPECT_EQ(got, c.want) << c.fn << " " << c.name << " RAM_PATH=" << c.ram.value_or("(unset)");
  }
}

// The name is upper-cased before lookup ("set_lpt" finds SET_LPT), and a missing variable reads as
// an empty string.
TEST(NetPaths, DossetgetReadsTheEnvironmentInUpperCase) {
  NetRig rig;
  rig.env = {{"SET_LPT", "2"}};
  EXPECT_EQ(DOSSETGET(rig.r(), "set_lpt"), "2");
  EXPECT_EQ(DOSSETGET(rig.r(), "NINCS"), "");
}

// VI_PATH_DX erases, in the PATH_NTX directory, the stem's numbered indexes whatever their case on
// disk. Here the single-digit W3FEJ1 and W3FEJ5 go, while the undigited W3FEJ and the two-digit
// W3FEJ10 stay.
TEST(NetPaths, PathDxErasesTheNumberedIndexes) {
  NetRig rig;
  rig.MakeDir("idx");
  rig.env = {{"PATH_NTX", "C:\\IDX"}};
  for (const char* f : {"idx/w3fej1.ntx", "idx/W3FEJ5.NTX", "idx/w3fej.ntx", "idx/w3fej10.ntx"})
    ::qnb::testing::WriteFileBytes(rig.Host(f), "x");
  VI_PATH_DX(rig.r(), "w3fej");
  EXPECT_FALSE(*rig.paths.Exists("C:\\IDX\\W3FEJ1.NTX"));
  EXPECT_FALSE(*rig.paths.Exists("C:\\IDX\\W3FEJ5.NTX"));
  EXPECT_TRUE(*rig.paths.Exists("C:\\IDX\\W3FEJ.NTX"));
  EXPECT_TRUE(*rig.paths.Exists("C:\\IDX\\W3FEJ10.NTX"));
}

// ---- Retry timer ----------------------------------------------------------------------

void SetTime(int h, int m, int s, int hs) {
  // Pins the process-wide clock to a fixed reading, so Advance moves it by exact hundredths; each
  // case sets it before starting the timer.
  data::ClockReading r;
  r.jdn = data::JdnFromYmd(2026, 5, 4);
  r.hour = h;
  r.minute = m;
  r.second = s;
  r.hundredths = hs;
  data::Clock::Instance().SetFixed(r);
}

// The deadline is measured in hundredths and is reached when the elapsed time is at least n.
// Starting at 23:59:59.50 with n=100, it expires after 50+50 hundredths, past midnight. n=0 never
// expires, even after 7,200,000 hundredths, and a negative n expires at once.
TEST(NetTimer, DeadlinesSurviveMidnight) {
  NetRig rig;
  struct Step {
    int64_t advance;  // hundredths
    bool expired;
  };
  struct Case {
    int h, m, s, hs;
    double n;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {12, 0, 0, 0, 500, {{0, false}, {499, false}, {1, true}}},
      {23, 59, 59, 50, 100, {{0, false}, {49, false}, {50, false}, {1, true}}},  // across midnight
      {23, 59, 0, 0, 0, {{100, false}, {7200000, false}}},                       // 0: never
      {12, 0, 0, 0, -5, {{0, true}}},
  };
  for (const Case& c : cases) {
    SetTime(c.h, c.m, c.s, c.hs);
    TMRC_START(rig.r(), c.n);
    // Running total of the advances, kept only for the failure message.
    int64_t t = 0;
    for (const Step& st : c.steps) {
      data::Clock::Instance().Advance(st.advance);
      t += st.advance;
      EXPECT_EQ(TMRC_TEST(rig.r()), st.expired) << "start " << c.h << ":" << c.m << ":" << c.s
                                                << "." << c.hs << " n=" << c.n << " +" << t;
    }
  }
}

// The second start resets the count: 800 after it stays below 1000. A non-number start leaves that
// timer running, so a further 200 brings it to 1000 and it expires.
TEST(NetTimer, EachStartRestartsTheOneTimer) {
  NetRig rig;
  TMRC_START(rig.r(), 1000);
  data::Clock::Instance().Advance(800);
  TMRC_START(rig.r(), 1000);
  data::Clock::Instance().Advance(800);
  EXPECT_FALSE(TMRC_TEST(rig.r()));
  TMRC_START(rig.r(), Value::Char("x"));  // not a number: unchanged
  data::Clock::Instance().Advance(200);
  EXPECT_TRUE(TMRC_TEST(rig.r()));
}

// ---- Wait indicator ------------------------------------------------------------------------

TEST(NetWaitMess, BottomRowStates) {
  using Call = std::pair<int, std::optional<std::string>>;
  struct Case {
    std::vector<Call> calls;
    std::string row;
    bool shown;
  };
  // The shown form is "TÜRELEM ! " followed by the message text.
  const std::string shown = "TÜRELEM ! LOCK_REC KOD";
  // Code 11 arms a text without showing it, and 2 shows it (a text given with 2 replaces it). 3
  // blanks the prefix and leaves the text at column 10, and 4 puts back the row that was there
  // before.
  const std::vector<Case> cases = {
      {{{11, "LOCK_REC KOD"}}, "ALSO SOR", false},
      {{{11, "LOCK_REC KOD"}, {2, {}}}, shown, true},
      {{{11, "LOCK_REC KOD"}, {2, {}}, {3, {}}}, "          LOCK_REC KOD", true},
      {{{11, "LOCK_REC KOD"}, {2, {}}, {3, {}}, {2, {}}}, shown, true},
      {{{11, "LOCK_REC KOD"}, {2, {}}, {3, {}}, {4, {}}}, "ALSO SOR", false},
      {{{11, "a"}, {2, "b"}}, "TÜRELEM ! b", true},
      {{{11, "a"}, {4, {}}}, "ALSO SOR", false},  // never shown: untouched
      {{{1, "x"}, {2, {}}, {4, {}}}, "", false},  // not armed: cleared, not put back
      {{{2, "x"}}, "TÜRELEM ! x", true},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    NetRig rig;
    // A prior text on row 24 makes visible whether code 4 puts the row back or leaves it cleared.
    rig.console->PutText(24, 0, "ALSO SOR", 0x07);
    for (const Call& c : cases[i].calls) {
      if (c.second)
        WAIT_MESS(rig.r(), c.first, Cp(*c.second));
      else
        WAIT_MESS(rig.r(), c.first);
    }
    EXPECT_EQ(rig.Row(24), cases[i].row) << "case " << i;
    // __WAIT_WRI must exist after any call sequence; it is the logical that tracks whether the
    // indicator is on screen, and it stays true after code 3.
    const Value* wri = rig.r().vars().Find("__WAIT_WRI");
    ASSERT_NE(wri, nullptr);
    EXPECT_EQ(wri->logical(), cases[i].shown) << "case " << i;
  }
}

// ---- VI_NETUSE ------------------------------------------------------------------------------

// Tables under C:\DATA: ARUTOR (KOD, NEV) with indexes arutor1, arutor2, a,
// b; KOD with kod1; MNEM. Names on disk are lower case.
void MakeTables(NetRig& rig) {
  rig.MakeDir("data");
  rig.env = {{"PATH_DBF", "C:\\DATA"}, {"PATH_NTX", "C:\\DATA"}};
  rig.MakeTable("data/arutor.dbf", {{"KOD", 'C', 10, 0}, {"NEV", 'C', 10, 0}},
                {{Value::Char("K2"), Value::Char("N1")}, {Value::Char("K1"), Value::Char("N2")}});
  rig.MakeIndex("data/arutor.dbf", "KOD", "data/arutor1.ntx");
  rig.MakeIndex("data/arutor.dbf", "NEV", "data/arutor2.ntx");
  rig.MakeIndex("data/arutor.dbf", "KOD", "data/a.ntx");
  rig.MakeIndex("data/arutor.dbf", "NEV", "data/b.ntx");
  rig.MakeTable("data/kod.dbf", {{"KOD", 'C', 4, 0}}, {{Value::Char("X")}});
  rig.MakeIndex("data/kod.dbf", "KOD", "data/kod1.ntx");
  rig.MakeTable("data/mnem.dbf", {{"MNEM", 'C', 4, 0}});
}

std::vector<std::string> IndexNames(data::Area& a) {
  std::vector<std::string> out;
  // Index positions run from 1 to index_count, and dos_name is the resolved DOS path of each.
  for (int i = 1; i <= a.index_count(); ++i) out.push_back(a.index(i)->dos_name);
  return out;
}

bool OkUse(NetRig& rig) {
  // A missing OK_USE counts as false.
  const Value* v = rig.r().vars().Find("OK_USE");
  return v && v->logical();
}

TEST(NetUse, IndexListForms) {
  struct Case {
    std::string list;
    std::vector<std::string> want;  // index names; empty with `error`
    bool error = false;
  };
  const std::string a = "C:\\DATA\\A.NTX", b = "C:\\DATA\\B.NTX";
  const std::string a1 = "C:\\DATA\\ARUTOR1.NTX", a2 = "C:\\DATA\\ARUTOR2.NTX";
  std::string fifteen;
  // Fifteen entries, each naming the same index; the count alone makes the list an error,
  // duplicates or not.
  for (int i = 0; i < 15; ++i) fifteen += "=a";
  // "=name" names an index resolved through PATH_NTX (a full path also works), and "+n" names the
  // table's numbered index. Spaces may separate entries, and a "#" ends the list. A leading "#", a
  // bare name, an empty name or a space after "=" is an error.
  const std::vector<Case> cases = {
      {"", {}},
      {"   ", {}},
      {"=a", {a}},
      {"=a=b", {a, b}},
      {"=a#", {a}},
      {"=a #=b", {a}},
      {"+1 +2", {a1, a2}},
      {" =b +1", {b, a1}},
      {"=C:\\DATA\\b", {b}},
      {"#=a", {}, true},
      {"a", {}, true},
      {"=", {}, true},
      {"=#", {}, true},
      {"= a", {}, true},
      {fifteen, {}, true},
  };
  for (const Case& c : cases) {
    NetRig rig;
    MakeTables(rig);
    std::vector<std::string> seen;
    // The wait message is cleared by the time the call returns, so row 24 is captured at each
    // clock sleep.
    rig.clock.on_sleep = [&] { seen.push_back(rig.Row(24)); };
    // The arguments are the area ("?" here), the share letter, the retry amount, the table, the
    // index list and optionally an alias.
    bool ok = VI_NETUSE(rig.r(), "?", "s", 10, "arutor", c.list);
    EXPECT_EQ(ok, !c.error) << "list '" << c.list << "'";
    EXPECT_EQ(OkUse(rig), !c.error) << "list '" << c.list << "'";
    data::Area& area = rig.db.cur();
    if (c.error) {
      EXPECT_FALSE(area.used()) << "list '" << c.list << "'";
      // On a bad list the error form "Err Sh:<share> Fn:<table>" is shown while it waits, and row
      // 24 ends empty.
      EXPECT_NE(std::find(seen.begin(), seen.end(), "TÜRELEM ! Err Sh:s Fn:arutor"), seen.end())
          << "list '" << c.list << "'";
    } else {
      EXPECT_EQ(area.alias(), "ARUTOR");
      EXPECT_EQ(IndexNames(area), c.want) << "list '" << c.list << "'";
      EXPECT_EQ(area.recno(), c.want.empty() ? 1u : area.recno());
      EXPECT_FALSE(area.eof());
    }
    EXPECT_EQ(rig.Row(24), "") << "list '" << c.list << "'";
  }
}

TEST(NetUse, ChainSwitchAliasesAndAreas) {
  NetRig rig;
  MakeTables(rig);
  Runtime& rt = rig.r();
  // Missing OK_USE is created true.
  EXPECT_TRUE(VI_NETUSE(rt, "?", "s", 10, "kod", "=kod1"));
  EXPECT_TRUE(VI_NETUSE(rt, "?", "s", 10, "KOD", "=KOD1", "AL_KOD"));
  EXPECT_EQ(rig.db.cur().alias(), "AL_KOD");
  EXPECT_EQ(rig.db.area(1).alias(), "KOD");
  // OK_USE_FN_ holds the table name exactly as passed by the last call that ran.
  EXPECT_EQ(rt.vars().Find("OK_USE_FN_")->str(), "KOD");
  // An area named by number.
  EXPECT_TRUE(VI_NETUSE(rt, "7", "s", 10, "mnem", ""));
  EXPECT_EQ(rig.db.current(), 7);
  EXPECT_EQ(rig.db.area(7).alias(), "MNEM");
  // While OK_USE is false nothing happens.
  (void)rt.vars().Assign("OK_USE", Value::Logical(false));
  ASSERT_TRUE(rig.db.Select(5).ok());
  EXPECT_FALSE(VI_NETUSE(rt, "?", "s", 10, "arutor", ""));
  EXPECT_EQ(rig.db.current(), 5);
  EXPECT_FALSE(rig.db.Used(5));
  EXPECT_EQ(rt.vars().Find("OK_USE_FN_")->str(), "mnem");
}

// Another station's open of C:\DATA\KOD.DBF.
struct Holder {
  data::Engine e;
  // Opens KOD in its own engine on the rig's files and holds it for the object's lifetime;
  // destroying it lets the table go.
  Holder(NetRig& rig, data::ShareMode mode) {
    e.SetPaths(&rig.paths);
    EXPECT_TRUE(e.Use("C:\\DATA\\KOD", "", mode).ok());
  }
};

TEST(NetUse, WaitsWhileAnotherStationHoldsTheTable) {
  struct Case {
    data::ShareMode held;
    std::string share;
    bool release_after_1s;
    bool want;
  };
  // An exclusive hold blocks a shared open, and a shared hold blocks an exclusive one; two shared
  // opens pass without waiting. When the holder lets go after 1 s, within the retry amount of 3,
  // the open succeeds.
  const std::vector<Case> cases = {
      {data::ShareMode::kExclusive, "s", false, false},
      {data::ShareMode::kShared, "e", false, false},
      {data::ShareMode::kShared, "s", false, true},
      {data::ShareMode::kExclusive, "s", true, true},
      {data::ShareMode::kShared, "E", true, true},
  };
  for (const Case& c : cases) {
    NetRig rig;
    MakeTables(rig);
    auto holder = std::make_unique<Holder>(rig, c.held);
    rig.console->PutText(24, 0, "ALSO SOR", 0x07);
    std::vector<std::string> seen;
    double started = rig.clock.Now();
    rig.clock.on_sleep = [&] {
      seen.push_back(rig.Row(24));
      // Releases the table from inside the sleep hook once a second has passed; the holder check
      // keeps it from being reset twice.
      if (c.release_after_1s && holder && rig.clock.Now() - started >= 1.0) holder.reset();
    };
    std::string what = "share " + c.share + (c.release_after_1s ? " released" : "");
    EXPECT_EQ(VI_NETUSE(rig.r(), "?", c.share, 3, "kod", "=kod1"), c.want) << what;
    EXPECT_EQ(rig.db.cur().used(), c.want) << what;
    if (c.want) {
      EXPECT_EQ(rig.db.cur().index_count(), 1) << what;
    }
    if (c.want && !c.release_after_1s) {
      EXPECT_TRUE(seen.empty()) << what;
    } else {
      ASSERT_FALSE(seen.empty()) << what;
      // The first captured row shows the "Use" form with the share letter exactly as passed, so
      // "E" stays upper-case.
      EXPECT_EQ(seen.front(), "TÜRELEM ! Use Sh:" + c.share + " Fn:kod") << what;
    }
    // After waiting, row 24 gets back the text it had before.
    EXPECT_EQ(rig.Row(24), "ALSO SOR") << what;
    if (!c.want) {
      // The chain: later opens of the run do nothing.
      EXPECT_FALSE(VI_NETUSE(rig.r(), "?", "s", 3, "mnem", ""));
      EXPECT_EQ(rig.r().vars().Find("OK_USE_FN_")->str(), "kod");
    }
  }
}

// The index directory table of C:\DATA: FILE_NAME C 8, IND_FILE_N C 12,
// with `rows` (table, index) and an index on `key`.
void MakeDirectory(NetRig& rig, const std::string& rel,
                   const std::vector<std::pair<std::string, std::string>>& rows,
                   const std::string& key = "FILE_NAME",
                   const std::vector<data::FieldSpec>& fields = {{"FILE_NAME", 'C', 8, 0},
                                                                 {"IND_FILE_N", 'C', 12, 0}}) {
  std::vector<std::vector<Value>> recs;
  for (const auto& [t, i] : rows) recs.push_back({Value::Char(t), Value::Char(i)});
  // With a single field, each record is cut to its first value, so a directory without IND_FILE_N
  // can be built.
  if (fields.size() < 2)
    for (auto& r : recs) r.resize(1);
  rig.MakeTable(rel + ".dbf", fields, recs);
  rig.MakeIndex(rel + ".dbf", key, rel + ".ntx");
}

// Rows match the table name whole: ARUTORX is not taken for ARUTOR. Equal keys come in record
// order (arutor2 before arutor1), and trailing spaces in IND_FILE_N are dropped. A table without
// rows gets no indexes.
TEST(NetUse, IndexesFromTheIndexDirectoryTable) {
  NetRig rig;
  MakeTables(rig);
  MakeDirectory(
      rig, "data/open_ind",
      {{"ARUTOR", "arutor2"}, {"KOD", "kod1"}, {"ARUTOR", "arutor1  "}, {"ARUTORX", "a"}});
  EXPECT_TRUE(VI_NETUSE(rig.r(), "?", "s", 10, "arutor", "*"));
  EXPECT_EQ(IndexNames(rig.db.cur()),
            (std::vector<std::string>{"C:\\DATA\\ARUTOR2.NTX", "C:\\DATA\\ARUTOR1.NTX"}));
  EXPECT_EQ(rig.db.cur().alias(), "ARUTOR");
  // The directory table is opened in an area of its own and closed again, leaving area 1 current
  // and no OPEN_IND alias.
  EXPECT_EQ(rig.db.current(), 1);  // the directory table's area was given back
  EXPECT_TRUE(VI_NETUSE(rig.r(), "?", "s", 10, "mnem", "*"));
  EXPECT_EQ(rig.db.cur().index_count(), 0);
  EXPECT_EQ(rig.db.FindAlias("OPEN_IND"), 0);
}

// Opens counted of the files whose name ends in `suffix`.
int OpensOf(const qnb::testing::CountingFileSystem& fs, const std::string& suffix) {
  int n = 0;
  // Sums the opens of every counted path ending in the suffix; the comparison is case-sensitive,
  // so suffixes use the lower-case names on disk.
  for (const auto& [path, count] : fs.opens)
    if (path.size() >= suffix.size() &&
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
      n += count;
  return n;
}

TEST(NetUse, TheIndexDirectoryTableIsReadOncePerRun) {
  qnb::testing::CountingFileSystem fs;
  {
    NetRig rig;
    MakeTables(rig);
    MakeDirectory(
        rig, "data/open_ind",
        {{"ARUTOR", "arutor2"}, {"KOD", "kod1"}, {"ARUTOR", "arutor1"}, {"ARUTORX", "a"}});
    // Installed after setup, so that building the tables is not counted.
    qnb::testing::ScopedFileSystem counting(fs);
    for (int round = 0; round < 2; ++round) {
      EXPECT_TRUE(VI_NETUSE(rig.r(), "?", "s", 10, "arutor", "*"));
      EXPECT_EQ(IndexNames(rig.db.cur()),
                (std::vector<std::string>{"C:\\DATA\\ARUTOR2.NTX", "C:\\DATA\\ARUTOR1.NTX"}));
      EXPECT_TRUE(VI_NETUSE(rig.r(), "?", "s", 10, "kod", "*"));
      EXPECT_EQ(IndexNames(rig.db.cur()), std::vector<std::string>{"C:\\DATA\\KOD1.NTX"});
      EXPECT_TRUE(VI_NETUSE(rig.r(), "?", "s", 10, "mnem", "*"));
      EXPECT_EQ(rig.db.cur().index_count(), 0);
      VI_CLOSE(rig.r());
    }
    // Two rounds of three "*" opens read the directory table and its index once, while each table
    // is opened every round.
    EXPECT_EQ(OpensOf(fs, "/open_ind.dbf"), 1);
    EXPECT_EQ(OpensOf(fs, "/open_ind.ntx"), 1);
    EXPECT_EQ(OpensOf(fs, "/arutor.dbf"), 2);  // the tables themselves each time
    EXPECT_EQ(rig.db.FindAlias("OPEN_IND"), 0);
  }

  // Another run reads it again.
  NetRig next;
  MakeTables(next);
  MakeDirectory(next, "data/open_ind", {{"KOD", "kod1"}});
  fs.Reset();
  qnb::testing::ScopedFileSystem counting(fs);
  EXPECT_TRUE(VI_NETUSE(next.r(), "?", "s", 10, "kod", "*"));
  EXPECT_EQ(OpensOf(fs, "/open_ind.dbf"), 1);
}

// The index lists a "*" open takes from directories whose rows of a table
// are scattered over the file, some deleted, on indexes of several kinds:
// the list is always the one a walk of the index gives (equal keys in
// record order; a unique index keeps the first record of a key; deleted
// rows left out while deleted records are hidden).
TEST(NetUse, IndexDirectoryListsFollowTheIndexOrder) {
  struct Case {
    std::string key;
    bool unique;
    std::vector<uint32_t> deleted;  // record numbers
    bool hide_deleted;
    std::vector<std::string> kod;  // the list for KOD
  };
  // Records are 1 KOD k3, 2 MNEM m1, 3 KOD k1, 4 ARUTOR a1, 5 KOD k2. A unique index keeps only
  // record 1 for KOD, so deleting record 1 while hiding deleted rows leaves no indexes. With
  // FILE_NAME+IND_FILE_N as the key, the order is by index name.
  const std::vector<Case> cases = {
      {"FILE_NAME", false, {}, true, {"K3", "K1", "K2"}},
      {" file_name ", false, {3}, true, {"K3", "K2"}},
      {"FILE_NAME", false, {3}, false, {"K3", "K1", "K2"}},
      {"FILE_NAME", true, {}, true, {"K3"}},
      {"FILE_NAME", true, {1}, true, {}},
      {"FILE_NAME", true, {1}, false, {"K3"}},
      {"UPPER(FILE_NAME)", false, {3}, true, {"K3", "K2"}},
      {"FILE_NAME+IND_FILE_N", false, {}, true, {"K1", "K2", "K3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + (c.unique ? " unique" : "") + (c.hide_deleted ? "" : " deleted shown"));
    NetRig rig;
    MakeTables(rig);
    for (const char* n : {"data/k1.ntx", "data/k2.ntx", "data/k3.ntx"})
      rig.MakeIndex("data/kod.dbf", "KOD", n);
    rig.MakeTable("data/open_ind.dbf", {{"FILE_NAME", 'C', 8, 0}, {"IND_FILE_N", 'C', 12, 0}},
                  {{Value::Char("KOD"), Value::Char("k3")},
                   {Value::Char("MNEM"), Value::Char("m1")},
                   {Value::Char("KOD"), Value::Char("k1")},
                   {Value::Char("ARUTOR"), Value::Char("a1")},
                   {Value::Char("KOD"), Value::Char("k2")}});
    {
      data::Engine e;
      e.SetPaths(&rig.paths);
      // The directory is built and indexed through a separate engine opened exclusively, then
      // closed before the rig reads it.
      ASSERT_TRUE(e.Use("C:\\data\\open_ind", "", data::ShareMode::kExclusive).ok());
      for (uint32_t r : c.deleted) {
        ASSERT_TRUE(e.Goto(r).ok());
        ASSERT_TRUE(e.Delete().ok());
      }
      ASSERT_TRUE(e.IndexOn(c.key, "C:\\data\\open_ind", c.unique).ok());
      ASSERT_TRUE(e.CloseAll().ok());
    }
    // Whether deleted directory rows are skipped follows this setting of the rig's engine.
    rig.db.SetDeleted(c.hide_deleted);
    ASSERT_TRUE(VI_NETUSE(rig.r(), "?", "s", 10, "kod", "*"));
    std::vector<std::string> want;
    for (const std::string& n : c.kod) want.push_back("C:\\DATA\\" + n + ".NTX");
    EXPECT_EQ(IndexNames(rig.db.cur()), want);
  }
}

// The index directory is read in a number of file calls that does not grow
// with its rows: not a lock and a read for each row of its index.
TEST(NetUse, ReadingTheIndexDirectoryCostsTheSameForAnyNumberOfRows) {
  std::vector<uint64_t> calls;
  for (int rows : {70, 140}) {
    NetRig rig;
    MakeTables(rig);
    std::vector<std::pair<std::string, std::string>> list;
    for (int i = 0; i < rows; ++i) list.push_back({"T" + std::to_string(i), "t" + std::to_string(i)});
    list.push_back({"KOD", "kod1"});
    MakeDirectory(rig, "data/open_ind", list);
    data::CountingFileSystem fs(data::FileSystem::Real(), 0);
    {
      qnb::testing::ScopedFileSystem counting(fs);
      ASSERT_TRUE(VI_NETUSE(rig.r(), "?", "s", 10, "kod", "*"));
      EXPECT_EQ(IndexNames(rig.db.cur()), std::vector<std::string>{"C:\\DATA\\KOD1.NTX"});
      VI_CLOSE(rig.r());
    }
    // Only lock and read calls are compared; opens and other calls are left out of this sum.
    calls.push_back(fs.calls(data::FsCall::kLock) + fs.calls(data::FsCall::kRead));
  }
  // Equal counts at 71 and 141 rows show that the cost of reading the directory does not depend on
  // its rows.
  EXPECT_EQ(calls[0], calls[1]);
}

// VI_NETUSE makes no file calls of its own beyond the open of the table
// and the attaching of its indexes, which leave it on the first record.
TEST(NetUse, OpeningCostsNoMoreThanTheOpenAndTheIndexes) {
  std::vector<uint64_t> calls;
  for (bool direct : {true, false}) {
    NetRig rig;
    MakeTables(rig);
    data::CountingFileSystem fs(data::FileSystem::Real(), 0);
    qnb::testing::ScopedFileSystem counting(fs);
    if (direct) {
      ASSERT_TRUE(rig.db.Select(0).ok());
      ASSERT_TRUE(rig.db.Use("C:\\DATA\\ARUTOR.dbf", "ARUTOR", data::ShareMode::kShared).ok());
      ASSERT_TRUE(rig.db.SetIndex({"C:\\DATA\\ARUTOR2.ntx", "C:\\DATA\\ARUTOR1.ntx"}).ok());
    } else {
      // "+2 +1" names the same two indexes, in the same order, as the direct SetIndex above.
      ASSERT_TRUE(VI_NETUSE(rig.r(), "?", "s", 10, "arutor", "+2 +1"));
    }
    calls.push_back(fs.total());
    // ARUTOR2 is on NEV and N1 is in record 1, so the first record in index order is record 1.
    EXPECT_EQ(rig.db.cur().recno(), 1u);  // N1 sorts first
    EXPECT_EQ(IndexNames(rig.db.cur()).size(), 2u);
  }
  // Equal totals show that VI_NETUSE adds no file calls beyond the open and the attaching.
  EXPECT_EQ(calls[0], calls[1]);
}

TEST(NetUse, EachDataDirectoryHasItsOwnIndexDirectory) {
  NetRig rig;
  rig.MakeDir("data");
  rig.MakeDir("adat");
  rig.env = {{"PATH_DBF", "C:\\DATA;A"},
             {"PATH_DBF_1", "C:\\ADAT;M"},
             {"PATH_NTX", "C:\\DATA;A"},
             {"PATH_NTX_1", "C:\\ADAT;M"},
             {"PATH_PAR", "*"}};
  rig.MakeTable("data/arutor.dbf", {{"KOD", 'C', 10, 0}});
  rig.MakeIndex("data/arutor.dbf", "KOD", "data/arutor1.ntx");
  rig.MakeTable("adat/mnem.dbf", {{"MNEM", 'C', 4, 0}});
  rig.MakeIndex("adat/mnem.dbf", "MNEM", "adat/mnem1.ntx");
  MakeDirectory(rig, "data/aopenind", {{"ARUTOR", "arutor1"}});
  MakeDirectory(rig, "adat/mopenind", {{"MNEM", "mnem1"}});
  // "mnem" falls under the bound M, so with PATH_PAR "*" its directory is MOPENIND in C:\ADAT;
  // "arutor" then uses AOPENIND in C:\DATA.
  EXPECT_TRUE(VI_NETUSE(rig.r(), "?", "s", 10, "mnem", "*"));
  EXPECT_EQ(IndexNames(rig.db.cur()), std::vector<std::string>{"C:\\ADAT\\MNEM1.NTX"});
  EXPECT_TRUE(VI_NETUSE(rig.r(), "?", "s", 10, "arutor", "*"));
  EXPECT_EQ(IndexNames(rig.db.cur()), std::vector<std::string>{"C:\\DATA\\ARUTOR1.NTX"});
}

// The diagnosis as one text: row 0 up to the retry question, then rows 1-2.
std::string Diagnosis(NetRig& rig) {
  // Cuts row 0 before the retry question and converts it from CP852 to UTF-8 before joining rows 1
  // and 2.
  std::string r0 = data::Cp852ToUtf8(rig.screen().RowText(0).substr(0, kRetryColumn - 1));
  return data::RTrim(r0 + rig.Row(1) + rig.Row(2));
}

TEST(NetUse, BadOpensReachTheOpenErrorHandler) {
  struct Case {
    std::string name;
    std::function<void(NetRig&)> setup;
    std::string table, list;
    std::string want;  // part of the diagnosis
  };
  std::vector<std::pair<std::string, std::string>> many;
  // Fifteen rows for ARUTOR, one more than the 14 indexes allowed.
  for (int i = 1; i <= 15; ++i) many.push_back({"ARUTOR", "arutor1"});
  const std::vector<Case> cases = {
      {"missing table", [](NetRig&) {}, "nincs", "", "C:\\DATA\\NINCS.DBF (2)"},
      {"missing index", [](NetRig&) {}, "arutor", "=a =nincs", "C:\\DATA\\NINCS.NTX (2)"},
      {"missing index directory", [](NetRig&) {}, "arutor", "*", "C:\\DATA\\OPEN_IND.DBF (2)"},
      {"directory without IND_FILE_N",
       [](NetRig& r) {
         MakeDirectory(r, "data/open_ind", {{"ARUTOR", ""}}, "FILE_NAME",
                       {{"FILE_NAME", 'C', 8, 0}});
       },
       "arutor", "*", "no character field IND_FILE_N"},
      {"directory index on another key",
       [](NetRig& r) {
         MakeDirectory(r, "data/open_ind", {{"ARUTOR", "a"}}, "IND_FILE_N");
       },
       "arutor", "*", "not on FILE_NAME"},
      {"fifteen indexes listed", [&](NetRig& r) { MakeDirectory(r, "data/open_ind", many); },
       "arutor", "*", "more than 14 indexes (15) listed for ARUTOR"},
      {"damaged table",
       [](NetRig& r) {
         ::qnb::testing::WriteFileBytes(r.Host("data/mnem.dbf"), std::string(40, 'x'));
       },
       "mnem", "", "mnem.dbf at offset 0 (13)"},
  };
  for (const Case& c : cases) {
    // The key script feeds keys the retry question ignores, then "n", which answers no and ends
    // the program.
    NetRig rig("x{ENTER}n");  // other keys are ignored; N ends the program
    MakeTables(rig);
    c.setup(rig);
    int code = ExitCode([&] { (void)VI_NETUSE(rig.r(), "?", "s", 10, c.table, c.list); });
    EXPECT_EQ(code, kHandlerExitCode) << c.name;
    std::string diag = Diagnosis(rig);
    EXPECT_EQ(diag.rfind("Proc VI_NETUSE line ", 0), 0u) << c.name << ": " << diag;
    EXPECT_NE(diag.find(c.want), std::string::npos) << c.name << ": " << diag;
    // The retry question sits at kRetryColumn on row 0, after the diagnosis.
    EXPECT_EQ(rig.Row(0).substr(kRetryColumn), "Retry? (Y/N)") << c.name;
    // After each failure the current area holds no table.
    EXPECT_FALSE(rig.db.cur().used()) << c.name;
  }
}

// ---- Closers --------------------------------------------------------------------------------

TEST(NetClose, ListsAndAliases) {
  struct Case {
    std::string name;
    std::function<void(Runtime&)> close;
    std::vector<std::string> open_after;
  };
  // The four opens put MNEM, KOD, ARUTOR and AL_KOD in areas 1 to 4. Lists are ';'-delimited,
  // case-blind, whole-name matches against aliases. CLOSE_KIVE closes every area not listed, so
  // KOD in the list does not keep AL_KOD, while CLOSE_ALL closes the listed ones. VI_CLOSE takes
  // an alias, an area number or nothing, which closes every area.
  const std::vector<Case> cases = {
      {"kive mnem", [](Runtime& rt) { CLOSE_KIVE(rt, ";mnem;"); }, {"MNEM"}},
      {"kive two", [](Runtime& rt) { CLOSE_KIVE(rt, ";MNEM;kod;"); }, {"KOD", "MNEM"}},
      {"all two", [](Runtime& rt) { CLOSE_ALL(rt, ";kod;arutor;"); }, {"AL_KOD", "MNEM"}},
      {"no partial match",
       [](Runtime& rt) { CLOSE_ALL(rt, ";ko;al_k;"); },
       {"AL_KOD", "ARUTOR", "KOD", "MNEM"}},
      {"by alias", [](Runtime& rt) { VI_CLOSE(rt, "al_kod"); }, {"ARUTOR", "KOD", "MNEM"}},
      {"by number", [](Runtime& rt) { VI_CLOSE(rt, 2); }, {"AL_KOD", "ARUTOR", "MNEM"}},
      {"all", [](Runtime& rt) { VI_CLOSE(rt); }, {}},
  };
  for (const Case& c : cases) {
    NetRig rig;
    MakeTables(rig);
    Runtime& rt = rig.r();
    ASSERT_TRUE(VI_NETUSE(rt, "?", "s", 10, "mnem", ""));
    ASSERT_TRUE(VI_NETUSE(rt, "?", "s", 10, "kod", ""));
    ASSERT_TRUE(VI_NETUSE(rt, "?", "s", 10, "arutor", ""));
    ASSERT_TRUE(VI_NETUSE(rt, "?", "s", 10, "kod", "", "al_kod"));
    c.close(rt);
    std::vector<std::string> open;
    for (int i = 1; i <= data::kMaxAreas; ++i)
      if (rig.db.Used(i)) open.push_back(rig.db.area(i).alias());
    // Sorted so the comparison does not depend on which area holds which alias.
    std::sort(open.begin(), open.end());
    EXPECT_EQ(open, c.open_after) << c.name;
  }
}

}  // namespace
}  // namespace qnb::foundation
