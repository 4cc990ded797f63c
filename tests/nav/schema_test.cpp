/*
 * Tests Validate, which checks an XML text against the invoice-data or the interface schema set
 * and returns a status. Fixtures are read from the source tree. Files whose names start with
 * invoiceData are checked as invoice data, and all others as interface documents.
 */
#include "nav/schema.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qnb::nav {
namespace {

// A missing fixture leaves the stream empty, so an empty string comes back; Validate refuses that.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(QNB_SOURCE_DIR) + "/tests/nav/fixtures/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Schema, ThePublishedExamplesAreValid) {
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(QNB_SOURCE_DIR) + "/tests/nav/fixtures")) {
    std::string name = entry.path().filename();
    SchemaSet set = name.starts_with("invoiceData") ? SchemaSet::kInvoiceData
                                                     : SchemaSet::kInvoiceApi;
    data::Status s = Validate(set, Fixture(name));
    EXPECT_TRUE(s.ok()) << name << ": " << s.ToString();
  }
}

TEST(Schema, AnInvalidDocumentIsRefusedWithItsLine) {
  std::string doc = Fixture("invoiceData-domestic-company-cash.xml");
  // A VAT code of two digits breaks the tax number's pattern.
  size_t at = doc.find("<base:vatCode>2</base:vatCode>");
  ASSERT_NE(at, std::string::npos);
  // 30 is the length of the element text that was found, so exactly that element is swapped for
  // the two-digit one.
  doc.replace(at, 30, "<base:vatCode>22</base:vatCode>");
  data::Status s = Validate(SchemaSet::kInvoiceData, doc);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.kind(), data::ErrorKind::kCorrupt);
  EXPECT_NE(s.error().message.find("line "), std::string::npos) << s.ToString();
  EXPECT_NE(s.error().message.find("vatCode"), std::string::npos) << s.ToString();

  // An interface request is not an invoice data document.
  EXPECT_FALSE(Validate(SchemaSet::kInvoiceData, Fixture("api-TokenExchangeRequest.xml")).ok());
}

TEST(Schema, MalformedXmlIsRefusedNotCrashed) {
  for (std::string bad : {"", "<InvoiceData", "\xff\xfe<a/>", "<a></b>"}) {
    data::Status s = Validate(SchemaSet::kInvoiceData, bad);
    EXPECT_FALSE(s.ok()) << bad;
  }
}

TEST(Schema, AMissingSchemaFolderIsAClearError) {
  // Compiled once per process: ask in a fresh run of this test alone.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The schema folder is taken from QNB_NAV_SCHEMAS when the schemas are first compiled. The
  // variable is therefore set inside a child process that has not compiled them yet. The child
  // exits 0 only if the error names the interface schema file under that folder.
  EXPECT_EXIT(
      {
        setenv("QNB_NAV_SCHEMAS", "/nonexistent/schemas", 1);
        data::Status s = Validate(SchemaSet::kInvoiceApi, "<a/>");
        bool clear = !s.ok() && s.error().message.find("/nonexistent/schemas/invoiceApi-all.xsd") !=
                                    std::string::npos;
        std::exit(clear ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qnb::nav
