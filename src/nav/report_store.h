// The report folder: one invoice data document per reported invoice
// (NUMBER.xml) and the status table NAVJEL.DBF with its index NAVJEL.NTX on
// the invoice number. The table is this program's own (the installation's
// older programs never open it); docs/tables.md describes it.
//
// Stations add documents while they post; the sender (qnbnav) reads them,
// sends them and writes what became of each into its row. A document and
// its row are added under the table's file lock, after a look whether the
// invoice has one already, so that an invoice gets exactly one however
// often a posting left behind is completed: the file goes first (written
// under a temporary name, synced, renamed), its row after it, so a run cut
// off between the two leaves a file without a row, which the next store of
// the same invoice writes again. A row whose key did not reach the index
// (a run cut off between the record and its key) is found by its number's
// file, and keyed then.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/status.h"

namespace qnb::data {
class Engine;
class DosPaths;
}  // namespace qnb::data

namespace qnb::nav {

// Where a report stands. The names are those of the tax authority's
// interface where it has one.
namespace report_status {
inline constexpr std::string_view kWaiting = "WAITING";   // made, not sent yet
inline constexpr std::string_view kSending = "SENDING";   // sent, no answer seen yet
inline constexpr std::string_view kReceived = "RECEIVED";  // accepted for processing
inline constexpr std::string_view kProcessing = "PROCESSING";
inline constexpr std::string_view kSaved = "SAVED";
inline constexpr std::string_view kDone = "DONE";          // accepted (warnings kept)
inline constexpr std::string_view kAborted = "ABORTED";    // refused, with its messages
// The invoice's data could not make a valid document: the row says why,
// and there is no file until the document is made again.
inline constexpr std::string_view kFaulty = "FAULTY";
}  // namespace report_status

// The fault point (data/fault_point.h) between a document's file and its
// row.
inline constexpr char kReportFileWritten[] = "report-file";

// One row of the status table.
struct ReportRow {
  uint32_t recno = 0;
  std::string number;          // SZAMLA: the invoice number as reported
  std::string operation;       // MUVELET: CREATE or MODIFY
  std::string status;          // ALLAPOT: report_status
  std::string transaction_id;  // TRANZ_ID: the interface's id of the request
  int transaction_index = 0;   // TRANZ_IDX: the document's index in it
  std::string made;            // KESZULT: "YYYY-MM-DD HH:MM:SS", local time
  std::string sent;            // KULDVE: when last sent
  std::string answered;        // VALASZ: when the last answer came
  int attempts = 0;            // KISERLET: sends so far
  int warnings = 0;            // FIGYELM: warnings of a DONE
  std::string file;            // FAJL: the document's file name in the folder
  std::string message;         // UZENET: the last message (code page 852)
};

class ReportFolder {
 public:
  ~ReportFolder();
  ReportFolder(const ReportFolder&) = delete;
  ReportFolder& operator=(const ReportFolder&) = delete;

  // Opens the folder at `host_dir` shared. With `create` a missing folder,
  // table or index is made first (under a lock file, so that stations
  // starting together make it once). Errors name the folder or file.
  static data::Result<std::unique_ptr<ReportFolder>> Open(const std::string& host_dir,
                                                          bool create);

  const std::string& dir() const { return dir_; }

  // Closes the table and its index; the first error of that. Further use
  // of the folder is not allowed.
  data::Status Close();

  // Adds the document of invoice `number` with its row (status WAITING),
  // unless the table has a row for it already. True when added now, false
  // when it was there. Waits a few seconds at most for the table's lock
  // (kLockBusy after that).
  data::Result<bool> Store(std::string_view number, std::string_view operation,
                           std::string_view xml);

  // Adds the row of an invoice whose document could not be made (status
  // FAULTY, `message` code page 852 saying why), unless the table has a
  // row for it already. True when added now.
  data::Result<bool> StoreFault(std::string_view number, std::string_view operation,
                                std::string_view message);

  // The row of `number`, if any.
  data::Result<std::optional<ReportRow>> Find(std::string_view number);
  // Every live row, in the order they were added.
  data::Result<std::vector<ReportRow>> Rows();
  // Writes `row` (found by its recno) under its record lock.
  data::Status Update(const ReportRow& row);

  // Puts `xml`, the document of the row's invoice made again, in the place
  // of the stored one (or of the reason of a FAULTY row): the file first,
  // then the row is WAITING again with the new operation, its message and
  // transaction cleared and its sends counted on. Under the table's lock.
  data::Status Replace(const ReportRow& row, std::string_view operation, std::string_view xml);

  // The document of `number` as stored.
  data::Result<std::string> Document(std::string_view number) const;
  // The file name a number's document is stored under.
  static std::string FileNameOf(std::string_view number);
  // The file that stands for the document of a row without one (FAULTY):
  // the reason, NUMBER.hiba.
  static std::string MarkNameOf(std::string_view number);

 private:
  ReportFolder() = default;
  data::Status Lock();
  // Whether `number` has a row; stands on it when it has. The index is
  // trusted while the number has no file; with one, the rows are searched
  // too (a row whose key a cut-off run left out), and a row found gets its
  // key.
  data::Result<bool> Has(std::string_view number);
  // Under the lock: adds a row unless `number` has one; `xml` is written
  // first when given.
  data::Result<bool> Add(std::string_view number, std::string_view operation,
                         std::string_view status, const std::string_view* xml,
                         std::string_view message);
  ReportRow RowOfCurrent() const;

  std::string dir_;
  std::unique_ptr<data::DosPaths> paths_;
  std::unique_ptr<data::Engine> db_;
  bool closed_ = false;
};

// The reports that need the administrator: refused (ABORTED), without a
// document (FAULTY), or not at their end after the waiting limit.
struct ReportTrouble {
  int aborted = 0, faulty = 0, overdue = 0;
  std::string first;  // the number of the first of them
  bool any() const { return aborted || faulty || overdue; }
};
ReportTrouble TroubleOf(const std::vector<ReportRow>& rows, int waiting_limit_hours,
                        int64_t now_seconds);

// "YYYY-MM-DD HH:MM:SS" of the program's clock (data/clock.h).
std::string NowText();
// The same text of a moment given in seconds since the start of JDN 0,
// and back (-1 for a text that is not such a moment).
std::string MomentText(int64_t seconds);
int64_t MomentSeconds(const std::string& text);

}  // namespace qnb::nav
