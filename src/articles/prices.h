// Prices of an article: rounding, net from gross, and the selling price that
// item entry offers (standing discount, time-limited second price, the
// partner's price kind from ARVALTO).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/clock.h"
#include "data/engine.h"
#include "data/status.h"

namespace qnb::articles {

// ROUND(x, n): x * 10^n, plus 0.5 (minus 0.5 when x is negative), truncated
// toward zero, divided by 10^n. Works on the binary double as it is, so 2.675
// (whose product by 100 is exactly 267.5) gives 2.68 while 1.005 (stored just
// below) gives 1.00.
double ROUND(double x, int decimals);

// Net unit price from a gross one. Ordinary article:
// ROUND((gross / (100 + vat)) * 100, 2). Deposit article: the same on
// (gross - deposit) plus ROUND((deposit / (100 + deposit_vat)) * 100, 2).
double NETTOAR_KE(double gross, double deposit, double vat, double deposit_vat,
                  bool deposit_article);

// Net equivalent shown beside an offered price: ROUND((price * 100) /
// (100 + vat), 2). Kept apart from NETTOAR_KE because its order of
// operations is its own.
double NetShown(double price, double vat);

// The price fields of one ARUTOR record that the offered price reads.
struct ArticlePrice {
  double FOGY_AR = 0;
  double ENG_ERT = 0;
  double FOGY_AR2 = 0;
  int32_t AR2_NAPTOL = data::kEmptyDate;
  int32_t AR2_NAPIG = data::kEmptyDate;
  std::string AR2_ORATOL;  // "HH:MM" (C 5); blank = start of the day
  std::string AR2_ORAIG;   // "HH:MM" (C 5); blank = end of the day
};

// Layout of the time fields AR2_ORATOL / AR2_ORAIG.
inline constexpr int kTimeFieldLen = 5;

// "YYYYMMDD" + time in the fields' layout ("HH:MM"), cut or padded to 5.
std::string PriceStamp(int32_t jdn, std::string_view hhmm);
// The stamp of a clock reading, in the same layout.
std::string NowStamp(const data::ClockReading& now);

// True when FOGY_AR2 is not zero and start <= now <= end, compared as text.
// A blank start time stands for "00:00" and a blank end time for "23:59",
// so the whole last day is inside the window. An empty end date ends the
// window before every real date (nothing is offered); an empty start date
// starts it before every real date.
bool SecondPriceActive(const ArticlePrice& a, const data::ClockReading& now);

// FOGY_AR - ENG_ERT, or FOGY_AR2 while its window is open.
double OfferedPrice(const ArticlePrice& a, const data::ClockReading& now);

// Reads the price fields of the current record of the current area
// (an ARUTOR record). Fails when a field is missing or of the wrong type.
data::Result<ArticlePrice> ReadArticlePrice(data::Engine& db);

// The partner's price for an article (T_PART_AR): when `partkod` is found in
// the area aliased PARTNER (controlling index on PARTKOD) and its FOGY_AR_T
// is not "0", seek the article code padded to 20 + FOGY_AR_T in the area
// aliased ARVALTO (index ARUKOD+KOD). Returns true with `*price` = its AR
// when found, false (price untouched) otherwise. The selected area and the
// record pointers of both tables are put back.
data::Result<bool> PartnerPrice(data::Engine& db, std::string_view partkod,
                                std::string_view arukod, double* price);

// The unit price item entry starts from for the article of the current
// record of the area aliased ARUTOR: OfferedPrice of that record, replaced
// by the partner's price when PartnerPrice finds one for `partkod`. The
// selected area and the record pointers are put back.
data::Result<double> ItemPrice(data::Engine& db, std::string_view partkod,
                               const data::ClockReading& now);

// One price variant of an article, as the variant picker lists it.
struct PriceVariant {
  std::string KOD;       // price kind
  double TFOGY_AR = 0;   // ARVALTO->AR
  std::string FOGY_NEV;  // name of the price kind (dictionary "31"), blanks when missing
};

// The price variants of an article in ARVALTO order (ARUKOD+KOD): every row
// whose ARUKOD equals the code padded to 20, with the kind's name from the
// area aliased KOD (key "31000" + KOD). The code is compared whole, so the
// variants of "A0013" are not listed for "A001". The selected area and the
// record pointers of both tables are put back.
data::Result<std::vector<PriceVariant>> PriceVariants(data::Engine& db, std::string_view arukod);

}  // namespace qnb::articles
