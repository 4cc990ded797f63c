// The table browse on a real table, driven by key scripts.
#include "screen/browse.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "data/routines.h"
#include "screen/keys.h"
#include "scripted.h"
#include "support/cp852.h"
#include "support/temp_dir.h"

namespace qnb::screen {
namespace {

using data::Value;
using qnb::testing::Cp;
using testing::Ended;
using testing::Scripted;

std::string Join(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : " ") + s;
  return out;
}

// Words of a screen row between `left` and `right`, split at blanks and at
// the column separator.
std::vector<std::string> Words(const Screen& s, int row, int left = 0, int right = kCols - 1) {
  std::string text = s.RowText(row).substr(left, right - left + 1);
  for (char& c : text)
    if (c == '\xB3') c = ' ';
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// A table T of `n` rows: KOD "K001".., NEV "NEV001".., TIPUS "A" for odd
// and "B" for even rows, AR = row number * 1.5.
class BrowseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(paths_.Configure("C=" + dir_.path()).ok());
    ASSERT_TRUE(paths_.SetDefault("C:\\").ok());
    db_.SetPaths(&paths_);
  }

  void MakeTable(int n) {
    ASSERT_TRUE(
        data::DbfTable::Create(
            dir_.File("t.dbf"),
            {{"KOD", 'C', 4, 0}, {"NEV", 'C', 10, 0}, {"TIPUS", 'C', 1, 0}, {"AR", 'N', 7, 2}})
            .ok());
    ASSERT_TRUE(db_.Use("t", "", data::ShareMode::kShared).ok());
    for (int i = 1; i <= n; ++i) {
      char kod[8], nev[12];
      std::snprintf(kod, sizeof kod, "K%03d", i);
      std::snprintf(nev, sizeof nev, "NEV%03d", i);
      ASSERT_TRUE(db_.AppendBlank().ok());
      ASSERT_TRUE(db_.ReplaceMany({{"KOD", Value::Char(kod)},
                                   {"NEV", Value::Char(nev)},
                                   {"TIPUS", Value::Char(i % 2 ? "A" : "B")},
                                   {"AR", Value::Num(i * 1.5)}})
                      .ok());
    }
    ASSERT_TRUE(db_.Unlock().ok());
    ASSERT_TRUE(db_.GoTop().ok());
  }

  std::string Kod() {
    if (db_.cur().eof()) return "EOF";
    return data::RTrim(db_.cur().Get("KOD").value().str());
  }

  // The first word of each data row of a window whose data rows start at
  // `first` (blank rows give "-").
  static std::string Rows(const Screen& s, int first, int last) {
    std::vector<std::string> out;
    for (int r = first; r <= last; ++r) {
      auto w = Words(s, r);
      out.push_back(w.empty() ? "-" : w[0]);
    }
    return Join(out);
  }

  // Runs a browse that must end inside the script.
  data::Status Run(Scripted& s, int top, int left, int bottom, int right, const BrowseSpec& spec) {
    try {
      return Browse(*s.console, db_, top, left, bottom, right, spec);
    } catch (const Ended& e) {
      ADD_FAILURE() << "the browse waited past the script (exit " << e.code << ")";
      return data::MakeError(data::ErrorKind::kIo, "script exhausted");
    }
  }

  qnb::testing::TempDir dir_;
  data::DosPaths paths_;
  data::Engine db_;
};

BrowseSpec Spec(std::vector<std::string> columns, std::vector<std::string> headings = {}) {
  BrowseSpec spec;
  spec.columns = std::move(columns);
  spec.headings = std::move(headings);
  return spec;
}

// The window 3..9 x 0..79: heading row 3, separator row 4, data rows 5..9.
TEST_F(BrowseTest, RowMoves) {
  MakeTable(30);
  struct Case {
    const char* keys;
    const char* rows;  // first column of data rows 5..9
    const char* current;
    int cursor_row;
  };
  const Case cases[] = {
      {"{ESC}", "K001 K002 K003 K004 K005", "K001", 5},
      {"{DOWN}{DOWN}{ENTER}", "K001 K002 K003 K004 K005", "K003", 7},
      // Down past the window scrolls it.
      {"{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{ESC}", "K003 K004 K005 K006 K007", "K007", 9},
      {"{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{UP}{UP}{UP}{UP}{UP}{ESC}", "K002 K003 K004 K005 K006",
       "K002", 5},
      {"{UP}{ESC}", "K001 K002 K003 K004 K005", "K001", 5},
      // PgDn keeps the cursor row; near the end the last record goes on the
      // last row.
      {"{PGDN}{ESC}", "K006 K007 K008 K009 K010", "K006", 5},
      {"{DOWN}{DOWN}{PGDN}{ESC}", "K006 K007 K008 K009 K010", "K008", 7},
      {"{PGDN}{PGDN}{PGDN}{PGDN}{PGDN}{ESC}", "K026 K027 K028 K029 K030", "K026", 5},
      {"{PGDN}{PGDN}{PGDN}{PGDN}{PGDN}{PGDN}{ESC}", "K026 K027 K028 K029 K030", "K030", 9},
      {"{PGDN}{PGDN}{PGDN}{PGDN}{PGDN}{DOWN}{DOWN}{DOWN}{PGDN}{ESC}", "K026 K027 K028 K029 K030",
       "K030", 9},
      {"{PGDN}{PGDN}{PGUP}{ESC}", "K006 K007 K008 K009 K010", "K006", 5},
      // PgUp near the top: the first record on the first row.
      {"{DOWN}{DOWN}{PGUP}{ESC}", "K001 K002 K003 K004 K005", "K001", 5},
      {"{CTRL-PGDN}{ESC}", "K026 K027 K028 K029 K030", "K030", 9},
      {"{CTRL-PGDN}{PGUP}{ESC}", "K021 K022 K023 K024 K025", "K025", 9},
      {"{CTRL-PGDN}{UP}{UP}{CTRL-PGUP}{ESC}", "K001 K002 K003 K004 K005", "K001", 5},
      {"{CTRL-PGDN}{DOWN}{ESC}", "K026 K027 K028 K029 K030", "K030", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ASSERT_TRUE(db_.GoTop().ok());
    Scripted s(c.keys);
    data::Status st = Run(s, 3, 0, 9, 79, Spec({"KOD", "NEV"}));
    EXPECT_TRUE(st.ok()) << st.ToString();
    EXPECT_EQ(Rows(s->screen(), 5, 9), c.rows);
    EXPECT_EQ(Kod(), c.current);
    EXPECT_EQ(s->row(), c.cursor_row);
    // The cursor cell alone is in the enhanced colour.
    EXPECT_EQ(s->screen().At(c.cursor_row, 0).attr, s->colours().enhanced);
    EXPECT_EQ(s->screen().At(c.cursor_row, 7).attr, s->colours().standard);
  }
}

TEST_F(BrowseTest, StartsOnTheCurrentRecordAndShortTables) {
  MakeTable(3);
  {
    // A table shorter than the window: blank rows under it.
    ASSERT_TRUE(db_.Goto(2).ok());
    Scripted s("{PGDN}{ESC}");
    ASSERT_TRUE(Run(s, 3, 0, 9, 79, Spec({"KOD"})).ok());
    EXPECT_EQ(Rows(s->screen(), 5, 9), "K001 K002 K003 - -");
    EXPECT_EQ(Kod(), "K003");
  }
  {
    // Standing after the end: the browse starts on the last record.
    ASSERT_TRUE(db_.GoBottom().ok());
    ASSERT_TRUE(db_.Skip(1).ok());
    ASSERT_TRUE(db_.cur().eof());
    Scripted s("{ESC}");
    ASSERT_TRUE(Run(s, 3, 0, 9, 79, Spec({"KOD"})).ok());
    EXPECT_EQ(Kod(), "K003");
    EXPECT_EQ(s->row(), 7);
  }
}

TEST_F(BrowseTest, LayoutHeadingsAndSeparators) {
  MakeTable(2);
  Scripted s("{ESC}");
  BrowseSpec spec = Spec({"KOD", "AR", "TIPUS = 'A'"}, {Cp("TERMÉK;KÓD"), "AR"});
  ASSERT_TRUE(Run(s, 10, 2, 14, 40, spec).ok());
  const Screen& sc = s->screen();
  // Widths: 6 (heading), 7 (value), 11 (the third column's text as heading).
  EXPECT_EQ(sc.RowText(10).substr(2, 30), Cp("TERMÉK │ AR      │ TIPUS = 'A'"));
  EXPECT_EQ(sc.RowText(11).substr(2, 30), Cp("KÓD    │         │            "));
  EXPECT_EQ(sc.RowText(12).substr(2, 30), Cp("───────┼─────────┼────────────"));
  EXPECT_EQ(sc.RowText(13).substr(2, 30), Cp("K001   │    1.50 │ T          "));
  EXPECT_EQ(sc.RowText(14).substr(2, 30), Cp("K002   │    3.00 │ F          "));
  EXPECT_EQ(sc.RowText(13)[1], ' ');  // nothing outside the window
  EXPECT_EQ(sc.RowText(13).substr(35), std::string(45, ' '));

  // The caller's separators; "" for a column heads it with nothing.
  Scripted s2("{ESC}");
  BrowseSpec spec2 = Spec({"KOD", "NEV"}, {"", Cp("MEGNEVEZÉS")});
  spec2.heading_separator = Cp("═");
  spec2.column_separator = "|";
  ASSERT_TRUE(Run(s2, 0, 0, 3, 79, spec2).ok());
  EXPECT_EQ(s2->screen().RowText(0).substr(0, 16), Cp("    |MEGNEVEZÉS "));
  EXPECT_EQ(s2->screen().RowText(1).substr(0, 16), Cp("═══════════════ "));
  EXPECT_EQ(s2->screen().RowText(2).substr(0, 16), "K001|NEV001     ");
}

// Columns KOD(4) NEV(10) AR(7) KODNEV(14) SORSZ(10) in 30 columns with " │ ".
TEST_F(BrowseTest, ColumnMovesScrollSideways) {
  MakeTable(3);
  struct Case {
    const char* keys;
    const char* headings;  // shown on the heading row
    const char* cursor;    // heading above the cursor cell
  };
  const Case cases[] = {
      {"{ESC}", "KOD NEV AR", "KOD"},
      {"{RIGHT}{RIGHT}{ESC}", "KOD NEV AR", "AR"},
      {"{RIGHT}{RIGHT}{RIGHT}{ESC}", "AR KODNEV", "KODNEV"},
      {"{RIGHT}{RIGHT}{RIGHT}{RIGHT}{RIGHT}{RIGHT}{ESC}", "KODNEV SORSZ", "SORSZ"},
      {"{RIGHT}{RIGHT}{RIGHT}{LEFT}{LEFT}{ESC}", "NEV AR", "NEV"},
      {"{LEFT}{ESC}", "KOD NEV AR", "KOD"},
      {"{END}{ESC}", "KOD NEV AR", "AR"},
      {"{CTRL-END}{ESC}", "KODNEV SORSZ", "SORSZ"},
      {"{CTRL-END}{HOME}{ESC}", "KODNEV SORSZ", "KODNEV"},
      {"{CTRL-END}{CTRL-HOME}{ESC}", "KOD NEV AR", "KOD"},
      {"{CTRL-END}{END}{HOME}{END}{ESC}", "KODNEV SORSZ", "SORSZ"},
      {"{CTRL-RIGHT}{ESC}", "NEV AR", "NEV"},
      {"{CTRL-END}{CTRL-LEFT}{ESC}", "AR KODNEV", "KODNEV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ASSERT_TRUE(db_.GoTop().ok());
    Scripted s(c.keys);
    BrowseSpec spec =
        Spec({"KOD", "NEV", "AR", "NEV+KOD", "RECNO()"}, {"KOD", "NEV", "AR", "KODNEV", "SORSZ"});
    ASSERT_TRUE(Run(s, 0, 0, 5, 29, spec).ok());
    const Screen& sc = s->screen();
    EXPECT_EQ(Join(Words(sc, 0, 0, 29)), c.headings);
    auto under = Words(sc, 0, s->col(), 29);
    EXPECT_EQ(under.empty() ? "" : under[0], c.cursor);
    EXPECT_EQ(sc.At(2, s->col()).attr, s->colours().enhanced);
    EXPECT_EQ(s->row(), 2);
    // Nothing drawn right of the window.
    EXPECT_EQ(sc.RowText(2).substr(30), std::string(50, ' '));
  }
}

// A handler recording its calls; replies come from a function of the mode
// and the last key.
struct Recorder {
  Recorder(Console* c, data::Engine* d) : con(c), db(d) {}
  Console* con;
  data::Engine* db;
  std::string log;
  std::function<int(int mode, int key)> reply = [](int mode, int key) {
    return mode == kBrowseKey && (key == kKeyEsc || key == kKeyEnter) ? 0 : 1;
  };
  BrowseHandler Handler() {
    return [this](int mode, int column) -> data::Result<int> {
      std::string kod = db->cur().eof() ? "EOF" : data::RTrim(db->cur().Get("KOD")->str());
      log += (log.empty() ? "" : " ") + std::to_string(mode) + ":" + std::to_string(column) + ":" +
             kod;
      return reply(mode, con->LastKey());
    };
  }
};

TEST_F(BrowseTest, HandlerModesAndReplies) {
  MakeTable(8);
  struct Case {
    const char* name;
    const char* keys;
    std::function<int(int, int)> reply;  // null: the recorder's default
    const char* log;
    const char* current;
  };
  const Case cases[] = {
      {"idle after every key, 1 at the top", "{UP}{DOWN}{ESC}", nullptr,
       "0:1:K001 1:1:K001 0:1:K001 0:1:K002 4:1:K002", "K002"},
      {"2 at the bottom, whatever the move", "{CTRL-PGDN}{DOWN}{PGDN}{CTRL-PGDN}{ENTER}", nullptr,
       "0:1:K001 0:1:K008 2:1:K008 0:1:K008 2:1:K008 0:1:K008 2:1:K008 0:1:K008 4:1:K008", "K008"},
      {"the column number follows the cursor", "{RIGHT}x{LEFT}y{ESC}", nullptr,
       "0:1:K001 0:2:K001 4:2:K001 0:2:K001 0:1:K001 4:1:K001 0:1:K001 4:1:K001", "K001"},
      {"0 from idle ends at once", "", [](int, int) { return 0; }, "0:1:K001", "K001"},
      {"2 from idle does not call idle again before a key", "{DOWN}{ESC}",
       [](int mode, int key) { return mode == kBrowseIdle ? 2 : (key == kKeyEsc ? 0 : 1); },
       "0:1:K001 0:1:K002 4:1:K002", "K002"},
      {"movement keys never reach the handler", "{PGDN}{PGUP}{HOME}{END}{CTRL-HOME}{ESC}",
       [](int mode, int key) { return mode == kBrowseIdle ? 1 : 0; },
       "0:1:K001 0:1:K006 0:1:K001 0:1:K001 0:2:K001 0:1:K001 4:1:K001", "K001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db_.GoTop().ok());
    Scripted s(c.keys);
    Recorder rec(s.console.get(), &db_);
    if (c.reply) rec.reply = c.reply;
    BrowseSpec spec = Spec({"KOD", "NEV"});
    spec.handler = rec.Handler();
    data::Status st = Run(s, 0, 0, 6, 79, spec);
    EXPECT_TRUE(st.ok()) << st.ToString();
    EXPECT_EQ(rec.log, c.log);
    EXPECT_EQ(Kod(), c.current);
  }
}

TEST_F(BrowseTest, EmptyTableCallsModeThree) {
  MakeTable(0);
  Scripted s("{DOWN}{PGDN}{ESC}");
  Recorder rec(s.console.get(), &db_);
  BrowseSpec spec = Spec({"KOD", "AR"});
  spec.handler = rec.Handler();
  ASSERT_TRUE(Run(s, 0, 0, 6, 79, spec).ok());
  EXPECT_EQ(rec.log, "3:1:EOF 3:1:EOF 3:1:EOF 4:1:EOF");
  EXPECT_TRUE(db_.cur().eof());
  // Headings over blank rows; no highlighted cell.
  EXPECT_EQ(Join(Words(s->screen(), 0)), "KOD AR");
  EXPECT_EQ(Rows(s->screen(), 2, 6), "- - - - -");
  EXPECT_EQ(s->screen().At(2, 0).attr, s->colours().standard);
}

TEST_F(BrowseTest, HandlerMovesTheRecord) {
  MakeTable(20);
  {
    // Mode 4 on "T": back to the top, redraw.
    Scripted s("{PGDN}{PGDN}{DOWN}T{ESC}");
    Recorder rec(s.console.get(), &db_);
    rec.reply = [this](int mode, int key) {
      if (mode != kBrowseKey) return 1;
      if (key == 'T') {
        EXPECT_TRUE(db_.GoTop().ok());
        return 2;
      }
      return 0;
    };
    BrowseSpec spec = Spec({"KOD"});
    spec.handler = rec.Handler();
    ASSERT_TRUE(Run(s, 0, 0, 6, 79, spec).ok());
    EXPECT_EQ(Rows(s->screen(), 2, 6), "K001 K002 K003 K004 K005");
    EXPECT_EQ(Kod(), "K001");
    EXPECT_EQ(s->row(), 2);
  }
  {
    // The restricted browse: on a "B" row the idle call goes back to the
    // last "A" row and only continues; the cursor returns to that row.
    Scripted s("{DOWN}{DOWN}{DOWN}{ESC}");
    Recorder rec(s.console.get(), &db_);
    uint32_t last_ok = 1;
    rec.reply = [&](int mode, int key) {
      if (db_.cur().Get("TIPUS")->str() == "A") {
        last_ok = db_.cur().recno();
      } else {
        EXPECT_TRUE(db_.Goto(last_ok).ok());
      }
      return mode == kBrowseKey ? 0 : 1;
    };
    BrowseSpec spec = Spec({"KOD"});
    spec.handler = rec.Handler();
    ASSERT_TRUE(db_.GoTop().ok());
    ASSERT_TRUE(Run(s, 0, 0, 6, 79, spec).ok());
    EXPECT_EQ(rec.log, "0:1:K001 0:1:K002 0:1:K002 0:1:K002 4:1:K001");
    EXPECT_EQ(Kod(), "K001");
    EXPECT_EQ(s->row(), 2);
    EXPECT_EQ(Rows(s->screen(), 2, 6), "K001 K002 K003 K004 K005");
  }
  {
    // A handler that selects another work area: the browse goes on in its
    // own.
    Scripted s("S{DOWN}{ESC}");
    Recorder rec(s.console.get(), &db_);
    rec.reply = [this](int mode, int key) {
      if (mode == kBrowseKey && key == 'S') {
        EXPECT_TRUE(db_.Select(5).ok());
        return 1;
      }
      return mode == kBrowseKey ? 0 : 1;
    };
    BrowseSpec spec = Spec({"KOD"});
    spec.handler = rec.Handler();
    ASSERT_TRUE(db_.GoTop().ok());
    ASSERT_TRUE(Run(s, 0, 0, 6, 79, spec).ok());
    EXPECT_EQ(db_.current(), 1);
    EXPECT_EQ(Kod(), "K002");
  }
}

// The window is read around the current record only: the number of column
// evaluations follows the window, not the table.
TEST_F(BrowseTest, ReadsOnlyAroundTheWindow) {
  MakeTable(400);
  int evaluations = 0;
  data::RoutineRegistry::Global().Register("BRW_COUNT", [&](std::vector<Value>& args) {
    ++evaluations;
    return data::Result<Value>(args[0]);
  });
  Scripted s("{CTRL-PGDN}{PGUP}{UP}{CTRL-PGUP}{PGDN}{DOWN}{ESC}");
  ASSERT_TRUE(Run(s, 0, 0, 6, 79, Spec({"BRW_COUNT(KOD)"})).ok());
  EXPECT_EQ(Kod(), "K007");
  // 1 for the width, 5 for each window read (at the start, Ctrl-PgDn, PgUp,
  // Ctrl-PgUp, PgDn), 1 for each line move.
  EXPECT_EQ(evaluations, 1 + 5 * 5 + 2);
}

TEST_F(BrowseTest, FilteredAndDeletedRowsAreSkipped) {
  MakeTable(20);
  // Delete K003 and K007; hide deleted rows; show only type A (odd rows).
  for (uint32_t r : {3u, 7u}) {
    ASSERT_TRUE(db_.Goto(r).ok());
    ASSERT_TRUE(db_.RLock().ok());
    ASSERT_TRUE(db_.Delete().ok());
  }
  ASSERT_TRUE(db_.Unlock().ok());
  db_.SetDeleted(true);
  ASSERT_TRUE(db_.SetFilter("TIPUS = 'A'").ok());
  ASSERT_TRUE(db_.GoTop().ok());
  struct Case {
    const char* keys;
    const char* rows;
    const char* current;
  };
  const Case cases[] = {
      {"{ESC}", "K001 K005 K009 K011 K013", "K001"},
      {"{DOWN}{DOWN}{ESC}", "K001 K005 K009 K011 K013", "K009"},
      {"{PGDN}{ESC}", "K011 K013 K015 K017 K019", "K015"},
      {"{CTRL-PGDN}{UP}{ESC}", "K011 K013 K015 K017 K019", "K017"},
      {"{CTRL-PGDN}{PGUP}{ESC}", "K001 K005 K009 K011 K013", "K009"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ASSERT_TRUE(db_.GoTop().ok());
    Scripted s(c.keys);
    ASSERT_TRUE(Run(s, 0, 0, 6, 79, Spec({"KOD"})).ok());
    EXPECT_EQ(Rows(s->screen(), 2, 6), c.rows);
    EXPECT_EQ(Kod(), c.current);
  }
}

TEST_F(BrowseTest, RegisteredHandlerAndColumnRoutines) {
  MakeTable(6);
  // A handler by name, as the key-set handlers are called: ends on "N".
  Scripted s("{DOWN}a{DOWN}N{ESC}");
  Console* con = s.console.get();
  std::string calls;
  data::RoutineRegistry::Global().Register("BRW_KEYS", [&](std::vector<Value>& args) {
    calls += std::to_string(int(args[0].num()));
    return data::Result<Value>(
        Value::Num(args[0].num() == kBrowseKey && con->LastKey() == 'N' ? 0 : 1));
  });
  // A column through a registered routine: masks the rows of type B.
  data::RoutineRegistry::Global().Register("BRW_MASK", [this](std::vector<Value>& args) {
    std::string v = args[0].str();
    if (db_.cur().Get("TIPUS")->str() == "B") v.assign(v.size(), '\xFA');
    return data::Result<Value>(Value::Char(v));
  });
  BrowseSpec spec = Spec({"brw_mask(KOD)", "NEV"}, {"KOD", "NEV"});
  spec.handler_name = "brw_keys";
  ASSERT_TRUE(Run(s, 0, 0, 6, 79, spec).ok());
  EXPECT_EQ(calls, "004004");
  EXPECT_EQ(Kod(), "K003");
  EXPECT_EQ(s->LastKey(), 'N');
  EXPECT_EQ(Rows(s->screen(), 2, 6), "K001 \xFA\xFA\xFA\xFA K003 \xFA\xFA\xFA\xFA K005");
}

TEST_F(BrowseTest, ErrorsAreReportedNotDrawn) {
  MakeTable(8);
  data::RoutineRegistry::Global().Register("BRW_FAILS", [](std::vector<Value>& args) {
    if (data::RTrim(args[0].str()) == "K006") {
      return data::Result<Value>(data::MakeError(data::ErrorKind::kCorrupt, "bad row K006"));
    }
    return data::Result<Value>(args[0]);
  });
  data::RoutineRegistry::Global().Register(
      "BRW_SEVEN", [](std::vector<Value>&) { return data::Result<Value>(Value::Num(7)); });
  struct Case {
    const char* name;
    std::vector<std::string> columns;
    std::string handler;
    const char* keys;
    data::ErrorKind kind;
    const char* message_part;
    const char* current = nullptr;  // where the table stands after, if checked
  };
  const Case cases[] = {
      {"syntax",
       {"KOD", "NEV +"},
       "",
       "{ESC}",
       data::ErrorKind::kSyntax,
       "browse column 2 (NEV +)"},
      {"unknown function",
       {"NINCSILYEN(KOD)"},
       "",
       "{ESC}",
       data::ErrorKind::kUndefined,
       "browse column 1 (NINCSILYEN(KOD))"},
      {"a row that fails while scrolling",
       {"KOD", "BRW_FAILS(KOD)"},
       "",
       "{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{ESC}",
       data::ErrorKind::kCorrupt,
       "bad row K006"},
      // The window read after PgDn fails on K006: the table goes back to K004.
      {"a window read that fails",
       {"KOD", "BRW_FAILS(KOD)"},
       "",
       "{PGDN}{ESC}",
       data::ErrorKind::kCorrupt,
       "browse column 2 (BRW_FAILS(KOD)): bad row K006",
       "K004"},
      {"unknown handler",
       {"KOD"},
       "NINCS_ILYEN",
       "{ESC}",
       data::ErrorKind::kUndefined,
       "NINCS_ILYEN"},
      {"handler reply out of range",
       {"KOD"},
       "BRW_SEVEN",
       "{ESC}",
       data::ErrorKind::kInvalidArgument,
       "returned 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db_.GoTop().ok());
    Scripted s(c.keys);
    BrowseSpec spec = Spec(c.columns);
    spec.handler_name = c.handler;
    data::Status st = Run(s, 0, 0, 4, 79, spec);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.kind(), c.kind) << st.ToString();
    EXPECT_NE(st.error().message.find(c.message_part), std::string::npos) << st.ToString();
    if (c.current) {
      EXPECT_EQ(Kod(), c.current);
    }
  }
  // Bad windows and no table.
  Scripted s("{ESC}");
  EXPECT_EQ(Browse(*s.console, db_, 5, 0, 6, 79, Spec({"KOD"})).kind(),
            data::ErrorKind::kInvalidArgument);  // headings leave no data row
  EXPECT_EQ(Browse(*s.console, db_, 0, 0, 25, 79, Spec({"KOD"})).kind(),
            data::ErrorKind::kInvalidArgument);
  EXPECT_EQ(Browse(*s.console, db_, 0, 0, 5, 79, Spec({})).kind(),
            data::ErrorKind::kInvalidArgument);
  ASSERT_TRUE(db_.Select(2).ok());
  EXPECT_EQ(Browse(*s.console, db_, 0, 0, 5, 79, Spec({"KOD"})).kind(), data::ErrorKind::kNotFound);
}

}  // namespace
}  // namespace qnb::screen
