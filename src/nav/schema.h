// The schemas of the online invoice report, and checking a document
// against them (libxml2).
//
// The schemas are looked for in QNB_NAV_SCHEMAS when it is set, else in the
// installed copy (/usr/share/qnb/nav/schemas), else in the source tree's
// third_party copy. Each schema set is compiled once per process.
#pragma once

#include <string>
#include <string_view>

#include "data/status.h"

namespace qnb::nav {

enum class SchemaSet {
  kInvoiceData,  // InvoiceData documents (invoiceData-all.xsd)
  kInvoiceApi,   // requests and responses of the interface (invoiceApi-all.xsd)
};

// The folder the schemas are read from.
std::string SchemaDir();

// Ok when `xml` is well formed and valid against the set; otherwise an error
// (kCorrupt) whose message gives the first problems with their lines.
data::Status Validate(SchemaSet set, std::string_view xml);

}  // namespace qnb::nav
