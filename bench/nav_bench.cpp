// The invoice data document's speed (nav layer alone).
//
//   write 5 lines     WriteInvoiceData of a 5-line invoice, accented texts,
//                     three VAT rates (goal: well under 1 ms)
//   write 100         100 different such documents one after the other, as
//                     a day's backlog is written (goal: under 100 ms)
//   validate 5 lines  the same document checked against the schema, for
//                     comparison (not part of writing)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "data/codepage.h"
#include "data/value.h"
#include "nav/invoice_data.h"
#include "nav/schema.h"

using namespace qnb;

namespace {

// A percentage VAT rate that carries p as given, with both strings left empty; callers pass
// fractions such as 0.27.
nav::VatRate Percent(double p) {
  return {nav::VatRate::Kind::kPercentage, p, "", ""};
}

// A 5-line invoice to a company; `serial` changes its number and amounts.
nav::InvoiceDocument FiveLines(int serial) {
  // Each serial changes the number and the quantities, while the rates, texts, dates and parties
  // stay fixed, so 100 documents differ in content but not in shape.
  nav::InvoiceDocument doc;
  char number[32];
  // Serial 7 gives "01-03000007".
  std::snprintf(number, sizeof number, "01-%08d", 3000000 + serial);
  doc.number = number;
  // All three dates are the same day, held as a Julian day number.
  doc.issue_date = doc.delivery_date = data::JdnFromYmd(2026, 12, 1);
  doc.payment_date = doc.issue_date;
  doc.supplier_tax_number = {"12345676", "2", "41"};
  doc.supplier_name = "Minta Kereskedelmi Kft.";
  doc.supplier_address = {"HU", "1111", "Budapest", "Minta utca 12."};
  doc.supplier_bank_account = "11111111-22222222-33333333";
  doc.customer.status = nav::CustomerStatus::kDomestic;
  doc.customer.tax_number = nav::TaxNumber{"23456787", "2", "06"};
  doc.customer.name = data::Cp("Vevő Építőanyag Bt.                 ");
  doc.customer.address = {"HU", "6720", "Szeged", data::Cp("Próba tér 3.")};
  doc.payment_method = "TRANSFER";
  // Three distinct rates over five lines, so the summary gets three rows.
  const double rates[] = {0.27, 0.27, 0.18, 0.05, 0.27};
  std::map<double, nav::SummaryRow> rows;
  for (int i = 0; i < 5; ++i) {
    nav::Line l;
    l.number = i + 1;
    l.article_code = "A-" + std::to_string(1000 + i);
    l.vtsz = "7318 15 90";
    l.description = data::Cp("Csavar M6x40 horganyzott, tűzőgéphez ő ű " + std::to_string(i) +
                             "                    ");
    // The quantity cycles from 1 to 17 as the serial and line change.
    l.quantity = 1 + (serial + i) % 17;
    l.unit = "PIECE";
    l.unit_price = l.unit_price_huf = 250 + i;
    l.discount = i == 1 ? 50 : 0;
    l.vat = Percent(rates[i]);
    l.net = l.net_huf = l.quantity * l.unit_price - l.discount;
    // Adding 0.5 and then casting to long rounds a positive amount to the nearest whole unit.
    l.vat_amount = l.vat_amount_huf =
        static_cast<double>(static_cast<long>(l.net * rates[i] + 0.5));
    l.gross = l.gross_huf = l.net + l.vat_amount;
    // operator[] creates a value-initialized row the first time a rate appears; each line's
    // amounts are then added to it.
    nav::SummaryRow& r = rows[rates[i]];
    r.vat = l.vat;
    r.net = r.net_huf = r.net + l.net;
    r.vat_amount = r.vat_amount_huf = r.vat_amount + l.vat_amount;
    r.gross = r.gross_huf = r.gross + l.gross;
    doc.summary.net = doc.summary.net_huf = doc.summary.net + l.net;
    doc.summary.vat = doc.summary.vat_huf = doc.summary.vat + l.vat_amount;
    doc.summary.gross = doc.summary.gross_huf = doc.summary.gross + l.gross;
    doc.lines.push_back(std::move(l));
  }
  // std::map iterates rates in ascending order, so by_rate lists 0.05, 0.18 and 0.27.
  for (auto& [rate, row] : rows) doc.summary.by_rate.push_back(row);
  return doc;
}

// Prints the message and exits with status 1 when the check fails.
void Must(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "nav_bench: %s\n", what);
    std::exit(1);
  }
}

void BM_WriteFiveLines(benchmark::State& state) {
  // Built once outside the loop, so only writing is timed.
  nav::InvoiceDocument doc = FiveLines(0);
  for (auto _ : state) {
    data::Result<std::string> xml = nav::WriteInvoiceData(doc);
    benchmark::DoNotOptimize(xml);
  }
}
BENCHMARK(BM_WriteFiveLines)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

void BM_WriteHundred(benchmark::State& state) {
  std::vector<nav::InvoiceDocument> docs;
  for (int i = 0; i < 100; ++i) docs.push_back(FiveLines(i));
  for (auto _ : state) {
    size_t bytes = 0;
    // Dereferenced without a check because main has already written and validated serials 0 to 99,
    // the same documents built here.
    for (const nav::InvoiceDocument& doc : docs) bytes += nav::WriteInvoiceData(doc)->size();
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_WriteHundred)->Unit(benchmark::kMillisecond)->MinTime(0.5);

void BM_ValidateFiveLines(benchmark::State& state) {
  // Written once before the loop, so the timing covers validation alone.
  std::string xml = *nav::WriteInvoiceData(FiveLines(0));
  for (auto _ : state) {
    data::Status s = nav::Validate(nav::SchemaSet::kInvoiceData, xml);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_ValidateFiveLines)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

// Keeps each run's time per iteration to print the goals at the end.
class GoalReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns_per_iter;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // Millisecond runs scale by 1e6 and microsecond runs by 1e3; nanosecond runs keep their
      // value, so every stored value is in ns.
      double scale = r.time_unit == benchmark::kMillisecond   ? 1e6
                     : r.time_unit == benchmark::kMicrosecond ? 1e3
                                                              : 1.0;
      ns_per_iter[r.benchmark_name()] = r.GetAdjustedRealTime() * scale;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Each document the benchmark writes must be one the schema takes.
  for (int i = 0; i < 100; ++i) {
    data::Result<std::string> xml = nav::WriteInvoiceData(FiveLines(i));
    // The message is read only when the check fails, so "" is passed when the write succeeded.
    Must(xml.ok(), xml.ok() ? "" : xml.error().message.c_str());
    data::Status valid = nav::Validate(nav::SchemaSet::kInvoiceData, *xml);
    Must(valid.ok(), valid.ToString().c_str());
  }
  GoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Returns the first run whose name starts with prefix, or 0 for a run that was filtered out,
  // which skips its line.
  auto get = [&](const char* prefix) {
    for (auto& [k, v] : reporter.ns_per_iter)
      if (k.rfind(prefix, 0) == 0) return v;
    return 0.0;
  };
  double one = get("BM_WriteFiveLines"), hundred = get("BM_WriteHundred"),
         validate = get("BM_ValidateFiveLines");
  std::printf("\n== invoice data document\n");
  // Dividing ns by 1e3 gives µs and by 1e6 gives ms: 650,000 ns prints 650.0 us.
  if (one > 0)
    std::printf("write, 5 lines       : %8.1f us   (goal well under 1000 us)\n", one / 1e3);
  if (hundred > 0)
    std::printf("write, 100 documents : %8.2f ms   (goal under 100 ms)\n", hundred / 1e6);
  if (validate > 0)
    std::printf("validate, 5 lines    : %8.1f us   (for comparison)\n", validate / 1e3);
  return 0;
}
