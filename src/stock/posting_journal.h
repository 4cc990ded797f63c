// The posting journal: what a posting is about to change in the shared
// tables, and how far it got, so that a posting cut off by a crash, a
// killed station or a failed write is completed by the next start of any
// station instead of leaving stock changed and no invoice.
//
// One file per station in the data directory: "w" + station character +
// "_post.jrn", placed by VI_PATHDBF. A posting creates it before its first
// shared change (locked and begun under the name + ".new", then renamed)
// and removes it when its print loop has ended; while it exists its writer
// (or the station completing it) holds an exclusive lock on one byte far
// past its end (kJournalLockOffset), so a journal whose lock is free
// belongs to nobody running. A station taking a journal over checks, once
// it holds the lock, that the name still leads to the file it locked. No
// other program of the installation reads it.
//
// The file is a sequence of entries:
//
//   u32  n       length of kind and payload
//   u8   kind    JournalKind
//   n-1  payload the entry's fields (below)
//   u32  check   FNV-1a of kind and payload
//
// little-endian; a text is u32 length + bytes (code page 852), a number an
// IEEE double, a date i32. An entry cut off or failing its check ends the
// journal: a write cut off by a crash loses at most its own entry, and
// nothing after it is read.
//
//   kBegin        the invoice as built: writer, invoice code, warehouse,
//                 provisional number, date, payment mode, receipt mode, the
//                 print routine and its arguments, and the header, movement
//                 and invoice work tables (structure and records)
//   kWrite        a shared record about to be written: table, record number,
//                 what it is (a line's stock correction or application, a
//                 document number's reservation), the record's bytes before
//                 and after; written under the lock that protects the record
//   kWriteDone    that write reached the table and its indexes
//   kDecision     the operator's answer for a write whose record was neither
//                 as before nor as after: applied or not; or "not applied"
//                 given by a station about to write the same record while
//                 the record was still as before (SettleDeadWrites)
//   kLineApplied  a movement line is on stock, with the stock after it
//   kStockDone    every line is on stock
//   kReserved     a document number reserved: its kind, code and number
//   kUsagePrinted the material usage document was printed
//   kAppend       FORG or SZLAF about to receive records: the table's record
//                 count under its file lock and the records' bytes
//   kAppendDone   those records and their index keys are in
//   kRemarks      the remarks and buyer data of the print
//   kPartner      the one-off buyer about to be added to PARTNER: its new
//                 code and the record's bytes; written and synced under
//                 PARTNER's file lock before the record is appended, so a
//                 station cut off after it adds the row (unless another
//                 took the code) and relabels the invoice at completion
//
// Durability: the journal is synced (fdatasync) before each lock that
// protects a journalled write is released, and its directory with the
// first of those syncs (the rename that gives it its name). Nothing shared
// changes before that first sync but stock records made empty for lines
// that lacked one, which are harmless.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/dbf.h"
#include "data/file_io.h"
#include "data/status.h"
#include "data/value.h"

namespace qnb::stock {

// The journal's lock byte: past any journal, so reading is never blocked.
inline constexpr uint64_t kJournalLockOffset = 1000000000ULL;

// The fault points (data::FaultPoint) of posting, in the order a posting
// passes them: after the journal is begun, before and after each shared
// record write (stock, then document pad), after the stock, after each
// reservation, before and after the FORG and SZLAF appends and after each
// appended record, after the remarks, and around the print.
namespace fault {
inline constexpr char kJournalBegun[] = "journal-begun";
inline constexpr char kStockWrite[] = "stock-write";       // entry in, record not yet
inline constexpr char kStockWritten[] = "stock-written";   // record in, done mark not yet
inline constexpr char kLineApplied[] = "line-applied";
inline constexpr char kStockPosted[] = "stock-posted";
inline constexpr char kPadWrite[] = "pad-write";
inline constexpr char kPadWritten[] = "pad-written";
inline constexpr char kNumberReserved[] = "number-reserved";
inline constexpr char kForgAppend[] = "forg-append";       // entry in, no record yet
inline constexpr char kForgRecord[] = "forg-record";       // after each record
inline constexpr char kForgAppended[] = "forg-appended";   // records in, done mark not yet
inline constexpr char kSzlafAppend[] = "szlaf-append";
inline constexpr char kSzlafAppended[] = "szlaf-appended";
inline constexpr char kPosted[] = "posted";                // shared tables complete
// Passed only when the one-off buyer is added to PARTNER (not listed by
// PostingFaultPoints): the row journalled but not appended yet, and the
// row appended with the invoice not relabelled yet.
inline constexpr char kPartnerAppend[] = "partner-append";
inline constexpr char kPartnerAppended[] = "partner-appended";
inline constexpr char kRemarksGiven[] = "remarks-given";
// The report document stored with its row (the point between its file and
// its row is nav::kReportFileWritten).
inline constexpr char kReportStored[] = "report-stored";
inline constexpr char kPrinted[] = "printed";              // print loop over, journal kept
}  // namespace fault
const std::vector<std::string>& PostingFaultPoints();

enum class JournalKind : uint8_t {
  kBegin = 1,
  kWrite = 2,
  kWriteDone = 3,
  kDecision = 4,
  kLineApplied = 5,
  kStockDone = 6,
  kReserved = 7,
  kUsagePrinted = 8,
  kAppend = 9,
  kAppendDone = 10,
  kRemarks = 11,
  kPartner = 12,
};

// A table's structure and records' bytes.
struct TableImage {
  std::vector<data::FieldSpec> fields;
  std::vector<std::string> records;
};

// The documents of one posting: the invoice and its derived documents.
enum class DocKind : uint8_t { kInvoice = 0, kOffset = 1, kUsage = 2 };

// The invoice as built, before anything shared changes.
struct PostingBegin {
  std::string station;  // the writer's station character
  std::string stamp;    // when it was begun, "yyyy.mm.dd hh:mm:ss"
  std::string invoice_code, warehouse, provisional;
  int32_t doc_date = data::kEmptyDate;
  std::string fizmod;
  bool receipt_mode = false;
  // The invoice print: SZ_NYOMT or KSZ_NYOMT and its title, issuer and
  // currency arguments.
  std::string print_routine, title, issuer, currency;
  double unit = 1, rate = 1;
  // KESZLET's record count when the posting began: the stock records the
  // posting makes lie after it.
  uint32_t stock_count = 0;
  TableImage header, lines, summary;
};

// What a journalled write is.
enum class WriteStep : uint8_t {
  kCorrection = 1,   // KESZLET_EL on line `line`
  kApplication = 2,  // KESZLET_AT on line `line`
  kPad = 3,          // the reservation of document `kind`
};

struct JournalWrite {
  uint32_t seq = 0;  // 1, 2, ... in the order written
  std::string alias;
  WriteStep step = WriteStep::kApplication;
  uint32_t line = 0;  // record number of the movement line (stock steps)
  DocKind kind = DocKind::kInvoice;
  uint32_t recno = 0;
  std::string before, after;
  bool done = false;
  std::optional<bool> decision;  // the operator's answer: applied or not
};

// The one-off buyer added to PARTNER during the posting.
struct JournalPartner {
  std::string code;   // PARTKOD
  std::string image;  // the PARTNER record's bytes
};

struct JournalAppend {
  std::string table;  // "FORG" or "SZLAF"
  uint32_t count = 0;
  std::vector<std::string> images;
  bool done = false;
};

// Everything a journal says, as read back.
struct JournalState {
  bool begun = false;
  PostingBegin begin;
  std::vector<JournalWrite> writes;
  std::map<uint32_t, std::pair<double, double>> applied;  // line -> SAKT_ME, SAKT_ERT
  bool stock_done = false;
  std::map<DocKind, std::string> numbers;
  bool usage_printed = false;
  std::vector<JournalAppend> appends;
  bool remarks_given = false;
  std::vector<std::pair<std::string, data::Value>> remarks;  // variable and value
  std::optional<JournalPartner> partner;
  uint64_t valid_bytes = 0;  // where the readable entries end

  const JournalAppend* Append(std::string_view table) const;
};

class PostingJournal {
 public:
  // The journal's DOS name of station `station`: "w" + it + "_post.jrn".
  static std::string FileName(char station);

  // Creates the journal for `host_path` and takes its lock. A file already
  // there is refused (kIo with kDosFileExists): an earlier posting of the
  // station was not completed. It is made as `host_path` + ".new" and
  // renamed to `host_path` by Begin, once locked and begun, so no other
  // station ever finds it empty or free.
  static data::Result<std::unique_ptr<PostingJournal>> Create(const std::string& host_path);
  // Opens a journal left behind and takes its lock; nullptr (ok) when
  // another holds it, or when it is gone (its writer removed it since it
  // was found).
  static data::Result<std::unique_ptr<PostingJournal>> Claim(const std::string& host_path);
  // Reads a journal without its lock, whoever holds it (an entry its writer
  // is adding may be cut off: it is left out); nullopt (ok) when it is gone.
  static data::Result<std::optional<JournalState>> Peek(const std::string& host_path);

  ~PostingJournal();
  PostingJournal(const PostingJournal&) = delete;
  PostingJournal& operator=(const PostingJournal&) = delete;

  const std::string& path() const { return path_; }

  // Reads every readable entry. Entries added later go after the last
  // readable one (a torn tail is overwritten).
  data::Result<JournalState> Read();

  // The first entry; the journal gets its name (it is synced, with its
  // directory, by the first Sync).
  data::Status Begin(const PostingBegin& b);
  data::Status Write(const JournalWrite& w);
  data::Status WriteDone(uint32_t seq);
  data::Status Decision(uint32_t seq, bool applied);
  data::Status LineApplied(uint32_t line, double sakt_me, double sakt_ert);
  data::Status StockDone();
  data::Status Reserved(DocKind kind, std::string_view mnem, std::string_view number);
  data::Status UsagePrinted();
  data::Status Append(const JournalAppend& a);
  data::Status AppendDone(std::string_view table);
  data::Status Remarks(const std::vector<std::pair<std::string, data::Value>>& values);
  data::Status Partner(const JournalPartner& p);
  // fdatasync; the first one after Begin also syncs the directory.
  data::Status Sync();
  // Removes the file and closes it (its lock goes with it).
  data::Status Remove();

 private:
  PostingJournal() = default;
  data::Status Add(JournalKind kind, const std::string& payload);

  data::File file_;
  std::string path_;
  std::string new_path_;  // the name it is made under until Begin
  bool named_ = true;      // false from Begin until the name is synced
  uint64_t end_ = 0;
};

}  // namespace qnb::stock
