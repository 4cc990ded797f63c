// Postings through the program, as real processes on a demo installation:
// the program with stand-ins of the print routines (postdriver) or with its
// own (RunProgram, printers that are files), articles of
// known figures added to the demo's tables, the tables read back field by
// field, and key scripts for a header and its items.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "data/catalog.h"
#include "data/check.h"
#include "data/dbf.h"
#include "data/engine.h"
#include "data/paths.h"
#include "data/value.h"
#include "support/e2e.h"
#include "support/held_record.h"
#include "support/installation_tables.h"
#include "support/processes.h"
#include "support/scoped_env.h"
#include "support/tables.h"
#include "support/temp_dir.h"

#include <unistd.h>

namespace qnb::shell::testing {

using data::Value;
using qnb::testing::DemoInstallation;
using qnb::testing::HeldPostingLock;
using qnb::testing::HeldRecord;
using qnb::testing::InstallationTables;
using qnb::testing::RunResult;

// The moment the installations are made and the programs run.
inline constexpr char kNow[] = "2026-12-12 17:00:00";
inline constexpr char kToday[] = "2026-12-12";
inline constexpr char kLogin[] = "0001alma{ENTER}";

using Row = std::map<std::string, Value>;

// A value as the expectations write it: text trimmed on the right, dates
// yyyy-mm-dd (empty ""), logicals T/F, numbers as numbers.
inline std::string Shown(const Value& v) {
  if (v.is_char()) return data::RTrim(v.str());
  if (v.is_logical()) return v.logical() ? "T" : "F";
  if (v.is_date()) {
    if (v.date() == data::kEmptyDate) return "";
    std::string d = data::Dtos(v.date());
    return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
  }
  if (v.is_num()) return data::AllTrim(data::FormatNumber(v.num(), 24, 4));
  return "?";
}

// Checks the fields of `row` named in `want` (numbers compared as numbers).
inline void ExpectFields(const Row& row, const std::map<std::string, std::string>& want,
                         const std::string& what) {
  for (const auto& [field, expected] : want) {
    auto it = row.find(field);
    if (it == row.end()) {
      ADD_FAILURE() << what << ": no field " << field;
      continue;
    }
    if (it->second.is_num()) {
      char* end = nullptr;
      double e = std::strtod(expected.c_str(), &end);
      EXPECT_TRUE(end && *end == '\0' && std::fabs(it->second.num() - e) < 0.00001)
          << what << " " << field << ": " << Shown(it->second) << ", want " << expected;
    } else {
      EXPECT_EQ(Shown(it->second), expected) << what << " " << field;
    }
  }
}

// A demo installation with the known articles of the posting tests and the
// program run on it through postdriver.
class PostingInstallation {
 public:
  // Known articles (code, name, class, VAT, registered price, gross price)
  // and their stock in warehouse 01 (quantity, value); V_AFA4 is 25.
  explicit PostingInstallation(int articles = 60) {
    qnb::testing::ScopedEnv clock("QNB_CLOCK", kNow);
    demo_ = std::make_unique<DemoInstallation>(
        std::vector<std::string>{"--articles", std::to_string(articles)});
    if (!demo_->ok()) return;
    Article("99900025", "PROBA ARU 25 SZAZALEK", "1", 25, 60, 100);
    Article("99900008", "PROBA NEM KESZLETEZETT", "8", 27, 0, 1270);
    Article("99900007", "PROBA SZOLGALTATAS", "7", 27, 0, 2540);
    Article("99900101", "PROBA ANYAG EGY", "1", 27, 40, 127);
    Article("99900102", "PROBA ANYAG KETTO", "1", 25, 8, 25);
    Article("99900009", "PROBA UTOLSO DARAB", "1", 27, 100, 254);
    Stock("99900025", "01", 10, 600);
    Stock("99900101", "01", 20, 800);
    Stock("99900102", "01", 100, 800);
    Stock("99900009", "01", 1, 100);
    Append("SZOLGAL", {{"ARUKOD", Value::Char("99900007")},
                       {"ARUKOD1", Value::Char("99900101")},
                       {"MENNY", Value::Num(0.5)}});
    Append("SZOLGAL", {{"ARUKOD", Value::Char("99900007")},
                       {"ARUKOD1", Value::Char("99900102")},
                       {"MENNY", Value::Num(3)}});
    SetMem("qnb.mem", "V_AFA4", "N", "25");
  }

  bool ok() const { return demo_ && demo_->ok(); }
  const std::string& dir() const { return demo_->dir(); }
  std::string Data(const std::string& file) const { return dir() + "/vkt/adat/" + file; }
  std::string Work(const std::string& file) const { return dir() + "/vkt/work/" + file; }
  std::string PrintLog() const { return dir() + "/print.log"; }

  // Runs the program (postdriver) with `keys` as station `station`.
  RunResult Run(const std::string& keys, const std::string& station = "1",
                std::map<std::string, std::string> env = {}, int timeout_ms = 60000) const {
    env["QNB_PROGRAM"] = QNB_POSTDRIVER;
    env["QNB_CLOCK"] = kNow;
    env["STATION"] = station;
    env["QNB_PRINT_LOG"] = PrintLog();
    if (!env.count("QNB_PRINT_OUT")) env["QNB_PRINT_OUT"] = "m";  // the hand-off route: no question
    return demo_->Run(keys, env, timeout_ms);
  }

  // Runs the program itself, with its own print routines, as station
  // `station`; the printers are the installation's files (Printer).
  RunResult RunProgram(const std::string& keys, const std::string& station = "1",
                       std::map<std::string, std::string> env = {}) const {
    env["QNB_CLOCK"] = kNow;
    env["STATION"] = station;
    return demo_->Run(keys, env, 60000);
  }

  // Starts the program (postdriver) with `keys` as station `station`, as a
  // process of its own that the test waits for (WaitProgram); its key
  // script, screen log ("screen") and output go into `tmp`.
  qnb::testing::Spawned Spawn(const std::string& keys, const qnb::testing::TempDir& tmp,
                              const std::string& station = "1",
                              std::map<std::string, std::string> env = {}) const {
    qnb::testing::WriteFileBytes(tmp.File("keys"), keys);
    env["QNB_PROGRAM"] = QNB_POSTDRIVER;
    env["QNB_CLOCK"] = kNow;
    env["STATION"] = station;
    env["QNB_KEYS"] = tmp.File("keys");
    env["QNB_SCREEN_LOG"] = tmp.File("screen");
    env["QNB_PRINT_LOG"] = PrintLog();
    if (!env.count("QNB_PRINT_OUT")) env["QNB_PRINT_OUT"] = "m";
    return qnb::testing::SpawnProgram({dir() + "/qnb"}, env, dir(), tmp.File("out"));
  }

  // What printer `n` (1 or 2) received: its file, "" when nothing was printed.
  std::string Printer(int n) const {
    return qnb::testing::ReadFileBytes(dir() + "/printer/lpt" + std::to_string(n) + ".prn");
  }

  // Appends a record to a shared table with its indexes kept.
  void Append(const std::string& table, const qnb::testing::FieldValues& values) {
    qnb::testing::InstallationTables t(dir());
    ASSERT_TRUE(t.Open(table).ok()) << table;
    ASSERT_NO_FATAL_FAILURE(qnb::testing::AppendRecord(t.db(), table, values));
    EXPECT_TRUE(t.Close());
  }

  void Article(const std::string& code, const std::string& name, const std::string& min_kod,
               double afa, double nyilv, double fogy) {
    Append("ARUTOR", {{"ARUKOD", Value::Char(code)},
                      {"ARUNEV", Value::Char(name)},
                      {"KKOD", Value::Char("9990000")},
                      {"MIN_KOD", Value::Char(min_kod)},
                      {"AFA_JEL", Value::Char("I")},
                      {"AFA_SZAZ", Value::Num(afa)},
                      {"NYILV_AR", Value::Num(nyilv)},
                      {"FOGY_AR", Value::Num(fogy)},
                      {"ME", Value::Char("db")},
                      {"FOKONYV", Value::Char("2611")}});
  }

  void Stock(const std::string& code, const std::string& raktar, double me, double ert) {
    Append("KESZLET", {{"ARUKOD", Value::Char(code)},
                       {"RAKTAR", Value::Char(raktar)},
                       {"KKOD", Value::Char("9990000")},
                       {"SAKT_ME", Value::Num(me)},
                       {"SAKT_ERT", Value::Num(ert)}});
  }

  // Sets a variable of a memory file of the work directory.
  void SetMem(const std::string& file, const std::string& name, const std::string& type,
              const std::string& value) const {
    std::string out;
    ASSERT_EQ(qnb::testing::RunCommand(qnb::testing::BuiltPath("tools/qnbdbf") + " mem set '" +
                                           Work(file) + "' " + name + " " + type + " '" + value +
                                           "'",
                                       &out),
              0)
        << out;
  }

  // The records of a table of the data directory (`file` without ".dbf"),
  // live ones only unless `deleted`.
  std::vector<Row> Rows(const std::string& file, bool deleted = false) const {
    std::vector<Row> out;
    auto t = data::DbfTable::Open(Data(file + ".dbf"), data::ShareMode::kShared);
    EXPECT_TRUE(t.ok()) << file;
    if (!t.ok()) return out;
    std::string rec;
    for (uint32_t r = 1; r <= (*t)->record_count(); ++r) {
      EXPECT_TRUE((*t)->ReadRecord(r, &rec).ok());
      if (!deleted && data::DbfTable::IsDeletedFlag(rec)) continue;
      Row row;
      for (size_t i = 0; i < (*t)->fields().size(); ++i) {
        auto v = (*t)->GetField(int(i), rec);
        EXPECT_TRUE(v.ok()) << file << " record " << r << " " << (*t)->fields()[i].name;
        if (v.ok()) row[(*t)->fields()[i].name] = *v;
      }
      out.push_back(row);
    }
    return out;
  }

  // The rows of `file` whose `field` (trimmed) is `value`.
  std::vector<Row> Where(const std::string& file, const std::string& field,
                         const std::string& value) const {
    std::vector<Row> out;
    for (const Row& r : Rows(file))
      if (Shown(r.at(field)) == value) out.push_back(r);
    return out;
  }

  // The stock record of an article in a warehouse (an empty row when none).
  Row StockOf(const std::string& code, const std::string& raktar = "01") const {
    for (const Row& r : Rows("keszlet"))
      if (Shown(r.at("ARUKOD")) == code && Shown(r.at("RAKTAR")) == raktar) return r;
    return {};
  }

  // The serial of a document pad.
  double Pad(const std::string& raktar, const std::string& biztip) const {
    for (const Row& r : Rows("biztomb"))
      if (Shown(r.at("RAKTAR")) == raktar && Shown(r.at("BIZTIP")) == biztip)
        return r.at("SORSZ").num();
    return -1;
  }

  // The problems `qnbdbf check` finds in a table of the catalogue and its
  // indexes (empty: clean).
  std::vector<std::string> Check(const std::string& table) const {
    const data::TableLayout* l = data::FindLayout(table);
    std::vector<std::string> ix;
    if (l)
      for (const data::IndexDef& d : l->indexes)
        ix.push_back(dir() + "/vkt/ntx/" + data::AsciiLower(d.file) + ".ntx");
    data::CheckReport report;
    data::Status s = data::CheckTableAndIndexes(Data(data::AsciiLower(table) + ".dbf"), ix, &report);
    if (!s.ok()) return {s.ToString()};
    return report.problems;
  }

  // The lines the print stand-ins wrote.
  std::vector<std::string> Printed() const {
    std::vector<std::string> out;
    std::istringstream in(qnb::testing::ReadFileBytes(PrintLog()));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  // The posting journals left in the data directory.
  std::vector<std::string> Journals() const {
    std::vector<std::string> out;
    std::string list;
    qnb::testing::RunCommand("ls '" + dir() + "/vkt/adat' | grep -i '_post.jrn$'", &list);
    std::istringstream in(list);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  std::unique_ptr<DemoInstallation> demo_;
};

// The header: movement code and warehouse as offered unless given, the
// partner, the payment mode as offered unless given; confirmed.
inline std::string Header(const std::string& partner = "0001", const std::string& mnem = "",
                          const std::string& fizmod = "") {
  return std::string(kLogin) + mnem + "{ENTER}{ENTER}" + partner + "{ENTER}" + fizmod +
         "{ENTER}{ENTER}{ENTER}{ENTER}{UNTIL Jól írta}i";
}

// A new item from the item menu: the article, the price as offered, the
// discount as offered or a percent (the amount field is then skipped), the
// quantity; confirmed.
inline std::string Item(const std::string& code, const std::string& qty,
                        const std::string& percent = "") {
  const std::string discount = percent.empty() ? "{ENTER}{ENTER}" : percent + "{ENTER}";
  return "{ENTER}" + code + "{ENTER}{ENTER}" + discount + qty + "{ENTER}i";
}

// Leaves the item menu and posts; the remarks form is left with ESC.
inline std::string Post() { return "{ESC}K{UNTIL M E G J}{ESC}"; }

// Post() for a return whose original `number` is not among the invoice
// summaries: the number typed at the question and confirmed.
inline std::string PostReturnOfUnknown(const std::string& number) {
  return "{ESC}K{UNTIL Az eredeti számla száma}" + number +
         "{ENTER}{UNTIL Mégis ez az eredeti}I{UNTIL M E G J}{ESC}";
}

// Waits up to a minute for `ready` to give true, asking every 10 ms; its
// last answer.
inline bool Eventually(const std::function<bool()>& ready) {
  for (int tries = 0; tries < 6000; ++tries) {
    if (ready()) return true;
    usleep(10000);
  }
  return ready();
}

// Waits up to a minute for a screen of the screen log `log` that `shows`
// accepts; false when none came.
inline bool AwaitScreen(const std::string& log,
                        const std::function<bool(const qnb::testing::Snapshot&)>& shows) {
  return Eventually([&] {
    for (const auto& snap : qnb::testing::ParseScreenLog(qnb::testing::ReadFileBytes(log)))
      if (shows(snap)) return true;
    return false;
  });
}

// "Könyvelés" taken: the header menu with the amount payable is logged as
// the key is read.
inline std::function<bool(const qnb::testing::Snapshot&)> TookPosting(const std::string& amount) {
  return [amount](const qnb::testing::Snapshot& s) {
    return s.Row(23).find("Kilépés") != std::string::npos && s.Shows(amount);
  };
}

inline std::string Dump(const RunResult& r) {
  std::string s = "exit " + std::to_string(r.exit_code) + "\n" + r.output;
  if (const auto* last = r.Last())
    for (const std::string& row : last->rows) s += row + "\n";
  return s;
}

// A station killed at "stock-write" while posting one 99900025, whose stock
// record another program then changes (7 left, worth 420): its completion
// finds the record neither as before nor as after the write.
inline void KillAtStockWriteAndChangeTheRecord(PostingInstallation& inst) {
  RunResult killed = inst.Run(Header() + Item("99900025", "1") + Post(), "1",
                              {{"QNB_FAULT", "stock-write"}});
  ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << Dump(killed);
  HeldRecord stock(inst.dir(), "KESZLET", "0199900025");
  ASSERT_TRUE(stock.ok());
  ASSERT_TRUE(
      stock.db()
          .ReplaceMany({{"SAKT_ME", data::Value::Num(7)}, {"SAKT_ERT", data::Value::Num(420)}})
          .ok());
  EXPECT_TRUE(stock.Release());
}

}  // namespace qnb::shell::testing
