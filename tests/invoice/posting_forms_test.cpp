/*
 * Tests the posting-stage code: the cash-register transfer (QNB_SAMS), which turns movement lines
 * into a text file and the QNB_NY01 table; the forty-character line format; MUNKA_URIT, which
 * empties the work tables; the remark and buyer forms; and a two-process race to add the same
 * partner code. Each test drives a PostingRig, which supplies the runtime, its tables and the
 * recorded screen frames, and feeds typed keys through a script given to Open. FormRig adds the
 * variables the forms read. The race runs two Child processes that each stop at a
 * PartnerHooks::before_lock hook until the parent signals them in turn.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "data/dbf.h"
#include "invoice/buyer.h"
#include "invoice/cash_register.h"
#include "stock/posting_rig.h"
#include "support/processes.h"

namespace qnb::invoice {
namespace {

using data::Value;
using stock::testing::C;
using stock::testing::Cp;
using stock::testing::L;
using stock::testing::N;
using stock::testing::PostingRig;
using ::qnb::testing::Row;

// Binary mode keeps the "\r\n" line endings unchanged, so the comparisons below check the file
// byte for byte.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

::qnb::testing::FieldValues Line(const std::string& arukod, double nfogy_ert, double afa_ert,
                                 double afa_szaz) {
  // A sale ("2322") movement line of warehouse 01 with the given net value, VAT value and VAT
  // percent; other fields are left as AppendRecord leaves them.
  return {{"MNEM", C("2322")},         {"RAKTAR", C("01")},
          {"ARUKOD", C(arukod)},       {"NFOGY_ERT", N(nfogy_ert)},
          {"AFA_ERT", N(afa_ert)},     {"AFA_SZAZ", N(afa_szaz)}};
}

// The cash-register files byte for byte: the Part's example (1000.00 net
// plus 270.00 VAT at V_AFA2), a credit line (absolute value), a rate of none
// of the five (group 06) and a value that rounds up.
TEST(CashRegister, TransferTableAndTextFileByteForByte) {
  PostingRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.Open(""));
  rig.Set("R_PTG", C("01"));
  const std::string mov = rig.Alias("W_FORG");
  ::qnb::testing::AppendRecord(rig.db(), mov, Line("P27", 1000, 270, 27));
  ::qnb::testing::AppendRecord(rig.db(), mov, Line("ABCDEFGHIJKLMNOPQRST", -200, -54, 27));
  ::qnb::testing::AppendRecord(rig.db(), mov, Line("P20", 10.25, 2.05, 20));
  ::qnb::testing::AppendRecord(rig.db(), mov, Line("P25", 100.4, 25.1, 25));
  // A deleted line is no line.
  ASSERT_TRUE(rig.db().Select(mov).ok());
  // Deletes the record the last append left current; the P25 line is then appended again, so five
  // records hold only four live lines.
  ASSERT_TRUE(rig.db().Delete().ok());
  ::qnb::testing::AppendRecord(rig.db(), mov, Line("P25", 100.4, 25.1, 25));
  ASSERT_TRUE(rig.db().Select(mov).ok());
  ASSERT_TRUE(rig.db().Goto(2).ok());
  // The current area and record 2 are noted so the checks below prove QNB_SAMS puts the pointer
  // back where it found it.
  const int area = rig.db().current();
  ASSERT_TRUE(QNB_SAMS(rig.r()));
  EXPECT_EQ(rig.db().current(), area);
  EXPECT_EQ(rig.db().cur().recno(), 2u) << "the movement lines stay where they stood";
  // Group, "** ", the code in 20 characters, " **", the value, blanks to 42.
  const std::string want = "02** P27" + std::string(17, ' ') + " **1270.00" + std::string(7, ' ') +
                           "\r\n" + "02** ABCDEFGHIJKLMNOPQRST **254.00" + std::string(8, ' ') +
                           "\r\n" + "06** P20" + std::string(17, ' ') + " **12.00" +
                           std::string(9, ' ') + "\r\n" + "01** P25" + std::string(17, ' ') +
                           " **126.00" + std::string(8, ' ') + "\r\n";
  // Each value is net plus VAT, taken without its sign and rounded to a whole unit: -200 + -54
  // gives 254.00, 10.25 + 2.05 = 12.30 gives 12.00, and 100.4 + 25.1 = 125.5 gives 126.00. A line
  // is "02** " (5) + the code padded to 20 + " **" (3) + "1270.00" (7) + 7 blanks = 42.
  EXPECT_EQ(ReadFile(rig.DataFile("../../qnb_ny01.txt")), want);
  // The table: one row per line, created anew each time.
  ASSERT_TRUE(rig.db().Select(0).ok());
  // The table is opened again to read the rows the transfer wrote.
  ASSERT_TRUE(rig.db().Use("C:\\vkt\\adat\\qnb_ny01", "QNB_NY01", data::ShareMode::kShared).ok());
  auto rows = rig.Records("QNB_NY01");
  ASSERT_EQ(rows.size(), 4u);
  const char* groups[] = {"02", "02", "06", "01"};
  const char* codes[] = {"P27", "ABCDEFGHIJKLMNOPQRST", "P20", "P25"};
  const double values[] = {1270, 254, 12, 126};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(rows[i].at("GYUJTO").str(), groups[i]) << i;
    EXPECT_EQ(data::RTrim(rows[i].at("TERMEK_AZ").str()), codes[i]) << i;
    EXPECT_EQ(rows[i].at("ERTEK").num(), values[i]) << i;
  }
  // A second transfer replaces both files.
  ASSERT_TRUE(rig.db().CloseArea().ok());
  ASSERT_TRUE(rig.db().Select(mov).ok());
  // Zap leaves a single movement line, so a file that still held the first run's four lines would
  // fail the comparison below.
  ASSERT_TRUE(rig.db().Zap().ok());
  ::qnb::testing::AppendRecord(rig.db(), mov, Line("P27", 1000, 270, 27));
  ASSERT_TRUE(QNB_SAMS(rig.r()));
  EXPECT_EQ(ReadFile(rig.DataFile("../../qnb_ny01.txt")),
            "02** P27" + std::string(17, ' ') + " **1270.00" + std::string(7, ' ') + "\r\n");
}

TEST(CashRegister, LinesAreFortyTwoCharacters) {
  // The empty code is padded to 20 characters and 0 prints as "0.00", giving 32 characters, and 10
  // blanks bring the line to 42.
  EXPECT_EQ(CashLine("05", "X", 0), "05** X                    **0.00" + std::string(10, ' '));
  // Even a 13-character value still gives a line of exactly 42 characters.
  EXPECT_EQ(CashLine("01", "X", 1234567890.12).size(), 42u);
}

// An item, a movement line and an invoice row are added next to the header, so all four work
// tables hold data before they are emptied.
TEST(CashRegister, EmptyingTheWorkTables) {
  PostingRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.Open(""));
  rig.Header("2322");
  rig.AddItem({.arukod = "P27", .fogy_ar = 10});
  ::qnb::testing::AppendRecord(rig.db(), rig.Alias("W_FORG"), Line("P27", 1, 1, 27));
  ::qnb::testing::AppendRecord(rig.db(), rig.Alias("W_SZLAF"), {{"MNEM", C("2322")}});
  ASSERT_TRUE(rig.db().Select("ARUTOR").ok());
  const int area = rig.db().current();
  // ARUTOR is selected first, so the check below shows that MUNKA_URIT restores the caller's work
  // area.
  MUNKA_URIT(rig.r());
  EXPECT_EQ(rig.db().current(), area);
  for (const char* var : {"W_FEJF", "W_TETF", "W_FORG", "W_SZLAF"})
    EXPECT_TRUE(rig.Records(rig.Alias(var)).empty()) << var;
}

// ---- Remarks and buyer forms ------------------------------------------------

class FormRig : public PostingRig {
 public:
  // Opens a sale header with the given payment mode. narrow_form sets T_BLK_CP85, and the buyer
  // variables are blanked so the forms start empty. W_PARTN "****" is the code the forms show as "
  // Part: ****".
  void OpenForms(const std::string& script, const std::string& fizmod, bool narrow_form) {
    ASSERT_NO_FATAL_FAILURE(Open(script));
    Header("2322", fizmod);
    Set("T_BLK_CP85", L(narrow_form));
    Set("KERET2", C("╔═╗║╝═╚║ "));
    Set("KI_KELL", C(" Ki kell tölteni !"));
    for (const char* v :
         {"WW_VEVO_NE", "WW_VEVO1_N", "WW_VEVO_IR", "WW_VEVO_VA", "WW_VEVO_UT", "WW_VEVO_AD",
          "WW_V_ADO_E", "VEVO_BANK", "VEVO_TEL", "VEVO_FAX", "VEVO_ADOIG", "W_PARTN_NE",
          "W_PARTN_CI", "W_PARTN_UT"})
      Set(v, C(""));
    Set("W_PARTN", C("****"));
  }
  // The frame that showed `utf8` has `ch` at row, col.
  bool CharAt(const std::string& utf8, int row, int col, const std::string& ch) {
    const screen::Screen* f = FrameShowing(utf8);
    // Compares in the screen's code page, so `col` and the length count screen characters; a text
    // that no frame showed gives false.
    return f && f->RowText(row).substr(size_t(col), Cp(ch).size()) == Cp(ch);
  }
};

// A 40-character width comes only from payment mode "2" with the narrow form. The box is placed so
// that col + width + 1 = right: 17 + 40 + 1 = 58 and 9 + 56 + 1 = 66.
TEST(BuyerForms, RemarksAreFortyCharactersOnTheCashRegisterFormElseFiftySix) {
  struct Case {
    const char* fizmod;
    bool narrow;
    int width, col, right;
  } cases[] = {{"2", true, 40, 17, 58}, {"2", false, 56, 9, 66}, {"3", true, 56, 9, 66}};
  for (const Case& c : cases) {
    FormRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.OpenForms("első sor{ENTER}{ENTER}{ENTER}{ENTER}I", c.fizmod, c.narrow));
    EXPECT_EQ(RemarkWidth(rig.r()), c.width);
    // Row 12 is captured before the form, so the last check can show that the form restores the
    // screen under its box.
    const std::string before = rig.screen().RowText(12);
    rig.Run("remarks", [&] { MEGJ_BEKER(rig.r()); });
    EXPECT_EQ(rig.Text("WW_MEGJ_1"), data::PadRight(Cp("első sor"), size_t(c.width)))
        << c.fizmod << c.narrow;
    EXPECT_EQ(rig.Text("WW_MEGJ_4"), std::string(size_t(c.width), ' '));
    // As the confirmation is asked: the box and the typed line.
    EXPECT_TRUE(rig.CharAt("Jól írta be az adatot ?", 9, c.right, "╗")) << c.width;
    EXPECT_TRUE(rig.CharAt("Jól írta be az adatot ?", 10, 26, " M E G J E G Y Z É S ")) << c.width;
    EXPECT_TRUE(rig.CharAt("Jól írta be az adatot ?", 12, c.col, "első sor")) << c.width;
    EXPECT_EQ(rig.screen().RowText(12), before) << "the screen is given back";
  }
}

TEST(BuyerForms, RemarksNoBlanksTheLinesAndAsksAgain) {
  FormRig rig;
  // The first round types two lines and answers "N". The lines are then blanked and asked again,
  // and only the third line is filled in this time.
  ASSERT_NO_FATAL_FAILURE(rig.OpenForms(
      "egy{ENTER}ketto{ENTER}{ENTER}{ENTER}N{ENTER}{ENTER}harom{ENTER}{ENTER}I", "3", false));
  rig.Run("remarks", [&] { MEGJ_BEKER(rig.r()); });
  EXPECT_EQ(data::RTrim(rig.Text("WW_MEGJ_1")), "");
  EXPECT_EQ(data::RTrim(rig.Text("WW_MEGJ_2")), "");
  EXPECT_EQ(data::RTrim(rig.Text("WW_MEGJ_3")), "harom");
}

TEST(BuyerForms, OneOffBuyerTypedAndNotAddedToThePartners) {
  FormRig rig;
  // Code kept, name, second line, postal code 1011 (fills the city), street,
  // no tax numbers; "Nem" to adding the partner; "I" confirms.
  ASSERT_NO_FATAL_FAILURE(rig.OpenForms(
      "{ENTER}KISS PÉTER{ENTER}{ENTER}1011{ENTER}FŐ UTCA 2{ENTER}{ENTER}{ENTER}NI", "3", false));
  rig.Run("buyer", [&] { VEVO_BEKER(rig.r()); });
  EXPECT_EQ(rig.Text("WW_VEVO_NE"), data::PadRight(Cp("KISS PÉTER"), 30));
  EXPECT_EQ(data::RTrim(rig.Text("WW_VEVO_VA")), "Budapest");
  EXPECT_EQ(data::RTrim(rig.Text("WW_VEVO_UT")), Cp("FŐ UTCA 2"));
  EXPECT_TRUE(rig.Showed(" V E V Ő  N E V E  ,  C Í M E "));
  EXPECT_TRUE(rig.Showed(" Part: ****"));
  EXPECT_TRUE(rig.Showed("Felvegyem a PARTNER törzsbe ?"));
  // The tax-number box's corner at row 6, column 20 shows the box was drawn while that prompt was
  // on screen.
  EXPECT_TRUE(rig.CharAt(" Adószám HU : ", 6, 20, "╔"));
  // The buyer lookup may switch exact comparison on, and this check requires it to be off once the
  // form returns.
  EXPECT_FALSE(rig.r().db().exact()) << "exact comparison is off again";
}

TEST(BuyerForms, AnExistingBuyerIsShownReadOnly) {
  FormRig rig;
  // "0001" is the code of an existing partner, and "I" confirms. The name and city then come from
  // the partner record, not from typing.
  ASSERT_NO_FATAL_FAILURE(rig.OpenForms("0001I", "3", false));
  rig.Run("buyer", [&] { VEVO_BEKER(rig.r()); });
  EXPECT_EQ(data::RTrim(rig.Text("WW_VEVO_NE")), "ALFA KFT");
  EXPECT_EQ(data::RTrim(rig.Text("WW_VEVO_VA")), "Budapest");
  EXPECT_TRUE(rig.Showed("Partner   : 0001"));
  EXPECT_TRUE(rig.Showed(" Part: 0001"));
}

TEST(BuyerForms, NewPartnerCodeMustBeFree) {
  struct Case {
    const char* typed;
    const char* stored;
    bool accepted;
    bool supplier_message;
  } cases[] = {{"12", "0012", true, false}, {"3", "0003", false, false}, {"2", "0002", false, true}};
  for (const Case& c : cases) {
    FormRig r2;
    ASSERT_NO_FATAL_FAILURE(r2.OpenForms("{ENTER}{ESC}{ENTER}{ESC}", "3", false));
    r2.Set("WW_PARTN_UJ", C(c.typed));
    bool ok = false;
    r2.Run("new code", [&] { ok = N_PARTN_EL(r2.r()); });
    EXPECT_EQ(ok, c.accepted) << c.typed;
    EXPECT_EQ(r2.Text("WW_PARTN_UJ"), c.stored) << c.typed;
    EXPECT_EQ(r2.Showed(" Ez egy létező szállító ! "), c.supplier_message) << c.typed;
  }
}

// SZLAF and FORG of an invoice 03000042 of warehouse 01 posted to "****";
// the offset document and another warehouse's document of the same number.
void MakePostedInvoice(PostingRig& rig) {
  rig.MakeTable("SZLAF", "szlaf",
                {{{"RAKTAR", C("01")}, {"BIZ_SZAM", C("03000042")}, {"PARTNER", C("****")}},
                 {{"RAKTAR", C("02")}, {"BIZ_SZAM", C("03000042")}, {"PARTNER", C("****")}}});
  // The third row, document 68000007, is the offset document; the fourth row belongs to warehouse
  // 02. The race test checks that neither gets the new partner code.
  rig.MakeTable("FORG", "forg",
                {{{"RAKTAR", C("01")}, {"BIZ_SZAM", C("03000042")}, {"PARTNER", C("****")},
                  {"ARUKOD", C("P27")}},
                 {{"RAKTAR", C("01")}, {"BIZ_SZAM", C("03000042")}, {"PARTNER", C("****")},
                  {"ARUKOD", C("P25")}},
                 {{"RAKTAR", C("01")}, {"BIZ_SZAM", C("68000007")}, {"PARTNER", C("****")},
                  {"ARUKOD", C("K8")}},
                 {{"RAKTAR", C("02")}, {"BIZ_SZAM", C("03000042")}, {"PARTNER", C("****")},
                  {"ARUKOD", C("P27")}}});
}

// PARTNER, SZLAF and FORG as another process sees them.
struct Shared {
  int partners_0123 = 0;
  std::vector<std::string> szlaf, forg;  // PARTNER of each row in record order
};
// A separate Engine with the rig's paths opens each table shared, so it reads what is on disk
// rather than the rig's open areas.
Shared ReadShared(PostingRig& rig) {
  Shared s;
  data::Engine db;
  db.SetPaths(&rig.paths());
  for (const char* t : {"partner", "szlaf", "forg"}) {
    EXPECT_TRUE(db.Select(0).ok());
    EXPECT_TRUE(db.Use(std::string("C:\\vkt\\adat\\") + t, "", data::ShareMode::kShared).ok()) << t;
    for (uint32_t i = 1; i <= db.cur().lastrec(); ++i) {
      EXPECT_TRUE(db.Goto(i).ok());
      if (std::string(t) == "partner") {
        // Only rows with code "0123" are counted and checked field by field, so the count shows
        // how many stations managed to append it.
        if (db.cur().Get("PARTKOD")->str() == "0123") {
          ++s.partners_0123;
          EXPECT_EQ(data::RTrim(db.cur().Get("PARTNEV")->str()), "KISS PETER");
          EXPECT_TRUE(db.cur().Get("VESZ")->logical());
          EXPECT_FALSE(db.cur().Get("SZALL")->logical());
          EXPECT_EQ(db.cur().Get("ADOIG_SZ")->str(), "12345678901");
        }
      } else {
        (std::string(t) == "szlaf" ? s.szlaf : s.forg).push_back(db.cur().Get("PARTNER")->str());
      }
    }
  }
  EXPECT_TRUE(db.CloseAll().ok());
  return s;
}

// Two stations add the same new partner code at once: both found it free,
// both reach the PARTNER file lock; the first appends, the second finds the
// code taken under the lock and is sent back to the code field.
TEST(BuyerForms, TwoStationsAddingTheSameCodeOneWinsTheOtherIsSentBack) {
  PostingRig rig;
  MakePostedInvoice(rig);
  // Each station gets its own work-table prefix ("wa_", "wb_"). Its exit code is 0 if it added
  // 0123, 1 if it was sent back with the message, 2 for anything else, and 9 if the key script ran
  // out.
  auto station = [&rig](const std::string& prefix) {
    return [&rig, prefix](::qnb::testing::Child& me) {
      // "Igen" to adding, the code, then (sent back) ENTER on the message
      // and ESC on the code field.
      rig.Open("I0123{ENTER}{ESC}", prefix, false);
      for (auto [v, val] : {std::pair{"WW_VEVO_NE", "KISS PETER"},
                            {"WW_VEVO1_N", ""},
                            {"WW_VEVO_IR", "1011"},
                            {"WW_VEVO_VA", "Budapest"},
                            {"WW_VEVO_UT", "FO UTCA 2"},
                            {"WW_VEVO_AD", "12345678901"},
                            {"WW_V_ADO_E", ""},
                            {"W_PARTN", "****"}})
        rig.Set(v, C(val));
      rig.Set("KERET2", C("╔═╗║╝═╚║ "));
      ::qnb::testing::AppendRecord(rig.db(), rig.Alias("W_SZLAF"),
                                   {{"RAKTAR", C("01")}, {"BIZ_SZAM", C("03000042")}});
      // The hook runs just before PART_FEL takes the PARTNER file lock. It signals the parent and
      // then waits up to 60 seconds, so both stations have found the code free before either one
      // locks.
      rig.r().State<PartnerHooks>().before_lock = [&me](foundation::Runtime&, const std::string&) {
        me.Signal();
        (void)me.Await(60000);
      };
      std::string code;
      try {
        code = PART_FEL(rig.r());
      } catch (const native::testing::Ended&) {
        return 9;
      }
      if (code == "0123") return 0;
      return rig.Showed(" A(z) 0123 kódot közben egy másik munkahely felvette !") ? 1 : 2;
    };
  };
  ::qnb::testing::Child a(station("wa_"));
  ::qnb::testing::Child b(station("wb_"));
  // Both stations are held at the lock before the parent releases station a. Station b is released
  // only after a has exited, which fixes which station wins.
  ASSERT_TRUE(a.Await(60000)) << "station a at the lock";
  ASSERT_TRUE(b.Await(60000)) << "station b at the lock";
  a.Signal();
  EXPECT_EQ(a.Wait(), 0) << "the first station adds the partner";
  b.Signal();
  EXPECT_EQ(b.Wait(), 1) << "the second is told and sent back";
  Shared s = ReadShared(rig);
  EXPECT_EQ(s.partners_0123, 1);
  // Only warehouse 01's row of invoice 03000042 gets the new code; warehouse 02's row of the same
  // number keeps "****".
  EXPECT_EQ(s.szlaf, (std::vector<std::string>{"0123", "****"}));
  EXPECT_EQ(s.forg, (std::vector<std::string>{"0123", "0123", "****", "****"}))
      << "the invoice's lines of its warehouse only; the offset document keeps its code";
}

}  // namespace
}  // namespace qnb::invoice
