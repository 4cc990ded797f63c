// The audit export of a range of invoices (the report folder's documents
// where it has them, the others made again from SZLAF and FORG, each valid,
// with its index) and the remaking of a refused or faulty document after
// its data were mended.
#include "stock/invoice_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "data/codepage.h"
#include "foundation/netuse.h"
#include "nav/schema.h"
#include "stock/picker_rig.h"
#include "support/temp_dir.h"

namespace qnb::stock {
namespace {

using data::Value;
using ::qnb::testing::ReadFileBytes;
using ::qnb::testing::Row;
using ::qnb::testing::WriteFileBytes;
using testing::C;
using testing::N;

const char kSettings[] =
    "reporting = on\n"
    "payment.2 = CASH\n"
    "payment.3 = TRANSFER\n"
    "vat.zero = TAM Tárgyi adómentes\n"
    "vat.outside = ATK Betétdíj\n"
    "unit.kg = KILOGRAM\n";

int32_t May(int day) {
  return data::JdnFromYmd(2026, 5, day);
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

class InvoiceExport : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.MakeTable("ARUTOR", "arutor",
                   {{{"ARUKOD", C("ALMA")},
                     {"ARUNEV", C("Alma Jonatán")},
                     {"MIN_KOD", C("1")},
                     {"AFA_JEL", C("I")},
                     {"AFA_SZAZ", N(27)},
                     {"ME", C("kg")},
                     {"VTSZ", C("0808 10")}}});
    // Issued on May 2, 3, 4 and 20; a stock document among them.
    Invoice("03000001", "2322", May(2));
    Invoice("03000002", "2322", May(3));
    Invoice("68000001", "6801", May(3));
    Invoice("03000003", "2322", May(4));
    Invoice("03000004", "2322", May(20));
    Tables();
    auto s = nav::ParseReportSettings(data::Cp(kSettings), "ini");
    ASSERT_TRUE(s.ok()) << s.status().ToString();
    settings_ = *s;
    auto f = nav::ReportFolder::Open(dir_.File("nav"), true);
    ASSERT_TRUE(f.ok()) << f.status().ToString();
    folder_ = std::move(*f);
  }

  // An invoice of 3 kg at 100 net, 27 %, by transfer to 0001.
  void Invoice(const char* number, const char* code, int32_t date) {
    forg_.push_back({{"MNEM", C(code)},
                     {"RAKTAR", C("01")},
                     {"BIZ_SZAM", C(number)},
                     {"BIZ_DAT", Value::Date(date)},
                     {"BIZ_TET", C("001")},
                     {"ARUKOD", C("ALMA")},
                     {"MIN_KOD", C("1")},
                     {"MENNY", N(-3)},
                     {"ME", C("kg")},
                     {"FOGY_AR", N(127)},
                     {"NFOGY_AR", N(100)},
                     {"NFOGY_ERT", N(-300)},
                     {"AFA_JEL", C("I")},
                     {"AFA_SZAZ", N(27)},
                     {"AFA_ERT", N(-81)}});
    szlaf_.push_back({{"MNEM", C(code)},
                      {"RAKTAR", C("01")},
                      {"BIZ_SZAM", C(number)},
                      {"BIZ_DAT", Value::Date(date)},
                      {"TELJ_DAT", Value::Date(date)},
                      {"FIZHI", Value::Date(date + 8)},
                      {"PARTNER", C("0001")},
                      {"FIZMOD", C("3")},
                      {"ARUERT", N(300)},
                      {"ARUAFA", N(81)},
                      {"FIZOSSZ", N(381)},
                      {"ADOAL1", N(300)},
                      {"ADO1", N(81)}});
  }

  // The tables (PARTNER with `partners` when given) and a fresh start on
  // them with the site's values.
  void Tables(const std::vector<Row>& partners = {}) {
    EXPECT_TRUE(rig_.db().CloseAll().ok());
    rig_.MakeTable("FORG", "forg", forg_);
    rig_.MakeTable("SZLAF", "szlaf", szlaf_);
    if (!partners.empty()) rig_.MakeTable("PARTNER", "partner", partners);
    rig_.Start("");
    for (const char* t : {"FORG", "SZLAF"})
      ASSERT_TRUE(foundation::VI_NETUSE(rig_.r(), "?", "", 10, t, "*")) << t;
    for (auto [name, text] : {std::pair{"V_ADOIG", "12345676-2-03"},
                              {"V_K_E_L", "Tiszavirág Kft."},
                              {"V_IRSZ", "6000"},
                              {"V_CIM1", "Kecskemét"},
                              {"V_CIM2", "Szegedi út 12."}})
      rig_.Set(name, C(text));
    const double rates[5] = {27, 18, 5, 0, 0};
    for (int i = 0; i < 5; ++i) rig_.Set("V_AFA" + std::to_string(i + 1), N(rates[i]));
  }

  std::string MadeAgain(const std::string& number) {
    auto in = PostedInvoiceInput(rig_.r(), number);
    EXPECT_TRUE(in.ok()) << in.status().ToString();
    if (!in.ok()) return "";
    auto made = MakePostedDocument(rig_.r(), *in, settings_);
    EXPECT_TRUE(made.ok()) << made.status().ToString();
    return made.ok() ? made->xml : "";
  }

  void SetRow(const std::string& number, std::string_view status, int attempts,
              const std::string& message) {
    auto row = folder_->Find(number);
    ASSERT_TRUE(row.ok() && row->has_value()) << number;
    nav::ReportRow r = **row;
    r.status = std::string(status);
    r.attempts = attempts;
    r.message = message;
    r.transaction_id = "T1";
    ASSERT_TRUE(folder_->Update(r).ok());
  }

  nav::ReportRow Row(const std::string& number) {
    auto row = folder_->Find(number);
    EXPECT_TRUE(row.ok() && row->has_value()) << number;
    return row.ok() && row->has_value() ? **row : nav::ReportRow{};
  }

  testing::PickerRig rig_;
  ::qnb::testing::TempDir dir_;
  std::vector<::qnb::testing::Row> forg_, szlaf_;
  nav::ReportSettings settings_;
  std::unique_ptr<nav::ReportFolder> folder_;
};

// By date: the folder's document of an invoice reported (as stored, even
// where the tables would now make another), the documents of a FAULTY one
// and of one posted before reporting made again; the stock document and
// the invoice after the range left out; the index says which is which.
TEST_F(InvoiceExport, ByDateTakesTheFoldersDocumentsAndMakesTheOthersAgain) {
  std::string stored = MadeAgain("01-03000001");
  const size_t at = stored.find("Tiszavir");
  ASSERT_NE(at, std::string::npos);
  stored.replace(at, 8, "Tiszapar");  // as the site's name was then
  ASSERT_TRUE(nav::Validate(nav::SchemaSet::kInvoiceData, stored).ok());
  ASSERT_TRUE(folder_->Store("01-03000001", "CREATE", stored).ok());
  ASSERT_TRUE(folder_->StoreFault("01-03000002", "CREATE", "hiba").ok());

  auto invoices = InvoicesInRange(rig_.r(), {.from = "2026-05-01", .to = "2026-05-19"});
  ASSERT_TRUE(invoices.ok()) << invoices.status().ToString();
  const std::string out =
      dir_.File("out/" + ExportFolderName({.from = "2026-05-01", .to = "2026-05-19"}));
  auto done = ExportDocuments(rig_.r(), *invoices, folder_.get(), settings_, out);
  ASSERT_TRUE(done.ok()) << done.status().ToString();
  ASSERT_EQ(done->size(), 3u);
  EXPECT_EQ(out, dir_.File("out/invoices_2026-05-01_2026-05-19"));
  EXPECT_EQ(ReadFileBytes(out + "/index.csv"),
            "number;issue date;operation;source;file\n"
            "01-03000001;2026-05-02;CREATE;report folder;01-03000001.xml\n"
            "01-03000002;2026-05-03;CREATE;made again;01-03000002.xml\n"
            "01-03000003;2026-05-04;CREATE;made again;01-03000003.xml\n");
  EXPECT_EQ(ReadFileBytes(out + "/01-03000001.xml"), stored);
  for (const char* n : {"01-03000002", "01-03000003"})
    EXPECT_EQ(ReadFileBytes(out + "/" + n + ".xml"), MadeAgain(n)) << n;
  for (const char* n : {"01-03000001", "01-03000002", "01-03000003"})
    EXPECT_TRUE(
        nav::Validate(nav::SchemaSet::kInvoiceData, ReadFileBytes(out + "/" + n + ".xml")).ok())
        << n;
  EXPECT_FALSE(Exists(out + "/01-68000001.xml"));
  EXPECT_FALSE(Exists(out + "/01-03000004.xml"));

  // Without a report folder every document is made again.
  const std::string bare = dir_.File("bare");
  done = ExportDocuments(rig_.r(), *invoices, nullptr, settings_, bare);
  ASSERT_TRUE(done.ok()) << done.status().ToString();
  for (const ExportedDocument& e : *done) EXPECT_EQ(e.source, "made again") << e.number;
}

// By number: the range of numbers, with or without the warehouse.
TEST_F(InvoiceExport, ByNumberTakesTheNumbersOfTheRange) {
  for (auto [first, last] : {std::pair{"03000002", "03000004"}, {"01-03000002", "01-3000004"}}) {
    SCOPED_TRACE(first);
    auto invoices = InvoicesInRange(rig_.r(), {.first = first, .last = last});
    ASSERT_TRUE(invoices.ok()) << invoices.status().ToString();
    std::vector<std::string> got;
    for (const PostedInvoice& p : *invoices) got.push_back(p.printed());
    EXPECT_EQ(got, (std::vector<std::string>{"01-03000002", "01-03000003", "01-03000004"}));
  }
  const std::string out = dir_.File(ExportFolderName({.first = "03000002", .last = "03000004"}));
  EXPECT_EQ(out, dir_.File("invoices_03000002_03000004"));
  auto invoices = InvoicesInRange(rig_.r(), {.first = "03000002", .last = "03000004"});
  auto done = ExportDocuments(rig_.r(), *invoices, folder_.get(), settings_, out);
  ASSERT_TRUE(done.ok()) << done.status().ToString();
  EXPECT_EQ(done->back().issue_date, May(20));
}

// What is refused, saying why, before anything is written.
TEST_F(InvoiceExport, RangesThatAreNoRangesAreRefused) {
  struct Case {
    ExportRange range;
    const char* message;
  };
  const Case cases[] = {
      {{.from = "2026-02-30", .to = "2026-03-01"}, "not a date"},
      {{.from = "2026-5-1", .to = "2026-05-31"}, "not a date"},
      {{.from = "2026-05-01", .to = "tomorrow"}, "not a date"},
      {{.from = "2026-05-31", .to = "2026-05-01"}, "is after"},
      {{.from = "2026-05-01"}, "both --from and --to"},
      {{.first = "03000004", .last = "03000002"}, "after the last"},
      {{.first = "03000001"}, "both --first and --last"},
      {{.first = "01-03000001", .last = "02-03000004"}, "different warehouses"},
      {{.first = "0300000X", .last = "03000004"}, "up to 8 digits"},
      {{.from = "2026-05-01", .to = "2026-05-31", .first = "1", .last = "2"}, "either"},
      {{}, "either"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto r = InvoicesInRange(rig_.r(), c.range);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.status().error().message.find(c.message), std::string::npos)
        << r.status().error().message;
  }
  // An empty range, and a folder that is not empty.
  auto none = InvoicesInRange(rig_.r(), {.from = "2026-06-01", .to = "2026-06-30"});
  ASSERT_TRUE(none.ok());
  auto empty = ExportDocuments(rig_.r(), *none, folder_.get(), settings_, dir_.File("e"));
  ASSERT_FALSE(empty.ok());
  EXPECT_NE(empty.status().error().message.find("no invoice"), std::string::npos);
  EXPECT_FALSE(Exists(dir_.File("e")));
  auto some = InvoicesInRange(rig_.r(), {.first = "03000001", .last = "03000001"});
  ASSERT_TRUE(some.ok());
  auto busy = ExportDocuments(rig_.r(), *some, folder_.get(), settings_, dir_.File("nav"));
  ASSERT_FALSE(busy.ok());
  EXPECT_NE(busy.status().error().message.find("not empty"), std::string::npos);
}

// A stored document that does not validate stops the export, naming the
// invoice.
TEST_F(InvoiceExport, AnInvalidDocumentStopsTheExportNamingItsInvoice) {
  ASSERT_TRUE(folder_->Store("01-03000003", "CREATE", MadeAgain("01-03000003")).ok());
  WriteFileBytes(dir_.File("nav/01-03000003.xml"), "<InvoiceData/>");
  auto invoices = InvoicesInRange(rig_.r(), {.from = "2026-05-01", .to = "2026-05-31"});
  ASSERT_TRUE(invoices.ok());
  auto done = ExportDocuments(rig_.r(), *invoices, folder_.get(), settings_, dir_.File("x"));
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.status().error().message.rfind("01-03000003: the document is not valid", 0), 0u)
      << done.status().error().message;
  EXPECT_FALSE(Exists(dir_.File("x")));  // the documents before it taken away
}

// A refused document made again after the buyer's name was mended replaces
// the stored one and waits to be sent again, its sends counted on; made
// again unchanged it is refused and the row stays as it was. A FAULTY row
// gets its first document. Only those two are made again.
TEST_F(InvoiceExport, ARefusedDocumentIsMadeAgainOnlyWhenItChanged) {
  const std::string before = MadeAgain("01-03000001");
  ASSERT_TRUE(folder_->Store("01-03000001", "CREATE", before).ok());
  ASSERT_NO_FATAL_FAILURE(SetRow("01-03000001", nav::report_status::kAborted, 2, "REFUSED"));

  auto same = RemakeDocument(rig_.r(), *folder_, settings_, "01-03000001");
  ASSERT_TRUE(same.ok()) << same.status().ToString();
  EXPECT_EQ(*same, Remade::kUnchanged);
  EXPECT_EQ(Row("01-03000001").status, "ABORTED");
  EXPECT_EQ(Row("01-03000001").message, "REFUSED");

  std::vector<::qnb::testing::Row> partners = testing::DemoRows().at("PARTNER");
  partners[0]["PARTNEV"] = C("ALFA ZRT");
  ASSERT_NO_FATAL_FAILURE(Tables(partners));
  auto changed = RemakeDocument(rig_.r(), *folder_, settings_, "01-03000001");
  ASSERT_TRUE(changed.ok()) << changed.status().ToString();
  EXPECT_EQ(*changed, Remade::kReplaced);
  const nav::ReportRow r = Row("01-03000001");
  EXPECT_EQ(r.status, "WAITING");
  EXPECT_EQ(r.attempts, 2);
  EXPECT_EQ(r.message, "");
  EXPECT_EQ(r.transaction_id, "");
  auto doc = folder_->Document("01-03000001");
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(*doc, MadeAgain("01-03000001"));
  EXPECT_NE(*doc, before);
  EXPECT_NE(doc->find("ALFA ZRT"), std::string::npos);
  EXPECT_TRUE(nav::Validate(nav::SchemaSet::kInvoiceData, *doc).ok());

  // WAITING now: not made again.
  auto again = RemakeDocument(rig_.r(), *folder_, settings_, "01-03000001");
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.status().error().message.find("WAITING"), std::string::npos);

  ASSERT_TRUE(folder_->StoreFault("01-03000002", "CREATE", "hiba").ok());
  auto faulty = RemakeDocument(rig_.r(), *folder_, settings_, "01-03000002");
  ASSERT_TRUE(faulty.ok()) << faulty.status().ToString();
  EXPECT_EQ(*faulty, Remade::kReplaced);
  EXPECT_EQ(Row("01-03000002").status, "WAITING");
  EXPECT_EQ(Row("01-03000002").file, "01-03000002.xml");
  EXPECT_FALSE(Exists(dir_.File("nav/01-03000002.hiba")));
  EXPECT_TRUE(Exists(dir_.File("nav/01-03000002.xml")));

  auto unknown = RemakeDocument(rig_.r(), *folder_, settings_, "01-03000003");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.status().kind(), data::ErrorKind::kNotFound);
}

}  // namespace
}  // namespace qnb::stock
