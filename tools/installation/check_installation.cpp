/*
 * Checks an installation of the DOS program described by a KEY=VALUE settings file and returns an
 * exit code of 0, 1 or 2. CheckInstallation validates the arguments, reads the settings with
 * ReadSettings and hands them to a Checker. Checker::Run first sets up the DOS drive mapping and
 * the work directory, then runs the directory, lock, table, memory-file, reporting and mask checks
 * in that order. Each check adds lines to one shared problem list through Problem, which also
 * prints each line as it comes. Finish turns that list into the summary and the exit code.
 * PlaceAsTheProgram picks the directory for a bare DOS file name from stem variables such as
 * PATH_DBF.
 */
#include "installation/check_installation.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/catalog.h"
#include "data/check.h"
#include "data/codepage.h"
#include "data/dbf.h"
#include "data/file_system.h"
#include "data/memfile.h"
#include "data/paths.h"
#include "data/status.h"
#include "data/value.h"
#include "installation/lock_probe.h"
#include "installation/mount_options.h"
#include "native/kodol.h"
#include "nav/report_settings.h"
#include "progress.h"

namespace qnb::tools {
namespace {

namespace fs = std::filesystem;

// Exit codes: 0 when Checker found nothing, 1 when it reported problems, 2 for a usage error or an
// unreadable settings file.
constexpr int kExitOk = 0;
constexpr int kExitProblems = 1;
constexpr int kExitFailure = 2;

using Settings = std::map<std::string, std::string>;

// Reads KEY=VALUE lines. A line without "=" or with an empty key is an
// error naming its line.
data::Result<Settings> ReadSettings(const std::string& path) {
  // Binary mode keeps any trailing CR, which is dropped below so CRLF files parse the same as LF
  // files.
  std::ifstream in(path, std::ios::binary);
  if (!in) return data::MakeError(data::ErrorKind::kNotFound, "cannot read the settings file", path);
  Settings out;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A line that held only "\r" is empty by now and is skipped like a blank line.
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0)
      return data::MakeError(data::ErrorKind::kInvalidArgument,
                             "line " + std::to_string(number) + " is not KEY=VALUE", path);
    // A repeated key keeps its last value. Only the first "=" splits, so "A=b=c" gives key "A" and
    // value "b=c". Neither side is trimmed.
    out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  // End of file sets only eof/fail, so only a real stream error makes the read fail.
  if (in.bad()) return data::MakeError(data::ErrorKind::kIo, "read error", path);
  return out;
}

// A missing key reads as an empty string, and callers treat that the same as an unset key.
std::string Get(const Settings& s, const std::string& key) {
  auto it = s.find(key);
  return it == s.end() ? std::string() : it->second;
}

// A DOS-side value of the settings file (UTF-8) in code page 852.
std::string Dos(const Settings& s, const std::string& key) {
  return data::AllTrim(data::Cp(Get(s, key)));
}

}  // namespace

std::string PlaceAsTheProgram(const std::map<std::string, std::string>& settings,
                              std::string_view name, const std::string& stem,
                              std::string_view ext) {
  std::string file = data::AllTrim(name);
  std::string result = file;
  // A name with a drive, backslash or slash is used as given. Otherwise stem, stem_1 … stem_9 are
  // each tried as "DIR;BOUND", and every one that applies overrides the one before, so the last
  // match wins. Example: PATH_DBF=C:\DATA and PATH_DBF_1=D:\ARCH;M. For "kod", "KOD" sorts below
  // "M", so _1 is skipped and the result is C:\DATA\KOD.DBF.
  if (file.find_first_of(":\\/") == std::string::npos) {
    std::string upper_file = data::AsciiUpper(file);
    for (int i = 0; i <= 9; ++i) {
      std::string var = stem + (i > 0 ? "_" + std::to_string(i) : std::string());
      std::string value = Dos(settings, var);
      if (value.empty()) continue;
      size_t semi = value.find(';');
      std::string dir = data::AllTrim(value.substr(0, semi));
      std::string bound =
          semi == std::string::npos ? std::string() : data::AllTrim(value.substr(semi + 1));
      // A name that sorts below the bound skips this variable. A variable with no bound always
      // applies.
      if (!bound.empty() && data::TextCompare(upper_file, data::AsciiUpper(bound), false) < 0)
        continue;
      if (dir.empty()) continue;
      // A separator is added unless the directory already ends in ':' or '\', so "C:" gives the
      // drive-relative "C:KOD".
      if (dir.back() != ':' && dir.back() != '\\') dir += '\\';
      result = dir + file;
    }
  }
  // The extension is added only when there is no dot anywhere in the result. A dot in a directory
  // part, as in "C:\A.B\KOD", also suppresses it.
  if (result.find('.') == std::string::npos) result += ext;
  return data::AsciiUpper(result);
}

namespace {

class Checker {
 public:
  explicit Checker(const Settings& settings) : settings_(settings) {}

  // The order matters because every later step resolves through paths_, which SetUpDrives
  // configures. A bad drive mapping stops the run at once. A bad work directory only clears
  // work_ok_, which makes the memory-file and reporting checks skip themselves.
  int Run() {
    if (!SetUpDrives()) return Finish();
    CheckDirectories();
    CheckLocks();
    CheckTables();
    CheckMemoryFiles();
    CheckReporting();
    CheckMask();
    return Finish();
  }

 private:
  void Problem(const std::string& line) {
    // Clearing first keeps the problem line from being printed over a partly drawn progress bar.
    progress_.Clear();
    problems_.push_back(line);
    std::printf("%s\n", line.c_str());
  }
  void Problem(const data::Error& e) { Problem(e.ToString()); }

  int Finish() {
    progress_.Clear();
    // The summary with counts appears only when no problem was recorded at all.
    if (problems_.empty()) {
      std::printf("OK: %d tables, %d indexes, %d memory files, the mask, the locks of %d "
                  "director%s\n",
                  tables_, indexes_, memfiles_, lock_dirs_, lock_dirs_ == 1 ? "y" : "ies");
      return kExitOk;
    }
    std::fprintf(stderr, "qnbdbf: %zu problem%s in the installation\n", problems_.size(),
                 problems_.size() == 1 ? "" : "s");
    return kExitProblems;
  }

  bool SetUpDrives() {
    std::string drives = data::AllTrim(Get(settings_, "QNB_DRIVES"));
    // An empty QNB_DRIVES falls back to the mapping "C=/".
    data::Status s = paths_.Configure(drives.empty() ? "C=/" : drives);
    if (!s.ok()) {
      Problem("QNB_DRIVES: " + s.ToString());
      return false;
    }
    std::string work = Dos(settings_, "QNB_WORK");
    if (work.empty()) {
      Problem("QNB_WORK is not set (the work directory)");
      // Returning true lets the remaining checks run. work_ok_ stays false.
      return true;
    }
    s = paths_.SetWorkDirectory(work);
    if (!s.ok()) Problem("QNB_WORK: " + s.ToString());
    else work_ok_ = true;
    return true;
  }

  void CheckDirectories() {
    for (const char* var : {"PATH_PRN", "RAM_PATH"}) {
      std::string value = Dos(settings_, var);
      // Only the part before ';' names the directory. An unset variable is skipped, and a set one
      // must resolve as a directory.
      std::string dir = data::AllTrim(value.substr(0, value.find(';')));
      if (dir.empty()) continue;
      auto r = paths_.Resolve(dir, data::ResolveMode::kDirectory);
      if (!r.ok()) Problem(std::string(var) + ": " + r.status().ToString());
    }
  }

  // The directories of the tables and indexes (PATH_DBF, PATH_NTX and
  // their _1 ... _9; the work directory when none is set), each once: a
  // lock another process holds there must keep this one out, and the mount
  // they lie on must pass locks to the server. A directory that does not
  // resolve is left to the tables' check, which names what is missing.
  void CheckLocks() {
    std::vector<std::pair<std::string, std::string>> dirs;  // label, DOS directory
    for (const char* stem : {"PATH_DBF", "PATH_NTX"})
      for (int i = 0; i <= 9; ++i) {
        const std::string var = stem + (i > 0 ? "_" + std::to_string(i) : std::string());
        std::string value = Dos(settings_, var);
        std::string dir = data::AllTrim(value.substr(0, value.find(';')));
        if (!dir.empty()) dirs.emplace_back(var, dir);
      }
    // This fallback applies only when none of the twenty variables is set and the work directory
    // was accepted.
    if (dirs.empty() && work_ok_) dirs.emplace_back("QNB_WORK", Dos(settings_, "QNB_WORK"));
    const std::string mountinfo = ReadMountInfo();
    std::vector<std::string> seen;
    for (const auto& [var, dir] : dirs) {
      auto host = paths_.Resolve(dir, data::ResolveMode::kDirectory);
      if (!host.ok()) continue;
      std::string real;
      // When RealPath fails, the resolved host path itself is used. Deduplicating on the real path
      // means two variables or symlinks that reach the same directory are probed once and counted
      // once in lock_dirs_.
      if (data::FileSystem::Process().RealPath(*host, &real) != 0) real = *host;
      if (std::find(seen.begin(), seen.end(), real) != seen.end()) continue;
      seen.push_back(real);
      ++lock_dirs_;
      for (const std::string& p : ProbeLocks(*host, var + ": " + *host)) Problem(p);
      // Mount options are checked only when the directory's mount is found in the table. An empty
      // table leaves them unchecked.
      if (auto mount = MountOf(mountinfo, real))
        for (const std::string& p : MountOptionProblems(*mount)) Problem(var + ": " + p);
    }
  }

  // The mount table as the kernel shows it to this process; empty when it
  // cannot be read (no /proc), which leaves the mount options unchecked.
  static std::string ReadMountInfo() {
    std::ifstream in("/proc/self/mountinfo", std::ios::binary);
    std::string text, line;
    while (std::getline(in, line)) text += line + "\n";
    return text;
  }

  std::string Place(std::string_view name, const std::string& stem, std::string_view ext) const {
    return PlaceAsTheProgram(settings_, name, stem, ext);
  }

  // The host path of the DOS name `dos`, or a problem naming `what`.
  std::optional<std::string> Existing(const std::string& dos, const std::string& what) {
    auto r = paths_.Resolve(dos, data::ResolveMode::kExisting);
    if (r.ok()) return *r;
    // The DOS name is converted from CP852 so that the message prints as UTF-8.
    Problem(what + " " + data::Cp852ToUtf8(dos) + " is missing (" + r.status().error().message +
            ")");
    return std::nullopt;
  }

  void CheckOne(const std::string& table, const std::vector<std::string>& indexes) {
    ++tables_;
    // The counts grow even when the check below fails, so the summary counts what was attempted.
    indexes_ += int(indexes.size());
    data::CheckReport report;
    const std::string label = "checking " + fs::path(table).filename().string();
    data::Status s = data::CheckTableAndIndexes(
        table, indexes, &report,
        [&](uint64_t done, uint64_t all) { progress_.Show(label, done, all); });
    progress_.Clear();
    if (!s.ok()) Problem(table + ": " + s.ToString());
    for (const std::string& p : report.problems) Problem(table + ": " + p);
  }

  void CheckTables() {
    std::string par = Get(settings_, "PATH_PAR");
    if (par.find('*') != std::string::npos) {
      Problem("PATH_PAR holds \"*\" (an index directory table per data directory), which "
              "check-installation does not follow; check those tables with qnbdbf check");
      return;
    }
    const std::string opind =
        data::AllTrim(par).empty() ? std::string(data::kIndexDirectoryName) : "x______D";
    auto dir_table = Existing(Place(opind, "PATH_DBF", ".dbf"), "the index directory table");
    auto dir_index = Existing(Place(opind, "PATH_NTX", ".ntx"), "the index directory's index");
    // Both lookups run first so that both missing files get reported. A missing index still lets
    // the table be checked without it.
    if (!dir_table) return;
    std::vector<std::string> own;
    if (dir_index) own.push_back(*dir_index);
    CheckOne(*dir_table, own);

    // The rows in the table's order, grouped by table.
    auto opened = data::DbfTable::Open(*dir_table, data::ShareMode::kShared);
    if (!opened.ok()) return;  // the check above has said why
    data::DbfTable& t = **opened;
    int file_field = t.FieldIndex("FILE_NAME"), ind_field = t.FieldIndex("IND_FILE_N");
    if (file_field < 0 || ind_field < 0) {
      Problem(*dir_table + ": the index directory table has no FILE_NAME or IND_FILE_N field");
      return;
    }
    std::vector<std::string> order;
    std::map<std::string, std::vector<std::string>> listed;
    std::string rec;
    // Record numbers start at 1. A read failure stops the scan, because later records cannot be
    // trusted.
    for (uint32_t recno = 1; recno <= t.record_count(); ++recno) {
      data::Status s = t.ReadRecord(recno, &rec);
      if (!s.ok()) {
        Problem(*dir_table + ": record " + std::to_string(recno) + ": " + s.ToString());
        return;
      }
      if (data::DbfTable::IsDeletedFlag(rec)) continue;
      auto file = t.GetField(file_field, rec);
      auto ind = t.GetField(ind_field, rec);
      // An unreadable field is reported, but the scan goes on with the next record.
      if (!file.ok() || !ind.ok()) {
        Problem(*dir_table + ": record " + std::to_string(recno) + " cannot be read");
        continue;
      }
      std::string name = data::AsciiUpper(data::AllTrim(file->str()));
      if (name.empty()) continue;
      // Names are upper-cased, so rows that differ only in case merge into one table. order keeps
      // each table at its first appearance.
      if (!listed.count(name)) order.push_back(name);
      std::string index = data::AllTrim(ind->str());
      if (!index.empty()) listed[name].push_back(index);
    }
    for (const std::string& name : order) {
      auto table = Existing(Place(name, "PATH_DBF", ".dbf"), "table");
      std::vector<std::string> hosts;
      for (const std::string& ix : listed[name]) {
        auto host = Existing(Place(ix, "PATH_NTX", ".ntx"), "index");
        if (host) hosts.push_back(*host);
      }
      // A missing table is already reported and is not checked. A present table is checked with
      // whichever of its indexes exist.
      if (table) CheckOne(*table, hosts);
    }
  }

  void CheckMemFile(const std::string& host) {
    // The file is counted even when reading it fails.
    ++memfiles_;
    auto r = data::ReadMemFile(host);
    if (!r.ok()) Problem(r.status().error());
  }

  void CheckMemoryFiles() {
    if (!work_ok_) return;
    // These three bare names are required and resolved through paths_. Each missing one is a
    // problem.
    for (const char* name : {"VKT.MEM", "ZAR.MEM", "QNB.MEM"}) {
      auto host = Existing(name, "memory file");
      if (host) CheckMemFile(*host);
    }
    auto work = paths_.Resolve(Dos(settings_, "QNB_WORK"), data::ResolveMode::kDirectory);
    if (!work.ok()) return;
    std::vector<std::string> optional;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(*work, ec)) {
      std::string n = data::AsciiUpper(e.path().filename().string());
      // A station file is exactly nine characters: "QNB_", one character, then ".MEM", e.g.
      // "QNB_7.MEM". These files are optional, since only entries actually listed are checked. A
      // directory that cannot be listed sets ec and yields no entries.
      bool station = n.size() == 9 && n.rfind("QNB_", 0) == 0 && n.substr(5) == ".MEM";
      if (n == "QNB_DPTG.MEM" || station) optional.push_back(e.path().string());
    }
    // Sorting gives a stable check order whatever order the directory listing returns.
    std::sort(optional.begin(), optional.end());
    for (const std::string& host : optional) CheckMemFile(host);
  }

  // The online invoice report's settings (qnbnav.ini of the work
  // directory, when there is one), checked as the program checks them at
  // its start: with the site's tax number and VAT rates of QNB.MEM and the
  // payment modes of KOD (a missing report folder is made).
  void CheckReporting() {
    if (!work_ok_) return;
    auto settings = nav::ReadReportSettings(paths_);
    if (!settings.ok()) {
      Problem(settings.status().error().message);
      return;
    }
    // When reporting is off, the settings are not checked any further.
    if (!settings->reporting) return;
    nav::SiteFacts site;
    auto qnb = paths_.Resolve("QNB.MEM", data::ResolveMode::kExisting);
    if (!qnb.ok()) return;  // reported with the memory files
    auto mem = data::ReadMemFile(*qnb);
    if (!mem.ok()) return;
    for (const data::MemEntry& e : *mem) {
      const std::string name = data::AsciiUpper(e.name);
      // V_ADOIG must be character-typed. V_AFA1 … V_AFA5 must be numeric and fill vat_rates[0] …
      // vat_rates[4]. Entries of the wrong type are ignored.
      if (name == "V_ADOIG" && e.value.is_char()) site.tax_number = e.value.str();
      for (int i = 0; i < 5; ++i)
        if (name == "V_AFA" + std::to_string(i + 1) && e.value.is_num())
          site.vat_rates[i] = e.value.num();
    }
    auto kod = paths_.Resolve(Place("KOD", "PATH_DBF", ".dbf"), data::ResolveMode::kExisting);
    if (!kod.ok()) return;  // reported with the tables
    auto table = data::DbfTable::Open(*kod, data::ShareMode::kShared);
    if (!table.ok()) return;
    const int dict = (*table)->FieldIndex("SZOTARKOD"), code = (*table)->FieldIndex("KOD");
    std::string rec;
    // When either field is missing, the loop condition fails at once, so no payment code is
    // collected.
    for (uint32_t r = 1; dict >= 0 && code >= 0 && r <= (*table)->record_count(); ++r) {
      if (!(*table)->ReadRecord(r, &rec).ok() || data::DbfTable::IsDeletedFlag(rec)) continue;
      auto d = (*table)->GetField(dict, rec);
      auto k = (*table)->GetField(code, rec);
      // Only dictionary "02" rows whose code is four characters starting "000" count. The mode is
      // the fourth character, e.g. "0003" gives "3", and a blank mode is skipped.
      if (!d.ok() || !k.ok() || d->str() != "02" || k->str().size() != 4 ||
          k->str().rfind("000", 0) != 0)
        continue;
      // Mode 1 is refused by the invoice header: no invoice has it.
      const std::string mode = k->str().substr(3);
      if (mode != "1" && mode != " ") site.payment_codes.push_back(mode);
    }
    // The report settings are checked against the collected site facts, and each problem found is
    // added to the list.
    for (const std::string& p : nav::CheckReportSettings(*settings, site, paths_)) Problem(p);
  }

  void CheckMask() {
    // The mask path comes from the settings file, not from the process environment.
    std::string path = data::AllTrim(Get(settings_, native::kKodolEnvVar));
    if (path.empty()) {
      Problem("QNB_KODOL is not set (it names the 256-byte KODOL mask file)");
      return;
    }
    auto mask = native::KodolMask::Load(path);
    if (!mask.ok()) Problem("QNB_KODOL: " + mask.status().ToString());
  }

  const Settings& settings_;
  data::DosPaths paths_;
  ProgressBar progress_;
  std::vector<std::string> problems_;
  bool work_ok_ = false;
  int tables_ = 0, indexes_ = 0, memfiles_ = 0, lock_dirs_ = 0;
};

}  // namespace

int CheckInstallation(const std::vector<std::string>& args, const char* usage) {
  // Prints the message, then the usage text, and returns the failure code.
  auto usage_error = [&](const std::string& message) {
    std::fprintf(stderr, "qnbdbf: %s\n%s", message.c_str(), usage);
    return kExitFailure;
  };
  for (const std::string& a : args)
    if (a.rfind("--", 0) == 0) return usage_error("unknown option " + a);
  if (args.size() != 1) return usage_error("check-installation takes ENVFILE");
  auto settings = ReadSettings(args[0]);
  if (!settings.ok()) {
    std::fprintf(stderr, "qnbdbf: %s\n", settings.status().ToString().c_str());
    return kExitFailure;
  }
  // A Checker holds a reference to the settings, which stay alive until Run returns.
  return Checker(*settings).Run();
}

}  // namespace qnb::tools
