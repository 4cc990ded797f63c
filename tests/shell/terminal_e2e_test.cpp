// The program in a real terminal (a detached tmux session) with keys sent
// in bursts, the way a fast typist or a bar code scanner sends them: one
// send-keys for many keys. Every key must be read in order by the field
// that has it, exactly as if typed slowly. The pane's text comes back with
// capture-pane; the item work table is read with qnbdbf after the program
// ended. Skipped when tmux is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.h"
#include "support/processes.h"

namespace qnb::shell {
namespace {

using qnb::testing::BuiltPath;
using qnb::testing::DemoInstallation;
using qnb::testing::ListedRows;
using qnb::testing::RunCommand;

constexpr char kMade[] = "2026-12-12 17:00:00";

std::string Shell(const std::string& cmd) {
  std::string out;
  (void)RunCommand(cmd, &out);
  return out;
}

// A tmux server of its own, with the program in its one pane.
class Pane {
 public:
  Pane() : socket_("qnbkeys" + std::to_string(getpid())) {}
  ~Pane() { Shell(Cmd("kill-server") + " 2>/dev/null"); }

  // Starts DIR/qnb for station 1 on an 80 x 25 pane; "" when it started.
  std::string Start(const DemoInstallation& demo) {
    std::ostringstream cmd;
    cmd << "new-session -d -s qnb -x 80 -y 25 -c '" << demo.dir()
        << "' 'env -u QNB_KEYS -u QNB_SCREEN_LOG STATION=1 QNB_CLOCK=\"" << kMade << "\" "
        << demo.dir() << "/qnb; echo EXIT=$?; sleep 30' 2>&1";
    return Shell(Cmd(cmd.str()));
  }
  std::string Capture() const { return Shell(Cmd("capture-pane -p -t qnb 2>/dev/null")); }
  // One send-keys: the keys reach the program as one burst.
  void Burst(const std::string& keys) const { Shell(Cmd("send-keys -t qnb " + keys + " 2>/dev/null")); }
  // Polls the pane until it shows `text` (up to 20 s).
  bool WaitFor(const std::string& text) const { return Poll(text, true); }
  // Polls the pane until it no longer shows `text` (up to 20 s).
  bool WaitGone(const std::string& text) const { return Poll(text, false); }
  // The cursor as "column,row".
  std::string Cursor() const {
    std::string s = Shell(Cmd("display -p -t qnb '#{cursor_x},#{cursor_y}' 2>/dev/null"));
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // Ends the program (the server and its pane go).
  void Stop() const { Shell(Cmd("kill-server") + " 2>/dev/null"); }
  // Row `r` of the pane.
  std::string Row(int r) const {
    std::istringstream in(Capture());
    std::string line;
    for (int i = 0; std::getline(in, line); ++i)
      if (i == r) return line;
    return {};
  }

 private:
  bool Poll(const std::string& text, bool shown) const {
    for (int i = 0; i < 400; ++i) {
      if ((Capture().find(text) != std::string::npos) == shown) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string Cmd(const std::string& args) const {
    return "LANG=C.UTF-8 LC_ALL=C.UTF-8 tmux -u -L " + socket_ + " " + args;
  }
  std::string socket_;
};

class TerminalBursts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(demo_.ok()) << demo_.error();
  }

  void SetMem(const std::string& file, const std::string& name, const std::string& type,
              const std::string& value) {
    std::string out;
    ASSERT_EQ(RunCommand(BuiltPath("tools/qnbdbf") + " mem set '" + demo_.dir() + "/vkt/work/" +
                             file + "' " + name + " " + type + " " + value,
                         &out),
              0)
        << out;
  }

  // The rows of a table of the installation, fields split at "|". A table
  // the program still holds is read again, up to 10 s.
  std::vector<std::vector<std::string>> Rows(const std::string& table) {
    std::string out;
    const std::string cmd = BuiltPath("tools/qnbdbf") + " list '" + demo_.dir() + "/" + table + "'";
    int rc = -1;
    for (int i = 0; i < 100 && rc != 0; ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      out.clear();
      rc = RunCommand(cmd, &out);
    }
    EXPECT_EQ(rc, 0) << out;
    return ListedRows(out, 2);
  }

  // Logs in and confirms the header with its defaults, in one burst, and
  // waits for the item menu.
  void ToItemMenu() {
    ASSERT_EQ(pane_.Start(demo_), "");
    ASSERT_TRUE(pane_.WaitFor("azonosítója")) << pane_.Capture();
    pane_.Burst("0001alma Enter Enter Enter Enter Enter Enter Enter Enter Enter i");
    ASSERT_TRUE(pane_.WaitFor("Tétel adatok karbantartása")) << pane_.Capture();
  }

  DemoInstallation demo_;
  Pane pane_;
};

// The filed case: the item menu's "F", a code, ENTER through price,
// discount percent and discount amount, the quantity: all in one burst
// give the quantity and the confirmation question, the discount untouched.
TEST_F(TerminalBursts, ItemEntryInOneBurst) {
  ToItemMenu();
  pane_.Burst("F 10200001 Enter Enter Enter Enter 3 Enter");
  ASSERT_TRUE(pane_.WaitFor("Jól írta")) << pane_.Capture();
  EXPECT_NE(pane_.Row(19).find("3.00"), std::string::npos) << pane_.Capture();
  EXPECT_NE(pane_.Row(18).find("0.00"), std::string::npos) << pane_.Capture();
  EXPECT_EQ(pane_.Row(18).find("3.00"), std::string::npos) << "no discount\n" << pane_.Capture();
  // Stored with "i" (Igen): 999 x 3 payable.
  pane_.Burst("i");
  ASSERT_TRUE(pane_.WaitFor("2997.00")) << pane_.Capture();
}

// The one-off buyer after posting: name, postal code, city and street in
// one burst. The postal-code lookup that runs when the code is left takes
// none of the keys after it: they fill the city and the street.
TEST_F(TerminalBursts, OneOffBuyerInOneBurst) {
  ToItemMenu();
  pane_.Burst("F 10200001 Enter Enter Enter Enter 3 Enter i");
  ASSERT_TRUE(pane_.WaitFor("2997.00")) << pane_.Capture();
  // Posting from the header menu; the remarks left with ESC.
  pane_.Burst("Escape K");
  ASSERT_TRUE(pane_.WaitFor("M E G J E G Y Z")) << pane_.Capture();
  pane_.Burst("Escape");
  ASSERT_TRUE(pane_.WaitFor("V E V")) << pane_.Capture();
  pane_.Burst("Enter 'TESZT VEVO' Enter Enter 7622 Enter NAGYKANIZSA Enter 'FO UT 1.' Enter");
  ASSERT_TRUE(pane_.WaitFor("FO UT 1.")) << pane_.Capture();
  EXPECT_NE(pane_.Row(15).find("Cím : 7622  NAGYKANIZSA"), std::string::npos) << pane_.Capture();
  EXPECT_NE(pane_.Row(16).find("FO UT 1."), std::string::npos) << pane_.Capture();
}

// F1 shows the login help; the key that closes it is used up: ESC does not
// end the program, ENTER does not submit the login. Sent with the login
// after them in one burst, ESC and the digit after it stay two keys.
TEST_F(TerminalBursts, KeyClosingTheHelpIsUsedUp) {
  ASSERT_EQ(pane_.Start(demo_), "");
  ASSERT_TRUE(pane_.WaitFor("azonosítója")) << pane_.Capture();
  pane_.Burst("F1");
  ASSERT_TRUE(pane_.WaitFor("SÚGÓ: BELÉPÉS")) << pane_.Capture();
  pane_.Burst("Escape F1");
  ASSERT_TRUE(pane_.WaitFor("SÚGÓ: BELÉPÉS")) << pane_.Capture();
  pane_.Burst("Enter F1 Escape 0001alma Enter Enter Enter Enter Enter Enter Enter Enter Enter");
  ASSERT_TRUE(pane_.WaitFor("Jól írta")) << pane_.Capture();
  EXPECT_EQ(pane_.Capture().find("EXIT="), std::string::npos) << pane_.Capture();
  // In the article field F1, then space: the field stays empty, the cursor
  // at its start.
  pane_.Burst("i");
  ASSERT_TRUE(pane_.WaitFor("Tétel adatok karbantartása")) << pane_.Capture();
  pane_.Burst("F");
  ASSERT_TRUE(pane_.WaitFor("Tétel felvitel")) << pane_.Capture();
  const std::string field_start = pane_.Cursor();
  EXPECT_EQ(field_start, "19,14");
  pane_.Burst("F1");
  ASSERT_TRUE(pane_.WaitFor("SÚGÓ: TÉTELEK")) << pane_.Capture();
  pane_.Burst("Space");
  ASSERT_TRUE(pane_.WaitGone("SÚGÓ: TÉTELEK")) << pane_.Capture();
  EXPECT_EQ(pane_.Cursor(), field_start) << pane_.Capture();
}

// Quick sale: 20 bar codes, each followed by ENTER, in one burst give 20
// items, in the order scanned.
TEST_F(TerminalBursts, ScannerBurstInQuickSale) {
  SetMem("qnb_1.mem", "T_GY_ELAD", "L", "T");
  SetMem("qnb_dptg.mem", "PT_NEGATIV", "L", "T");
  // One 13-digit bar code for each of 20 articles.
  std::vector<std::string> codes, articles;
  std::set<std::string> seen;
  for (const auto& row : Rows("vkt/adat/vonal.dbf")) {
    if (row.size() < 3) continue;
    std::string bar = row[1], article = row[2];
    while (!bar.empty() && bar.back() == ' ') bar.pop_back();
    while (!article.empty() && article.back() == ' ') article.pop_back();
    if (bar.size() != 13 || !seen.insert(article).second) continue;
    codes.push_back(bar);
    articles.push_back(article);
    if (codes.size() == 20) break;
  }
  ASSERT_EQ(codes.size(), 20u);
  ToItemMenu();
  std::string burst = "Enter";
  for (const std::string& c : codes) burst += " " + c + " Enter";
  pane_.Burst(burst);
  // The list over the header shows the last items stored.
  ASSERT_TRUE(pane_.WaitFor(articles.back())) << pane_.Capture();
  pane_.Stop();
  std::vector<std::string> stored;
  for (const auto& row : Rows("vkt/adat/w1__t_.dbf")) {
    std::string code = row.size() > 1 ? row[1] : "";
    while (!code.empty() && code.back() == ' ') code.pop_back();
    stored.push_back(code);
  }
  EXPECT_EQ(stored, articles);
}

}  // namespace
}  // namespace qnb::shell
