/*
 * Runs qnbnav's export and remake commands without a terminal. Each command checks its arguments,
 * then brings up Headless: the runtime on a console that draws nowhere and has no keys, with paths
 * from QNB_DRIVES and QNB_WORK, QNB.MEM's variables and four shared tables open. The report
 * settings then decide whether a report folder is used. Export writes the documents of an invoice
 * range into a folder and packs it with tar; remake makes one invoice's document again in the
 * report folder.
 */
#include "nav_tool/export_commands.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "data/codepage.h"
#include "data/engine.h"
#include "data/memfile.h"
#include "data/paths.h"
#include "foundation/netuse.h"
#include "foundation/routines.h"
#include "foundation/runtime.h"
#include "foundation/syslog.h"
#include "native/native.h"
#include "native/utils.h"
#include "nav/report_settings.h"
#include "nav/report_store.h"
#include "screen/clock.h"
#include "screen/console.h"
#include "screen/display.h"
#include "screen/key_script.h"
#include "stock/invoice_export.h"

// Passed to posix_spawnp, so tar runs with this process's environment, PATH included.
extern char** environ;

namespace qnb::tools {
namespace {

// Exit codes: 1 for problems, 2 for usage, 3 for setup.
constexpr int kExitProblems = 1, kExitUsage = 2, kExitSetup = 3;

// Prints on standard error and hands the code back, so callers can end with return Fail(...).
int Fail(int code, const std::string& what) {
  std::fprintf(stderr, "qnbnav: %s\n", what.c_str());
  return code;
}

// The program's end on the console: a key wanted while there are none
// (an open that asks whether to try again) ends the command instead.
struct ConsoleEnded {
  int code;
};

// The program's runtime without a terminal: a console drawing nowhere whose
// keys are an empty script, the installation's drives and work directory,
// QNB.MEM's settings, and the shared tables the documents are made of.
class Headless {
 public:
  // An error text, or nullopt when the runtime stands with its tables open.
  std::optional<std::string> Start() {
    const char* drives = std::getenv("QNB_DRIVES");
    // An unset or empty QNB_DRIVES falls back to "C=/", but the work directory has no default.
    // Start stops at the first setting that fails.
    if (data::Status s = paths_.Configure(drives && *drives ? drives : "C=/"); !s.ok())
      return "QNB_DRIVES: " + s.ToString();
    const char* work = std::getenv("QNB_WORK");
    if (!work || !*work) return std::string("QNB_WORK is not set (the work directory)");
    if (data::Status s = paths_.SetWorkDirectory(work); !s.ok()) return "QNB_WORK: " + s.ToString();
    db_.SetPaths(&paths_);
    db_.SetDeleted(true);
    screen::ConsoleOptions co;
    // Any end the console asks for, such as a prompt waiting for a key the empty script never
    // gives, becomes a ConsoleEnded exception.
    co.exit = [](int code) { throw ConsoleEnded{code}; };
    console_ = std::make_unique<screen::Console>(
        std::make_unique<screen::HeadlessDisplay>(),
        std::make_unique<screen::ScriptKeySource>(std::vector<screen::ScriptItem>{},
                                                  screen::SystemClock()),
        std::move(co));
    nat_ = std::make_unique<native::Native>(*console_);
    rt_ = std::make_unique<foundation::Runtime>(*console_, *nat_, db_);
    native::RegisterNativeRoutines();
    foundation::RegisterAllRoutines(*rt_);
    data::Result<std::string> mem = paths_.Resolve("QNB.MEM", data::ResolveMode::kExisting);
    if (!mem.ok()) return "QNB.MEM: " + mem.status().ToString();
    if (data::Status s = data::RestoreMem(*mem, &rt_->vars(), true); !s.ok())
      return "QNB.MEM: " + s.ToString();
    // A console end during an open counts as a failed open, and the first table that fails is
    // named.
    for (const char* table : {"SZLAF", "FORG", "PARTNER", "ARUTOR"}) {
      bool opened = false;
      try {
        opened = foundation::FILE_USE(*rt_, "", table, "*", false);
      } catch (const ConsoleEnded&) {
        opened = false;
      }
      if (!opened) return std::string("the table ") + table + " does not open";
    }
    return std::nullopt;
  }
  ~Headless() {
    // rt_ is set only once Start got past making the runtime, so a Start that failed on a setting
    // closes nothing.
    if (rt_) {
      // The tables were only read: a close that fails loses nothing, but
      // is said.
      if (data::Status s = db_.CloseAll(); !s.ok())
        std::fprintf(stderr, "qnbnav: closing the tables: %s\n", s.ToString().c_str());
    }
    // The runtime was built on references to the console and the native layer, so it goes first.
    rt_.reset();
    nat_.reset();
    console_.reset();
  }

  foundation::Runtime& rt() { return *rt_; }
  data::DosPaths& paths() { return paths_; }

 private:
  data::DosPaths paths_;
  data::Engine db_;
  std::unique_ptr<screen::Console> console_;
  std::unique_ptr<native::Native> nat_;
  std::unique_ptr<foundation::Runtime> rt_;
};

// The report folder of the settings; none when reporting is off.
data::Result<std::unique_ptr<nav::ReportFolder>> FolderOf(const nav::ReportSettings& settings,
                                                          data::DosPaths& paths) {
  // A null folder, not an error, when reporting is off; ExportCommand then makes every document
  // again.
  if (!settings.reporting) return std::unique_ptr<nav::ReportFolder>();
  data::Result<std::string> dir = nav::ReportFolderHost(settings, paths, false);
  if (!dir.ok()) return dir.status();
  return nav::ReportFolder::Open(*dir, false);
}

// tar -czf DIR.tar.gz -C PARENT NAME; false when tar is not there or fails.
bool Archive(const std::string& dir, std::string* archive) {
  // tar works from the parent, so the archive holds only the folder's name. "/tmp/exp" gives -C
  // /tmp exp into /tmp/exp.tar.gz; "/exp" uses "/", and a bare "exp" uses ".".
  std::string parent = ".", name = dir;
  const size_t slash = dir.rfind('/');
  if (slash != std::string::npos) {
    parent = slash == 0 ? "/" : dir.substr(0, slash);
    name = dir.substr(slash + 1);
  }
  *archive = dir + ".tar.gz";
  std::vector<std::string> argv_s = {"tar", "-czf", *archive, "-C", parent, name};
  std::vector<char*> argv;
  for (std::string& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "tar", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  // A tar that failed or was killed may leave a partial archive, which is removed.
  std::remove(archive->c_str());
  return false;
}

}  // namespace

int ExportCommand(const std::vector<std::string>& args) {
  stock::ExportRange range;
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    // Each option takes the next argument, and a repeated option keeps its last value.
    std::string* to = args[i] == "--from"    ? &range.from
                      : args[i] == "--to"    ? &range.to
                      : args[i] == "--first" ? &range.first
                      : args[i] == "--last"  ? &range.last
                      : args[i] == "--out"   ? &out
                                             : nullptr;
    // An unknown argument, an option at the end, or one with an empty value is a usage error. A
    // word beginning with "-" is named as an unknown option, anything else as unexpected.
    if (!to || i + 1 >= args.size() || args[i + 1].empty())
      return Fail(
          kExitUsage,
          (to ? args[i] + " needs a value"
              : (args[i].rfind("-", 0) == 0 ? "unknown option " : "unexpected ") + args[i]) +
              " (qnbnav export --from DATE --to DATE | --first NUMBER"
              " --last NUMBER [--out DIR])");
    *to = args[++i];
  }
  // Only the all-empty case is refused here. A half range or a malformed value comes back from
  // InvoicesInRange as an invalid argument, which maps to the usage exit.
  if (range.from.empty() && range.to.empty() && range.first.empty() && range.last.empty())
    return Fail(kExitUsage, "export needs --from DATE --to DATE or --first NUMBER --last NUMBER");
  // The folder is named from where the command was given: the runtime
  // works from the installation's work directory.
  if (out.empty()) out = stock::ExportFolderName(range);
  if (out[0] != '/') {
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return Fail(kExitSetup, "the current directory is not known");
    out = std::string(cwd) + "/" + out;
  }
  // h lives outside the try, so its destructor closes the tables on every return, the handler's
  // included.
  Headless h;
  try {
    if (auto e = h.Start()) return Fail(kExitSetup, *e);
    data::Result<nav::ReportSettings> settings = nav::ReadReportSettings(h.paths());
    if (!settings.ok()) return Fail(kExitSetup, settings.status().ToString());
    // Without a report folder (reporting off, or never switched on) every
    // document is made again.
    auto folder = FolderOf(*settings, h.paths());
    // A report folder that cannot be opened does not stop the export: the folder becomes null and
    // every document is made again.
    if (!folder.ok()) {
      std::fprintf(stderr, "qnbnav: %s: every document is made again\n",
                   folder.status().ToString().c_str());
      folder = std::unique_ptr<nav::ReportFolder>();
    }
    auto invoices = stock::InvoicesInRange(h.rt(), range);
    if (!invoices.ok())
      return Fail(
          invoices.status().kind() == data::ErrorKind::kInvalidArgument ? kExitUsage : kExitSetup,
          invoices.status().error().message);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    auto done = stock::ExportDocuments(h.rt(), *invoices, folder->get(), *settings, out);
    if (!done.ok()) return Fail(kExitProblems, "export refused: " + done.status().error().message);
    int again = 0;
    // Documents not made again came from the report folder, so the two counts add up to the total.
    for (const stock::ExportedDocument& e : *done) again += e.source == stock::kSourceMadeAgain;
    std::printf("%zu document(s) in %s (%zu from the report folder, %d made again), index %s/%s\n",
                done->size(), out.c_str(), done->size() - size_t(again), again, out.c_str(),
                stock::kExportIndexFile);
    std::string archive;
    // A missing or failing tar only leaves out the archive line; the export still succeeds.
    if (Archive(out, &archive)) std::printf("archive %s\n", archive.c_str());
    foundation::SysLogUtf8(LOG_NOTICE, "export of " + std::to_string(done->size()) +
                                           " invoice document(s) into " + out);
    return 0;
  } catch (const ConsoleEnded&) {
    // A console end anywhere in the command is reported as unreadable tables, with the setup exit.
    return Fail(kExitSetup, "the installation's tables could not be read");
  }
}

int RemakeCommand(const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0].rfind("-", 0) == 0)
    return Fail(kExitUsage, "remake takes one invoice number (qnbnav remake 01-03000042)");
  Headless h;
  try {
    if (auto e = h.Start()) return Fail(kExitSetup, *e);
    data::Result<nav::ReportSettings> settings = nav::ReadReportSettings(h.paths());
    if (!settings.ok()) return Fail(kExitSetup, settings.status().ToString());
    if (!settings->reporting)
      return Fail(kExitSetup, std::string("reporting is off in ") + nav::kReportSettingsFile);
    auto folder = FolderOf(*settings, h.paths());
    if (!folder.ok()) return Fail(kExitSetup, folder.status().ToString());
    if (!*folder) return Fail(kExitSetup, "the report folder is missing");
    auto r = stock::RemakeDocument(h.rt(), **folder, *settings, args[0]);
    if (!r.ok()) return Fail(kExitProblems, r.status().error().message);
    // A document remade with no change is a problem, exit 1.
    if (*r == stock::Remade::kUnchanged)
      return Fail(kExitProblems,
                  "the document is unchanged; a refused document is never sent unchanged");
    // The folder is closed before success is reported, and a failed close gives the setup exit.
    if (data::Status closed = (*folder)->Close(); !closed.ok())
      return Fail(kExitSetup, "closing the report folder: " + closed.ToString());
    foundation::SysLogUtf8(LOG_NOTICE, "invoice " + args[0] + ": its document was made again");
    std::printf("invoice %s: the document was made again; it waits to be sent\n", args[0].c_str());
    return 0;
  } catch (const ConsoleEnded&) {
    return Fail(kExitSetup, "the installation's tables could not be read");
  }
}

}  // namespace qnb::tools
