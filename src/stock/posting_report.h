// The posting's report step: the invoice data document of the invoice just
// posted, stored in the report folder with its row in the status table
// (nav/report_store.h), when the site's settings (qnbnav.ini) switch
// reporting on.
//
// It runs once the buyer and the remarks are given and before the print,
// both in a posting and in the completion of one left behind, under the
// posting's journal: a run cut off before the row is written makes it at
// the next start, one cut off after it finds the row and adds nothing.
// Nothing here waits on the network.
#pragma once

#include <string>

#include "data/status.h"
#include "foundation/runtime.h"
#include "stock/active_posting.h"

namespace qnb::stock {

enum class ReportStep {
  kOff,      // reporting is off: nothing made
  kStored,   // the document and its row are in the folder (now or before)
  kFaulty,   // the invoice's data cannot make a valid document: its row
             // says why (status FAULTY), the administrator mends and remakes it
  kFailed,   // the settings, the folder or a table failed: *failure says
             // how, for its run-time error handler (the journal is kept)
};

// What the last report step of a run cost, in milliseconds (kept in
// rt.State<ReportCost>() for the posting benchmark): making the document
// (the figures, the buyer, the articles, the XML) and storing it with its
// row (the folder opened, the file synced and renamed, the row added).
struct ReportCost {
  double make_ms = 0, store_ms = 0;
};

// Makes and stores the document of the posting `ap` (its input holds the
// final number and the buyer's data). Reasons of kFaulty and kFailed go to
// the system log; for kFaulty *message gets the operator's text (code
// page 852), for kFailed *failure the error.
ReportStep ReportPosting(foundation::Runtime& rt, ActivePosting& ap, std::string* message,
                         data::Error* failure);

}  // namespace qnb::stock
