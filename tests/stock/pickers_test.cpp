// The dictionary check with its restricted picker, and the buyer key
// browse, on a small installation.
#include "stock/pickers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "foundation/workfiles.h"
#include "picker_rig.h"
#include "stock/search.h"

namespace qnb::stock {
namespace {

using testing::Cp;
using testing::PickerRig;

// Each case starts a fresh console on its key script with work area 5 current, then calls UKOD_ELL
// on dictionary `dict` with `code`. It checks the validity flag and the code and name written
// back, and a text some frame showed. It also checks that area 5 is current again and AL_KOD is
// closed.
TEST(DictionaryCheck, LookUpOrPick) {
  struct Case {
    const char* what;
    const char *dict, *prefix, *code;
    const char* keys;
    bool valid;
    const char* want_code;  // UTF-8
    const char* want_name;
    const char* shown;  // a text some frame showed ("" none checked)
  };
  const Case cases[] = {
      {"a complete code", "07", "00", "01", "", true, "01", "Központi raktár", ""},
      {"warehouse \"1\" is looked up as typed", "07", "00", "1 ", "{ENTER}", true, "01",
       "Központi raktár", "meghatározásához!"},
      {"down to the next warehouse", "07", "00", "  ", "{DOWN}{ENTER}", true, "02", "Bolt", "Bolt"},
      {"ESC leaves it invalid", "07", "00", "9 ", "{ESC}", false, "9 ", "", ""},
      // Rows of other dictionaries cannot hold the cursor.
      {"up into a foreign dictionary", "07", "00", "  ", "{UP}{ENTER}", true, "01",
       "Központi raktár", "\xFA\xFA"},
      {"payment modes start on mode 2", "02", "000", " ", "{ENTER}", true, "2", "KÉSZPÉNZ",
       "KÉSZPÉNZ"},
      {"payment mode 1 exists", "02", "000", "1", "", true, "1", "UTALVÁNY", ""},
      {"an empty dictionary", "99", "00", "01", "{ENTER}", false, "01", "",
       "Nincs teszt felvéve a KOD.DBF -be!"},
  };
  // One rig serves all cases: the tables are made once, and each Start() gives a fresh console and
  // reopens the program's tables.
  PickerRig rig;
  for (const Case& c : cases) {
    rig.Start(c.keys);
    // Area 5 is made current before the call so the later check can show that the call returns to
    // the caller's area.
    ASSERT_TRUE(rig.db().Select(5).ok());
    std::string code = Cp(c.code), name;
    // valid starts as the opposite of the expected result, so a call that never writes it fails
    // the check.
    bool valid = !c.valid;
    rig.Run(c.what,
            [&] { UKOD_ELL(rig.r(), c.dict, c.prefix, "teszt", code, name, valid, 0, 0, 10, 40); });
    EXPECT_EQ(valid, c.valid) << c.what;
    EXPECT_EQ(code, Cp(c.want_code)) << c.what;
    // Only valid cases check the name. It is trimmed because the returned name is compared without
    // its trailing padding.
    if (c.valid) {
      EXPECT_EQ(data::RTrim(name), Cp(c.want_name)) << c.what;
    }
    std::string shown = c.shown;
    // This marker is not searched for as text. It switches to a search over all frames for two
    // kMaskChar cells side by side.
    if (shown == "\xFA\xFA") {
      // The masked row of dictionary "05" shows dotted.
      bool dotted = false;
      for (const auto& f : rig.frames())
        dotted = dotted || f.Shows(std::string(2, foundation::kMaskChar));
      EXPECT_TRUE(dotted) << c.what;
    } else if (!shown.empty()) {
      EXPECT_TRUE(rig.Showed(shown)) << c.what << ": " << shown;
    }
    EXPECT_EQ(rig.db().current(), 5) << c.what << ": the caller's area";
    EXPECT_EQ(rig.db().FindAlias("AL_KOD"), 0) << c.what << ": AL_KOD is closed";
  }
}

// ESC closes the picker at once. The box spans rows 0 to 10 and columns 0 to 40, and its two
// corners are checked. The text written at row 5, column 5 before the call must be on the screen
// again afterwards.
TEST(DictionaryCheck, PickerFrameAndScreenRestore) {
  PickerRig rig;
  rig.Start("{ESC}");
  rig.r().con().SayText(5, 5, "under the box");
  std::string code = "  ", name;
  bool valid = true;
  rig.Run("frame",
          [&] { UKOD_ELL(rig.r(), "07", "00", Cp("raktár"), code, name, valid, 0, 0, 10, 40); });
  // The first frame listing a warehouse name is the picker as it waited for the ESC key.
  const screen::Screen* f = rig.FrameShowing("Központi raktár");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(native::testing::Cells(*f, 0, 0, 1), "╔");
  EXPECT_EQ(native::testing::Cells(*f, 10, 40, 1), "╝");
  // Row 23 holds the prompt, ending in the description passed as the fourth argument.
  EXPECT_NE(f->RowText(23).find(Cp(" Válassza ki a megfelelö értéket az raktár")),
            std::string::npos);
  // substr(5, 13) cuts exactly the 13 characters of "under the box" from column 5.
  EXPECT_EQ(rig.screen().RowText(5).substr(5, 13), "under the box") << "screen restored";
}

// KOD that cannot be opened, held by another station longer than the open
// waits or missing: the code is not accepted and the failed open is told.
TEST(DictionaryCheck, KodThatCannotBeOpenedIsNotAccepted) {
  struct Case {
    const char* what;
    const char* script;
    // Makes KOD unusable (false when it could not); what it leaves in
    // `keep` keeps it so until the check is done.
    std::function<bool(PickerRig&, std::unique_ptr<data::Engine>& keep)> spoil;
    const char* also_shown;  // UTF-8, "" none checked
  };
  // In the "KOD held" case, the long WAIT runs on the console clock, which the program clock
  // follows. The open's waits therefore run out before ENTER answers.
  const Case cases[] = {
      {"KOD held", "{WAIT 10001000}{ENTER}",
       [](PickerRig& rig, std::unique_ptr<data::Engine>& keep) {
         // Another station keeps KOD for itself longer than the open waits.
         keep = std::make_unique<data::Engine>();
         keep->SetPaths(&rig.paths());
         return keep->Use("C:\\vkt\\adat\\kod", "", data::ShareMode::kExclusive).ok();
       },
       ""},
      {"no KOD", "{ENTER}",
       [](PickerRig& rig, std::unique_ptr<data::Engine>&) {
         // remove() returns true only when kod.dbf existed and was deleted, so a missing file
         // fails the ASSERT that calls spoil.
         return std::filesystem::remove(rig.DataFile("kod.dbf"));
       },
       "Próbálkozzon újra!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own rig, so a held or deleted KOD cannot carry into the next case.
    PickerRig rig;
    // keep lives until the end of the iteration, so another engine's exclusive hold lasts through
    // the whole check.
    std::unique_ptr<data::Engine> keep;
    ASSERT_TRUE(c.spoil(rig, keep));
    // With open_tables false, Start opens none of the program's tables, so UKOD_ELL has to open
    // KOD itself.
    rig.Start(c.script, /*open_tables=*/false);
    // code and valid start as an accepted value, so the refusal must come from the call.
    std::string code = "01", name;
    bool valid = true;
    rig.Run(c.what,
            [&] { UKOD_ELL(rig.r(), "07", "00", Cp("raktár"), code, name, valid, 0, 0, 10, 40); });
    EXPECT_FALSE(valid);
    EXPECT_TRUE(rig.Showed("Nem sikerült megnyitni a KOD.DBF -t!"));
    if (*c.also_shown) {
      EXPECT_TRUE(rig.Showed(c.also_shown));
    }
  }
}

// UKOD_ELL is called by name through the global registry with a vector of values. The name in
// args[4] and the flag in args[5] come back changed in the vector. Code "3" of dictionary "02" is
// found without any key.
TEST(DictionaryCheck, ByNameWithReferenceArguments) {
  PickerRig rig;
  rig.Start("");
  RegisterSearchRoutines(rig.r());
  std::vector<data::Value> args = {data::Value::Char("02"), data::Value::Char("000"),
                                   data::Value::Char("x"),  data::Value::Char("3"),
                                   data::Value::Char(""),   data::Value::Logical(false),
                                   data::Value::Num(0),     data::Value::Num(0),
                                   data::Value::Num(10),    data::Value::Num(40)};
  auto r = data::RoutineRegistry::Global().Call("UKOD_ELL", args);
  ASSERT_TRUE(r.ok()) << r.error().ToString();
  EXPECT_TRUE(args[5].logical());
  EXPECT_EQ(data::RTrim(args[4].str()), Cp("ÁTUTALÁS"));
}

// The buyer key browse: buyers only, the A-key search, the order kept.
TEST(BuyerBrowse, ShowsBuyersAndSearches) {
  struct Case {
    const char* what;
    const char* start;  // PARTKOD the table stands on
    const char* keys;
    int last_key;
    const char* end;  // PARTKOD afterwards
  };
  // After "A", the next key picks the field searched, as the case names tell: 2 name, 3 postal
  // code, 1 code. Enter gives LASTKEY 13 and ESC gives 27.
  const Case cases[] = {
      {"enter on the current buyer", "0001", "{ENTER}", 13, "0001"},
      {"a supplier row is stepped over", "0002", "{ENTER}", 13, "0003"},
      {"search by name", "0001", "A2gamma{ENTER}{ENTER}", 13, "0003"},
      {"search by postal code", "0001", "A36720{ENTER}{ENTER}", 13, "0003"},
      {"search by code, not found", "0001", "A1zzzz{ENTER}{ENTER}{ESC}", 27, "0001"},
      {"search abandoned", "0001", "A{ESC}{ESC}", 27, "0001"},
  };
  PickerRig rig;
  for (const Case& c : cases) {
    rig.Start(c.keys);
    data::Engine& db = rig.db();
    // PARTNER is positioned on the start code through its own order. Area 2 is then made current,
    // and it must still be current after the browse.
    ASSERT_TRUE(db.Select(db.FindAlias("PARTNER")).ok());
    // The order is recorded so the test can show the browse leaves PARTNER's index order and
    // filter as it found them.
    const int order = db.cur().order();
    ASSERT_TRUE(db.Seek(data::Value::Char(c.start)).ok() && db.cur().found());
    ASSERT_TRUE(db.Select(2).ok());
    rig.Run(c.what, [&] { EXPECT_TRUE(S_MEGMUT_P(rig.r(), 4, 0, 19, 80)); });
    EXPECT_EQ(rig.r().con().LastKey(), c.last_key) << c.what;
    EXPECT_EQ(db.current(), 2) << c.what;
    ASSERT_TRUE(db.Select(db.FindAlias("PARTNER")).ok());
    EXPECT_EQ(db.cur().Get("PARTKOD")->str(), c.end) << c.what;
    EXPECT_EQ(db.cur().order(), order) << c.what;
    EXPECT_EQ(db.cur().filter_text(), "") << c.what;
    // BÉTA BT is the only partner with VESZ false, so no frame may list it. Starting on 0002
    // therefore ends on 0003, the next buyer.
    EXPECT_FALSE(rig.Showed("BÉTA BT")) << c.what << ": a supplier was listed";
    EXPECT_TRUE(rig.Showed("PARTNERKÓD")) << c.what;
  }
}

}  // namespace
}  // namespace qnb::stock

namespace qnb::stock {
namespace {

// TETF_MEG browses the item table named in W_TETF, open in area 20. It leaves that table on the
// row where ENTER or ESC was pressed: one DOWN from the top gives record 2, two give record 3.
TEST(ItemBrowse, StandsOnTheChosenItem) {
  struct Case {
    const char* keys;
    int last_key;
    uint32_t recno;
  };
  const Case cases[] = {{"{DOWN}{ENTER}", 13, 2}, {"{DOWN}{DOWN}{ESC}", 27, 3}};
  PickerRig rig;
  for (const Case& c : cases) {
    rig.Start(c.keys, /*open_tables=*/false);
    const data::TableLayout* layout = data::FindLayout("W_TETF");
    ASSERT_NE(layout, nullptr);
    std::vector<data::FieldSpec> fields;
    for (const auto& f : layout->fields) fields.push_back({f.name, f.type, f.len, f.dec});
    // The item table is created from the W_TETF catalogue layout as w3__t_.dbf in the data
    // directory.
    ASSERT_TRUE(data::DbfTable::Create(rig.DataFile("w3__t_.dbf"), fields).ok());
    data::Engine& db = rig.db();
    ASSERT_TRUE(db.Select(20).ok());
    // The table is used exclusively in area 20 and filled with three items, each with quantity 2.
    ASSERT_TRUE(db.Use("C:\\vkt\\adat\\w3__t_", "", data::ShareMode::kExclusive).ok());
    for (const char* code : {"A001", "A002", "A003"}) {
      ASSERT_TRUE(db.AppendBlank().ok());
      ASSERT_TRUE(
          db.ReplaceMany({{"D_ARUKOD", data::Value::Char(code)}, {"D_MENNY", data::Value::Num(2)}})
              .ok());
    }
    // GoTop puts the table on record 1, so each DOWN counts from the first item.
    ASSERT_TRUE(db.GoTop().ok());
    rig.Set("W_TETF", data::Value::Char("w3__t_"));
    // Area 1 is current at the call, and the test checks it is current again afterwards.
    ASSERT_TRUE(db.Select(1).ok());
    rig.Run(c.keys, [&] { EXPECT_TRUE(TETF_MEG(rig.r(), 4, 0, 22, 79)); });
    EXPECT_EQ(rig.r().con().LastKey(), c.last_key) << c.keys;
    EXPECT_EQ(db.area(20).recno(), c.recno) << c.keys;
    EXPECT_EQ(db.current(), 1) << c.keys;
    EXPECT_TRUE(rig.Showed("< VÁLASZTHATÓ TÉTELEK >")) << c.keys;
    EXPECT_TRUE(rig.Showed("TERMÉK AZONOSÍTÓ")) << c.keys;
    // All areas are closed, so the next case can create w3__t_.dbf again.
    EXPECT_TRUE(db.CloseAll().ok());
  }
}

}  // namespace
}  // namespace qnb::stock
