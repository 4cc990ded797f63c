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
#include "support/bytes.h"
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
  return {{"MNEM", C("2322")},     {"RAKTAR", C("01")},       {"BIZ_SZAM", C("23000042")},
          {"ARUKOD", C(arukod)},   {"MENNY", N(menny)},       {"NFOGY_AR", N(nfogy_ar)},
          {"E_F_ERT", N(e_f_ert)}, {"AFA_SZAZ", N(afa_szaz)}, {"AFA_JEL", C(afa_jel)},
          {"NYOMT_JEL", L(true)}};
}

struct Totals {
  double aruert, aruafa, fizossz, adoalm, adoal1, ado1, adoal4, ado4, eng_ert;
};

Row Summary(const char* biz_szam, const char* partner, const char* fizmod, const Totals& t) {
  return {{"MNEM", C("2322")},         {"RAKTAR", C("01")},          {"BIZ_SZAM", C(biz_szam)},
          {"BIZ_DAT", D(2024, 3, 15)}, {"TELJ_DAT", D(2024, 3, 15)}, {"PARTNER", C(partner)},
          {"FIZMOD", C(fizmod)},       {"FIZHI", D(2024, 3, 23)},    {"ARUERT", N(t.aruert)},
          {"ARUAFA", N(t.aruafa)},     {"FIZOSSZ", N(t.fizossz)},    {"ADOALM", N(t.adoalm)},
          {"ADOAL1", N(t.adoal1)},     {"ADO1", N(t.ado1)},          {"ADOAL4", N(t.adoal4)},
          {"ADO4", N(t.ado4)},         {"ENG_ERT", N(t.eng_ert)}};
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
  data::Area& info = f.rig.r().db().area(f.rig.r().db().FindAlias("INFO"));
  EXPECT_EQ(info.IndexKey(), "raktar+arukod+biz_szam") << "the info table's order is set";
}

// The path of a disk file of the print directory, as the program named it.
std::string DiskFile(FormRig& f, const std::string& dos) {
  auto host = f.rig.paths().Resolve(dos, data::ResolveMode::kExisting);
  return host.ok() ? *host : "<missing " + dos + ">";
}

// Three pages on the ANSI route into a disk file: each page that goes on
// ends with "ÁTVITEL:" and the sums (with the discount lines), then empty
// lines up to the page length; the next starts its item area with
// "ÁTHOZAT:" and the same sums; no control bytes but the invoice number's.
TEST(InvoiceForm, ThreePagesCarryTheSumsOver) {
  FormRig f;
  f.Start("dINV3{ENTER}");
  f.SharedTables();
  f.Invoice(
      Summary("23000043", "P001", "1", {-13500, -2700, -16200, -3500, -10000, -2700, 0, 0, -500}));
  f.Lines({Line("A001", -1, 1000, 0, 27, "I"), Line("B002", -1, 4000, -500, 27, "I"),
           Line("A001", -3, 1000, 0, 27, "I"), Line("C003", -1, 3500, 0, 0, "N"),
           Line("A001", -1, 1000, 0, 27, "I"), Line("A001", -1, 1000, 0, 27, "I")});
  f.Set("T_ANSI", L(true));
  f.Set("T_ANSI_S1", N(44));
  f.Set("T_ANSI_S2", N(32));

  EXPECT_EQ(SZ_NYOMT(f.rig.r(), Posted()), "d");
  ExpectSame(ReadFileBytes(DiskFile(f, "C:\\PRN\\_3_INV3.PRN")), Fixture("invoice_three_pages.prn"),
             "three pages");
}

// The hand-off file the engine makes of a list file on printer 1's route:
// each copy labelled at byte 337, without the leading byte 15 + CR LF and
// the last three bytes, and a byte 26 fifteen bytes before the end.
std::string HandOff(const std::string& list, int copies) {
  std::string out;
  for (int k = 1; k <= copies; ++k) {
    std::string copy = list;
    copy.replace(kCopyLabelOffset, kCopyLabelLength, Cp("Példány : ") + char('0' + k) + ".");
    out += copy.substr(3, copy.size() - 6);
  }
  out[out.size() - 15] = '\x1a';
  return out;
}

// A currency invoice paid in cash through the hand-off with two copies:
// the net value in the currency (through its unit and rate), five empty
// lines for the legal remarks, "kettő példányban"; each copy's label lands
// on the blank third line.
TEST(InvoiceForm, CurrencyInvoiceThroughTheHandOffWithTwoCopies) {
  FormRig f;
  f.Start("n");
  f.SharedTables();
  f.Invoice(Summary("23000045", "P001", "2", {-5500, -540, -6040, -3500, -2000, -540, 0, 0, 0}));
  f.Lines({Line("A001", -2, 1000, 0, 27, "I"), Line("C003", -1, 3500, 0, 0, "N")});
  f.Set("T_ANSI", L(true));
  f.Set("PT_PELDANY", N(2));
  f.Set("W_FIZMOD", C("2"));
  f.Set("V_DEVIZA", L(true));
  InvoicePrint p = Posted();
  p.currency = "EUR";
  p.currency_unit = 10;
  p.exchange_rate = 4000;

  EXPECT_EQ(SZ_NYOMT(f.rig.r(), p), "n");
  const std::string list = Fixture("invoice_currency.prn");
  ASSERT_EQ(list.substr(kCopyLabelOffset, kCopyLabelLength + 2), std::string(12, ' ') + "\r\n")
      << "the label's place: the last 12 columns of the blank third line";
  ExpectSame(ReadFileBytes(f.rig.Host("work/w3_qnbs1.prn")), HandOff(list, 2), "hand-off");
  EXPECT_FALSE(fs::exists(f.rig.Host("work/w3_lista.prn")));
}

// A one-off buyer: the typed-in name and address (padded to their widths),
// not the partner table's row of the same code, and the bank, telephone
// and fax as the buyer choice left them (empty).
TEST(InvoiceForm, OneOffBuyerPrintsTheTypedInData) {
  FormRig f;
  f.Start("dVEVO{ENTER}");
  f.SharedTables();
  f.Invoice(Summary("23000046", "****", "1", {-1000, -270, -1270, 0, -1000, -270, 0, 0, 0}));
  f.Lines({Line("A001", -1, 1000, 0, 27, "I")});
  for (auto [name, value] : {std::pair{"WW_VEVO_NE", "EGYSZERI VEVŐ"},
                             {"WW_VEVO1_N", ""},
                             {"WW_VEVO_IR", "6720"},
                             {"WW_VEVO_VA", "SZEGED"},
                             {"WW_VEVO_UT", "KÁRÁSZ U. 5."},
                             {"WW_VEVO_AD", ""},
                             {"WW_V_ADO_E", ""},
                             {"VEVO_BANK", ""},
                             {"VEVO_TEL", ""},
                             {"VEVO_FAX", ""}})
    f.Set(name, C(value));

  EXPECT_EQ(SZ_NYOMT(f.rig.r(), Posted()), "d");
  ExpectSame(ReadFileBytes(DiskFile(f, "C:\\PRN\\_3_VEVO.PRN")),
             Fixture("invoice_one_off_buyer.prn"), "one-off buyer");
}

// ---- The receipt --------------------------------------------------------------

// A cash invoice with an article code left blank on one line (not printed).
void ReceiptInvoice(FormRig& f) {
  f.SharedTables();
  f.Invoice(
      Summary("23000044", "P001", "2", {-9500, -1620, -11120, -3500, -6000, -1620, 0, 0, -500}));
  f.Lines({Line("A001", -2, 1000, 0, 27, "I"), Line("B002", -1, 4000, -500, 27, "I"),
           Line("", -1, 100, 0, 27, "I"), Line("C003", -1, 3500, 0, 0, "N")});
  f.Set("W_FIZMOD", C("2"));
  f.Set("PT_PELDANY", N(3));
  f.Set("T_BLK_LF", N(2));
  f.Set("WW_MEGJ_1", Padded("", 40));
  f.Set("WW_MEGJ_2", Padded("Köszönjük a vásárlást!", 40));
  f.Set("WW_MEGJ_3", Padded("", 40));
  f.Set("WW_MEGJ_4", Padded("Viszontlátásra!", 40));
}

// Every printer type: its normal-width control at the start, the shop
// header at the top of a sheet printer or after the paper end of a roll
// printer, its paper end after two empty lines. The receipt file holds the
// receipt with its end mark; the printer on port 1 gets it without.
TEST(ReceiptForm, EachPrinterType) {
  struct Case {
    int type;
    bool ffeed;
    std::string normal;     // the first line
    bool sheet;             // the shop header at the top
    std::string paper_end;  // the line after the empty lines
  };
  const Case cases[] = {
      {1, true, "\x12", true, "\f"},
      {2, false, "\x1bM", false, ""},
      {3, false, "\x1bM", false,
       "\x1b"
       "d0\x1b"
       "d1"},
      {4, false, "\x12", false, ""},  // without T_PR_FFEED a roll printer
      {5, false, std::string("\x1b!\x01", 3), false, ""},
      {6, false, std::string("\x1b!\x01", 3), false, "\x1bi"},
      {7, false, "", false, ""},
  };
  TempDir dir;
  ScopedEnv lpt1("QNB_LPT1", dir.File("lpt1.prn"));
  const std::string body = Fixture("receipt_body.prn");
  const std::string shop = Fixture("receipt_shop_header.prn");
  for (const Case& c : cases) {
    FormRig f;
    f.Start("");
    ReceiptInvoice(f);
    f.Set("T_PR_TYPE", N(c.type));
    f.Set("T_PR_FFEED", L(c.ffeed));
    fs::remove(dir.File("lpt1.prn"));
    KSZ_NYOMT(f.rig.r(), Posted());
    std::string want = c.normal.empty() ? "" : "\r\n" + c.normal;
    if (c.sheet) want += shop;
    want += body + "\r\n\r\n";
    if (!c.paper_end.empty()) want += "\r\n" + c.paper_end;
    if (!c.sheet) want += shop;
    const std::string what = "type " + std::to_string(c.type);
    ExpectSame(ReadFileBytes(f.rig.Host("work/w3_szaml.prn")), want + "\x1a", what + " file");
    ExpectSame(ReadFileBytes(dir.File("lpt1.prn")), want, what + " printer");
    EXPECT_EQ(f.rig.Text("KIMENT"), "") << what;
  }
}

// A cash invoice in forints prints its exact total and, under it, the
// rounding to 0 or 5 forints and the cash to pay, on the invoice and on the
// receipt; with the site's rounding off, or in another currency, the total
// alone. The buyer's tax number prints as 12345678-1-23 on both.
TEST(CashForms, RoundingLinesAndTheBuyersTaxNumber) {
  struct Case {
    const char* what;
    const char* fizmod;
    const char* currency;
    data::Value option;  // T_KP_KEREK; undefined: not set
    bool rounded;
  };
  const Case cases[] = {
      {"cash", "2", "", data::Value(), true},
      {"cash, rounding on", "2", "", data::Value::Logical(true), true},
      {"cash, rounding off", "2", "", data::Value::Logical(false), false},
      {"cash in euro", "2", "EUR", data::Value(), false},
      {"transfer", "3", "", data::Value(), false},
  };
  TempDir dir;
  ScopedEnv lpt1("QNB_LPT1", dir.File("lpt1.prn"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InvoicePrint p = Posted();
    p.currency = c.currency;
    auto prepare = [&](FormRig& f) {
      f.SharedTables();
      // 3025.20 net + 816.80 VAT at 27 %: 3842.
      f.Invoice(Summary("23000047", "P001", c.fizmod,
                        {-3025, -817, -3842, 0, -3025.2, -816.8, 0, 0, 0}));
      f.Lines({Line("A001", -3, 1008.4, 0, 27, "I")});
      f.Set("W_FIZMOD", C(c.fizmod));
      f.Set("V_DEVIZA", L(true));
      if (!c.option.is_undef()) f.Set("T_KP_KEREK", c.option);
    };
    {
      FormRig f;
      f.Start("n");
      prepare(f);
      fs::remove(dir.File("lpt1.prn"));
      EXPECT_EQ(SZ_NYOMT(f.rig.r(), p), "n");
      const std::string printed = ReadFileBytes(dir.File("lpt1.prn"));
      EXPECT_NE(printed.find(Cp("FIZETENDŐ VÉGÖSSZEG :        3842.00 Ft")), std::string::npos);
      EXPECT_EQ(printed.find(Cp("Kerekítés           :          -2.00 Ft")) != std::string::npos,
                c.rounded);
      EXPECT_EQ(printed.find(Cp("Fizetendő készpénz  :        3840.00 Ft")) != std::string::npos,
                c.rounded);
      EXPECT_NE(printed.find(Cp("Adószám: 87654321-2-08 HU87654321")), std::string::npos);
    }
    {
      FormRig f;
      f.Start("");
      prepare(f);
      f.Set("T_PR_TYPE", N(7));
      f.Set("T_PR_FFEED", L(false));
      f.Set("T_BLK_LF", N(0));
      fs::remove(dir.File("lpt1.prn"));
      KSZ_NYOMT(f.rig.r(), p);
      const std::string printed = ReadFileBytes(dir.File("lpt1.prn"));
      const std::string total = Cp("\r\n          FIZETENDŐ ÖSSZEG:      3842.00");
      const std::string rounding = Cp("\r\n                 Kerekítés:        -2.00") +
                                   Cp("\r\n        Fizetendő készpénz:      3840.00");
      EXPECT_NE(printed.find(total), std::string::npos);
      EXPECT_EQ(printed.find(total + rounding) != std::string::npos, c.rounded);
      EXPECT_NE(printed.find(Cp("\r\nAdószám: 87654321-2-08\r\n")), std::string::npos);
    }
  }
}

// ---- A return ------------------------------------------------------------------

// `row` with its movement code made the return's "2901" and `extra` added.
Row AsReturn(Row row, const Row& extra) {
  for (auto& [field, v] : row)
    if (field == "MNEM") v = C("2901");
  row.insert(row.end(), extra.begin(), extra.end());
  return row;
}

// A return of invoice 23000042 (dated 2024.03.10): 2 x A001 at 1000 net
// with reason 03, 1 x B002 at 4000 net after a 500 discount, all at 27 %.
// Incoming: quantities, values and the discount are stored positive.
// Net before discount 6500, discount 500, net 6000, VAT 1620, total 7620.
void ReturnInvoice(FormRig& f, const char* fizmod) {
  f.SharedTables();
  f.Invoice(
      AsReturn(Summary("23000050", "P001", fizmod, {6000, 1620, 7620, 0, 6000, 1620, 0, 0, 500}),
               {{"HIV_BIZ", C("23000042")}, {"HIVBIZ_DAT", D(2024, 3, 10)}}));
  f.Lines({AsReturn(Line("A001", 2, 1000, 0, 27, "I"), {{"VISSZARUOK", C("03")}}),
           AsReturn(Line("B002", 1, 4000, 500, 27, "I"), {{"VISSZARUOK", C("  ")}})});
  f.Set("W_FIZMOD", C(fizmod));
}

// The invoice form of a return: the modifying title in place of the one
// passed, the original's number and date under the payment mode, the
// reason under its line, every quantity, value, VAT and total negative
// (the discount given back positive), unit prices as they are, and the
// refund in place of the payable.
TEST(InvoiceForm, ReturnPrintsAsTheModifyingInvoiceOfItsOriginal) {
  TempDir dir;
  ScopedEnv lpt1("QNB_LPT1", dir.File("lpt1.prn"));
  FormRig f;
  f.Start("n");
  ReturnInvoice(f, "1");
  f.Set("V_ZELMOR", L(true));
  EXPECT_EQ(SZ_NYOMT(f.rig.r(), Posted()), "n");
  const std::string printed = ReadFileBytes(dir.File("lpt1.prn"));
  const std::string title = Cp(" M Ó D O S Í T Ó   S Z Á M L A  ");
  const std::string lines[] = {
      // Centred in 128 - 2 x 32 columns, its six control bytes counted.
      "\r\n" + std::string(2 + 13, ' ') + "\x1bG\x0e" + title + "\x1bH\x0f\r\n",
      Cp("\r\n  Fizetési mód: Átutalással                   \r\n"
         "  Az eredeti számla száma: 01-23000042   Kelte: 2024.03.10.\r\n"),
      // A001: -2 pieces at 1000, -2000 net, -2540 gross; its reason.
      "     -2     db        1000.00      -2000.00       -2540.00\r\n",
      "       -540.00    27   \r\n" + Cp("  Visszáru oka: 03 Hibás áru\r\n"),
      // B002: 4500 before the 500 discount, which is given back.
      "     -1     " + Cp("óra") + "       4500.00      -4500.00       -5080.00\r\n",
      Cp("ENGEDMÉNY: 500.00\r\n"),
      Cp("Adóalap  : -4000.00\r\n"),
      "      -1080.00    27   \r\n\r\n  " + std::string(127, '='),
      // The breakdown and the totals.
      "\r\n   27%       -6000.00        -1620        -7620" + std::string(31, ' ') +
          Cp("Nettó érték összesen:       -6000.00\r\n"),
      Cp("Engedmény összesen  :         500.00\r\n"),
      Cp("Adóalap összesen    :       -6000.00\r\n"),
      Cp("ÁFA érték összesen  :       -1620.00\r\n"),
      Cp("VISSZATÉRÍTENDŐ     :        7620.00 Ft\r\n"),
  };
  size_t at = 0;
  for (const std::string& line : lines) {
    const size_t found = printed.find(line, at);
    EXPECT_NE(found, std::string::npos) << data::Cp852ScreenToUtf8(line);
    if (found != std::string::npos) at = found + line.size();
  }
  EXPECT_EQ(printed.find(Cp("FIZETENDŐ")), std::string::npos);
}

// A return over two pages (ANSI route, 26 lines for the items): the sums
// carried over and brought forward are changes too.
TEST(InvoiceForm, ReturnCarriesItsSumsOverAsChanges) {
  FormRig f;
  f.Start("dRET2{ENTER}");
  ReturnInvoice(f, "1");
  f.Set("V_ZELMOR", L(true));
  f.Set("T_ANSI", L(true));
  f.Set("T_ANSI_S1", N(44));
  f.Set("T_ANSI_S2", N(26));
  EXPECT_EQ(SZ_NYOMT(f.rig.r(), Posted()), "d");
  const std::string printed = ReadFileBytes(DiskFile(f, "C:\\PRN\\_3_RET2.PRN"));
  // After A001: 2000 net, 2540 gross, 540 VAT, taken back.
  for (const char* label : {"ÁTVITEL: ", "ÁTHOZAT: "}) {
    const std::string sums = "\r\n" + std::string(91, ' ') + Cp(label) +
                             "      -2000.00       -2540.00\r\n" + std::string(100, ' ') +
                             "       -540.00\r\n";
    EXPECT_NE(printed.find(sums), std::string::npos) << label;
  }
  EXPECT_NE(printed.find("  2.lap"), std::string::npos);
  EXPECT_NE(printed.find(Cp("\r\n  Az eredeti számla száma: 01-23000042")),
            printed.rfind(Cp("\r\n  Az eredeti számla száma: 01-23000042")))
      << "on each page";
}

// The receipt form of a return: its title, the original's number and date,
// the values negative and the refund; with V_ZELMOR off no reason is
// printed.
TEST(ReceiptForm, ReturnPrintsAsTheModifyingInvoiceOfItsOriginal) {
  TempDir dir;
  ScopedEnv lpt1("QNB_LPT1", dir.File("lpt1.prn"));
  for (bool reasons : {true, false}) {
    SCOPED_TRACE(reasons ? "V_ZELMOR on" : "V_ZELMOR off");
    FormRig f;
    f.Start("");
    ReturnInvoice(f, "2");
    f.Set("V_ZELMOR", L(reasons));
    f.Set("T_PR_TYPE", N(7));
    f.Set("T_PR_FFEED", L(false));
    f.Set("T_BLK_LF", N(0));
    f.Set("T_KP_KEREK", L(false));
    fs::remove(dir.File("lpt1.prn"));
    KSZ_NYOMT(f.rig.r(), Posted());
    const std::string printed = ReadFileBytes(dir.File("lpt1.prn"));
    const std::string lines[] = {
        Cp("     M Ó D O S Í T Ó   S Z Á M L A\r\n"),
        Cp("SZ. KELTE,SZÁMA: 2024.03.15. 01-23000050\r\n"
           "Az eredeti számla száma: 01-23000042\r\n"
           "Az eredeti számla kelte: 2024.03.10.\r\n"),
        " 27.00     -2     db             1270.00\r\n",
        "  -540.00      -2000.00         -2540.00\r\n" +
            (reasons ? data::PadRight(Cp("Visszáru oka: 03 Hibás áru"), 40) + "\r\n"
                     : std::string()) +
            std::string(40, '-'),
        Cp("        NETTÓ ÉRTÉK ÖSSZ. :     -6500.00\r\n"
           "        Engedmény összesen:       500.00\r\n"
           "        Adóalap összesen  :     -6000.00\r\n"
           "           ÁFA ÉRTÉK ÖSSZ.:     -1620.00\r\n"),
        Cp("    VISSZATÉRÍTENDŐ ÖSSZEG:      7620.00\r\n"),
        Cp("   27.00%      -6000.00          -1620\r\n"),
    };
    size_t at = 0;
    for (const std::string& line : lines) {
      const size_t found = printed.find(line, at);
      EXPECT_NE(found, std::string::npos) << data::Cp852ScreenToUtf8(line);
      if (found != std::string::npos) at = found + line.size();
    }
    EXPECT_EQ(printed.find(Cp("Visszáru oka")) != std::string::npos, reasons);
    EXPECT_EQ(printed.find(Cp("FIZETENDŐ")), std::string::npos);
  }
}

// ---- The stock document -----------------------------------------------------

// A material usage line of document 09000042 (a transfer number: the second
// warehouse is printed).
Row UsageLine(const char* tet, const char* arukod, const char* me, double menny, double sakt_me,
              double nyilv, double fogy, double besz, const char* ok, const char* arukod2,
              bool printed) {
  return {{"MNEM", C("3182")},         {"RAKTAR", C("01")},          {"RAKTAR2", C("02")},
          {"BIZ_SZAM", C("09000042")}, {"BIZ_DAT", D(2024, 5, 6)},   {"BIZ_TET", C(tet)},
          {"PARTNER", C("P001")},      {"SZALL_LEV", C("SZL-0007")}, {"SZALL_DAT", D(2024, 5, 2)},
          {"HIV_BIZ", C("23000042")},  {"BEL_BIZ", C("23000042")},   {"BELB_DAT", D(2024, 5, 6)},
          {"ARUKOD", C(arukod)},       {"ARUKOD2", C(arukod2)},      {"ME", C(me)},
          {"MENNY", N(menny)},         {"SAKT_ME", N(sakt_me)},      {"NYILV_AR", N(nyilv)},
          {"FOGY_AR", N(fogy)},        {"BESZ_AR", N(besz)},         {"VISSZARUOK", C(ok)},
          {"NYOMT_JEL", L(printed)}};
}

// The NYOMT_JEL flags of the movement work table, in record order.
std::vector<bool> PrintedFlags(FormRig& f) {
  data::Engine& db = f.rig.r().db();
  const int back = db.current();
  std::vector<bool> flags;
  EXPECT_TRUE(db.Select(db.FindAlias("W3F__")).ok());
  EXPECT_TRUE(db.GoTop().ok());
  while (!db.cur().eof()) {
    flags.push_back(db.cur().Get("NYOMT_JEL")->logical());
    if (!db.Skip(1).ok()) break;
  }
  EXPECT_TRUE(db.Select(back).ok());
  return flags;
}

class FixedClock {
 public:
  FixedClock() {
    data::ClockReading at;
    at.jdn = data::JdnFromYmd(2024, 5, 6);
    at.hour = 10;
    at.minute = 11;
    at.second = 12;
    data::Clock::Instance().SetFixed(at);
  }
  ~FixedClock() { data::Clock::Instance().UseSystemTime(); }
};

// Two pages (the footers carry the totals on, the page number runs 01,
// 02), marked as printed; printed again, every footer says "MÁSOLAT".
// The first page's footer follows the flag of the line printed last
// (false), not of the first one (true).
TEST(DocumentForm, PrintedTwiceTheSecondIsACopy) {
  FixedClock clock;
  TempDir dir;
  ScopedEnv lpt1("QNB_LPT1", dir.File("lpt1.prn"));
  FormRig f;
  f.Start("n{ENTER}nk");
  f.SharedTables();
  f.Lines({UsageLine("001", "A001", "db", -2, 8, 800, 1270, 750, "03", "B002", true),
           UsageLine("002", "D004", "kg", -0.5, 12.25, 1500, 2250, 1400, "07", "B002", false),
           UsageLine("003", "C003", "db", -1, 0, 2800, 3500, 2600, "  ", "", false)});
  f.Set("T_CP852_S2", N(24));

  EXPECT_EQ(BIZ_NYOMTA(f.rig.r(), "W3F__", true, "QNB_S623.EXE2"), "n");
  EXPECT_EQ(f.rig.Text("S_PR_KIMEN"), "n");
  const std::string first = Fixture("document_first.prn");
  ExpectSame(ReadFileBytes(dir.File("lpt1.prn")), first, "first print");
  EXPECT_EQ(PrintedFlags(f), (std::vector<bool>{true, true, true}));

  EXPECT_EQ(BIZ_NYOMTA(f.rig.r(), "W3F__", true, "QNB_S623.EXE2"), "n");
  ExpectSame(ReadFileBytes(dir.File("lpt1.prn")), first + Fixture("document_copy.prn"),
             "second print");
}

// ---- What the forms add to the engine ------------------------------------------

// The invoice job offers printer 1, printer 2, the disk when allowed, then
// the screen; the screen shows the invoice in the viewer and KIMENT is "c".
TEST(InvoiceJob, OffersTheScreenAfterTheOtherEntries) {
  struct Case {
    bool disk;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {true, {"(D:CP-852)LPT1", "(WTL:ANSI)LPT2", "Diszkre", "Csak képernyőre", "Esc Kilépés"}},
      {false, {"(D:CP-852)LPT1", "(WTL:ANSI)LPT2", "Csak képernyőre", "Esc Kilépés"}},
  };
  for (const Case& c : cases) {
    FormRig f;
    f.Start("c{ESC}");
    f.SharedTables();
    f.Invoice(Summary("23000046", "P001", "1", {-1000, -270, -1270, 0, -1000, -270, 0, 0, 0}));
    f.Lines({Line("A001", -1, 1000, 0, 27, "I")});
    f.Set("T_NY_DISZK", L(c.disk));
    EXPECT_EQ(SZ_NYOMT(f.rig.r(), Posted()), "c");
    EXPECT_EQ(f.rig.Text("KIMENT"), "c");
    const int chooser = f.rig.FrameShowing("Lista kimenet kijelölés");
    ASSERT_GE(chooser, 0);
    for (size_t i = 0; i < c.entries.size(); ++i)
      EXPECT_NE(f.rig.Row(chooser, 14 + int(i)).find(c.entries[i]), std::string::npos)
          << "entry " << i << " with disk " << c.disk << ": " << f.rig.Row(chooser, 14 + int(i));
    const int view = f.rig.FrameShowing("LISTÁZÁS KÉPERNYŐRE");
    ASSERT_GE(view, 0);
    EXPECT_TRUE(f.rig.Showed("Szállító neve,címe:"));
    EXPECT_FALSE(fs::exists(f.rig.Host("work/w3_qnbs1.prn")));
  }
}

// ESC in the chooser: nothing is printed, KIMENT stays empty; a cancelled
// stock document leaves its lines unmarked and S_PR_KIMEN empty.
TEST(InvoiceJob, CancelledJobsPrintNothing) {
  TempDir dir;
  ScopedEnv lpt1("QNB_LPT1", dir.File("lpt1.prn"));
  FormRig f;
  f.Start("{ESC}{ESC}");
  f.SharedTables();
  f.Invoice(Summary("23000046", "P001", "1", {-1000, -270, -1270, 0, -1000, -270, 0, 0, 0}));
  f.Lines({UsageLine("001", "A001", "db", -2, 8, 800, 1270, 750, "03", "B002", false)});
  f.Set("KIMENT", C("n"));
  EXPECT_EQ(SZ_NYOMT(f.rig.r(), Posted()), "");
  EXPECT_EQ(f.rig.Text("KIMENT"), "");
  f.Set("S_PR_KIMEN", C("n"));
  EXPECT_EQ(BIZ_NYOMTA(f.rig.r(), "W3F__", true, "QNB_S623.EXE2"), "");
  EXPECT_EQ(f.rig.Text("S_PR_KIMEN"), "");
  EXPECT_EQ(PrintedFlags(f), std::vector<bool>{false});
  EXPECT_FALSE(fs::exists(dir.File("lpt1.prn")));
}

// Puts `text` over the bytes of `field` in record `recno` of the table file
// C:\work\`file`.dbf (laid out as `layout`).
void Damage(FormRig& f, const std::string& layout, const std::string& file, uint32_t recno,
            const std::string& field, const std::string& text) {
  const std::string host = f.rig.Host("work/" + file + ".dbf");
  std::string bytes = ReadFileBytes(host);
  size_t at = qnb::testing::U16(bytes, 8) + size_t(recno - 1) * qnb::testing::U16(bytes, 10) + 1;
  for (const data::FieldDef& d : data::FindLayout(layout)->fields) {
    if (d.name == field) break;
    at += size_t(d.len);
  }
  bytes.replace(at, text.size(), text);
  WriteFileBytes(host, bytes);
}

// A number the movement table cannot give (asterisks written by another
// program) stops the form before the job: a message names the table, the
// record and the field, nothing is printed. So does a table that is not
// open.
TEST(InvoiceJob, UnreadableFieldOrMissingTablePrintsNothing) {
  TempDir dir;
  ScopedEnv lpt1("QNB_LPT1", dir.File("lpt1.prn"));
  FormRig f;
  f.Start("{ENTER}{ENTER}{ENTER}");
  f.SharedTables();
  f.Invoice(Summary("23000046", "P001", "1", {-1000, -270, -1270, 0, -1000, -270, 0, 0, 0}));
  f.Lines({Line("A001", -1, 1000, 0, 27, "I"), Line("A001", -1, 1000, 0, 27, "I")});
  data::Engine& db = f.rig.r().db();
  ASSERT_TRUE(db.Select(db.FindAlias("W3F__")).ok());
  ASSERT_TRUE(db.CloseArea().ok());
  Damage(f, "FORG", "w3f__", 2, "MENNY", std::string(13, '*'));
  ASSERT_TRUE(db.Use("C:\\work\\w3f__", "W3F__", data::ShareMode::kExclusive).ok());

  EXPECT_EQ(SZ_NYOMT(f.rig.r(), Posted()), "");
  EXPECT_TRUE(f.rig.Showed("Nem olvasható a(z) W3F__ állomány 2. rekordjának MENNY mezője !"));
  EXPECT_FALSE(f.rig.Showed("Lista kimenet kijelölés")) << "no job was started";
  EXPECT_EQ(f.rig.Text("KIMENT"), "");

  KSZ_NYOMT(f.rig.r(), Posted());
  EXPECT_FALSE(fs::exists(f.rig.Host("work/w3_szaml.prn")));

  InvoicePrint p = Posted();
  p.invoice_table = "w3nincs";
  EXPECT_EQ(SZ_NYOMT(f.rig.r(), p), "");
  EXPECT_TRUE(f.rig.Showed("A(z) W3NINCS állomány nincs megnyitva !"));
  EXPECT_FALSE(fs::exists(dir.File("lpt1.prn")));
}

// Port 1 not ready: " Valami baj van a nyomtatóval!" until it is (ENTER
// asks again) or ESC, which ends the run as a posting ends: exit code 1,
// or 0 for a cash invoice in receipt mode. The receipt file stays.
TEST(ReceiptForm, PrinterNotReadyAsksAgainOrEndsTheRun) {
  TempDir dir;
  ScopedEnv lpt1("QNB_LPT1", dir.File("lpt1.prn"));
  int asked = 0;
  native::SetLptReadyCheck([&](int port) { return port == 1 && ++asked > 2; });
  {
    FormRig f;
    f.Start("{ENTER}{ENTER}");
    ReceiptInvoice(f);
    f.Set("T_PR_TYPE", N(7));
    KSZ_NYOMT(f.rig.r(), Posted());
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(f.rig.Showed("Valami baj van a nyomtatóval!"));
    EXPECT_FALSE(ReadFileBytes(dir.File("lpt1.prn")).empty());
  }
  native::SetLptReadyCheck([](int) { return false; });
  for (bool receipt_mode : {false, true}) {
    FormRig f;
    f.Start("{ESC}");
    ReceiptInvoice(f);
    f.Set("T_PR_TYPE", N(7));
    f.Set("PT_NYUGTA", L(receipt_mode));
    EXPECT_EQ(f.rig.Run([&] { KSZ_NYOMT(f.rig.r(), Posted()); }), receipt_mode ? 0 : 1);
    EXPECT_TRUE(fs::exists(f.rig.Host("work/w3_szaml.prn")));
    EXPECT_EQ(f.rig.r().db().FindAlias("W3F__"), 0) << "the tables are closed";
  }
  native::SetLptReadyCheck({});
}

// The forms by name, as posting and the stock posting call them: values
// for every argument, fewer than seven for an invoice in forints.
TEST(FormRoutines, CalledByName) {
  TempDir dir;
  ScopedEnv lpt1("QNB_LPT1", dir.File("lpt1.prn"));
  FormRig f;
  f.Start("nnn{ENTER}");
  f.SharedTables();
  f.Invoice(Summary("23000046", "P001", "1", {-1000, -270, -1270, 0, -1000, -270, 0, 0, 0}));
  f.Lines({UsageLine("001", "A001", "db", -2, 8, 800, 1270, 750, "03", "B002", false)});
  f.Set("V_DEVIZA", L(true));
  data::RoutineRegistry& reg = data::RoutineRegistry::Global();
  for (const char* name : {"SZ_NYOMT", "KSZ_NYOMT", "BIZ_NYOMTA", "N623_232", "V623_232",
                           "T623_232", "S623_232", "G623_232"})
    EXPECT_NE(reg.Find(name), nullptr) << name;

  std::vector<data::Value> args = {C("w3sz__"), C("w3f__"), C(" S Z Á M L A  "), C(""), C("EUR"),
                                   N(1),        N(400)};
  auto v = reg.Call("SZ_NYOMT", args);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->str(), "n");
  EXPECT_NE(ReadFileBytes(dir.File("lpt1.prn")).find(Cp("NETTÓ ÉRT.DEVIZÁBAN:")),
            std::string::npos);
  fs::remove(dir.File("lpt1.prn"));
  args.resize(4);
  v = reg.Call("SZ_NYOMT", args);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(ReadFileBytes(dir.File("lpt1.prn")).find(Cp("DEVIZÁBAN")), std::string::npos)
      << "no currency with four arguments";

  args = {C("W3F__"), L(true), C("QNB_S623.EXE2")};
  v = reg.Call("BIZ_NYOMTA", args);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->str(), "n");
  EXPECT_EQ(f.rig.Text("S_PR_KIMEN"), "n");

  // An identifier of no program prints nothing.
  fs::remove(dir.File("lpt1.prn"));
  args = {C("W3F__"), L(true), C("QNB_X623.EXE2")};
  v = reg.Call("BIZ_NYOMTA", args);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->str(), "");
  EXPECT_FALSE(fs::exists(dir.File("lpt1.prn")));

  args = {};
  v = reg.Call("S623_232", args);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->str(), " " + data::PadRight(Cp(kDocumentIdentUtf8), 103));
  v = reg.Call("G623_232", args);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->str(), "  " + data::PadRight(Cp(kDocumentIdentUtf8), 105));
}

// Without a job of its own the document goes to the current output; a
// number that does not begin with "09" leaves the second warehouse blank.
TEST(DocumentForm, WithoutAJobIntoTheCurrentOutput) {
  FixedClock clock;
  FormRig f;
  f.Start("");
  f.SharedTables();
  Row line = UsageLine("001", "A001", "db", -2, 8, 800, 1270, 750, "03", "B002", false);
  for (auto& [field, value] : line)
    if (field == "BIZ_SZAM") value = C("31000007");
  f.Lines({line});
  ASSERT_TRUE(PRN_BEGIN(f.rig.r(), "out=d file=docs form=k"));
  EXPECT_EQ(BIZ_NYOMTA(f.rig.r(), "W3F__", false, "QNB_S623.EXE2"), "");
  EXPECT_EQ(PRN_END(f.rig.r()), "d");
  const std::string out = ReadFileBytes(DiskFile(f, "C:\\PRN\\DOCS.PRN"));
  EXPECT_NE(out.find(Cp("Bizonylatszám:     31000007")), std::string::npos);
  EXPECT_NE(out.find("\r\n" + std::string(111, ' ') + Cp("száma:     SZL-0007")), std::string::npos)
      << "header line 9 without the second warehouse";
  EXPECT_EQ(PrintedFlags(f), std::vector<bool>{true});
}

}  // namespace
}  // namespace qnb::print
