/*
 * Turns an InvoiceDocument into the authority's InvoiceData XML. WriteInvoiceData first checks the
 * invoice number, the issue date, that there are lines and any modification reference. It then
 * opens the root with three namespace declarations and passes one Xml writer through the section
 * writers in schema order: supplier, customer, detail, lines, summary. Each section converts its
 * code page 852 texts, numbers and dates through Text, Decimal and Date, and refuses a bad value
 * with an error naming the field. The writer keeps libxml2 failures in one flag that only Finish
 * reports, so a section that returns early just leaves its half-written buffer to be destroyed.
 */
#include "nav/invoice_data.h"

#include <libxml/xmlwriter.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string_view>

#include "data/codepage.h"
#include "data/value.h"

namespace qnb::nav {
namespace {

using data::Result;
using data::Status;

// Default namespace of the root, so elements written without a prefix fall in it; base: and
// common: get the other two declarations on the root.
constexpr char kNsData[] = "http://schemas.nav.gov.hu/OSA/3.0/data";
constexpr char kNsCommon[] = "http://schemas.nav.gov.hu/NTCA/1.0/common";
constexpr char kNsBase[] = "http://schemas.nav.gov.hu/OSA/3.0/base";

// The name our return reason travels under in additionalInvoiceData (the
// schema wants a letter, five digits, an underscore and a name).
constexpr char kReturnReasonName[] = "A00001_RETURN_REASON";
// Written as dataDescription beside kReturnReasonName whenever a modifying document carries a
// non-blank return reason.
constexpr char kReturnReasonDescription[] = "Visszáru oka";

// Every validation failure in this file goes through here, so each message starts with "invoice
// data: " followed by the field's own wording.
data::Error Refuse(const std::string& what) {
  return data::MakeError(data::ErrorKind::kInvalidArgument, "invoice data: " + what);
}

// Used when a number formats but needs more digits than its schema type allows, or does not fit
// the format buffer, so overflow (kOverflow) stays apart from a bad value (kInvalidArgument).
data::Error TooWide(const std::string& field) {
  return data::MakeError(data::ErrorKind::kOverflow,
                         "invoice data: " + field + " is too wide for the report");
}

// ---------------------------------------------------------------- texts

std::string_view TrimTrailing(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  // Trims NUL bytes as well as blanks, since table fields are padded; leading blanks stay, which
  // InvoiceNumber relies on to spot one.
  return s;
}

// Blanks only; used after CropUtf8 so that a description cut just after a blank does not end in
// one.
std::string_view TrimUtf8Trailing(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Number of characters in well-formed UTF-8.
size_t Utf8Length(std::string_view s) {
  // Counts every byte that is not a continuation byte (10xxxxxx), so "hé", three bytes, is two
  // characters.
  return static_cast<size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The first `chars` characters of well-formed UTF-8, never splitting one.
std::string_view CropUtf8(std::string_view s, size_t chars) {
  // seen counts lead bytes passed; the cut falls on the lead byte of character chars+1. Example:
  // "héllo" with chars 2 stops at byte 3 ('l') and returns "hé", é's two bytes whole. A text of
  // chars characters or fewer comes back unchanged.
  size_t seen = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((s[i] & 0xC0) != 0x80 && seen++ == chars) return s.substr(0, i);
  }
  return s;
}

// Need says whether a blank text is an error or an empty result; TooLong whether an overlong text
// is refused or cropped to max_chars.
enum class Need { kOptional, kRequired };
enum class TooLong { kRefuse, kCrop };

// A code page 852 field as the report's UTF-8 text: trailing blanks (the
// tables pad their fields) trimmed. Empty when the field is blank; an error
// naming the field when it is blank but required, when it is longer than
// `max_chars` and may not be cropped, or when it holds a control byte (the
// schema's texts take none).
Result<std::string> Text(std::string_view cp852, const std::string& field, size_t max_chars,
                         Need need = Need::kRequired, TooLong too_long = TooLong::kRefuse) {
  // Padding goes first, so a field made only of blanks or NULs counts as blank below.
  cp852 = TrimTrailing(cp852);
  if (cp852.find_first_not_of(' ') == std::string_view::npos) {
    if (need == Need::kRequired) return Refuse(field + " is empty");
    return std::string();
  }
  // Checked on the code page 852 bytes before conversion: only bytes below 0x20 and 0x7F are
  // refused, so accented letters above 0x7F pass.
  for (char c : cp852) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return Refuse(field + " holds a control character");
  }
  std::string utf8 = data::Cp852ToUtf8(cp852);
  // The limit counts characters of the UTF-8 result, not bytes, so each accented letter counts
  // once.
  if (Utf8Length(utf8) > max_chars) {
    if (too_long == TooLong::kRefuse)
      return Refuse(field + " is longer than " + std::to_string(max_chars) + " characters");
    // Cropping keeps whole characters and then drops blanks the cut left at the end, so the result
    // may be shorter than max_chars.
    utf8 = std::string(TrimUtf8Trailing(CropUtf8(utf8, max_chars)));
  }
  return utf8;
}

// True for an empty string, so callers check the length first where one is needed.
bool AllOf(std::string_view s, bool (*pred)(char)) {
  return std::all_of(s.begin(), s.end(), pred);
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
// ASCII only: accented capitals, bytes above 0x7F in code page 852, are not taken as letters here.
bool IsUpper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool IsUpperOrDigit(char c) {
  return IsUpper(c) || IsDigit(c);
}
bool IsAlnum(char c) {
  return IsUpperOrDigit(c) || (c >= 'a' && c <= 'z');
}

bool IsOneOf(std::string_view s, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), s) != names.end();
}

// A bank account number as the schema's pattern takes it: 8-8(-8) digits
// in groups, or an IBAN (blanks inside it dropped).
std::optional<std::string> BankAccount(std::string_view cp852) {
  // Trailing padding is trimmed before both checks; inner blanks are dropped only for the IBAN
  // form.
  std::string s(TrimTrailing(cp852));
  auto giro = [](std::string_view v) {
    // 17 characters is two groups of 8 digits, 26 is three; positions 8 and 17 (i % 9 == 8) must
    // be hyphens and every other one a digit, as in 12345678-12345678.
    if (v.size() != 17 && v.size() != 26) return false;
    for (size_t i = 0; i < v.size(); ++i) {
      if (i % 9 == 8 ? v[i] != '-' : !IsDigit(v[i])) return false;
    }
    return true;
  };
  if (giro(s)) return s;
  std::erase(s, ' ');
  // IBAN form: 15 to 34 characters, two capitals, two digits, then letters or digits; anything
  // else gives nullopt and the caller leaves the account out.
  if (s.size() >= 15 && s.size() <= 34 && IsUpper(s[0]) && IsUpper(s[1]) && IsDigit(s[2]) &&
      IsDigit(s[3]) && AllOf(std::string_view(s).substr(4), IsAlnum))
    return s;
  return std::nullopt;
}

// A tariff number as a product code value: blanks dropped, then [A-Z0-9]{2,30}.
std::optional<std::string> Vtsz(std::string_view cp852) {
  // Blanks anywhere are dropped, so "8471 30 00" becomes "84713000"; a lower-case letter or any
  // other character means no code.
  std::string s(cp852);
  std::erase(s, ' ');
  if (s.size() < 2 || s.size() > 30 || !AllOf(s, IsUpperOrDigit)) return std::nullopt;
  return s;
}

// -------------------------------------------------------------- numbers

// `v` as an xs:decimal with at most `max_frac` decimals (and at most 15
// significant digits, what a double holds exactly), trailing zeros trimmed
// down to `min_frac`; refused when it is no number or needs more than
// `max_total` digits.
Result<std::string> Decimal(double v, const std::string& field, int max_total, int max_frac,
                            int min_frac) {
  // NaN and infinity are refused here, which is why Rate and the exchange rate check pass
  // non-finite values on to get this message.
  if (!std::isfinite(v)) return Refuse(field + " is not a number");
  // Digits before the point, 0 when |v| < 1: 1234.5 gives floor(3.09) + 1 = 4.
  int int_digits =
      std::fabs(v) >= 1 ? static_cast<int>(std::floor(std::log10(std::fabs(v)))) + 1 : 0;
  // Decimals kept: the least of the schema's limit, what is left of 15 significant digits and what
  // is left of max_total, but never below min_frac. Money(1234.5): min(2, 11, 14) = 2 prints
  // "1234.50"; Rate(0.27): min(4, 15, 5) = 4 prints "0.2700".
  int frac = std::min({max_frac, 15 - int_digits, max_total - int_digits});
  frac = std::max(frac, min_frac);
  std::array<char, 64> buf;
  // A value of very large magnitude that would not fit the 64 bytes is reported as too wide rather
  // than truncated.
  int n = std::snprintf(buf.data(), buf.size(), "%.*f", frac, v);
  if (n <= 0 || n >= static_cast<int>(buf.size())) return TooWide(field);
  std::string s(buf.data(), static_cast<size_t>(n));
  size_t point = s.find('.');
  if (point != std::string::npos) {
    // Trailing zeros go but min_frac decimals stay: "0.2700" with min_frac 0 becomes "0.27",
    // "3.0000000000" becomes "3" once the bare point is dropped, while money keeps "1234.50".
    size_t keep = point + 1 + static_cast<size_t>(min_frac);
    while (s.size() > keep && s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // A negative value that rounded to zero ("-0.00") loses its sign, so -0.001 as money is written
  // "0.00".
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  std::string_view digits(s);
  if (digits[0] == '-') digits.remove_prefix(1);
  // Counts significant digits: integer digits without leading zeros plus every written decimal, so
  // "0.27" counts 2 and "-1234.50" counts 6.
  size_t int_end = std::min(digits.find('.'), digits.size());
  std::string_view int_part = digits.substr(0, int_end);
  int_part.remove_prefix(std::min(int_part.find_first_not_of('0'), int_part.size()));
  size_t total = int_part.size() + (int_end < digits.size() ? digits.size() - int_end - 1 : 0);
  // An oversized value fails here even when min_frac forced decimals past the budget: Money(1e17)
  // prints with 2 decimals and counts 18 + 2 = 20 > 18.
  if (total > static_cast<size_t>(max_total)) return TooWide(field);
  return s;
}

// A monetary amount: exactly two decimals, at most 18 digits, signed.
Result<std::string> Money(double v, const std::string& field) {
  // min_frac equals max_frac, so an amount always keeps both decimals and a negative sign is kept.
  return Decimal(v, field, 18, 2, 2);
}

// A quantity (no decimals needed) or a unit price (at least two, as money).
Result<std::string> Quantity(double v, const std::string& field, int min_frac) {
  // Up to 10 decimals and 22 digits; with min_frac 0 a whole quantity prints bare ("3"), with 2 a
  // price prints at least "12.50".
  return Decimal(v, field, 22, 10, min_frac);
}

// A rate between 0 and 1 with at most four decimals ("0.27").
Result<std::string> Rate(double v, const std::string& field) {
  // Only finite values are range-checked here; Decimal refuses the rest. At most four decimals: 1
  // prints "1", 0.275 prints "0.275".
  if (std::isfinite(v) && (v < 0 || v > 1)) return Refuse(field + " is not between 0 and 1");
  return Decimal(v, field, 5, 4, 0);
}

// Zero-padded year, month and day, so the text is always YYYY-MM-DD for a four-digit year.
std::string IsoDate(int32_t jdn) {
  int y = 0, m = 0, d = 0;
  data::YmdFromJdn(jdn, &y, &m, &d);
  std::array<char, 16> buf;
  std::snprintf(buf.data(), buf.size(), "%04d-%02d-%02d", y, m, d);
  return buf.data();
}

Result<std::string> Date(int32_t jdn, const std::string& field) {
  // The empty-date marker is refused before the range check, so its message says the field is
  // empty instead of showing a date.
  if (jdn == data::kEmptyDate) return Refuse(field + " is empty");
  // Only 2010-01-01 through 9999-12-31 is accepted; the message shows the rejected date itself.
  if (jdn < data::JdnFromYmd(2010, 1, 1) || jdn > data::JdnFromYmd(9999, 12, 31))
    return Refuse(field + " " + IsoDate(jdn) + " is outside 2010-01-01 .. 9999-12-31");
  return IsoDate(jdn);
}

// --------------------------------------------------------------- writer

// xmlTextWriter into a memory buffer. Element names carry their prefix as
// written ("base:city"); the prefixes are declared once on the root.
class Xml {
 public:
  // Buffer first, then a writer into it, then the XML declaration; if any step fails ok_ stays
  // false, and Finish reports an error whatever the later calls return.
  Xml() : buffer_(xmlBufferCreate()) {
    if (buffer_) writer_ = xmlNewTextWriterMemory(buffer_, 0);
    ok_ = writer_ && xmlTextWriterStartDocument(writer_, nullptr, "UTF-8", nullptr) >= 0;
  }
  // The writer is freed before the buffer it writes into.
  ~Xml() {
    if (writer_) xmlFreeTextWriter(writer_);
    if (buffer_) xmlBufferFree(buffer_);
  }
  // Copying is deleted because the destructor frees both libxml2 handles, and a copy would free
  // them twice.
  Xml(const Xml&) = delete;
  Xml& operator=(const Xml&) = delete;

  void Open(const char* name) { Check(xmlTextWriterStartElement(writer_, X(name))); }
  void Attribute(const char* name, const char* value) {
    Check(xmlTextWriterWriteAttribute(writer_, X(name), X(value)));
  }
  void Close() { Check(xmlTextWriterEndElement(writer_)); }
  // <name>text</name>, `text` UTF-8 (escaped here).
  void Leaf(const char* name, std::string_view text) {
    Open(name);
    // Copied to get the NUL terminator libxml2's string call needs; a string_view need not end in
    // one.
    std::string s(text);
    Check(xmlTextWriterWriteString(writer_, X(s.c_str())));
    Close();
  }
  // xs:boolean as the literals true and false.
  void Leaf(const char* name, bool value) { Leaf(name, value ? "true" : "false"); }
  // Without this overload a string literal would convert to bool, a standard conversion, and pick
  // the bool Leaf over the string_view one.
  void Leaf(const char* name, const char* text) { Leaf(name, std::string_view(text)); }

  // The document, or an error when libxml2 failed on the way (out of memory).
  Result<std::string> Finish() {
    // Runs only while no earlier call failed; flushing moves the written text into the buffer
    // before it is read.
    if (ok_) ok_ = xmlTextWriterEndDocument(writer_) >= 0;
    if (ok_) ok_ = xmlTextWriterFlush(writer_) >= 0;
    if (!ok_) return data::MakeError(data::ErrorKind::kIo, "invoice data: the XML writer failed");
    // The bytes are copied out, since the buffer is freed with the Xml.
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer_)),
                       static_cast<size_t>(xmlBufferLength(buffer_)));
  }

 private:
  // libxml2 takes unsigned xmlChar strings; the UTF-8 bytes pass unchanged.
  static const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
  // Failures are sticky: one negative return marks the whole document bad, and only Finish reports
  // it.
  void Check(int rc) {
    if (rc < 0) ok_ = false;
  }

  xmlBufferPtr buffer_ = nullptr;
  xmlTextWriterPtr writer_ = nullptr;
  bool ok_ = false;
};

// ------------------------------------------------------------- sections

Status WriteTaxNumber(Xml& x, const TaxNumber& t, const std::string& field) {
  // Padding is trimmed off all three parts; the taxpayer id must be exactly 8 digits, the VAT code
  // (1 to 5) and county code (2 digits) are checked only when present, and empty ones are left
  // out.
  std::string_view id = TrimTrailing(t.taxpayer_id);
  std::string_view vat = TrimTrailing(t.vat_code);
  std::string_view county = TrimTrailing(t.county_code);
  if (id.size() != 8 || !AllOf(id, IsDigit))
    return Refuse(field + " taxpayer id \"" + data::EscapeBytes(id) + "\" is not 8 digits");
  if (!vat.empty() && (vat.size() != 1 || vat[0] < '1' || vat[0] > '5'))
    return Refuse(field + " VAT code \"" + data::EscapeBytes(vat) + "\" is not one of 1-5");
  if (!county.empty() && (county.size() != 2 || !AllOf(county, IsDigit)))
    return Refuse(field + " county code \"" + data::EscapeBytes(county) + "\" is not 2 digits");
  // Leaves are written only after every part passed, into the element the caller opened.
  x.Leaf("base:taxpayerId", id);
  if (!vat.empty()) x.Leaf("base:vatCode", vat);
  if (!county.empty()) x.Leaf("base:countyCode", county);
  return Status::Ok();
}

// A blank field is no number and not an error; otherwise 4 to 15 characters, two capitals, then
// capitals or digits.
Result<std::string> CommunityVatNumber(std::string_view cp852, const std::string& field) {
  std::string s(TrimTrailing(cp852));
  if (s.empty()) return s;
  if (s.size() < 4 || s.size() > 15 || !IsUpper(s[0]) || !IsUpper(s[1]) ||
      !AllOf(std::string_view(s).substr(2), IsUpperOrDigit))
    return Refuse(field + " \"" + data::EscapeBytes(s) + "\" is not a community VAT number");
  return s;
}

// Every part is checked before simpleAddress is opened, so a refusal writes nothing of the
// address.
Status WriteAddress(Xml& x, const Address& a, const std::string& field) {
  std::string_view country = TrimTrailing(a.country_code);
  if (country.size() != 2 || !AllOf(country, IsUpper))
    return Refuse(field + " country code \"" + data::EscapeBytes(country) +
                  "\" is not two capital letters");
  std::string postal(TrimTrailing(a.postal_code));
  // A missing postal code is written as "0000", which passes the pattern below: 3 to 10 characters
  // of capitals, digits, blanks and hyphens, a letter or digit at both ends.
  if (postal.empty()) postal = "0000";
  auto inner = [](char c) { return IsUpperOrDigit(c) || c == ' ' || c == '-'; };
  if (postal.size() < 3 || postal.size() > 10 || !IsUpperOrDigit(postal.front()) ||
      !IsUpperOrDigit(postal.back()) || !std::all_of(postal.begin(), postal.end(), inner))
    return Refuse(field + " postal code \"" + data::EscapeBytes(postal) +
                  "\" is not a postal code");
  // City and street address are both required and are refused, not cropped, above 255 characters.
  Result<std::string> city = Text(a.city, field + " city", 255);
  if (!city.ok()) return city.status();
  Result<std::string> detail = Text(a.detail, field + " street address", 255);
  if (!detail.ok()) return detail.status();
  x.Open("base:simpleAddress");
  x.Leaf("base:countryCode", country);
  x.Leaf("base:postalCode", postal);
  x.Leaf("base:city", *city);
  x.Leaf("base:additionalAddressDetail", *detail);
  x.Close();
  return Status::Ok();
}

// Name and community VAT number are converted before supplierInfo is opened; a refused tax number
// or address returns with elements left open, and WriteInvoiceData then returns without calling
// Finish.
Status WriteSupplier(Xml& x, const InvoiceDocument& doc) {
  Result<std::string> name = Text(doc.supplier_name, "the supplier's name", 512);
  if (!name.ok()) return name.status();
  Result<std::string> community =
      CommunityVatNumber(doc.supplier_community_vat_number, "the supplier's community VAT number");
  if (!community.ok()) return community.status();
  x.Open("supplierInfo");
  x.Open("supplierTaxNumber");
  QNB_RETURN_IF_ERROR(WriteTaxNumber(x, doc.supplier_tax_number, "the supplier's"));
  x.Close();
  if (!community->empty()) x.Leaf("communityVatNumber", *community);
  x.Leaf("supplierName", *name);
  x.Open("supplierAddress");
  QNB_RETURN_IF_ERROR(WriteAddress(x, doc.supplier_address, "the supplier's"));
  x.Close();
  // Optional: an account the schema would not take is left out, not fatal.
  if (std::optional<std::string> account = BankAccount(doc.supplier_bank_account))
    x.Leaf("supplierBankAccountNumber", *account);
  x.Close();
  return Status::Ok();
}

Status WriteCustomer(Xml& x, const Customer& c) {
  x.Open("customerInfo");
  // Nothing else of the Customer is checked for a private person, so an empty name or address is
  // no error here.
  if (c.status == CustomerStatus::kPrivatePerson) {
    // A private person's data is never reported, only that it is one.
    x.Leaf("customerVatStatus", "PRIVATE_PERSON");
    x.Close();
    return Status::Ok();
  }
  // Any status other than kDomestic or kPrivatePerson is written as OTHER.
  bool domestic = c.status == CustomerStatus::kDomestic;
  // The name is required for both DOMESTIC and OTHER and is checked before customerVatStatus is
  // written.
  Result<std::string> name = Text(c.name, "the customer's name", 512);
  if (!name.ok()) return name.status();
  x.Leaf("customerVatStatus", domestic ? "DOMESTIC" : "OTHER");
  if (domestic) {
    // A domestic customer must carry a tax number; an OTHER one gets customerVatData only when its
    // community VAT number is not blank.
    if (!c.tax_number) return Refuse("the customer's tax number is missing (domestic customer)");
    x.Open("customerVatData");
    x.Open("customerTaxNumber");
    QNB_RETURN_IF_ERROR(WriteTaxNumber(x, *c.tax_number, "the customer's"));
    x.Close();
    x.Close();
  } else {
    Result<std::string> community =
        CommunityVatNumber(c.community_vat_number, "the customer's community VAT number");
    if (!community.ok()) return community.status();
    if (!community->empty()) {
      x.Open("customerVatData");
      x.Leaf("communityVatNumber", *community);
      x.Close();
    }
  }
  x.Leaf("customerName", *name);
  x.Open("customerAddress");
  QNB_RETURN_IF_ERROR(WriteAddress(x, c.address, "the customer's"));
  x.Close();
  x.Close();
  return Status::Ok();
}

Status WriteDetail(Xml& x, const InvoiceDocument& doc, const std::string& issue_date) {
  std::string delivery = issue_date;  // an invoice without a delivery date: its issue date
  // kEmptyDate means no delivery date; any other value must be a date in range.
  if (doc.delivery_date != data::kEmptyDate) {
    Result<std::string> d = Date(doc.delivery_date, "the delivery date");
    if (!d.ok()) return d.status();
    delivery = *d;
  }
  // Exactly three capital ASCII letters after the padding is trimmed.
  std::string_view currency = TrimTrailing(doc.currency);
  if (currency.size() != 3 || !AllOf(currency, IsUpper))
    return Refuse("the currency \"" + data::EscapeBytes(currency) + "\" is not an ISO 4217 code");
  // A finite rate at or below zero is refused here; one that rounds to zero at six decimals
  // (0.0000001 prints "0") is caught after formatting.
  if (std::isfinite(doc.exchange_rate) && doc.exchange_rate <= 0)
    return Refuse("the exchange rate is not above 0");
  // At most six decimals and 14 digits: 1 prints "1", 385.5 prints "385.5".
  Result<std::string> rate = Decimal(doc.exchange_rate, "the exchange rate", 14, 6, 0);
  if (!rate.ok()) return rate.status();
  if (*rate == "0") return Refuse("the exchange rate is not above 0");
  std::string_view method = TrimTrailing(doc.payment_method);
  // A blank method is allowed and its element left out.
  if (!method.empty() && !IsOneOf(method, {"TRANSFER", "CASH", "CARD", "VOUCHER", "OTHER"}))
    return Refuse("the payment method \"" + data::EscapeBytes(method) + "\" is unknown");
  std::string payment_date;
  // An absent payment date and the empty marker both mean no paymentDate element.
  if (doc.payment_date && *doc.payment_date != data::kEmptyDate) {
    Result<std::string> d = Date(*doc.payment_date, "the payment date");
    if (!d.ok()) return d.status();
    payment_date = *d;
  }
  std::string reason;
  // The return reason is optional; a blank one writes no additionalInvoiceData.
  if (doc.modification) {
    Result<std::string> r =
        Text(doc.modification->reason, "the return reason", 512, Need::kOptional);
    if (!r.ok()) return r.status();
    reason = *r;
  }

  // Nothing is written until every value above passed, and the leaves follow the schema's order.
  x.Open("invoiceDetail");
  x.Leaf("invoiceCategory", "NORMAL");
  x.Leaf("invoiceDeliveryDate", delivery);
  x.Leaf("currencyCode", currency);
  x.Leaf("exchangeRate", *rate);
  if (!method.empty()) x.Leaf("paymentMethod", method);
  if (!payment_date.empty()) x.Leaf("paymentDate", payment_date);
  x.Leaf("invoiceAppearance", "PAPER");
  if (!reason.empty()) {
    x.Open("additionalInvoiceData");
    x.Leaf("dataName", kReturnReasonName);
    x.Leaf("dataDescription", kReturnReasonDescription);
    x.Leaf("dataValue", reason);
    x.Close();
  }
  x.Close();
  return Status::Ok();
}

// Only a percentage rate carries VAT amounts; exemption and out-of-scope lines get no lineVatData.
bool HasVatAmount(const VatRate& v) {
  return v.kind == VatRate::Kind::kPercentage;
}

// The VatRateType choice, inside an element the caller opened.
Status WriteVatRate(Xml& x, const VatRate& v, const std::string& field) {
  if (v.kind == VatRate::Kind::kPercentage) {
    // A 0 % rate is not taken by the authority as a percentage: the site
    // states it as an exemption or out-of-scope case.
    Result<std::string> rate = Rate(v.percentage, field + " VAT rate");
    if (!rate.ok()) return rate.status();
    // Checked on the formatted text, so a rate that rounds to zero at four decimals (0.00004) is
    // refused too.
    if (*rate == "0")
      return Refuse(field + " VAT rate is 0 %: it needs an exemption or out-of-scope case");
    x.Leaf("vatPercentage", *rate);
    return Status::Ok();
  }
  // Any kind other than kExemption here is out of scope; each has its own list of case codes,
  // matched after trailing padding is trimmed.
  bool exemption = v.kind == VatRate::Kind::kExemption;
  std::string_view code = TrimTrailing(v.code);
  bool known = exemption ? IsOneOf(code, {"AAM", "TAM", "KBAET", "KBAUK", "EAM", "NAM"})
                         : IsOneOf(code, {"ATK", "EUFAD37", "EUFADE", "EUE", "HO"});
  if (!known)
    return Refuse(field + (exemption ? " exemption" : " out-of-scope") + " case \"" +
                  data::EscapeBytes(code) + "\" is unknown");
  // A reason is required for both kinds, up to 200 characters.
  Result<std::string> reason = Text(v.reason, field + " VAT case reason", 200);
  if (!reason.ok()) return reason.status();
  x.Open(exemption ? "vatExemption" : "vatOutOfScope");
  x.Leaf("case", code);
  x.Leaf("reason", *reason);
  x.Close();
  return Status::Ok();
}

// <group><a>amount</a><b>huf</b></group>
Status WritePair(Xml& x, const char* group, const char* a, double amount, const char* b, double huf,
                 const std::string& field) {
  // Both amounts are formatted before anything is written, so a refused amount leaves no half
  // pair; a null group writes the two leaves straight into the caller's element, as the invoice
  // totals need.
  Result<std::string> s1 = Money(amount, field + " " + a);
  if (!s1.ok()) return s1.status();
  Result<std::string> s2 = Money(huf, field + " " + b);
  if (!s2.ok()) return s2.status();
  if (group) x.Open(group);
  x.Leaf(a, *s1);
  x.Leaf(b, *s2);
  if (group) x.Close();
  return Status::Ok();
}

// Unit codes taken for unitOfMeasure; a unit outside this list is refused, and only OWN gets
// unitOfMeasureOwn.
constexpr std::string_view kUnits[] = {
    "PIECE", "KILOGRAM",  "TON",         "KWH",   "DAY",          "HOUR",   "MINUTE", "MONTH",
    "LITER", "KILOMETER", "CUBIC_METER", "METER", "LINEAR_METER", "CARTON", "PACK",   "OWN"};

Status WriteLine(Xml& x, const Line& line, int position, bool modification) {
  // A line's errors start with "line N:", N being its 1-based position in doc.lines, which is also
  // the lineNumber written.
  const std::string field = "line " + std::to_string(position) + ":";
  // The description is required, and it is the only text cropped rather than refused past its
  // limit (512).
  Result<std::string> description =
      Text(line.description, field + " the description", 512, Need::kRequired, TooLong::kCrop);
  if (!description.ok()) return description.status();
  Result<std::string> own_code =
      Text(line.article_code, field + " the article code", 255, Need::kOptional);
  if (!own_code.ok()) return own_code.status();
  // A tariff number the pattern refuses is left out without an error.
  std::optional<std::string> vtsz = Vtsz(line.vtsz);
  std::string_view unit = TrimTrailing(line.unit);
  if (std::find(std::begin(kUnits), std::end(kUnits), unit) == std::end(kUnits))
    return Refuse(field + " the unit of measure \"" + data::EscapeBytes(unit) + "\" is unknown");
  std::string unit_own;
  if (unit == "OWN") {
    // With OWN the printed unit is optional, up to 50 characters; a blank one writes no
    // unitOfMeasureOwn.
    Result<std::string> u = Text(line.unit_own, field + " the unit", 50, Need::kOptional);
    if (!u.ok()) return u.status();
    unit_own = *u;
  }
  // A quantity has no minimum decimals ("2"); both prices keep at least two ("12.50").
  Result<std::string> quantity = Quantity(line.quantity, field + " quantity", 0);
  if (!quantity.ok()) return quantity.status();
  Result<std::string> price = Quantity(line.unit_price, field + " unitPrice", 2);
  if (!price.ok()) return price.status();
  Result<std::string> price_huf = Quantity(line.unit_price_huf, field + " unitPriceHUF", 2);
  if (!price_huf.ok()) return price_huf.status();
  // Only a modifying document uses Line::number, as lineNumberReference; a plain document ignores
  // it.
  if (modification && line.number < 1)
    return Refuse(field + " the line number in the chain of modifications is not above 0");

  x.Open("line");
  x.Leaf("lineNumber", std::to_string(position));
  if (modification) {
    x.Open("lineModificationReference");
    x.Leaf("lineNumberReference", std::to_string(line.number));
    // Every line of a modifying document is written with operation CREATE under its chain number.
    x.Leaf("lineOperation", "CREATE");
    x.Close();
  }
  // productCodes appears only when there is at least one code, the OWN code before the tariff
  // number.
  if (!own_code->empty() || vtsz) {
    x.Open("productCodes");
    if (!own_code->empty()) {
      x.Open("productCode");
      x.Leaf("productCodeCategory", "OWN");
      x.Leaf("productCodeOwnValue", *own_code);
      x.Close();
    }
    if (vtsz) {
      x.Open("productCode");
      x.Leaf("productCodeCategory", "VTSZ");
      x.Leaf("productCodeValue", *vtsz);
      x.Close();
    }
    x.Close();
  }
  x.Leaf("lineExpressionIndicator", true);
  x.Leaf("lineNatureIndicator", line.nature == LineNature::kProduct   ? "PRODUCT"
                                : line.nature == LineNature::kService ? "SERVICE"
                                                                      : "OTHER");
  x.Leaf("lineDescription", *description);
  x.Leaf("quantity", *quantity);
  x.Leaf("unitOfMeasure", unit);
  if (!unit_own.empty()) x.Leaf("unitOfMeasureOwn", unit_own);
  x.Leaf("unitPrice", *price);
  x.Leaf("unitPriceHUF", *price_huf);
  // A zero discount writes no lineDiscountData; any other value, negative included, is written as
  // money.
  if (line.discount != 0) {
    Result<std::string> discount = Money(line.discount, field + " discountValue");
    if (!discount.ok()) return discount.status();
    x.Open("lineDiscountData");
    x.Leaf("discountValue", *discount);
    x.Close();
  }
  // lineAmountsNormal holds net, rate, VAT and gross in this order; the first Close below ends it
  // and the second ends line.
  x.Open("lineAmountsNormal");
  QNB_RETURN_IF_ERROR(WritePair(x, "lineNetAmountData", "lineNetAmount", line.net,
                                "lineNetAmountHUF", line.net_huf, field));
  x.Open("lineVatRate");
  QNB_RETURN_IF_ERROR(WriteVatRate(x, line.vat, field));
  x.Close();
  if (HasVatAmount(line.vat)) {
    QNB_RETURN_IF_ERROR(WritePair(x, "lineVatData", "lineVatAmount", line.vat_amount,
                                  "lineVatAmountHUF", line.vat_amount_huf, field));
  }
  QNB_RETURN_IF_ERROR(WritePair(x, "lineGrossAmountData", "lineGrossAmountNormal", line.gross,
                                "lineGrossAmountNormalHUF", line.gross_huf, field));
  x.Close();
  x.Close();
  return Status::Ok();
}

// summaryNormal holds one summaryByVatRate per row, then the net and VAT totals without a group;
// the gross totals follow it inside invoiceSummary. Unlike lines, every row writes VAT amounts,
// exempt rates included.
Status WriteSummary(Xml& x, const Summary& s) {
  x.Open("invoiceSummary");
  x.Open("summaryNormal");
  int row_number = 0;
  for (const SummaryRow& row : s.by_rate) {
    // Rows are numbered from 1 in the error prefix, in by_rate order.
    const std::string field = "summary row " + std::to_string(++row_number) + ":";
    x.Open("summaryByVatRate");
    x.Open("vatRate");
    QNB_RETURN_IF_ERROR(WriteVatRate(x, row.vat, field));
    x.Close();
    QNB_RETURN_IF_ERROR(WritePair(x, "vatRateNetData", "vatRateNetAmount", row.net,
                                  "vatRateNetAmountHUF", row.net_huf, field));
    QNB_RETURN_IF_ERROR(WritePair(x, "vatRateVatData", "vatRateVatAmount", row.vat_amount,
                                  "vatRateVatAmountHUF", row.vat_amount_huf, field));
    QNB_RETURN_IF_ERROR(WritePair(x, "vatRateGrossData", "vatRateGrossAmount", row.gross,
                                  "vatRateGrossAmountHUF", row.gross_huf, field));
    x.Close();
  }
  // An empty by_rate is refused only after the loop, with summaryNormal already open; the caller's
  // early return discards the half-written document.
  if (row_number == 0) return Refuse("the summary has no row by VAT rate");
  QNB_RETURN_IF_ERROR(WritePair(x, nullptr, "invoiceNetAmount", s.net, "invoiceNetAmountHUF",
                                s.net_huf, "the summary:"));
  QNB_RETURN_IF_ERROR(WritePair(x, nullptr, "invoiceVatAmount", s.vat, "invoiceVatAmountHUF",
                                s.vat_huf, "the summary:"));
  x.Close();
  QNB_RETURN_IF_ERROR(WritePair(x, "summaryGrossData", "invoiceGrossAmount", s.gross,
                                "invoiceGrossAmountHUF", s.gross_huf, "the summary:"));
  x.Close();
  return Status::Ok();
}

// An invoice number as the authority takes it: not blank, at most 50
// characters, no blank before it (trailing padding is trimmed).
Result<std::string> InvoiceNumber(std::string_view cp852, const std::string& field) {
  // Text refuses a blank number, so front() below always has a character; a leading blank survives
  // the trailing trim and is refused.
  Result<std::string> n = Text(cp852, field, 50);
  if (n.ok() && n->front() == ' ') return Refuse(field + " starts with a blank");
  return n;
}

}  // namespace

data::Result<std::string> WriteInvoiceData(const InvoiceDocument& doc) {
  // The invoice number, the issue date, the presence of lines and, for a modifying document, the
  // original number and an index of at least 1 are all checked before the writer is created.
  Result<std::string> number = InvoiceNumber(doc.number, "the invoice number");
  if (!number.ok()) return number.error();
  Result<std::string> issue_date = Date(doc.issue_date, "the issue date");
  if (!issue_date.ok()) return issue_date.error();
  if (doc.lines.empty()) return Refuse("the invoice has no lines");
  bool modification = doc.modification.has_value();
  std::string original;
  if (modification) {
    Result<std::string> o =
        InvoiceNumber(doc.modification->original_number, "the modified invoice's number");
    if (!o.ok()) return o.error();
    original = *o;
    if (doc.modification->index < 1) return Refuse("the modification index is not above 0");
  }

  // One writer serves the whole document; each section returns early on a refusal, and only Finish
  // at the end turns the buffer into the result.
  Xml x;
  x.Open("InvoiceData");
  // The namespaces are declared once on the root, so the prefixed names written below
  // ("base:city") resolve.
  x.Attribute("xmlns", kNsData);
  x.Attribute("xmlns:common", kNsCommon);
  x.Attribute("xmlns:base", kNsBase);
  x.Leaf("invoiceNumber", *number);
  x.Leaf("invoiceIssueDate", *issue_date);
  // false: the report is not the invoice itself (a paper invoice).
  x.Leaf("completenessIndicator", false);
  x.Open("invoiceMain");
  x.Open("invoice");
  // invoiceReference comes before invoiceHead, and only in a modifying document.
  if (modification) {
    x.Open("invoiceReference");
    x.Leaf("originalInvoiceNumber", original);
    x.Leaf("modifyWithoutMaster", doc.modification->without_master);
    x.Leaf("modificationIndex", std::to_string(doc.modification->index));
    x.Close();
  }
  x.Open("invoiceHead");
  QNB_RETURN_IF_ERROR(WriteSupplier(x, doc));
  QNB_RETURN_IF_ERROR(WriteCustomer(x, doc.customer));
  QNB_RETURN_IF_ERROR(WriteDetail(x, doc, *issue_date));
  x.Close();
  x.Open("invoiceLines");
  x.Leaf("mergedItemIndicator", false);
  int position = 0;
  // position counts from 1 and becomes each line's lineNumber and error prefix.
  for (const Line& line : doc.lines)
    QNB_RETURN_IF_ERROR(WriteLine(x, line, ++position, modification));
  x.Close();
  QNB_RETURN_IF_ERROR(WriteSummary(x, doc.summary));
  x.Close();  // invoice
  x.Close();  // invoiceMain
  x.Close();  // InvoiceData
  return x.Finish();
}

// The operation follows only from whether a modification is present, the same test that makes
// WriteInvoiceData write invoiceReference.
std::string_view OperationOf(const InvoiceDocument& doc) {
  return doc.modification ? "MODIFY" : "CREATE";
}

}  // namespace qnb::nav
