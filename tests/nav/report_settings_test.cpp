/*
 * Tests how the site's report settings are parsed, read from the work directory and checked
 * against the site's facts, and how a tax number is split into its parts. ParseReportSettings
 * turns text into a ReportSettings, or into an invalid-argument status that names the file, the
 * line and the key. ReadReportSettings finds the settings file through a DosPaths.
 * CheckReportSettings compares parsed settings with SiteFacts and returns one text per problem,
 * making the report folder as it goes. The fixture maps a temporary directory to drive C, so
 * DOS-style paths in the settings land inside that directory.
 */
#include "nav/report_settings.h"

#include <filesystem>

#include "data/codepage.h"
#include "support/temp_dir.h"

namespace qnb::nav {
namespace {

using data::Cp;

// The text has a comment line, a CRLF ending, a blank line, "=" with and without blanks around it,
// and non-ASCII keys and reasons. One parse of it therefore covers each of these line forms.
const char kFull[] =
    "# the site's report settings\n"
    "reporting = on\r\n"
    "\n"
    "report_folder = C:\\vkt\\nav\n"
    "payment.2 = CASH\n"
    "payment.3=TRANSFER\n"
    "  payment.5 =  CARD  \n"
    "vat.zero = TAM Tárgyi adómentes\n"
    "vat.outside = ATK Áfa tv. hatályán kívüli\n"
    "unit.db = PIECE\n"
    "unit.óra = HOUR\n"
    "waiting_limit_hours = 36\n"
    "endpoint = https://api-test.onlineszamla.nav.gov.hu/invoiceService/v3\n"
    "credentials = /etc/qnb/nav.secret\n";

// Lookups ignore trailing blanks: "3 " and "db  " find the entries written as payment.3 and
// unit.db. A payment code with no entry gives an empty text, but a unit with no entry gives OWN. A
// vat value is split into its case code and the reason after it, and the case decides the kind.
TEST(ReportSettings, EveryKeyIsReadAndHeld) {
  data::Result<ReportSettings> r = ParseReportSettings(Cp(kFull), "qnbnav.ini");
  ASSERT_TRUE(r.ok()) << r.status().ToString();
  EXPECT_TRUE(r->reporting);
  EXPECT_EQ(r->report_folder, "C:\\vkt\\nav");
  EXPECT_EQ(r->PaymentMethodOf("2"), "CASH");
  EXPECT_EQ(r->PaymentMethodOf("3 "), "TRANSFER");
  EXPECT_EQ(r->PaymentMethodOf("5"), "CARD");
  EXPECT_EQ(r->PaymentMethodOf("4"), "");
  ASSERT_TRUE(r->vat_zero);
  EXPECT_EQ(r->vat_zero->kind, VatRate::Kind::kExemption);
  EXPECT_EQ(r->vat_zero->code, "TAM");
  EXPECT_EQ(r->vat_zero->reason, Cp("Tárgyi adómentes"));
  ASSERT_TRUE(r->vat_outside);
  EXPECT_EQ(r->vat_outside->kind, VatRate::Kind::kOutOfScope);
  EXPECT_EQ(r->vat_outside->code, "ATK");
  EXPECT_EQ(r->UnitOf("db  "), "PIECE");
  EXPECT_EQ(r->UnitOf(Cp("óra")), "HOUR");
  EXPECT_EQ(r->UnitOf("kg"), "OWN");
  EXPECT_EQ(r->waiting_limit_hours, 36);
  EXPECT_EQ(r->endpoint, "https://api-test.onlineszamla.nav.gov.hu/invoiceService/v3");
  EXPECT_EQ(r->credentials, "/etc/qnb/nav.secret");
}

// A file of only comment and blank lines still parses: reporting stays off and the waiting limit
// keeps its default of 24 hours.
TEST(ReportSettings, AnEmptyFileReportsNothing) {
  data::Result<ReportSettings> r = ParseReportSettings("# nothing\n\n", "qnbnav.ini");
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->reporting);
  EXPECT_EQ(r->waiting_limit_hours, 24);
}

TEST(ReportSettings, BadLinesAreRefusedNamingFileLineAndKey) {
  struct Case {
    const char* text;
    const char* message;  // the whole message after "qnbnav.ini line "
  };
  const Case cases[] = {
      {"reporting = yes", "1: reporting: \"yes\" is neither on nor off"},
      {"reporting = on\nreporting = off", "2: reporting: given twice"},
      {"# c\nreportin = on", "2: reportin: unknown key"},
      {"reporting on", "1: not a \"key = value\" line"},
      {"= on", "1: a value without its key"},
      {"payment.2 = KESZPENZ",
       "1: payment.2: \"KESZPENZ\" is not one of TRANSFER CASH CARD VOUCHER OTHER"},
      {"payment.22 = CASH", "1: payment.22: a payment-mode code is one character"},
      {"payment.2 = cash", "1: payment.2: \"cash\" is not one of TRANSFER CASH CARD VOUCHER OTHER"},
      {"unit.db = DARAB",
       "1: unit.db: \"DARAB\" is not one of PIECE KILOGRAM TON KWH DAY "
       "HOUR MINUTE MONTH LITER KILOMETER CUBIC_METER METER LINEAR_METER "
       "CARTON PACK OWN"},
      {"vat.zero = XYZ ok",
       "1: vat.zero: \"XYZ\" is no exemption case (AAM TAM KBAET KBAUK EAM NAM) nor "
       "out-of-scope case (ATK EUFAD37 EUFADE EUE HO)"},
      {"vat.outside = ATK",
       "1: vat.outside: the reason after the case must have 1 to 200 "
       "characters"},
      {"waiting_limit_hours = 0",
       "1: waiting_limit_hours: \"0\" is not a whole number of "
       "hours 1 .. 8760"},
      {"waiting_limit_hours = 12h",
       "1: waiting_limit_hours: \"12h\" is not a whole number of "
       "hours 1 .. 8760"},
      {"endpoint = http://x", "1: endpoint: not an https:// address"},
      {"credentials = nav.secret", "1: credentials: not an absolute host path"},
  };
  for (const Case& c : cases) {
    data::Result<ReportSettings> r = ParseReportSettings(c.text, "qnbnav.ini");
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.status().kind(), data::ErrorKind::kInvalidArgument);
    EXPECT_EQ(r.status().error().message, std::string("qnbnav.ini line ") + c.message) << c.text;
  }
  // A reason of 200 characters is taken, one more is not.
  EXPECT_TRUE(ParseReportSettings("vat.zero = AAM " + std::string(200, 'x'), "f").ok());
  EXPECT_FALSE(ParseReportSettings("vat.zero = AAM " + std::string(201, 'x'), "f").ok());
}

// The dashed form and the bare digits with blanks around them are both taken. The refused inputs
// include a wrong check digit in the first group, a VAT code of 6, groups of the wrong length and
// a stray character in place of a dash.
TEST(ReportSettings, TaxNumbersAreSplitAndChecked) {
  data::Result<TaxNumber> t = ParseTaxNumber("12345676-2-03");
  ASSERT_TRUE(t.ok()) << t.status().ToString();
  EXPECT_EQ(t->taxpayer_id, "12345676");
  EXPECT_EQ(t->vat_code, "2");
  EXPECT_EQ(t->county_code, "03");
  t = ParseTaxNumber(" 12345676203 ");
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->county_code, "03");
  for (const char* bad : {"", "12345678-2-03", "12345676-6-03", "1234567-62-03", "12345676-2-3",
                          "1234567620", "12345676x2-03", "12345676-2-033"})
    EXPECT_FALSE(ParseTaxNumber(bad).ok()) << bad;
}

// The fixture makes vkt/work under the temporary directory, maps that directory to drive C and
// sets C:\vkt\work as the work directory. As a result, kFull's report_folder C:\vkt\nav resolves
// inside the temporary directory.
class ReportSettingsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.File("vkt/work"));
    ASSERT_TRUE(paths_.Configure("C=" + dir_.path()).ok());
    ASSERT_TRUE(paths_.SetWorkDirectory("C:\\vkt\\work").ok());
  }
  // These facts match kFull: a valid tax number, payment codes 2, 3 and 5 that each have an entry,
  // and five VAT rates whose last two are 0, so a vat.zero entry is required.
  SiteFacts Site() const {
    SiteFacts s;
    s.tax_number = "12345676-2-03";
    const double rates[5] = {27, 18, 5, 0, 0};
    std::copy(rates, rates + 5, s.vat_rates);
    s.payment_codes = {"2", "3", "5"};
    return s;
  }
  testing::TempDir dir_;
  data::DosPaths paths_;
};

// With no file the read succeeds with reporting off; once QNBNAV.INI exists in the work directory
// it is used.
TEST_F(ReportSettingsFiles, TheFileOfTheWorkDirectoryIsRead) {
  data::Result<ReportSettings> none = ReadReportSettings(paths_);
  ASSERT_TRUE(none.ok()) << none.status().ToString();
  EXPECT_FALSE(none->reporting);

  testing::WriteFileBytes(dir_.File("vkt/work/QNBNAV.INI"), Cp(kFull));
  data::Result<ReportSettings> r = ReadReportSettings(paths_);
  ASSERT_TRUE(r.ok()) << r.status().ToString();
  EXPECT_TRUE(r->reporting);

  testing::WriteFileBytes(dir_.File("vkt/work/QNBNAV.INI"), "reporting = on\nfolder = x\n");
  r = ReadReportSettings(paths_);
  ASSERT_FALSE(r.ok());
  // The message names the file as stored.
  EXPECT_EQ(r.status().error().message,
            dir_.File("vkt/work/QNBNAV.INI") + " line 2: folder: unknown key");
}

// An empty list means no problem. The DOS-style report folder is made under the mapped drive.
TEST_F(ReportSettingsFiles, CompleteSettingsPassAndMakeTheFolder) {
  ReportSettings s = *ParseReportSettings(Cp(kFull), "qnbnav.ini");
  EXPECT_TRUE(CheckReportSettings(s, Site(), paths_).empty());
  EXPECT_TRUE(std::filesystem::is_directory(dir_.File("vkt/nav")));
  // A host path is taken as it is, made with its parents.
  s.report_folder = dir_.File("host/a/b");
  EXPECT_TRUE(CheckReportSettings(s, Site(), paths_).empty());
  EXPECT_TRUE(std::filesystem::is_directory(dir_.File("host/a/b")));
  // Off: nothing is checked.
  s.reporting = false;
  s.report_folder.clear();
  SiteFacts bad = Site();
  bad.tax_number = "x";
  EXPECT_TRUE(CheckReportSettings(s, bad, paths_).empty());
}

// Problems come in a fixed order: tax number, payment modes, vat.zero, vat.outside, report folder.
// The missing payment modes 4 and 6 are listed in the order of the site's codes. The folder fails
// because its parent is a plain file, and only the start of that message is compared.
TEST_F(ReportSettingsFiles, EachProblemIsOneLine) {
  ReportSettings s = *ParseReportSettings(Cp(kFull), "qnbnav.ini");
  s.vat_zero.reset();
  s.vat_outside.reset();
  s.report_folder = dir_.File("file/sub");
  testing::WriteFileBytes(dir_.File("file"), "not a folder");
  SiteFacts site = Site();
  site.tax_number = "12345678-2-03";
  site.payment_codes = {"2", "4", "6", "3"};
  const std::vector<std::string> problems = CheckReportSettings(s, site, paths_);
  ASSERT_EQ(problems.size(), 5u);
  EXPECT_EQ(problems[0],
            "V_ADOIG: \"12345678-2-03\" is not a Hungarian tax number (its check digit is wrong)");
  EXPECT_EQ(problems[1], "qnbnav.ini: no payment.<code> for the payment modes 4, 6");
  EXPECT_EQ(problems[2], "qnbnav.ini: vat.zero is not given, and V_AFA4 is 0");
  EXPECT_EQ(problems[3], "qnbnav.ini: vat.outside is not given (for the lines outside VAT)");
  EXPECT_EQ(problems[4].rfind("qnbnav.ini: report_folder " + dir_.File("file/sub") + ": ", 0), 0u)
      << problems[4];
  // No 0 % rate: vat.zero is not needed.
  site.vat_rates[3] = site.vat_rates[4] = 10;
  EXPECT_EQ(CheckReportSettings(s, site, paths_).size(), 4u);
}

}  // namespace
}  // namespace qnb::nav
