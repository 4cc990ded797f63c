// The examples of the manual pages, run as they stand. A page marks each
// example block with the roff comment `.\" examples` before its `.nf`; the
// lines up to `.fi` that are not roff requests are a shell script. Every
// page's scripts run in order, in one scratch directory, on a fresh demo
// installation, where the places the pages name map onto the scratch
// directory: /srv/qnb (an installation) is a demo made before the first
// script, /etc/qnb/qnb.env its settings file, and /tmp/ a directory of
// the scratch. Each script must end with exit code 0.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/processes.h"
#include "support/temp_dir.h"

namespace qnb::tools {
namespace {

using qnb::testing::ReadFileBytes;
using qnb::testing::SpawnProgram;
using qnb::testing::TempDir;
using qnb::testing::WaitProgram;
using qnb::testing::WriteFileBytes;

const std::string kManDir = std::string(QNB_SOURCE_DIR) + "/man";
const std::string kBuild = QNB_BINARY_DIR;

// Logs in on the demo's site and leaves the program.
constexpr char kLeave[] = "0001alma{ENTER}{ESC}{ESC}";

struct Example {
  int line = 0;        // line of the page where the block's `.nf` stands
  std::string script;  // the commands, roff escapes resolved
};

// A line of an example block with its roff escapes resolved; false with
// `why` for an escape this reader does not know (an example must be exact).
bool Unescape(const std::string& in, std::string* out, std::string* why) {
  static const std::vector<std::pair<std::string, std::string>> kEscapes = {
      {"\\-", "-"},    {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\e", "\\"},
      {"\\(rs", "\\"}, {"\\&", ""},    {"\\ ", " "},
  };
  out->clear();
  for (size_t i = 0; i < in.size();) {
    if (in[i] != '\\') {
      *out += in[i++];
      continue;
    }
    bool known = false;
    for (const auto& [esc, text] : kEscapes) {
      if (in.compare(i, esc.size(), esc) == 0) {
        *out += text;
        i += esc.size();
        known = true;
        break;
      }
    }
    if (!known) {
      *why = "unknown escape \"" + in.substr(i, 4) + "\"";
      return false;
    }
  }
  return true;
}

// The marked example blocks of a page source. Adds a failure for a block of
// the EXAMPLES section that is not marked, and for a marker without a block.
std::vector<Example> MarkedExamples(const std::string& page, const std::string& source) {
  std::vector<Example> out;
  std::istringstream in(source);
  std::string line;
  int number = 0;
  bool in_examples = false, marked = false, in_block = false;
  Example block;
  while (std::getline(in, line)) {
    ++number;
    if (line.rfind(".SH", 0) == 0) in_examples = line == ".SH EXAMPLES";
    if (line == ".\\\" examples" || line.rfind(".\\\" examples:", 0) == 0) {
      marked = true;
      continue;
    }
    if (line == ".nf") {
      if (in_examples) {
        EXPECT_TRUE(marked) << page << ":" << number << ": example block not marked";
      }
      in_block = marked;
      marked = false;
      block = Example{number, ""};
      continue;
    }
    if (!in_block) continue;
    if (line == ".fi") {
      in_block = false;
      out.push_back(block);
      continue;
    }
    if (line.rfind(".", 0) == 0) continue;  // .RS, .RE
    std::string text, why;
    EXPECT_TRUE(Unescape(line, &text, &why)) << page << ":" << number << ": " << why;
    block.script += text + "\n";
  }
  EXPECT_FALSE(marked) << page << ": a marker without an example block after it";
  return out;
}

// `text` with every place a page names replaced by its place in `scratch`,
// in one pass (the scratch directory itself may lie under /tmp/).
std::string MapPlaces(const std::string& text, const std::string& scratch) {
  const std::vector<std::pair<std::string, std::string>> places = {
      {"/etc/qnb/qnb.env", scratch + "/srv/qnb/qnb.env"},
      {"/srv/qnb", scratch + "/srv/qnb"},
      {"/tmp/", scratch + "/tmp/"},
  };
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool hit = false;
    for (const auto& [from, to] : places) {
      if (text.compare(i, from.size(), from) == 0) {
        out += to;
        i += from.size();
        hit = true;
        break;
      }
    }
    if (!hit) out += text[i++];
  }
  return out;
}

TEST(ManExamples, MapPlacesReplacesEachPlaceOnceInOnePass) {
  EXPECT_EQ(MapPlaces("a /srv/qnb/x /etc/qnb/qnb.env /tmp/demo /usr/tmp/", "/tmp/s"),
            "a /tmp/s/srv/qnb/x /tmp/s/srv/qnb/qnb.env /tmp/s/tmp/demo /usr/tmp/s/tmp/");
}

class ManExamplesTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ManExamplesTest, EveryExampleRunsOnADemoInstallation) {
  const std::string page = GetParam();
  const std::string source = ReadFileBytes(kManDir + "/" + page);
  ASSERT_FALSE(source.empty()) << kManDir << "/" << page;
  std::vector<Example> examples = MarkedExamples(page, source);
  ASSERT_FALSE(examples.empty()) << page << " has no marked example";

  TempDir scratch;
  const std::string work = scratch.File("work");
  std::filesystem::create_directories(work);
  std::filesystem::create_directories(scratch.File("tmp"));
  std::filesystem::create_directories(scratch.File("srv"));
  const std::string leave = scratch.File("leave.keys");
  WriteFileBytes(leave, kLeave);
  WriteFileBytes(work + "/keys.txt", kLeave);  // the pages' keys.txt

  const char* path = std::getenv("PATH");
  std::map<std::string, std::string> env = {
      {"PATH", kBuild + "/tools:" + kBuild + "/src/shell:" + (path ? path : "/usr/bin:/bin")},
      {"HOME", scratch.path()},
      // The program started without a key script of the page's own leaves
      // at once after the login.
      {"QNB_KEYS", leave},
  };
  // Nothing of an installation leaks in from the test's own environment.
  const std::string clean =
      "unset STATION QNB_DRIVES QNB_WORK PATH_DBF PATH_NTX PATH_PAR PATH_PRN RAM_PATH QNB_KODOL "
      "QNB_SCREEN_LOG QNB_PROGRAM\n";

  const std::string log = scratch.File("init.log");
  auto init =
      SpawnProgram({kBuild + "/tools/qnbdemo", "init", scratch.File("srv/qnb"), "--articles", "60"},
                   env, work, log);
  ASSERT_EQ(WaitProgram(init, 120000), 0) << ReadFileBytes(log);

  for (const Example& e : examples) {
    const std::string script = clean + MapPlaces(e.script, scratch.path());
    const std::string out = scratch.File("example.log");
    auto run = SpawnProgram({"/bin/sh", "-e", "-x", "-c", script}, env, work, out);
    int code = WaitProgram(run, 300000);
    EXPECT_EQ(code, 0) << page << ":" << e.line << ":\n"
                       << e.script << "--- output:\n"
                       << ReadFileBytes(out);
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, ManExamplesTest,
                         ::testing::Values("qnbdbf.1", "qnbdemo.1", "qnb_z624.1"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name;
                           for (const char* c = info.param; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

}  // namespace
}  // namespace qnb::tools
