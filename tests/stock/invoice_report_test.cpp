// A posted invoice made into its invoice data document: the seller from the
// site's values, each kind of buyer, products and services, units, rates
// above 0, 0 % and outside VAT, a line discount, a currency invoice, and a
// return as a modification of its original with its place in the chain of
// the original's documents; and the refusals.
#include "stock/invoice_report.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "data/codepage.h"
#include "foundation/netuse.h"
#include "foundation/vars.h"
#include "nav/schema.h"
#include "stock/active_posting.h"
#include "stock/movement_codes.h"
#include "stock/movements.h"
#include "stock/numbering.h"
#include "stock/picker_rig.h"
#include "stock/posted_invoice.h"
#include "stock/print_hooks.h"
#include "stock/stock_posting.h"

namespace qnb::stock {
namespace {

using data::Value;
using ::qnb::testing::Row;
using testing::C;
using testing::L;
using testing::N;

// Parsed as "ini" by Start. FIZMOD "2", "3" and "5" map to CASH, TRANSFER and CARD; any other mode
// has no method and is refused, naming its key (for example "payment.6"). A 0 % line takes the
// vat.zero code and reason. An outside-VAT line takes vat.outside. Units are looked up by their
// printed name; "alk" is not listed, so it is reported as OWN.
const char kSettings[] =
    "reporting = on\n"
    "report_folder = C:\\vkt\\nav\n"
    "payment.2 = CASH\n"
    "payment.3 = TRANSFER\n"
    "payment.5 = CARD\n"
    "vat.zero = TAM Tárgyi adómentes\n"
    "vat.outside = ATK Betétdíj\n"
    "unit.kg = KILOGRAM\n"
    "unit.óra = HOUR\n"
    "unit.db = PIECE\n";

// An ARUTOR row. The tests report a class code of "7" or "8" as a service and "1" or "5" as a
// product. VTSZ "0808 10" is reported as "080810" and SZJ "74.14" as "7414", with spaces and dots
// dropped.
Row Article(const char* code, const char* name, const char* min_kod, const char* afa_jel,
            double afa, const char* unit, const char* vtsz, const char* szj) {
  return {{"ARUKOD", C(code)},     {"ARUNEV", C(name)},  {"MIN_KOD", C(min_kod)},
          {"AFA_JEL", C(afa_jel)}, {"AFA_SZAZ", N(afa)}, {"ME", C(unit)},
          {"VTSZ", C(vtsz)},       {"SZJ", C(szj)}};
}

// One item of an invoice as entered: gross unit price, quantity, a
// discount in percent, VAT.
struct Item {
  // Passed to Posted, which pads it to 20 characters as a FORG article code is stored.
  std::string article;
  // The gross unit price, VAT included: 127 at 27 % is reported as 100 a unit net.
  double quantity = 1, gross_price = 0;
  // Five spaces mean no discount. "10" takes 10 % off the gross line value before VAT is split
  // off.
  std::string discount_percent = "     ";
  // Used both for the line's rate and to choose its rate slot (V_AFA1..V_AFA5); a rate with no
  // slot is not used here.
  double vat = 27;
  // "N" marks the line as outside VAT. Its net goes to the outside-VAT total instead of a rate
  // slot, and it is reported with vat.outside.
  std::string afa_jel = "I";
  std::string min_kod = "1";
  // The return reason. It is copied to each line, and the document's modification reason comes
  // from it.
  std::string reason = "";
};

// The tables are rebuilt in SetUp and the site's values are set in Start, so each test can first
// fill forg_ and szlaf_ and rebuild them.
class InvoiceReport : public ::testing::Test {
 protected:
  // forg_ and szlaf_ are still empty here, so FORG and SZLAF start with no rows. The chain tests
  // refill them and call MakeTables before Start.
  void SetUp() override {
    rig_.MakeTable("ARUTOR", "arutor",
                   {Article("ALMA", "Alma Jonatán", "1", "I", 27, "kg", "0808 10", ""),
                    Article("SZAK", "Szaktanácsadás", "7", "I", 27, "óra", "", "74.14"),
                    Article("SZALL", "Házhozszállítás", "8", "I", 27, "alk", "", "60.24"),
                    Article("UVEG", "Visszaváltható üveg", "5", "N", 0, "db", "7010", ""),
                    Article("KONYV", "Szakkönyv", "1", "I", 0, "db", "4901", ""),
                    Article("KENYER", "Fehér kenyér", "1", "I", 5, "db", "1905", "")});
    // The demo partners: in the tests, 0001 reports as a domestic company and 0003 as an EU buyer
    // with only a community VAT number.
    std::vector<Row> partners = testing::DemoRows().at("PARTNER");
    // A partner with an address but no tax number; the tests report it as a private person with
    // nothing but the status.
    partners.push_back({{"PARTKOD", C("0004")},
                        {"PARTNEV", C("KISS ÉVA")},
                        {"IR_SZAM", C("6000")},
                        {"HELYSEG", C("Kecskemét")},
                        {"UTCA_HSZ", C("Fő tér 1.")},
                        {"VESZ", L(true)}});
    rig_.MakeTable("PARTNER", "partner", partners);
    rig_.MakeTable("FORG", "forg", forg_);
    rig_.MakeTable("SZLAF", "szlaf", szlaf_);
  }

  // The console, the tables open, the site's values; call after setting
  // forg_ and szlaf_ (and MakeTables()).
  void Start() {
    // Called again by tests that change variables or settings_. It sets every site value and
    // parses the settings afresh, so each call starts from the same state.
    rig_.Start("");
    for (const char* t : {"FORG", "SZLAF"})
      ASSERT_TRUE(foundation::VI_NETUSE(rig_.r(), "?", "", 10, t, "*")) << t;
    // The seller's values. The name's trailing spaces are trimmed in the document, and the tax
    // number is split into 12345676, 2 and 03.
    for (auto [name, text] : {std::pair{"V_ADOIG", "12345676-2-03"},
                              {"V_ADOIG_EU", "HU12345676"},
                              {"V_K_E_L", "Tiszavirág Kereskedelmi Kft.   "},
                              {"V_IRSZ", "6000"},
                              {"V_CIM1", "Kecskemét"},
                              {"V_CIM2", "Szegedi út 12."},
                              {"V_MNB", "11732002-20123456-00000000"}})
      rig_.Set(name, C(text));
    // The five rate slots. VatRateSlot looks a rate up among them, so 27 goes to slot 1 and 5 to
    // slot 3. The last test sets other values, with 25 in slot 2.
    const double rates[5] = {27, 18, 5, 0, 0};
    for (int i = 0; i < 5; ++i) rig_.Set("V_AFA" + std::to_string(i + 1), N(rates[i]));
    // The currency switch. With it on, a header currency is reported; the currency test turns it
    // off to get a forint invoice.
    rig_.Set("V_DEVIZA", L(true));
    data::Result<nav::ReportSettings> s = nav::ParseReportSettings(data::Cp(kSettings), "ini");
    ASSERT_TRUE(s.ok()) << s.status().ToString();
    settings_ = *s;
  }

  // Writes forg_ and szlaf_ to FORG and SZLAF. Start opens them, so call this first; once they are
  // open, close the tables before rewriting them, as the read-back test does.
  void MakeTables() {
    rig_.MakeTable("FORG", "forg", forg_);
    rig_.MakeTable("SZLAF", "szlaf", szlaf_);
  }

  // The posted invoice `number` of `code` with `items`, its figures as the
  // movement lines and the summary of a posting store them.
  PostingInput Posted(const std::string& code, const std::string& number,
                      const std::string& partner, const std::string& fizmod,
                      const std::vector<Item>& items) {
    // The input is built the way a posting builds it: each line's figures come from FiguresOf, and
    // the summary from the sum of those figures.
    PostingInput in;
    in.number = number;
    PostingHeader& h = in.header;
    h.movement_code = code;
    h.warehouse = "01";
    h.number = number;
    // Issue May 4, delivery May 3 and due May 12; the first test checks these three dates on the
    // document.
    h.date = data::JdnFromYmd(2026, 5, 4);
    h.partner = partner;
    h.payment_mode = fizmod;
    h.due_date = data::JdnFromYmd(2026, 5, 12);
    h.delivery_date = data::JdnFromYmd(2026, 5, 3);
    InvoiceTotals t;
    int n = 0;
    for (const Item& it : items) {
      // The direction comes from the movement code. Example: 3 x 127 gross at 27 % gives 100 net a
      // unit, 300 net and 81 VAT.
      const LineFigures f = FiguresOf(IsOutgoingCode(code), it.quantity, it.gross_price, 0,
                                      it.discount_percent, 0, it.vat, 0, false);
      // An outside-VAT line is added with slot 0, so it adds to no rate's net or VAT.
      const bool outside = it.afa_jel == "N";
      t.Add(f, outside, outside ? 0 : VatRateSlot(rig_.r(), it.vat));
      PostingLine l;
      l.kind = LineKind::kInvoice;
      l.code = code;
      l.warehouse = "01";
      l.article = data::PadRight(data::Cp(it.article), 20);
      l.class_code = it.min_kod;
      // The item numbers "001", "002" and so on, in the order of `items`.
      l.line_number = "00" + std::to_string(++n);
      l.number = number;
      l.quantity = f.menny;
      // Every line gets this unit. The document takes the unit from the article instead: ALMA is
      // reported as KILOGRAM.
      l.unit = "db  ";
      l.price = f.fogy_ar;
      l.net_price = f.nfogy_ar;
      l.net_value = f.nfogy_ert;
      l.vat_mark = it.afa_jel;
      l.vat_rate = it.vat;
      l.vat_value = f.afa_ert;
      // The discount of the line. For 2 x 254 less 10 % it is 40, the figure the first test
      // expects.
      l.discount = f.e_f_ert;
      l.discount_vat = f.e_f_afa;
      l.return_reason = it.reason;
      in.lines.push_back(l);
    }
    PostingSummary& s = in.summary;
    s.number = number;
    s.date = h.date;
    s.delivery_date = h.delivery_date;
    s.due_date = h.due_date;
    s.partner = partner;
    s.payment_mode = fizmod;
    // These totals fill SZLAF's ARUERT, ARUAFA and FIZOSSZ fields when RowsOf writes this input
    // back.
    s.net = t.aruert;
    s.vat = t.aruafa;
    s.payable = t.Fizossz();
    // The net of the outside-VAT lines; it goes to SZLAF's ADOALM field.
    s.outside_vat = t.adoalm;
    // Per-slot totals, in the same order as V_AFA1..V_AFA5.
    for (int i = 0; i < 5; ++i) {
      s.rate_net[i] = t.adoal[size_t(i)];
      s.rate_vat[i] = t.ado[size_t(i)];
    }
    s.discount = t.eng_er;
    s.discount_vat = t.e_f_af;
    return in;
  }

  // The document of `in`; a document made is written and checked against
  // the schema.
  data::Result<nav::InvoiceDocument> Make(const PostingInput& in,
                                          const ModificationChain* chain = nullptr) {
    // The chain is null for an invoice. For a return it gives the modification index and the
    // number of lines already reported before it.
    data::Result<nav::InvoiceDocument> d = MakeInvoiceDocument(rig_.r(), in, settings_, chain);
    // Each document made is also written and checked against the schema, so every successful case
    // in these tests is a valid document. A refused input leaves xml_ as it was.
    if (d.ok()) {
      data::Result<std::string> x = nav::WriteInvoiceData(*d);
      EXPECT_TRUE(x.ok()) << x.status().ToString();
      if (x.ok()) {
        data::Status valid = nav::Validate(nav::SchemaSet::kInvoiceData, *x);
        EXPECT_TRUE(valid.ok()) << valid.ToString() << "\n" << *x;
        // Kept so tests can search the written text and compare it with a document made again.
        xml_ = *x;
      }
    }
    return d;
  }

  // A minimal FORG line for the chain tests. Only the movement code, warehouse, number and article
  // matter to the line counts there.
  static Row ForgLine(const char* number, const char* code, const char* article,
                      const char* warehouse = "01") {
    return {{"MNEM", C(code)},
            {"RAKTAR", C(warehouse)},
            {"BIZ_SZAM", C(number)},
            {"ARUKOD", C(article)},
            {"MENNY", N(-1)}};
  }
  // A minimal SZLAF row. HIV_BIZ names the invoice a return refers to; the original itself has a
  // blank reference.
  static Row Szlaf(const char* number, const char* code, const char* hiv_biz,
                   const char* warehouse = "01") {
    return {{"MNEM", C(code)},
            {"RAKTAR", C(warehouse)},
            {"BIZ_SZAM", C(number)},
            {"HIV_BIZ", C(hiv_biz)}};
  }

  testing::PickerRig rig_;
  std::vector<Row> forg_, szlaf_;
  nav::ReportSettings settings_;
  // Holds the last valid document written by Make.
  std::string xml_;  // the last document written
};

// A rate given only by its percentage, as a fraction: 27 % is Percent(0.27).
nav::VatRate Percent(double p) {
  nav::VatRate r;
  r.percentage = p;
  return r;
}

// A domestic company, a product and a discounted service, 27 %, transfer:
// the figures of the printed invoice, the seller and the buyer.
TEST_F(InvoiceReport, ADomesticCompanysInvoiceCarriesThePrintedFigures) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const PostingInput in = Posted("2322", "03000042", "0001", "3",
                                 {{.article = "ALMA", .quantity = 3, .gross_price = 127},
                                  {.article = "SZAK",
                                   .quantity = 2,
                                   .gross_price = 254,
                                   .discount_percent = "10",
                                   .min_kod = "7"}});
  data::Result<nav::InvoiceDocument> r = Make(in);
  ASSERT_TRUE(r.ok()) << data::Cp852ToUtf8(r.status().error().message);
  const nav::InvoiceDocument& d = *r;
  // The warehouse and the number, joined by a dash.
  EXPECT_EQ(d.number, "01-03000042");
  EXPECT_EQ(d.issue_date, data::JdnFromYmd(2026, 5, 4));
  EXPECT_EQ(d.delivery_date, data::JdnFromYmd(2026, 5, 3));
  EXPECT_EQ(d.payment_date, data::JdnFromYmd(2026, 5, 12));
  EXPECT_FALSE(d.modification);
  // Split from V_ADOIG "12345676-2-03" into taxpayer id, VAT code and county code.
  EXPECT_EQ(d.supplier_tax_number.taxpayer_id, "12345676");
  EXPECT_EQ(d.supplier_tax_number.vat_code, "2");
  EXPECT_EQ(d.supplier_tax_number.county_code, "03");
  EXPECT_EQ(d.supplier_community_vat_number, "HU12345676");
  // Compared without the trailing spaces V_K_E_L was given in Start.
  EXPECT_EQ(d.supplier_name, data::Cp("Tiszavirág Kereskedelmi Kft."));
  EXPECT_EQ(d.supplier_address.postal_code, "6000");
  EXPECT_EQ(d.supplier_address.city, data::Cp("Kecskemét"));
  EXPECT_EQ(d.supplier_address.detail, data::Cp("Szegedi út 12."));
  EXPECT_EQ(d.supplier_bank_account, "11732002-20123456-00000000");

  EXPECT_EQ(d.customer.status, nav::CustomerStatus::kDomestic);
  ASSERT_TRUE(d.customer.tax_number);
  EXPECT_EQ(d.customer.tax_number->taxpayer_id, "12345678");
  EXPECT_EQ(d.customer.tax_number->vat_code, "2");
  EXPECT_EQ(d.customer.tax_number->county_code, "41");
  EXPECT_EQ(d.customer.name, data::Cp("ALFA KFT Alfa második sor"));
  EXPECT_EQ(d.customer.address.postal_code, "1011");
  EXPECT_EQ(d.customer.address.city, "Budapest");
  EXPECT_EQ(d.customer.address.detail, data::Cp("Fő utca 1"));

  // No currency in the header: forints at a rate of 1.
  EXPECT_EQ(d.currency, "HUF");
  EXPECT_EQ(d.exchange_rate, 1);
  // FIZMOD "3" is mapped by payment.3 in the settings.
  EXPECT_EQ(d.payment_method, "TRANSFER");

  ASSERT_EQ(d.lines.size(), 2u);
  const nav::Line& a = d.lines[0];
  EXPECT_EQ(a.number, 1);
  EXPECT_EQ(a.article_code, "ALMA");
  // The article's VTSZ "0808 10" with its space removed.
  EXPECT_EQ(a.vtsz, "080810");
  EXPECT_EQ(a.szj, "");
  EXPECT_EQ(a.nature, nav::LineNature::kProduct);
  EXPECT_EQ(a.description, data::Cp("Alma Jonatán"));
  EXPECT_EQ(a.quantity, 3);
  EXPECT_EQ(a.unit, "KILOGRAM");
  EXPECT_EQ(a.unit_own, "");
  // Net unit price: 127 gross / 1.27 = 100.
  EXPECT_EQ(a.unit_price, 100);
  EXPECT_EQ(a.discount, 0);
  // The line's rate as a fraction of one.
  EXPECT_EQ(a.vat, Percent(0.27));
  EXPECT_EQ(a.net, 300);
  EXPECT_EQ(a.vat_amount, 81);
  EXPECT_EQ(a.gross, 381);
  EXPECT_EQ(a.gross_huf, 381);

  // 2 x 254 gross less 10 %: printed 200 a unit, 400 net, 40 discount,
  // 97 VAT (97.2), 457 gross.
  const nav::Line& s = d.lines[1];
  // A class "7" article is a service: its SZJ code goes out and its VTSZ stays empty.
  EXPECT_EQ(s.number, 2);
  EXPECT_EQ(s.nature, nav::LineNature::kService);
  EXPECT_EQ(s.vtsz, "");
  EXPECT_EQ(s.szj, "7414");
  EXPECT_EQ(s.unit, "HOUR");
  EXPECT_EQ(s.quantity, 2);
  EXPECT_EQ(s.unit_price, 200);
  EXPECT_EQ(s.discount, 40);
  EXPECT_EQ(s.net, 360);
  EXPECT_EQ(s.vat_amount, 97);
  EXPECT_EQ(s.gross, 457);

  // The printed breakdown: base 660, VAT 178 (178.2), gross 838.
  ASSERT_EQ(d.summary.by_rate.size(), 1u);
  EXPECT_EQ(d.summary.by_rate[0].vat, Percent(0.27));
  EXPECT_EQ(d.summary.by_rate[0].net, 660);
  EXPECT_EQ(d.summary.by_rate[0].vat_amount, 178);
  EXPECT_EQ(d.summary.by_rate[0].gross, 838);
  EXPECT_EQ(d.summary.net, 660);
  EXPECT_EQ(d.summary.vat, 178);
  EXPECT_EQ(d.summary.gross, 838);
  EXPECT_EQ(d.summary.gross_huf, 838);
  // The service's tariff number goes as its SZJ code.
  EXPECT_NE(xml_.find("<productCodeCategory>SZJ</productCodeCategory>"), std::string::npos)
      << xml_;
  EXPECT_NE(xml_.find("<productCodeValue>7414</productCodeValue>"), std::string::npos);
}

// The buyer's status by the tax numbers it has: nothing but the status for
// a private person; a one-off buyer's data as given at posting.
TEST_F(InvoiceReport, TheBuyersStatusFollowsItsTaxNumbers) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::vector<Item> items = {{.article = "ALMA", .quantity = 1, .gross_price = 127}};

  data::Result<nav::InvoiceDocument> eu = Make(Posted("2322", "03000043", "0003", "2", items));
  ASSERT_TRUE(eu.ok()) << data::Cp852ToUtf8(eu.status().error().message);
  // Partner 0003 has only an EU number, which makes it "other" with no domestic tax number.
  EXPECT_EQ(eu->customer.status, nav::CustomerStatus::kOther);
  EXPECT_FALSE(eu->customer.tax_number);
  EXPECT_EQ(eu->customer.community_vat_number, "HU999");
  EXPECT_EQ(eu->customer.name, "GAMMA ZRT Gamma 2");
  EXPECT_EQ(eu->customer.address.city, "Szeged");
  // FIZMOD "2" is mapped by payment.2.
  EXPECT_EQ(eu->payment_method, "CASH");

  // An EU number the schema would refuse is left out; so is such a bank
  // account of the seller.
  rig_.Set("V_MNB", C("OTP 1173"));
  // "xxxx" is a one-off buyer, so the buyer's data come from the remarks given at posting.
  PostingInput odd = Posted("2322", "03000043", "xxxx", "2", items);
  odd.remarks = {{"WW_VEVO_NE", C("ACME GMBH")},
                 {"WW_VEVO_VA", C("Wien")},
                 {"WW_VEVO_UT", C("Ring 1")},
                 {"WW_V_ADO_E", C("12-345")}};
  data::Result<nav::InvoiceDocument> odd_doc = Make(odd);
  ASSERT_TRUE(odd_doc.ok()) << data::Cp852ToUtf8(odd_doc.status().error().message);
  EXPECT_EQ(odd_doc->customer.status, nav::CustomerStatus::kOther);
  EXPECT_EQ(odd_doc->customer.community_vat_number, "");
  // No postal code was given; "0000" goes in its place.
  EXPECT_EQ(odd_doc->customer.address.postal_code, "0000");
  EXPECT_EQ(odd_doc->supplier_bank_account, "");
  // Lower-case letters and spaces in an EU number: it is reported upper-cased without spaces, as
  // "DE123456789".
  odd.remarks.back().second = C("de 123 456 789");
  odd_doc = Make(odd);
  ASSERT_TRUE(odd_doc.ok());
  EXPECT_EQ(odd_doc->customer.community_vat_number, "DE123456789");

  // Partner 0004 has no tax number of any kind, so it is a private person whose name and address
  // are not reported.
  data::Result<nav::InvoiceDocument> person = Make(Posted("2322", "03000044", "0004", "5", items));
  ASSERT_TRUE(person.ok()) << data::Cp852ToUtf8(person.status().error().message);
  EXPECT_EQ(person->customer.status, nav::CustomerStatus::kPrivatePerson);
  EXPECT_FALSE(person->customer.tax_number);
  EXPECT_EQ(person->customer.community_vat_number, "");
  EXPECT_EQ(person->customer.name, "");
  EXPECT_EQ(person->payment_method, "CARD");

  // A one-off buyer: the values given at posting, before the variables.
  rig_.Set("WW_VEVO_NE", C("VÁLTOZÓ NÉV"));
  rig_.Set("WW_VEVO_AD", C("           "));
  PostingInput one_off = Posted("2322", "03000045", "xxxx", "2", items);
  one_off.remarks = {{"WW_VEVO_NE", C("BÉKE BT")},
                     {"WW_VEVO1_N", C("")},
                     {"WW_VEVO_IR", C("6720")},
                     {"WW_VEVO_VA", C("Szeged")},
                     {"WW_VEVO_UT", C("Tisza L. krt. 2.")},
                     {"WW_VEVO_AD", C("87654321-2-06")},
                     {"WW_V_ADO_E", C("")}};
  data::Result<nav::InvoiceDocument> given = Make(one_off);
  ASSERT_TRUE(given.ok()) << data::Cp852ToUtf8(given.status().error().message);
  EXPECT_EQ(given->customer.status, nav::CustomerStatus::kDomestic);
  EXPECT_EQ(given->customer.tax_number->taxpayer_id, "87654321");
  EXPECT_EQ(given->customer.tax_number->county_code, "06");
  EXPECT_EQ(given->customer.name, data::Cp("BÉKE BT"));
  EXPECT_EQ(given->customer.address.detail, "Tisza L. krt. 2.");

  // Without the given values a one-off buyer with no tax number is a
  // private person.
  data::Result<nav::InvoiceDocument> nameless =
      Make(Posted("2322", "03000046", "****", "2", items));
  ASSERT_TRUE(nameless.ok());
  EXPECT_EQ(nameless->customer.status, nav::CustomerStatus::kPrivatePerson);
}

// 0 %, outside VAT and 5 % beside 27 %: each line's rate as reported, one
// summary row per rate in line order, no VAT on the exempt rows.
TEST_F(InvoiceReport, ZeroAndOutsideRatesGoByTheSettings) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // Worked totals: book 2 x 1000 = 2000 at 0 %; bottles 10 x 50 = 500 outside VAT; bread 3 x 525 =
  // 1575 gross, which is 1500 net + 75 VAT; apple 100 + 27. That gives net 4100, VAT 102 and gross
  // 4202.
  const PostingInput in =
      Posted("2322", "03000047", "0001", "2",
             {{.article = "KONYV", .quantity = 2, .gross_price = 1000, .vat = 0},
              {.article = "UVEG",
               .quantity = 10,
               .gross_price = 50,
               .vat = 0,
               .afa_jel = "N",
               .min_kod = "5"},
              {.article = "KENYER", .quantity = 3, .gross_price = 525, .vat = 5},
              {.article = "ALMA", .quantity = 1, .gross_price = 127}});
  data::Result<nav::InvoiceDocument> r = Make(in);
  ASSERT_TRUE(r.ok()) << data::Cp852ToUtf8(r.status().error().message);
  const nav::InvoiceDocument& d = *r;
  ASSERT_EQ(d.lines.size(), 4u);
  // 0 % is reported as the vat.zero exemption, "TAM Tárgyi adómentes", split into its code and
  // reason.
  EXPECT_EQ(d.lines[0].vat.kind, nav::VatRate::Kind::kExemption);
  EXPECT_EQ(d.lines[0].vat.code, "TAM");
  EXPECT_EQ(d.lines[0].vat.reason, data::Cp("Tárgyi adómentes"));
  EXPECT_EQ(d.lines[0].net, 2000);
  EXPECT_EQ(d.lines[0].vat_amount, 0);
  EXPECT_EQ(d.lines[0].unit, "PIECE");
  // A line marked "N" is out of scope, with the vat.outside code ATK.
  EXPECT_EQ(d.lines[1].vat.kind, nav::VatRate::Kind::kOutOfScope);
  EXPECT_EQ(d.lines[1].vat.code, "ATK");
  EXPECT_EQ(d.lines[1].net, 500);
  EXPECT_EQ(d.lines[2].vat, Percent(0.05));
  EXPECT_EQ(d.lines[2].net, 1500);
  EXPECT_EQ(d.lines[2].vat_amount, 75);

  // One row per rate in the order the rates first appear in the lines: 0 %, outside, 5 %, 27 %.
  ASSERT_EQ(d.summary.by_rate.size(), 4u);
  EXPECT_EQ(d.summary.by_rate[0].vat, *settings_.vat_zero);
  EXPECT_EQ(d.summary.by_rate[0].net, 2000);
  EXPECT_EQ(d.summary.by_rate[0].vat_amount, 0);
  EXPECT_EQ(d.summary.by_rate[1].vat, *settings_.vat_outside);
  EXPECT_EQ(d.summary.by_rate[1].net, 500);
  EXPECT_EQ(d.summary.by_rate[1].gross, 500);
  EXPECT_EQ(d.summary.by_rate[2].vat, Percent(0.05));
  EXPECT_EQ(d.summary.by_rate[2].net, 1500);
  EXPECT_EQ(d.summary.by_rate[2].vat_amount, 75);
  EXPECT_EQ(d.summary.by_rate[3].vat, Percent(0.27));
  EXPECT_EQ(d.summary.net, 4100);
  EXPECT_EQ(d.summary.vat, 102);
  EXPECT_EQ(d.summary.gross, 4202);
}

// A class "8" line is a service with its SZJ number; a unit the settings do
// not list is reported as printed.
TEST_F(InvoiceReport, UnlistedUnitsAreReportedAsPrinted) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // SZALL has the unit "alk", which the settings do not list, and the SZJ "60.24".
  data::Result<nav::InvoiceDocument> r =
      Make(Posted("2322", "03000048", "0001", "2",
                  {{.article = "SZALL", .quantity = 1, .gross_price = 3000, .min_kod = "8"}}));
  ASSERT_TRUE(r.ok()) << data::Cp852ToUtf8(r.status().error().message);
  EXPECT_EQ(r->lines[0].nature, nav::LineNature::kService);
  EXPECT_EQ(r->lines[0].szj, "6024");
  // An unlisted unit is reported as OWN, with the printed unit kept beside it.
  EXPECT_EQ(r->lines[0].unit, "OWN");
  EXPECT_EQ(r->lines[0].unit_own, "alk");
}

// With the currency switch on, a currency invoice's amounts are the forint
// figures at the header's rate per unit; off, the invoice is in forints.
TEST_F(InvoiceReport, ACurrencyInvoiceIsInItsCurrencyBesideTheForints) {
  ASSERT_NO_FATAL_FAILURE(Start());
  PostingInput in = Posted("2322", "03000049", "0001", "3",
                           {{.article = "ALMA", .quantity = 3, .gross_price = 127}});
  // The rate is in forints per `unit` of the currency. Here 1 EUR = 395.5 HUF.
  in.header.currency = "EUR";
  in.header.rate = 395.5;
  in.header.unit = 1;
  data::Result<nav::InvoiceDocument> eur = Make(in);
  ASSERT_TRUE(eur.ok()) << data::Cp852ToUtf8(eur.status().error().message);
  EXPECT_EQ(eur->currency, "EUR");
  EXPECT_EQ(eur->exchange_rate, 395.5);
  const nav::Line& l = eur->lines[0];
  EXPECT_EQ(l.net_huf, 300);
  EXPECT_DOUBLE_EQ(l.net, 0.76);  // 300 / 395.5 = 0.7585
  // 100 / 395.5 = 0.2528, rounded to two decimals.
  EXPECT_DOUBLE_EQ(l.unit_price, 0.25);
  EXPECT_EQ(l.unit_price_huf, 100);
  EXPECT_DOUBLE_EQ(l.vat_amount, 0.2);  // 81 / 395.5 = 0.2048
  EXPECT_EQ(eur->summary.gross_huf, 381);
  // 381 / 395.5 = 0.9633, rounded to 0.96. The forint gross stays 381.
  EXPECT_DOUBLE_EQ(eur->summary.gross, 0.96);

  // 250 HUF per 100 JPY gives a rate of 2.5 per yen, so 300 net / 2.5 = 120.
  in.header.currency = "JPY";
  in.header.rate = 250;
  in.header.unit = 100;
  data::Result<nav::InvoiceDocument> jpy = Make(in);
  ASSERT_TRUE(jpy.ok());
  EXPECT_EQ(jpy->exchange_rate, 2.5);
  EXPECT_EQ(jpy->lines[0].net, 120);

  // With the switch off, the header's currency is ignored and the amounts stay in forints.
  rig_.Set("V_DEVIZA", L(false));
  data::Result<nav::InvoiceDocument> huf = Make(in);
  ASSERT_TRUE(huf.ok());
  EXPECT_EQ(huf->currency, "HUF");
  EXPECT_EQ(huf->lines[0].net, 300);
}

// A return of goods refers to its original (an invoice of its warehouse),
// is numbered on after the lines already reported in that warehouse, and
// takes back with negative amounts.
TEST_F(InvoiceReport, AReturnModifiesItsOriginalAfterItsChain) {
  // In warehouse 01 the original 03000042 (2 lines, and a derived line
  // under its own number), an earlier return of it, this one, a later one,
  // and a return of another invoice; warehouse 02 has documents of the
  // same numbers.
  forg_ = {ForgLine("03000042", "2322", "ALMA"),      ForgLine("03000042", "2322", "SZAK"),
           ForgLine("09000007", "6801", "SZAK"),      ForgLine("05000001", "2901", "ALMA"),
           ForgLine("05000002", "2901", "ALMA"),      ForgLine("05000003", "2901", "ALMA"),
           ForgLine("05000004", "2901", "ALMA"),      ForgLine("03000042", "2322", "ALMA", "02"),
           ForgLine("05000001", "2901", "ALMA", "02")};
  // In warehouse 01, SZLAF names three returns of 03000042: 05000001, 05000002 and 05000003.
  // 05000004 refers to 03000099, and the other 05000001 belongs to warehouse 02.
  szlaf_ = {Szlaf("03000042", "2322", "        "),       Szlaf("05000001", "2901", "03000042"),
            Szlaf("05000001", "2901", "03000042", "02"), Szlaf("05000004", "2901", "03000099"),
            Szlaf("05000002", "2901", "03000042"),       Szlaf("05000003", "2901", "03000042")};
  MakeTables();
  ASSERT_NO_FATAL_FAILURE(Start());
  // 05000002 is the second return of the original in 01, so its index is 2. Before it come the
  // original's 2 lines under its own movement code and 05000001's 1 line, which makes 3.
  data::Result<ModificationChain> chain =
      ModificationChainOf(rig_.r(), "03000042", "05000002", "01");
  ASSERT_TRUE(chain.ok()) << chain.status().ToString();
  EXPECT_EQ(chain->index, 2);
  EXPECT_EQ(chain->lines_before, 3);
  // Not yet in SZLAF: after every return of the original there.
  data::Result<ModificationChain> next =
      ModificationChainOf(rig_.r(), "03000042", "05000009", "01");
  ASSERT_TRUE(next.ok());
  // A number after all three returns: index 4, and 2 + 1 + 1 + 1 = 5 lines before it.
  EXPECT_EQ(next->index, 4);
  EXPECT_EQ(next->lines_before, 5);

  PostingInput in =
      Posted("2901", "05000002", "0001", "2",
             {{.article = "ALMA", .quantity = 1, .gross_price = 127, .reason = "10"},
              {.article = "ALMA", .quantity = 2, .gross_price = 127, .reason = "10"}});
  // The original this return modifies; a return with none is refused (see the refusals).
  in.header.reference = "03000042";
  data::Result<nav::InvoiceDocument> r = Make(in, &*chain);
  ASSERT_TRUE(r.ok()) << data::Cp852ToUtf8(r.status().error().message);
  ASSERT_TRUE(r->modification);
  EXPECT_EQ(r->modification->original_number, "01-03000042");
  EXPECT_FALSE(r->modification->without_master);
  EXPECT_EQ(r->modification->index, 2);
  EXPECT_EQ(r->modification->reason, "10");
  ASSERT_EQ(r->lines.size(), 2u);
  // Line numbers continue after the chain: lines_before 3 + 1 and 3 + 2.
  EXPECT_EQ(r->lines[0].number, 4);
  EXPECT_EQ(r->lines[1].number, 5);
  // Entered as 1 and 2; reported negative, as a take-back.
  EXPECT_EQ(r->lines[0].quantity, -1);
  EXPECT_EQ(r->lines[0].unit_price, 100);
  EXPECT_EQ(r->lines[0].net, -100);
  EXPECT_EQ(r->lines[0].vat_amount, -27);
  EXPECT_EQ(r->lines[0].gross, -127);
  // Both lines at 27 %: 3 x 100 net and 3 x 27 VAT, taken back.
  EXPECT_EQ(r->summary.by_rate[0].net, -300);
  EXPECT_EQ(r->summary.by_rate[0].vat_amount, -81);
  EXPECT_EQ(r->summary.net, -300);
  EXPECT_EQ(r->summary.gross, -381);
}

// An original that SZLAF does not hold: the modification is without
// master, the original's lines counted from FORG without derived ones,
// through FORG's index on the number or, without it, in record order.
TEST_F(InvoiceReport, AReturnOfAnInvoiceNotHeldIsWithoutMaster) {
  // 03000010 has two lines under 2322 and one under 6801. The 6801 line is derived and not
  // counted, so lines_before is 2. No SZLAF row holds it, so no return comes before: index 1.
  forg_ = {ForgLine("03000010", "2322", "ALMA"), ForgLine("03000011", "2322", "ALMA"),
           ForgLine("03000010", "6801", "SZAK"), ForgLine("03000010", "2322", "SZAK")};
  MakeTables();
  ASSERT_NO_FATAL_FAILURE(Start());
  // Without a warehouse argument, the document still names the original as "01-03000010".
  data::Result<ModificationChain> chain = ModificationChainOf(rig_.r(), "03000010", "05000001");
  ASSERT_TRUE(chain.ok());
  EXPECT_EQ(chain->index, 1);
  EXPECT_EQ(chain->lines_before, 2);
  // FORG open without its index on the number: the same, read in record
  // order.
  foundation::VI_CLOSE(rig_.r(), "FORG");
  // FORG reopened with no index, asserted by index_count() being 0; the count must not depend on
  // an index.
  ASSERT_TRUE(foundation::VI_NETUSE(rig_.r(), "?", "", 10, "FORG", ""));
  ASSERT_EQ(rig_.db().area(rig_.db().FindAlias("FORG")).index_count(), 0);
  chain = ModificationChainOf(rig_.r(), "03000010", "05000001");
  ASSERT_TRUE(chain.ok()) << chain.status().ToString();
  EXPECT_EQ(chain->lines_before, 2);
  PostingInput in = Posted("2321", "04000001", "0001", "2",
                           {{.article = "ALMA", .quantity = 1, .gross_price = 127}});
  // The original, which SZLAF does not hold.
  in.header.reference = "03000010";
  data::Result<nav::InvoiceDocument> r = Make(in, &*chain);
  ASSERT_TRUE(r.ok()) << data::Cp852ToUtf8(r.status().error().message);
  EXPECT_EQ(r->modification->original_number, "01-03000010");
  EXPECT_TRUE(r->modification->without_master);
  // The first line after the original's 2 lines.
  EXPECT_EQ(r->lines[0].number, 3);
  EXPECT_EQ(r->lines[0].net, -100);
}

// Only the invoice's own lines are reported.
TEST_F(InvoiceReport, DerivedLinesAreNotInvoiceLines) {
  ASSERT_NO_FATAL_FAILURE(Start());
  PostingInput in = Posted("2322", "03000050", "0001", "2",
                           {{.article = "SZAK", .quantity = 1, .gross_price = 254, .min_kod = "7"},
                            {.article = "ALMA", .quantity = 1, .gross_price = 127}});
  // The second item becomes a usage line. A copy of the first is inserted at position 1 as an
  // offset line, so the input is SZAK invoice, SZAK offset, ALMA usage.
  in.lines[1].kind = LineKind::kUsage;
  in.lines.insert(in.lines.begin() + 1, in.lines[0]);
  in.lines[1].kind = LineKind::kOffset;
  data::Result<nav::InvoiceDocument> r = Make(in);
  ASSERT_TRUE(r.ok());
  // Only the invoice-kind line is left.
  ASSERT_EQ(r->lines.size(), 1u);
  EXPECT_EQ(r->lines[0].article_code, "SZAK");
}

// What cannot be reported is refused with a message that says why.
TEST_F(InvoiceReport, RefusalsSayWhy) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::vector<Item> items = {{.article = "ALMA", .quantity = 1, .gross_price = 127}};
  struct Case {
    const char* what;
    // Changes the input or the runtime; the `this` lambdas change the fixture's variables or
    // settings.
    std::function<void(PostingInput&)> change;
    // The error messages are in CP852; each is converted to UTF-8 before the search.
    const char* message;  // a part of the message (UTF-8)
  };
  const Case cases[] = {
      {"a payment mode without its method", [](PostingInput& in) { in.header.payment_mode = "6"; },
       "payment.6"},
      {"a seller's tax number with a wrong check digit",
       [this](PostingInput&) { rig_.Set("V_ADOIG", C("12345678-2-03")); }, "V_ADOIG"},
      {"a return that names no original",
       [](PostingInput& in) { in.header.movement_code = "2901"; }, "D_HIV_BIZ"},
      {"an outside-VAT line without vat.outside",
       [this](PostingInput& in) {
         // A line marked "N" when no vat.outside code is set.
         settings_.vat_outside.reset();
         in.lines[0].vat_mark = "N";
       },
       "vat.outside"},
      {"a buyer that is no private person without a town",
       [](PostingInput& in) {
         in.header.partner = "xxxx";
         // A name and a domestic tax number make the buyer a company, but no town was given; the
         // message contains "helysége".
         in.remarks = {{"WW_VEVO_NE", C("BÉKE BT")}, {"WW_VEVO_AD", C("87654321206")}};
       },
       "helysége"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Start again for each case, so a V_ADOIG or settings_ change from an earlier case does not
    // carry over.
    ASSERT_NO_FATAL_FAILURE(Start());
    PostingInput in = Posted("2322", "03000051", "0001", "2", items);
    c.change(in);
    data::Result<nav::InvoiceDocument> r = Make(in);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(data::Cp852ToUtf8(r.status().error().message).find(c.message), std::string::npos)
        << data::Cp852ToUtf8(r.status().error().message);
  }
}

// The FORG and SZLAF rows a posting writes of `in`.
void RowsOf(const PostingInput& in, std::vector<Row>* forg, std::vector<Row>* szlaf) {
  // One FORG row per line, every line under the header's date.
  for (const PostingLine& l : in.lines)
    forg->push_back({{"MNEM", Value::Char(l.code)},
                     {"RAKTAR", Value::Char(l.warehouse)},
                     {"BIZ_SZAM", Value::Char(l.number)},
                     {"BIZ_DAT", Value::Date(in.header.date)},
                     {"BIZ_TET", Value::Char(l.line_number)},
                     {"ARUKOD", Value::Char(l.article)},
                     {"MIN_KOD", Value::Char(l.class_code)},
                     {"MENNY", N(l.quantity)},
                     {"ME", Value::Char(l.unit)},
                     {"FOGY_AR", N(l.price)},
                     {"NFOGY_AR", N(l.net_price)},
                     {"NFOGY_ERT", N(l.net_value)},
                     {"AFA_JEL", Value::Char(l.vat_mark)},
                     {"AFA_SZAZ", N(l.vat_rate)},
                     {"AFA_ERT", N(l.vat_value)},
                     {"E_F_ERT", N(l.discount)},
                     {"E_F_AFA", N(l.discount_vat)},
                     {"VISSZARUOK", Value::Char(l.return_reason)}});
  const PostingSummary& s = in.summary;
  // The summary row. HIV_BIZ carries the reference that ties a return to its original. No remarks
  // are written, so a one-off buyer's data are not kept.
  Row r = {{"MNEM", Value::Char(in.header.movement_code)},
           {"RAKTAR", Value::Char(in.header.warehouse)},
           {"BIZ_SZAM", Value::Char(s.number)},
           {"BIZ_DAT", Value::Date(s.date)},
           {"TELJ_DAT", Value::Date(s.delivery_date)},
           {"FIZHI", Value::Date(s.due_date)},
           {"PARTNER", Value::Char(s.partner)},
           {"FIZMOD", Value::Char(s.payment_mode)},
           {"ARUERT", N(s.net)},
           {"ARUAFA", N(s.vat)},
           {"FIZOSSZ", N(s.payable)},
           {"ADOALM", N(s.outside_vat)},
           {"ENG_ERT", N(s.discount)},
           {"E_F_AFA", N(s.discount_vat)},
           {"HIV_BIZ", Value::Char(in.header.reference)}};
  // ADOAL1..ADOAL5 and ADO1..ADO5 in slot order.
  for (int i = 0; i < 5; ++i) {
    r["ADOAL" + std::to_string(i + 1)] = N(s.rate_net[i]);
    r["ADO" + std::to_string(i + 1)] = N(s.rate_vat[i]);
  }
  szlaf->push_back(r);
}

// Invoices stored in SZLAF and FORG are read back into what their posting
// had: a sale with a discount, 0 % and outside-VAT lines, and two returns
// of it, the second after the first in the chain; each makes the document
// its posting made. The listings by date and by number take invoices only.
TEST_F(InvoiceReport, APostedInvoiceReadBackMakesItsDocumentAgain) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // Four lines: discounted service, 0 % and outside VAT. Its returns' chain therefore starts after
  // 4 lines.
  PostingInput sale = Posted("2322", "03000042", "0001", "3",
                             {{.article = "ALMA", .quantity = 3, .gross_price = 127},
                              {.article = "SZAK", .quantity = 2, .gross_price = 254,
                               .discount_percent = "10", .min_kod = "7"},
                              {.article = "KONYV", .quantity = 1, .gross_price = 3000, .vat = 0},
                              {.article = "UVEG", .quantity = 4, .gross_price = 50, .vat = 0,
                               .afa_jel = "N", .min_kod = "5"}});
  PostingInput ret1 = Posted("2901", "05000001", "0001", "2",
                             {{.article = "ALMA", .quantity = 1, .gross_price = 127, .reason = "10"}});
  ret1.header.reference = "03000042";
  PostingInput ret2 = Posted("2901", "05000002", "0001", "2",
                             {{.article = "KONYV", .quantity = 1, .gross_price = 3000, .vat = 0,
                               .reason = "12"}});
  ret2.header.reference = "03000042";
  // Both the header and the summary date, so the FORG and SZLAF rows agree on May 20.
  ret2.header.date = ret2.summary.date = data::JdnFromYmd(2026, 5, 20);
  // A 6801 document: stock, not an invoice, so neither listing takes it.
  PostingInput stock_doc = Posted("6801", "68000001", "0001", "2",
                                  {{.article = "ALMA", .quantity = 1, .gross_price = 127}});
  PostingInput one_off = Posted("2322", "03000044", "xxxx", "2",
                                {{.article = "ALMA", .quantity = 1, .gross_price = 127}});
  // A one-off buyer in warehouse 02, to check that the listings keep the warehouse and that a bare
  // number is refused when the buyer's data were not kept.
  one_off.header.warehouse = "02";
  for (PostingLine& l : one_off.lines) l.warehouse = "02";
  for (const PostingInput* in : {&sale, &ret1, &ret2, &stock_doc, &one_off})
    RowsOf(*in, &forg_, &szlaf_);
  // Start opened FORG and SZLAF, so they are closed before MakeTables rewrites them with the new
  // rows.
  ASSERT_TRUE(rig_.db().CloseAll().ok());
  MakeTables();
  ASSERT_NO_FATAL_FAILURE(Start());

  // Index and lines before: ret1 is the first return after the sale's 4 lines; ret2 is the second,
  // after 4 + 1 = 5 lines.
  ModificationChain first{1, 4}, second{2, 5};
  for (auto [in, chain] : {std::pair{&sale, (ModificationChain*)nullptr},
                           {&ret1, &first}, {&ret2, &second}}) {
    SCOPED_TRACE(in->number);
    // The document made from the input itself, kept as the expected text.
    ASSERT_TRUE(Make(*in, chain).ok());
    const std::string expected = xml_;
    // Read back by warehouse and number; MakePostedDocument finds the chain itself, so a return
    // comes out as MODIFY with the same text.
    data::Result<PostingInput> back = PostedInvoiceInput(rig_.r(), "01", in->number);
    ASSERT_TRUE(back.ok()) << data::Cp852ToUtf8(back.status().error().message);
    data::Result<MadeDocument> made = MakePostedDocument(rig_.r(), *back, settings_);
    ASSERT_TRUE(made.ok()) << made.status().ToString();
    EXPECT_EQ(made->number, "01-" + in->number);
    EXPECT_EQ(made->operation, chain ? "MODIFY" : "CREATE");
    EXPECT_EQ(made->xml, expected);
  }

  auto numbers = [](const data::Result<std::vector<PostedInvoice>>& r) {
    std::vector<std::string> out;
    EXPECT_TRUE(r.ok()) << r.status().ToString();
    if (r.ok())
      for (const PostedInvoice& p : *r) out.push_back(p.printed());
    return out;
  };
  using V = std::vector<std::string>;
  const int32_t may4 = data::JdnFromYmd(2026, 5, 4), may20 = data::JdnFromYmd(2026, 5, 20);
  // By issue date, inclusive at both ends. Three invoices of May 4, then ret2 of May 20; the stock
  // document is left out.
  EXPECT_EQ(numbers(PostedInvoicesIssued(rig_.r(), may4, may20)),
            (V{"01-03000042", "01-05000001", "02-03000044", "01-05000002"}));
  // One day earlier at the end leaves out ret2.
  EXPECT_EQ(numbers(PostedInvoicesIssued(rig_.r(), may4, may20 - 1)),
            (V{"01-03000042", "01-05000001", "02-03000044"}));
  EXPECT_EQ(numbers(PostedInvoicesIssued(rig_.r(), may20 + 1, may20 + 30)), V{});
  // Inclusive by number; a bare number matches any warehouse, and 03000042 is below the range.
  EXPECT_EQ(numbers(PostedInvoicesNumbered(rig_.r(), "05000000", "05000001")),
            (V{"01-05000001"}));
  // A warehouse prefix limits the range to that warehouse.
  EXPECT_EQ(numbers(PostedInvoicesNumbered(rig_.r(), "01-1", "01-99999999")),
            (V{"01-03000042", "01-05000001", "01-05000002"}));
  EXPECT_EQ(numbers(PostedInvoicesNumbered(rig_.r(), "02-1", "02-99999999")),
            V{"02-03000044"});
  // Refused: the first number after the last, two different warehouses, and a non-digit.
  for (auto [a, b] : {std::pair{"05000002", "05000001"}, {"01-1", "02-9"}, {"12a", "13"}})
    EXPECT_FALSE(PostedInvoicesNumbered(rig_.r(), a, b).ok()) << a << " " << b;

  // Not there, and a one-off buyer whose data were not kept.
  EXPECT_EQ(PostedInvoiceInput(rig_.r(), "01-03000043").status().kind(),
            data::ErrorKind::kNotFound);
  // The bare number finds warehouse 02. RowsOf kept no remarks, so the one-off buyer's data are
  // missing and the input is refused as invalid.
  data::Result<PostingInput> unkept = PostedInvoiceInput(rig_.r(), "03000044");
  ASSERT_FALSE(unkept.ok());
  EXPECT_EQ(unkept.status().kind(), data::ErrorKind::kInvalidArgument);
  EXPECT_NE(data::Cp852ToUtf8(unkept.status().error().message).find("egyszeri vevő"),
            std::string::npos);
}

// What a real posting holds: an invoice of two articles and a service built
// into the station's work tables and posted on stock, its offset and usage
// lines among its lines; the document has the invoice's three lines.
TEST(InvoiceReportOfAPosting, TheInputOfAPostingIsReported) {
  testing::PickerRig rig;
  // BIZ_TJ gives each movement code its number type.
  rig.MakeTable(
      "MNEM", "mnem",
      {{{"MNEM", C("2322")}, {"GYUJT_J", C("3")}, {"LIS_JEL", C("SZAMLA")}, {"BIZ_TJ", C("03")}},
       {{"MNEM", C("6801")}, {"BIZ_TJ", C("68")}},
       {{"MNEM", C("3182")}, {"BIZ_TJ", C("31")}}});
  // With SORSZ 41 for type 03 in warehouse 01, the invoice comes out numbered 01-03000042.
  rig.MakeTable("BIZTOMB", "biztomb",
                {{{"RAKTAR", C("01")}, {"BIZTIP", C("03")}, {"SORSZ", N(41)}},
                 {{"RAKTAR", C("01")}, {"BIZTIP", C("68")}, {"SORSZ", N(7)}},
                 {{"RAKTAR", C("01")}, {"BIZTIP", C("31")}, {"SORSZ", N(3)}}});
  rig.MakeTable("ARUTOR", "arutor",
                {Article("P25", "ÁRU 25", "1", "I", 25, "db", "1905", ""),
                 Article("P27", "ÁRU 27", "1", "I", 27, "kg", "0808", ""),
                 Article("SRV", "Szerelés", "7", "I", 27, "óra", "", "4521")});
  rig.MakeTable(
      "KESZLET", "keszlet",
      {{{"ARUKOD", C("P25")}, {"RAKTAR", C("01")}, {"SAKT_ME", N(10)}, {"SAKT_ERT", N(600)}},
       {{"ARUKOD", C("P27")}, {"RAKTAR", C("01")}, {"SAKT_ME", N(5)}, {"SAKT_ERT", N(400)}}});
  // Each SRV used takes 2 of P25; this gives the posting its offset and usage lines beside the
  // invoice lines.
  rig.MakeTable("SZOLGAL", "szolgal",
                {{{"ARUKOD", C("SRV")}, {"ARUKOD1", C("P25")}, {"MENNY", N(2)}}});
  for (const char* t : {"FORG", "SZLAF"}) rig.MakeTable(t, data::AsciiLower(t), {});
  // The two ENTER keys are queued for the run.
  rig.Start("{ENTER}{ENTER}");
  foundation::Runtime& rt = rig.r();
  data::Engine& db = rig.db();
  // The station's work tables: the variable names the file, and each file is made with the layout
  // of the table it stands for and opened as "E" under its upper-case name.
  for (auto [var, file, layout] : {std::tuple{"W_FEJF", "w3__f_", "W_FEJF"},
                                   {"W_TETF", "w3__t_", "W_TETF"},
                                   {"W_FORG", "w3_f__", "FORG"},
                                   {"W_SZLAF", "w3_sz__", "SZLAF"}}) {
    rig.MakeTable(layout, file, {});
    rig.Set(var, C(file));
    foundation::AssignOrCreatePublic(rt, "OK_USE", L(true));
    ASSERT_TRUE(foundation::VI_NETUSE(rt, "?", "E", 10, file, "", data::AsciiUpper(file)));
  }
  // Slot 2 is 25 %, so P25 has a slot of its own.
  const double rates[5] = {27, 25, 18, 5, 0};
  for (int i = 0; i < 5; ++i) rig.Set("V_AFA" + std::to_string(i + 1), N(rates[i]));
  for (auto [name, v] : {std::pair{"V_ZELMOR", L(false)},
                         {"W_LIS_JEL", C("SZAMLA")},
                         {"W_GYUJT_J", C("3")},
                         {"W_NYILV_KO", C("0001")},
                         {"HIBA", L(false)},
                         {"PT_NEGATIV", L(false)},
                         {"V_ADOIG", C("12345676-2-03")},
                         {"V_K_E_L", C("Tiszavirág Kft.")},
                         {"V_IRSZ", C("6000")},
                         {"V_CIM1", C("Kecskemét")},
                         {"V_CIM2", C("Szegedi út 12.")}})
    rig.Set(name, v);
  RegisterNumberingRoutines(rt);
  // Printing is replaced by a hook that only succeeds, so the posting runs without printing.
  Printing(rt).document = [](foundation::Runtime&, std::string_view, bool, std::string_view) {
    return data::Status();
  };
  ASSERT_TRUE(foundation::VI_NETUSE(rt, "?", "", 10, "SZOLGAL", "*"));
  ::qnb::testing::AppendRecord(db, "W3__F_",
                               {{"D_MNEM", C("2322")},
                                {"D_RAKT", C("01")},
                                {"D_BIZ_DAT", Value::Date(data::JdnFromYmd(2026, 5, 4))},
                                {"D_PARTN", C("0001")},
                                {"D_FIZMOD", C("2")}});
  // P25 100 gross at 25 % gives 80 + 20; P27 127 at 27 % gives 100 + 27; SRV 254 at 27 % gives 200
  // + 54. At 27 %: net 300, VAT 81; in all: net 380, VAT 101, gross 481.
  for (auto [code, price, afa, min_kod] :
       {std::tuple{"P25", 100.0, 25.0, "1"}, {"P27", 127.0, 27.0, "1"}, {"SRV", 254.0, 27.0, "7"}})
    ::qnb::testing::AppendRecord(db, "W3__T_",
                                 {{"D_ARUKOD", C(code)},
                                  {"D_MINKOD", C(min_kod)},
                                  {"D_MENNY", N(1)},
                                  {"D_FOGY_AR", N(price)},
                                  {"D_FOGY_ART", N(price)},
                                  {"D_AFA_JEL", C("I")},
                                  {"D_AFA_SZAZ", N(afa)},
                                  {"D_ENGF_SZA", C("     ")},
                                  {"D_ME", C("db")}});
  ASSERT_TRUE(FORG_K(rt));
  ASSERT_TRUE(SZLAF_K(rt));
  foundation::CLOSE_KIVE(rt, ";mnem;");
  PostingOutcome outcome = PostingOutcome::kRefused;
  rig.Run("posting", [&] { outcome = KESZLET2_K(rt, "W3_F__", "W3_SZ__", kPostingProgram); });
  ASSERT_EQ(outcome, PostingOutcome::kPosted);
  ActivePosting& ap = Active(rt);
  ASSERT_EQ(ap.input.lines.size(), 5u);  // with the offset and the usage line

  // The shared tables the document reads, opened again after the posting.
  for (const char* t : {"PARTNER", "ARUTOR", "FORG", "SZLAF"})
    ASSERT_TRUE(foundation::VI_NETUSE(rt, "?", "", 10, t, "*")) << t;
  data::Result<nav::ReportSettings> settings = nav::ParseReportSettings(data::Cp(kSettings), "ini");
  ASSERT_TRUE(settings.ok());
  // The document is made from the posting's own input, offset and usage lines included.
  data::Result<nav::InvoiceDocument> r = MakeInvoiceDocument(rt, ap.input, *settings, nullptr);
  ASSERT_TRUE(r.ok()) << data::Cp852ToUtf8(r.status().error().message);
  data::Result<std::string> xml = nav::WriteInvoiceData(*r);
  ASSERT_TRUE(xml.ok()) << xml.status().ToString();
  EXPECT_TRUE(nav::Validate(nav::SchemaSet::kInvoiceData, *xml).ok());
  EXPECT_EQ(r->number, "01-03000042");
  // D_FIZMOD "2" in the work header.
  EXPECT_EQ(r->payment_method, "CASH");
  EXPECT_EQ(r->customer.status, nav::CustomerStatus::kDomestic);
  ASSERT_EQ(r->lines.size(), 3u);
  EXPECT_EQ(r->lines[0].article_code, "P25");
  EXPECT_EQ(r->lines[0].net, 80);
  EXPECT_EQ(r->lines[0].vat_amount, 20);
  EXPECT_EQ(r->lines[1].article_code, "P27");
  EXPECT_EQ(r->lines[1].unit, "KILOGRAM");
  EXPECT_EQ(r->lines[2].article_code, "SRV");
  EXPECT_EQ(r->lines[2].nature, nav::LineNature::kService);
  EXPECT_EQ(r->lines[2].szj, "4521");
  EXPECT_EQ(r->lines[2].net, 200);
  EXPECT_EQ(r->lines[2].vat_amount, 54);
  // The 25 % row comes first because P25 is the first line.
  ASSERT_EQ(r->summary.by_rate.size(), 2u);
  EXPECT_EQ(r->summary.by_rate[0].vat, Percent(0.25));
  EXPECT_EQ(r->summary.by_rate[0].net, 80);
  EXPECT_EQ(r->summary.by_rate[1].vat, Percent(0.27));
  EXPECT_EQ(r->summary.by_rate[1].net, 300);
  EXPECT_EQ(r->summary.by_rate[1].vat_amount, 81);
  EXPECT_EQ(r->summary.net, 380);
  EXPECT_EQ(r->summary.vat, 101);
  EXPECT_EQ(r->summary.gross, 481);

  // Read back from SZLAF and FORG, the invoice makes the same document
  // (its derived lines are there under their own numbers and codes).
  data::Result<PostingInput> posted = PostedInvoiceInput(rt, "01-03000042");
  ASSERT_TRUE(posted.ok()) << data::Cp852ToUtf8(posted.status().error().message);
  EXPECT_EQ(posted->header.movement_code, "2322");
  // No currency was entered, so the currency read back is empty.
  EXPECT_EQ(posted->header.currency, "");
  data::Result<MadeDocument> again = MakePostedDocument(rt, *posted, *settings);
  ASSERT_TRUE(again.ok()) << again.status().ToString();
  EXPECT_EQ(again->operation, "CREATE");
  // The derived lines in FORG are under their own numbers and codes, so the read-back input makes
  // the same text.
  EXPECT_EQ(again->xml, *xml);
  // The bare number finds its warehouse.
  data::Result<PostingInput> bare = PostedInvoiceInput(rt, "03000042");
  ASSERT_TRUE(bare.ok());
  // The bare number reads the same lines as "01-03000042".
  EXPECT_EQ(bare->lines.size(), posted->lines.size());

  ASSERT_TRUE(ap.journal().Remove().ok());
  ap.Release();
}

}  // namespace
}  // namespace qnb::stock
