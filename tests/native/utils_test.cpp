/*
 * Tests utility routines both as C++ functions and through a registry filled by
 * RegisterNativeRoutines. Covered are upper-casing of code page 852 text, overwriting inside a
 * string, line-by-line file reading, printer-port readiness, drive and directory changes, the
 * signal sound settings, and a search through names in a DBF table. The Routines helper makes any
 * registry error fail the test. Fixtures build DOS drives under temporary directories and put the
 * working directory back afterwards; ScopedEnv restores the printer-port variables. Many tests
 * also check how the registry form answers wrong argument types.
 */
#include "native/utils.h"
#include "native/sound.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "data/codepage.h"
#include "data/dbf.h"
#include "screen/clock.h"
#include "support/cp852.h"
#include "support/real_path.h"
#include "support/temp_dir.h"
#include "support/scoped_env.h"

namespace qnb::native {
namespace {

namespace fs = std::filesystem;
using data::Value;
using qnb::testing::Cp;
using qnb::testing::RealOf;
using qnb::testing::TempDir;
using qnb::testing::WriteFileBytes;

// Calls a routine of a registry filled by RegisterNativeRoutines.
class Routines {
 public:
  Routines() { RegisterNativeRoutines(registry_); }
  // An error result fails the current test through EXPECT_TRUE and yields a default Value, so the
  // caller's following checks still run.
  Value Call(std::string_view name, std::vector<Value> args) {
    auto r = registry_.Call(name, args);
    EXPECT_TRUE(r.ok()) << name << ": " << r.status().ToString();
    return r.ok() ? *r : Value();
  }
  const data::RoutineRegistry& registry() const { return registry_; }

 private:
  data::RoutineRegistry registry_;
};

using ::qnb::testing::ScopedEnv;

// The list covers each routine this file reaches through the registry.
TEST(NativeRoutines, AllAreRegisteredUnderTheirNames) {
  Routines r;
  for (const char* name :
       {"HUPPER", "IMID", "FIO_LINE", "GETSTATION", "GETSTATIOC", "ISLPTX", "CD", "SIP", "CCC_KER"})
    EXPECT_NE(r.registry().Find(name), nullptr) << name;
}

// ---- HUPPER ---------------------------------------------------------------

TEST(HUPPER, TurnsExactlyTheAlphabetsLowerCaseLetters) {
  EXPECT_EQ(HUPPER(Cp("árvíztűrő tükörfúrógép")), Cp("ÁRVÍZTűRő TÜKÖRFÚRÓGÉP"));
  EXPECT_EQ(HUPPER(Cp("aábcdeéfghiíjklmnoóöpqrstuúüvwxyz")),
            Cp("AÁBCDEÉFGHIÍJKLMNOÓÖPQRSTUÚÜVWXYZ"));

  // Every byte: only the 33 lower-case letters change.
  std::string lower = Cp("aábcdeéfghiíjklmnoóöpqrstuúüvwxyz");
  std::string upper = Cp("AÁBCDEÉFGHIÍJKLMNOÓÖPQRSTUÚÜVWXYZ");
  // For each single byte, the expected result is the letter at the same index in upper, or else
  // the byte unchanged. The two strings must line up letter for letter for this to hold.
  for (int b = 0; b < 256; ++b) {
    std::string in(1, char(b));
    size_t at = lower.find(char(b));
    std::string want = at == std::string::npos ? in : std::string(1, upper[at]);
    EXPECT_EQ(HUPPER(in), want) << "byte " << b;
  }

  Routines r;
  EXPECT_EQ(r.Call("HUPPER", {Value::Char("abc")}).str(), "ABC");
  // A non-string argument gives an undefined value, not an error; an error would already fail
  // inside Call.
  EXPECT_TRUE(r.Call("HUPPER", {Value::Num(1)}).is_undef());
}

// ---- IMID -----------------------------------------------------------------

TEST(IMID, OverwritesInsideTheTextInEitherArgumentOrder) {
  // The positions count from 0: start 1 overwrites "LM", giving "KxyNO". A negative start acts as
  // 0 and 1.9 as 1. Text running past the end is cut ("xyz" at 4 gives "KLMNx"), and a start at or
  // past the length leaves the string unchanged. Every argument shape that is not one string plus
  // a number and a string, in either order, yields the string "IMID ?" rather than an error.
  struct Case {
    std::vector<Value> args;
    std::string want;
  };
  auto C = [](const char* s) { return Value::Char(s); };
  auto N = [](double v) { return Value::Num(v); };
  const Case cases[] = {
      {{C("KLMNO"), N(1), C("xy")}, "KxyNO"},
      {{C("KLMNO"), C("xy"), N(1)}, "KxyNO"},
      {{C("KLMNO"), N(0), C("xy")}, "xyMNO"},
      {{C("KLMNO"), N(-3), C("xy")}, "xyMNO"},
      {{C("KLMNO"), N(1.9), C("xy")}, "KxyNO"},
      {{C("KLMNO"), N(4), C("xyz")}, "KLMNx"},
      {{C("KLMNO"), N(5), C("xy")}, "KLMNO"},
      {{C("KLMNO"), N(99), C("xy")}, "KLMNO"},
      {{C("KLMNO"), N(2), C("")}, "KLMNO"},
      {{C(""), N(0), C("xy")}, ""},
      {{C("KLMNO"), N(1)}, "IMID ?"},
      {{C("KLMNO"), N(1), N(2)}, "IMID ?"},
      {{N(1), N(2), C("xy")}, "IMID ?"},
      {{C("KLMNO"), C("xy"), C("z")}, "IMID ?"},
      {{}, "IMID ?"},
  };
  Routines r;
  for (const Case& c : cases) {
    std::string shown;
    for (const Value& v : c.args) shown += v.DebugString() + " ";
    EXPECT_EQ(r.Call("IMID", c.args).str(), c.want) << "IMID(" << shown << ")";
  }
}

// ---- FIO_LINE -------------------------------------------------------------

TEST(LineReader, SplitsExpandsAndFlagsTheEnd) {
  using Lines = std::vector<std::pair<std::string, bool>>;  // line, end flag after it
  // 129 is the longest line returned whole; the cases below show a 130th character starting the
  // next line.
  const std::string l129(129, 'a');
  struct Case {
    const char* name;
    std::string bytes;
    Lines want;
  };
  // Each pair is a line and r.eof() read right after it. A file ending in LF yields a last empty
  // line with the flag set, while a last line without LF carries the flag itself. Tabs pad to the
  // next multiple of 8 among the kept characters: "ab\tc" gives ab plus 6 blanks, and a tab at 128
  // adds one blank, stopping at 129.
  const Case cases[] = {
      {"lines ending in LF", "a\nb\n", {{"a", false}, {"b", false}, {"", true}}},
      {"CR LF, last line without LF", "a\r\nb", {{"a", false}, {"b", true}}},
      {"CR inside a line is dropped", "a\rb\n", {{"ab", false}, {"", true}}},
      {"empty file", "", {{"", true}}},
      {"empty lines", "\n\n", {{"", false}, {"", false}, {"", true}}},
      {"tabs to multiples of 8",
       "\tx\nab\tc\n12345678\ty\n",
       {{"        x", false}, {"ab      c", false}, {"12345678        y", false}, {"", true}}},
      {"tab after a CR counts the kept characters",
       "ab\r\tc\n",
       {{"ab      c", false}, {"", true}}},
      {"129 characters with LF", l129 + "\nz\n", {{l129, false}, {"z", false}, {"", true}}},
      {"129 characters with CR LF", l129 + "\r\nz", {{l129, false}, {"z", true}}},
      {"129 characters, no line end", l129, {{l129, true}}},
      {"130 characters go on in the next line",
       l129 + "b\nz\n",
       {{l129, false}, {"b", false}, {"z", false}, {"", true}}},
      {"a tab stops at 129",
       std::string(128, 'a') + "\tyz\n",
       {{std::string(128, 'a') + " ", false}, {"yz", false}, {"", true}}},
      {"byte 26 ends the file",
       "a\n\x1a"
       "b\n",
       {{"a", false}, {"", true}}},
      {"code page 852 bytes pass", Cp("árvíz\n"), {{Cp("árvíz"), false}, {"", true}}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::string path = dir.File("lines.txt");
    WriteFileBytes(path, c.bytes);
    LineReader r;
    ASSERT_TRUE(r.Open(path)) << c.name;
    EXPECT_FALSE(r.eof()) << c.name;
    Lines got;
    // Exactly as many lines are read as expected, so the flag on the last one decides whether the
    // reader ended at the right place.
    for (size_t i = 0; i < c.want.size(); ++i) {
      std::string line = r.Next();
      got.emplace_back(line, r.eof());
    }
    EXPECT_EQ(got, c.want) << c.name;
    // After Close the reader reports the end and hands back empty lines.
    r.Close();
    EXPECT_TRUE(r.eof()) << c.name;
    EXPECT_EQ(r.Next(), "") << c.name;
  }
}

// Code 1 opens a file, 0 asks whether the end is reached, 2 returns the next line, and 3 answers
// undefined. As with LineReader, the end shows true right after the last line because it has no
// LF.
TEST(FIO_LINE, CodesOpenReadTestAndClose) {
  TempDir dir;
  WriteFileBytes(dir.File("set.txt"), "C X=1\nN Y=2");
  Routines r;
  // The program-wide DosPaths maps drive C to "/" unless QNB_DRIVES says otherwise.
  std::string name = RealOf(dir.path()) + "/SET.TXT";  // found without regard to case
  // The file was written as set.txt but is opened as SET.TXT.
  ASSERT_TRUE(r.Call("FIO_LINE", {Value::Num(1), Value::Char(name)}).logical());
  EXPECT_FALSE(r.Call("FIO_LINE", {Value::Num(0)}).logical());
  EXPECT_EQ(r.Call("FIO_LINE", {Value::Num(2)}).str(), "C X=1");
  EXPECT_FALSE(r.Call("FIO_LINE", {Value::Num(0)}).logical());
  EXPECT_EQ(r.Call("FIO_LINE", {Value::Num(2)}).str(), "N Y=2");
  EXPECT_TRUE(r.Call("FIO_LINE", {Value::Num(0)}).logical());
  EXPECT_TRUE(r.Call("FIO_LINE", {Value::Num(3)}).is_undef());

  // A file that is not there: false, and the other codes end a read loop.
  EXPECT_FALSE(r.Call("FIO_LINE", {Value::Num(1), Value::Char(name + ".missing")}).logical());
  EXPECT_TRUE(r.Call("FIO_LINE", {Value::Num(0)}).logical());
  EXPECT_EQ(r.Call("FIO_LINE", {Value::Num(2)}).str(), "");
  // Code 1 without a name answers false.
  EXPECT_FALSE(r.Call("FIO_LINE", {Value::Num(1)}).logical());
  // A string code answers undefined rather than failing.
  EXPECT_TRUE(r.Call("FIO_LINE", {Value::Char("1")}).is_undef());
}

// ---- ISLPTX ---------------------------------------------------------------

TEST(ISLPTX, ReadyWhenThePortsDestinationIsWritable) {
  TempDir dir;
  WriteFileBytes(dir.File("lpt.out"), "");
  fs::create_directory(dir.File("adir"));
  struct Case {
    const char* name;
    std::optional<std::string> lpt2;
    bool ready;
  };
  // QNB_LPT2 names the destination of port 2. It is ready when the destination is a writable file,
  // a new file in a writable directory, or a writable device. A missing directory, a directory
  // itself, an empty value or no variable at all is not ready.
  const Case cases[] = {
      {"existing writable file", dir.File("lpt.out"), true},
      {"new file in a writable directory", dir.File("new.out"), true},
      {"writable device", std::string("/dev/null"), true},
      {"file in a missing directory", dir.File("nodir/lpt.out"), false},
      {"a directory", dir.File("adir"), false},
      {"empty", std::string(), false},
      {"unset", std::nullopt, false},
  };
  // Port 1 points into a missing directory, so it is never ready; the call without arguments
  // checks that port.
  ScopedEnv lpt1("QNB_LPT1", dir.File("nodir/lpt1.out"));
  Routines r;
  for (const Case& c : cases) {
    ScopedEnv lpt2("QNB_LPT2", c.lpt2);
    EXPECT_EQ(ISLPTX(2), c.ready) << c.name;
    EXPECT_EQ(r.Call("ISLPTX", {Value::Num(2)}).logical(), c.ready) << c.name;
    EXPECT_FALSE(r.Call("ISLPTX", {}).logical()) << c.name << ": port 1 is not ready";
  }
  if (geteuid() != 0) {  // root may write a read-only file
    WriteFileBytes(dir.File("ro.out"), "");
    fs::permissions(dir.File("ro.out"), fs::perms::owner_read);
    ScopedEnv lpt2("QNB_LPT2", dir.File("ro.out"));
    EXPECT_FALSE(ISLPTX(2));
  }
  // A string port number answers false.
  EXPECT_FALSE(r.Call("ISLPTX", {Value::Char("2")}).logical());

  // The print-destination layer can take the question over.
  SetLptReadyCheck([](int port) { return port == 3; });
  EXPECT_TRUE(ISLPTX(3));
  EXPECT_FALSE(ISLPTX(2));
  SetLptReadyCheck({});
  EXPECT_FALSE(ISLPTX(3));
}

// ---- CD -------------------------------------------------------------------

// Drives C and D in a temporary directory; the process directory is put back
// afterwards.
class CdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    root_ = RealOf(tmp_.path());
    fs::create_directories(root_ + "/c/vkt/adat");
    fs::create_directories(root_ + "/d/data");
    ASSERT_TRUE(paths_.Configure("C=" + root_ + "/c;D=" + root_ + "/d").ok());
  }
  void TearDown() override { fs::current_path(saved_); }

  TempDir tmp_;
  std::string root_;
  fs::path saved_;
  data::DosPaths paths_;
};

TEST_F(CdTest, ChangesDriveAndDirectory) {
  struct Step {
    std::string path;
    bool ok;
    std::string dir_after;
  };
  const Step steps[] = {
      {"\\vkt\\adat", true, "C:\\vkt\\adat"},
      {"c:\\", true, "C:\\"},
      {"vkt", true, "C:\\vkt"},
      {"C:\\", true, "C:\\"},
      {"d:", true, "D:\\"},
      {"data", true, "D:\\data"},
      {"c:", true, "C:\\"},      // drive C in its own directory
      {"D:", true, "D:\\data"},  // drive D kept its directory
      {"", true, "D:\\data"},
      {"\\missing", false, "D:\\data"},
      {"c:\\missing", false, "C:\\"},  // the drive was selected before the change failed
      {"x:\\", false, "C:\\"},         // no drive X
  };
  for (const Step& s : steps) {
    EXPECT_EQ(CD(s.path, paths_), s.ok) << "CD " << s.path;
    EXPECT_EQ(CD(paths_), s.dir_after) << "after CD " << s.path;
  }
  // The process directory follows the last successful step, drive C at its root.
  EXPECT_EQ(RealOf(fs::current_path()), root_ + "/c");
}

TEST_F(CdTest, CurrentDirectoryIsCutTo64Characters) {
  // "C:\" plus 40 + 1 + 40 characters makes 84, so the expected string is its first 64.
  std::string deep = std::string(40, 'x') + "/" + std::string(40, 'y');
  fs::create_directories(root_ + "/c/" + deep);
  ASSERT_TRUE(CD("\\" + std::string(40, 'x') + "\\" + std::string(40, 'y'), paths_));
  EXPECT_EQ(CD(paths_),
            ("C:\\" + std::string(40, 'x') + "\\" + std::string(40, 'y')).substr(0, 64));
}

// ---- SIP ------------------------------------------------------------------

TEST(Signal, RingsOrStaysSilentForTheStoredLength) {
  struct Case {
    const char* name;
    double frequency, ticks;
    int bells;
    // The first wait runs to the next tick boundary and so adds less than one tick, which is why
    // elapsed time must lie in (min_ticks, min_ticks + 1].
    double min_ticks;  // after the wait for the next tick (at most one tick)
  };
  // Frequencies below 20 ring no bell and wait 8 ticks, whether 2 or 5 were asked for. From 20 up
  // the bell rings once and the wait is the given tick count.
  const Case cases[] = {
      {"default 10000 Hz, 1 tick", 10000, 1, 1, 1},
      {"0 Hz, 5 ticks: silent for 8 ticks", 0, 5, 0, 8},
      {"19 Hz is silent", 19, 2, 0, 8},
      {"20 Hz, 3 ticks", 20, 3, 1, 3},
  };
  for (const Case& c : cases) {
    screen::FakeClock clock;
    // The clock starts between ticks, so the wait up to the next tick is really exercised.
    clock.Sleep(0.0123);  // off a tick boundary
    int bells = 0;
    double before = clock.Now();
    SoundTone([&] { ++bells; }, clock, c.frequency, c.ticks);
    double ticks = (clock.Now() - before) / kTickSeconds;
    EXPECT_EQ(bells, c.bells) << c.name;
    EXPECT_GT(ticks, c.min_ticks) << c.name;
    EXPECT_LE(ticks, c.min_ticks + 1 + 1e-9) << c.name;
  }
}

TEST(SIP, TwoNumbersOnlyChangeTheProgramSettings) {
  Routines r;
  // Signal() hands back the program-wide settings, which must be restored so other tests see the
  // defaults of 10000 and 1.
  SignalSettings saved = Signal();
  EXPECT_EQ(Signal().frequency, 10000);
  EXPECT_EQ(Signal().ticks, 1);
  EXPECT_TRUE(r.Call("SIP", {Value::Num(0), Value::Num(5)}).is_undef());
  EXPECT_EQ(Signal().frequency, 0);
  EXPECT_EQ(Signal().ticks, 5);
  // A non-number second argument leaves both settings as they were.
  r.Call("SIP", {Value::Num(300), Value::Char("5")});  // ignored
  EXPECT_EQ(Signal().frequency, 0);
  Signal() = saved;
}

// ---- CCC_KER --------------------------------------------------------------

// Drive C with \vkt\adat\arutor.dbf: ARUNEV holds the names; a name starting
// with '*' makes a deleted record. The fields around ARUNEV hold decoys.
class CccKerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    root_ = RealOf(tmp_.path());
    fs::create_directories(root_ + "/c/vkt/adat");
    ASSERT_TRUE(paths_.Configure("C=" + root_ + "/c").ok());
  }
  void TearDown() override { fs::current_path(saved_); }

  // Each record puts decoy text in the fields around the name, so a match that runs past the
  // 12-character name field would show. A leading '*' is stripped from the name and written to the
  // record's first byte, the DBF deletion mark. name_field lets a test build a table without
  // ARUNEV.
  void MakeArticles(const std::vector<std::string>& names, const char* name_field = "ARUNEV") {
    std::string path = root_ + "/c/vkt/adat/arutor.dbf";
    ASSERT_TRUE(data::DbfTable::Create(
                    path, {{"ARUKOD", 'C', 5, 0}, {name_field, 'C', 12, 0}, {"RNEV", 'C', 5, 0}})
                    .ok());
    auto t = data::DbfTable::Open(path, data::ShareMode::kExclusive);
    ASSERT_TRUE(t.ok());
    for (const std::string& n : names) {
      std::string rec = (*t)->BlankRecord();
      bool del = !n.empty() && n[0] == '*';
      ASSERT_TRUE((*t)->PutField(0, Value::Char("ALMA"), &rec).ok());
      ASSERT_TRUE((*t)->PutField(1, Value::Char(del ? n.substr(1) : n), &rec).ok());
      ASSERT_TRUE((*t)->PutField(2, Value::Char("MAALM"), &rec).ok());
      if (del) rec[0] = '*';
      ASSERT_TRUE((*t)->AppendRecord(rec).ok());
    }
  }

  TempDir tmp_;
  std::string root_;
  fs::path saved_;
  data::DosPaths paths_;
};

TEST_F(CccKerTest, FindsTheNextRecordWhoseNameContainsTheText) {
  MakeArticles({
      "KORTE",           // 1
      "SZILVA",          // 2
      "Piros alma",      // 3
      Cp("ALMÁS pite"),  // 4: Á is not A
      "*ALMA LEVES",     // 5: deleted
      "xxxxxxxxxxAL",    // 6: would run on into RNEV "MA..."
      "zold ALMA",       // 7
      "BANAN",           // 8
  });
  struct Case {
    double length;
    std::string text;
    double start;
    double want;
  };
  // The search begins after start and returns the first record number whose name contains the
  // first length characters of the text, or 9, one past the last record. Start 3 skips Á in 4,
  // deleted 5 and record 6, whose "AL" ends the field, and finds 7. Length 0 from 4 matches the
  // next undeleted record, 6. A negative start acts as 0 and 2.7 as 2. ASCII letters match in
  // either case ("ALMA" finds "Piros alma"), but "almá" finds nothing.
  const Case cases[] = {
      {4, "ALMA", 0, 3},  {4, "ALMA", 3, 7},     {4, "ALMA", 7, 9},     {4, "alma", 0, 3},
      {2, "ALMA", 3, 4},  {30, "ALMA", 0, 3},    {4, "ALMA", -5, 3},    {4, "ALMA", 2.7, 3},
      {0, "ALMA", 4, 6},  {3, Cp("ALMÁ"), 0, 3}, {4, Cp("ALMÁ"), 0, 4}, {4, Cp("almá"), 0, 9},
      {4, "ALMA", 50, 9},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CCC_KER(c.length, c.text, c.start, paths_), c.want)
        << "CCC_KER(" << c.length << ", " << c.text << ", " << c.start << ")";
}

TEST_F(CccKerTest, ReturnsStartWhenTheTableCannotBeUsed) {
  // Without the table the start comes back unchanged, and the scan reports kNotFound.
  EXPECT_EQ(CCC_KER(4, "ALMA", 5, paths_), 5);
  EXPECT_EQ(ScanArticleNames("ALMA", 5, paths_).status().kind(), data::ErrorKind::kNotFound);

  // The file is found under an upper-case name, and its contents make the scan report kCorrupt.
  WriteFileBytes(root_ + "/c/vkt/adat/ARUTOR.DBF", "not a table");
  EXPECT_EQ(CCC_KER(4, "ALMA", 5, paths_), 5);
  EXPECT_EQ(ScanArticleNames("ALMA", 5, paths_).status().kind(), data::ErrorKind::kCorrupt);
  fs::remove(root_ + "/c/vkt/adat/ARUTOR.DBF");

  // A table without the ARUNEV field also gives back the start.
  MakeArticles({"ALMA"}, "NEV");
  EXPECT_EQ(CCC_KER(4, "ALMA", 0, paths_), 0);
}

TEST_F(CccKerTest, RegistryFormChecksItsArguments) {
  Routines r;
  // A string length or a missing start yields an undefined value, not an error.
  EXPECT_TRUE(r.Call("CCC_KER", {Value::Char("4"), Value::Char("ALMA"), Value::Num(0)}).is_undef());
  EXPECT_TRUE(r.Call("CCC_KER", {Value::Num(4), Value::Char("ALMA")}).is_undef());
}

}  // namespace
}  // namespace qnb::native
