// Internal to the stock posting (stock_posting.h): what its steps share.
// One file per step of the posting:
//
//   posting_tables.cpp   the run's tables, their records, journalled writes
//   posting_lines.cpp    the first line, lines of missing articles and the
//                        summary built again, the line numbers
//   posting_input.cpp    the work tables' images taken and the input read
//                        from them
//   posting_stock.cpp    the stock records locked, checked and applied
//   posting_numbers.cpp  the final numbers, their lines, the usage print
//   posting_appends.cpp  FORG and SZLAF appended, the invoice lines left
//   posting_resume.cpp   a journal left behind completed (ResumePosting)
//   stock_posting.cpp    the journal begun and the steps run (KESZLET2_K)
//
// Every step works on the Run of one posting: the aliases of its work
// tables, what the first line says, and this station's ActivePosting. A
// step returns false (nullopt) when it cannot go on; it has shown why.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/status.h"
#include "data/value.h"
#include "foundation/runtime.h"
#include "stock/active_posting.h"
#include "stock/posting_journal.h"
#include "stock/stock_posting.h"

namespace qnb::stock::posting {

using foundation::Runtime;
using Values = std::vector<std::pair<std::string, data::Value>>;

inline constexpr char kKeszlet[] = "KESZLET";
inline constexpr char kBiztomb[] = "BIZTOMB";

// ---- The tables of one run (posting_tables.cpp) --------------------------------

struct Run {
  Run(Runtime& r, ActivePosting& a) : rt(r), ap(a) {}
  Runtime& rt;
  ActivePosting& ap;
  std::string mov, szlaf, fejf, program;  // work table aliases; program id
  std::string invoice_code, warehouse, provisional;  // of the first line
  int32_t doc_date = data::kEmptyDate;
  std::vector<std::string> codes;  // the lines' movement codes, first 10 (step 6)
  bool recovering = false;         // completing a journal left behind
  // The work tables as the journal begins with them (KESZLET2_K).
  TableImage header, lines, summary;
};

// Ends the run through the error handlers when `op` fails (a handler that
// gives up returns the status; the caller stops).
bool Ok(Runtime& rt, const std::function<data::Status()>& op,
        std::source_location loc = std::source_location::current());
// A journal write that failed is an I/O error of the posting: it ends the
// run with the diagnosis (the journal is kept for the next start).
bool Journalled(Runtime& rt, data::Status s,
                std::source_location loc = std::source_location::current());

// Opens `table` until it opens (the busy message after each failed try).
bool OpenWaiting(Runtime& rt, std::string_view share, std::string_view table,
                 std::string_view indexes);
// Step 2: the tables of the stock posting, and the header and invoice work
// tables the journal and the summary need.
bool OpenTables(Run& r);
// The live records of the current area in record order.
std::vector<uint32_t> LiveRecords(Runtime& rt);
bool GotoRecord(Runtime& rt, uint32_t recno);
// The value of `field` in the record bytes `rec` of the current area's
// table; an undefined value when it cannot be read.
data::Value FieldOf(Runtime& rt, std::string_view rec, std::string_view field);
// `v` with `dec` decimals, trimmed.
std::string Num(double v, int dec);
// Takes the file lock of `table` (selected), the operator told after each
// 5-second attempt (PostingOperator::TableBusy).
void LockTable(Runtime& rt, std::string_view table);

// Journals every write of the table `alias` while it lives: the entry
// before the record is written, the done mark after, synced then when
// `sync_each` (the lock that protects the record goes right after).
class JournalledWrites {
 public:
  JournalledWrites(Run& r, std::string alias, bool sync_each);
  ~JournalledWrites();
  JournalledWrites(const JournalledWrites&) = delete;
  JournalledWrites& operator=(const JournalledWrites&) = delete;

  void Step(WriteStep step, uint32_t line, DocKind kind = DocKind::kInvoice) {
    step_ = step;
    line_ = line;
    kind_ = kind;
  }

 private:
  data::Status Observe(const data::RecordWrite& w);

  Run& r_;
  std::string alias_;
  bool sync_each_;
  WriteStep step_ = WriteStep::kApplication;
  uint32_t line_ = 0;
  DocKind kind_ = DocKind::kInvoice;
};

// Step 1 and 15 around a run: the title, and every table closed and the
// screen as it was after it.
struct Frame {
  explicit Frame(Runtime& rt);
  ~Frame();
  Runtime& rt_;
  std::string screen_;
};

// ---- The lines (posting_lines.cpp) -----------------------------------------------

// The invoice code, warehouse, provisional number and date of the first
// line.
bool FirstLine(Run& r);
// Step 4: deletes the lines whose article is missing; *dropped when some
// were.
bool DropMissingArticles(Run& r, bool* dropped);
// The totals of the invoice lines left into the SUM_ variables, and the
// summary record built again from them (SZLAF_K).
bool RecomputeSummary(Run& r);
// Step 7: the line numbers (BIZ_TET) of each movement code's lines.
bool LineNumbers(Run& r);

// ---- The input (posting_input.cpp) ----------------------------------------------------

// The header, movement and invoice work tables' images into r's images
// and the input read from them into r.ap.input.
bool TakeInput(Run& r);
// r.ap.input read from the images `header`, `lines` (the records
// `recnos` of the movement work table) and `summary` of the work tables;
// the code list into r.codes.
bool ReadInput(Run& r, const TableImage& header, const TableImage& lines,
               const std::vector<uint32_t>& recnos, const TableImage& summary);
// The stock after line `recno` into its input line.
void SetStockFigures(Run& r, uint32_t recno, double sakt_me, double sakt_ert);
// The lines `recnos` (deleted from the movement work table) out of the
// input.
void DropInputLines(Run& r, const std::vector<uint32_t>& recnos);

// ---- The stock (posting_stock.cpp) -------------------------------------------------

using Pair = std::pair<std::string, std::string>;  // warehouse, article (padded)

// Shortfalls of the stock-reducing lines of articles that keep stock, with
// `stock` giving the current quantity of a pair; their message, "" when
// every line is covered ("?" when `stock` could not tell).
std::string Shortfalls(const std::vector<PostingLine>& lines,
                       const std::function<std::optional<double>(const Pair&)>& stock);
// Completing a posting: the stock records it made after its start whose
// index keys a cut-off append left out get them.
bool SettleStockRecords(Run& r, const std::set<Pair>& pairs);
// Puts the lines not yet on stock onto it; kRefused after the message when
// a stock-reducing line is no longer covered (nothing changed then).
std::optional<PostingOutcome> PostStock(Run& r);

// ---- Numbers and the usage print (posting_numbers.cpp) ----------------------------

// What a line of movement code `code` is in a posting of `invoice_code`.
LineKind KindOf(std::string_view invoice_code, std::string_view code);
bool ReserveNumbers(Run& r);
// The final numbers into the lines, and the references between the
// documents of one posting.
bool NumberLines(Run& r);
bool PrintUsage(Run& r);

// ---- Appends (posting_appends.cpp) --------------------------------------------------

bool AppendForgAndSzlaf(Run& r);
// Step 14: only the invoice lines stay.
bool KeepInvoiceLines(Run& r);

// ---- The run (stock_posting.cpp) ----------------------------------------------------

// Everything after the journal is begun (or settled, when completing):
// stock, numbers, usage print, appends, the invoice lines left.
std::optional<PostingOutcome> Continue(Run& r);

}  // namespace qnb::stock::posting
