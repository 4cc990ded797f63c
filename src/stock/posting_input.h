// The invoice a posting works on, as one value (PostingInput): the header
// of the header work table (W_FEJF), the movement lines of the movement
// work table (W_FORG, FORG's layout) and the summary of the invoice work
// table (W_SZLAF, SZLAF's layout).
//
// The stock posting reads it once, when FORG_K and SZLAF_K have built the
// work tables and the posting has dropped the lines of missing articles
// and numbered the lines (the invoice the journal begins with); the
// completion of a posting left behind builds it from the journal's images
// of the same tables. The steps take the lines from it instead of reading
// the work tables again; the work tables are still written as before, for
// the print and the programs that read them. After the posting it holds
// the final number, the documents' numbers in the lines and the summary,
// and each line's stock after it, and once given, the remarks and buyer
// data of the print: what a document of the invoice needs.
//
// Texts are code page 852, as in the tables, with their blanks.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "data/value.h"

namespace qnb::stock {

// The header of the invoice (W_FEJF).
struct PostingHeader {
  std::string movement_code;   // D_MNEM, the invoice's movement code
  std::string movement_name;   // D_MNEM_NEV
  std::string warehouse;       // D_RAKT
  std::string warehouse_name;  // D_RAKT_NEV
  std::string number;          // D_BIZ_SZAM, the number shown while entered
  int32_t date = data::kEmptyDate;           // D_BIZ_DAT
  std::string reference;                     // D_HIV_BIZ
  int32_t reference_date = data::kEmptyDate; // D_HIV_DAT
  std::string partner;                       // D_PARTN ("xxxx"/"****": one-off)
  std::string partner_name;                  // D_PARTN_NE
  std::string payment_mode;                  // D_FIZMOD
  std::string payment_mode_name;             // D_FIZMOD_N
  int32_t due_date = data::kEmptyDate;       // D_FIZ_HATI
  int32_t delivery_date = data::kEmptyDate;  // D_TELJ_DAT
  std::string currency;                      // D_DNEM
  double rate = 1;                           // D_DSZOR
  double unit = 1;                           // D_DME
};

// What a movement line is in the posting.
enum class LineKind {
  kInvoice,  // a line of the invoice (its movement code)
  kOffset,   // the stock offset of a service line
  kUsage,    // the material usage of a service line
  kOther,    // none of these (no number of its own)
};

// One movement line (W_FORG).
struct PostingLine {
  uint32_t recno = 0;  // its record in the movement work table
  LineKind kind = LineKind::kInvoice;
  std::string code;            // MNEM
  std::string warehouse;       // RAKTAR
  std::string article;         // ARUKOD
  std::string article_name;    // ARUNEV of ARUTOR ("" when not there)
  std::string service;         // ARUKOD2: the service of a usage line
  std::string class_code;      // MIN_KOD ("7" service, "8" not kept)
  std::string line_number;     // BIZ_TET, "001", ...
  std::string number;          // BIZ_SZAM: final after numbering
  int32_t date = data::kEmptyDate;  // BIZ_DAT
  std::string reference;            // BEL_BIZ: the related document
  int32_t reference_date = data::kEmptyDate;  // BELB_DAT
  double quantity = 0;         // MENNY, signed: negative outgoing
  std::string unit;            // ME
  double registered_price = 0;  // NYILV_AR
  double list_price = 0;        // FOGY_ART, gross before the discount
  double price = 0;             // FOGY_AR, gross unit price
  double net_price = 0;         // NFOGY_AR
  double net_value = 0;         // NFOGY_ERT
  std::string vat_mark;         // AFA_JEL ("n"/"N": outside VAT)
  double vat_rate = 0;          // AFA_SZAZ, percent
  double vat_value = 0;         // AFA_ERT
  double discount = 0;          // E_F_ERT, net discount of the line
  double discount_vat = 0;      // E_F_AFA
  std::string return_reason;    // VISSZARUOK ("" in a table without it)
  double stock_quantity = 0;    // SAKT_ME, the stock after the line
  double stock_value = 0;       // SAKT_ERT
};

// The invoice summary (W_SZLAF).
struct PostingSummary {
  std::string number;                      // BIZ_SZAM: final after posting
  int32_t date = data::kEmptyDate;         // BIZ_DAT
  int32_t delivery_date = data::kEmptyDate;  // TELJ_DAT
  int32_t due_date = data::kEmptyDate;     // FIZHI
  std::string partner;                     // PARTNER
  std::string payment_mode;                // FIZMOD
  double net = 0;        // ARUERT, net goods value
  double vat = 0;        // ARUAFA
  double payable = 0;    // FIZOSSZ
  double outside_vat = 0;  // ADOALM
  double rate_net[5] = {0, 0, 0, 0, 0};  // ADOAL1 .. ADOAL5 (rates V_AFA1 .. 5)
  double rate_vat[5] = {0, 0, 0, 0, 0};  // ADO1 .. ADO5
  double discount = 0;      // ENG_ERT
  double discount_vat = 0;  // E_F_AFA
};

struct PostingInput {
  PostingHeader header;
  std::vector<PostingLine> lines;  // in record order
  PostingSummary summary;
  std::string number;  // the final invoice number ("" before numbering)
  // The remarks and buyer data given for the print after the posting
  // (WW_MEGJ_1.., WW_VEVO_NE.., W_PARTN: variable and value), as
  // journalled; empty until given.
  std::vector<std::pair<std::string, data::Value>> remarks;
};

}  // namespace qnb::stock
