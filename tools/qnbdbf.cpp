// qnbdbf: the administrator's tool for tables, indexes and memory files.
//
//   qnbdbf struct TABLE | NTX
//   qnbdbf list TABLE [--index NTX] [--filter EXPRESSION] [--deleted]
//   qnbdbf check TABLE [NTX...] | MEMFILE.mem
//   qnbdbf index TABLE EXPRESSION NTX [--unique] [--replace]
//   qnbdbf reindex TABLE NTX...
//   qnbdbf addkeys TABLE NTX... --after COUNT
//   qnbdbf create TABLE --layout NAME [--with-indexes] [--replace]
//   qnbdbf create TABLE --fields "NAME C 20, AR N 12 2, DATUM D, JO L" [--replace]
//   qnbdbf export TABLE CSV [--separator , | ;] [--encoding utf-8 | windows-1250]
//                [--replace]
//   qnbdbf import TABLE CSV [--index NTX...] [--separator , | ;]
//                [--encoding utf-8 | windows-1250] [--allow-duplicates]
//   qnbdbf mem list MEMFILE
//   qnbdbf mem set MEMFILE NAME TYPE VALUE
//   qnbdbf check-installation ENVFILE
//   qnbdbf --help | --version
//
// Table, index and memory file names are host paths resolved the way the
// program resolves its own names (drive C is "/"): existing files are found
// without regard to case, new ones get lower-case names, and ".dbf", ".ntx"
// and ".mem" are added to names without an extension. CSV files are taken
// exactly as named. Text is UTF-8 on the terminal and in CSV files, code page
// 852 in every table and memory file; expressions typed on the command line
// are converted too.
//
// import without --index keeps current the indexes the installation's index
// directory table (open_ind.dbf beside the table) lists for the table,
// found where PATH_NTX and QNB_DRIVES of the environment place them, as the
// program finds them, or beside the table when PATH_NTX is not set; a listed
// index that is not found refuses the import before anything is written.
// export writes UTF-8 with "," by default; with --separator ";" numbers
// get a decimal comma, as a Hungarian spreadsheet reads them.
//
// No command writes a new file over an existing one unless --replace is
// given (reindex and mem set rewrite the file they are named to rewrite).
// The indexes create --with-indexes builds are named as the layout names
// them when the table has the layout's name (arutor.dbf: arutor1.ntx ...);
// any other table's are named after the table, numbered in the layout's
// order (p4.dbf with the PARTNER layout: p41.ntx, p42.ntx, p43.ntx).
//
// Exit codes: 0 success, 1 problems found by `check`, 2 usage errors and
// failures (the message on stderr names the file, and the line, record or
// byte offset where one is known).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "data/catalog.h"
#include "data/check.h"
#include "data/codepage.h"
#include "data/csv.h"
#include "data/dbf.h"
#include "data/engine.h"
#include "data/file_system.h"
#include "data/memfile.h"
#include "data/memvars.h"
#include "data/ntx.h"
#include "data/paths.h"
#include "data/status.h"
#include "data/value.h"
#include "installation/check_installation.h"
#include "progress.h"
#include "version.h"

namespace qnb::tools {
namespace {

using data::Error;
using data::ErrorKind;
using data::MakeError;
using data::Result;
using data::Status;
using data::Value;
using data::CsvEncoding;
using data::CsvRow;
using data::CsvStyle;
using data::CsvTextAsUtf8;
using data::ParseCsv;
using data::ParseCsvNumber;

constexpr int kExitOk = 0;
constexpr int kExitProblems = 1;
constexpr int kExitFailure = 2;

constexpr const char* kUsage =
    "usage:\n"
    "  qnbdbf struct TABLE | NTX\n"
    "  qnbdbf list TABLE [--index NTX] [--filter EXPRESSION] [--deleted]\n"
    "  qnbdbf check TABLE [NTX...] | MEMFILE.mem\n"
    "  qnbdbf index TABLE EXPRESSION NTX [--unique] [--replace]\n"
    "  qnbdbf reindex TABLE NTX...\n"
    "  qnbdbf addkeys TABLE NTX... --after COUNT\n"
    "  qnbdbf create TABLE --layout NAME [--with-indexes] [--replace]\n"
    "  qnbdbf create TABLE --fields \"NAME C 20, AR N 12 2, DATUM D, JO L\" [--replace]\n"
    "  qnbdbf export TABLE CSV [--separator , | ;] [--encoding utf-8 | windows-1250]\n"
    "                [--replace]\n"
    "  qnbdbf import TABLE CSV [--index NTX...] [--separator , | ;]\n"
    "                [--encoding utf-8 | windows-1250] [--allow-duplicates]\n"
    "  qnbdbf mem list MEMFILE\n"
    "  qnbdbf mem set MEMFILE NAME TYPE VALUE   (TYPE C, N, D or L)\n"
    "  qnbdbf check-installation ENVFILE\n"
    "  qnbdbf --help | --version\n"
    "\n"
    "An existing file is only overwritten with --replace (reindex and mem set\n"
    "rewrite the file they name). create --with-indexes names the indexes as the\n"
    "layout does when the table has the layout's name (arutor.dbf: arutor1.ntx\n"
    "...), otherwise after the table, numbered in the layout's order (p4.dbf\n"
    "--layout PARTNER: p41.ntx, p42.ntx, p43.ntx), beside the table.\n";

// Import errors shown before the rest is summarised.
constexpr size_t kMaxShownProblems = 20;

// The progress bar of the run's long work (drawn only on a terminal).
ProgressBar& Progress() {
  static ProgressBar bar;
  return bar;
}

// The last part of a path, for progress labels.
std::string BaseName(const std::string& path) {
  return path.substr(path.find_last_of('/') + 1);
}

int Fail(const Error& e) {
  Progress().Clear();
  std::fprintf(stderr, "qnbdbf: %s\n", e.ToString().c_str());
  return kExitFailure;
}
int Fail(const Status& s) {
  return Fail(s.error());
}
int Fail(const std::string& message) {
  Progress().Clear();
  std::fprintf(stderr, "qnbdbf: %s\n", message.c_str());
  return kExitFailure;
}
int UsageError(const std::string& message) {
  std::fprintf(stderr, "qnbdbf: %s\n%s", message.c_str(), kUsage);
  return kExitFailure;
}

// The same error with `context` put before its message.
Error WithContext(Error e, const std::string& context) {
  e.message = context + ": " + e.message;
  return e;
}

// ---- Command line ----

enum class OptKind { kFlag, kOne, kMany };

struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::vector<std::string>> options;  // flags map to an empty list

  bool Has(const std::string& name) const { return options.count(name) != 0; }
  std::string One(const std::string& name) const {
    auto it = options.find(name);
    return it == options.end() || it->second.empty() ? std::string() : it->second.front();
  }
  std::vector<std::string> Many(const std::string& name) const {
    auto it = options.find(name);
    return it == options.end() ? std::vector<std::string>() : it->second;
  }
};

// Splits `argv` into positional arguments and the options `known` allows. An
// option of kind kMany takes every following argument up to the next option.
// Returns false after printing the usage error.
bool ParseArgs(const std::vector<std::string>& argv, const std::map<std::string, OptKind>& known,
               Args* out) {
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    if (a.size() < 3 || a.compare(0, 2, "--") != 0) {
      out->positional.push_back(a);
      continue;
    }
    auto it = known.find(a);
    if (it == known.end()) {
      UsageError("unknown option " + a);
      return false;
    }
    if (out->options.count(a)) {
      UsageError("option " + a + " given twice");
      return false;
    }
    std::vector<std::string>& values = out->options[a];
    if (it->second == OptKind::kFlag) continue;
    while (i + 1 < argv.size() && argv[i + 1].compare(0, 2, "--") != 0) {
      values.push_back(argv[++i]);
      if (it->second == OptKind::kOne) break;
    }
    if (values.empty()) {
      UsageError("option " + a + " needs a value");
      return false;
    }
  }
  return true;
}

// ---- Files ----

// Resolves names the way the program does, with drive C mapped to "/".
class Files {
 public:
  Status Init() { return paths_.Configure("C=/"); }
  data::DosPaths& paths() { return paths_; }

  // The host path of an existing file; `ext` is added when the name has none.
  Result<std::string> Existing(std::string_view name, std::string_view ext) const {
    return paths_.Resolve(data::AddDefaultExtension(name, ext), data::ResolveMode::kExisting);
  }
  // The host path to create (an existing file keeps its stored name).
  Result<std::string> ToCreate(std::string_view name, std::string_view ext) const {
    return paths_.Resolve(data::AddDefaultExtension(name, ext), data::ResolveMode::kCreate);
  }
  // True when the name resolves to an existing file.
  Result<bool> Exists(std::string_view name, std::string_view ext) const {
    return paths_.Exists(data::AddDefaultExtension(name, ext));
  }
  // Ok when the name is free, or `replace` allows overwriting the file;
  // otherwise the refusal, naming the existing file.
  Status MayCreate(std::string_view name, std::string_view ext, bool replace,
                   std::string_view what) const {
    auto exists = Exists(name, ext);
    if (!exists.ok()) return exists.error();
    if (!*exists || replace) return Status::Ok();
    auto host = Existing(name, ext);
    return MakeError(ErrorKind::kInvalidArgument,
                     std::string(what) + " exists already (give --replace to overwrite it)",
                     host.ok() ? *host : std::string(name));
  }

 private:
  data::DosPaths paths_;
};

Result<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return MakeError(errno == ENOENT ? ErrorKind::kNotFound : ErrorKind::kIo,
                     std::string("cannot read the file: ") + std::strerror(errno), path);
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return MakeError(ErrorKind::kIo, "read error", path);
  return ss.str();
}

// The first `n` bytes of a file (fewer when the file is shorter).
Result<std::string> ReadPrefix(const std::string& path, size_t n) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return MakeError(errno == ENOENT ? ErrorKind::kNotFound : ErrorKind::kIo,
                     std::string("cannot read the file: ") + std::strerror(errno), path);
  }
  std::string bytes(n, '\0');
  in.read(bytes.data(), std::streamsize(n));
  if (in.bad()) return MakeError(ErrorKind::kIo, "read error", path);
  bytes.resize(size_t(in.gcount()));
  return bytes;
}

// Writes `bytes` to a temporary file beside `path` and renames it over
// `path`, so a failed export never leaves a half-written file behind.
Status WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::string tmp = path + ".tmp" + std::to_string(getpid());
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f)
    return MakeError(ErrorKind::kIo, std::string("cannot create: ") + std::strerror(errno), tmp);
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    std::remove(tmp.c_str());
    return MakeError(ErrorKind::kIo, std::string("cannot write: ") + std::strerror(err), path);
  }
  return Status::Ok();
}

// Code page 852 text of a command-line argument (expressions, values).
Result<std::string> ArgToCp852(const std::string& utf8, const std::string& what) {
  auto cp = data::Utf8ToCp852Explained(utf8);
  if (!cp.ok()) return WithContext(cp.error(), what);
  return cp;
}

// ---- Field values as text ----

std::string DateText(int32_t jdn) {
  if (jdn == data::kEmptyDate) return "";
  int y, m, d;
  data::YmdFromJdn(jdn, &y, &m, &d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

// A number with exactly `decimals` decimals, never asterisks.
std::string NumberText(double v, int decimals) {
  return data::AllTrim(data::FormatNumber(v, 60, decimals < 0 ? 0 : decimals));
}

// Byte offset of field `f` of record `recno` in the table file.
int64_t FieldOffset(const data::DbfTable& t, uint32_t recno, const data::DbfField& f) {
  return int64_t(t.header_length()) + int64_t(recno - 1) * t.record_length() + f.offset;
}

enum class TextForm {
  kUtf8,    // CSV: code page 852 text as UTF-8
  kScreen,  // listing: control bytes drawn as glyphs, so a record stays one line
};

// Field `i` of record bytes `rec` as text: character fields without trailing
// blanks, numbers with the field's decimals (or more, when more are stored),
// dates YYYY-MM-DD, logicals T/F, and an all-blank field as the empty text. A
// value that does not decode (asterisks, garbage, an impossible date) is
// kCorrupt naming the record, field and byte offset.
Result<std::string> FieldText(const data::DbfTable& t, int i, const std::string& rec,
                              uint32_t recno, TextForm form) {
  const data::DbfField& f = t.fields()[size_t(i)];
  std::string_view raw = std::string_view(rec).substr(f.offset, f.len);
  if (f.type == 'C' || f.type == 'M') {
    std::string s = data::RTrim(raw);
    return form == TextForm::kUtf8 ? data::Cp852ToUtf8(s) : data::Cp852ScreenToUtf8(s);
  }
  if (raw.find_first_not_of(' ') == std::string_view::npos) return std::string();
  auto v = t.GetField(i, rec);
  if (!v.ok()) {
    Error e = WithContext(v.error(), "record " + std::to_string(recno));
    e.offset = FieldOffset(t, recno, f);
    return e;
  }
  switch (f.type) {
    case 'N': {
      // Another program may have stored more decimals than the field has:
      // show them rather than round them away.
      std::string t = data::AllTrim(raw);
      size_t point = t.find('.');
      int dec = point == std::string::npos ? 0 : int(t.size() - point - 1);
      return NumberText(v->num(), std::max(dec, int(f.dec)));
    }
    case 'D':
      return DateText(v->date());
    case 'L':
      return std::string(v->logical() ? "T" : "F");
  }
  return std::string(raw);
}

// ---- struct ----

// True when `name` ends in ".ntx" (any case).
bool IsIndexName(std::string_view name) {
  return name.size() > 4 && data::AsciiLower(name.substr(name.size() - 4)) == ".ntx";
}

// After damage in an index stopped a command: how to mend it.
void RebuildHint(const Error& e, const std::string& table = "TABLE") {
  if (e.kind != ErrorKind::kCorrupt || !IsIndexName(e.file)) return;
  std::fprintf(stderr, "qnbdbf: the index is damaged; rebuild it with: qnbdbf reindex %s %s\n",
               table.c_str(), e.file.c_str());
}

// struct of an index: its header and the keys it holds.
int IndexStruct(Files& files, const std::string& name) {
  auto host = files.Existing(name, ".ntx");
  if (!host.ok()) return Fail(host.error());
  auto ntx = data::NtxIndex::Open(*host, false);
  if (!ntx.ok()) return Fail(ntx.error());
  data::NtxIndex& ix = **ntx;
  std::printf("Index:          %s\n", host->c_str());
  std::printf("Key expression: %s\n", data::Cp852ToUtf8(ix.key_expr()).c_str());
  std::printf("Key length:     %d\n", ix.key_size());
  if (ix.key_dec() != 0) std::printf("Key decimals:   %d\n", ix.key_dec());
  std::printf("Unique:         %s\n", ix.unique() ? "yes" : "no");
  if (ix.has_condition()) std::printf("Condition:      stored (not evaluated here)\n");
  // The keys are counted by walking the whole tree, which also checks it.
  data::NtxCheckInfo info;
  Status s = ix.Check(UINT32_MAX, nullptr, &info);
  if (!s.ok()) {
    std::printf("Keys:           not counted, the tree is damaged\n");
    std::fflush(stdout);
    return Fail(WithContext(s.error(), "the keys cannot be counted (reindex rebuilds the tree)"));
  }
  std::printf("Keys:           %zu\n", info.entries.size());
  std::printf("Pages:          %u in the tree (depth %d), %u free\n", info.tree_pages, info.depth,
              info.free_pages);
  return kExitOk;
}

int CmdStruct(Files& files, const std::vector<std::string>& argv) {
  Args args;
  if (!ParseArgs(argv, {}, &args)) return kExitFailure;
  if (args.positional.size() != 1) return UsageError("struct takes one table or index");
  if (IsIndexName(args.positional[0])) return IndexStruct(files, args.positional[0]);
  auto host = files.Existing(args.positional[0], ".dbf");
  if (!host.ok()) return Fail(host.error());
  auto t = data::DbfTable::Open(*host, data::ShareMode::kShared);
  if (!t.ok()) return Fail(t.error());
  auto head = ReadPrefix(*host, 4);
  if (!head.ok()) return Fail(head.error());
  if (head->size() < 4)
    return Fail(MakeError(ErrorKind::kCorrupt, "table header cut short", *host, 0));
  const auto* h = reinterpret_cast<const unsigned char*>(head->data());
  int year = 1900 + h[1], month = h[2], day = h[3];
  char date[64];
  if (data::IsValidYmd(year, month, day)) {
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, month, day);
  } else {
    std::snprintf(date, sizeof date, "none (bytes %d %d %d)", h[1], h[2], h[3]);
  }
  const data::DbfTable& tab = **t;
  std::printf("Table:         %s\n", host->c_str());
  std::printf("Version:       0x%02X (%s)\n", h[0],
              tab.has_memo() ? "with a memo file" : "no memo file");
  std::printf("Last update:   %s\n", date);
  std::printf("Records:       %u\n", tab.record_count());
  std::printf("Header length: %u\n", tab.header_length());
  std::printf("Record length: %u\n", tab.record_length());
  std::printf("Fields:        %zu\n", tab.fields().size());
  std::printf("  %3s  %-10s  %s  %5s  %3s\n", "#", "Name", "Type", "Len", "Dec");
  int n = 0;
  for (const data::DbfField& f : tab.fields()) {
    std::printf("  %3d  %-10s  %c     %5u  %3u\n", ++n, f.name.c_str(), f.type, unsigned(f.len),
                unsigned(f.type == 'C' ? 0 : f.dec));
  }
  return kExitOk;
}

// ---- list ----

int CmdList(Files& files, const std::vector<std::string>& argv) {
  Args args;
  if (!ParseArgs(
          argv,
          {{"--index", OptKind::kOne}, {"--filter", OptKind::kOne}, {"--deleted", OptKind::kFlag}},
          &args))
    return kExitFailure;
  if (args.positional.size() != 1) return UsageError("list takes one table");
  data::Engine engine;
  engine.SetPaths(&files.paths());
  engine.SetDeleted(!args.Has("--deleted"));
  std::vector<std::string> indexes;
  if (args.Has("--index")) indexes.push_back(args.One("--index"));
  Status s = engine.Use(args.positional[0], "", data::ShareMode::kShared, indexes);
  if (!s.ok()) {
    Fail(s);
    RebuildHint(s.error(), args.positional[0]);
    return kExitFailure;
  }
  if (args.Has("--filter")) {
    auto text = ArgToCp852(args.One("--filter"), "filter");
    if (!text.ok()) return Fail(text.error());
    s = engine.SetFilter(*text);
    if (!s.ok()) return Fail(WithContext(s.error(), "filter"));
  }
  s = engine.GoTop();
  data::Area& a = engine.cur();
  const data::DbfTable& t = *a.table();
  std::string rec, line;
  while (s.ok() && !a.eof()) {
    s = t.ReadRecord(a.recno(), &rec);
    if (!s.ok()) break;
    line = std::to_string(a.recno());
    line += data::DbfTable::IsDeletedFlag(rec) ? '*' : ' ';
    for (int i = 0; i < int(t.fields().size()); ++i) {
      auto text = FieldText(t, i, rec, a.recno(), TextForm::kScreen);
      if (!text.ok()) return Fail(text.error());
      line += '|';
      line += *text;
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    s = engine.Skip(1);
  }
  if (!s.ok()) {
    // What was listed stays listed; the damage ends the listing loudly.
    std::fflush(stdout);
    Fail(s);
    RebuildHint(s.error(), args.positional[0]);
    return kExitFailure;
  }
  return kExitOk;
}

// ---- check ----

// True when `name` ends in ".mem" (any case).
bool IsMemName(std::string_view name) {
  return name.size() > 4 && data::AsciiLower(name.substr(name.size() - 4)) == ".mem";
}

// Prints a check's findings; the exit code.
int PrintCheck(const data::CheckReport& report, const std::string& file, const std::string& ok) {
  for (const std::string& p : report.problems) std::printf("%s\n", p.c_str());
  if (report.problems.empty()) std::printf("%s\n", ok.c_str());
  for (const std::string& n : report.notes) std::printf("note: %s\n", n.c_str());
  if (report.problems.empty()) return kExitOk;
  std::fprintf(stderr, "qnbdbf: %zu problem%s in %s\n", report.problems.size(),
               report.problems.size() == 1 ? "" : "s", data::ValidUtf8(file).c_str());
  return kExitProblems;
}

int CmdCheck(Files& files, const std::vector<std::string>& argv) {
  Args args;
  if (!ParseArgs(argv, {}, &args)) return kExitFailure;
  if (args.positional.empty()) return UsageError("check needs a table or a memory file");
  if (IsMemName(args.positional[0])) {
    if (args.positional.size() != 1) return UsageError("check of a memory file takes no index");
    auto mem = files.Existing(args.positional[0], ".mem");
    if (!mem.ok()) return Fail(mem.error());
    data::CheckReport report;
    Status s = data::CheckMemFile(*mem, &report);
    if (!s.ok()) return Fail(s);
    return PrintCheck(report, *mem, "OK: " + std::to_string(report.records) + " variables");
  }
  auto table = files.Existing(args.positional[0], ".dbf");
  if (!table.ok()) return Fail(table.error());
  std::vector<std::string> indexes;
  for (size_t i = 1; i < args.positional.size(); ++i) {
    auto ix = files.Existing(args.positional[i], ".ntx");
    if (!ix.ok()) return Fail(ix.error());
    indexes.push_back(*ix);
  }
  data::CheckReport report;
  const std::string label = "checking " + BaseName(*table);
  Status s = data::CheckTableAndIndexes(*table, indexes, &report, [&](uint64_t done, uint64_t all) {
    Progress().Show(label, done, all);
  });
  Progress().Clear();
  if (!s.ok()) {
    // A table that does not even open as a table is a finding of the check;
    // a file that cannot be read is a failure.
    if (s.kind() != ErrorKind::kCorrupt) return Fail(s);
    report.problems.push_back(data::ValidUtf8("table: " + s.ToString()));
  }
  bool index_damage = false;
  for (const std::string& p : report.problems)
    for (const std::string& ix : indexes)
      if (p.rfind(BaseName(ix) + ": ", 0) == 0) index_damage = true;
  int code = PrintCheck(report, *table,
                        "OK: " + std::to_string(report.records) + " records, " +
                            std::to_string(indexes.size()) + " index" +
                            (indexes.size() == 1 ? "" : "es"));
  if (index_damage) {
    std::string cmd = "qnbdbf reindex " + args.positional[0];
    for (size_t i = 1; i < args.positional.size(); ++i) cmd += " " + args.positional[i];
    std::fprintf(stderr, "qnbdbf: the indexes are rebuilt with: %s\n",
                 data::ValidUtf8(cmd).c_str());
  }
  return code;
}

// ---- index, reindex ----

// Builds `ntx_name` on `key_expr` (code page 852) for the table open in the
// current area and reports it on stdout.
Status BuildIndex(data::Engine& engine, const std::string& key_expr, const std::string& ntx_name,
                  bool unique) {
  const std::string label = BaseName(data::AddDefaultExtension(ntx_name, ".ntx"));
  engine.SetIndexProgress([&](uint64_t done, uint64_t all) { Progress().Show(label, done, all); });
  Status built = engine.IndexOn(key_expr, ntx_name, unique);
  engine.SetIndexProgress({});
  Progress().Clear();
  QNB_RETURN_IF_ERROR(built);
  const data::AreaIndex* ix = engine.cur().index(1);
  std::printf("%s: %u records, key %s (%d bytes)%s\n", ix->ntx->path().c_str(),
              engine.cur().lastrec(), data::Cp852ToUtf8(key_expr).c_str(), ix->ntx->key_size(),
              unique ? ", unique" : "");
  return Status::Ok();
}

int CmdIndex(Files& files, const std::vector<std::string>& argv) {
  Args args;
  if (!ParseArgs(argv, {{"--unique", OptKind::kFlag}, {"--replace", OptKind::kFlag}}, &args))
    return kExitFailure;
  if (args.positional.size() != 3) return UsageError("index takes TABLE EXPRESSION NTX");
  auto key = ArgToCp852(args.positional[1], "key expression");
  if (!key.ok()) return Fail(key.error());
  Status free = files.MayCreate(args.positional[2], ".ntx", args.Has("--replace"), "index");
  if (!free.ok()) return Fail(free);
  data::Engine engine;
  engine.SetPaths(&files.paths());
  // Exclusive use: nobody may read an index while it is being replaced.
  Status s = engine.Use(args.positional[0], "", data::ShareMode::kExclusive);
  if (!s.ok()) return Fail(s);
  s = BuildIndex(engine, *key, args.positional[2], args.Has("--unique"));
  if (!s.ok()) return Fail(s);
  return kExitOk;
}

// Key expression and unique flag from an index header, read directly so that
// an index whose tree is damaged can still be rebuilt.
struct NtxHeaderKey {
  std::string key_expr;
  bool unique = false;
};

Result<NtxHeaderKey> ReadNtxHeaderKey(const std::string& host) {
  constexpr size_t kExprOffset = 22, kExprSize = 256, kUniqueOffset = 278;
  auto bytes = ReadPrefix(host, kUniqueOffset + 1);
  if (!bytes.ok()) return bytes.error();
  if (bytes->size() < kUniqueOffset + 1)
    return MakeError(ErrorKind::kCorrupt, "too short for an index header", host, 0);
  auto u16 = [&](size_t off) {
    return unsigned(uint8_t((*bytes)[off])) | unsigned(uint8_t((*bytes)[off + 1])) << 8;
  };
  unsigned sig = u16(0);
  if (sig != 3 && (sig & ~0x19u) != 6)
    return MakeError(ErrorKind::kCorrupt,
                     "not an index file (signature " + std::to_string(sig) + ")", host, 0);
  if (sig != 3 && (sig & 0x01))
    return MakeError(ErrorKind::kUnsupported,
                     "index has a stored condition; rebuilding would lose it", host, 0);
  std::string_view field(bytes->data() + kExprOffset, kExprSize);
  size_t nul = field.find('\0');
  if (nul == std::string_view::npos)
    return MakeError(ErrorKind::kCorrupt, "key expression without its terminating NUL", host,
                     int64_t(kExprOffset));
  NtxHeaderKey k;
  k.key_expr = data::AllTrim(field.substr(0, nul));
  if (k.key_expr.empty())
    return MakeError(ErrorKind::kCorrupt, "empty key expression", host, int64_t(kExprOffset));
  for (unsigned char c : k.key_expr)
    if (c < 32)
      return MakeError(ErrorKind::kCorrupt, "control byte in the key expression", host,
                       int64_t(kExprOffset));
  k.unique = (*bytes)[kUniqueOffset] != 0;
  return k;
}

int CmdReindex(Files& files, const std::vector<std::string>& argv) {
  Args args;
  if (!ParseArgs(argv, {}, &args)) return kExitFailure;
  if (args.positional.size() < 2) return UsageError("reindex takes a table and its indexes");
  // Every header first: nothing is rebuilt unless every key is known.
  std::vector<std::pair<std::string, NtxHeaderKey>> todo;
  for (size_t i = 1; i < args.positional.size(); ++i) {
    auto host = files.Existing(args.positional[i], ".ntx");
    if (!host.ok()) return Fail(host.error());
    auto key = ReadNtxHeaderKey(*host);
    if (!key.ok()) return Fail(key.error());
    todo.emplace_back(*host, *key);
  }
  data::Engine engine;
  engine.SetPaths(&files.paths());
  Status s = engine.Use(args.positional[0], "", data::ShareMode::kExclusive);
  if (!s.ok()) return Fail(s);
  for (const auto& [host, key] : todo) {
    s = BuildIndex(engine, key.key_expr, host, key.unique);
    if (!s.ok()) return Fail(s);
  }
  return kExitOk;
}

// ---- addkeys ----

// Adds the index keys missing for the records after the first COUNT, while
// other stations keep working on the table (shared use, the index locks).
int CmdAddKeys(Files& files, const std::vector<std::string>& argv) {
  Args args;
  if (!ParseArgs(argv, {{"--after", OptKind::kOne}}, &args)) return kExitFailure;
  if (args.positional.size() < 2 || !args.Has("--after"))
    return UsageError("addkeys takes a table, its indexes and --after COUNT");
  const std::string after = args.One("--after");
  if (after.empty() || after.size() > 10 || after.find_first_not_of("0123456789") != std::string::npos ||
      std::stoull(after) > 0xFFFFFFFFull)
    return UsageError("--after takes a record count, not \"" + data::ValidUtf8(after) + "\"");
  const uint32_t count = uint32_t(std::stoull(after));
  std::vector<std::string> indexes(args.positional.begin() + 1, args.positional.end());
  data::Engine engine;
  engine.SetPaths(&files.paths());
  Status s = engine.Use(args.positional[0], "", data::ShareMode::kShared, indexes);
  if (!s.ok()) {
    Fail(s);
    RebuildHint(s.error(), args.positional[0]);
    return kExitFailure;
  }
  auto m = engine.AddMissingKeysAfter(count);
  if (!m.ok()) {
    Fail(m.error());
    RebuildHint(m.error(), args.positional[0]);
    return kExitFailure;
  }
  if (m->from > m->to) {
    std::printf("no records after record %u (the table has %u)\n", count, m->to);
  } else {
    std::printf("records %u-%u: %u key%s added to %u record%s\n", m->from, m->to, m->keys_added,
                m->keys_added == 1 ? "" : "s", m->keyed, m->keyed == 1 ? "" : "s");
  }
  for (uint32_t r : m->busy)
    std::printf("note: record %u is locked by another station (a write in progress): left to it\n", r);
  s = engine.CloseAll();
  if (!s.ok()) return Fail(s);
  return kExitOk;
}

// ---- create ----

// Parses "NAME C 20, AR N 12 2, DATUM D, JO L".
Result<std::vector<data::FieldDef>> ParseFieldList(const std::string& text) {
  std::vector<data::FieldDef> out;
  std::stringstream items(text);
  std::string item;
  int n = 0;
  while (std::getline(items, item, ',')) {
    ++n;
    std::istringstream words(item);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    auto bad = [&](const std::string& why) {
      return MakeError(ErrorKind::kInvalidArgument,
                       "field " + std::to_string(n) + " (\"" + data::AllTrim(item) + "\"): " + why);
    };
    if (w.size() < 2) return bad("expected NAME TYPE [LEN [DEC]]");
    if (w[1].size() != 1) return bad("type must be C, N, D or L");
    data::FieldDef f{data::AsciiUpper(w[0]), char(std::toupper(uint8_t(w[1][0]))), 0, 0};
    auto number = [&](const std::string& s, int* v) {
      if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
      *v = std::atoi(s.c_str());
      return true;
    };
    switch (f.type) {
      case 'C':
      case 'N':
        if (w.size() < 3 || !number(w[2], &f.len)) return bad("needs a length");
        if (w.size() > (f.type == 'N' ? 4u : 3u)) return bad("too many words");
        if (w.size() == 4 && !number(w[3], &f.dec)) return bad("decimals must be a number");
        break;
      case 'D':
      case 'L':
        if (w.size() > 2) return bad("D and L fields take no length");
        f.len = f.type == 'D' ? 8 : 1;
        break;
      default:
        return bad("type must be C, N, D or L");
    }
    out.push_back(f);
  }
  if (out.empty()) return MakeError(ErrorKind::kInvalidArgument, "no fields given");
  return out;
}

// Host paths (without extension) of the indexes `create --with-indexes`
// builds for the table at `table_host`, in the layout's order: the layout's
// own names when the table's base name is the layout's name (case aside),
// otherwise the table's base name followed by 1, 2, ...; beside the table.
std::vector<std::string> IndexFileNames(const std::string& table_host,
                                        const data::TableLayout& layout) {
  size_t slash = table_host.find_last_of('/');
  std::string dir = table_host.substr(0, slash + 1);
  std::string base = table_host.substr(slash + 1);
  size_t dot = base.find_last_of('.');
  if (dot != std::string::npos && dot > 0) base.erase(dot);
  const bool own = data::AsciiUpper(base) == data::AsciiUpper(layout.name);
  std::vector<std::string> names;
  for (size_t i = 0; i < layout.indexes.size(); ++i) {
    std::string file = own ? layout.indexes[i].file : base + std::to_string(i + 1);
    names.push_back(dir + data::AsciiLower(file));
  }
  return names;
}

int CmdCreate(Files& files, const std::vector<std::string>& argv) {
  Args args;
  if (!ParseArgs(argv,
                 {{"--layout", OptKind::kOne},
                  {"--fields", OptKind::kOne},
                  {"--with-indexes", OptKind::kFlag},
                  {"--replace", OptKind::kFlag}},
                 &args))
    return kExitFailure;
  if (args.positional.size() != 1) return UsageError("create takes one table");
  if (args.Has("--layout") == args.Has("--fields"))
    return UsageError("create needs either --layout NAME or --fields LIST");
  if (args.Has("--with-indexes") && !args.Has("--layout"))
    return UsageError("--with-indexes goes with --layout");
  const std::string& name = args.positional[0];

  data::TableLayout layout;
  if (args.Has("--layout")) {
    const data::TableLayout* l = data::FindLayout(args.One("--layout"));
    if (!l) {
      std::string known;
      for (const auto& c : data::Catalog()) known += (known.empty() ? "" : " ") + c.name;
      return Fail("no layout " + args.One("--layout") + " in the catalogue (known: " + known + ")");
    }
    layout = *l;
  } else {
    auto fields = ParseFieldList(args.One("--fields"));
    if (!fields.ok()) return Fail(fields.error());
    layout.name = "TABLE";
    layout.fields = *fields;
    layout.shared = false;
    auto problems = data::LayoutProblems(layout);
    if (!problems.empty()) {
      for (std::string& p : problems) {
        if (p.rfind("TABLE.", 0) == 0) p.erase(0, 6);
        std::fprintf(stderr, "qnbdbf: --fields: %s\n", p.c_str());
      }
      return kExitFailure;
    }
  }

  const bool replace = args.Has("--replace");
  Status s = files.MayCreate(name, ".dbf", replace, "table");
  if (!s.ok()) return Fail(s);
  auto host = files.ToCreate(name, ".dbf");
  if (!host.ok()) return Fail(host.error());
  // Every index file is known, and free, before anything is written.
  std::vector<std::string> index_hosts;
  if (args.Has("--with-indexes")) {
    for (const std::string& ix_name : IndexFileNames(*host, layout)) {
      s = files.MayCreate(ix_name, ".ntx", replace, "index");
      if (!s.ok()) return Fail(s);
      auto ix_host = files.ToCreate(ix_name, ".ntx");
      if (!ix_host.ok()) return Fail(ix_host.error());
      index_hosts.push_back(*ix_host);
    }
  }
  std::vector<data::FieldSpec> specs;
  for (const data::FieldDef& f : layout.fields) specs.push_back({f.name, f.type, f.len, f.dec});
  s = data::DbfTable::Create(*host, specs);
  if (!s.ok()) return Fail(s);
  std::printf("%s: created, %zu fields\n", host->c_str(), specs.size());

  if (!index_hosts.empty()) {
    data::Engine engine;
    engine.SetPaths(&files.paths());
    s = engine.Use(*host, "", data::ShareMode::kExclusive);
    if (!s.ok()) return Fail(s);
    for (size_t i = 0; i < index_hosts.size(); ++i) {
      const data::IndexDef& ix = layout.indexes[i];
      s = BuildIndex(engine, ix.key_expr, index_hosts[i], ix.unique);
      if (!s.ok()) return Fail(s);
    }
  }
  return kExitOk;
}

// ---- CSV ----

// A cell of a CSV file separated by `sep`, quoted when it holds the
// separator, a quote or a line break.
std::string CsvCell(const std::string& s, char sep) {
  if (s.find_first_of(std::string("\"\r\n") + sep) == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + '"';
}

// The separator of --separator ("," when not given); false after the usage
// error.
bool SeparatorOption(const Args& args, CsvStyle* style) {
  if (!args.Has("--separator")) return true;
  std::string sep = args.One("--separator");
  if (sep != "," && sep != ";") {
    UsageError("--separator takes \",\" or \";\", not \"" + sep + "\"");
    return false;
  }
  style->separator = sep[0];
  return true;
}

// ---- export ----

int CmdExport(Files& files, const std::vector<std::string>& argv) {
  Args args;
  if (!ParseArgs(argv,
                 {{"--replace", OptKind::kFlag},
                  {"--separator", OptKind::kOne},
                  {"--encoding", OptKind::kOne}},
                 &args))
    return kExitFailure;
  if (args.positional.size() != 2) return UsageError("export takes TABLE CSV");
  CsvStyle style;
  if (!SeparatorOption(args, &style)) return kExitFailure;
  // A spreadsheet that separates with ";" reads numbers with a decimal comma.
  if (style.separator == ';') style.decimal_mark = ',';
  CsvEncoding encoding = CsvEncoding::kUtf8;
  if (args.Has("--encoding")) {
    std::string e = data::AsciiLower(args.One("--encoding"));
    if (e == "windows-1250" || e == "cp1250")
      encoding = CsvEncoding::kWindows1250;
    else if (e != "utf-8" && e != "utf8")
      return UsageError("--encoding takes utf-8 or windows-1250, not \"" +
                        data::ValidUtf8(args.One("--encoding")) + "\"");
  }
  const std::string& csv_name = args.positional[1];
  struct stat st;
  if (!args.Has("--replace") && ::lstat(csv_name.c_str(), &st) == 0)
    return Fail(MakeError(ErrorKind::kInvalidArgument,
                          "the file exists already (give --replace to overwrite it)", csv_name));
  auto host = files.Existing(args.positional[0], ".dbf");
  if (!host.ok()) return Fail(host.error());
  auto t = data::DbfTable::Open(*host, data::ShareMode::kShared);
  if (!t.ok()) return Fail(t.error());
  const data::DbfTable& tab = **t;
  // A cell in the file's encoding; `where` names it when it cannot be.
  auto cell = [&](const std::string& utf8, const std::string& where) -> Result<std::string> {
    auto bytes = data::CsvBytesFromUtf8(CsvCell(utf8, style.separator), encoding);
    if (!bytes.ok()) return WithContext(bytes.error(), where);
    return bytes;
  };
  std::vector<int> cols;
  std::string out;
  for (int i = 0; i < int(tab.fields().size()); ++i) {
    const data::DbfField& f = tab.fields()[size_t(i)];
    if (f.type == 'M') {
      std::fprintf(stderr, "qnbdbf: memo field %s left out (its text lives in the memo file)\n",
                   f.name.c_str());
      continue;
    }
    if (!cols.empty()) out += style.separator;
    out += CsvCell(f.name, style.separator);
    cols.push_back(i);
  }
  out += "\r\n";
  auto count = (*t)->RefreshCount();
  if (!count.ok()) return Fail(count.error());
  std::string rec;
  uint32_t written = 0;
  for (uint32_t r = 1; r <= *count; ++r) {
    Status s = tab.ReadRecord(r, &rec);
    if (!s.ok()) return Fail(s);
    if (data::DbfTable::IsDeletedFlag(rec)) continue;
    for (size_t c = 0; c < cols.size(); ++c) {
      const data::DbfField& f = tab.fields()[size_t(cols[c])];
      auto text = FieldText(tab, cols[c], rec, r, TextForm::kUtf8);
      if (!text.ok()) return Fail(text.error());
      if (f.type == 'N' && style.decimal_mark != '.')
        std::replace(text->begin(), text->end(), '.', style.decimal_mark);
      auto bytes = cell(*text, "record " + std::to_string(r) + ", field " + f.name);
      if (!bytes.ok()) {
        Error e = bytes.error();
        e.file = *host;
        e.offset = FieldOffset(tab, r, f);
        Fail(e);
        std::fprintf(stderr,
                     "qnbdbf: nothing written to %s (--encoding utf-8 keeps every "
                     "character)\n",
                     csv_name.c_str());
        return kExitFailure;
      }
      if (c) out += style.separator;
      out += *bytes;
    }
    out += "\r\n";
    ++written;
  }
  Status s = WriteWholeFile(csv_name, out);
  if (!s.ok()) return Fail(s);
  std::printf("%s: %u records exported to %s (%s, separator \"%c\"%s)\n", host->c_str(), written,
              csv_name.c_str(), encoding == CsvEncoding::kUtf8 ? "UTF-8" : "Windows-1250",
              style.separator, style.decimal_mark == ',' ? ", decimal comma" : "");
  return kExitOk;
}

// ---- import ----

// whose bytes, joined, are a record's code, and the layout's name.
struct CodeKey {
  std::string layout;
  std::vector<int> fields;  // field indexes in the table; empty: no code key
  std::string names;        // "SZOTARKOD+KOD"
};

// The layout is the catalogue's layout of the table's base name when the
// table has its code fields (character fields of the same width), else a
// code-keyed layout whose fields the table has exactly, whatever its name.
CodeKey FindCodeKey(const data::DbfTable& t) {
  auto code_of = [&](const data::TableLayout& l) {
    CodeKey k;
    for (const std::string& name : data::CodeFields(l)) {
      int i = t.FieldIndex(name);
      const data::FieldDef* want = data::FindField(l, name);
      if (i < 0 || t.fields()[size_t(i)].type != 'C' || t.fields()[size_t(i)].len != want->len)
        return CodeKey();
      k.fields.push_back(i);
      k.names += (k.names.empty() ? "" : "+") + name;
    }
    if (!k.fields.empty()) k.layout = l.name;
    return k;
  };
  std::string base = t.path().substr(t.path().find_last_of('/') + 1);
  if (size_t dot = base.find_last_of('.'); dot != std::string::npos && dot > 0) base.erase(dot);
  if (const data::TableLayout* l = data::FindLayout(base)) {
    CodeKey k = code_of(*l);
    if (!k.fields.empty()) return k;
  }
  for (const data::TableLayout& l : data::Catalog()) {
    if (!l.keyed_by_code || l.fields.size() != t.fields().size()) continue;
    bool same = true;
    for (size_t i = 0; i < l.fields.size() && same; ++i) {
      const data::DbfField& f = t.fields()[i];
      same = f.name == l.fields[i].name && f.type == l.fields[i].type &&
             int(f.len) == l.fields[i].len && (f.type == 'C' || int(f.dec) == l.fields[i].dec);
    }
    if (same) return code_of(l);
  }
  return CodeKey();
}

// The code of record bytes `rec`.
std::string CodeOf(const data::DbfTable& t, const CodeKey& key, const std::string& rec) {
  std::string code;
  for (int i : key.fields) {
    const data::DbfField& f = t.fields()[size_t(i)];
    code.append(rec, f.offset, f.len);
  }
  return code;
}

// A code as people read it: each field's value trimmed, in quotes.
std::string CodeText(const data::DbfTable& t, const CodeKey& key, const std::string& code) {
  std::string text;
  size_t at = 0;
  for (int i : key.fields) {
    const data::DbfField& f = t.fields()[size_t(i)];
    text += (text.empty() ? "\"" : "+\"") +
            data::Cp852ToUtf8(data::AllTrim(std::string_view(code).substr(at, f.len))) + "\"";
    at += f.len;
  }
  return text;
}

// The live records' codes of the table, each with its record number.
Result<std::map<std::string, uint32_t>> ExistingCodes(const data::DbfTable& t, const CodeKey& key) {
  std::map<std::string, uint32_t> codes;
  const uint32_t count = t.record_count();
  const uint32_t reclen = t.record_length();
  const uint32_t per_block = std::max<uint32_t>(1, uint32_t((1u << 20) / reclen));
  std::string block, rec;
  const std::string label = "reading " + BaseName(t.path());
  for (uint32_t first = 1; first <= count;) {
    Progress().Show(label, first - 1, count);
    uint32_t got = 0;
    Status s = t.ReadBlock(first, std::min(per_block, count - first + 1), &block, &got);
    if (!s.ok()) return s.error();
    if (got == 0)
      return MakeError(ErrorKind::kCorrupt, "table ends before its record count", t.path());
    for (uint32_t k = 0; k < got; ++k) {
      rec.assign(block, size_t(k) * reclen, reclen);
      if (!data::DbfTable::IsDeletedFlag(rec)) codes.emplace(CodeOf(t, key, rec), first + k);
    }
    first += got;
  }
  return codes;
}

// ---- The indexes the index directory lists ----

// The environment variables the program places its files by.
std::map<std::string, std::string> ProgramSettings() {
  std::map<std::string, std::string> settings;
  std::vector<std::string> keys = {"QNB_DRIVES", "PATH_PAR", "PATH_NTX"};
  for (int i = 1; i <= 9; ++i) keys.push_back("PATH_NTX_" + std::to_string(i));
  for (const std::string& k : keys)
    if (const char* v = std::getenv(k.c_str())) settings[k] = v;
  return settings;
}

// The indexes the installation keeps for a table, as the index directory
// table lists them (the program opens the table with these when its index
// list is "*").
struct ListedIndexes {
  std::string directory;             // host path of the index directory table; empty: none
  std::vector<std::string> hosts;    // the listed indexes found, host paths, in listed order
  std::vector<std::string> missing;  // the listed names not found
  std::string looked_in;             // where they were looked for, for people
};

// Finds the index directory table beside `table_host` (named as the program
// names it: open_ind.dbf, or x______d.dbf when PATH_PAR is set), reads the
// rows of the table's name, and finds each listed index: where PATH_NTX
// (with its _1 ... _9 forms and QNB_DRIVES) of the environment places it,
// as the program does, when PATH_NTX is set; beside the table otherwise.
// Errors: a directory table that cannot be read, a PATH_PAR holding "*"
// (a directory table per data directory, not followed here).
Result<ListedIndexes> FindListedIndexes(Files& files, const std::string& table_host) {
  ListedIndexes out;
  const auto settings = ProgramSettings();
  auto setting = [&](const std::string& k) {
    auto it = settings.find(k);
    return it == settings.end() ? std::string() : data::AllTrim(it->second);
  };
  const std::string dir = table_host.substr(0, table_host.find_last_of('/') + 1);
  std::string table = table_host.substr(dir.size());
  if (size_t dot = table.find_last_of('.'); dot != std::string::npos && dot > 0) table.erase(dot);
  table = data::AsciiUpper(table);

  if (setting("PATH_PAR").find('*') != std::string::npos)
    return MakeError(ErrorKind::kUnsupported,
                     "PATH_PAR holds \"*\" (an index directory table per data directory), "
                     "which import does not follow; name the table's indexes with --index");
  const std::string opind =
      setting("PATH_PAR").empty() ? data::AsciiLower(data::kIndexDirectoryName) : "x______d";
  auto found = files.Exists(dir + opind, ".dbf");
  if (!found.ok()) return found.error();
  if (!*found) return out;
  auto host = files.Existing(dir + opind, ".dbf");
  if (!host.ok()) return host.error();
  out.directory = *host;
  auto t = data::DbfTable::Open(out.directory, data::ShareMode::kShared);
  if (!t.ok()) return WithContext(t.error(), "the index directory table");
  const data::DbfTable& d = **t;
  const int file_field = d.FieldIndex("FILE_NAME"), ind_field = d.FieldIndex("IND_FILE_N");
  if (file_field < 0 || ind_field < 0)
    return MakeError(ErrorKind::kCorrupt,
                     "the index directory table has no FILE_NAME or "
                     "IND_FILE_N field",
                     out.directory);
  std::vector<std::string> names;
  std::string rec;
  for (uint32_t r = 1; r <= d.record_count(); ++r) {
    Status s = d.ReadRecord(r, &rec);
    if (!s.ok()) return s.error();
    if (data::DbfTable::IsDeletedFlag(rec)) continue;
    auto file = d.GetField(file_field, rec);
    auto ind = d.GetField(ind_field, rec);
    if (!file.ok()) return WithContext(file.error(), "record " + std::to_string(r));
    if (!ind.ok()) return WithContext(ind.error(), "record " + std::to_string(r));
    if (data::AsciiUpper(data::AllTrim(file->str())) != table) continue;
    std::string name = data::AllTrim(ind->str());
    if (!name.empty()) names.push_back(name);
  }

  const bool placed = !setting("PATH_NTX").empty() || [&] {
    for (int i = 1; i <= 9; ++i)
      if (!setting("PATH_NTX_" + std::to_string(i)).empty()) return true;
    return false;
  }();
  data::DosPaths program_paths;
  if (placed) {
    std::string drives = setting("QNB_DRIVES");
    Status s = program_paths.Configure(drives.empty() ? "C=/" : drives);
    if (!s.ok()) return WithContext(s.error(), "QNB_DRIVES");
    out.looked_in = "where PATH_NTX places them";
  } else {
    out.looked_in = "beside the table, in " + dir + " (PATH_NTX is not set)";
  }
  for (const std::string& name : names) {
    Result<std::string> ix =
        placed ? program_paths.Resolve(PlaceAsTheProgram(settings, name, "PATH_NTX", ".ntx"),
                                       data::ResolveMode::kExisting)
               : files.Existing(dir + name, ".ntx");
    if (ix.ok())
      out.hosts.push_back(*ix);
    else
      out.missing.push_back(data::Cp852ToUtf8(name));
  }
  return out;
}

int CmdImport(Files& files, const std::vector<std::string>& argv) {
  Args args;
  if (!ParseArgs(argv,
                 {{"--index", OptKind::kMany},
                  {"--separator", OptKind::kOne},
                  {"--encoding", OptKind::kOne},
                  {"--allow-duplicates", OptKind::kFlag}},
                 &args))
    return kExitFailure;
  if (args.positional.size() != 2) return UsageError("import takes TABLE CSV");
  const std::string& csv_name = args.positional[1];
  CsvStyle style;
  if (!SeparatorOption(args, &style)) return kExitFailure;
  // Without --index the import keeps current the indexes the index
  // directory lists for the table; one of them not found refuses it.
  std::vector<std::string> indexes = args.Many("--index");
  std::string index_note;
  if (!args.Has("--index")) {
    auto host = files.Existing(args.positional[0], ".dbf");
    if (!host.ok()) return Fail(host.error());
    auto listed = FindListedIndexes(files, *host);
    if (!listed.ok()) return Fail(listed.error());
    if (!listed->missing.empty()) {
      std::string names;
      for (const std::string& m : listed->missing) names += (names.empty() ? "" : ", ") + m;
      return Fail("nothing imported into " + *host + ": the index directory " + listed->directory +
                  " lists " + names + " for it, not found " + listed->looked_in +
                  "; name the table's indexes with --index, or set the " +
                  "installation's PATH_NTX and QNB_DRIVES (as its qnb.env does)");
    }
    indexes = listed->hosts;
    if (listed->directory.empty())
      index_note =
          "note: no index directory table beside the table: no index updated (name the "
          "table's indexes with --index)";
    else if (indexes.empty())
      index_note = "note: " + listed->directory + " lists no index for the table";
  }
  data::Engine engine;
  engine.SetPaths(&files.paths());
  Status s = engine.Use(args.positional[0], "", data::ShareMode::kShared, indexes);
  if (!s.ok()) return Fail(s);
  data::Area& area = engine.cur();
  const data::DbfTable& t = *area.table();

  auto bytes = ReadWholeFile(csv_name);
  if (!bytes.ok()) return Fail(bytes.error());
  CsvEncoding encoding = CsvEncoding::kUtf8;
  auto text = CsvTextAsUtf8(*bytes, args.One("--encoding"), csv_name, &encoding);
  if (!text.ok()) return Fail(text.error());
  if (!args.Has("--separator")) {
    auto sep = data::DetectCsvSeparator(*text, csv_name);
    if (!sep.ok()) return Fail(sep.error());
    style.separator = *sep;
  }
  // Spreadsheets that separate with ";" write numbers with a decimal comma.
  if (style.separator == ';') style.decimal_mark = ',';
  auto rows = ParseCsv(*text, csv_name, style.separator);
  if (!rows.ok()) return Fail(rows.error());
  if (rows->empty())
    return Fail(MakeError(ErrorKind::kInvalidArgument, "no header line", csv_name));

  // Header: every column must name a field, once.
  const CsvRow& head = rows->front();
  std::vector<int> field_of;
  std::vector<std::string> unknown;
  std::set<int> seen;
  for (const std::string& raw : head.cells) {
    std::string name = data::AllTrim(raw);
    int i = t.FieldIndex(name);
    if (name.empty() || name.size() > 10 || i < 0) {
      unknown.push_back("\"" + raw + "\"");
      continue;
    }
    if (t.fields()[size_t(i)].type == 'M')
      return Fail(MakeError(ErrorKind::kInvalidArgument,
                            "line 1: memo field " + name + " cannot be imported", csv_name));
    if (!seen.insert(i).second)
      return Fail(MakeError(ErrorKind::kInvalidArgument, "line 1: column " + name + " given twice",
                            csv_name));
    field_of.push_back(i);
  }
  if (!unknown.empty()) {
    std::string list;
    for (const std::string& u : unknown) list += (list.empty() ? "" : ", ") + u;
    std::string fields;
    for (const auto& f : t.fields()) fields += (fields.empty() ? "" : " ") + f.name;
    return Fail(MakeError(ErrorKind::kInvalidArgument,
                          "line 1: unknown column" + std::string(unknown.size() > 1 ? "s " : " ") +
                              list + "; the table has " + fields,
                          csv_name));
  }

  // A table kept in a code-keyed layout takes no second record of a code
  // unless asked.
  CodeKey code_key;
  std::map<std::string, uint32_t> codes;  // code -> record number
  std::map<std::string, int> csv_codes;   // code -> line of the file
  if (!args.Has("--allow-duplicates")) {
    code_key = FindCodeKey(t);
    if (!code_key.fields.empty()) {
      auto existing = ExistingCodes(t, code_key);
      if (!existing.ok()) return Fail(existing.error());
      codes = std::move(existing.value());
    }
  }

  // Every value is checked before anything is written.
  std::vector<std::vector<std::pair<std::string, Value>>> records;
  std::vector<std::string> problems;
  size_t duplicates = 0;
  const std::string checking = "checking " + BaseName(csv_name);
  for (size_t r = 1; r < rows->size(); ++r) {
    Progress().Show(checking, r - 1, rows->size() - 1);
    const CsvRow& row = (*rows)[r];
    std::string where = csv_name + " line " + std::to_string(row.line);
    if (row.cells.size() != field_of.size()) {
      problems.push_back(where + ": " + std::to_string(row.cells.size()) +
                         " values, the header has " + std::to_string(field_of.size()));
      continue;
    }
    std::vector<std::pair<std::string, Value>> values;
    std::string rec = t.BlankRecord();
    bool whole = true;
    for (size_t c = 0; c < row.cells.size(); ++c) {
      const data::DbfField& f = t.fields()[size_t(field_of[c])];
      auto v = data::CsvCellValue(t, field_of[c], row.cells[c], style);
      Status put = v.ok() && !v->is_undef() ? t.PutField(field_of[c], *v, &rec) : v.status();
      if (!put.ok()) {
        problems.push_back(where + ", column " + std::to_string(c + 1) + " (" + f.name +
                           "): " + put.error().message);
        whole = false;
        continue;
      }
      if (!v->is_undef()) values.emplace_back(f.name, std::move(v.value()));
    }
    if (whole && !code_key.fields.empty()) {
      std::string code = CodeOf(t, code_key, rec);
      std::string what = code_key.names + " " + CodeText(t, code_key, code);
      if (auto in_table = codes.find(code); in_table != codes.end()) {
        problems.push_back(where + ": " + what + " is in " + t.path() + " already (record " +
                           std::to_string(in_table->second) + ")");
        ++duplicates;
      } else if (auto in_file = csv_codes.find(code); in_file != csv_codes.end()) {
        problems.push_back(where + ": " + what + " is on line " + std::to_string(in_file->second) +
                           " as well");
        ++duplicates;
      } else {
        csv_codes.emplace(code, row.line);
      }
    }
    records.push_back(std::move(values));
  }
  Progress().Show(checking, rows->size() - 1, rows->size() - 1);
  Progress().Clear();
  if (!problems.empty()) {
    for (size_t i = 0; i < problems.size() && i < kMaxShownProblems; ++i)
      std::fprintf(stderr, "qnbdbf: %s\n", problems[i].c_str());
    if (problems.size() > kMaxShownProblems)
      std::fprintf(stderr, "qnbdbf: ... and %zu more\n", problems.size() - kMaxShownProblems);
    if (duplicates > 0)
      std::fprintf(stderr,
                   "qnbdbf: the %s layout keeps one record per %s; --allow-duplicates imports "
                   "such rows all the same\n",
                   code_key.layout.c_str(), code_key.names.c_str());
    std::fprintf(stderr, "qnbdbf: nothing imported into %s\n", t.path().c_str());
    return kExitFailure;
  }

  uint32_t appended = 0;
  const std::string importing = "importing " + BaseName(csv_name);
  for (size_t r = 0; r < records.size(); ++r) {
    Progress().Show(importing, r, records.size());
    std::string where = csv_name + " line " + std::to_string((*rows)[r + 1].line);
    // The record, its values and its index keys are written together: a
    // value or index that cannot take the row leaves nothing behind.
    s = engine.AppendWith(records[r]);
    if (s.ok() && engine.neterr())
      s = MakeError(ErrorKind::kLockBusy, "the new record could not be locked", t.path());
    if (!s.ok()) {
      Fail(WithContext(s.error(), where));
      if (s.kind() == ErrorKind::kCorrupt) RebuildHint(s.error());
      std::fprintf(stderr, "qnbdbf: %u records imported before the failure\n", appended);
      (void)engine.Unlock();
      return kExitFailure;
    }
    ++appended;
  }
  Progress().Show(importing, records.size(), records.size());
  s = engine.Unlock();
  if (s.ok()) s = engine.Commit();
  if (!s.ok()) return Fail(s);
  Progress().Clear();
  std::printf("%s: %u records imported from %s (%s, separator \"%c\"%s)\n", t.path().c_str(),
              appended, csv_name.c_str(), encoding == CsvEncoding::kUtf8 ? "UTF-8" : "Windows-1250",
              style.separator, style.decimal_mark == ',' ? ", decimal comma" : "");
  for (int n = 1; n <= area.index_count(); ++n)
    std::printf("  index %s kept current\n", area.index(n)->ntx->path().c_str());
  if (!index_note.empty()) std::printf("%s\n", index_note.c_str());
  return kExitOk;
}

// ---- mem ----

std::string MemValueText(const data::MemEntry& e) {
  const Value& v = e.value;
  switch (v.type()) {
    case data::Type::kChar:
      return "\"" + data::Cp852ScreenToUtf8(v.str()) + "\"";
    case data::Type::kNum:
      return NumberText(v.num(), e.decimals) + "  (width " + std::to_string(e.width) +
             ", decimals " + std::to_string(e.decimals) + ")";
    case data::Type::kDate: {
      std::string d = DateText(v.date());
      return d.empty() ? "(empty date)" : d;
    }
    case data::Type::kLogical:
      return v.logical() ? ".T." : ".F.";
    default:
      return "?";
  }
}

int CmdMemList(Files& files, const std::vector<std::string>& argv) {
  Args args;
  if (!ParseArgs(argv, {}, &args)) return kExitFailure;
  if (args.positional.size() != 1) return UsageError("mem list takes one memory file");
  auto host = files.Existing(args.positional[0], ".mem");
  if (!host.ok()) return Fail(host.error());
  auto entries = data::ReadMemFile(*host);
  if (!entries.ok()) return Fail(entries.error());
  for (const data::MemEntry& e : *entries) {
    std::printf("%-10s %c %s\n", e.name.c_str(), char(e.value.type()), MemValueText(e).c_str());
  }
  return kExitOk;
}

// The value of `mem set` from its TYPE and VALUE arguments; `width` and
// `decimals` receive a numeric value's layout.
Result<Value> MemValue(const std::string& type, const std::string& text, int* width,
                       int* decimals) {
  auto refuse = [&](const std::string& why) {
    return MakeError(ErrorKind::kInvalidArgument, "value \"" + text + "\": " + why);
  };
  std::string ty = data::AsciiUpper(type);
  if (ty == "C") {
    auto cp = ArgToCp852(text, "value");
    if (!cp.ok()) return cp.error();
    return Value::Char(*cp);
  }
  if (ty == "N") {
    double v = 0;
    int dec = 0;
    if (!ParseCsvNumber(text, &v, &dec)) return refuse("not a number");
    std::string t = data::AllTrim(text);
    size_t point = t.find('.');
    dec = point == std::string::npos ? 0 : int(t.size() - point - 1);
    data::MemNumericLayout(Value::Num(v, 0, dec), width, decimals);
    *width = std::max(*width, int(NumberText(v, *decimals).size()));
    return Value::Num(v, *width, *decimals);
  }
  if (ty == "D") {
    std::string c = data::AllTrim(text);
    if (c.empty()) return Value::Date(data::kEmptyDate);
    int y = 0, m = 0, d = 0;
    bool form = c.size() == 10 && c[4] == '-' && c[7] == '-' &&
                c.find_first_not_of("0123456789-") == std::string::npos &&
                std::sscanf(c.c_str(), "%4d-%2d-%2d", &y, &m, &d) == 3;
    if (!form || !data::IsValidYmd(y, m, d)) return refuse("not a date (YYYY-MM-DD, or empty)");
    return Value::Date(data::JdnFromYmd(y, m, d));
  }
  if (ty == "L") {
    std::string u = data::AsciiUpper(data::AllTrim(text));
    if (u == "T" || u == ".T." || u == "Y" || u == ".Y.") return Value::Logical(true);
    if (u == "F" || u == ".F." || u == "N" || u == ".N.") return Value::Logical(false);
    return refuse("not a logical (T or F)");
  }
  return MakeError(ErrorKind::kInvalidArgument, "type must be C, N, D or L, not \"" + type + "\"");
}

int CmdMemSet(Files& files, const std::vector<std::string>& argv) {
  Args args;
  if (!ParseArgs(argv, {}, &args)) return kExitFailure;
  if (args.positional.size() != 4) return UsageError("mem set takes MEMFILE NAME TYPE VALUE");
  const std::string& file = args.positional[0];
  const std::string& name = args.positional[1];
  if (!data::IsValidMemVarName(name) || name.size() > data::kMemVarNameLength)
    return UsageError("\"" + name + "\" is not a variable name (a letter or _ first, then " +
                      "letters, digits and _, at most 10 characters)");
  data::MemEntry entry;
  entry.name = data::AsciiUpper(name);
  auto value = MemValue(args.positional[2], args.positional[3], &entry.width, &entry.decimals);
  if (!value.ok()) return Fail(value.error().message);
  entry.value = *value;

  auto exists = files.Exists(file, ".mem");
  if (!exists.ok()) return Fail(exists.error());
  std::vector<data::MemEntry> entries;
  std::string host;
  if (*exists) {
    auto h = files.Existing(file, ".mem");
    if (!h.ok()) return Fail(h.error());
    host = *h;
    auto read = data::ReadMemFile(host);
    if (!read.ok()) return Fail(read.error());  // a damaged file is left as it is
    entries = std::move(read.value());
  } else {
    auto h = files.ToCreate(file, ".mem");
    if (!h.ok()) return Fail(h.error());
    host = *h;
  }
  bool replaced = false;
  for (data::MemEntry& e : entries) {
    if (data::MemVarKey(e.name) == data::MemVarKey(entry.name)) {
      e = entry;
      replaced = true;
      break;
    }
  }
  if (!replaced) entries.push_back(entry);
  Status s = data::WriteMemFile(host, entries);
  if (!s.ok()) return Fail(s);
  std::printf("%s: %s %s\n", host.c_str(), entry.name.c_str(), replaced ? "replaced" : "added");
  return kExitOk;
}

int Main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return UsageError("no command given");
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (args[0] == "--version") {
    std::printf("qnbdbf %s\n", qnb::Version());
    return kExitOk;
  }
  if (args[0].rfind("-", 0) == 0) return UsageError("unknown option " + args[0]);
  if (args[0] == "check-installation")
    return CheckInstallation(std::vector<std::string>(args.begin() + 1, args.end()), kUsage);
  Files files;
  Status s = files.Init();
  if (!s.ok()) return Fail(s);
  std::string cmd = args[0];
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (cmd == "struct") return CmdStruct(files, rest);
  if (cmd == "list") return CmdList(files, rest);
  if (cmd == "check") return CmdCheck(files, rest);
  if (cmd == "index") return CmdIndex(files, rest);
  if (cmd == "reindex") return CmdReindex(files, rest);
  if (cmd == "addkeys") return CmdAddKeys(files, rest);
  if (cmd == "create") return CmdCreate(files, rest);
  if (cmd == "export") return CmdExport(files, rest);
  if (cmd == "import") return CmdImport(files, rest);
  if (cmd == "mem") {
    if (rest.empty()) return UsageError("mem needs list or set");
    std::string sub = rest[0];
    rest.erase(rest.begin());
    if (sub == "list") return CmdMemList(files, rest);
    if (sub == "set") return CmdMemSet(files, rest);
    return UsageError("unknown mem command " + sub);
  }
  return UsageError("unknown command " + cmd);
}

}  // namespace
}  // namespace qnb::tools

int main(int argc, char** argv) {
  if (qnb::data::Status s = qnb::data::FileSystem::InitProcess(); !s.ok()) {
    std::fprintf(stderr, "%s: %s\n", "qnbdbf", s.ToString().c_str());
    return 2;
  }
  return qnb::tools::Main(argc, argv);
}
