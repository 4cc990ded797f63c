// Several stations posting at once, as real processes on one installation:
// every invoice is one run of the program on its station, all of them on
// the same articles and document pads. Afterwards the numbers of each pad
// are unique and without gaps, every line is in FORG once, the stock of
// every warehouse and article is its start plus the sum of its movements,
// every table agrees with its indexes and no journal is left.
//
// The suite runs 4 stations x 25 invoices; the full run is
//
//   QNB_POSTING_STATIONS=8 QNB_POSTING_INVOICES=200 build/tests/shell/shell_tests --gtest_filter='PostingStations.*'
//
// And two stations selling the last unit of an article at once: one posts,
// the other is told and posts nothing, stock never below zero.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <functional>
#include <set>


#include "data/catalog.h"
#include "posting_rig.h"
#include "stock/numbering.h"
#include "support/processes.h"

namespace qnb::shell {
namespace {

using testing::Header;
using testing::Item;
using testing::PostingInstallation;
using testing::Post;
using testing::Row;
using testing::Shown;
using data::Value;
using qnb::testing::RunResult;

int EnvCount(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

// The articles every station sells: plenty of each in warehouse 01.
const char* const kArticles[] = {"99950001", "99950002", "99950003", "99950004", "99950005"};

// Invoice `i` of station `s`: two ordinary articles that differ from
// station to station and from invoice to invoice, and every third invoice
// a class-8 article (its offset document takes a second pad).
struct Invoice {
  std::string keys;
  int lines = 0;
  bool offset = false;
};
Invoice InvoiceOf(int s, int i) {
  Invoice inv;
  inv.keys = Header() + Item(kArticles[(s + i) % 5], std::to_string(1 + i % 3)) +
             Item(kArticles[(s + i + 2) % 5], "1");
  inv.lines = 2;
  if (i % 3 == 0) {
    inv.keys += Item("99900008", "1");
    inv.lines += 2;  // the line and its offset
    inv.offset = true;
  }
  inv.keys += Post();
  return inv;
}

TEST(PostingStations, ManyStationsPostOnSharedArticlesAndPads) {
  const int stations = EnvCount("QNB_POSTING_STATIONS", 4);
  const int invoices = EnvCount("QNB_POSTING_INVOICES", 25);
  PostingInstallation inst;
  ASSERT_TRUE(inst.ok());
  for (const char* code : kArticles) {
    inst.Article(code, std::string("KOZOS ARU ") + code, "1", 27, 100, 254);
    inst.Stock(code, "01", 1000000, 100000000);
  }
  // Stock at the start.
  std::map<std::string, double> start;
  for (const Row& r : inst.Rows("keszlet"))
    start[Shown(r.at("RAKTAR")) + "/" + Shown(r.at("ARUKOD"))] = r.at("SAKT_ME").num();
  const double first_invoice = inst.Pad("01", "03"), first_offset = inst.Pad("01", "09");

  std::vector<int> codes = qnb::testing::RunInChildren(stations, [&](int s) {
    for (int i = 0; i < invoices; ++i) {
      RunResult r = inst.Run(InvoiceOf(s, i).keys, std::to_string(s + 1), {}, 120000);
      if (r.exit_code != 1) {
        std::fprintf(stderr, "station %d invoice %d: %s\n", s + 1, i, testing::Dump(r).c_str());
        return 10;
      }
    }
    return 0;
  });
  for (int s = 0; s < stations; ++s) EXPECT_EQ(codes[size_t(s)], 0) << "station " << s + 1;

  int expected_lines = 0, expected_offsets = 0;
  for (int s = 0; s < stations; ++s)
    for (int i = 0; i < invoices; ++i) {
      expected_lines += InvoiceOf(s, i).lines;
      expected_offsets += InvoiceOf(s, i).offset ? 1 : 0;
    }
  const int total = stations * invoices;

  // Numbers unique and gap-free per pad.
  std::set<std::string> invoice_numbers, offset_numbers;
  for (const Row& r : inst.Rows("szlaf")) invoice_numbers.insert(Shown(r.at("BIZ_SZAM")));
  EXPECT_EQ(int(inst.Rows("szlaf").size()), total);
  EXPECT_EQ(int(invoice_numbers.size()), total) << "an invoice number used twice";
  std::set<std::string> want_invoices, want_offsets;
  for (int n = 1; n <= total; ++n)
    want_invoices.insert(stock::DocumentNumber("03", first_invoice + n));
  for (int n = 1; n <= expected_offsets; ++n)
    want_offsets.insert(stock::DocumentNumber("09", first_offset + n));
  EXPECT_EQ(invoice_numbers, want_invoices) << "invoice numbers with a gap";
  // Every line once.
  const std::vector<Row> forg = inst.Rows("forg");
  EXPECT_EQ(int(forg.size()), expected_lines);
  std::map<std::string, int> keys;
  std::map<std::string, double> moved;
  for (const Row& r : forg) {
    ++keys[Shown(r.at("BIZ_SZAM")) + "/" + Shown(r.at("MNEM")) + "/" + Shown(r.at("BIZ_TET"))];
    moved[Shown(r.at("RAKTAR")) + "/" + Shown(r.at("ARUKOD"))] += r.at("MENNY").num();
    if (Shown(r.at("MNEM")) == "6801") offset_numbers.insert(Shown(r.at("BIZ_SZAM")));
  }
  int twice = 0;
  for (const auto& [key, n] : keys) twice += n - 1;
  EXPECT_EQ(twice, 0) << "lines in FORG twice";
  EXPECT_EQ(offset_numbers, want_offsets) << "offset numbers not unique and gap-free";
  EXPECT_EQ(inst.Pad("01", "03"), first_invoice + total);
  EXPECT_EQ(inst.Pad("01", "09"), first_offset + expected_offsets);
  // Stock = start + movements.
  int wrong = 0;
  for (const Row& r : inst.Rows("keszlet")) {
    const std::string key = Shown(r.at("RAKTAR")) + "/" + Shown(r.at("ARUKOD"));
    const double want = start[key] + moved[key];
    if (std::fabs(r.at("SAKT_ME").num() - want) > 0.0005) {
      ++wrong;
      ADD_FAILURE() << key << ": stock " << r.at("SAKT_ME").num() << ", start " << start[key]
                    << " + movements " << moved[key];
    }
  }
  // Every table with its indexes.
  for (const data::TableLayout& l : data::Catalog()) {
    if (!l.shared || l.name == data::kIndexDirectoryName) continue;
    EXPECT_TRUE(inst.Check(l.name).empty()) << l.name << ": " << inst.Check(l.name).front();
  }
  EXPECT_TRUE(inst.Journals().empty());
  std::printf(
      "%d stations x %d invoices: %d invoices, %d FORG lines, numbers %s .. %s; lines twice %d, "
      "stock records off %d\n",
      stations, invoices, int(inst.Rows("szlaf").size()), int(forg.size()),
      invoice_numbers.empty() ? "-" : invoice_numbers.begin()->c_str(),
      invoice_numbers.empty() ? "-" : invoice_numbers.rbegin()->c_str(), twice, wrong);
}

// Two stations sell the last unit at once, the race of the stock check at
// item entry. This process holds the posting lock (KONYVEL "03") until both
// stations took "Könyvelés" with the item entered against stock 1, and the
// article's stock record until both began their postings (their journals
// are there): then both wait to lock the stock record, and the check under
// that lock decides. One posts; the other is told, naming the article and
// the stock left, and posts nothing; stock is never below zero.
//
// Both run one script: the refused one finds " ... Kérem az ENTER-t
// megnyomni !" of the refusal, closes it and leaves; the one that posts
// meets the remarks form there instead and stops (98) with its posting
// complete but not printed, which its next start prints.
TEST(PostingStations, TheLastUnitIsSoldOnce) {
  PostingInstallation inst;
  ASSERT_TRUE(inst.ok());
  testing::HeldPostingLock posting_lock(inst.dir());
  ASSERT_TRUE(posting_lock.ok());
  testing::HeldRecord stock(inst.dir(), "KESZLET", "0199900009");
  ASSERT_TRUE(stock.ok());

  qnb::testing::TempDir tmp[2];
  std::vector<qnb::testing::Spawned> runs;
  for (int s = 1; s <= 2; ++s)
    runs.push_back(inst.Spawn(Header() + Item("99900009", "1") +
                                  "{ESC}K{UNTIL Kérem az ENTER}{ENTER}{ESC}{ESC}",
                              tmp[s - 1], std::to_string(s)));
  EXPECT_TRUE(testing::AwaitScreen(tmp[0].File("screen"), testing::TookPosting("254.00")) &&
              testing::AwaitScreen(tmp[1].File("screen"), testing::TookPosting("254.00")))
      << "the stations never took \"Könyvelés\"";
  ASSERT_TRUE(posting_lock.Release());
  EXPECT_TRUE(testing::Eventually([&] { return inst.Journals().size() == 2; }))
      << "the two postings never both began";
  ASSERT_TRUE(stock.Release());

  std::vector<int> codes;
  std::vector<std::string> screens;
  for (int s = 1; s <= 2; ++s) {
    codes.push_back(qnb::testing::WaitProgram(runs[size_t(s - 1)], 120000));
    screens.push_back(qnb::testing::ReadFileBytes(tmp[s - 1].File("screen")));
  }
  const int posted = codes[0] == 98 ? 0 : 1, refused = 1 - posted;
  EXPECT_EQ(codes[size_t(posted)], 98);
  EXPECT_EQ(codes[size_t(refused)], 0);
  EXPECT_NE(screens[size_t(refused)].find("Ennyi készlet már nincs : 99900009 (raktár 01)"),
            std::string::npos)
      << screens[size_t(refused)];
  EXPECT_NE(screens[size_t(refused)].find("Készleten : 0, a számlán : 1"), std::string::npos);
  EXPECT_NE(screens[size_t(posted)].find("M E G J"), std::string::npos);
  // The one that posted is printed at its next start.
  RunResult again = inst.Run(std::string(testing::kLogin) + "{ENTER}{ESC}{ESC}",
                             std::to_string(posted + 1));
  EXPECT_EQ(again.exit_code, 0) << testing::Dump(again);
  EXPECT_NE(again.FirstShowing("könyvelése befejeződött"), nullptr) << testing::Dump(again);

  testing::ExpectFields(inst.StockOf("99900009"), {{"SAKT_ME", "0"}, {"SAKT_ERT", "0"}},
                        "last unit");
  EXPECT_EQ(inst.Where("forg", "ARUKOD", "99900009").size(), 1u);
  EXPECT_EQ(inst.Rows("szlaf").size(), 1u);
  EXPECT_EQ(inst.Pad("01", "03"), 42) << "the refused posting took no number";
  EXPECT_TRUE(inst.Journals().empty());
}

// An article gone from ARUTOR after its item was entered (its code changed
// by another station while this one waited for the posting lock): the
// movement lines refuse it, and the whole invoice is refused before
// anything shared is written; the program ends with 0 for the invoice to
// be entered again.
TEST(PostingRefusal, AnArticleGoneBeforePostingRefusesTheWholeInvoice) {
  PostingInstallation inst;
  ASSERT_TRUE(inst.ok());
  testing::HeldPostingLock posting_lock(inst.dir());
  ASSERT_TRUE(posting_lock.ok());

  qnb::testing::TempDir tmp;
  qnb::testing::Spawned run = inst.Spawn(Header() + Item("99900025", "1") +
                                             "{ESC}K{UNTIL Hibás tétel}{ENTER}"
                                             "{UNTIL HIBÁS TÉTELEK}{ENTER}",
                                         tmp, "1", {{"QNB_PRINT_OUT", "n"}});
  EXPECT_TRUE(testing::AwaitScreen(tmp.File("screen"), testing::TookPosting("100.00")))
      << "the station never took \"Könyvelés\"";
  testing::HeldRecord article(inst.dir(), "ARUTOR", "99900025");
  ASSERT_TRUE(article.ok());
  ASSERT_TRUE(article.db().Replace("ARUKOD", Value::Char("99900026")).ok());
  ASSERT_TRUE(article.Release());
  ASSERT_TRUE(posting_lock.Release());

  const int code = qnb::testing::WaitProgram(run, 120000);
  const std::string screens = qnb::testing::ReadFileBytes(tmp.File("screen"));
  EXPECT_EQ(code, 0) << screens;
  EXPECT_NE(screens.find("Hibás tétel, számláról törölve : 99900025"), std::string::npos)
      << screens;
  EXPECT_NE(screens.find("HIBÁS TÉTELEK MIATT KÉREM"), std::string::npos) << screens;
  EXPECT_TRUE(inst.Rows("forg").empty());
  EXPECT_TRUE(inst.Rows("szlaf").empty());
  testing::ExpectFields(inst.StockOf("99900025"), {{"SAKT_ME", "10"}, {"SAKT_ERT", "600"}},
                        "stock untouched");
  EXPECT_EQ(inst.Pad("01", "03"), 41) << "no number taken";
  EXPECT_TRUE(inst.Journals().empty());
  EXPECT_TRUE(inst.Printed().empty());
}

}  // namespace
}  // namespace qnb::shell

namespace qnb::shell {
namespace {

// A stock record that another station keeps locked while this one posts:
// the records of the lines before it are let go before the operator is
// asked, so other stations selling those articles go on meanwhile; after
// ENTER the posting takes them all again and goes through.
TEST(PostingStations, TheBusyMessageIsShownWithNoStockRecordHeld) {
  PostingInstallation inst;
  ASSERT_TRUE(inst.ok());
  // The record of the second line (after the first in warehouse and
  // article order) is another station's.
  testing::HeldRecord held(inst.dir(), "KESZLET", "0199900101");
  ASSERT_TRUE(held.ok());
  ASSERT_TRUE(held.db().Seek(Value::Char("0199900025")).ok());
  ASSERT_TRUE(held.db().cur().found());
  const uint32_t first = held.db().cur().recno();

  qnb::testing::TempDir tmp;
  qnb::testing::Spawned station =
      inst.Spawn(Header() + Item("99900025", "1") + Item("99900101", "1") +
                     "{ESC}K{UNTIL Foglalt a készlet-rekord}{WAIT 3000}{ENTER}{UNTIL M E G J}{ESC}",
                 tmp);
  ASSERT_TRUE(testing::AwaitScreen(tmp.File("screen"), [](const qnb::testing::Snapshot& s) {
    return s.Shows("Foglalt a készlet-rekord");
  })) << qnb::testing::ReadFileBytes(tmp.File("screen"));
  // While the message waits (three seconds before its ENTER), the first
  // line's record is free.
  auto elsewhere = held.db().cur().table()->RecordLockedElsewhere(first);
  ASSERT_TRUE(elsewhere.ok());
  EXPECT_FALSE(*elsewhere) << "the record of the first line is held through the message";
  ASSERT_TRUE(held.Release());
  EXPECT_EQ(qnb::testing::WaitProgram(station, 120000), 1)
      << qnb::testing::ReadFileBytes(tmp.File("screen"));
  testing::ExpectFields(inst.StockOf("99900025"), {{"SAKT_ME", "9"}}, "first line");
  testing::ExpectFields(inst.StockOf("99900101"), {{"SAKT_ME", "19"}}, "second line");
  EXPECT_TRUE(inst.Journals().empty());
}

}  // namespace
}  // namespace qnb::shell
