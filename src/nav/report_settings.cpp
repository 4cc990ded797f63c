/*
 * Reads the site's report settings, a code page 852 text of "key = value" lines, into
 * ReportSettings, and checks them against facts about the site. ReadReportSettings finds the file
 * through the DOS paths and reads it whole. ParseReportSettings then runs a Parser, which stops at
 * the first refused line and returns only that line's message. ParseTaxNumber checks a tax
 * number's layout and check digit. ReportFolderHost finds or makes the report folder, either as an
 * absolute host path or level by level through the drives. CheckReportSettings calls both and
 * collects each problem of settings with reporting on as one message.
 */
#include "nav/report_settings.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "data/codepage.h"
#include "data/value.h"

namespace qnb::nav {

namespace {

namespace fs = std::filesystem;

// The first word of a vat.zero or vat.outside value must be in one of these two lists; VatCase
// tries the exemption list first.
const std::vector<std::string_view> kExemptionCases = {"AAM",   "TAM", "KBAET",
                                                       "KBAUK", "EAM", "NAM"};
const std::vector<std::string_view> kOutOfScopeCases = {"ATK", "EUFAD37", "EUFADE", "EUE", "HO"};
// Longest reason allowed after trimming; size() counts bytes, and code page 852 uses one byte per
// character.
constexpr size_t kReasonMax = 200;

bool In(const std::vector<std::string_view>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

std::string Joined(const std::vector<std::string_view>& list) {
  std::string out;
  // Joins with single blanks and no leading blank: {"A", "B"} gives "A B".
  for (std::string_view v : list) out += (out.empty() ? "" : " ") + std::string(v);
  return out;
}

bool AllDigits(std::string_view s) {
  // An empty string counts as not all digits, so every caller refuses it.
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Parses the lines one by one; the first problem ends it.
class Parser {
 public:
  explicit Parser(std::string_view file) : file_(file) {}

  data::Result<ReportSettings> Run(std::string_view text) {
    size_t pos = 0;
    // With pos <= size, a last line without '\n' is still parsed. A text ending in '\n' gives one
    // final empty line, which Line skips: "a=1\n" parses "a=1", then "" at pos 4.
    while (pos <= text.size() && ok_) {
      size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      std::string line(text.substr(pos, end - pos));
      // Counted before parsing, so line_ is the 1-based line number that Refuse reports.
      ++line_;
      // Dropping a trailing CR makes CRLF files parse like LF files.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      Line(line);
      if (end == text.size()) break;
      pos = end + 1;
    }
    if (!ok_) return data::MakeError(data::ErrorKind::kInvalidArgument, problem_, file_);
    return s_;
  }

 private:
  void Refuse(const std::string& key, const std::string& what) {
    // Only the first problem is kept; any later call leaves problem_ unchanged.
    if (!ok_) return;
    ok_ = false;
    // The key is converted to UTF-8 for the message; an empty key leaves out the "key: " part.
    problem_ = file_ + " line " + std::to_string(line_) + ": " +
               (key.empty() ? "" : data::Cp852ToUtf8(key) + ": ") + what;
  }

  void Line(const std::string& raw) {
    const std::string line = data::AllTrim(raw);
    if (line.empty() || line[0] == '#') return;
    // Splits at the first '=', so a value may itself contain '='.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      Refuse("", "not a \"key = value\" line");
      return;
    }
    const std::string key = data::AllTrim(line.substr(0, eq));
    const std::string value = data::AllTrim(line.substr(eq + 1));
    if (key.empty()) {
      Refuse("", "a value without its key");
      return;
    }
    // Every key is recorded before it is checked, and the comparison is exact and case-sensitive:
    // "payment.A" and "payment.a" are different keys.
    if (!seen_.insert(key).second) {
      Refuse(key, "given twice");
      return;
    }
    if (key == "reporting") {
      if (value == "on" || value == "off")
        s_.reporting = value == "on";
      else
        Refuse(key, "\"" + data::Cp852ToUtf8(value) + "\" is neither on nor off");
    } else if (key == "report_folder") {
      if (value.empty()) Refuse(key, "no folder given");
      s_.report_folder = value;
    } else if (key.rfind("payment.", 0) == 0) {
      // Eight characters is the length of "payment.", so "payment.A" maps the code "A"; the code
      // must be exactly one character and not a blank.
      const std::string code = key.substr(8);
      if (code.size() != 1 || code == " ")
        Refuse(key, "a payment-mode code is one character");
      else if (!In(PaymentMethods(), value))
        Refuse(key,
               "\"" + data::Cp852ToUtf8(value) + "\" is not one of " + Joined(PaymentMethods()));
      else
        s_.payment[code] = value;
    } else if (key == "vat.zero" || key == "vat.outside") {
      // VatCase refuses a bad value itself and returns nullopt.
      std::optional<VatRate> rate = VatCase(key, value);
      (key == "vat.zero" ? s_.vat_zero : s_.vat_outside) = rate;
    } else if (key.rfind("unit.", 0) == 0) {
      // Five characters is the length of "unit.". The unit is trimmed, and UnitOf trims the text
      // it looks up, so both sides compare the same way.
      const std::string unit = data::AllTrim(key.substr(5));
      if (unit.empty())
        Refuse(key, "no unit given");
      else if (!In(Units(), value))
        Refuse(key, "\"" + data::Cp852ToUtf8(value) + "\" is not one of " + Joined(Units()));
      else
        s_.units[unit] = value;
    } else if (key == "waiting_limit_hours") {
      // At most four digits are passed to stoi, so it cannot overflow. "0024" gives 24, while
      // "10000", "-1" and "24h" give 0 and are refused.
      const int hours = AllDigits(value) && value.size() <= 4 ? std::stoi(value) : 0;
      if (hours < 1 || hours > 8760)
        Refuse(key,
               "\"" + data::Cp852ToUtf8(value) + "\" is not a whole number of hours 1 .. 8760");
      else
        s_.waiting_limit_hours = hours;
    } else if (key == "endpoint") {
      if (value.rfind("https://", 0) != 0 || value.size() <= 8 ||
          value.find(' ') != std::string::npos)
        Refuse(key, "not an https:// address");
      else
        s_.endpoint = value;
    } else if (key == "credentials") {
      // Only the leading '/' is checked; the file is not opened.
      if (value.empty() || value[0] != '/')
        Refuse(key, "not an absolute host path");
      else
        s_.credentials = value;
    } else {
      Refuse(key, "unknown key");
    }
  }

  // Splits the value at its first blank: "AAM exempt by law" gives the case "AAM" and the reason
  // "exempt by law". A value without a blank has an empty reason and is refused.
  std::optional<VatRate> VatCase(const std::string& key, const std::string& value) {
    const size_t blank = value.find(' ');
    const std::string code = value.substr(0, blank);
    const std::string reason =
        blank == std::string::npos ? std::string() : data::AllTrim(value.substr(blank));
    VatRate r;
    if (In(kExemptionCases, code)) {
      r.kind = VatRate::Kind::kExemption;
    } else if (In(kOutOfScopeCases, code)) {
      r.kind = VatRate::Kind::kOutOfScope;
    } else {
      Refuse(key, "\"" + data::Cp852ToUtf8(code) + "\" is no exemption case (" +
                      Joined(kExemptionCases) + ") nor out-of-scope case (" +
                      Joined(kOutOfScopeCases) + ")");
      return std::nullopt;
    }
    // The reason is checked only after the case is known, so an unknown case is the problem
    // reported first.
    if (reason.empty() || reason.size() > kReasonMax) {
      Refuse(key, "the reason after the case must have 1 to 200 characters");
      return std::nullopt;
    }
    r.code = code;
    r.reason = reason;
    return r;
  }

  std::string file_;
  int line_ = 0;
  bool ok_ = true;
  std::string problem_;
  // Keys met so far, used to refuse a key given twice.
  std::set<std::string> seen_;
  ReportSettings s_;
};

}  // namespace

std::string ReportSettings::PaymentMethodOf(std::string_view code) const {
  // Trailing blanks are trimmed before the lookup, so a fixed-width code "A " finds the key "A".
  auto it = payment.find(data::RTrim(code));
  return it == payment.end() ? std::string() : it->second;
}

std::string ReportSettings::UnitOf(std::string_view unit) const {
  auto it = units.find(data::AllTrim(unit));
  // Any unit not mapped is reported as "OWN".
  return it == units.end() ? std::string("OWN") : it->second;
}

const std::vector<std::string_view>& PaymentMethods() {
  // Built once on the first call and returned by reference, so the string_views always point at
  // static literals.
  static const std::vector<std::string_view> v = {"TRANSFER", "CASH", "CARD", "VOUCHER", "OTHER"};
  return v;
}

const std::vector<std::string_view>& Units() {
  static const std::vector<std::string_view> v = {
      "PIECE", "KILOGRAM",  "TON",         "KWH",   "DAY",          "HOUR",   "MINUTE", "MONTH",
      "LITER", "KILOMETER", "CUBIC_METER", "METER", "LINEAR_METER", "CARTON", "PACK",   "OWN"};
  return v;
}

data::Result<ReportSettings> ParseReportSettings(std::string_view text_cp852,
                                                 std::string_view file_name) {
  return Parser(file_name).Run(text_cp852);
}

data::Result<ReportSettings> ReadReportSettings(const data::DosPaths& paths) {
  data::Result<std::string> host = paths.Resolve(kReportSettingsFile, data::ResolveMode::kExisting);
  if (!host.ok()) {
    // A missing file is not an error: it gives the default settings, with reporting off. Any other
    // resolve error is returned.
    if (host.status().kind() == data::ErrorKind::kNotFound) return ReportSettings{};
    return host.status();
  }
  std::ifstream in(*host, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in && !in.eof())
    return data::MakeError(data::ErrorKind::kIo, "cannot read the report settings", *host);
  return ParseReportSettings(text.str(), *host);
}

data::Result<TaxNumber> ParseTaxNumber(std::string_view text) {
  const std::string t = data::AllTrim(text);
  std::string digits;
  // Accepts "12345678-2-41" (13 characters, dashes at positions 8 and 10) or 11 characters.
  // Anything else leaves digits empty, and the size check below refuses it.
  if (t.size() == 13 && t[8] == '-' && t[10] == '-')
    digits = t.substr(0, 8) + t.substr(9, 1) + t.substr(11, 2);
  else if (t.size() == 11)
    digits = t;
  auto refuse = [&](const std::string& why) {
    return data::MakeError(
        data::ErrorKind::kInvalidArgument,
        "\"" + data::Cp852ToUtf8(t) + "\" is not a Hungarian tax number (" + why + ")");
  };
  if (!AllDigits(digits) || digits.size() != 11) return refuse("8-1-2 digits");
  if (digits[8] < '1' || digits[8] > '5') return refuse("its VAT code is not 1 to 5");
  static const int kWeights[7] = {9, 7, 3, 1, 9, 7, 3};
  int sum = 0;
  for (int i = 0; i < 7; ++i) sum += (digits[size_t(i)] - '0') * kWeights[i];
  // Weights 9,7,3,1,9,7,3 apply to the first seven digits. For 1234567 the sum is 144, and (10 -
  // 4) % 10 = 6, so the eighth digit must be 6.
  if ((10 - sum % 10) % 10 != digits[7] - '0') return refuse("its check digit is wrong");
  // Splits the digits 8/1/2 into the number, the VAT code and the last part.
  return TaxNumber{digits.substr(0, 8), digits.substr(8, 1), digits.substr(9, 2)};
}

data::Result<std::string> ReportFolderHost(const ReportSettings& settings, data::DosPaths& paths,
                                           bool create) {
  const std::string& folder = settings.report_folder;
  auto failed = [&](const std::string& why) {
    return data::MakeError(data::ErrorKind::kIo,
                           "report_folder " + data::Cp852ToUtf8(folder) + ": " + why);
  };
  if (folder.empty())
    return data::MakeError(data::ErrorKind::kInvalidArgument, "report_folder is not given");
  // A host path starting with '/' bypasses the drives. The error_code forms of is_directory and
  // create_directories do not throw, and create_directories makes missing parents too.
  if (folder[0] == '/') {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return folder;
    if (!create) return failed("no such folder");
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder)) return failed(ec ? ec.message() : "not made");
    return folder;
  }
  data::Result<std::string> host = paths.Resolve(folder, data::ResolveMode::kDirectory);
  // An existing folder, or any failure when create is false, ends here.
  if (host.ok() || !create) return host.ok() ? host : failed(host.status().error().message);
  // Made level by level, each through the drives.
  const data::DosPathParts parts = data::SplitDosPath(folder);
  // If the drive is "C:" and the rest "\vkt\nav", the prefixes tried are "C:\vkt" and then
  // "C:\vkt\nav". Each missing one is made, so parents exist before their children.
  std::string prefix = parts.drive;
  const std::string rest = parts.dir + parts.base + parts.ext;
  size_t pos = 0;
  while (pos <= rest.size()) {
    size_t sep = rest.find_first_of("\\/", pos);
    if (sep == std::string::npos) sep = rest.size();
    prefix += rest.substr(pos, sep - pos);
    // sep > pos skips the empty pieces made by a leading or doubled separator.
    if (sep > pos && !paths.Resolve(prefix, data::ResolveMode::kDirectory).ok()) {
      data::Status s = paths.MakeDir(prefix);
      if (!s.ok()) return failed(s.error().message);
    }
    if (sep == rest.size()) break;
    prefix += rest[sep];
    pos = sep + 1;
  }
  // Resolved once more, so the host path returned is the resolver's own.
  host = paths.Resolve(folder, data::ResolveMode::kDirectory);
  return host.ok() ? host : failed(host.status().error().message);
}

std::vector<std::string> CheckReportSettings(const ReportSettings& settings, const SiteFacts& site,
                                             data::DosPaths& paths) {
  std::vector<std::string> out;
  // With reporting off there are no problems.
  if (!settings.reporting) return out;
  const std::string file = kReportSettingsFile;
  data::Result<TaxNumber> tax = ParseTaxNumber(site.tax_number);
  if (!tax.ok()) out.push_back("V_ADOIG: " + tax.status().error().message);
  std::string unmapped;
  for (const std::string& code : site.payment_codes) {
    if (!settings.PaymentMethodOf(code).empty()) continue;
    unmapped += (unmapped.empty() ? "" : ", ") + data::Cp852ToUtf8(data::RTrim(code));
  }
  if (!unmapped.empty())
    out.push_back(file + ": no payment.<code> for the payment modes " + unmapped);
  // Only one vat.zero message is given, naming the first zero rate: rates {27, 0, 5, 0, 18} name
  // V_AFA2.
  for (int i = 0; i < 5; ++i) {
    if (site.vat_rates[i] != 0 || settings.vat_zero) continue;
    out.push_back(file + ": vat.zero is not given, and V_AFA" + std::to_string(i + 1) + " is 0");
    break;
  }
  if (!settings.vat_outside)
    out.push_back(file + ": vat.outside is not given (for the lines outside VAT)");
  // With create true, this check also makes a missing report folder.
  data::Result<std::string> folder = ReportFolderHost(settings, paths, true);
  if (!folder.ok()) out.push_back(file + ": " + folder.status().error().message);
  return out;
}

}  // namespace qnb::nav
