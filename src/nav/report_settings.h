// The site's settings of the online invoice report: the text file
// qnbnav.ini of the work directory (the one that holds QNB.MEM).
//
// Code page 852 text, one "key = value" a line; blank lines and lines whose
// first non-blank character is "#" are skipped; blanks around the key and
// the value are dropped. Keys:
//   reporting = on|off            off, or no file: no documents are made
//   report_folder = C:\vkt\nav    a DOS path (placed through the drives)
//                                 or an absolute host path ("/...")
//   payment.<code> = CASH|TRANSFER|CARD|VOUCHER|OTHER   a payment mode (D_FIZMOD)
//   vat.zero = <case> <reason>    how a 0 % rate is reported: an exemption
//                                 case (AAM TAM KBAET KBAUK EAM NAM) or an
//                                 out-of-scope case (ATK EUFAD37 EUFADE EUE HO),
//                                 then the reason text (1 to 200 characters)
//   vat.outside = <case> <reason> the same for lines outside VAT (AFA_JEL "n")
//   unit.<unit> = PIECE|KILOGRAM|...|OWN   a unit as the articles hold it
//                                 (ME); an unlisted unit is OWN
//   waiting_limit_hours = 24      1 .. 8760
//   endpoint = https://...        the interface's address (the sender's)
//   credentials = /host/path      the sender's secret file (only its name
//                                 is held here, never its content)
// The file is read strictly: an unknown key, a key given twice, a line
// without "=", a value outside its list: refused with a message naming
// the file, the line and the key.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/paths.h"
#include "data/status.h"
#include "nav/invoice_data.h"

namespace qnb::nav {

inline constexpr char kReportSettingsFile[] = "qnbnav.ini";

struct ReportSettings {
  bool reporting = false;
  std::string report_folder;  // as written; "" when not given
  // Payment-mode code (one character, as D_FIZMOD) -> the schema's method.
  std::map<std::string, std::string> payment;
  std::optional<VatRate> vat_zero;     // kExemption or kOutOfScope
  std::optional<VatRate> vat_outside;  // kExemption or kOutOfScope
  // Unit text (without its trailing blanks) -> the schema's unit.
  std::map<std::string, std::string> units;
  int waiting_limit_hours = 24;
  std::string endpoint;
  std::string credentials;

  // The method of a payment-mode code (trailing blanks ignored); "" when
  // the code is not mapped.
  std::string PaymentMethodOf(std::string_view code) const;
  // The schema's unit for a unit text (trailing blanks ignored); "OWN"
  // when it is not listed.
  std::string UnitOf(std::string_view unit) const;
};

// The schema's payment methods and units, in the schema's order.
const std::vector<std::string_view>& PaymentMethods();
const std::vector<std::string_view>& Units();

// Parses the text of the file; `file_name` names it in the messages.
// Errors are kInvalidArgument: "<file> line <n>: <key>: <what>" (UTF-8).
data::Result<ReportSettings> ParseReportSettings(std::string_view text_cp852,
                                                 std::string_view file_name);

// Reads qnbnav.ini through `paths` (the work directory is the default
// one). No file: the settings with reporting off. A file that cannot be
// read or parsed is an error.
data::Result<ReportSettings> ReadReportSettings(const data::DosPaths& paths);

// A Hungarian tax number "12345678-2-41" or "12345678241" (blanks around
// it ignored) split into its parts; refused unless it has 8, 1 and 2
// digits, its VAT code is 1..5 and its eighth digit is the check digit of
// the first seven.
data::Result<TaxNumber> ParseTaxNumber(std::string_view text);

// The host directory of the report folder; with `create` a missing folder
// is made (with its missing parents). Errors name the folder.
data::Result<std::string> ReportFolderHost(const ReportSettings& settings, data::DosPaths& paths,
                                           bool create);

// What the start-up check needs to know about the site.
struct SiteFacts {
  std::string tax_number;                  // V_ADOIG
  double vat_rates[5] = {0, 0, 0, 0, 0};   // V_AFA1 .. V_AFA5
  std::vector<std::string> payment_codes;  // the payment-mode codes in use
};

// The problems of settings with reporting on, one line each (UTF-8): a
// payment-mode code without its method, vat.zero missing while a rate is
// 0, vat.outside missing (any article may be outside VAT), no report
// folder or one that cannot be made, a tax number that is not valid.
// Reporting off: none.
std::vector<std::string> CheckReportSettings(const ReportSettings& settings, const SiteFacts& site,
                                             data::DosPaths& paths);

}  // namespace qnb::nav
