/*
 * Gathers the invoice data documents of a range of posted invoices into one export folder, and
 * remakes a single ABORTED or FAULTY report. InvoicesInRange turns the command-line range into a
 * list of invoices, and ExportDocuments walks that list in order. For each invoice, a usable
 * report-folder row supplies the document; otherwise MakePostedDocument builds it from the tables.
 * Every document is validated against the schema before it is written, and each invoice adds one
 * index line. A local guard removes the written files and the folder unless the whole run, index
 * included, finished. RemakeDocument rebuilds one document and stores it unless an ABORTED row
 * already holds identical XML.
 */
#include "stock/invoice_export.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>

#include "data/codepage.h"
#include "data/value.h"
#include "nav/schema.h"

namespace qnb::stock {
namespace {

// Wraps a UTF-8 message as kInvalidArgument; used for every refusal of a range or of an export.
data::Error Failed(const std::string& utf8) {
  return data::MakeError(data::ErrorKind::kInvalidArgument, utf8);
}

// Formats a JDN as YYYY-MM-DD for the index; the empty-date marker gives an empty field instead of
// a converted date.
std::string IsoDate(int32_t jdn) {
  if (jdn == data::kEmptyDate) return "";
  int y = 0, m = 0, d = 0;
  data::YmdFromJdn(jdn, &y, &m, &d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

// Creates each prefix of dir that ends before a '/', then dir itself, like mkdir -p: for "a/b/c"
// it tries "a", "a/b", "a/b/c". Starting at 1 skips the empty prefix of an absolute path, and an
// existing directory (EEXIST) is not an error.
data::Status MakeDirs(const std::string& dir) {
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    const std::string part = dir.substr(0, i);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
      return data::MakeError(data::ErrorKind::kIo,
                             "cannot make " + part + ": " + std::strerror(errno), part);
  }
  return data::Status::Ok();
}

// True when dir holds nothing but . and .., and also when it cannot be opened, so a missing folder
// counts as empty and is created by the export.
bool EmptyDir(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return true;
  bool empty = true;
  while (dirent* e = ::readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) empty = false;
  ::closedir(d);
  return empty;
}

// Truncates any existing file; the stream is closed before the check so that a failure while
// flushing also fails the write.
data::Status WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  out.close();
  if (!out)
    return data::MakeError(data::ErrorKind::kIo,
                           "cannot write " + path + ": " + std::strerror(errno), path);
  return data::Status::Ok();
}

// The operation a stored document carries.
std::string OperationOfXml(const std::string& xml) {
  // A stored document that holds an invoiceReference element is a modification; any other is a new
  // invoice.
  return xml.find("<invoiceReference>") != std::string::npos ? "MODIFY" : "CREATE";
}

// "YYYY-MM-DD" as a JDN; nullopt for anything that is no calendar date.
std::optional<int32_t> ParseIsoDate(const std::string& text) {
  // The shape check comes first (ten characters, dashes at 4 and 7, digits elsewhere), so the stoi
  // calls below only ever see digits.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  const int y = std::stoi(text.substr(0, 4)), m = std::stoi(text.substr(5, 2)),
            d = std::stoi(text.substr(8, 2));
  // Day 31 passes here for every month; impossible days are caught by the round trip below.
  if (y < 1900 || m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  // Converting to a JDN and back rejects days past a month's end: 2026-02-30 lands in March, so
  // the month differs.
  const int32_t jdn = data::JdnFromYmd(y, m, d);
  int yy = 0, mm = 0, dd = 0;
  data::YmdFromJdn(jdn, &yy, &mm, &dd);
  if (yy != y || mm != m || dd != d) return std::nullopt;  // 2026-02-30
  return jdn;
}

}  // namespace

data::Result<std::vector<PostedInvoice>> InvoicesInRange(foundation::Runtime& rt,
                                                         const ExportRange& range) {
  // Exactly one way must be used: giving both, or neither, makes by_date equal by_number and is
  // refused.
  const bool by_date = !range.from.empty() || !range.to.empty();
  const bool by_number = !range.first.empty() || !range.last.empty();
  if (by_date == by_number)
    return Failed(
        "give the range either as --from DATE --to DATE or as --first NUMBER --last NUMBER");
  if (by_date) {
    if (range.from.empty() || range.to.empty()) return Failed("give both --from and --to");
    std::optional<int32_t> from = ParseIsoDate(range.from), to = ParseIsoDate(range.to);
    if (!from) return Failed("not a date (YYYY-MM-DD): " + range.from);
    if (!to) return Failed("not a date (YYYY-MM-DD): " + range.to);
    // Equal dates are accepted and give a one-day range.
    if (*from > *to) return Failed("--from " + range.from + " is after --to " + range.to);
    return PostedInvoicesIssued(rt, *from, *to);
  }
  if (range.first.empty() || range.last.empty()) return Failed("give both --first and --last");
  return PostedInvoicesNumbered(rt, range.first, range.last);
}

std::string ExportFolderName(const ExportRange& range) {
  std::string name = "invoices_";
  // A set from names the folder by dates; otherwise the numbers do, so first 03000001 and last
  // 03000099 give invoices_03000001_03000099.
  if (!range.from.empty()) return name + range.from + "_" + range.to;
  return name + range.first + "_" + range.last;
}

data::Result<std::vector<ExportedDocument>> ExportDocuments(
    foundation::Runtime& rt, const std::vector<PostedInvoice>& invoices, nav::ReportFolder* folder,
    const nav::ReportSettings& settings, const std::string& out_dir) {
  if (invoices.empty()) return Failed("no invoice was issued in the range");
  // Checked before MakeDirs, so an export never lands among files already in the folder.
  if (!EmptyDir(out_dir)) return Failed("the export folder " + out_dir + " is not empty");
  QNB_RETURN_IF_ERROR(MakeDirs(out_dir));
  // A refused export leaves nothing behind: the files written so far and
  // the folder go.
  std::vector<std::string> written;
  bool finished = false;
  // A destructor guard. Any early return after this point, including those from
  // QNB_RETURN_IF_ERROR, deletes every path in written and removes out_dir. It holds references,
  // so it sees files added later and the finished flag set at the end.
  struct Undo {
    const std::string& dir;
    std::vector<std::string>& files;
    bool& finished;
    ~Undo() {
      if (finished) return;
      for (const std::string& f : files) std::remove(f.c_str());
      ::rmdir(dir.c_str());
    }
  } undo{out_dir, written, finished};
  std::vector<ExportedDocument> out;
  std::string index = "number;issue date;operation;source;file\n";
  for (const PostedInvoice& p : invoices) {
    ExportedDocument e;
    e.number = p.printed();
    e.issue_date = p.date;
    e.file = nav::ReportFolder::FileNameOf(e.number);
    std::string xml;
    if (folder) {
      auto row = folder->Find(e.number);
      if (!row.ok()) return row.status();
      // A row that exists and is not FAULTY supplies the stored document. A FAULTY or missing row,
      // or a null folder, leaves source empty, so the document is made again below.
      if (row->has_value() && (*row)->status != nav::report_status::kFaulty) {
        auto doc = folder->Document(e.number);
        if (!doc.ok()) return Failed(e.number + ": " + doc.status().ToString());
        xml = std::move(*doc);
        // The row's operation wins; when it is empty, the operation is read off the stored XML.
        e.operation = (*row)->operation.empty() ? OperationOfXml(xml) : (*row)->operation;
        e.source = kSourceFolder;
      }
    }
    if (e.source.empty()) {
      auto input = PostedInvoiceInput(rt, p.warehouse, p.number);
      if (!input.ok())
        return Failed(e.number + ": " + data::Cp852ToUtf8(input.status().error().message));
      auto made = MakePostedDocument(rt, *input, settings);
      if (!made.ok())
        return Failed(e.number + ": the document cannot be made: " + made.status().error().message);
      xml = std::move(made->xml);
      e.operation = made->operation;
      e.source = kSourceMadeAgain;
    }
    if (data::Status v = nav::Validate(nav::SchemaSet::kInvoiceData, xml); !v.ok())
      return Failed(e.number + ": the document is not valid: " + v.error().message);
    // The path is recorded before writing, so a file left half written by a failing write is also
    // removed by the guard.
    written.push_back(out_dir + "/" + e.file);
    QNB_RETURN_IF_ERROR(WriteFile(written.back(), xml));
    index += e.number + ";" + IsoDate(e.issue_date) + ";" + e.operation + ";" + e.source + ";" +
             e.file + "\n";
    out.push_back(std::move(e));
  }
  // The index goes last, and finished is set only after it is written, so a failing index write
  // also undoes the whole export.
  written.push_back(out_dir + "/" + kExportIndexFile);
  QNB_RETURN_IF_ERROR(WriteFile(written.back(), index));
  finished = true;
  return out;
}

data::Result<Remade> RemakeDocument(foundation::Runtime& rt, nav::ReportFolder& folder,
                                    const nav::ReportSettings& settings,
                                    const std::string& number) {
  auto row = folder.Find(number);
  if (!row.ok()) return row.status();
  if (!row->has_value())
    return data::MakeError(data::ErrorKind::kNotFound, "no report of invoice " + number);
  const nav::ReportRow r = **row;
  // Only ABORTED or FAULTY rows may be remade; any other status is refused, and the message names
  // that status.
  if (r.status != nav::report_status::kAborted && r.status != nav::report_status::kFaulty)
    return data::MakeError(data::ErrorKind::kInvalidArgument,
                           "the report of invoice " + number + " is " + r.status +
                               ": only an ABORTED or FAULTY one is made again");
  auto input = PostedInvoiceInput(rt, number);
  if (!input.ok())
    return data::MakeError(input.status().kind(),
                           number + ": " + data::Cp852ToUtf8(input.status().error().message));
  auto made = MakePostedDocument(rt, *input, settings);
  if (!made.ok())
    return data::MakeError(made.status().kind(), number + ": the document cannot be made: " +
                                                     made.status().error().message);
  // Only an ABORTED row is compared with its stored XML; identical bytes return kUnchanged without
  // touching the folder. A FAULTY row is always replaced, and so is an ABORTED one whose stored
  // document cannot be read.
  if (r.status == nav::report_status::kAborted) {
    auto stored = folder.Document(r.number);
    if (stored.ok() && *stored == made->xml) return Remade::kUnchanged;
  }
  QNB_RETURN_IF_ERROR(folder.Replace(r, made->operation, made->xml));
  return Remade::kReplaced;
}

}  // namespace qnb::stock
