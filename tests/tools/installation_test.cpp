// What an administrator meets first: every binary's --help, --version and
// refusal of an unknown option, and qnbdbf check-installation on a demo
// installation, sound and damaged.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/processes.h"
#include "support/temp_dir.h"
#include "version.h"

namespace qnb::tools {
namespace {

using qnb::testing::BuiltPath;
using qnb::testing::DemoInstallation;
using qnb::testing::ReadFileBytes;
using qnb::testing::RunCommand;
using qnb::testing::TempDir;
using qnb::testing::WriteFileBytes;

std::string Q(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct ProcessRun {
  int code = -1;
  std::string out;
  std::string err;
};

ProcessRun Shell(const std::string& cmd) {
  TempDir tmp;
  ProcessRun r;
  r.code = RunCommand(cmd + " 2>" + Q(tmp.File("err")) + " </dev/null", &r.out);
  r.err = ReadFileBytes(tmp.File("err"));
  return r;
}

std::string Show(const std::string& cmd, const ProcessRun& r) {
  return cmd + "\n exit " + std::to_string(r.code) + "\n stdout:\n" + r.out + " stderr:\n" + r.err;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

const std::vector<std::pair<std::string, std::string>> kBinaries = {
    {"qnb_z624", "src/shell/qnb_z624"}, {"qnbdbf", "tools/qnbdbf"}, {"qnbdemo", "tools/qnbdemo"},
    {"qnbnav", "tools/qnbnav"}};

TEST(BinaryOptions, HelpAndVersionAnswerOnStandardOutput) {
  for (const auto& [name, rel] : kBinaries) {
    const std::string bin = Q(BuiltPath(rel));
    ProcessRun help = Shell(bin + " --help");
    EXPECT_EQ(help.code, 0) << Show(name + " --help", help);
    EXPECT_EQ(help.out.rfind("usage:", 0), 0u) << Show(name + " --help", help);
    EXPECT_TRUE(Has(help.out, name)) << help.out;
    EXPECT_EQ(help.err, "");
    ProcessRun version = Shell(bin + " --version");
    EXPECT_EQ(version.code, 0) << Show(name + " --version", version);
    // The version of this very build, with the git description when the
    // sources are a checkout.
    EXPECT_EQ(version.out, name + " " + qnb::Version() + "\n");
    EXPECT_EQ(version.err, "");
  }
}

TEST(BinaryOptions, UnknownOptionsAreRefusedWithTheUsage) {
  struct Case {
    std::string name;
    std::string args;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"qnb_z624", "--colour", "unknown option --colour"},
      {"qnb_z624", "-x", "unknown option -x"},
      {"qnb_z624", "MENU1 --verbose", "unknown option --verbose"},
      {"qnbdbf", "--colour", "unknown option --colour"},
      {"qnbdbf", "-v check a.dbf", "unknown option -v"},
      {"qnbdbf", "check-installation --all", "unknown option --all"},
      {"qnbdemo", "--colour", "unknown option --colour"},
      {"qnbdemo", "-f init /tmp/x", "unknown option -f"},
      {"qnbnav", "--colour", "unknown option --colour"},
      {"qnbnav", "send --retry 3", "unknown option --retry"},
      {"qnbnav", "send --pause-ms 60001", "--pause-ms takes milliseconds, 0 to 60000: 60001"},
      {"qnbnav", "send --unlisted-wait -1", "--unlisted-wait takes seconds, 0 to 3600: -1"},
      {"qnbnav", "status -a", "unknown option -a"},
      {"qnbnav", "check --all", "unknown option --all"},
      {"qnbnav", "resend", "unknown command resend"},
  };
  for (const Case& c : cases) {
    std::string bin;
    for (const auto& [name, rel] : kBinaries)
      if (name == c.name) bin = BuiltPath(rel);
    const std::string cmd = Q(bin) + " " + c.args;
    ProcessRun r = Shell(cmd);
    EXPECT_EQ(r.code, 2) << Show(cmd, r);
    EXPECT_EQ(r.out, "") << Show(cmd, r);
    EXPECT_TRUE(Has(r.err, c.name + ": " + c.said)) << Show(cmd, r);
    EXPECT_TRUE(Has(r.err, "usage:")) << Show(cmd, r);
  }
}

// The menu system may pass arguments of its own: they are ignored, the
// program starts as without them.
TEST(BinaryOptions, TheProgramIgnoresOtherArguments) {
  DemoInstallation demo;
  ASSERT_TRUE(demo.ok()) << demo.error();
  TempDir tmp;
  WriteFileBytes(tmp.File("keys"), "0001alma{ENTER}{UNTIL Mozgásnem : 2322}{ESC}{ESC}");
  for (const std::string args : {"", "MENU1 0001"}) {
    const std::string cmd = "QNB_KEYS=" + Q(tmp.File("keys")) + " QNB_SCREEN_LOG=" +
                            Q(tmp.File("screens")) + " " + Q(demo.dir() + "/qnb") + " " + args;
    std::filesystem::remove(tmp.File("screens"));
    ProcessRun r = Shell(cmd);
    EXPECT_EQ(r.code, 0) << Show(cmd, r);
    EXPECT_TRUE(Has(ReadFileBytes(tmp.File("screens")), "{UNTIL Mozgásnem : 2322}"))
        << Show(cmd, r);
  }
}

// ---- check-installation ----

ProcessRun CheckInstallation(const std::string& envfile) {
  return Shell(Q(BuiltPath("tools/qnbdbf")) + " check-installation " + Q(envfile));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

// Overwrites `n` bytes of a file at `offset`.
void Scribble(const std::string& path, size_t offset, size_t n) {
  std::string bytes = ReadFileBytes(path);
  ASSERT_GE(bytes.size(), offset + n) << path;
  for (size_t i = 0; i < n; ++i) bytes[offset + i] = 'X';
  WriteFileBytes(path, bytes);
}

TEST(CheckInstallation, ASoundDemoHasNoProblem) {
  DemoInstallation demo;
  ASSERT_TRUE(demo.ok()) << demo.error();
  ProcessRun r = CheckInstallation(demo.dir() + "/qnb.env");
  EXPECT_EQ(r.code, 0) << Show("check-installation", r);
  ASSERT_EQ(Lines(r.out).size(), 1u) << r.out;
  // Every shared table of the catalogue and the index directory itself.
  EXPECT_TRUE(Has(r.out, "OK: 23 tables, 35 indexes, 5 memory files, the mask")) << r.out;
  EXPECT_EQ(r.err, "");  // no progress bar when stderr is no terminal
}

TEST(CheckInstallation, EachProblemIsOneLineNamingItsFile) {
  struct Case {
    std::string what;
    std::function<void(const std::string& dir)> damage;
    std::vector<std::string> named;  // each in some line of the output
  };
  const std::vector<Case> cases = {
      {"a missing table",
       [](const std::string& d) { std::filesystem::remove(d + "/vkt/adat/partner.dbf"); },
       {"table C:\\VKT\\ADAT\\PARTNER.DBF is missing"}},
      {"a missing index",
       [](const std::string& d) { std::filesystem::remove(d + "/vkt/ntx/arutor2.ntx"); },
       {"index C:\\VKT\\NTX\\ARUTOR2.NTX is missing"}},
      {"a damaged index", [](const std::string& d) { Scribble(d + "/vkt/ntx/arutor1.ntx", 1030, 16); },
       {"arutor.dbf: arutor1.ntx: "}},
      {"a damaged memory file",
       [](const std::string& d) { WriteFileBytes(d + "/vkt/work/zar.mem", "garbage"); },
       {"zar.mem"}},
      {"a missing memory file",
       [](const std::string& d) { std::filesystem::remove(d + "/vkt/work/qnb.mem"); },
       {"memory file QNB.MEM is missing"}},
      {"a short mask", [](const std::string& d) { WriteFileBytes(d + "/vkt/kodol.msk", "abc"); },
       {"QNB_KODOL: ", "kodol.msk"}},
      {"a missing print directory",
       [](const std::string& d) { std::filesystem::remove_all(d + "/vkt/prn"); },
       {"PATH_PRN: "}},
      {"a report setting the file cannot have",
       [](const std::string& d) {
         WriteFileBytes(d + "/vkt/work/qnbnav.ini", "reporting = on\npayment.2 = KP\n");
       },
       {"qnbnav.ini line 2: payment.2: \"KP\" is not one of"}},
      {"a payment mode of the dictionary without its method",
       [](const std::string& d) {
         std::string ini = ReadFileBytes(d + "/vkt/work/qnbnav.ini");
         const size_t at = ini.find("payment.6 = OTHER\r\n");
         ASSERT_NE(at, std::string::npos);
         WriteFileBytes(d + "/vkt/work/qnbnav.ini", ini.erase(at, 19));
       },
       {"qnbnav.ini: no payment.<code> for the payment modes 6"}},
  };
  for (const Case& c : cases) {
    DemoInstallation demo;
    ASSERT_TRUE(demo.ok()) << demo.error();
    c.damage(demo.dir());
    ProcessRun r = CheckInstallation(demo.dir() + "/qnb.env");
    EXPECT_EQ(r.code, 1) << c.what << "\n" << Show("check-installation", r);
    EXPECT_FALSE(Has(r.out, "OK")) << c.what << "\n" << r.out;
    EXPECT_TRUE(Has(r.err, "problem")) << c.what << "\n" << r.err;
    for (const std::string& n : c.named) EXPECT_TRUE(Has(r.out, n)) << c.what << "\n" << r.out;
  }
}

TEST(CheckInstallation, ADamagedIndexAndAMissingTableAreBothNamed) {
  DemoInstallation demo;
  ASSERT_TRUE(demo.ok()) << demo.error();
  std::filesystem::remove(demo.dir() + "/vkt/adat/partner.dbf");
  Scribble(demo.dir() + "/vkt/ntx/arutor1.ntx", 1030, 16);
  ProcessRun r = CheckInstallation(demo.dir() + "/qnb.env");
  EXPECT_EQ(r.code, 1) << Show("check-installation", r);
  bool table = false, index = false;
  for (const std::string& line : Lines(r.out)) {
    // Nothing but the two damages is reported.
    const bool t = Has(line, "PARTNER.DBF is missing"), i = Has(line, "arutor1.ntx");
    EXPECT_TRUE(t || i) << line;
    table |= t;
    index |= i;
  }
  EXPECT_TRUE(table) << r.out;
  EXPECT_TRUE(index) << r.out;
}

// The lock test's scratch files left in the demo's data and index
// directories.
std::vector<std::string> ScratchFiles(const std::string& demo) {
  std::vector<std::string> left;
  for (const char* dir : {"/vkt/adat", "/vkt/ntx"})
    for (const auto& e : std::filesystem::directory_iterator(demo + dir))
      if (Has(e.path().filename().string(), "qnb_lock_")) left.push_back(e.path().string());
  return left;
}

// A second process locks a scratch file of each directory of tables and
// indexes; this one must be refused. Run against locks that do not exclude
// (a preloaded library makes the scratch file's locks no-ops, or makes them
// fail as an unreachable lock service does) the check says so for each
// directory, and the rest of the check still runs and finds nothing. No
// case leaves a scratch file; the run ending at all shows that no second
// process kept the output open.
TEST(CheckInstallation, LocksThatDoNotExcludeAnotherProcessAreAProblem) {
  struct Case {
    std::string what;
    std::string env;
    int code;
    std::string said;  // in a line for each directory; empty: OK
    // Every line is the lock test's (a failing layer counts the calls of
    // the table checks as well, and fails one of them too).
    bool only_locks = true;
  };
  // Under AddressSanitizer the preloaded library comes before its runtime,
  // which it must be told to accept.
  const std::string shim =
      "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" LD_PRELOAD=" +
      Q(BuiltPath("tests/tools/libqnb_lock_shim.so")) + " ";
  const std::vector<Case> cases = {
      {"real locks through the preloaded library", shim, 0, ""},
      {"locks that each process keeps to itself", shim + "QNB_TEST_LOCKS=ignore", 1,
       "byte-range locks are not shared between processes here: locks another process held "
       "were granted to this one too (a record lock, the open-mode lock, the index lock)"},
      {"locks that each process keeps to itself, as a look sees them", shim + "QNB_TEST_LOCKS=ignore",
       1, "a look at the locks does not see those another process holds"},
      {"a lock service that cannot be reached", shim + "QNB_TEST_LOCKS=enolck", 1,
       "a second process cannot lock the lock test's scratch file: lock failed"},
      {"the second process's first lock fails", "QNB_FAULT_FS=lock:1:fail", 1,
       "a second process cannot lock the lock test's scratch file: lock failed", false},
      {"the scratch file cannot be made", "QNB_FAULT_FS=open:1:fail", 1,
       "cannot make a scratch file for the lock test"},
  };
  for (const Case& c : cases) {
    DemoInstallation demo;
    ASSERT_TRUE(demo.ok()) << demo.error();
    const std::string cmd = c.env + " " + Q(BuiltPath("tools/qnbdbf")) + " check-installation " +
                            Q(demo.dir() + "/qnb.env");
    ProcessRun r = Shell(cmd);
    EXPECT_EQ(r.code, c.code) << c.what << "\n" << Show(cmd, r);
    EXPECT_EQ(ScratchFiles(demo.dir()), std::vector<std::string>()) << c.what;
    if (c.said.empty()) {
      EXPECT_TRUE(Has(r.out, "OK: 23 tables, 35 indexes, 5 memory files, the mask, the locks of "
                             "2 directories\n"))
          << c.what << "\n" << Show(cmd, r);
      continue;
    }
    // The scratch file of the index directory is made by the second open.
    const bool both = c.env.find("open:1:fail") == std::string::npos;
    bool dbf = false, ntx = false;
    for (const std::string& line : Lines(r.out)) {
      EXPECT_TRUE(!c.only_locks || line.rfind("PATH_DBF: " + demo.dir() + "/vkt/adat: ", 0) == 0 ||
                  line.rfind("PATH_NTX: " + demo.dir() + "/vkt/ntx: ", 0) == 0)
          << c.what << "\n" << line;
      if (!Has(line, c.said)) continue;
      dbf |= line.rfind("PATH_DBF: ", 0) == 0;
      ntx |= line.rfind("PATH_NTX: ", 0) == 0;
    }
    EXPECT_TRUE(dbf) << c.what << "\n" << Show(cmd, r);
    EXPECT_EQ(ntx, both) << c.what << "\n" << Show(cmd, r);
    EXPECT_TRUE(Has(r.err, "problem")) << c.what << "\n" << r.err;
  }
}

TEST(CheckInstallation, AnUnreadableSettingsFileIsAFailure) {
  TempDir tmp;
  WriteFileBytes(tmp.File("bad.env"), "QNB_WORK=\\vkt\\work\nno equals sign here\n");
  struct Case {
    std::string file;
    std::string said;
  };
  for (const Case& c : {Case{tmp.File("missing.env"), "cannot read the settings file"},
                        Case{tmp.File("bad.env"), "line 2 is not KEY=VALUE"}}) {
    ProcessRun r = CheckInstallation(c.file);
    EXPECT_EQ(r.code, 2) << Show(c.file, r);
    EXPECT_TRUE(Has(r.err, c.said)) << Show(c.file, r);
  }
}

}  // namespace
}  // namespace qnb::tools
