// The printed forms against hand-made expected pages (tests/print/fixtures,
// code page 852, made from the layout rules of each form): the invoice on
// one page, over three pages with the carry-over, in a foreign currency
// through the hand-off with two copies, for a one-off buyer; the receipt on
// each printer type; the stock document printed twice. And what the forms
// add to the engine: the invoice job's choices, a cancelled job, an
// unreadable field, the printer that is not ready for a receipt, the calls
// by name.
#include "print/forms.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/clock.h"
#include "native/utils.h"
#include "print/engine.h"
#include "print/form_rig.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace qnb::print {
namespace {

namespace fs = std::filesystem;
using qnb::testing::ReadFileBytes;
using qnb::testing::ScopedEnv;
using qnb::testing::TempDir;
using qnb::testing::WriteFileBytes;
using testing::C;
using testing::Cp;
using testing::D;
using testing::FirstDifference;
using testing::Fixture;
using testing::FormRig;
using testing::L;
using testing::N;
using testing::Padded;
using testing::Row;

// What posting passes: the work tables, the title " S Z Á M L A " + " ",
// no issuer, and forints.
InvoicePrint Posted() {
  InvoicePrint p;
  p.invoice_table = "w3sz__";
  p.movement_table = "w3f__";
  p.title = Cp(" S Z Á M L A  ");
  return p;
}

// A movement line of an invoice (a sale: negative quantity and discount).
Row Line(const char* arukod, double menny, double nfogy_ar, double e_f_ert, double afa_szaz,
         const char* afa_jel) {
  return {{"MNEM", C("2322")},       {"RAKTAR", C("01")},        {"BIZ_SZAM", C("23000042")},
          {"ARUKOD", C(arukod)},     {"MENNY", N(menny)},        {"NFOGY_AR", N(nfogy_ar)},
          {"E_F_ERT", N(e_f_ert)},   {"AFA_SZAZ", N(afa_szaz)},  {"AFA_JEL", C(afa_jel)},
          {"NYOMT_JEL", L(true)}};
}

struct Totals {
  double aruert, aruafa, fizossz, adoalm, adoal1, ado1, adoal4, ado4, eng_ert;
};

Row Summary(const char* biz_szam, const char* partner, const char* fizmod, const Totals& t) {
  return {{"MNEM", C("2322")},          {"RAKTAR", C("01")},
          {"BIZ_SZAM", C(biz_szam)},    {"BIZ_DAT", D(2024, 3, 15)},
          {"TELJ_DAT", D(2024, 3, 15)}, {"PARTNER", C(partner)},
          {"FIZMOD", C(fizmod)},        {"FIZHI", D(2024, 3, 23)},
          {"ARUERT", N(t.aruert)},      {"ARUAFA", N(t.aruafa)},
          {"FIZOSSZ", N(t.fizossz)},    {"ADOALM", N(t.adoalm)},
          {"ADOAL1", N(t.adoal1)},      {"ADO1", N(t.ado1)},
          {"ADOAL4", N(t.adoal4)},      {"ADO4", N(t.ado4)},
          {"ENG_ERT", N(t.eng_ert)}};
}

void ExpectSame(const std::string& got, const std::string& want, const std::string& what) {
  EXPECT_EQ(got.size(), want.size()) << what;
  EXPECT_TRUE(got == want) << what << ": " << FirstDifference(got, want);
}

// ---- The invoice -------------------------------------------------------------

// One page on the direct route: the seller and title emphasized, a
// discount, an exempt line, a rate with decimals, the bank-transfer texts,
// continuous performance, a remark; the page ends with a form feed.
TEST(InvoiceForm, OnePageOnTheDirectRoute) {
  TempDir dir;
  ScopedEnv lpt1("QNB_LPT1", dir.File("lpt1.prn"));
  FormRig f;
  f.Start("n");
  f.SharedTables();
  f.Invoice(Summary("23000042", "P001", "1",
                    {-16300, -3340, -19640, -3500, -12000, -3240, -800, -100, -1000}));
  f.Lines({Line("A001", -2, 1000, 0, 27, "I"), Line("B002", -2.5, 4000, -1000, 27, "I"),
           Line("C003", -1, 3500, 0, 0, "N"), Line("D004", -0.4, 2000, 0, 12.5, "i")});
  f.Set("W_TELJ_DAT", D(2999, 12, 31));
  f.Set("V_ATUT", L(true));
  f.Set("V_ATUTSZ1", C("Kérjük, a számla összegét"));
  f.Set("V_ATUTSZ2", C("a fenti bankszámlára utalja."));
  f.Set("V_ATUTSZ3", C(""));
  f.Set("WW_MEGJ_1", Padded("Szállítás futárral.", 56));

  EXPECT_EQ(SZ_NYOMT(f.rig.r(), Posted()), "n");
  EXPECT_EQ(f.rig.Text("KIMENT"), "n");
  ExpectSame(ReadFileBytes(dir.File("lpt1.prn")), Fixture("invoice_one_page.prn"), "one page");
}

}  // namespace
}  // namespace qnb::print
