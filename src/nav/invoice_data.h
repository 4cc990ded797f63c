// The invoice data document of the online invoice report (InvoiceData of
// the tax authority's schema, version 3.0), as a value, and its XML.
//
// `InvoiceDocument` holds what one report says about one invoice: the
// supplier, the customer, the invoice's details, its lines and its summary,
// and for a modifying document (a return) the invoice it modifies. Texts are
// code page 852, as everywhere in the program; the XML is UTF-8. Amounts are
// in the invoice's currency, each with its forint value beside it.
//
// Making the value from a posting is the stock layer's business
// (stock/invoice_report.h); this file only writes it out and reads nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/status.h"

namespace qnb::nav {

// A Hungarian tax number split as the schema wants it: "12345678-2-41" is
// taxpayer id 12345678, VAT code 2, county code 41. VAT and county code may
// be empty.
struct TaxNumber {
  std::string taxpayer_id;  // 8 digits
  std::string vat_code;     // 1 digit, "" when not given
  std::string county_code;  // 2 digits, "" when not given
};

// A postal address as one line (the schema's simpleAddress).
struct Address {
  std::string country_code = "HU";
  std::string postal_code;  // "0000" when there is none
  std::string city;
  std::string detail;       // street, number and the rest, as printed
};

enum class CustomerStatus { kDomestic, kOther, kPrivatePerson };

struct Customer {
  CustomerStatus status = CustomerStatus::kPrivatePerson;
  // DOMESTIC: the Hungarian tax number. OTHER: the community VAT number when
  // the buyer has one (else neither). PRIVATE_PERSON: nothing below is sent.
  std::optional<TaxNumber> tax_number;
  std::string community_vat_number;
  std::string name;
  Address address;
};

// How a line's (or a summary row's) VAT is stated: a rate above 0 as its
// fraction, or, for a 0 % or exempt rate, an exemption or out-of-scope case
// with its reason (the site's setting).
struct VatRate {
  enum class Kind { kPercentage, kExemption, kOutOfScope };
  Kind kind = Kind::kPercentage;
  double percentage = 0;  // 0.27 for 27 %
  std::string code;       // kExemption: AAM TAM KBAET KBAUK EAM NAM;
                          // kOutOfScope: ATK EUFAD37 EUFADE EUE HO
  std::string reason;     // up to 200 characters

  friend bool operator==(const VatRate&, const VatRate&) = default;
};

enum class LineNature { kProduct, kService, kOther };

struct Line {
  int number = 0;  // 1..n; in a modifying document the number continues
                   // after the original's lines (lineNumberReference)
  std::string article_code;  // OWN product code
  std::string vtsz;          // the tariff number, "" when the article has none
  LineNature nature = LineNature::kProduct;
  std::string description;
  double quantity = 0;       // signed: negative for goods taken back
  std::string unit;          // the schema's unit (PIECE, KILOGRAM, ... OWN)
  std::string unit_own;      // with OWN: the unit as printed
  double unit_price = 0;     // net, in the invoice's currency
  double unit_price_huf = 0;
  double discount = 0;       // net discount of the line (0: none)
  VatRate vat;
  double net = 0, net_huf = 0;
  double vat_amount = 0, vat_amount_huf = 0;  // not written for exempt rates
  double gross = 0, gross_huf = 0;
};

struct SummaryRow {
  VatRate vat;
  double net = 0, net_huf = 0;
  double vat_amount = 0, vat_amount_huf = 0;
  double gross = 0, gross_huf = 0;
};

struct Summary {
  std::vector<SummaryRow> by_rate;  // one per distinct rate, in line order
  double net = 0, net_huf = 0;
  double vat = 0, vat_huf = 0;
  double gross = 0, gross_huf = 0;
};

// A modifying document's reference to the invoice it modifies.
struct Modification {
  std::string original_number;
  bool without_master = false;  // the original was never reported
  int index = 1;                // one above the original's last
  std::string reason;           // our return reason code, "" when none
};

struct InvoiceDocument {
  std::string number;        // the invoice number, as printed
  int32_t issue_date = 0;    // Julian day numbers, as data::Value dates
  int32_t delivery_date = 0;
  std::optional<int32_t> payment_date;
  std::optional<Modification> modification;

  TaxNumber supplier_tax_number;
  std::string supplier_community_vat_number;  // "" when none
  std::string supplier_name;
  Address supplier_address;
  std::string supplier_bank_account;  // "" when none

  Customer customer;

  std::string currency = "HUF";
  double exchange_rate = 1;
  std::string payment_method;  // TRANSFER CASH CARD VOUCHER OTHER, "" none

  std::vector<Line> lines;
  Summary summary;
};

// The document as UTF-8 XML, namespaces and element order as the schema
// has them. Refuses a value the schema could not take (an empty number, a
// tax number that is not 8 digits, a line without a description, ...).
// The error (kInvalidArgument, or kOverflow for a number too wide for its
// type) names the field, and the line for a line's. Texts lose their
// trailing blanks; a line description over 512 characters is cropped; a
// bank account or tariff number the schema would not take is left out
// (both are optional). lineNumber runs 1..n; a modifying document's lines
// refer to the chain's numbering through Line::number.
data::Result<std::string> WriteInvoiceData(const InvoiceDocument& doc);

// The operation a document is reported with: "CREATE", or "MODIFY" for a
// modifying document.
std::string_view OperationOf(const InvoiceDocument& doc);

}  // namespace qnb::nav
