// Smoke test of the ncursesw backend: the screen demo runs in a detached
// tmux session (70 x 25, then 80 x 25); keys go in with send-keys and the pane's text
// comes back with capture-pane. Skipped when tmux is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

namespace qnb::screen {
namespace {

std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

class Tmux {
 public:
  Tmux() : socket_("qnbscreen" + std::to_string(getpid())) {}
  ~Tmux() { Shell(Cmd("kill-server") + " 2>/dev/null"); }
  std::string Cmd(const std::string& args) const {
    return "LANG=C.UTF-8 LC_ALL=C.UTF-8 tmux -u -L " + socket_ + " " + args;
  }
  std::string Capture() const { return Shell(Cmd("capture-pane -p -t demo 2>/dev/null")); }
  void Keys(const std::string& keys) const {
    Shell(Cmd("send-keys -t demo " + keys + " 2>/dev/null"));
  }
  // Polls the pane until it shows `text` (up to 10 s).
  bool WaitFor(const std::string& text) const {
    for (int i = 0; i < 200; ++i) {
      if (Capture().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  std::string socket_;
};

TEST(TerminalSmoke, FramesAndAccentsArriveAsUtf8) {
  if (Shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  std::string demo = std::string(QNB_BINARY_DIR) + "/tools/qnbscreen_demo";
  if (access(demo.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << demo;

  Tmux tmux;
  std::string started =
      Shell(tmux.Cmd("new-session -d -s demo -x 70 -y 25 'env -u QNB_KEYS -u QNB_SCREEN_LOG " +
                     demo + "; echo EXIT=$?; sleep 5' 2>&1"));
  ASSERT_EQ(started, "");
  // Too narrow: a notice instead of a garbled screen; a resize redraws.
  ASSERT_TRUE(tmux.WaitFor("legalább 80x25")) << tmux.Capture();
  Shell(tmux.Cmd("resize-window -t demo -x 80 -y 25"));
  ASSERT_TRUE(tmux.WaitFor("Árvíztűrő tükörfúrógép")) << tmux.Capture();
  std::string screen = tmux.Capture();
  EXPECT_NE(screen.find("╔══════"), std::string::npos) << screen;
  EXPECT_NE(screen.find("┌──────"), std::string::npos) << screen;
  EXPECT_NE(screen.find("ŐŰ őű"), std::string::npos) << screen;
  EXPECT_NE(screen.find("► ◄ ↕ ↑ ↓ ↔"), std::string::npos) << screen;
  EXPECT_NE(screen.find("░▒▓█"), std::string::npos) << screen;

  // Typed UTF-8 letters become code page 852 bytes and come back as UTF-8
  // (@! upper cases the accented letters too).
  tmux.Keys("'Kovács Ödön' Enter Enter Enter");
  ASSERT_TRUE(tmux.WaitFor("Új számla felvitele")) << tmux.Capture();
  EXPECT_NE(tmux.Capture().find("KOVÁCS ÖDÖN"), std::string::npos) << tmux.Capture();
  tmux.Keys("Down Down Enter");
  ASSERT_TRUE(tmux.WaitFor("Választás: 3")) << tmux.Capture();
  // Keys decoded to the run-time's codes.
  struct KeyCase {
    const char* tmux_key;
    int code;
  } keys[] = {
      {"F1", 28},     {"F2", -1},      {"F10", -9},   {"Home", 1},      {"End", 6},
      {"PageUp", 18}, {"PageDown", 3}, {"IC", 22},    {"DC", 7},        {"BSpace", 8},
      {"Tab", 9},     {"BTab", 271},   {"Up", 5},     {"Down", 24},     {"Left", 19},
      {"Right", 4},   {"C-Home", 29},  {"C-End", 23}, {"C-PageUp", 31}, {"C-PageDown", 30},
      {"C-Left", 26}, {"C-Right", 2},  {"M-c", 302},  {"M-d", 288},     {"C-w", 23},
      {"ő", 139},     {"Ű", 235},      {"Enter", 13}, {"M-F10", -39},
  };
  for (const auto& k : keys) {
    tmux.Keys("'" + std::string(k.tmux_key) + "'");
    std::string want = "Kód: [" + std::to_string(k.code) + "]";
    EXPECT_TRUE(tmux.WaitFor(want)) << k.tmux_key << " should give " << k.code;
    tmux.Keys("x");  // a known key in between, so equal codes show as a change
    EXPECT_TRUE(tmux.WaitFor("Kód: [120]"));
  }
  tmux.Keys("Escape");
  // The orderly end gives the terminal back and exits with 0.
  EXPECT_TRUE(tmux.WaitFor("EXIT=0")) << tmux.Capture();
}

// Home and End arrive as the codes of the run-time also when TERM names a
// terminal whose own Home and End differ from what the terminal in use sends
// (xterm named inside tmux, which sends the VT220 forms).
TEST(TerminalSmoke, HomeAndEndUnderAnotherTerminalsName) {
  if (Shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  std::string demo = std::string(QNB_BINARY_DIR) + "/tools/qnbscreen_demo";
  if (access(demo.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << demo;

  Tmux tmux;
  std::ostringstream session;
  session << "new-session -d -s demo -x 80 -y 25 'env -u QNB_KEYS -u QNB_SCREEN_LOG TERM=xterm "
          << demo << "; echo EXIT=$?; sleep 5' 2>&1";
  ASSERT_EQ(Shell(tmux.Cmd(session.str())), "");
  ASSERT_TRUE(tmux.WaitFor("Árvíztűrő tükörfúrógép")) << tmux.Capture();
  tmux.Keys("'x' Enter Enter Enter");
  ASSERT_TRUE(tmux.WaitFor("Új számla felvitele")) << tmux.Capture();
  tmux.Keys("Down Down Enter");
  ASSERT_TRUE(tmux.WaitFor("Választás: 3")) << tmux.Capture();
  for (const auto& [key, code] : {std::pair{"Home", 1}, std::pair{"End", 6}}) {
    tmux.Keys(key);
    EXPECT_TRUE(tmux.WaitFor("Kód: [" + std::to_string(code) + "]")) << key << tmux.Capture();
    tmux.Keys("x");
    EXPECT_TRUE(tmux.WaitFor("Kód: [120]"));
  }
  tmux.Keys("Escape");
  EXPECT_TRUE(tmux.WaitFor("EXIT=0")) << tmux.Capture();
}

}  // namespace
}  // namespace qnb::screen
