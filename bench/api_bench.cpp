// Preparing a report for the tax authority's interface: one manageInvoice
// request of 100 invoice data documents of 5 lines each, from the
// documents' XML to the request's XML (each document base64 encoded, the
// request signature over all of them, the request written out). The
// documents are made once, before the timing, from the example invoice
// with its lines repeated up to five and its number changed per document.
// Goal: under 100 ms of CPU per request.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nav/api.h"
#include "nav/crypto.h"

namespace {

using namespace qnb::nav;

std::vector<std::string> Documents() {
  std::ifstream in(std::string(QNB_SOURCE_DIR) +
                       "/tests/nav/fixtures/invoiceData-domestic-company-cash.xml",
                   std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string xml = s.str();
  // Two lines in the example: repeat the first three more times (3, 4, 5).
  size_t first = xml.find("\t\t\t\t<line>");
  size_t end = xml.find("</line>\n", first) + 8;
  std::string line = xml.substr(first, end - first);
  std::string more;
  for (int n = 3; n <= 5; ++n) {
    std::string copy = line;
    copy.replace(copy.find("<lineNumber>1<"), 14, "<lineNumber>" + std::to_string(n) + "<");
    more += copy;
  }
  xml.insert(xml.find("\t\t\t</invoiceLines>"), more);
  std::vector<std::string> docs;
  for (int i = 0; i < 100; ++i) {
    std::string doc = xml;
    char number[16];
    std::snprintf(number, sizeof number, "01-%08d", 3000100 + i);
    doc.replace(doc.find("01-03000042"), 11, number);
    docs.push_back(doc);
  }
  return docs;
}

void BM_ManageInvoiceOf100(benchmark::State& state) {
  static const std::vector<std::string> docs = Documents();
  Credentials user{"tstlogin1234567", "Jelszo123!", "12345676", "ff-0000-1111222233334444TESTKEY1",
                   "FICTIVEXCHKEY016"};
  SoftwareInfo software{"HU12345676-INV0001", "Example invoicing program", "LOCAL_SOFTWARE", "1.0",
                        "Example Developer Kft.", "developer@example.invalid", "", ""};
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<InvoiceOperation> ops;
    ops.reserve(docs.size());
    for (const std::string& doc : docs)
      ops.push_back({static_cast<int>(ops.size()) + 1, "CREATE", Base64Encode(doc)});
    auto request = BuildManageInvoiceRequest(user, software, NewStamp(),
                                             "00000000-1111-2222-3333-444444444444TESTTOKEN001", ops);
    if (!request.ok()) state.SkipWithError(request.error().message.c_str());
    bytes = request.ok() ? request->size() : 0;
    benchmark::DoNotOptimize(request);
  }
  state.counters["request_bytes"] = static_cast<double>(bytes);
  state.SetLabel("goal: under 100 ms CPU");
}
BENCHMARK(BM_ManageInvoiceOf100)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
