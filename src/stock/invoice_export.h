// The invoice data documents of a range of invoices, gathered into one
// folder for the tax authority's audit, and the remaking of one refused or
// faulty document after its data were mended.
//
// The export takes each invoice's document from the report folder where it
// has a valid one, and makes it again from SZLAF and FORG where it has none
// (invoices posted before reporting was switched on, FAULTY rows). Every
// document written is checked against the schema; one that fails stops the
// export, naming the invoice, and takes away what it wrote. The folder gets NUMBER.xml for each invoice
// and the index "index.csv": a header line, then one line per invoice
// (number;issue date;operation;source;file), source "report folder" or
// "made again".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/status.h"
#include "foundation/runtime.h"
#include "nav/report_settings.h"
#include "nav/report_store.h"
#include "stock/posted_invoice.h"

namespace qnb::stock {

inline constexpr char kExportIndexFile[] = "index.csv";
inline constexpr char kSourceFolder[] = "report folder";
inline constexpr char kSourceMadeAgain[] = "made again";

struct ExportedDocument {
  std::string number;  // as printed
  int32_t issue_date = 0;
  std::string operation;  // CREATE / MODIFY
  std::string source;     // kSourceFolder or kSourceMadeAgain
  std::string file;       // its name in the export folder
};

// The range of an export: issue dates (YYYY-MM-DD) or invoice numbers
// (8 digits, or as printed with their warehouse), one pair of the two.
struct ExportRange {
  std::string from, to;     // --from, --to
  std::string first, last;  // --first, --last
};

// The invoices of the range (PostedInvoicesIssued or
// PostedInvoicesNumbered). Refused (kInvalidArgument, UTF-8): a date that
// is not a date, a range given both ways, half given or not at all, a
// start after its end.
data::Result<std::vector<PostedInvoice>> InvoicesInRange(foundation::Runtime& rt,
                                                         const ExportRange& range);

// The folder an export goes to when none is given: "invoices_" and the
// range ("invoices_2026-05-01_2026-05-31", "invoices_03000001_03000099").
std::string ExportFolderName(const ExportRange& range);

// Writes the documents of `invoices` and the index into `out_dir` (made
// when missing; refused when it holds files already). `folder` may be null
// (no report folder: every document is made again). SZLAF, FORG, PARTNER and
// ARUTOR must be open. Errors are UTF-8 and name the invoice.
data::Result<std::vector<ExportedDocument>> ExportDocuments(
    foundation::Runtime& rt, const std::vector<PostedInvoice>& invoices, nav::ReportFolder* folder,
    const nav::ReportSettings& settings, const std::string& out_dir);

// What RemakeDocument did.
enum class Remade { kReplaced, kUnchanged };

// Makes the document of invoice `number` (as printed) again from the
// tables. Only an ABORTED or FAULTY row is remade (kInvalidArgument
// otherwise, and kNotFound without a row). A document that differs from the
// stored one replaces it and the row is WAITING again; the same document is
// left alone (kUnchanged): a refused document is never sent unchanged.
data::Result<Remade> RemakeDocument(foundation::Runtime& rt, nav::ReportFolder& folder,
                                    const nav::ReportSettings& settings, const std::string& number);

}  // namespace qnb::stock
