#include "stock/posting_report.h"

#include <chrono>

#include "data/codepage.h"
#include "data/fault_point.h"
#include "foundation/netuse.h"
#include "foundation/syslog.h"
#include "foundation/table_place.h"
#include "nav/invoice_data.h"
#include "nav/report_settings.h"
#include "nav/report_store.h"
#include "print/forms.h"
#include "stock/invoice_report.h"
#include "stock/posting_journal.h"

namespace qnb::stock {
namespace {

std::string Trimmed(std::string_view s) { return data::AllTrim(std::string(s)); }

}  // namespace

ReportStep ReportPosting(foundation::Runtime& rt, ActivePosting& ap, std::string* message,
                         data::Error* failure) {
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  };
  const Clock::time_point start = Clock::now();
  ReportCost& cost = rt.State<ReportCost>();
  cost = ReportCost();
  data::Result<nav::ReportSettings> settings = nav::ReadReportSettings(rt.db().paths());
  // The folder or a table failed: the error for its handler.
  auto failed = [&](const data::Error& e) {
    foundation::SysLogUtf8(LOG_ERR, "invoice " + ap.number +
                                        ": its report document cannot be stored: " + e.ToString());
    *failure = e;
    return ReportStep::kFailed;
  };
  auto faulty_data = [&](const std::string& why_utf8) {
    foundation::SysLogUtf8(LOG_ERR, "invoice " + ap.number +
                                        ": its report document cannot be made: " + why_utf8);
    *message = data::Cp(" A(z) ") + ap.number +
               data::Cp(" számla adatszolgáltatása hibás adat miatt nem készült el: ") +
               data::Cp(why_utf8).substr(0, 160) + " ";
    return ReportStep::kFaulty;
  };
  if (!settings.ok()) return failed(settings.status().error());
  if (!settings->reporting) return ReportStep::kOff;

  data::Result<std::string> dir = nav::ReportFolderHost(*settings, rt.db().paths(), true);
  if (!dir.ok()) return failed(dir.status().error());
  auto folder = nav::ReportFolder::Open(*dir, true);
  if (!folder.ok()) return failed(folder.status().error());

  // The number as the invoice prints it: warehouse, dash, document number.
  const std::string number = Trimmed(ap.input.header.warehouse) + "-" + Trimmed(ap.number);
  // A completion after the row was written: nothing more to do.
  auto there = (*folder)->Find(number);
  if (!there.ok()) return failed(there.status().error());
  if (there->has_value()) return ReportStep::kStored;

  const Clock::time_point opened_at = Clock::now();
  // The document; a refusal here is the invoice's data, not the folder.
  ModificationChain chain;
  const bool modifying = print::IsReturnInvoiceCode(ap.input.header.movement_code);
  std::string xml, operation = modifying ? "MODIFY" : "CREATE", faulty;
  // A return reads its original's chain in SZLAF and FORG, which the sales
  // tables do not hold open: opened here for the time of the document.
  std::vector<int> opened;
  struct CloseOpened {
    foundation::Runtime& rt;
    std::vector<int>& areas;
    ~CloseOpened() {
      foundation::AreaGuard keep(rt);
      for (int a : areas) foundation::VI_CLOSE(rt, a);
    }
  } close_opened{rt, opened};
  if (modifying) {
    for (const char* table : {"SZLAF", "FORG"}) {
      if (rt.db().FindAlias(table) != 0) continue;
      foundation::AreaGuard keep(rt);
      if (!foundation::FILE_USE(rt, "", table, "*", false))
        return failed(data::MakeError(data::ErrorKind::kIo,
                                      std::string("the table ") + table + " does not open"));
      opened.push_back(rt.db().current());
    }
    auto c = ModificationChainOf(rt, Trimmed(ap.input.header.reference), Trimmed(ap.number),
                                 Trimmed(ap.input.header.warehouse));
    if (!c.ok()) return failed(c.status().error());
    chain = *c;
  }
  auto doc = MakeInvoiceDocument(rt, ap.input, *settings, modifying ? &chain : nullptr);
  if (!doc.ok()) {
    if (doc.status().kind() != data::ErrorKind::kInvalidArgument)
      return failed(doc.status().error());
    faulty = data::Cp852ToUtf8(doc.status().error().message);
  } else {
    operation = std::string(nav::OperationOf(*doc));
    // The writer refuses what the schema cannot take; the schema itself is
    // checked by the sender before it sends (compiling it would cost every
    // posting station more than the rest of the document).
    auto written = nav::WriteInvoiceData(*doc);
    if (!written.ok()) {
      faulty = written.status().error().message;
    } else {
      xml = std::move(*written);
    }
  }
  const Clock::time_point made_at = Clock::now();
  cost.make_ms = ms(opened_at, made_at);
  if (!faulty.empty()) {
    auto stored = (*folder)->StoreFault(number, operation, data::Cp(faulty).substr(0, 200));
    if (!stored.ok()) return failed(stored.status().error());
    if (data::Status closed = (*folder)->Close(); !closed.ok()) return failed(closed.error());
    return faulty_data(faulty);
  }
  auto stored = (*folder)->Store(number, operation, xml);
  if (!stored.ok()) return failed(stored.status().error());
  if (data::Status closed = (*folder)->Close(); !closed.ok()) return failed(closed.error());
  cost.store_ms = ms(start, opened_at) + ms(made_at, Clock::now());
  data::FaultPoint(fault::kReportStored);
  return ReportStep::kStored;
}

}  // namespace qnb::stock
