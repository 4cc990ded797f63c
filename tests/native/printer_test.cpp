// Printer destinations: what QNB_LPT<n> may name, the queue's readiness
// through lpstat, the hand-over to lp (stub programs first on PATH record
// what they were given), and a path destination that is sent the whole job
// again after a failure.
#include "native/printer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "native/utils.h"
#include "support/lp_stub.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace qnb::native {
namespace {

namespace fs = std::filesystem;
using qnb::testing::LpStub;
using qnb::testing::ReadFileBytes;
using qnb::testing::ScopedEnv;
using qnb::testing::TempDir;
using qnb::testing::WriteFileBytes;
using Kind = PrinterTarget::Kind;

TEST(PrinterTarget, PathsQueuesAndRefusedQueueNames) {
  struct Case {
    const char* value;
    bool ok;
    Kind kind;
    const char* name;
  };
  // "lp:" names a queue made of letters, digits, '-', '.' and '_'. A blank, ';', a non-ASCII byte,
  // a '/' or an empty name is refused. A value starting with '/' is a path and may contain blanks.
  // An empty value means no printer.
  const Case cases[] = {
      {"", true, Kind::kNone, ""},
      {"/dev/usb/lp0", true, Kind::kPath, "/dev/usb/lp0"},
      {"/srv/spool/lpt 1.prn", true, Kind::kPath, "/srv/spool/lpt 1.prn"},
      {"lp:office", true, Kind::kQueue, "office"},
      {"lp:Iroda-2.b_c", true, Kind::kQueue, "Iroda-2.b_c"},
      {"lp:", false, Kind::kNone, ""},
      {"lp:a b", false, Kind::kNone, ""},
      {"lp:x;rm -rf", false, Kind::kNone, ""},
      {"lp:ir\xA0oda", false, Kind::kNone, ""},
      {"lp:a/b", false, Kind::kNone, ""},
  };
  for (const Case& c : cases) {
    auto t = ParsePrinterTarget(c.value, "QNB_LPT2");
    ASSERT_EQ(t.ok(), c.ok) << c.value;
    if (!c.ok) {
      EXPECT_EQ(t.error().kind, data::ErrorKind::kInvalidArgument) << c.value;
      EXPECT_NE(t.error().message.find("QNB_LPT2="), std::string::npos) << t.error().message;
      continue;
    }
    EXPECT_EQ(t->kind, c.kind) << c.value;
    EXPECT_EQ(t->value, c.name) << c.value;
  }
  ScopedEnv lpt("QNB_LPT7", "lp:bad name");
  // The port number picks the variable QNB_LPT7, and the error quotes the whole setting.
  auto t = PrinterTargetOfPort(7);
  ASSERT_FALSE(t.ok());
  EXPECT_NE(t.error().message.find("QNB_LPT7=lp:bad name"), std::string::npos);
}

TEST(PrinterTarget, QueueReadyAsLpstatSays) {
  LpStub stub;
  struct Case {
    const char* out;
    int code;
    bool ready;
  };
  const Case cases[] = {
      {"printer office is idle.  enabled since Mon\n", 0, true},
      {"printer office disabled since Mon -\n\treason unknown\n", 0, false},
      {"", 1, false},
  };
  ScopedEnv lpt("QNB_LPT1", "lp:office");
  for (const Case& c : cases) {
    stub.Lpstat(c.out, c.code);
    EXPECT_EQ(QueueReady("office"), c.ready) << c.out << c.code;
    EXPECT_EQ(ISLPTX(1), c.ready) << c.out << c.code;
    // The stub writes one argument per line, so lpstat got "-p" and the queue name.
    EXPECT_EQ(stub.lpstat_args(), "-p\noffice\n");
  }
  // A refused name starts nothing.
  fs::remove(stub.dir() + "/lpstat.args");
  stub.Lpstat("printer x is idle\n", 0);
  ScopedEnv bad("QNB_LPT1", "lp:a;b");
  EXPECT_FALSE(ISLPTX(1));
  EXPECT_FALSE(fs::exists(stub.dir() + "/lpstat.args"));
}

TEST(PrinterTarget, LpstatMissingMeansNotReady) {
  TempDir empty;
  // A PATH that holds only an empty directory leaves lpstat unfindable, which counts as not ready.
  ScopedEnv path("PATH", empty.path());
  EXPECT_FALSE(QueueReady("office"));
}

// Every byte value, so that nothing on the way translates or drops one.
std::string AllBytes(size_t repeat) {
  std::string s;
  for (size_t r = 0; r < repeat; ++r)
    for (int b = 0; b < 256; ++b) s.push_back(char(b));
  return s;
}

TEST(SubmitToQueue, HandsTheBytesToOneLpWithItsArguments) {
  LpStub stub;
  const std::string job = AllBytes(3);
  // The raw flag adds "-o raw". The job bytes, including 00h, must reach lp's input unchanged.
  ASSERT_TRUE(SubmitToQueue("office", true, job).ok());
  ASSERT_TRUE(SubmitToQueue("texts", false, "plain\n").ok());
  ASSERT_EQ(stub.runs(), 2);
  EXPECT_EQ(stub.args(1), "-d\noffice\n-o\nraw\n");
  EXPECT_EQ(stub.bytes(1), job);
  EXPECT_EQ(stub.args(2), "-d\ntexts\n");
  EXPECT_EQ(stub.bytes(2), "plain\n");
}

TEST(SubmitToQueue, FailuresArePrinterErrors) {
  {
    LpStub stub;
    // The first run of lp exits with code 3, and the error message must quote that code.
    stub.FailRun(1, 3);
    data::Status s = SubmitToQueue("office", true, "x");
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().message.find("code 3"), std::string::npos) << s.ToString();
  }
  {
    // lp closes its input at once: the pipe breaks under a large job.
    LpStub stub;
    stub.Script("lp", "exec 0<&-\nexit 0\n");
    // 4 << 20 is 4194304 bytes, too much to finish writing into a pipe whose reader has closed it.
    data::Status s = SubmitToQueue("office", true, std::string(4 << 20, 'x'));
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().message.find("broken pipe"), std::string::npos) << s.ToString();
  }
  {
    TempDir empty;
    ScopedEnv path("PATH", empty.path());
    data::Status s = SubmitToQueue("office", true, "x");
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().message.find("lp cannot be started"), std::string::npos) << s.ToString();
  }
  // A refused queue name fails as an invalid argument.
  data::Status s = SubmitToQueue("a b", true, "x");
  EXPECT_EQ(s.kind(), data::ErrorKind::kInvalidArgument);
}

TEST(PrinterJob, QueueJobsGoOutWholeAtFinishAndAgainOnRetry) {
  LpStub stub;
  // Only the first lp run fails, so the second Finish is the one that succeeds.
  stub.FailRun(1, 1);
  PrinterJob job({Kind::kQueue, "office"}, "LPT1");
  ASSERT_TRUE(job.Write("\x0f\r\nfirst").ok());
  ASSERT_TRUE(job.Write("\r\nsecond").ok());
  EXPECT_EQ(stub.runs(), 0) << "nothing is handed over before the job ends";
  EXPECT_FALSE(job.Finish().ok());
  ASSERT_TRUE(job.Finish().ok());
  ASSERT_EQ(stub.runs(), 2);
  EXPECT_EQ(stub.bytes(1), "\x0f\r\nfirst\r\nsecond");
  // The retry sends the whole job again, not only what follows the failure.
  EXPECT_EQ(stub.bytes(2), "\x0f\r\nfirst\r\nsecond");
}

TEST(PrinterJob, PathJobsAppendAndAFailedOneGoesOutWholeAgain) {
  TempDir dir;
  const std::string file = dir.File("spool/lpt1.prn");
  PrinterJob job({Kind::kPath, file}, "LPT1");
  // The directory is missing: the first write fails, the bytes are kept.
  data::Status s = job.Write("AB");
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().message.find("LPT1"), std::string::npos) << s.ToString();
  fs::create_directory(dir.File("spool"));
  // The true flag marks the bytes of the failed write being sent again, so "AB" appears in the
  // file only once.
  ASSERT_TRUE(job.Write("AB", true).ok());  // the retry of the same bytes
  ASSERT_TRUE(job.Write("CD").ok());
  ASSERT_TRUE(job.Finish().ok());
  EXPECT_EQ(ReadFileBytes(file), "ABCD");
  // A second job is appended after the first.
  PrinterJob next({Kind::kPath, file}, "LPT1");
  ASSERT_TRUE(next.Write("EF").ok());
  ASSERT_TRUE(next.Finish().ok());
  // A second job on the same path is added after the first, not written over it.
  EXPECT_EQ(ReadFileBytes(file), "ABCDEF");
  // A job without a destination fails every write.
  PrinterJob none({Kind::kNone, ""}, "LPT3");
  s = none.Write("x");
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().message.find("QNB_LPT3"), std::string::npos) << s.ToString();
  // An empty job touches nothing.
  PrinterJob empty({Kind::kPath, dir.File("never.prn")}, "LPT1");
  // Finishing an empty job does not create the destination file.
  ASSERT_TRUE(empty.Finish().ok());
  EXPECT_FALSE(fs::exists(dir.File("never.prn")));
}

}  // namespace
}  // namespace qnb::native
