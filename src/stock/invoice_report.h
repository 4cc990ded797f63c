// From a posted invoice to its invoice data document (nav::InvoiceDocument):
// the figures of the printed invoice, figure by figure, with the seller
// from the site's settings, the buyer from PARTNER (or the one-off buyer's
// data given at posting), the articles from ARUTOR and the payment modes,
// units and 0 % rates through the site's report settings.
//
// Only the invoice's own lines (LineKind::kInvoice) are reported: the
// offset and usage lines of services are stock documents.
//
// A return (print::IsReturnInvoiceCode: "2901" and "2321") names its
// original invoice, of the same warehouse, in the header (D_HIV_BIZ) and is
// a modifying document of that invoice: its lines are numbered on after the
// lines the original and the earlier returns of the same original reported
// (ModificationChainOf), and its amounts are the changes the printed
// modifying invoice shows, negative for goods taken back.
//
// Amounts: the printed invoice gives each line's net value before the
// discount, the discount and the VAT in whole forints; the document's line
// net is the net after the discount, its gross the net plus the VAT. The
// summary takes the printed VAT breakdown (per rate the base, the VAT
// computed from it and the gross), the totals the printed net and VAT
// totals and the amount payable. With the currency switch on (V_DEVIZA)
// and a currency in the header, the amounts are in that currency at
// D_DSZOR per D_DME units (the printed "NETTÓ ÉRT.DEVIZÁBAN" figure), each
// beside its forint figure; otherwise the invoice is in forints.
//
// Optional data the schema would refuse (a bank account or an EU VAT
// number of another shape) are left out rather than refusing the document.
#pragma once

#include <string>
#include <string_view>

#include "data/status.h"
#include "foundation/runtime.h"
#include "nav/invoice_data.h"
#include "nav/report_settings.h"
#include "stock/posting_input.h"

namespace qnb::stock {

// Where a modifying document stands among the documents of its original.
struct ModificationChain {
  int index = 1;         // 1 for the first modifying document of the original
  int lines_before = 0;  // the lines the original and earlier ones reported
};

// The chain of the return `this_number` of the invoice `original_number`
// (8-digit document numbers), from the shared tables: the original's own
// lines in FORG, and the returns in SZLAF whose HIV_BIZ is the original,
// posted before this one (before its SZLAF record, or all of them while it
// has none), with their own lines in FORG. With `warehouse` (the return's,
// which is its original's) only the documents of that warehouse count:
// each warehouse numbers its documents from its own pads. FORG and SZLAF
// must be open (FORG's index on biz_szam is used when open); an error
// names a table that is not.
data::Result<ModificationChain> ModificationChainOf(foundation::Runtime& rt,
                                                    const std::string& original_number,
                                                    const std::string& this_number,
                                                    std::string_view warehouse = {});

// The document of the posted invoice `input`. Reads the site's variables
// (V_ADOIG, V_ADOIG_EU, V_K_E_L, V_IRSZ, V_CIM1, V_CIM2, V_MNB, V_AFA1..5,
// V_DEVIZA), PARTNER, ARUTOR and, for a return, SZLAF (whether the
// original is there); `chain` is needed for a return (nullptr for any
// other invoice). Refused (kInvalidArgument, code page 852 text) when the
// site's tax number is not valid, a payment mode or a 0 % or outside-VAT
// rate has no setting, a buyer that is not a private person lacks a name
// or a town, or a return names no original; a table that is not open is
// an error too.
data::Result<nav::InvoiceDocument> MakeInvoiceDocument(foundation::Runtime& rt,
                                                       const PostingInput& input,
                                                       const nav::ReportSettings& settings,
                                                       const ModificationChain* chain);

}  // namespace qnb::stock
