// The demo installer run as a real process: the installation it leaves is
// read back with the engine, the admin tool and an independent reader, and
// its launcher is started.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "data/catalog.h"
#include "data/codepage.h"
#include "data/dbf.h"
#include "data/engine.h"
#include "data/memfile.h"
#include "data/paths.h"
#include "data/value.h"
#include "nav/report_settings.h"
#include "support/cp852.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace qnb::tools {
namespace {

using data::Value;
using qnb::testing::Cp;
using qnb::testing::ReadFileBytes;
using qnb::testing::RunCommand;
using qnb::testing::TempDir;
using qnb::testing::WriteFileBytes;

// The installer binary from the build tree. Every command line passes it through Q, so a build
// directory whose path holds spaces or quotes still works.
const std::string kDemo = std::string(QNB_BINARY_DIR) + "/tools/qnbdemo";
// The admin tool. Its check command is run on each shared table together with all of that table's
// index files, and its stdout must begin with "OK: ".
const std::string kDbf = std::string(QNB_BINARY_DIR) + "/tools/qnbdbf";
// Passed to init as --articles. The article table must end up with exactly this many records, and
// the Python reader must print the same count as its first line.
constexpr int kArticles = 60;

// Quotes s as one /bin/sh word by wrapping it in single quotes. Each embedded quote is closed,
// escaped and reopened, so it's becomes 'it'\''s'. Every other byte, spaces and non-ASCII text
// included, passes through literally, which the refusal test relies on for its --site argument.
std::string Q(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Outcome of one shell run. The code stays -1 only if RunCommand's result was never stored.
struct ProcessRun {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs a shell command line, capturing stdout and stderr.
ProcessRun Shell(const std::string& cmd, const std::string& err_file) {
  // stdin comes from /dev/null, so a program that reads input gets end of file at once. stderr
  // goes to err_file, which 2> truncates first, so r.err holds only this run's text even though
  // several calls reuse one file name.
  ProcessRun r;
  r.code = RunCommand(cmd + " 2>" + Q(err_file) + " </dev/null", &r.out);
  r.err = ReadFileBytes(err_file);
  return r;
}

// The text shown beside a failed expectation: the command, its exit code and both captured
// streams.
std::string Show(const std::string& cmd, const ProcessRun& r) {
  return cmd + "\n exit " + std::to_string(r.code) + "\n stdout:\n" + r.out + " stderr:\n" + r.err;
}

// The installation's scrambling, written out here independently: byte i
// exclusive-or'ed with mask byte i mod 256.
std::string Xor(const std::string& mask, const std::string& text) {
  std::string out = text;
  // The mask position restarts at 0 on each call, so every key or field is scrambled on its own
  // from mask byte 0. With a 256-byte mask, text byte 300 meets mask byte 44. Since x^m^m equals
  // x, the same function scrambles a code for Seek and unscrambles a stored field.
  for (size_t i = 0; i < out.size(); ++i) out[i] = char(out[i] ^ mask[i % mask.size()]);
  return out;
}

// One installation made once for the whole suite (QNB_CLOCK fixes its dates).
class QnbdemoTest : public ::testing::Test {
 protected:
  // Runs once before the first test. QNB_CLOCK is set for the installer's process only, and its
  // ProcessRun is kept in init_ for the tests that inspect the installer's own output.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    root_ = dir_->File("demo");
    // The program path lies in a bin directory that is not created here. The launcher test creates
    // it, writes the program and removes the program again.
    program_ = dir_->File("bin/qnb_z624");
    std::string cmd = "QNB_CLOCK='2024-03-28 10:00:00' " + Q(kDemo) + " init " + Q(root_) +
                      " --articles " + std::to_string(kArticles) + " --program " + Q(program_);
    init_ = new ProcessRun(Shell(cmd, dir_->File("init.err")));
    // An ASSERT in this static function only returns from it, so a failure here leaves paths_
    // null. SetUp then turns that into a failure of every test instead of a null dereference.
    ASSERT_EQ(init_->code, 0) << Show(cmd, *init_);
    // qnb.env, one KEY=VALUE a line.
    std::istringstream lines(ReadFileBytes(root_ + "/qnb.env"));
    env_ = new std::map<std::string, std::string>();
    // Each line is split at its first '=', so a value may itself contain '='. For example,
    // "QNB_DRIVES=C=/tmp/x/demo" gives key QNB_DRIVES and value C=/tmp/x/demo. A line without '='
    // fails setup, and a repeated key keeps its last value.
    for (std::string line; std::getline(lines, line);) {
      size_t eq = line.find('=');
      ASSERT_NE(eq, std::string::npos) << line;
      (*env_)[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // The drive map built from QNB_DRIVES. Host, Mem and every engine below resolve the program's
    // drive-letter names through this one object.
    paths_ = new data::DosPaths();
    ASSERT_TRUE(paths_->Configure(Env("QNB_DRIVES")).ok()) << Env("QNB_DRIVES");
  }
  // Catches the early return of SetUpTestSuite described above, before any test touches the null
  // pointers.
  void SetUp() override { ASSERT_NE(paths_, nullptr) << "the demo installation was not created"; }
  // Frees the suite's objects in reverse order of creation, with the temporary directory last.
  static void TearDownTestSuite() {
    delete paths_;
    delete env_;
    delete init_;
    delete dir_;
  }

  // A missing key yields an empty string, so a path built from it fails later, at Resolve, rather
  // than here.
  static std::string Env(const std::string& key) {
    auto it = env_->find(key);
    return it == env_->end() ? std::string() : it->second;
  }
  // The host path of an existing file named as the program names it.
  static std::string Host(const std::string& dos) {
    // kExisting makes a missing file an error. The EXPECT records that error but lets the test go
    // on, and the empty string returned then fails the caller's open or emptiness check, with the
    // name already in the log.
    auto h = paths_->Resolve(dos, data::ResolveMode::kExisting);
    EXPECT_TRUE(h.ok()) << dos << ": " << h.status().ToString();
    return h.ok() ? *h : std::string();
  }
  static std::string TablePath(const std::string& name) {
    // Upper-cases the name and appends the extension. With PATH_DBF set to C:\vkt\adat, "arutor"
    // becomes C:\vkt\adat\ARUTOR.DBF.
    return Env("PATH_DBF") + "\\" + data::AsciiUpper(name) + ".DBF";
  }
  static std::string IndexPath(const std::string& name) {
    // Index files follow the same rule under PATH_NTX, so "ARUTOR1" becomes PATH_NTX\ARUTOR1.NTX.
    return Env("PATH_NTX") + "\\" + data::AsciiUpper(name) + ".NTX";
  }
  // A memory file as RESTORE FROM name finds it in the work directory.
  static std::vector<data::MemEntry> Mem(const std::string& name) {
    // The name is joined to QNB_WORK and given to AddDefaultExtension with .mem; callers pass both
    // bare names such as "vkt" and full ones such as "qnb_dptg.mem". On a read failure the EXPECT
    // is recorded and an empty list is returned, so the lookups that follow fail with the missing
    // setting's name.
    auto e =
        data::ReadMemFile(Host(data::AddDefaultExtension(Env("QNB_WORK") + "\\" + name, ".mem")));
    EXPECT_TRUE(e.ok()) << name << ": " << e.status().ToString();
    return e.ok() ? *e : std::vector<data::MemEntry>();
  }

  // Static, so every test of the suite sees one installation. They are created in SetUpTestSuite
  // and deleted in TearDownTestSuite.
  static TempDir* dir_;
  static std::string root_;
  static std::string program_;
  static ProcessRun* init_;
  static std::map<std::string, std::string>* env_;
  static data::DosPaths* paths_;
};

TempDir* QnbdemoTest::dir_ = nullptr;
std::string QnbdemoTest::root_;
std::string QnbdemoTest::program_;
ProcessRun* QnbdemoTest::init_ = nullptr;
std::map<std::string, std::string>* QnbdemoTest::env_ = nullptr;
data::DosPaths* QnbdemoTest::paths_ = nullptr;

TEST_F(QnbdemoTest, EveryCatalogueTableExistsWithItsLayoutAndSoundIndexes) {
  // Record counts of the checked tables, by name. operator[] below gives 0 for a name that was
  // never checked, so a listed table absent from the catalogue fails its GT check instead of going
  // unnoticed.
  std::map<std::string, uint32_t> counts;
  for (const data::TableLayout& layout : data::Catalog()) {
    // Only layouts marked shared are looked for under PATH_DBF; the others are skipped.
    if (!layout.shared) continue;
    SCOPED_TRACE(layout.name);
    std::string table = Host(TablePath(layout.name));
    ASSERT_FALSE(table.empty());
    auto t = data::DbfTable::Open(table, data::ShareMode::kShared);
    ASSERT_TRUE(t.ok()) << t.status().ToString();
    // The layout is compared position by position: first the field count, then the name, type and
    // length of each field in order.
    ASSERT_EQ((*t)->fields().size(), layout.fields.size());
    for (size_t i = 0; i < layout.fields.size(); ++i) {
      const data::DbfField& f = (*t)->fields()[i];
      EXPECT_EQ(f.name, layout.fields[i].name);
      EXPECT_EQ(f.type, layout.fields[i].type) << f.name;
      EXPECT_EQ(int(f.len), layout.fields[i].len) << f.name;
    }
    counts[layout.name] = (*t)->record_count();

    std::string cmd = Q(kDbf) + " check " + Q(table);
    // Each index of the layout is appended by host path after the table, so the tool checks the
    // table together with all of its indexes.
    for (const data::IndexDef& ix : layout.indexes) cmd += " " + Q(Host(IndexPath(ix.file)));
    ProcessRun r = Shell(cmd, dir_->File("check.err"));
    EXPECT_EQ(r.code, 0) << Show(cmd, r);
    // rfind with position 0 is a prefix test: the output must start with "OK: ".
    EXPECT_EQ(r.out.rfind("OK: ", 0), 0u) << r.out;
  }
  // ARUTOR must hold exactly the requested number of articles. Every table in the list must have
  // at least one record, while FORG and SZLAF must have none.
  EXPECT_EQ(counts["ARUTOR"], uint32_t(kArticles));
  for (const char* t :
       {"MNEM", "KOD", "PARTNER", "VONAL", "ARVALTO", "DEVIZA", "IRANYIT", "KESZLET", "BIZTOMB",
        "GKEZELO", "A_GKEZ", "JOGOK", "A_JOG", "SZOLGAL", "ARUCSOP"})
    EXPECT_GT(counts[t], 0u) << t;
  EXPECT_EQ(counts["FORG"], 0u);
  EXPECT_EQ(counts["SZLAF"], 0u);
  // CCC_KER reads the article table by its fixed name on the current drive.
  EXPECT_FALSE(Host("C:\\vkt\\adat\\arutor.dbf").empty());
}

// Article and partner names are kept in capitals, accented letters
// included, as a real installation keeps them for the name searches.
TEST_F(QnbdemoTest, NamesAreInCapitals) {
  // Code page 852 capitals written out here: Á B5, É 90, Ö 99, Ő 8A.
  const std::map<std::string, std::string> want = {
      {"ARUTOR 1 ARUNEV", "ALMA JONAT\xB5N I. OSZT\xB5LY"},
      {"ARUTOR 1 IDNEV", "APPLE JONATHAN"},
      {"PARTNER 3 PARTNEV", "\x8ARS\x90G VEGYESBOLT"},
      {"PARTNER 3 PARTNEV1", "KISS FERENC EGY\x90NI V\xB5LLALKOZ\xE0"},
      {"PARTNER 1 PARTNEV", "GY\x9AM\x99LCS\x99S KFT."},
  };
  // Keyed as "TABLE record FIELD", e.g. "PARTNER 3 PARTNEV". A key in want that was never filled
  // reads back as an empty string and fails.
  std::map<std::string, std::string> seen;
  for (const auto& [table, fields] :
       std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"ARUTOR", {"ARUNEV", "IDNEV"}}, {"PARTNER", {"PARTNEV", "PARTNEV1"}}}) {
    auto t = data::DbfTable::Open(Host(TablePath(table)), data::ShareMode::kShared);
    ASSERT_TRUE(t.ok()) << t.status().ToString();
    std::string rec;
    // Records are numbered from 1 up to record_count.
    for (uint32_t r = 1; r <= (*t)->record_count(); ++r) {
      ASSERT_TRUE((*t)->ReadRecord(r, &rec).ok());
      for (const std::string& f : fields) {
        auto v = (*t)->GetField((*t)->FieldIndex(f), rec);
        ASSERT_TRUE(v.ok());
        // Trailing padding is trimmed first. Every remaining byte must be one that Cp852Upper maps
        // to itself, and the failure message shows the whole name in UTF-8.
        std::string name = data::RTrim(v->str());
        for (unsigned char c : name)
          EXPECT_EQ(data::Cp852Upper(c), c)
              << table << " " << r << " " << f << ": " << data::Cp852ToUtf8(name);
        seen[table + " " + std::to_string(r) + " " + f] = name;
      }
    }
  }
  // Record 1 of ARUTOR must carry the first hand-made article of FixedArticles, and PARTNER
  // records 1 and 3 partners 0001 and 0003, all in capitals.
  for (const auto& [where, name] : want) EXPECT_EQ(seen[where], name) << where;
}

TEST_F(QnbdemoTest, IndexDirectoryGivesEachTableItsIndexesAsTheOpenRoutineReadsThem) {
  // The engine resolves names through the suite's drive map, as the program does.
  data::Engine engine;
  engine.SetPaths(paths_);
  // With PATH_PAR unset the directory table is "OpEn_iNd", resolved like any
  // table through PATH_DBF, its own index through PATH_NTX.
  std::string name(data::kIndexDirectoryName);
  ASSERT_TRUE(
      engine.Use(TablePath(name), "OPENIND", data::ShareMode::kShared, {IndexPath(name)}).ok());
  // Seeks key, then collects IND_FILE_N from each row while FILE_NAME equals key exactly, and
  // stops at end of file or at the first other key. The comparison is untrimmed, so key must carry
  // the field's padding, as "ARUTOR  " does below.
  auto read_rows = [&](const std::string& key) {
    std::vector<std::string> files;
    EXPECT_TRUE(engine.Seek(Value::Char(key)).ok());
    while (!engine.cur().eof()) {
      auto fn = engine.cur().Get("FILE_NAME");
      if (!fn.ok() || fn->str() != key) break;
      files.push_back(data::RTrim(engine.cur().Get("IND_FILE_N")->str()));
      EXPECT_TRUE(engine.Skip(1).ok());
    }
    return files;
  };
  // The expected index files per table, in the order IndexDirectoryRows lists them. Vector
  // equality below checks that order as well as the content.
  std::map<std::string, std::vector<std::string>> want;
  for (const data::IndexDirectoryRow& r : data::IndexDirectoryRows())
    want[r.file_name].push_back(r.ind_file_n);
  ASSERT_FALSE(want.empty());
  size_t rows = 0;
  for (const auto& [key, files] : want) {
    EXPECT_EQ(read_rows(key), files) << "\"" << key << "\"";
    // Every index file the directory names must exist under PATH_NTX.
    for (const std::string& f : files) EXPECT_FALSE(Host(IndexPath(f)).empty()) << f;
    rows += files.size();
  }
  // The rows found for all keys must add up to the table's record count, so the table holds no row
  // beyond those IndexDirectoryRows lists.
  EXPECT_EQ(engine.cur().lastrec(), rows);
  std::vector<std::string> arutor = {"ARUTOR1", "ARUTOR2", "ARUTOR3",
                                     "ARUTOR4", "ARUTOR5", "ARUTOR6"};
  // The article table's key, space-padded to eight characters, must yield the six indexes ARUTOR1
  // to ARUTOR6 in this order.
  EXPECT_EQ(read_rows("ARUTOR  "), arutor);
}

TEST_F(QnbdemoTest, MemoryFilesHoldEverySettingWithItsType) {
  struct Want {
    const char* file;
    const char* name;
    data::Type type;
  };
  using T = data::Type;
  // Each entry names a memory file, a setting it must contain and the type its value must have.
  // The loops below append the logical, numeric and character settings of qnb.mem in bulk.
  std::vector<Want> wants = {
      {"vkt", "V_USR_ID", T::kChar},           {"vkt", "V_USR_RN", T::kChar},
      {"vkt", "V_USR_NV", T::kChar},           {"vkt", "V_ALK_P0", T::kChar},
      {"zar", "Z_IDOSZAK", T::kLogical},       {"qnb_dptg.mem", "PT_NYUGTA", T::kLogical},
      {"qnb_dptg.mem", "PT_PELDANY", T::kNum}, {"qnb_dptg.mem", "PT_NEGATIV", T::kLogical},
      {"qnb_1.mem", "T_PROGRAM", T::kChar},    {"qnb", "T_PROGRAM", T::kChar},
      {"qnb", "V_ATUT_NAP", T::kNum},          {"qnb", "V_DEFRAKT", T::kChar},
      {"qnb", "V_ZELMOR", T::kLogical},        {"qnb", "V_DEVIZA", T::kLogical},
      {"qnb", "V_ATUT", T::kLogical},          {"qnb", "V_ATLAG_AR", T::kLogical},
      {"qnb", "V_ARKALK", T::kLogical},        {"qnb", "V_BETET", T::kChar},
      {"qnb", "PR_NYARFIG", T::kChar},         {"qnb", "T_ANSI_S1", T::kNum},
      {"qnb", "T_CP852_S1", T::kNum},          {"qnb", "T_PR_TYPE", T::kNum},
  };
  for (const char* l :
       {"T_PART_AR", "T_AR_VALT", "T_TOBB_AR", "T_ENG_ENG", "T_ENG_PF", "T_ENG_PF_S", "T_PART_ENG",
        "T_FIZM_ENG", "T_BLK_CP85", "T_NY_KERDE", "T_ANSI", "T_NY_DISZK", "T_PR_FFEED"})
    wants.push_back({"qnb", l, T::kLogical});
  // What the printed forms read: page lengths, the receipt printer, the seller.
  for (const char* n : {"T_ANSI_S2", "T_CP852_S2", "T_BLK_LF"})
    wants.push_back({"qnb", n, T::kNum});
  for (const char* c :
       {"V_K_E_L", "V_T_U_N", "V_VKT", "V_IRSZ", "V_CIM1", "V_CIM2", "V_BANKKOD", "V_MNB",
        "V_ADOIG", "V_ADOIG_EU", "V_TELEFON", "V_TELEFAX", "V_ATUTSZ1", "V_ATUTSZ2", "V_ATUTSZ3"})
    wants.push_back({"qnb", c, T::kChar});
  static const char* const kNum[] = {
      "T_FIZM_E1", "T_FIZM_E2", "T_FIZM_E3", "T_FIZM_E4", "T_FIZM_E5", "T_FIZM_E6", "T_FIZM_E7",
      "T_FIZM_E8", "T_FIZM_E9", "V_AFA1",    "V_AFA2",    "V_AFA3",    "V_AFA4",    "V_AFA5"};
  for (const char* n : kNum) wants.push_back({"qnb", n, T::kNum});

  std::map<std::string, std::map<std::string, Value>> files;
  for (const Want& w : wants) {
    // Each memory file is read once, on its first Want. files[w.file] on the next line creates the
    // entry even when the file yields no settings, so an empty or unreadable file is not read
    // again.
    if (!files.count(w.file))
      for (const data::MemEntry& e : Mem(w.file)) files[w.file][e.name] = e.value;
    auto it = files[w.file].find(w.name);
    // The ASSERT stops at the first missing setting, so any later missing ones are reported only
    // after this one exists.
    ASSERT_NE(it, files[w.file].end()) << w.file << " lacks " << w.name;
    EXPECT_EQ(it->second.type(), w.type) << w.file << " " << w.name;
  }
  // V_USR_ID holds the site code, which is KV here because init got no --site; the refusal test
  // passes XY and reads XY back.
  EXPECT_EQ(files["vkt"]["V_USR_ID"].str(), "KV");
  EXPECT_FALSE(files["zar"]["Z_IDOSZAK"].logical());
  EXPECT_EQ(files["qnb"]["V_DEFRAKT"].str(), "01");
  EXPECT_EQ(files["qnb"]["V_AFA1"].num(), 27);
  // V_USR_NV holds kSellerName from demo_data.h, converted to code page 852 by Cp.
  EXPECT_EQ(files["vkt"]["V_USR_NV"].str(), Cp("Tiszavirág Kereskedelmi Kft."));
  // The price watch table the setting names exists.
  EXPECT_FALSE(Host(TablePath(files["qnb"]["PR_NYARFIG"].str())).empty());
  // The menu system's files of stations 1-4.
  for (int st = 1; st <= 4; ++st) {
    // For station n, the work directory's menu_o_n.zmf must hold the line C:MENU_GEP=n ended by CR
    // LF, and C:\vkt\adat\qnb_menn.men must be at least 11 bytes long.
    std::string n = std::to_string(st);
    std::string zmf = ReadFileBytes(Host(Env("QNB_WORK") + "\\menu_o_" + n + ".zmf"));
    EXPECT_NE(zmf.find("C:MENU_GEP=" + n + "\r\n"), std::string::npos) << zmf;
    std::string men = ReadFileBytes(Host("C:\\vkt\\adat\\qnb_men" + n + ".men"));
    EXPECT_GE(men.size(), 11u) << n;
  }
}

// The online invoice report is on: its settings read, its folder there,
// every payment mode of the dictionary and every unit of the articles
// with its setting (pár and alk are reported as printed).
TEST_F(QnbdemoTest, TheReportSettingsCoverThePaymentModesAndUnits) {
  // The report settings file from the work directory, parsed the way the program parses
  // qnbnav.ini.
  const std::string ini = ReadFileBytes(Host(Env("QNB_WORK") + "\\QNBNAV.INI"));
  data::Result<nav::ReportSettings> s = nav::ParseReportSettings(ini, "qnbnav.ini");
  ASSERT_TRUE(s.ok()) << s.status().ToString();
  EXPECT_TRUE(s->reporting);
  EXPECT_EQ(s->report_folder, "C:\\vkt\\nav");
  // The folder must resolve, through the drive map, to an existing directory.
  EXPECT_TRUE(paths_->Resolve(s->report_folder, data::ResolveMode::kDirectory).ok());
  ASSERT_TRUE(s->vat_zero && s->vat_outside);
  data::Engine db;
  db.SetPaths(paths_);
  ASSERT_TRUE(db.Use(TablePath("KOD"), "KOD", data::ShareMode::kShared).ok());
  int modes = 0;
  ASSERT_TRUE(db.GoTop().ok());
  while (!db.cur().eof()) {
    // The dictionary and the stored code of each KOD row. Rows of dictionaries other than 02 and
    // 16 are only skipped.
    const std::string dict = db.cur().Get("SZOTARKOD")->str(), kod = db.cur().Get("KOD")->str();
    if (dict == "02") {
      ++modes;
      // Payment-mode codes are "000" followed by the mode, so substr(3) turns "0003" into "3".
      // Each mode must map to a nonempty payment method.
      EXPECT_NE(s->PaymentMethodOf(kod.substr(3)), "") << kod;
    }
    if (dict == "16") {
      const std::string unit = data::AllTrim(kod);
      // Unit codes are compared trimmed. pár (converted to code page 852 by Cp) and alk must map
      // to OWN, and every other unit to something else.
      const bool own = unit == Cp("pár") || unit == "alk";
      EXPECT_EQ(s->UnitOf(unit) == "OWN", own) << data::Cp852ToUtf8(unit);
    }
    ASSERT_TRUE(db.Skip(1).ok());
  }
  // Exactly six payment modes, matching the six "02" rows of DictionaryRows.
  EXPECT_EQ(modes, 6);
}

TEST_F(QnbdemoTest, OperatorsAndRightsAreScrambledWithTheMaskFile) {
  // QNB_KODOL is read as a host path directly, not through the drive map. The mask must be 256
  // bytes long, and each of its first 128 bytes must be at least 0x80.
  std::string mask = ReadFileBytes(Env("QNB_KODOL"));
  ASSERT_EQ(mask.size(), 256u);
  for (size_t i = 0; i < 128; ++i) ASSERT_GE(uint8_t(mask[i]), 0x80) << i;
  // The announced login, as the program would check it.
  EXPECT_NE(init_->out.find("operator code: 0001\n"), std::string::npos) << init_->out;
  EXPECT_NE(init_->out.find("password:      ALMA\n"), std::string::npos) << init_->out;

  data::Engine engine;
  engine.SetPaths(paths_);
  for (const char* table : {"GKEZELO", "A_GKEZ"}) {
    SCOPED_TRACE(table);
    // No plain value is stored.
    std::string bytes = ReadFileBytes(Host(TablePath(table)));
    EXPECT_EQ(bytes.find("ALMA"), std::string::npos);
    EXPECT_EQ(bytes.find(Cp("Kovács")), std::string::npos);
    // The index named after the table plus "1" is opened with it. Both tables use the same alias,
    // which CloseArea frees before the next Use.
    ASSERT_TRUE(engine
                    .Use(TablePath(table), "GKEZELO", data::ShareMode::kShared,
                         {IndexPath(std::string(table) + "1")})
                    .ok());
    // The index is built over scrambled codes, so the seek key is scrambled too; each field read
    // back is then unscrambled on its own.
    ASSERT_TRUE(engine.Seek(Value::Char(Xor(mask, "0001"))).ok());
    ASSERT_TRUE(engine.cur().found());
    // The password decodes to ALMA followed by four spaces, because the padding of the
    // eight-character value was scrambled with it. The name likewise decodes to a full 30
    // characters.
    EXPECT_EQ(Xor(mask, engine.cur().Get("JELSZO")->str()), "ALMA    ");
    EXPECT_EQ(Xor(mask, engine.cur().Get("SZINT")->str()), "5");
    EXPECT_EQ(Xor(mask, engine.cur().Get("NEV")->str()), data::PadRight(Cp("Kovács Anna"), 30));
    // A letter level and a missing code.
    ASSERT_TRUE(engine.Seek(Value::Char(Xor(mask, "0002"))).ok());
    EXPECT_EQ(Xor(mask, engine.cur().Get("SZINT")->str()), "K");
    // Code 0004 is absent from Operators, so this seek must end not found.
    ASSERT_TRUE(engine.Seek(Value::Char(Xor(mask, "0004"))).ok());
    EXPECT_FALSE(engine.cur().found());
    ASSERT_TRUE(engine.CloseArea().ok());
  }
  for (const char* table : {"JOGOK", "A_JOG"}) {
    SCOPED_TRACE(table);
    ASSERT_TRUE(engine
                    .Use(TablePath(table), "JOGOK", data::ShareMode::kShared,
                         {IndexPath(std::string(table) + "1")})
                    .ok());
    ASSERT_TRUE(engine.Seek(Value::Char(Xor(mask, "0001"))).ok());
    ASSERT_TRUE(engine.cur().found());
    // Function 0001 requires level 2 and is not exclusive. The level is stored scrambled, while
    // CSAKEZ is read as a plain logical.
    EXPECT_EQ(Xor(mask, engine.cur().Get("SZINT")->str()), "2");
    EXPECT_FALSE(engine.cur().Get("CSAKEZ")->logical());
    int exclusive = 0;
    ASSERT_TRUE(engine.GoTop().ok());
    // Counts the exclusive rows over the whole table; at least one must be set.
    while (!engine.cur().eof()) {
      exclusive += engine.cur().Get("CSAKEZ")->logical();
      ASSERT_TRUE(engine.Skip(1).ok());
    }
    EXPECT_GT(exclusive, 0);
    ASSERT_TRUE(engine.CloseArea().ok());
  }
}

TEST_F(QnbdemoTest, EnvironmentFileAndLauncher) {
  std::set<std::string> keys;
  // The file must hold exactly these nine keys, no more and no fewer.
  for (const auto& [k, v] : *env_) keys.insert(k);
  EXPECT_EQ(keys,
            (std::set<std::string>{"QNB_WORK", "QNB_DRIVES", "PATH_DBF", "PATH_NTX", "PATH_PRN",
                                   "RAM_PATH", "QNB_KODOL", "QNB_LPT1", "QNB_LPT2"}));
  EXPECT_EQ(Env("QNB_DRIVES"), "C=" + root_);
  // The printers are empty files inside the installation.
  for (const char* lpt : {"QNB_LPT1", "QNB_LPT2"}) {
    // Each printer path must lie under the installation's printer directory and name an existing
    // regular file.
    EXPECT_EQ(Env(lpt).rfind(root_ + "/printer/", 0), 0u) << lpt << "=" << Env(lpt);
    struct stat st;
    EXPECT_TRUE(::stat(Env(lpt).c_str(), &st) == 0 && S_ISREG(st.st_mode)) << lpt;
  }
  struct Dir {
    const char* key;
    const char* host;
  };
  // Each directory setting must resolve, as a directory, to the given place under root_.
  for (const Dir& d :
       {Dir{"QNB_WORK", "/vkt/work"}, Dir{"PATH_DBF", "/vkt/adat"}, Dir{"PATH_NTX", "/vkt/ntx"},
        Dir{"PATH_PRN", "/vkt/prn"}, Dir{"RAM_PATH", "/vkt/ram"}}) {
    auto h = paths_->Resolve(Env(d.key), data::ResolveMode::kDirectory);
    ASSERT_TRUE(h.ok()) << d.key << "=" << Env(d.key);
    EXPECT_EQ(*h, root_ + d.host) << d.key;
  }

  // No program yet: a clear message and exit code 127.
  std::string launcher = Q(root_ + "/qnb");
  ProcessRun missing = Shell(launcher, dir_->File("launch.err"));
  // The launcher must end with exit code 127, and stderr must name the program path it expected.
  EXPECT_EQ(missing.code, 127) << Show(launcher, missing);
  EXPECT_NE(missing.err.find("not built yet"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find(program_), std::string::npos) << missing.err;

  // A stand-in program: the launcher passes arguments, the caller's
  // environment and the installation's, and hands back the exit code.
  ::mkdir(dir_->File("bin").c_str(), 0755);
  // The script prints each argument on its own line, then the caller's STATION and QNB_KEYS, three
  // of the installation's path settings and the drive map, and exits with code 3.
  WriteFileBytes(program_,
                 "#!/bin/sh\n"
                 "for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done\n"
                 "printf 'STATION=%s QNB_KEYS=%s\\n' \"$STATION\" \"$QNB_KEYS\"\n"
                 "printf 'PATH_DBF=%s QNB_WORK=%s RAM_PATH=%s\\n' \"$PATH_DBF\" \"$QNB_WORK\" "
                 "\"$RAM_PATH\"\n"
                 "printf 'QNB_DRIVES=%s\\n' \"$QNB_DRIVES\"\n"
                 "exit 3\n");
  ::chmod(program_.c_str(), 0755);
  // Run from / with a PATH_DBF of the caller's own. The output must show the installation's
  // PATH_DBF replacing it while STATION and QNB_KEYS pass through, 'a b' must arrive as a single
  // argument, and exit code 3 must come back unchanged.
  std::string cmd = "cd / && STATION=2 QNB_KEYS=k.txt PATH_DBF=elsewhere " + launcher + " -x 'a b'";
  ProcessRun r = Shell(cmd, dir_->File("launch.err"));
  EXPECT_EQ(r.code, 3) << Show(cmd, r);
  EXPECT_EQ(r.out,
            "arg=-x\narg=a b\nSTATION=2 QNB_KEYS=k.txt\n"
            "PATH_DBF=C:\\vkt\\adat QNB_WORK=C:\\vkt\\work RAM_PATH=C:\\vkt\\ram\n"
            "QNB_DRIVES=C=" +
                root_ + "\n")
      << Show(cmd, r);
  ::unlink(program_.c_str());
}

// Without a terminal the installer writes its summary and nothing else (no
// progress bar).
TEST_F(QnbdemoTest, WithoutATerminalOnlyTheSummaryIsWritten) {
  // During init, stdin came from /dev/null and stderr went to a file. stderr must therefore be
  // empty, and stdout must begin with the summary line naming root_.
  EXPECT_EQ(init_->err, "");
  EXPECT_EQ(init_->out.rfind("Demo installation created in " + root_ + "\n", 0), 0u) << init_->out;
}

// The login stays where a person looks for it once the program's screen
// has covered the installer's summary: demo.txt opens with it, and the
// README's first screen gives the same one.
TEST_F(QnbdemoTest, DemoTxtAndTheReadmeOpenWithTheLogin) {
  // Only the first four lines are read. The second is taken as a separator and is not checked.
  std::istringstream notes(ReadFileBytes(root_ + "/demo.txt"));
  std::string title, blank, login, start;
  std::getline(notes, title);
  std::getline(notes, blank);
  std::getline(notes, login);
  std::getline(notes, start);
  EXPECT_EQ(title, "QNB demo installation");
  EXPECT_EQ(login, "Default login: operator 0001, password ALMA (typed in any case)");
  EXPECT_EQ(start, "Start: " + root_ + "/qnb   (STATION=1..4 chooses the station)");

  std::istringstream readme(ReadFileBytes(std::string(QNB_SOURCE_DIR) + "/README.md"));
  std::string first_screen;
  std::string line;
  // The first screen is taken to be the README's first 24 lines, and the login must appear there
  // in its bold Markdown form.
  for (int i = 0; i < 24 && std::getline(readme, line); ++i) first_screen += line + "\n";
  EXPECT_NE(first_screen.find("operator **0001**, password **alma**"), std::string::npos)
      << first_screen;
}

TEST_F(QnbdemoTest, AnIndependentReaderReadsTheArticleTable) {
  // Skips the test when python3 or its dbfread package is missing.
  if (RunCommand("/usr/bin/python3 -c 'import dbfread' 2>/dev/null", nullptr) != 0)
    GTEST_SKIP() << "python3 with dbfread is not installed";
  // The script opens the table with encoding cp852 and prints the record count, then the first
  // record's code, its name and its selling price with two decimals.
  std::string script =
      "import sys, dbfread\n"
      "t = dbfread.DBF(sys.argv[1], encoding='cp852')\n"
      "rows = list(t)\n"
      "print(len(rows)); print(rows[0]['ARUKOD']); print(rows[0]['ARUNEV'])\n"
      "print('%.2f' % rows[0]['FOGY_AR'])\n";
  WriteFileBytes(dir_->File("read.py"), script);
  std::string cmd =
      "/usr/bin/python3 " + Q(dir_->File("read.py")) + " " + Q(Host(TablePath("ARUTOR")));
  ProcessRun r = Shell(cmd, dir_->File("py.err"));
  EXPECT_EQ(r.code, 0) << Show(cmd, r);
  // The expected values are the first hand-made article of FixedArticles: its name in capitals and
  // its selling price of 249.
  EXPECT_EQ(r.out, std::to_string(kArticles) + "\n10100001\nALMA JONATÁN I. OSZTÁLY\n249.00\n")
      << Show(cmd, r);
}

// Refusals leave everything as it was; --force replaces an installation.
TEST(QnbdemoRefusalTest, RefusesBadArgumentsAndNonEmptyDirectoriesReplacesWithForce) {
  // A fresh directory, separate from the suite's installation. keep.txt makes the target
  // non-empty.
  TempDir dir;
  std::string target = dir.File("inst");
  ::mkdir(target.c_str(), 0755);
  WriteFileBytes(target + "/keep.txt", "mine");
  auto run = [&](const std::string& args) { return Shell(Q(kDemo) + " " + args, dir.File("err")); };
  struct Case {
    std::string args;
    int code;
    const char* message;
  };
  // Every case must exit with code 2 and write its message to stderr. --articles rejects both 5
  // and a word with the same message.
  const Case cases[] = {
      {"init " + Q(target), 2, "exists and is not empty (give --force"},
      {"init " + Q(dir.File("new")) + " --articles 5", 2, "--articles takes a number"},
      {"init " + Q(dir.File("new")) + " --articles lots", 2, "--articles takes a number"},
      {"init " + Q(dir.File("new")) + " --site " + Q("日本"), 2, "--site takes"},
      {"init " + Q(dir.File("missing/new")), 2, "does not exist"},
      {"init", 2, "init needs a directory"},
      {"frobnicate " + Q(target), 2, "unknown command"},
      {"init " + Q(target) + " --colour", 2, "unknown option --colour"},
  };
  for (const Case& c : cases) {
    ProcessRun r = run(c.args);
    EXPECT_EQ(r.code, c.code) << Show(c.args, r);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << Show(c.args, r);
  }
  // No refused run may touch the existing directory or create "new".
  EXPECT_EQ(ReadFileBytes(target + "/keep.txt"), "mine");
  EXPECT_FALSE(::access(dir.File("new").c_str(), F_OK) == 0);

  // --force with a site code and 31 articles, which is exactly the number of entries in
  // FixedArticles, must replace the installation.
  ProcessRun r = run("init " + Q(target) + " --force --site XY --articles 31");
  ASSERT_EQ(r.code, 0) << Show("--force", r);
  EXPECT_NE(r.out.find("login for functions listed in the rights table"), std::string::npos)
      << r.out;
  // The old content must be gone, and the given site code must become V_USR_ID, the first setting
  // of vkt.mem.
  EXPECT_FALSE(::access((target + "/keep.txt").c_str(), F_OK) == 0);
  data::DosPaths paths;
  ASSERT_TRUE(paths.Configure("C=" + target).ok());
  auto vkt =
      data::ReadMemFile(*paths.Resolve("C:\\vkt\\work\\vkt.mem", data::ResolveMode::kExisting));
  ASSERT_TRUE(vkt.ok()) << vkt.status().ToString();
  EXPECT_EQ(vkt->front().name, "V_USR_ID");
  EXPECT_EQ(vkt->front().value.str(), "XY");
  // Nothing is left beside the installation: no building or old directory.
  std::string listing;
  // ls -A also lists hidden entries, so the parent directory must hold only the shared stderr file
  // and the installation.
  RunCommand("ls -A " + Q(dir.path()), &listing);
  EXPECT_EQ(listing, "err\ninst\n");
}

}  // namespace
}  // namespace qnb::tools
