// The header and buyer-form validators on a small installation: accepting
// complete codes, refusing with the right message, opening the picker on a
// partial or unknown code and taking the chosen row, and Up.
#include "invoice/validators.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "stock/picker_rig.h"

namespace qnb::invoice {
namespace {

using data::Value;
using stock::testing::C;
using stock::testing::Cp;
using stock::testing::PickerRig;

// The public header and buyer variables as start-up declares them.
void DeclareHeader(PickerRig& rig) {
  // Each of these sixteen names starts as 30 blanks, so a case that wants "" after trimming passes
  // only if the validator blanked the variable or left it alone.
  for (const char* v :
       {"W_MNEM_NEV", "W_RAKT_NEV", "W_PARTN_NE", "W_PARTN_CI", "W_PARTN_UT", "W_FIZMOD_N",
        "WW_VEVO_NE", "WW_VEVO1_N", "WW_VEVO_VA", "WW_VEVO_UT", "WW_VEVO_AD", "WW_V_ADO_E",
        "VEVO_BANK", "VEVO_TEL", "VEVO_FAX", "VEVO_ADOIG"})
    rig.Set(v, Value::Char(std::string(30, ' ')));
  // These defaults are valid codes, so a validator that is not under test accepts them; each case
  // overrides only what it tests through its own set list.
  rig.Set("W_MNEM", Value::Char("2322"));
  rig.Set("W_RAKT", Value::Char("01"));
  rig.Set("W_PARTN", Value::Char("    "));
  rig.Set("W_FIZMOD", Value::Char("2"));
  rig.Set("WW_VEVO_IR", Value::Char("    "));
  rig.Set("W_DNEM", Value::Char("   "));
  rig.Set("W_DSZOR", Value::Num(1));
  rig.Set("W_DME", Value::Num(1));
  rig.Set("W_LIS_JEL", Value::Char(""));
  rig.Set("W_GYUJT_J", Value::Char(""));
  // Both dates are filled, so the date validators accept by default; the Dates test sets them
  // empty to reach the refusal.
  rig.Set("W_FIZ_HATI", Value::Date(data::JdnFromYmd(2024, 4, 5)));
  rig.Set("W_TELJ_DAT", Value::Date(data::JdnFromYmd(2024, 3, 28)));
  rig.Set("KI_KELL", C(" Ki kell tölteni !"));
}

// One validator call: the variables it sets, the key script it reads, whether it must accept, and
// the trimmed texts and displayed message expected afterwards.
struct Case {
  const char* what;
  std::vector<std::pair<const char*, Value>> set;  // variables before the call
  const char* keys;
  bool accepted;
  std::vector<std::pair<const char*, const char*>> want;  // text variables after (UTF-8, trimmed)
  const char* shown = "";                                 // a text some frame showed
  bool up = false;  // the first key is Up, read before the call
};

// One rig serves all the cases; Start resets it with the case's keys, and DeclareHeader runs after
// Start so every case begins from the same header values before its own overrides.
void RunCases(const char* validator, bool (*fn)(foundation::Runtime&),
              const std::vector<Case>& cases) {
  PickerRig rig;
  for (const Case& c : cases) {
    std::string what = std::string(validator) + ": " + c.what;
    rig.Start(c.keys);
    DeclareHeader(rig);
    for (const auto& [name, v] : c.set) rig.Set(name, v);
    // Every Up case in this file expects acceptance, even with a code or date that would otherwise
    // be refused.
    if (c.up) rig.PressFirstKey();
    // Work area 9 is made current before the call, so the check at the end shows whether the
    // validator put the caller's area back after using its own tables.
    ASSERT_TRUE(rig.db().Select(9).ok());
    // This starts as the opposite of the expected answer, so the check fails if Run never calls
    // the validator.
    bool got = !c.accepted;
    rig.Run(what, [&] { got = fn(rig.r()); });
    EXPECT_EQ(got, c.accepted) << what;
    for (const auto& [name, want] : c.want)
      EXPECT_EQ(data::RTrim(rig.Text(name)), Cp(want)) << what << ": " << name;
    // An empty shown text means the case checks no display.
    if (*c.shown) {
      EXPECT_TRUE(rig.Showed(c.shown)) << what << ": shows " << c.shown;
    }
    EXPECT_EQ(rig.db().current(), 9) << what << ": the caller's work area";
  }
}

TEST(HeaderValidators, MovementCode) {
  RunCases(
      "MNEM_ELL", MNEM_ELL,
      {
          {"complete",
           {{"W_MNEM", C("2322")}},
           "",
           true,
           {{"W_MNEM_NEV", "Készpénzes számla"}, {"W_LIS_JEL", "L1"}, {"W_GYUJT_J", "1"}}},
          {"partial opens the picker on it",
           {{"W_MNEM", C("23  ")}},
           "{DOWN}{ENTER}",
           true,
           {{"W_MNEM", "2330"}, {"W_MNEM_NEV", "Átutalásos számla"}, {"W_LIS_JEL", "L2"}},
           "< VÁLASZTHATÓ MOZGÁSNEMEK >"},
          {"unknown: picker from the first row",
           {{"W_MNEM", C("9999")}},
           "{ENTER}",
           true,
           {{"W_MNEM", "2322"}},
           "Mozgásnem"},
          {"777x is never offered", {{"W_MNEM", C("7770")}}, "{ESC}", false, {{"W_MNEM", "7770"}}},
          {"another group is not offered", {{"W_MNEM", C("1100")}}, "{ESC}", false, {}},
      });
  // The picker never lists the excluded codes, and the filter is gone after.
  PickerRig rig;
  // Ctrl-PgDn pages to the last row, so every offered row reaches some frame; Esc then leaves
  // without a choice, so the call returns false.
  rig.Start("{CTRL-PGDN}{ESC}");
  DeclareHeader(rig);
  rig.Set("W_MNEM", C("    "));
  rig.Run("list", [&] { EXPECT_FALSE(MNEM_ELL(rig.r())); });
  EXPECT_TRUE(rig.Showed("2330"));
  EXPECT_FALSE(rig.Showed("7770"));
  EXPECT_FALSE(rig.Showed("1100"));
  // The MNEM table is selected by its alias to read the filter the picker used, which must be
  // cleared once the call returns.
  ASSERT_TRUE(rig.db().Select(rig.db().FindAlias("MNEM")).ok());
  EXPECT_EQ(rig.db().cur().filter_text(), "");
}

TEST(HeaderValidators, Warehouse) {
  // In the picker case the highlight starts on the first row and Down moves it to "02"; with Esc
  // the typed "9" stays unchanged.
  RunCases("RAKT_ELL", RAKT_ELL,
           {
               {"complete", {{"W_RAKT", C("02")}}, "", true, {{"W_RAKT_NEV", "Bolt"}}},
               {"\"1\" as typed opens the picker",
                {{"W_RAKT", C("1 ")}},
                "{DOWN}{ENTER}",
                true,
                {{"W_RAKT", "02"}, {"W_RAKT_NEV", "Bolt"}},
                "Válassza ki a megfelelö"},
               {"ESC", {{"W_RAKT", C("9 ")}}, "{ESC}", false, {{"W_RAKT", "9"}}},
               {"Up", {{"W_RAKT", C("9 ")}}, "{UP}", true, {{"W_RAKT", "9"}}, "", true},
           });
}

TEST(HeaderValidators, PaymentMode) {
  // When mode 1 is refused, one Enter is used up by the refusal message; the picker case needs Up,
  // Enter to take mode 1 and then that same Enter.
  RunCases("FIZMOD_ELL", FIZMOD_ELL,
           {
               {"complete", {{"W_FIZMOD", C("3")}}, "", true, {{"W_FIZMOD_N", "ÁTUTALÁS"}}},
               {"mode 1 is refused though it exists",
                {{"W_FIZMOD", C("1")}},
                "{ENTER}",
                false,
                {{"W_FIZMOD", "1"}},
                " Nem lehet a fizetési mód egy !"},
               {"picker starts on mode 2",
                {{"W_FIZMOD", C("9")}},
                "{ENTER}",
                true,
                {{"W_FIZMOD", "2"}, {"W_FIZMOD_N", "KÉSZPÉNZ"}}},
               {"mode 1 taken from the picker is refused",
                {{"W_FIZMOD", C(" ")}},
                "{UP}{ENTER}{ENTER}",
                false,
                {},
                " Nem lehet a fizetési mód egy !"},
               {"Up", {{"W_FIZMOD", C("1")}}, "{UP}", true, {}, "", true},
           });
}

TEST(HeaderValidators, Customer) {
  // Sentinel marks variables that a case expects to keep: the one-off buyer "****" blanks the bank
  // and partner texts but keeps WW_VEVO_NE, and the browse result keeps WW_VEVO1_N and WW_V_ADO_E.
  const Value sentinel = C("kept");
  RunCases(
      "PARTN_ELL", PARTN_ELL,
      {
          {"a buyer's complete code",
           {{"W_PARTN", C("0001")}},
           "",
           true,
           {{"VEVO_BANK", "11111111-22222222"},
            {"VEVO_TEL", "06-1-111"},
            {"VEVO_FAX", "06-1-222"},
            {"VEVO_ADOIG", "12345678241"},
            {"WW_VEVO_NE", "ALFA KFT"},
            {"WW_VEVO1_N", "Alfa második sor"},
            {"WW_VEVO_IR", "1011"},
            {"WW_VEVO_VA", "Budapest"},
            {"WW_VEVO_UT", "Fő utca 1"},
            {"WW_VEVO_AD", "12345678241"},
            {"WW_V_ADO_E", "HU12345678"},
            {"W_PARTN_NE", "ALFA KFT"},
            {"W_PARTN_CI", "Budapest"},
            {"W_PARTN_UT", "Fő utca 1"}}},
          {"one-off buyer",
           {{"W_PARTN", C("****")}, {"WW_VEVO_NE", sentinel}},
           "",
           true,
           {{"VEVO_BANK", ""}, {"W_PARTN_NE", ""}, {"W_PARTN_CI", ""}, {"WW_VEVO_NE", "kept"}}},
          {"a supplier opens the buyer browse",
           {{"W_PARTN", C("0002")}, {"WW_VEVO1_N", sentinel}, {"WW_V_ADO_E", sentinel}},
           "{ENTER}",
           true,
           {{"W_PARTN", "0003"},
            {"W_PARTN_NE", "GAMMA ZRT"},
            {"WW_VEVO_VA", "Szeged"},
            {"VEVO_BANK", "333"},
            {"WW_VEVO1_N", "kept"},
            {"WW_V_ADO_E", "kept"}},
           "PARTNERKÓD"},
          {"partial code", {{"W_PARTN", C("00  ")}}, "{ENTER}", true, {{"W_PARTN", "0001"}}},
          {"ESC in the browse", {{"W_PARTN", C("9   ")}}, "{ESC}", false, {{"W_PARTN", "9"}}},
          {"Up never opens the browse", {{"W_PARTN", C("9   ")}}, "{UP}", true, {}, "", true},
      });
}

TEST(HeaderValidators, Dates) {
  const Value empty = Value::Date(data::kEmptyDate);
  const Value day = Value::Date(data::JdnFromYmd(2024, 4, 5));
  // The same three cases run for both date validators, each paired with the date variable it
  // checks.
  for (auto [name, var, fn] : {std::tuple{"FIZ_HIDO_E", "W_FIZ_HATI", &FIZ_HIDO_E},
                               std::tuple{"TELJ_KELT_", "W_TELJ_DAT", &TELJ_KELT_}}) {
    RunCases(name, fn,
             {
                 {"a date", {{var, day}}, "", true, {}},
                 {"empty", {{var, empty}}, "{ENTER}", false, {}, " Ki kell tölteni !"},
                 {"Up with an empty date", {{var, empty}}, "{UP}", true, {}, "", true},
             });
  }
}

TEST(HeaderValidators, Currency) {
  RunCases("DNEM_ELL", DNEM_ELL,
           {
               {"home currency", {{"W_DNEM", C("   ")}}, "", true, {}},
               {"complete", {{"W_DNEM", C("EUR")}}, "", true, {}},
               {"partial opens the picker",
                {{"W_DNEM", C("EU ")}},
                "{DOWN}{ENTER}",
                true,
                {{"W_DNEM", "JPY"}},
                "< VÁLASZTHATÓ DEVIZANEMEK >"},
               {"ESC", {{"W_DNEM", C("XYZ")}}, "{ESC}", false, {{"W_DNEM", "XYZ"}}},
               {"Up", {{"W_DNEM", C("XYZ")}}, "{UP}", true, {}, "", true},
           });
  // A separate run with the tables open checks that a known currency stores its rate: USD gives
  // 360.25 in W_DSZOR.
  PickerRig rig;
  rig.Start("");
  DeclareHeader(rig);
  rig.Set("W_DNEM", C("USD"));
  rig.Run("rate", [&] { EXPECT_TRUE(DNEM_ELL(rig.r())); });
  EXPECT_EQ(rig.r().vars().Find("W_DSZOR")->num(), 360.25);
  // The home currency is accepted without DEVIZA.
  rig.Start("", /*open_tables=*/false);
  // DeclareHeader leaves W_DNEM blank, the home currency, so this run checks acceptance with the
  // DEVIZA table not opened.
  DeclareHeader(rig);
  rig.Run("no DEVIZA", [&] { EXPECT_TRUE(DNEM_ELL(rig.r())); });
}

TEST(BuyerFormValidators, RequiredTextsAndPostalCode) {
  RunCases("N_KOT_ELL", N_KOT_ELL,
           {
               {"filled", {{"WW_VEVO_NE", C("Kiss Béla")}}, "", true, {}},
               {"blank", {{"WW_VEVO_NE", C("   ")}}, "{ENTER}", false, {}, " Ki kell tölteni ! "},
           });
  // An unknown postal code is still accepted and leaves the typed city ("Eger") as it was.
  RunCases("SZ_IRSZ_EL", SZ_IRSZ_EL,
           {
               {"known", {{"WW_VEVO_IR", C("6720")}}, "", true, {{"WW_VEVO_VA", "Szeged"}}},
               {"unknown",
                {{"WW_VEVO_IR", C("9999")}, {"WW_VEVO_VA", C("Eger")}},
                "",
                true,
                {{"WW_VEVO_VA", "Eger"}}},
           });
}

TEST(BuyerFormValidators, PostalCodeWithoutTheTable) {
  PickerRig rig;
  rig.Start("");
  DeclareHeader(rig);
  rig.Set("WW_VEVO_IR", C("1011"));
  rig.Run("IRANYIT", [&] { EXPECT_TRUE(SZ_IRSZ_EL(rig.r())); });
  EXPECT_EQ(data::RTrim(rig.Text("WW_VEVO_VA")), "Budapest");
  // The validator opened IRANYIT itself, so it must close it again; FindAlias returns 0 once no
  // work area holds the alias.
  EXPECT_EQ(rig.db().FindAlias("IRANYIT"), 0) << "closed after the check";
  // With the table file deleted, the second run cannot look the code up; the validator must still
  // accept, and the city is not checked.
  ASSERT_TRUE(std::filesystem::remove(rig.DataFile("iranyit.dbf")));
  rig.Start("", /*open_tables=*/false);
  DeclareHeader(rig);
  rig.Set("WW_VEVO_IR", C("6720"));
  rig.Run("no IRANYIT", [&] { EXPECT_TRUE(SZ_IRSZ_EL(rig.r())); });
}

// Registration makes the validators callable by name through the global registry, so callers can
// use them without linking to the functions directly.
TEST(HeaderValidators, CalledByName) {
  PickerRig rig;
  rig.Start("");
  DeclareHeader(rig);
  RegisterHeaderValidators(rig.r());
  std::vector<Value> none;
  rig.Set("W_RAKT", C("01"));
  // RAKT_ELL takes no arguments and returns its answer as a logical value; "01" is the complete
  // default code, named "Központi raktár".
  auto r = data::RoutineRegistry::Global().Call("RAKT_ELL", none);
  ASSERT_TRUE(r.ok()) << r.error().ToString();
  EXPECT_TRUE(r->logical());
  EXPECT_EQ(data::RTrim(rig.Text("W_RAKT_NEV")), Cp("Központi raktár"));
  // The code and the name and valid slots (indexes 4 and 5) are written back into this vector;
  // "02" is complete, so no picker opens and the name comes back as "Bolt".
  std::vector<Value> args = {C("07"), C("00"), C("raktár"), C("02"), C(""), Value::Logical(false)};
  r = data::RoutineRegistry::Global().Call("KOD_ELL", args);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(args[5].logical());
  EXPECT_EQ(data::RTrim(args[4].str()), "Bolt");
}

TEST(HeaderValidators, KodElPickerBox) {
  PickerRig rig;
  rig.Start("{ENTER}");
  // A blank code opens the picker, and the single Enter takes its first row, "01".
  std::string code = "  ", name;
  bool valid = false;
  rig.Run("KOD_ELL", [&] { KOD_ELL(rig.r(), "07", "00", Cp("raktár"), code, name, valid); });
  EXPECT_TRUE(valid);
  EXPECT_EQ(code, "01");
  const screen::Screen* f = rig.FrameShowing("Központi raktár");
  ASSERT_NE(f, nullptr);
  // The corners at row 9, column 21 and row 20, column 66 put the picker box at 12 rows by 46
  // columns.
  EXPECT_EQ(native::testing::Cells(*f, 9, 21, 1), "╔");
  EXPECT_EQ(native::testing::Cells(*f, 20, 66, 1), "╝");
}

}  // namespace
}  // namespace qnb::invoice
