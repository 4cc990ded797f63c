/*
 * Checks WriteInvoiceData, which turns an InvoiceDocument value into invoice-data XML. The three
 * example fixtures are rebuilt as values, written, validated against the schema and compared with
 * the fixture element by element after flattening. Spoiled values must be refused with
 * kInvalidArgument or kOverflow and a message naming the field. Further tests pin the decimals of
 * each number type, line numbering in modifications, conversion of code page 852 text to escaped
 * UTF-8, cropping of long descriptions and the optional elements left out. Most tests start from
 * DomesticCompanyCash and change a few fields, so its lines and totals must stay consistent with
 * each other for validation to pass.
 */
#include "nav/invoice_data.h"

#include <cmath>
#include <functional>
#include <limits>

#include "data/value.h"
#include "nav/schema.h"
#include "support/cp852.h"
#include "xml_flat.h"

namespace qnb::nav {
namespace {

using qnb::testing::Cp;
using qnb::testing::FlatCount;
using qnb::testing::FlattenXml;
using qnb::testing::FlatValue;
using qnb::testing::JoinLines;
using qnb::testing::ReadNavFixture;

// Flattened paths from the root; FlattenXml appends "=value" to an element with text, which the
// prefix matches below rely on.
constexpr char kInvoice[] = "/InvoiceData/invoiceMain/invoice";
constexpr char kHead[] = "/InvoiceData/invoiceMain/invoice/invoiceHead";
constexpr char kLine[] = "/InvoiceData/invoiceMain/invoice/invoiceLines/line";

// Dates in the value are day numbers from data::JdnFromYmd; 0 stands for no date in the tests
// below.
int32_t Day(int y, int m, int d) {
  return data::JdnFromYmd(y, m, d);
}

// The document written, checked against the schema. A refusal or an invalid
// document fails the test and gives "".
std::string Written(const InvoiceDocument& doc) {
  // Both a refusal and a schema failure record a test failure but return "", so a caller keeps
  // running and compares against an empty flattening.
  data::Result<std::string> xml = WriteInvoiceData(doc);
  EXPECT_TRUE(xml.ok()) << (xml.ok() ? "" : xml.error().ToString());
  if (!xml.ok()) return "";
  data::Status valid = Validate(SchemaSet::kInvoiceData, *xml);
  EXPECT_TRUE(valid.ok()) << valid.ToString() << "\n" << *xml;
  return valid.ok() ? *xml : "";
}

std::vector<std::string> Flat(const InvoiceDocument& doc) {
  return FlattenXml(Written(doc));
}

// The rate is a fraction: 0.27 for 27 %. Percentages outside 0..1 and a rate that rounds to 0 are
// refused, so a zero rate needs kExemption or kOutOfScope.
VatRate Percent(double p) {
  return VatRate{VatRate::Kind::kPercentage, p, "", ""};
}

Line MakeLine(int number, std::string code, std::string_view description, double quantity,
              std::string unit, double price, double discount, VatRate vat, double net,
              double vat_amount) {
  Line l;
  l.number = number;
  l.article_code = std::move(code);
  l.description = Cp(description);
  l.quantity = quantity;
  l.unit = std::move(unit);
  // Each amount is set in the invoice currency and in HUF alike, which keeps the documents
  // consistent with the default currency.
  l.unit_price = l.unit_price_huf = price;
  l.discount = discount;
  l.vat = std::move(vat);
  l.net = l.net_huf = net;
  l.vat_amount = l.vat_amount_huf = vat_amount;
  // Gross is derived as net plus VAT, for example 2000 + 540 = 2540 for the first example line.
  l.gross = l.gross_huf = net + vat_amount;
  return l;
}

SummaryRow Row(VatRate vat, double net, double vat_amount) {
  SummaryRow r;
  r.vat = std::move(vat);
  r.net = r.net_huf = net;
  r.vat_amount = r.vat_amount_huf = vat_amount;
  r.gross = r.gross_huf = net + vat_amount;
  return r;
}

// Sums the rows into the invoice totals and keeps the rows as the breakdown by rate. For
// DomesticCompanyCash: net 2000 + 1240 = 3240, VAT 540 + 62 = 602, gross 3842.
Summary Totals(std::vector<SummaryRow> rows) {
  Summary s;
  for (const SummaryRow& r : rows) {
    s.net += r.net;
    s.vat += r.vat_amount;
  }
  s.net_huf = s.net;
  s.vat_huf = s.vat;
  s.gross = s.gross_huf = s.net + s.vat;
  s.by_rate = std::move(rows);
  return s;
}

// The examples' supplier and buyer.
InvoiceDocument ExampleHead(std::string number, int32_t issued) {
  InvoiceDocument doc;
  doc.number = std::move(number);
  doc.issue_date = doc.delivery_date = issued;
  doc.payment_date = issued;
  doc.supplier_tax_number = {"12345676", "2", "41"};
  doc.supplier_name = "Minta Kereskedelmi Kft.";
  doc.supplier_address = {"HU", "1111", "Budapest", "Minta utca 12."};
  doc.supplier_bank_account = "11111111-22222222-33333333";
  doc.customer.status = CustomerStatus::kDomestic;
  doc.customer.tax_number = TaxNumber{"23456787", "2", "06"};
  doc.customer.name = Cp("Vevő Építőanyag Bt.");
  doc.customer.address = {"HU", "6720", "Szeged", Cp("Próba tér 3.")};
  return doc;
}

// invoiceData-domestic-company-cash.xml as a value.
InvoiceDocument DomesticCompanyCash() {
  InvoiceDocument doc = ExampleHead("01-03000042", Day(2026, 12, 1));
  doc.payment_method = "CASH";
  doc.lines = {
      MakeLine(1, "A-1001", "Csavar M6x40 horganyzott", 10, "PIECE", 250, 500, Percent(0.27), 2000,
               540),
      MakeLine(2, "K-0205", "Kenyérliszt BL55", 2.5, "KILOGRAM", 496, 0, Percent(0.05), 1240, 62),
  };
  doc.summary = Totals({Row(Percent(0.27), 2000, 540), Row(Percent(0.05), 1240, 62)});
  return doc;
}

// invoiceData-private-person-card.xml as a value.
InvoiceDocument PrivatePersonCard() {
  InvoiceDocument doc = ExampleHead("01-03000043", Day(2026, 12, 1));
  doc.customer = Customer{};  // a private person: nothing of it is reported
  doc.customer.name = Cp("Kovács Éva");
  doc.customer.address = {"HU", "1111", "Budapest", Cp("Fő utca 1.")};
  doc.payment_method = "CARD";
  // An exemption carries rate 0 with a known case code and its reason; its 500 net carries 0 VAT.
  VatRate tam{VatRate::Kind::kExemption, 0, "TAM", Cp("Tárgyi adómentes")};
  Line bag = MakeLine(2, "V-0050", "Virágföld 50 l", 2, "OWN", 1500, 0, Percent(0.27), 3000, 810);
  // The unit "OWN" is written together with this own unit name.
  bag.unit_own = Cp("zsák");
  doc.lines = {
      MakeLine(1, "T-0301", "Tej 2,8% 1 l", 6, "LITER", 300, 0, Percent(0.18), 1800, 324),
      bag,
      MakeLine(3, "X-0001", "Adómentes tétel (példa)", 1, "PIECE", 500, 0, tam, 500, 0),
  };
  doc.summary =
      Totals({Row(Percent(0.18), 1800, 324), Row(Percent(0.27), 3000, 810), Row(tam, 500, 0)});
  return doc;
}

// invoiceData-return-modify.xml as a value: 4 of the 10 screws back.
InvoiceDocument ReturnModify() {
  InvoiceDocument doc = ExampleHead("01-03000057", Day(2026, 12, 5));
  doc.delivery_date = Day(2026, 12, 1);
  doc.payment_method = "CASH";
  // The fields are the modified invoice's number, without_master, index and reason; index 1 is the
  // first modification.
  doc.modification = Modification{"01-03000042", false, 1, Cp("R02 minőségi kifogás")};
  // A return as a signed difference: -4 pieces at 250 is -1000, less a -200 discount is -800 net,
  // and 27 % gives -216. Number 3 continues the original's two lines and is written as the line
  // reference.
  doc.lines = {MakeLine(3, "A-1001", "Csavar M6x40 horganyzott - visszáru", -4, "PIECE", 250, -200,
                        Percent(0.27), -800, -216)};
  doc.summary = Totals({Row(Percent(0.27), -800, -216)});
  return doc;
}

// What the value cannot carry, taken out of an example: the supplier's
// address goes as one line (simpleAddress), and a line discount carries
// its amount only (no description, no rate).
std::vector<std::string> AsWritten(std::vector<std::string> lines) {
  // Rewrites the fixture's flattening into what the writer gives: the detailedAddress head becomes
  // a simpleAddress block with the supplier's fixed values, and every element under
  // detailedAddress is dropped by the continue.
  const std::string address = std::string(kHead) + "/supplierInfo/supplierAddress";
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    if (line.starts_with(address + "/base:detailedAddress")) {
      if (line == address + "/base:detailedAddress") {
        std::string simple = address + "/base:simpleAddress";
        out.insert(out.end(), {simple, simple + "/base:countryCode=HU",
                               simple + "/base:postalCode=1111", simple + "/base:city=Budapest",
                               simple + "/base:additionalAddressDetail=Minta utca 12."});
      }
      continue;
    }
    // Discount description and rate have no field in Line, so only the discount amount is
    // compared.
    if (line.find("/lineDiscountData/discountDescription=") != std::string::npos ||
        line.find("/lineDiscountData/discountRate=") != std::string::npos)
      continue;
    out.push_back(line);
  }
  return out;
}

TEST(InvoiceData, TheExamplesAreWrittenElementByElement) {
  struct Case {
    const char* fixture;
    std::function<InvoiceDocument()> make;
    std::string_view operation;
  };
  const Case cases[] = {
      {"invoiceData-domestic-company-cash.xml", DomesticCompanyCash, "CREATE"},
      {"invoiceData-private-person-card.xml", PrivatePersonCard, "CREATE"},
      {"invoiceData-return-modify.xml", ReturnModify, "MODIFY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    std::string example = ReadNavFixture(c.fixture);
    ASSERT_FALSE(example.empty());
    InvoiceDocument doc = c.make();
    std::string xml = Written(doc);
    // Both sides are joined into one text, so a mismatch shows the whole differing flattening.
    EXPECT_EQ(JoinLines(FlattenXml(xml)), JoinLines(AsWritten(FlattenXml(example))));
    EXPECT_EQ(OperationOf(doc), c.operation);
    EXPECT_TRUE(xml.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << xml;
    // The prefixes are those of the examples, declared once on the root.
    EXPECT_NE(xml.find("<InvoiceData xmlns=\"http://schemas.nav.gov.hu/OSA/3.0/data\" "
                       "xmlns:common=\"http://schemas.nav.gov.hu/NTCA/1.0/common\" "
                       "xmlns:base=\"http://schemas.nav.gov.hu/OSA/3.0/base\">"),
              std::string::npos)
        << xml;
    // The output must hold no XML comments.
    EXPECT_EQ(xml.find("<!--"), std::string::npos);
  }
}

TEST(InvoiceData, ValuesTheSchemaCannotTakeAreRefusedNamingTheField) {
  // Both are expected to be refused with the same "is not a number" message.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::function<void(InvoiceDocument&)> spoil;
    const char* message;  // part of the error's text
    data::ErrorKind kind = data::ErrorKind::kInvalidArgument;
  };
  const Case cases[] = {
      {"empty number", [](auto& d) { d.number = ""; }, "the invoice number is empty"},
      {"blank number", [](auto& d) { d.number = "          "; }, "the invoice number is empty"},
      {"long number", [](auto& d) { d.number = std::string(51, '1'); },
       "the invoice number is longer than 50 characters"},
      {"leading blank", [](auto& d) { d.number = " 01-1"; }, "the invoice number starts with"},
      {"no issue date", [](auto& d) { d.issue_date = 0; }, "the issue date is empty"},
      {"old issue date", [](auto& d) { d.issue_date = Day(2009, 12, 31); },
       "the issue date 2009-12-31 is outside"},
      {"short taxpayer id", [](auto& d) { d.supplier_tax_number.taxpayer_id = "1234567"; },
       "the supplier's taxpayer id \"1234567\" is not 8 digits"},
      {"letter in taxpayer id", [](auto& d) { d.supplier_tax_number.taxpayer_id = "1234567A"; },
       "taxpayer id \"1234567A\" is not 8 digits"},
      {"VAT code", [](auto& d) { d.supplier_tax_number.vat_code = "7"; }, "VAT code \"7\""},
      {"county code", [](auto& d) { d.supplier_tax_number.county_code = "4"; },
       "county code \"4\""},
      {"customer taxpayer id", [](auto& d) { d.customer.tax_number->taxpayer_id = ""; },
       "the customer's taxpayer id \"\" is not 8 digits"},
      {"supplier name", [](auto& d) { d.supplier_name = "   "; }, "the supplier's name is empty"},
      {"supplier city", [](auto& d) { d.supplier_address.city = ""; },
       "the supplier's city is empty"},
      {"postal code", [](auto& d) { d.supplier_address.postal_code = "1-"; },
       "the supplier's postal code \"1-\""},
      {"country", [](auto& d) { d.customer.address.country_code = "hu"; },
       "the customer's country code \"hu\""},
      {"domestic without tax number", [](auto& d) { d.customer.tax_number.reset(); },
       "the customer's tax number is missing"},
      {"domestic without name", [](auto& d) { d.customer.name = ""; },
       "the customer's name is empty"},
      {"other without name",
       [](auto& d) {
         // The name check applies to other buyers too, and a name of blanks counts as empty.
         d.customer.status = CustomerStatus::kOther;
         d.customer.name = "  ";
       },
       "the customer's name is empty"},
      {"community VAT number",
       [](auto& d) {
         // The hyphen makes this community VAT number refused for an other buyer.
         d.customer.status = CustomerStatus::kOther;
         d.customer.community_vat_number = "AT-U123";
       },
       "the customer's community VAT number \"AT-U123\""},
      {"currency", [](auto& d) { d.currency = "huf"; }, "the currency \"huf\""},
      {"exchange rate 0", [](auto& d) { d.exchange_rate = 0; }, "the exchange rate is not above 0"},
      {"exchange rate too small", [](auto& d) { d.exchange_rate = 1e-7; },
       "the exchange rate is not above 0"},
      {"payment method", [](auto& d) { d.payment_method = "CHEQUE"; },
       "the payment method \"CHEQUE\" is unknown"},
      {"no lines", [](auto& d) { d.lines.clear(); }, "the invoice has no lines"},
      {"blank description", [](auto& d) { d.lines[1].description = "    "; },
       "line 2: the description is empty"},
      {"control byte", [](auto& d) { d.lines[0].description = "Csavar\x01M6"; },
       "line 1: the description holds a control character"},
      {"unit", [](auto& d) { d.lines[0].unit = "DARAB"; },
       "line 1: the unit of measure \"DARAB\" is unknown"},
      {"NaN quantity", [=](auto& d) { d.lines[0].quantity = nan; },
       "line 1: quantity is not a number"},
      {"infinite price", [=](auto& d) { d.lines[1].unit_price = inf; },
       "line 2: unitPrice is not a number"},
      {"net too wide", [](auto& d) { d.lines[0].net = 1e16; }, "line 1: lineNetAmount is too wide",
       data::ErrorKind::kOverflow},
      {"summary too wide", [](auto& d) { d.summary.gross_huf = -1e17; },
       "the summary: invoiceGrossAmountHUF is too wide", data::ErrorKind::kOverflow},
      {"quantity too wide", [](auto& d) { d.lines[0].quantity = 1e23; },
       "line 1: quantity is too wide", data::ErrorKind::kOverflow},
      {"VAT 0 %", [](auto& d) { d.lines[0].vat = Percent(0); }, "line 1: VAT rate is 0 %"},
      {"VAT 0 % when rounded", [](auto& d) { d.summary.by_rate[1].vat = Percent(0.00004); },
       "summary row 2: VAT rate is 0 %"},
      {"negative VAT", [](auto& d) { d.lines[1].vat = Percent(-0.27); },
       "line 2: VAT rate is not between 0 and 1"},
      {"VAT above 1", [](auto& d) { d.summary.by_rate[0].vat = Percent(27); },
       "summary row 1: VAT rate is not between 0 and 1"},
      {"exemption case",
       [](auto& d) {
         // An unknown case code is refused even with a reason present.
         d.lines[0].vat = VatRate{VatRate::Kind::kExemption, 0, "XYZ", "x"};
       },
       "line 1: exemption case \"XYZ\" is unknown"},
      {"out-of-scope reason",
       [](auto& d) {
         // A known out-of-scope case still needs a reason text.
         d.lines[0].vat = VatRate{VatRate::Kind::kOutOfScope, 0, "ATK", ""};
       },
       "line 1: VAT case reason is empty"},
      {"no summary rows", [](auto& d) { d.summary.by_rate.clear(); },
       "the summary has no row by VAT rate"},
      {"modification index",
       [](auto& d) {
         // Modification indices start at 1, so 0 is refused.
         d.modification = Modification{"01-03000042", false, 0, ""};
       },
       "the modification index is not above 0"},
      {"modified number",
       [](auto& d) {
         d.modification = Modification{"", false, 1, ""};
       },
       "the modified invoice's number is empty"},
      {"line reference",
       [](auto& d) {
         d.modification = Modification{"01-03000042", false, 1, ""};
         // In a modification each line's number becomes its reference and must be above 0; for a
         // created invoice the number is ignored, as a later test shows.
         d.lines[1].number = 0;
       },
       "line 2: the line number in the chain of modifications is not above 0"},
  };
  // Each case spoils one field of DomesticCompanyCash. Rounding matters in some cases: rates are
  // written with 4 decimals, so a VAT rate of 0.00004 becomes 0.0000 and counts as 0 %. An
  // exchange rate is written with 6 decimals, so 1e-7 is not above 0.
  for (const Case& c : cases) {
    InvoiceDocument doc = DomesticCompanyCash();
    c.spoil(doc);
    data::Result<std::string> xml = WriteInvoiceData(doc);
    ASSERT_FALSE(xml.ok()) << c.name << " was written:\n" << *xml;
    EXPECT_EQ(xml.error().kind, c.kind) << c.name;
    // Every refusal carries the "invoice data: " prefix before the field's text.
    EXPECT_TRUE(xml.error().message.starts_with("invoice data: ")) << c.name;
    EXPECT_NE(xml.error().message.find(c.message), std::string::npos)
        << c.name << ": " << xml.error().message;
  }
}

// Quantities take up to 10 decimals with trailing zeros dropped, prices up to 10 but at least 2,
// and money exactly 2. 0.1 + 0.2 is a hair above 0.3 and still gives "0.3". -0.001 rounds to zero
// money and is written without a sign. 1e-11 is below the tenth decimal and gives "0".
TEST(InvoiceData, NumbersAreWrittenExactlyWithTheirTypesDecimals) {
  struct Case {
    double value;
    const char* quantity;  // up to 10 decimals, none needed
    const char* price;     // up to 10 decimals, at least 2
    const char* money;     // exactly 2
  };
  const Case cases[] = {
      {6, "6", "6.00", "6.00"},
      {2.5, "2.5", "2.50", "2.50"},
      {-4, "-4", "-4.00", "-4.00"},
      {0.1 + 0.2, "0.3", "0.30", "0.30"},
      {12.3456, "12.3456", "12.3456", "12.35"},
      {1.23456789012, "1.2345678901", "1.2345678901", "1.23"},
      {-0.001, "-0.001", "-0.001", "0.00"},  // no "-0.00"
      {1e-11, "0", "0.00", "0.00"},
      {123456789012.5, "123456789012.5", "123456789012.50", "123456789012.50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    InvoiceDocument doc = DomesticCompanyCash();
    doc.lines[0].quantity = c.value;
    // Only the HUF unit price is set, so unitPriceHUF is shown to come from unit_price_huf and not
    // from unit_price.
    doc.lines[0].unit_price_huf = c.value;
    doc.lines[0].net = c.value;
    std::vector<std::string> flat = Flat(doc);
    std::string line = std::string(kLine);
    EXPECT_EQ(FlatValue(flat, line + "/quantity"), c.quantity);
    EXPECT_EQ(FlatValue(flat, line + "/unitPriceHUF"), c.price);
    EXPECT_EQ(FlatValue(flat, line + "/lineAmountsNormal/lineNetAmountData/lineNetAmount"),
              c.money);
  }

  struct Rate {
    double value;
    const char* written;
  };
  // VAT percentages keep at most 4 decimals without trailing zeros: 0.123449 rounds to 0.1234 and
  // 1 stays "1".
  for (Rate r : {Rate{0.27, "0.27"}, Rate{0.05, "0.05"}, Rate{1, "1"}, Rate{0.123449, "0.1234"}}) {
    InvoiceDocument doc = DomesticCompanyCash();
    doc.lines[0].vat = Percent(r.value);
    EXPECT_EQ(
        FlatValue(Flat(doc), std::string(kLine) + "/lineAmountsNormal/lineVatRate/vatPercentage"),
        r.written);
  }
  // Exchange rates keep at most 6 decimals: 0.0123456 becomes 0.012346, while large rates keep
  // their digits.
  for (Rate r : {Rate{1, "1"}, Rate{392.47, "392.47"}, Rate{0.0123456, "0.012346"},
                 Rate{12345678.9, "12345678.9"}}) {
    InvoiceDocument doc = DomesticCompanyCash();
    doc.currency = "EUR";
    doc.exchange_rate = r.value;
    EXPECT_EQ(FlatValue(Flat(doc), std::string(kHead) + "/invoiceDetail/exchangeRate"), r.written);
  }
}

TEST(InvoiceData, AModificationCarriesSignedDifferencesAndTheContinuedLineNumbers) {
  InvoiceDocument doc = ReturnModify();
  doc.modification->index = 3;
  doc.modification->without_master = true;
  // With the reason empty no additionalInvoiceData is written, as checked below.
  doc.modification->reason = "";  // no reason: no additional data
  Line second = doc.lines[0];
  second.number = 4;
  second.quantity = -1;
  second.discount = 0;
  // The second return line is 1 piece at 250, so -250 net and 27 % of it is -67.5, giving -317.5
  // gross. The totals become -1050 net and -283.5 VAT, and -1333.5 gross.
  second.net = second.net_huf = -250;
  second.vat_amount = second.vat_amount_huf = -67.5;
  second.gross = second.gross_huf = -317.5;
  doc.lines.push_back(second);
  doc.summary = Totals({Row(Percent(0.27), -1050, -283.5)});
  std::vector<std::string> flat = Flat(doc);

  EXPECT_EQ(FlatValue(flat, std::string(kInvoice) + "/invoiceReference/modificationIndex"), "3");
  EXPECT_EQ(FlatValue(flat, std::string(kInvoice) + "/invoiceReference/modifyWithoutMaster"),
            "true");
  EXPECT_EQ(FlatCount(flat, std::string(kHead) + "/invoiceDetail/additionalInvoiceData"), 0);
  // lineNumber runs 1..n; the reference continues the original's numbering.
  std::vector<std::string> numbers, references, nets, vats;
  for (const std::string& l : flat) {
    std::string_view v(l);
    auto take = [&](std::string_view path, std::vector<std::string>& into) {
      std::string prefix = std::string(kLine) + std::string(path) + "=";
      if (v.starts_with(prefix)) into.emplace_back(v.substr(prefix.size()));
    };
    take("/lineNumber", numbers);
    take("/lineModificationReference/lineNumberReference", references);
    take("/lineAmountsNormal/lineNetAmountData/lineNetAmount", nets);
    take("/lineAmountsNormal/lineVatData/lineVatAmountHUF", vats);
  }
  // lineNumber counts 1 and 2 in the document, while the references keep the value numbers 3 and
  // 4.
  EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(references, (std::vector<std::string>{"3", "4"}));
  EXPECT_EQ(nets, (std::vector<std::string>{"-800.00", "-250.00"}));
  EXPECT_EQ(vats, (std::vector<std::string>{"-216.00", "-67.50"}));
  EXPECT_EQ(FlatValue(flat, std::string(kInvoice) +
                                "/invoiceSummary/summaryGrossData/invoiceGrossAmount"),
            "-1333.50");

  // A created invoice numbers its lines 1..n whatever the value says and
  // carries no reference.
  InvoiceDocument created = DomesticCompanyCash();
  // The written lineNumber is still 1 below.
  created.lines[0].number = 7;
  std::vector<std::string> cflat = Flat(created);
  EXPECT_EQ(FlatValue(cflat, std::string(kLine) + "/lineNumber"), "1");
  EXPECT_EQ(FlatCount(cflat, std::string(kLine) + "/lineModificationReference"), 0);
}

TEST(InvoiceData, Code852TextsComeOutAsUtf8Escaped) {
  InvoiceDocument doc = DomesticCompanyCash();
  // Trailing blanks are trimmed from the customer name and from the invoice number, as the
  // expectations show.
  doc.customer.name = Cp("Őrző & Űrhajó <Kft.> \"ő\" 'ű'") + "      ";  // padded as in a table
  doc.lines[0].description = Cp("tűzőgép ŐŰ & <fúró>");
  doc.number = "01-03000042     ";
  // Each of these four letters must be one byte in the value, so the writer is shown to convert
  // single bytes into two-byte UTF-8.
  ASSERT_EQ(Cp("őűŐŰ").size(), 4u);  // one byte each in the value
  std::string xml = Written(doc);
  std::vector<std::string> flat = FlattenXml(xml);
  EXPECT_EQ(FlatValue(flat, std::string(kHead) + "/customerInfo/customerName"),
            "Őrző & Űrhajó <Kft.> \"ő\" 'ű'");
  EXPECT_EQ(FlatValue(flat, std::string(kLine) + "/lineDescription"), "tűzőgép ŐŰ & <fúró>");
  // In the raw XML &, < and > in text come out as entities.
  EXPECT_NE(xml.find("tűzőgép ŐŰ &amp; &lt;fúró&gt;"), std::string::npos) << xml;
  EXPECT_EQ(FlatValue(flat, "/InvoiceData/invoiceNumber"), "01-03000042");
}

TEST(InvoiceData, ALongDescriptionIsCroppedTo512CharactersOthersAreRefused) {
  struct Case {
    std::string description;  // UTF-8 here, code page 852 in the value
    std::string written;
  };
  const std::string a510(510, 'a');
  const std::string prefix = std::string(kLine) + "/lineDescription=";
  // The limit counts characters, not bytes. a510 + "őű" is 512 characters (514 UTF-8 bytes) and is
  // kept. a510 + "bőű" is 513 characters and is cut after "ő". Blanks left at the cut are trimmed,
  // leaving a510.
  const Case cases[] = {
      {a510 + "őű", a510 + "őű"},   // exactly 512: whole
      {a510 + "bőű", a510 + "bő"},  // cut after a 2-byte character
      {a510 + "bcdefgh", a510 + "bc"},
      {a510 + " " + " " + "xyz", a510},  // blanks at the cut are trimmed
      {std::string(1000, 'u') + "ő", std::string(512, 'u')},
  };
  for (const Case& c : cases) {
    InvoiceDocument doc = DomesticCompanyCash();
    doc.lines[1].description = Cp(c.description);
    // The second line's description is the second value of that path.
    std::vector<std::string> flat = Flat(doc);
    std::vector<std::string> descriptions;
    for (const std::string& l : flat) {
      if (l.starts_with(prefix)) descriptions.push_back(l.substr(prefix.size()));
    }
    // The first line's description is always present, so exactly two values are expected.
    ASSERT_EQ(descriptions.size(), 2u);
    EXPECT_EQ(descriptions[1], c.written) << c.description.size();
  }

  InvoiceDocument doc = DomesticCompanyCash();
  // Other texts over 512 characters are refused instead of cropped.
  doc.supplier_name = std::string(513, 'M');
  data::Result<std::string> xml = WriteInvoiceData(doc);
  ASSERT_FALSE(xml.ok());
  EXPECT_NE(xml.error().message.find("the supplier's name is longer than 512 characters"),
            std::string::npos);
}

TEST(InvoiceData, OptionalDataIsLeftOutWhenAbsentOrNotFittingTheSchema) {
  // Bank accounts: giro numbers as they are, an IBAN without its blanks,
  // anything else left out.
  struct Account {
    const char* value;
    const char* written;
  };
  for (Account a : {Account{"11111111-22222222", "11111111-22222222"},
                    Account{"11111111-22222222-33333333   ", "11111111-22222222-33333333"},
                    Account{"HU42 1177 3016 1111 1018 0000 0000", "HU42117730161111101800000000"},
                    Account{"11111111 22222222", "<none>"}, Account{"1111-2222", "<none>"},
                    Account{"", "<none>"}}) {
    InvoiceDocument doc = DomesticCompanyCash();
    doc.supplier_bank_account = a.value;
    EXPECT_EQ(FlatValue(Flat(doc), std::string(kHead) + "/supplierInfo/supplierBankAccountNumber"),
              a.written)
        << a.value;
  }

  // Tariff numbers: blanks dropped; a value that still does not fit is left
  // out, the article code stays.
  struct Vtsz {
    const char* value;
    int codes;
    const char* written;
  };
  // Blanks are dropped from the tariff number, so "8471 30 00" gives "84713000" and a second
  // product code next to the article code. A dot, a single digit or only blanks write no tariff
  // code. The document is cut to its first line, with totals to match, so it still validates.
  for (Vtsz v : {Vtsz{"8471 30 00", 2, "84713000"}, Vtsz{"  ", 1, "<none>"},
                 Vtsz{"8471.30", 1, "<none>"}, Vtsz{"7", 1, "<none>"}}) {
    InvoiceDocument doc = DomesticCompanyCash();
    doc.lines[0].vtsz = v.value;
    doc.lines.resize(1);
    doc.summary = Totals({Row(Percent(0.27), 2000, 540)});
    std::vector<std::string> flat = Flat(doc);
    std::string code = std::string(kLine) + "/productCodes/productCode";
    EXPECT_EQ(FlatCount(flat, code), v.codes) << v.value;
    EXPECT_EQ(FlatValue(flat, code + "/productCodeValue"), v.written) << v.value;
    EXPECT_EQ(FlatValue(flat, code + "/productCodeOwnValue"), "A-1001");
  }

  // A supplier with only a taxpayer id, no postal code, no bank account, no
  // payment method or date; a foreign buyer without a VAT number; a line
  // without an article code.
  InvoiceDocument doc = DomesticCompanyCash();
  // A supplier tax number with only its taxpayer id; vatCode and countyCode are then left out.
  doc.supplier_tax_number = {"12345676", "", ""};
  doc.supplier_address.postal_code = "";
  doc.supplier_bank_account = "";
  doc.payment_method = "";
  doc.payment_date.reset();
  // A delivery date of 0 is written as the issue date.
  doc.delivery_date = 0;
  doc.customer.status = CustomerStatus::kOther;
  doc.customer.tax_number.reset();
  doc.customer.address = {"AT", "1010", "Wien", "Stephansplatz 1"};
  // A blank article code leaves the first line without productCodes, so the single productCodes
  // counted below is the second line's.
  doc.lines[0].article_code = "   ";
  std::vector<std::string> flat = Flat(doc);
  std::string supplier = std::string(kHead) + "/supplierInfo";
  EXPECT_EQ(FlatCount(flat, supplier + "/supplierTaxNumber/base:vatCode"), 0);
  EXPECT_EQ(FlatCount(flat, supplier + "/supplierTaxNumber/base:countyCode"), 0);
  // An empty postal code is written as "0000".
  EXPECT_EQ(FlatValue(flat, supplier + "/supplierAddress/base:simpleAddress/base:postalCode"),
            "0000");
  EXPECT_EQ(FlatCount(flat, supplier + "/supplierBankAccountNumber"), 0);
  EXPECT_EQ(FlatCount(flat, std::string(kHead) + "/invoiceDetail/paymentMethod"), 0);
  EXPECT_EQ(FlatCount(flat, std::string(kHead) + "/invoiceDetail/paymentDate"), 0);
  EXPECT_EQ(FlatValue(flat, std::string(kHead) + "/invoiceDetail/invoiceDeliveryDate"),
            "2026-12-01");  // the issue date when there is none
  EXPECT_EQ(FlatValue(flat, std::string(kHead) + "/customerInfo/customerVatStatus"), "OTHER");
  EXPECT_EQ(FlatCount(flat, std::string(kHead) + "/customerInfo/customerVatData"), 0);
  EXPECT_EQ(FlatCount(flat, std::string(kLine) + "/productCodes"), 1);  // the second line's

  // ... and with VAT numbers: the supplier's community number, the buyer's.
  doc.supplier_community_vat_number = "HU12345676";
  // The buyer's number has its trailing blank trimmed when written.
  doc.customer.community_vat_number = "ATU12345678 ";
  flat = Flat(doc);
  EXPECT_EQ(FlatValue(flat, supplier + "/communityVatNumber"), "HU12345676");
  EXPECT_EQ(
      FlatValue(flat, std::string(kHead) + "/customerInfo/customerVatData/communityVatNumber"),
      "ATU12345678");
}

TEST(InvoiceData, APrivatePersonIsReportedByItsStatusOnly) {
  InvoiceDocument doc = PrivatePersonCard();
  // Even with a tax number and a community VAT number set, a private person writes only its VAT
  // status.
  doc.customer.tax_number = TaxNumber{"23456787", "2", "06"};
  doc.customer.community_vat_number = "HU23456787";
  std::vector<std::string> flat = Flat(doc);
  std::vector<std::string> customer;
  for (const std::string& l : flat) {
    if (l.starts_with(std::string(kHead) + "/customerInfo")) customer.push_back(l);
  }
  EXPECT_EQ(customer, (std::vector<std::string>{
                          std::string(kHead) + "/customerInfo",
                          std::string(kHead) + "/customerInfo/customerVatStatus=PRIVATE_PERSON"}));
  std::string xml = Written(doc);
  // The customer's name text is nowhere in the XML.
  EXPECT_EQ(xml.find("Kov"), std::string::npos);
}

TEST(InvoiceData, ExemptAndOutOfScopeLinesCarryNoVatAmount) {
  InvoiceDocument doc = DomesticCompanyCash();
  // The out-of-scope line has rate 0 and VAT 0, and its summary row is replaced to match so the
  // document still validates.
  doc.lines[1].vat = VatRate{VatRate::Kind::kOutOfScope, 0, "ATK", Cp("Áfa tárgyán kívüli")};
  doc.lines[1].vat_amount = doc.lines[1].vat_amount_huf = 0;
  doc.summary.by_rate[1] = Row(doc.lines[1].vat, 1240, 0);
  std::vector<std::string> flat = Flat(doc);
  // Only the first line has lineVatData; the out-of-scope line carries its case and reason
  // instead, with the reason converted to UTF-8.
  EXPECT_EQ(FlatCount(flat, std::string(kLine) + "/lineAmountsNormal/lineVatData"), 1);
  std::string scope = std::string(kLine) + "/lineAmountsNormal/lineVatRate/vatOutOfScope";
  EXPECT_EQ(FlatValue(flat, scope + "/case"), "ATK");
  EXPECT_EQ(FlatValue(flat, scope + "/reason"), "Áfa tárgyán kívüli");
}

}  // namespace
}  // namespace qnb::nav
