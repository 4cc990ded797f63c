#include "shell/program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "data/engine.h"
#include "data/fs_stats.h"
#include "foundation/errors.h"
#include "foundation/netuse.h"
#include "invoice/header.h"
#include "invoice/totals.h"
#include "nav/report_settings.h"
#include "shell/login.h"
#include "shell_rig.h"
#include "support/scoped_file_system.h"

namespace qnb::shell {
namespace {

using data::Value;
using testing::ShellRig;

const std::string kWritten = std::string(kMenuStateBytes, 11) + "LMNOP";
const std::string kUntouched = "ABCDEFGHIJKLMNOP";

// Runs the program; its exit code (98: a {UNTIL} of the script not met).
int RunProgram(ShellRig& s) {
  int code = testing::ExitCode([&] { QNB_Z624(s.rig.r()); });
  if (code != 0) {
    std::string rows;
    for (int r = 0; r < 25; ++r) rows += s.rig.Row(r) + "\n";
    ADD_FAILURE() << "exit " << code << ":\n" << rows;
  }
  return code;
}

struct LoginCase {
  const char* what;
  std::string site;
  std::string script;
  std::string menu_after;  // the menu-state file after the run
};

// Each login regime, run as the program: a login that is accepted reaches
// the header menu and leaves through it (the menu-state bytes are written);
// a refusal ends with 0 before the invoice screen (the file is untouched).
TEST(Start, LoginRegimes) {
  const std::vector<LoginCase> cases = {
      {"right password, typed in lower case", "KV", "7{ENTER}abc{ENTER}{ESC}{ESC}", kWritten},
      {"wrong password, then ESC", "KV", "7{ENTER}xyz{ENTER}{UNTIL Hibás jelszó}{ENTER}{ESC}",
       kUntouched},
      {"unknown operator", "LW", "9{ENTER}{UNTIL Nem létező gépkezelői kód}{ENTER}{ESC}",
       kUntouched},
      {"PgDn after the code does not skip the password", "KV", "7{PGDN}{ESC}{ESC}{ESC}",
       kUntouched},
      {"PgDn in the empty password field", "KV", "7{ENTER}{PGDN}{ENTER}{ESC}{ESC}{ESC}",
       kUntouched},
      {"Up back to the code, a wrong code after a right password", "KV",
       "7{ENTER}abc{UP}8{ENTER}{UNTIL Nem létező}{ENTER}{ESC}", kUntouched},
      {"empty site identifier logs in against a_gkez", "", "7{ENTER}abc{ENTER}{ESC}{ESC}",
       kWritten},
      {"site without login", "ZZ", "{ESC}{ESC}", kWritten},
      {"XY with a rights row logs in", "XY", "7{ENTER}abc{ENTER}{ESC}{ESC}", kWritten},
  };
  for (const LoginCase& c : cases) {
    ShellRig s(c.script);
    s.site = c.site;
    s.Build();
    EXPECT_EQ(RunProgram(s), 0) << c.what;
    EXPECT_EQ(s.MenuBytes(), c.menu_after) << c.what;
    // No password stays in a variable.
    for (const char* v : {"PR_JELSZO", "PR_JSZO"}) {
      const Value* p = s.rig.r().vars().Find(v);
      EXPECT_TRUE(!p || !p->is_char() || data::AllTrim(p->str()).empty()) << c.what << " " << v;
    }
  }
}

// Starts refused or closed before the invoice screen, each by its own
// setting of the installation: each ends with 0 and leaves the menu-state
// file untouched, and shows or leaves what its case checks.
TEST(Start, RefusalsEndWith0AndLeaveTheMenuStateUntouched) {
  struct Case {
    const char* what;
    std::string script;
    std::function<void(ShellRig&)> setup;
    std::function<void(ShellRig&)> check;
  };
  const std::vector<Case> cases = {
      {"a missing right refuses the start",
       "7{ENTER}abc{ENTER}{UNTIL Erre a funkcióra Ön nem jogosult}{ENTER}",
       [](ShellRig& s) {
         s.site = "KV";
         s.rights = {{"0001", "3", false}};
       },
       [](ShellRig& s) { EXPECT_EQ(s.rig.Row(0).substr(0, 4), "O.K."); }},
      {"XY without a rights row closes without the invoice screen", "{ESC}{ESC}",
       [](ShellRig& s) {
         s.site = "XY";
         s.rights = {};
       },
       [](ShellRig& s) { EXPECT_EQ(s.rig.r().vars().Find("W_NYILV_KO")->str(), ""); }},
      {"a login site without the mask gets a configuration message", "{UNTIL QNB_KODOL}{ENTER}",
       [](ShellRig& s) {
         s.site = "KV";
         s.with_mask = false;
       },
       [](ShellRig&) {}},
      {"the monthly close refuses before any table is opened",
       "{UNTIL HAVI ZÁRÁS FOLYAMATBAN, KÉSZLETMOZGÁS NEM MEGENGEDETT !}{ENTER}",
       [](ShellRig& s) { s.closing = true; },
       [](ShellRig& s) {
         EXPECT_FALSE(::qnb::testing::ReadFileBytes(s.Work("w3___f_.dbf")).size() > 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShellRig s(c.script);
    c.setup(s);
    s.Build();
    EXPECT_EQ(RunProgram(s), 0);
    EXPECT_EQ(s.MenuBytes(), kUntouched);
    c.check(s);
  }
}

TEST(Start, MissingSettingsAreListedInOneMessage) {
  ShellRig s("{UNTIL V_AFA3 (N)}{UNTIL V_BETET (C)}{UNTIL QNB.MEM}{ENTER}");
  std::vector<data::MemEntry> kept;
  for (const data::MemEntry& e : s.settings)
    if (e.name != "V_AFA3" && e.name != "V_BETET") kept.push_back(e);
  kept.push_back({"T_ANSI", Value::Num(1)});  // wrong type overrides the logical one
  s.settings = kept;
  s.Build();
  EXPECT_EQ(RunProgram(s), 0);
  EXPECT_EQ(s.MenuBytes(), kUntouched);
  std::vector<std::string> missing = MissingSettings(s.rig.r());
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0], "QNB.MEM: T_ANSI (L), V_AFA3 (N), V_BETET (C)");
}

TEST(Start, MissingPrintSettingsAreReportedAtStart) {
  ShellRig s("{UNTIL T_ANSI_S1 (N)}{ENTER}");
  std::vector<data::MemEntry> kept;
  for (const data::MemEntry& e : s.settings)
    if (e.name != "T_ANSI_S1" && e.name != "V_K_E_L" && e.name != "T_NY_DISZK") kept.push_back(e);
  kept.push_back({"V_ATUTSZ2", Value::Num(1)});  // optional, but a text when it is there
  kept.push_back({"T_KP_KEREK", Value::Char("I")});  // optional, but a logical
  s.settings = kept;
  s.Build();
  EXPECT_EQ(RunProgram(s), 0);
  EXPECT_EQ(s.MenuBytes(), kUntouched);
  std::vector<std::string> missing = MissingSettings(s.rig.r());
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0],
            "QNB.MEM: T_ANSI_S1 (N), T_NY_DISZK (L), V_K_E_L (C), V_ATUTSZ2 (C), T_KP_KEREK (L)");
}

// The online invoice report's settings are checked at the start as the
// settings files are: a problem is named in the configuration message and
// the start ends with 0, the menu-state file untouched; ready settings are
// kept for the postings.
TEST(Start, ReportSettingsAreCheckedAtStart) {
  const std::string ready =
      "reporting = on\nreport_folder = C:\\work\\nav\npayment.2 = CASH\npayment.3 = TRANSFER\n"
      "vat.outside = ATK Betétdíj\n";
  struct Case {
    const char* what;
    std::string script;
    std::string ini;  // cp852 by Cp()
    std::string tax_number;
  };
  const std::vector<Case> cases = {
      {"a line the file cannot have",
       "{UNTIL Online számla adatszolgáltatás}{UNTIL folder: unknown key}{ENTER}",
       "reporting = on\nfolder = x\n", "12345676-2-03"},
      {"the site's tax number, a payment mode and the outside-VAT rate",
       "{UNTIL Online számla adatszolgáltatás}{UNTIL V_ADOIG}{UNTIL payment modes 5}"
       "{UNTIL vat.outside}{ENTER}",
       "reporting = on\nreport_folder = C:\\work\\nav\npayment.2 = CASH\npayment.3 = TRANSFER\n",
       "12345678-2-03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShellRig s(c.script);
    s.rows["KOD"] = {{Value::Char("02"), Value::Char("0001"), Value::Char("UTALVANY")},
                     {Value::Char("02"), Value::Char("0002"), Value::Char("KESZPENZ")},
                     {Value::Char("02"), Value::Char("0003"), Value::Char("ATUTALAS")},
                     {Value::Char("02"), Value::Char("0005"), Value::Char("KARTYA")}};
    for (data::MemEntry& e : s.settings)
      if (e.name == "V_ADOIG") e.value = Value::Char(c.tax_number);
    s.Build();
    ::qnb::testing::WriteFileBytes(s.Work("qnbnav.ini"), data::Cp(c.ini));
    EXPECT_EQ(RunProgram(s), 0);
    EXPECT_EQ(s.MenuBytes(), kUntouched);
  }
  // Ready: the start goes on, the folder made, the settings kept.
  ShellRig s("{ESC}{ESC}");
  s.rows["KOD"] = {{Value::Char("02"), Value::Char("0002"), Value::Char("KESZPENZ")},
                   {Value::Char("02"), Value::Char("0003"), Value::Char("ATUTALAS")},
                   {Value::Char("07"), Value::Char("0005"), Value::Char("RAKTAR")}};
  for (data::MemEntry& e : s.settings) {
    if (e.name == "V_ADOIG") e.value = Value::Char("12345676-2-03");
    if (e.name == "V_AFA4") e.value = Value::Num(0);
  }
  s.Build();
  ::qnb::testing::WriteFileBytes(s.Work("qnbnav.ini"), data::Cp(ready + "vat.zero = AAM Alanyi\n"));
  EXPECT_EQ(RunProgram(s), 0);
  EXPECT_EQ(s.MenuBytes(), kWritten);
  EXPECT_TRUE(s.rig.r().State<nav::ReportSettings>().reporting);
  EXPECT_TRUE(std::filesystem::is_directory(s.Work("nav")));
}

TEST(Start, NoCashRegisterFileMeansNoReceiptModeAndStationFileGetsTheProgram) {
  ShellRig s("{ESC}{ESC}");
  s.Build();
  ASSERT_TRUE(data::WriteMemFile(s.Work("qnb_3.mem"),
                                 {{"T_ANSI", Value::Logical(true)}, {"X_OTHER", Value::Num(1)}})
                  .ok());
  EXPECT_EQ(RunProgram(s), 0);
  auto& vars = s.rig.r().vars();
  EXPECT_FALSE(vars.Find("PT_NYUGTA")->logical());
  EXPECT_EQ(vars.Find("PT_PELDANY")->num(), 0);
  EXPECT_FALSE(vars.Find("PT_NEGATIV")->logical());
  auto saved = data::ReadMemFile(s.Work("qnb_3.mem"));
  ASSERT_TRUE(saved.ok());
  bool program = false;
  for (const data::MemEntry& e : *saved) {
    EXPECT_EQ(e.name.rfind("T_", 0), 0u) << e.name;
    if (e.name == "T_PROGRAM") program = e.value.str() == "qnb_z624";
  }
  EXPECT_TRUE(program);
}

TEST(Leave, MenuStateFileShorterThan11BytesIsReportedAndLeftAlone) {
  ShellRig s("{ESC}{ESC}{UNTIL file olvasásakor}{ENTER}");
  s.menu_state = "12345";
  s.Build();
  EXPECT_EQ(RunProgram(s), 0);
  EXPECT_EQ(s.MenuBytes(), "12345");
}

// ---- The header, typed through the program with stand-in validations ----

struct HeaderRun {
  std::vector<std::pair<std::string, Value>> stored;  // the header record at the item menu
  int item_menu_calls = 0;
};

// Every validation accepts its field and the item menu returns at once,
// counting its calls.
void AcceptEverything(invoice::HeaderHooks& hooks, HeaderRun& run) {
  for (invoice::HeaderHooks::Check* v :
       {&hooks.mnem_ell, &hooks.rakt_ell, &hooks.partn_ell, &hooks.fizmod_ell, &hooks.fiz_hido_e,
        &hooks.telj_kelt_, &hooks.dnem_ell})
    *v = [](foundation::Runtime&) { return true; };
  hooks.item_menu = [&run](foundation::Runtime&) { ++run.item_menu_calls; };
}

void StandIns(invoice::HeaderHooks& hooks, HeaderRun& run) {
  AcceptEverything(hooks, run);
  hooks.rakt_ell = [](foundation::Runtime& rt) {
    (void)rt.vars().Assign("W_RAKT_NEV", Value::Char(data::PadRight("Központi raktár", 30)));
    return rt.vars().Find("W_RAKT")->str() == "01";
  };
  hooks.partn_ell = [](foundation::Runtime& rt) {
    (void)rt.vars().Assign("W_PARTN_NE", Value::Char(data::PadRight("Minta Bt.", 30)));
    return true;
  };
  hooks.item_menu = [&run](foundation::Runtime& rt) {
    ++run.item_menu_calls;
    EXPECT_TRUE(invoice::SelectWork(rt, "W_FEJF"));
    for (const invoice::HeaderField& f : invoice::HeaderFields())
      run.stored.emplace_back(f.field, *rt.db().cur().Get(f.field));
    EXPECT_EQ(rt.db().cur().lastrec(), 1u);
  };
}

Value Field(const HeaderRun& run, const std::string& name) {
  for (const auto& [f, v] : run.stored)
    if (f == name) return v;
  return Value();
}

TEST(Header, TypedHeaderIsStoredWithTheDueDateRule) {
  // The warehouse "02" is refused by the stand-in and typed again; Esc at
  // the confirmation is no answer; "I" stores.
  ShellRig s("{ENTER}02{ENTER}{BS}{BS}01{ENTER}P001{ENTER}3{ENTER}{ENTER}{ENTER}{ESC}I{ESC}{ESC}");
  data::ClockReading day;
  day.jdn = data::JdnFromYmd(2024, 3, 28);
  day.hour = 9;
  data::Clock::Instance().SetFixed(day);
  s.rows["MNEM"] = {{Value::Char("2322"), Value::Char("Készpénzes eladás")}};
  s.Build();
  HeaderRun run;
  StandIns(s.rig.r().State<invoice::HeaderHooks>(), run);
  EXPECT_EQ(RunProgram(s), 0);
  ASSERT_EQ(run.item_menu_calls, 1);
  EXPECT_EQ(Field(run, "D_MNEM").str(), "2322");
  EXPECT_EQ(data::RTrim(Field(run, "D_MNEM_NEV").str()), "Készpénzes eladás");
  EXPECT_EQ(Field(run, "D_RAKT").str(), "01");
  EXPECT_EQ(data::RTrim(Field(run, "D_RAKT_NEV").str()), "Központi raktár");
  EXPECT_EQ(Field(run, "D_PARTN").str(), "P001");
  EXPECT_EQ(Field(run, "D_FIZMOD").str(), "3");
  EXPECT_EQ(Field(run, "D_BIZ_DAT").date(), data::JdnFromYmd(2024, 3, 28));
  EXPECT_EQ(Field(run, "D_FIZ_HATI").date(), data::JdnFromYmd(2024, 4, 5));
  EXPECT_EQ(Field(run, "D_TELJ_DAT").date(), data::JdnFromYmd(2024, 3, 28));
  EXPECT_EQ(Field(run, "D_DSZOR").num(), 1);
  EXPECT_EQ(Field(run, "D_DNEM").str(), "   ");
  EXPECT_EQ(s.MenuBytes(), kWritten);
}

TEST(Header, SecondEntryIsRefused) {
  ShellRig s(
      "{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}I"
      "F{UNTIL Már megtörtént a fej felvitele}{ENTER}"
      "K{UNTIL Nincsenek felvéve tételek}{ENTER}{ESC}");
  s.Build();
  HeaderRun run;
  AcceptEverything(s.rig.r().State<invoice::HeaderHooks>(), run);
  EXPECT_EQ(RunProgram(s), 0);
  EXPECT_EQ(run.item_menu_calls, 1);
  EXPECT_EQ(s.MenuBytes(), kWritten);
}

// A validation or the item menu that nobody set is an error naming it:
// never a field accepted, never a step skipped.
TEST(Header, RoutineNobodyRegisteredIsAnErrorWithItsName) {
  struct Case {
    const char* missing;
    std::string keys;
    void (*unset)(invoice::HeaderHooks&);
  } cases[] = {{"MNEM_ELL", "{ENTER}", [](invoice::HeaderHooks& h) { h.mnem_ell = nullptr; }},
               {"TETEL_FELD", "{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}I",
                [](invoice::HeaderHooks& h) { h.item_menu = nullptr; }}};
  for (const Case& c : cases) {
    ShellRig s(c.keys);
    s.Build();
    HeaderRun run;
    invoice::HeaderHooks& hooks = s.rig.r().State<invoice::HeaderHooks>();
    AcceptEverything(hooks, run);
    c.unset(hooks);
    EXPECT_EQ(testing::ExitCode([&] { QNB_Z624(s.rig.r()); }), foundation::kHandlerExitCode)
        << c.missing;
    EXPECT_NE(s.rig.Row(0).find(std::string("undefined routine ") + c.missing), std::string::npos)
        << s.rig.Row(0);
    EXPECT_EQ(run.item_menu_calls, 0) << c.missing;
  }
}

// Start-up declares the invoice totals and sets them to 0 through SUM_V_INI.
TEST(Start, TotalsAreNumbersSetTo0) {
  ShellRig s("{ESC}{ESC}");
  s.Build();
  EXPECT_EQ(RunProgram(s), 0);
  for (const std::string& name : invoice::TotalNames()) {
    const Value* v = s.rig.r().vars().Find(name);
    ASSERT_NE(v, nullptr) << name;
    EXPECT_TRUE(v->is_num()) << name;
    EXPECT_EQ(v->num(), 0) << name;
  }
}

TEST(Header, ChangeWithoutHeaderAndDiscardedChangeKeepsTheRecord) {
  ShellRig s(
      "{ESC}M{UNTIL Nincs mit módositani}{ENTER}"
      "F{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}I"
      "M99{ENTER}{ESC}{ESC}");
  s.Build();
  HeaderRun run;
  AcceptEverything(s.rig.r().State<invoice::HeaderHooks>(), run);
  EXPECT_EQ(RunProgram(s), 0);
  // The discarded change left the variables equal to the stored record.
  EXPECT_EQ(s.rig.r().vars().Find("W_MNEM")->str(), "2322");
}

// The payment modes are those of the live KOD records of dictionary "02"
// in record order, once each, without mode 1 or a blank mode; the area
// keeps its order and record. The records are read in blocks: the calls do
// not grow with the table.
TEST(Start, PaymentModeCodesComeFromTheLiveRecordsReadInBlocks) {
  std::vector<uint64_t> calls;
  for (int filler : {10, 400}) {
    SCOPED_TRACE(filler);
    testing::NetRig rig;
    rig.MakeDir("data");
    rig.env = {{"PATH_DBF", "C:\\DATA"}, {"PATH_NTX", "C:\\DATA"}};
    std::vector<std::vector<Value>> recs;
    for (auto [dict, kod] : {std::pair{"02", "0004"}, {"01", "0005"}, {"02", "0001"},
                             {"02", "0006"}, {"02", "0003"}, {"02", "0004"}, {"02", "000 "},
                             {"02", "1008"}})
      recs.push_back({Value::Char(dict), Value::Char(kod)});
    for (int i = 0; i < filler; ++i) recs.push_back({Value::Char("03"), Value::Char("0002")});
    recs.push_back({Value::Char("02"), Value::Char("0009")});
    rig.MakeTable("data/kod.dbf", {{"SZOTARKOD", 'C', 2, 0}, {"KOD", 'C', 4, 0}}, recs);
    {
      data::Engine e;
      e.SetPaths(&rig.paths);
      ASSERT_TRUE(e.Use("C:\\data\\kod", "", data::ShareMode::kExclusive).ok());
      ASSERT_TRUE(e.Goto(4).ok());  // mode 6
      ASSERT_TRUE(e.Delete().ok());
      ASSERT_TRUE(e.IndexOn("SZOTARKOD+KOD", "C:\\data\\kod1").ok());
      ASSERT_TRUE(e.CloseAll().ok());
    }
    data::CountingFileSystem fs(data::FileSystem::Real(), 0);
    qnb::testing::ScopedFileSystem counting(fs);
    for (bool hidden : {true, false}) {
      rig.db.SetDeleted(hidden);
      ASSERT_TRUE(foundation::VI_NETUSE(rig.r(), "?", "s", 10, "kod", "=kod1"));
      ASSERT_TRUE(rig.db.Goto(5).ok());
      const int area = rig.db.current();
      ASSERT_TRUE(rig.db.Select(0).ok());
      const uint64_t before = fs.total();
      EXPECT_EQ(PaymentModeCodes(rig.r()), (std::vector<std::string>{"4", "3", "9"}));
      if (hidden) calls.push_back(fs.total() - before);
      EXPECT_NE(rig.db.current(), area);
      EXPECT_EQ(rig.db.area(area).recno(), 5u);
      EXPECT_EQ(rig.db.area(area).order(), 1);
      foundation::VI_CLOSE(rig.r());
    }
  }
  EXPECT_EQ(calls[0], calls[1]);
}

}  // namespace
}  // namespace qnb::shell

namespace qnb::shell {
namespace {

// A shared table another station holds exclusively past the wait: the
// open-failure message, then the end with 0 before the header menu.
TEST(Start, TableHeldElsewhereEndsWithTheOpenFailureMessage) {
  ShellRig s("{WAIT 10001000}{UNTIL Nem sikerült megnyitni : KONYVEL}{ENTER}");
  s.Build();
  data::Engine other;
  other.SetPaths(&s.rig.paths);
  ASSERT_TRUE(other.Use("C:\\work\\konyvel.dbf", "", data::ShareMode::kExclusive).ok());
  EXPECT_EQ(RunProgram(s), 0);
  EXPECT_EQ(s.MenuBytes(), kUntouched);
  EXPECT_TRUE(other.CloseAll().ok());
}

}  // namespace
}  // namespace qnb::shell
