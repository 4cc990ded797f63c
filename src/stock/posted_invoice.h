// An invoice already posted, read back from the shared tables into the
// value a posting works on (PostingInput): SZLAF gives the summary (its
// number, dates, partner, payment mode, the original of a return in
// HIV_BIZ) and FORG the lines (through its index on biz_szam). What the
// posting kept only in its work tables is not there:
//   - the header's currency: SZLAF does not keep it, so an invoice made
//     again is in forints (its forint figures are the ones stored);
//   - the one-off buyer's data as given: the posting added a PARTNER row for
//     such a buyer and wrote its code into SZLAF, so the buyer comes from
//     PARTNER like any other. A summary still carrying the one-off mark
//     ("xxxx"/"****") has no buyer data to report and is refused.
//
// With these, the report's document of an invoice can be made again
// (MakePostedDocument): for the invoices posted before reporting was
// switched on, and for a document the administrator has the data mended
// for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/status.h"
#include "foundation/runtime.h"
#include "nav/report_settings.h"
#include "stock/posting_input.h"

namespace qnb::stock {

// An invoice summary of SZLAF, as the listings need it.
struct PostedInvoice {
  std::string warehouse;  // RAKTAR
  std::string number;     // BIZ_SZAM (8 digits)
  std::string code;       // MNEM
  int32_t date = 0;       // BIZ_DAT
  // The number as printed and reported: "01-03000042".
  std::string printed() const { return warehouse + "-" + number; }
};

// True for the codes of invoices (sales, returns and reversals), not of
// stock documents.
bool IsReportedInvoiceCode(std::string_view code);

// "01-03000042" into its warehouse and number; false for anything else.
bool SplitPrintedNumber(std::string_view printed, std::string* warehouse, std::string* number);

// The invoice `number` (8 digits) of `warehouse` as posted. SZLAF, FORG,
// PARTNER and ARUTOR must be open. kNotFound when SZLAF has no such
// invoice; kInvalidArgument (code page 852 text) when its buyer was a
// one-off buyer left unrecorded or it has no lines.
data::Result<PostingInput> PostedInvoiceInput(foundation::Runtime& rt, std::string_view warehouse,
                                              std::string_view number);
// The same for the number as printed ("01-03000042"), or for a bare number
// whose warehouse SZLAF tells (refused when two warehouses have it).
data::Result<PostingInput> PostedInvoiceInput(foundation::Runtime& rt, std::string_view number);

// The invoices of SZLAF (invoice codes only) issued from `from` to `to`
// (JDNs, both included), ordered by date, warehouse and number.
data::Result<std::vector<PostedInvoice>> PostedInvoicesIssued(foundation::Runtime& rt, int32_t from,
                                                              int32_t to);
// The invoices of SZLAF (invoice codes only) whose number is from `first`
// to `last` (8-digit numbers compared as numbers; a printed number's
// warehouse limits the range to that warehouse), ordered by warehouse and
// number.
data::Result<std::vector<PostedInvoice>> PostedInvoicesNumbered(foundation::Runtime& rt,
                                                                std::string_view first,
                                                                std::string_view last);

// A made document: its operation (CREATE/MODIFY) and its text, valid
// against the schema.
struct MadeDocument {
  std::string number;  // as printed
  std::string operation;
  std::string xml;
};

// The document of the posted invoice `input` as the posting makes it (a
// return with its place in its original's chain), valid against the
// schema. kInvalidArgument (UTF-8 text) when the data cannot make a valid
// document, saying why; another kind for a table that fails.
data::Result<MadeDocument> MakePostedDocument(foundation::Runtime& rt, const PostingInput& input,
                                              const nav::ReportSettings& settings);

}  // namespace qnb::stock
