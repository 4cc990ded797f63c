// qnbnav: the online invoice report's sender and its administrator's tool.
//
//   qnbnav [--env FILE] send [--ca-file FILE] [--timeout SECONDS] [--pause-ms MS]
//                            [--unlisted-wait SECONDS]
//   qnbnav [--env FILE] status [NUMBER]
//   qnbnav [--env FILE] check
//
// It works on the installation named by the environment the program runs
// with (QNB_DRIVES, QNB_WORK), or by the launcher's qnb.env given with
// --env (its KEY=VALUE lines, read as the launcher reads them): qnbnav.ini of the
// work directory gives the report folder, the endpoint and the credentials
// file; QNB.MEM the site's tax number. Exit codes: 0 done; 1 the run met
// problems (check: problems found; send: the run stopped before its end);
// 2 wrong use; 3 the installation or its settings cannot be used; 4 another
// sender works on the folder.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "data/codepage.h"
#include "data/file_system.h"
#include "data/memfile.h"
#include "data/paths.h"
#include "data/value.h"
#include "foundation/syslog.h"
#include "nav/authority.h"
#include "nav/credentials.h"
#include "nav/report_settings.h"
#include "nav/report_store.h"
#include "nav/schema.h"
#include "nav/sender.h"
#include "nav/transport.h"
#include "nav_tool/export_commands.h"
#include "version.h"

namespace qnb::tools {
namespace {

// Exit codes as listed in the header; success is returned as a literal 0.
constexpr int kExitProblems = 1, kExitUsage = 2, kExitSetup = 3, kExitBusy = 4;

// One function serves both help and errors: --help prints to stdout and gets 0, and every error
// path prints to stderr and gets kExitUsage.
int Usage(FILE* to) {
  std::fprintf(to,
               "usage: qnbnav [--env FILE] send [--ca-file FILE] [--timeout SECONDS]\n"
               "                                [--pause-ms MS] [--unlisted-wait SECONDS]\n"
               "       qnbnav [--env FILE] status [NUMBER]\n"
               "       qnbnav [--env FILE] check\n"
               "       qnbnav [--env FILE] export (--from DATE --to DATE | --first N --last N) [--out DIR]\n"
               "       qnbnav [--env FILE] remake NUMBER\n"
               "       qnbnav --help | --version\n"
               "The installation comes from the environment (QNB_DRIVES, QNB_WORK), or from\n"
               "the installation's qnb.env given with --env. See qnbnav(1).\n");
  return to == stdout ? 0 : kExitUsage;
}

// Prints the specific complaint first, then the whole usage text on stderr, so the caller returns
// exit code 2.
int UsageError(const std::string& what) {
  std::fprintf(stderr, "qnbnav: %s\n", what.c_str());
  return Usage(stderr);
}

// Setup failures print only the reason, with no usage text, and map to exit code 3.
int SetupError(const std::string& what) {
  std::fprintf(stderr, "qnbnav: %s\n", what.c_str());
  return kExitSetup;
}

// The KEY=VALUE lines of a launcher's settings file into the environment,
// taken as they stand (no quoting: DOS paths keep their backslashes).
std::optional<std::string> LoadEnvFile(const std::string& path) {
  // If the file cannot be opened, the error carries the system's reason and no variable is set.
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return "cannot read " + path + ": " + std::strerror(errno);
  char buf[4096];
  int n = 0;
  std::optional<std::string> error;
  while (std::fgets(buf, sizeof buf, f)) {
    ++n;
    std::string line = buf;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // Blank lines and lines starting with '#' are skipped but still counted, so the line number in
    // an error matches the file.
    if (line.empty() || line[0] == '#') continue;
    // The text is split at the first '=' only, so a value may itself contain '='. setenv with
    // overwrite 1 lets the file's value replace one already in the environment.
    size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) {
      error = path + " line " + std::to_string(n) + ": not a KEY=VALUE line";
      break;
    }
    ::setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
  }
  std::fclose(f);
  return error;
}

// Report rows keep their texts in code page 852, and every such text printed to the terminal goes
// through this conversion.
std::string Utf8(std::string_view cp852) { return data::Cp852ToUtf8(cp852); }

// OpenInstallation fills these in order: the paths first, then the settings read through them,
// then the folder resolved from both.
struct Installation {
  data::DosPaths paths;
  nav::ReportSettings settings;
  std::string folder;  // host path of the report folder
};

// The installation's settings and report folder; an error text on failure.
std::optional<std::string> OpenInstallation(Installation* inst) {
  // When QNB_DRIVES is unset or empty, the drive map defaults to "C=/", which maps drive C to the
  // host root.
  const char* drives = std::getenv("QNB_DRIVES");
  if (data::Status s = inst->paths.Configure(drives && *drives ? drives : "C=/"); !s.ok())
    return "QNB_DRIVES: " + s.ToString();
  const char* work = std::getenv("QNB_WORK");
  // The work directory has no default, so an empty QNB_WORK is refused the same way as an unset
  // one.
  if (!work || !*work) return std::string("QNB_WORK is not set (the work directory)");
  if (data::Status s = inst->paths.SetWorkDirectory(work); !s.ok())
    return "QNB_WORK: " + s.ToString();
  // The settings are read through the paths just configured, so the drive map and the work
  // directory must be set before this call.
  data::Result<nav::ReportSettings> settings = nav::ReadReportSettings(inst->paths);
  if (!settings.ok()) return settings.status().ToString();
  inst->settings = std::move(*settings);
  // A switched-off installation counts as a setup error, so no command goes on to open the report
  // folder.
  if (!inst->settings.reporting)
    return std::string("reporting is off in ") + nav::kReportSettingsFile +
           " (reporting = on switches it on)";
  // The folder named in the settings is mapped through the drive map to the host path used by
  // every later file operation.
  data::Result<std::string> folder = nav::ReportFolderHost(inst->settings, inst->paths, false);
  if (!folder.ok()) return folder.status().ToString();
  inst->folder = *folder;
  // No value means success; callers read an engaged optional as "there is an error".
  return std::nullopt;
}

// The site's tax number from QNB.MEM.
data::Result<nav::TaxNumber> SiteTaxNumber(const data::DosPaths& paths) {
  // QNB.MEM must already exist; its location is resolved through the drive map and the work
  // directory.
  data::Result<std::string> mem = paths.Resolve("QNB.MEM", data::ResolveMode::kExisting);
  if (!mem.ok()) return mem.status();
  data::Result<std::vector<data::MemEntry>> entries = data::ReadMemFile(*mem);
  if (!entries.ok()) return entries.status();
  // Names are compared upper-cased, so a lower-case v_adoig also matches. The first match wins,
  // and its parse result, error or not, is returned as it is.
  for (const data::MemEntry& e : *entries)
    if (data::AsciiUpper(e.name) == "V_ADOIG") return nav::ParseTaxNumber(e.value.str());
  return data::MakeError(data::ErrorKind::kNotFound, "QNB.MEM has no V_ADOIG (the tax number)");
}

nav::SoftwareInfo Software() {
  nav::SoftwareInfo s;
  s.id = "HU00000000-QNB-001";
  s.name = "qnb";
  // The release without the build's git description (15 characters at most).
  std::string version = qnb::Version();
  // find returns npos when there is no space, so min caps the length at 15 either way. A release
  // text followed by a space and a build description keeps only the part before the space.
  s.main_version = version.substr(0, std::min<size_t>(version.find(' '), 15));
  s.dev_name = "QNB";
  s.dev_contact = "qnb-admin@example.org";
  return s;
}

// "https://host[:port][/invoiceService/v3]" -> "https://host[:port]".
std::string BaseUrl(std::string endpoint) {
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
  const std::string path = "/invoiceService/v3";
  if (endpoint.size() >= path.size() &&
      endpoint.compare(endpoint.size() - path.size(), path.size(), path) == 0)
    endpoint.resize(endpoint.size() - path.size());
  return endpoint;
}

// A whole number 0 .. 60000 (the sender's pauses in milliseconds, its wait
// for an unlisted request in seconds).
std::optional<int> PauseMs(const std::string& text) {
  // Digits only and at most five of them, so atoi cannot overflow and signs or spaces are refused.
  // "60001" passes this length test and is refused by the bound below.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  int ms = std::atoi(text.c_str());
  if (ms > 60000) return std::nullopt;
  return ms;
}

int Send(const std::vector<std::string>& args) {
  nav::CurlOptions curl;
  // -1 means "not given", which leaves the sender's own defaults in force.
  int pause_ms = -1, unlisted_wait_s = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    // An option given as the last argument, without its value, falls through to the final branch
    // and is reported as unknown.
    if (args[i] == "--pause-ms" && i + 1 < args.size()) {
      std::optional<int> ms = PauseMs(args[++i]);
      if (!ms) return UsageError("--pause-ms takes milliseconds, 0 to 60000: " + args[i]);
      pause_ms = *ms;
    } else if (args[i] == "--unlisted-wait" && i + 1 < args.size()) {
      // This reuses the 0..60000 parser and then narrows the range to an hour, so "4000" passes
      // PauseMs and is refused here.
      std::optional<int> seconds = PauseMs(args[++i]);
      if (!seconds || *seconds > 3600)
        return UsageError("--unlisted-wait takes seconds, 0 to 3600: " + args[i]);
      unlisted_wait_s = *seconds;
    } else if (args[i] == "--ca-file" && i + 1 < args.size()) {
      curl.ca_file = args[++i];
    } else if (args[i] == "--timeout" && i + 1 < args.size()) {
      char* end = nullptr;
      double seconds = std::strtod(args[i + 1].c_str(), &end);
      // The whole text must be a number, so "10s" leaves end on 's' and is refused. For example,
      // "2.5" becomes a total timeout of 2500 ms.
      if (!end || *end || seconds <= 0 || seconds > 600)
        return UsageError("--timeout takes seconds, 0 to 600: " + args[i + 1]);
      curl.total_timeout_ms = long(seconds * 1000);
      // The connect timeout is lowered to the total when the total is shorter, so connecting
      // cannot outlast the whole request.
      curl.connect_timeout_ms = std::min(curl.connect_timeout_ms, curl.total_timeout_ms);
      // Skips over the value, which was read at i + 1 rather than taken with ++i like the other
      // options.
      ++i;
    } else {
      return UsageError((args[i].rfind("-", 0) == 0 ? "unknown option " : "unexpected ") +
                        args[i]);
    }
  }
  Installation inst;
  if (auto e = OpenInstallation(&inst)) return SetupError(*e);
  if (inst.settings.endpoint.rfind("https://", 0) != 0)
    return SetupError(std::string(nav::kReportSettingsFile) +
                      ": endpoint must be an https:// address of the interface");
  data::Result<nav::TaxNumber> tax = SiteTaxNumber(inst.paths);
  if (!tax.ok()) return SetupError(tax.status().ToString());
  // Credentials are chosen by the site's taxpayer id, so the tax number must be read first.
  data::Result<nav::Credentials> user =
      nav::ReadCredentials(inst.settings.credentials, tax->taxpayer_id);
  if (!user.ok()) return SetupError(user.status().ToString());

  // The lock keeps a second sender off the folder. A busy lock gives exit 4 and any other lock
  // failure gives exit 3. The lock object lives until Send returns, so it covers both sending and
  // closing. All configuration checks come before this point.
  auto lock = nav::SenderLock::Take(inst.folder);
  if (!lock.ok()) {
    std::fprintf(stderr, "qnbnav: %s\n", lock.status().ToString().c_str());
    return lock.status().kind() == data::ErrorKind::kLockBusy ? kExitBusy : kExitSetup;
  }
  auto folder = nav::ReportFolder::Open(inst.folder, false);
  if (!folder.ok()) return SetupError(folder.status().ToString());

  nav::CurlTransport transport(BaseUrl(inst.settings.endpoint), curl);
  // The credentials are moved into the authority and are not used again here.
  nav::InterfaceAuthority authority(transport, std::move(*user), Software());
  nav::SenderOptions options;
  // A single --pause-ms value sets both the first pause and the polling pause.
  if (pause_ms >= 0) options.first_pause_ms = options.poll_pause_ms = pause_ms;
  if (unlisted_wait_s >= 0) options.unlisted_wait_s = unlisted_wait_s;
  // Each log line of the sender goes to syslog and to standard output.
  options.log = [](const std::string& line) {
    foundation::SysLogUtf8(LOG_NOTICE, line);
    std::printf("%s\n", line.c_str());
  };
  // An error result means the run could not be carried out. A run that started and then halted
  // comes back ok, with stopped set.
  data::Result<nav::SendSummary> sum = nav::SendWaiting(**folder, authority, options);
  if (!sum.ok()) return SetupError(sum.status().ToString());
  // The folder is closed explicitly so a failure to write it back is reported; the summary is
  // printed only after that.
  if (data::Status closed = (*folder)->Close(); !closed.ok())
    return SetupError("closing the report folder: " + closed.ToString());
  std::printf("sent %d, done %d (%d with warnings), aborted %d, not at their end %d\n", sum->sent,
              sum->done, sum->warned, sum->aborted, sum->waiting);
  // The counts are printed even when sending stopped; only the exit code, 1 against 0, tells a
  // stopped run from a finished one.
  if (sum->stopped) {
    foundation::SysLogUtf8(LOG_WARNING, "sending stopped: " + sum->reason);
    std::fprintf(stderr, "qnbnav: sending stopped: %s\n", sum->reason.c_str());
    return kExitProblems;
  }
  return 0;
}

// What an administrator does with a report in a given state.
const char* AdviceOf(std::string_view status) {
  // Only these three states have advice; any other state gets null, and Status then prints nothing
  // more.
  if (status == nav::report_status::kAborted)
    return "The tax authority refused this document: the messages above say why. Mend the\n"
           "cause (the site's settings in qnbnav.ini, the buyer's or the articles' data), then\n"
           "make the document again with qnbnav remake NUMBER; a refused document is never\n"
           "sent again unchanged. See qnbnav(1), ABORTED REPORTS.";
  if (status == nav::report_status::kFaulty)
    return "The invoice's data could not make a valid document: the message says why.\n"
           "Mend the data, then make the document again with qnbnav remake NUMBER.\n"
           "See qnbnav(1), ABORTED REPORTS.";
  if (status == nav::report_status::kSending)
    return "Sent without an answer: the next run of qnbnav send looks for it among the\n"
           "authority's transactions before it sends anything again.";
  return nullptr;
}

// With no argument, Status lists every row. With one invoice number, it shows that report's full
// row, the authority's messages and any advice. It opens the folder without taking the sender
// lock.
int Status(const std::vector<std::string>& args) {
  if (args.size() > 1) return UsageError("status takes one invoice number at most");
  // A single argument starting with '-' is read as an option, not as an invoice number.
  if (args.size() == 1 && args[0].rfind("-", 0) == 0) return UsageError("unknown option " + args[0]);
  Installation inst;
  if (auto e = OpenInstallation(&inst)) return SetupError(*e);
  auto folder = nav::ReportFolder::Open(inst.folder, false);
  if (!folder.ok()) return SetupError(folder.status().ToString());
  if (args.size() == 1) {
    // An error reading the folder gives exit 3, while an empty optional, meaning no such row,
    // gives exit 1 below.
    auto row = (*folder)->Find(args[0]);
    if (!row.ok()) return SetupError(row.status().ToString());
    if (!row->has_value()) {
      std::fprintf(stderr, "qnbnav: no report of invoice %s\n", args[0].c_str());
      return kExitProblems;
    }
    const nav::ReportRow& r = **row;
    std::printf("invoice      %s\noperation    %s\nstatus       %s\nmade         %s\n",
                r.number.c_str(), r.operation.c_str(), r.status.c_str(), r.made.c_str());
    std::printf("sent         %s (%d time(s))\nanswered     %s\ntransaction  %s",
                r.sent.c_str(), r.attempts, r.answered.c_str(), r.transaction_id.c_str());
    // The transaction index is printed only when a transaction id exists.
    if (!r.transaction_id.empty()) std::printf(" #%d", r.transaction_index);
    std::printf("\ndocument     %s\n", r.file.empty() ? "(none)" : (inst.folder + "/" + r.file).c_str());
    if (!r.message.empty()) std::printf("message      %s\n", Utf8(r.message).c_str());
    if (!r.file.empty()) {
      // The messages file has the document's name with its extension replaced by ".msg", so
      // "x.xml" becomes "x.msg". When the file is absent, the section is left out.
      std::string msg = inst.folder + "/" + r.file.substr(0, r.file.rfind('.')) + ".msg";
      if (FILE* f = std::fopen(msg.c_str(), "r")) {
        std::printf("messages of the authority:\n");
        char buf[1024];
        while (std::fgets(buf, sizeof buf, f)) std::printf("  %s", buf);
        std::fclose(f);
      }
    }
    if (const char* advice = AdviceOf(r.status)) std::printf("\n%s\n", advice);
    return 0;
  }
  auto rows = (*folder)->Rows();
  if (!rows.ok()) return SetupError(rows.status().ToString());
  std::printf("%-12s %-7s %-10s %-19s %-19s %s\n", "INVOICE", "OP", "STATUS", "MADE", "SENT",
              "TRANSACTION / MESSAGE");
  for (const nav::ReportRow& r : *rows) {
    // The last column shows the message when there is one, and the transaction id otherwise.
    std::string last = r.message.empty() ? r.transaction_id : Utf8(r.message);
    std::printf("%-12s %-7s %-10s %-19s %-19s %s\n", r.number.c_str(), r.operation.c_str(),
                r.status.c_str(), r.made.c_str(), r.sent.c_str(), last.c_str());
  }
  return 0;
}

// Check goes through every row, prints each problem it finds and counts them. It then scans the
// folder for stray documents and returns 1 when the count is above zero.
int Check(const std::vector<std::string>& args) {
  if (!args.empty())
    return UsageError((args[0].rfind("-", 0) == 0 ? "unknown option " : "unexpected ") + args[0]);
  Installation inst;
  if (auto e = OpenInstallation(&inst)) return SetupError(*e);
  auto folder = nav::ReportFolder::Open(inst.folder, false);
  if (!folder.ok()) return SetupError(folder.status().ToString());
  auto rows = (*folder)->Rows();
  if (!rows.ok()) return SetupError(rows.status().ToString());
  int problems = 0;
  auto problem = [&](const std::string& text) {
    ++problems;
    std::printf("%s\n", text.c_str());
  };
  // files gathers the documents that rows name, for the directory scan below; numbers catches
  // invoice numbers that appear in more than one row.
  std::set<std::string> files, numbers;
  const int64_t now = nav::MomentSeconds(nav::NowText());
  for (const nav::ReportRow& r : *rows) {
    if (!numbers.insert(r.number).second) problem(r.number + ": more than one row");
    // A faulty row has no document, so it is counted as a problem and its file is neither recorded
    // nor read.
    if (r.status == nav::report_status::kFaulty) {
      problem(r.number + ": no document: " + Utf8(r.message));
      continue;
    }
    files.insert(r.file);
    auto doc = (*folder)->Document(r.number);
    if (!doc.ok()) {
      problem(r.number + ": " + doc.status().ToString());
      continue;
    }
    // A schema failure and an ABORTED status are reported separately, so one row can add two
    // problems.
    if (data::Status v = nav::Validate(nav::SchemaSet::kInvoiceData, *doc); !v.ok())
      problem(r.number + ": " + v.error().message);
    if (r.status == nav::report_status::kAborted)
      problem(r.number + ": ABORTED: " + Utf8(r.message));
    const int64_t made = nav::MomentSeconds(r.made);
    // A row that is neither done nor aborted counts when it is older than the waiting limit. A
    // made time that does not parse (negative) is skipped. For example, with a 24-hour limit, a
    // row made 30 hours ago counts, since 108000 > 86400 seconds.
    if (r.status != nav::report_status::kDone && r.status != nav::report_status::kAborted &&
        made >= 0 && now - made > int64_t(inst.settings.waiting_limit_hours) * 3600)
      problem(r.number + ": " + r.status + " since " + r.made);
  }
  // If the folder cannot be listed, the stray-document scan is skipped without a problem being
  // counted.
  if (DIR* d = ::opendir(inst.folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      // Any ".xml" file that no row names is counted; a name that is just ".xml", four characters
      // long, is not.
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0 && !files.count(name))
        problem(name + ": a document without its row");
    }
    ::closedir(d);
  }
  std::printf("%zu report(s), %d problem(s)\n", rows->size(), problems);
  return problems ? kExitProblems : 0;
}

}  // namespace
}  // namespace qnb::tools

int main(int argc, char** argv) {
  using namespace qnb::tools;
  // The process-wide file system setup must succeed before any command runs.
  if (qnb::data::Status s = qnb::data::FileSystem::InitProcess(); !s.ok()) {
    std::fprintf(stderr, "qnbnav: %s\n", s.ToString().c_str());
    return kExitSetup;
  }
  qnb::foundation::SetSysLogIdent("qnbnav");
  std::vector<std::string> args(argv + 1, argv + argc);
  // --env is recognised only as the first argument. It is applied before the command, so
  // OpenInstallation in the command sees its values.
  if (args.size() >= 2 && args[0] == "--env") {
    if (auto e = LoadEnvFile(args[1])) return SetupError(*e);
    args.erase(args.begin(), args.begin() + 2);
  }
  // Giving no command at all is a usage error with exit code 2.
  if (args.empty()) return Usage(stderr);
  std::string command = args[0];
  args.erase(args.begin());
  if (command == "--help" || command == "-h") return Usage(stdout);
  if (command == "--version") {
    std::printf("qnbnav %s\n", qnb::Version());
    return 0;
  }
  if (command == "send") return Send(args);
  if (command == "status") return Status(args);
  if (command == "check") return Check(args);
  // export and remake receive the remaining arguments and return their own exit codes.
  if (command == "export") return ExportCommand(args);
  if (command == "remake") return RemakeCommand(args);
  return UsageError((command.rfind("-", 0) == 0 ? "unknown option " : "unknown command ") +
                    command);
}
