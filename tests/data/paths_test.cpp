#include "data/paths.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "data/file_io.h"
#include "support/counting_file_system.h"
#include "support/real_path.h"
#include "support/scoped_file_system.h"
#include "support/temp_dir.h"

namespace qnb::data {
namespace {

namespace fs = std::filesystem;
using qnb::testing::RealOf;
using qnb::testing::TempDir;
using qnb::testing::WriteFileBytes;

std::string Cwd() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

// A temporary installation mapped as drives C and D, with the process
// directory put back after each test.
//
//   c/vkt/adat/   arutor.dbf  MNEM.DBF  Partner.Dbf  \xA0ru.dbf (code page 852 a-acute)
//                 esc.dbf -> ../../../outside/secret.dbf
//   c/vkt/work/   w3__t_.dbf  QNB.MEM          (work directory: default, search path)
//   c/lib/        only_in_lib.dbf              (second search path directory)
//   c/dup/        x.dbf  X.DBF
//   c/link_in -> vkt/adat     c/link_out -> ../outside     c/dangling -> nowhere
//   d/data/       Arutor.DBF
//   outside/      secret.dbf
class DosPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_cwd_ = Cwd();
    root_ = RealOf(tmp_.path());
    for (const char* d : {"c/vkt/adat", "c/vkt/work", "c/lib", "c/dup", "d/data", "outside"}) {
      fs::create_directories(root_ + "/" + d);
    }
    for (const char* f : {"c/vkt/adat/arutor.dbf", "c/vkt/adat/MNEM.DBF", "c/vkt/adat/Partner.Dbf",
                          "c/vkt/adat/\xA0ru.dbf", "c/vkt/work/w3__t_.dbf", "c/vkt/work/QNB.MEM",
                          "c/lib/only_in_lib.dbf", "c/dup/x.dbf", "c/dup/X.DBF",
                          "d/data/Arutor.DBF", "outside/secret.dbf"}) {
      WriteFileBytes(root_ + "/" + f, f);
    }
    fs::create_symlink("../../../outside/secret.dbf", root_ + "/c/vkt/adat/esc.dbf");
    fs::create_symlink("vkt/adat", root_ + "/c/link_in");
    fs::create_symlink("../outside", root_ + "/c/link_out");
    fs::create_symlink("nowhere", root_ + "/c/dangling");
    ASSERT_TRUE(paths_.Configure("C=" + root_ + "/c;D=" + root_ + "/d").ok());
  }

  void TearDown() override { ASSERT_EQ(chdir(saved_cwd_.c_str()), 0); }

  // The start-up arrangement: work directory current, default and search
  // path, then the search path extended and the current directory moved so
  // that default and current directory differ.
  void StartUp() {
    ASSERT_TRUE(paths_.SetWorkDirectory("C:\\VKT\\WORK").ok());
    ASSERT_TRUE(paths_.SetSearchPath("C:\\VKT\\WORK;\\lib").ok());
    ASSERT_TRUE(paths_.ChangeDir("\\VKT\\ADAT").ok());
  }

  std::string C(const std::string& rel) { return root_ + "/c" + (rel.empty() ? "" : "/" + rel); }
  std::string D(const std::string& rel) { return root_ + "/d" + (rel.empty() ? "" : "/" + rel); }

  TempDir tmp_;
  std::string root_;
  std::string saved_cwd_;
  DosPaths paths_;
};

struct ResolveCase {
  const char* dos;
  ResolveMode mode;
  const char* want;  // host path relative to the temp root, or nullptr for an error
  ErrorKind kind = ErrorKind::kNone;
  int dos_code = 0;
  const char* message_has = "";  // and, separated by '|', a second text
};

constexpr auto kEx = ResolveMode::kExisting;
constexpr auto kHere = ResolveMode::kExistingHere;
constexpr auto kNew = ResolveMode::kCreate;
constexpr auto kDir = ResolveMode::kDirectory;

TEST_F(DosPathsTest, ResolveTable) {
  StartUp();
  const ResolveCase cases[] = {
      // Case-insensitive lookup, either separator, either drive.
      {"\\vkt\\adat\\arutor.dbf", kEx, "c/vkt/adat/arutor.dbf"},
      {"\\VKT\\ADAT\\ARUTOR.DBF", kEx, "c/vkt/adat/arutor.dbf"},
      {"c:\\vkt\\adat\\mnem.dbf", kEx, "c/vkt/adat/MNEM.DBF"},
      {"C:/VKT/adat/partner.dbf", kEx, "c/vkt/adat/Partner.Dbf"},
      {"D:\\DATA\\ARUTOR.DBF", kEx, "d/data/Arutor.DBF"},
      {"  \\vkt\\adat\\arutor.dbf  ", kEx, "c/vkt/adat/arutor.dbf"},
      {"\\vkt\\adat\\ARUTOR.DBF.", kEx, "c/vkt/adat/arutor.dbf"},
      // Only a-z fold: code page 852 letters compare as bytes.
      {"\\vkt\\adat\\\xA0RU.DBF", kEx, "c/vkt/adat/\xA0ru.dbf"},
      {"\\vkt\\adat\\\xB5RU.DBF", kEx, nullptr, ErrorKind::kNotFound, kDosFileNotFound},
      // Bare names: default directory, then search path; new files in the default.
      {"W3__T_.DBF", kEx, "c/vkt/work/w3__t_.dbf"},
      {"only_in_lib.dbf", kEx, "c/lib/only_in_lib.dbf"},
      {"only_in_lib.dbf", kHere, nullptr, ErrorKind::kNotFound, kDosFileNotFound},
      {"ONLY_IN_LIB.DBF", kNew, "c/vkt/work/only_in_lib.dbf"},
      {"NEW.DBF", kNew, "c/vkt/work/new.dbf"},
      {"qnb.mem", kNew, "c/vkt/work/QNB.MEM"},
      {"nosuch.dbf", kEx, nullptr, ErrorKind::kNotFound, kDosFileNotFound, "file not found"},
      // Relative names with a directory part start at the current directory.
      {".\\arutor.dbf", kEx, "c/vkt/adat/arutor.dbf"},
      {"..\\WORK\\qnb.mem", kEx, "c/vkt/work/QNB.MEM"},
      {"C:mnem.dbf", kEx, "c/vkt/adat/MNEM.DBF"},
      {"D:\\", kDir, "d"},
      {"D:", kDir, "d"},
      {"\\vkt\\adat\\..\\..\\VKT\\.\\adat\\arutor.dbf", kEx, "c/vkt/adat/arutor.dbf"},
      {"\\..\\x.dbf", kNew, nullptr, ErrorKind::kInvalidArgument, kDosPathNotFound, "climbs above"},
      {"..\\..\\..\\x.dbf", kNew, nullptr, ErrorKind::kInvalidArgument, kDosPathNotFound},
      {"D:..", kDir, nullptr, ErrorKind::kInvalidArgument, kDosPathNotFound, "drive D:"},
      // Missing pieces.
      {"\\nosuch\\x.dbf", kEx, nullptr, ErrorKind::kNotFound, kDosPathNotFound, "path not found"},
      {"\\nosuch\\x.dbf", kNew, nullptr, ErrorKind::kNotFound, kDosPathNotFound},
      {"\\vkt\\adat\\Nosuch.DBF", kNew, "c/vkt/adat/nosuch.dbf"},
      {"\\vkt\\adat\\arutor.dbf\\x", kEx, nullptr, ErrorKind::kNotFound, kDosPathNotFound},
      // Files versus directories.
      {"\\VKT\\ADAT", kDir, "c/vkt/adat"},
      {"\\vkt\\adat", kEx, nullptr, ErrorKind::kNotFound, kDosAccessDenied, "is a directory"},
      {"\\vkt\\adat", kNew, nullptr, ErrorKind::kInvalidArgument, kDosAccessDenied},
      {"\\vkt\\adat\\arutor.dbf", kDir, nullptr, ErrorKind::kNotFound, kDosPathNotFound},
      {"\\vkt\\adat\\", kEx, nullptr, ErrorKind::kInvalidArgument, kDosAccessDenied},
      {"C:\\", kEx, nullptr, ErrorKind::kInvalidArgument, kDosAccessDenied},
      // Ambiguous names, unmapped drives, bad syntax.
      {"\\dup\\x.dbf", kEx, nullptr, ErrorKind::kCorrupt, kDosInvalidData,
       "/c/dup/X.DBF|/c/dup/x.dbf"},
      {"\\DUP\\X.DBF", kNew, nullptr, ErrorKind::kCorrupt, kDosInvalidData},
      {"Z:\\x.dbf", kEx, nullptr, ErrorKind::kNotFound, kDosPathNotFound, "Z: is not mapped"},
      {"\\vkt\\adat\\*.dbf", kEx, nullptr, ErrorKind::kInvalidArgument, kDosPathNotFound},
      {"\\vkt:adat", kDir, nullptr, ErrorKind::kInvalidArgument, kDosPathNotFound},
      {"1:\\x", kEx, nullptr, ErrorKind::kInvalidArgument, kDosPathNotFound},
      {"", kEx, nullptr, ErrorKind::kInvalidArgument, kDosFileNotFound},
      // Symbolic links: followed inside the drive, refused when they leave it.
      {"\\link_in\\ARUTOR.DBF", kEx, "c/vkt/adat/arutor.dbf"},
      {"\\link_out\\secret.dbf", kEx, nullptr, ErrorKind::kInvalidArgument, kDosAccessDenied,
       "outside drive C:"},
      {"\\vkt\\adat\\esc.dbf", kEx, nullptr, ErrorKind::kInvalidArgument, kDosAccessDenied,
       "outside drive C:"},
      {"\\vkt\\adat\\esc.dbf", kNew, nullptr, ErrorKind::kInvalidArgument, kDosAccessDenied},
      {"\\dangling", kNew, nullptr, ErrorKind::kInvalidArgument, kDosAccessDenied, "leads nowhere"},
  };
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(std::string("dos path \"") + c.dos + "\" mode " + std::to_string(int(c.mode)));
    auto r = paths_.Resolve(c.dos, c.mode);
    if (c.want) {
      ASSERT_TRUE(r.ok()) << r.status().ToString();
      EXPECT_EQ(*r, root_ + "/" + c.want);
      continue;
    }
    ASSERT_FALSE(r.ok()) << "resolved to " << *r;
    EXPECT_EQ(r.error().kind, c.kind) << r.error().ToString();
    EXPECT_EQ(r.error().dos_code, c.dos_code) << r.error().ToString();
    std::string want(c.message_has);
    size_t bar = want.find('|');
    for (const std::string& part :
         {want.substr(0, bar), bar == std::string::npos ? std::string() : want.substr(bar + 1)}) {
      EXPECT_NE(r.error().ToString().find(part), std::string::npos)
          << r.error().ToString() << " lacks " << part;
    }
  }
}

TEST_F(DosPathsTest, ChangeDirMovesDriveDirectoryAndProcess) {
  ASSERT_TRUE(paths_.ChangeDir("\\VKT\\ADAT").ok());
  EXPECT_EQ(paths_.CurrentDrive(), 'C');
  EXPECT_EQ(paths_.CurrentDir(), "C:\\vkt\\adat");
  EXPECT_EQ(Cwd(), C("vkt/adat"));

  ASSERT_TRUE(paths_.ChangeDir("d:\\data").ok());
  EXPECT_EQ(paths_.CurrentDir(), "D:\\data");
  EXPECT_EQ(Cwd(), D("data"));
  // "\vkt\adat\arutor.dbf" now means the current drive, D, where it is missing.
  EXPECT_EQ(paths_.Resolve("\\vkt\\adat\\arutor.dbf", kEx).error().dos_code, kDosPathNotFound);

  // Each drive keeps its own directory.
  ASSERT_TRUE(paths_.ChangeDir("C:").ok());
  EXPECT_EQ(paths_.CurrentDir(), "C:\\vkt\\adat");
  ASSERT_TRUE(paths_.ChangeDir("..").ok());
  EXPECT_EQ(paths_.CurrentDir(), "C:\\vkt");
  ASSERT_TRUE(paths_.ChangeDir("c:\\").ok());
  EXPECT_EQ(paths_.CurrentDir(), "C:\\");
  ASSERT_TRUE(paths_.ChangeDir("").ok());
  EXPECT_EQ(paths_.CurrentDir(), "C:\\");

  // Refusals leave drive and process directory alone.
  for (const char* bad :
       {"..", "\\link_out", "Z:", "Z:\\x", "\\nosuch", "\\vkt\\adat\\arutor.dbf"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(paths_.ChangeDir(bad).ok());
    EXPECT_EQ(paths_.CurrentDir(), "C:\\");
    EXPECT_EQ(Cwd(), C(""));
  }

  // A directory moved by someone else is seen: the process directory rules.
  ASSERT_EQ(chdir(D("data").c_str()), 0);
  EXPECT_EQ(paths_.CurrentDrive(), 'D');
  EXPECT_EQ(paths_.CurrentDir(), "D:\\data");
}

TEST_F(DosPathsTest, CurrentDirectoryOutsideEveryDriveMeansFirstDriveRoot) {
  ASSERT_EQ(chdir((root_ + "/outside").c_str()), 0);
  DosPaths p;
  ASSERT_TRUE(p.Configure("D=" + root_ + "/d;C=" + root_ + "/c").ok());
  EXPECT_EQ(p.CurrentDrive(), 'D');
  EXPECT_EQ(p.CurrentDir(), "D:\\");
  auto r = p.Resolve("DATA\\arutor.dbf", kEx);
  ASSERT_TRUE(r.ok()) << r.status().ToString();
  EXPECT_EQ(*r, D("data/Arutor.DBF"));
  EXPECT_EQ(*p.Resolve("new.dbf", kNew), D("new.dbf"));
  EXPECT_EQ(Cwd(), root_ + "/outside");  // not moved by merely asking
}

TEST_F(DosPathsTest, NestedRootsPreferTheLongestThenTheCurrentDrive) {
  DosPaths p;
  ASSERT_TRUE(p.Configure("C=" + root_ + "/c;E=" + root_ + "/c/vkt").ok());
  ASSERT_EQ(chdir(C("vkt/adat").c_str()), 0);
  EXPECT_EQ(p.CurrentDir(), "E:\\adat");
  ASSERT_TRUE(p.ChangeDir("C:\\vkt\\adat").ok());
  EXPECT_EQ(p.CurrentDir(), "C:\\vkt\\adat");
}

TEST_F(DosPathsTest, DefaultSearchPathAndHostNames) {
  StartUp();
  EXPECT_EQ(paths_.Default(), "C:\\vkt\\work");
  EXPECT_EQ(paths_.SearchPath(), (std::vector<std::string>{"C:\\vkt\\work", "C:\\lib"}));
  EXPECT_EQ(paths_.CurrentDir(), "C:\\vkt\\adat");

  // A bad search path entry changes nothing.
  EXPECT_EQ(paths_.SetSearchPath("\\lib,\\nosuch").kind(), ErrorKind::kNotFound);
  EXPECT_EQ(paths_.SearchPath().size(), 2u);
  EXPECT_FALSE(paths_.SetDefault("\\nosuch").ok());
  EXPECT_EQ(paths_.Default(), "C:\\vkt\\work");

  // Without a default, bare names resolve in the current directory.
  ASSERT_TRUE(paths_.SetDefault("").ok());
  EXPECT_EQ(*paths_.Resolve("ARUTOR.DBF", kEx), C("vkt/adat/arutor.dbf"));
  EXPECT_EQ(*paths_.Resolve("new.dbf", kNew), C("vkt/adat/new.dbf"));

  auto dos = paths_.HostToDos(C("vkt/adat/arutor.dbf"));
  ASSERT_TRUE(dos.ok()) << dos.status().ToString();
  EXPECT_EQ(*dos, "C:\\vkt\\adat\\arutor.dbf");
  EXPECT_EQ(*paths_.HostToDos(C("link_in/../lib/not_yet.dbf")), "C:\\lib\\not_yet.dbf");
  EXPECT_EQ(*paths_.HostToDos(D("")), "D:\\");
  EXPECT_EQ(paths_.HostToDos(root_ + "/outside/secret.dbf").error().dos_code, kDosPathNotFound);

  EXPECT_EQ(paths_.ToHostForDisplay("\\VKT\\ADAT\\ARUTOR.DBF"), C("vkt/adat/arutor.dbf"));
  EXPECT_EQ(paths_.ToHostForDisplay("\\vkt\\adat\\NEW.DBF"), C("vkt/adat/new.dbf"));
  EXPECT_EQ(paths_.ToHostForDisplay("Z:\\X.DBF"), "Z:\\X.DBF");
}

TEST_F(DosPathsTest, WildcardListing) {
  const std::string list = C("vkt/list");
  fs::create_directories(list + "/W3DIR");
  for (const char* f :
       {"W3__T_.DBF", "w3__f_.dbf", "w3abc", "w4.dbf", "a.ntx", "README", "b.DBF"}) {
    WriteFileBytes(list + "/" + f, "x");
  }
  ASSERT_TRUE(paths_.SetDefault("\\VKT\\LIST").ok());
  struct Case {
    const char* pattern;
    std::vector<std::string> want;
  } cases[] = {
      {"*.dbf", {"b.DBF", "w3__f_.dbf", "W3__T_.DBF", "w4.dbf"}},
      {"W3*.*", {"w3abc", "w3__f_.dbf", "W3__T_.DBF"}},
      {"w?.DBF", {"w4.dbf"}},
      {"w3__?_.dbf", {"w3__f_.dbf", "W3__T_.DBF"}},
      {"*.*", {"a.ntx", "b.DBF", "README", "w3abc", "w3__f_.dbf", "W3__T_.DBF", "w4.dbf"}},
      {"*", {"a.ntx", "b.DBF", "README", "w3abc", "w3__f_.dbf", "W3__T_.DBF", "w4.dbf"}},
      {"C:\\VKT\\LIST\\",
       {"a.ntx", "b.DBF", "README", "w3abc", "w3__f_.dbf", "W3__T_.DBF", "w4.dbf"}},
      {"c:/vkt/list/*.NTX", {"a.ntx"}},
      {"readme", {"README"}},
      {"x*.*", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    auto r = paths_.List(c.pattern);
    ASSERT_TRUE(r.ok()) << r.status().ToString();
    EXPECT_EQ(*r, c.want);
  }
  EXPECT_EQ(paths_.List("\\nosuch\\*.*").error().dos_code, kDosPathNotFound);
  EXPECT_EQ(paths_.List("\\vk?\\*.*").error().kind, ErrorKind::kInvalidArgument);
  EXPECT_EQ(paths_.List("Z:*.*").error().dos_code, kDosPathNotFound);
}

TEST_F(DosPathsTest, ExistsEraseRenameMakeDir) {
  StartUp();
  struct ExistsCase {
    const char* dos;
    std::optional<bool> want;  // nullopt: an error
  } exists[] = {
      {"QNB.MEM", true},
      {"only_in_lib.dbf", true},
      {"\\VKT\\ADAT\\MNEM.dbf", true},
      {"\\nosuch\\x.dbf", false},
      {"nosuch.dbf", false},
      {"Z:\\x.dbf", false},
      {"\\vkt\\adat", false},
      {"\\dup\\x.dbf", std::nullopt},
      {"\\link_out\\secret.dbf", std::nullopt},
  };
  for (const ExistsCase& c : exists) {
    SCOPED_TRACE(c.dos);
    auto r = paths_.Exists(c.dos);
    ASSERT_EQ(r.ok(), c.want.has_value()) << r.status().ToString();
    if (c.want) {
      EXPECT_EQ(*r, *c.want);
    }
  }

  // Erase never reaches through the search path.
  EXPECT_EQ(paths_.Erase("only_in_lib.dbf").error().dos_code, kDosFileNotFound);
  EXPECT_TRUE(fs::exists(C("lib/only_in_lib.dbf")));
  ASSERT_TRUE(paths_.Erase("\\VKT\\ADAT\\ARUTOR.DBF").ok());
  EXPECT_FALSE(fs::exists(C("vkt/adat/arutor.dbf")));
  EXPECT_EQ(paths_.Erase("\\vkt\\adat\\arutor.dbf").error().dos_code, kDosFileNotFound);
  EXPECT_EQ(paths_.Erase("\\vkt\\adat").error().dos_code, kDosAccessDenied);
  EXPECT_TRUE(fs::exists(C("vkt/adat")));

  // Rename across directories; the new name is stored in lower case.
  ASSERT_TRUE(paths_.Rename("\\vkt\\adat\\mnem.dbf", "\\VKT\\WORK\\Moved.DBF").ok());
  EXPECT_FALSE(fs::exists(C("vkt/adat/MNEM.DBF")));
  EXPECT_EQ(qnb::testing::ReadFileBytes(C("vkt/work/moved.dbf")), "c/vkt/adat/MNEM.DBF");
  // A target that exists in another case is refused and nothing moves.
  auto st = paths_.Rename("\\vkt\\work\\moved.dbf", "qnb.mem");
  EXPECT_EQ(st.error().dos_code, kDosFileExists) << st.ToString();
  EXPECT_EQ(qnb::testing::ReadFileBytes(C("vkt/work/QNB.MEM")), "c/vkt/work/QNB.MEM");
  EXPECT_TRUE(fs::exists(C("vkt/work/moved.dbf")));
  EXPECT_EQ(paths_.Rename("\\vkt\\work\\moved.dbf", "D:\\data\\m.dbf").error().dos_code,
            kDosNotSameDevice);
  EXPECT_EQ(paths_.Rename("\\vkt\\work\\nosuch.dbf", "x.dbf").error().dos_code, kDosFileNotFound);
  EXPECT_EQ(paths_.Rename("\\vkt\\work\\moved.dbf", "\\nosuch\\x.dbf").error().dos_code,
            kDosPathNotFound);
  // A bare target lands in the default directory.
  ASSERT_TRUE(paths_.Rename("\\vkt\\work\\moved.dbf", "BACK.DBF").ok());
  EXPECT_TRUE(fs::exists(C("vkt/work/back.dbf")));

  ASSERT_TRUE(paths_.MakeDir("\\VKT\\NewDir\\").ok());
  EXPECT_TRUE(fs::is_directory(C("vkt/newdir")));
  EXPECT_EQ(paths_.MakeDir("\\vkt\\NEWDIR").error().dos_code, kDosAccessDenied);
  EXPECT_EQ(paths_.MakeDir("\\vkt\\work\\QNB.MEM").error().dos_code, kDosAccessDenied);
  EXPECT_EQ(paths_.MakeDir("\\nosuch\\x").error().dos_code, kDosPathNotFound);
  ASSERT_TRUE(paths_.MakeDir("SUB").ok());  // relative to the current directory
  EXPECT_TRUE(fs::is_directory(C("vkt/adat/sub")));
}

// A directory that may be passed but not listed still lets the exact name
// through; other spellings cannot be matched there and say why.
TEST_F(DosPathsTest, UnreadableDirectoryAllowsTheExactName) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not apply to root";
  fs::create_directories(C("locked"));
  WriteFileBytes(C("locked/inner.dbf"), "x");
  ASSERT_EQ(chmod(C("locked").c_str(), 0311), 0);
  auto exact = paths_.Resolve("\\LOCKED\\inner.dbf", kEx);
  auto other = paths_.Resolve("\\locked\\INNER.DBF", kEx);
  chmod(C("locked").c_str(), 0755);
  ASSERT_TRUE(exact.ok()) << exact.status().ToString();
  EXPECT_EQ(*exact, C("locked/inner.dbf"));
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().dos_code, kDosAccessDenied) << other.error().ToString();
}

TEST(DriveMapping, MalformedValuesAreRefused) {
  struct Case {
    const char* value;
    const char* message_has;
  } cases[] = {
      {"", "names no drive"},
      {" ; ;", "names no drive"},
      {"C", "has no \"=\""},
      {"C:/srv", "has no \"=\""},
      {"CD=/srv", "one drive letter"},
      {"1=/srv", "one drive letter"},
      {"=/srv", "one drive letter"},
      {"C=", "has no directory"},
      {"C=srv/qnb", "not absolute"},
      {"C=\\srv", "not absolute"},
      {"C=/a;c=/b", "maps drive C: twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto r = DosPaths::ParseDriveMapping(c.value);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::kInvalidArgument);
    EXPECT_NE(r.error().message.find(c.message_has), std::string::npos) << r.error().message;
  }
  auto ok = DosPaths::ParseDriveMapping(" c = /srv/qnb ; D=/mnt/share;");
  ASSERT_TRUE(ok.ok()) << ok.status().ToString();
  ASSERT_EQ(ok->size(), 2u);
  EXPECT_EQ((*ok)[0].letter, 'C');
  EXPECT_EQ((*ok)[0].root, "/srv/qnb");
  EXPECT_EQ((*ok)[1].letter, 'D');
  EXPECT_EQ((*ok)[1].root, "/mnt/share");
}

TEST(DriveMapping, ConfigureAndEnvironment) {
  TempDir tmp;
  std::string root = RealOf(tmp.path());
  DosPaths p;
  // Not configured: errors, never a crash.
  EXPECT_FALSE(p.configured());
  EXPECT_FALSE(p.Resolve("x.dbf", kNew).ok());
  EXPECT_FALSE(p.ChangeDir("\\").ok());
  EXPECT_EQ(p.CurrentDrive(), 0);

  ASSERT_TRUE(p.Configure("C=" + root).ok());
  // A directory that does not exist is refused and the old mapping stays.
  auto st = p.Configure("C=" + root + ";D=" + root + "/missing");
  EXPECT_EQ(st.kind(), ErrorKind::kNotFound);
  EXPECT_NE(st.ToString().find("missing"), std::string::npos);
  ASSERT_EQ(p.drives().size(), 1u);
  EXPECT_EQ(p.drives()[0].root, root);

  const char* old = getenv("QNB_DRIVES");
  std::string saved = old ? old : "";
  setenv("QNB_DRIVES", "C:/srv", 1);
  st = p.InitFromEnvironment();
  EXPECT_EQ(st.kind(), ErrorKind::kInvalidArgument);
  EXPECT_NE(st.ToString().find("QNB_DRIVES=C:/srv"), std::string::npos) << st.ToString();
  setenv("QNB_DRIVES", ("d=" + root).c_str(), 1);
  ASSERT_TRUE(p.InitFromEnvironment().ok());
  EXPECT_EQ(p.drives()[0].letter, 'D');
  // Unset: drive C is the host's root, so host absolute paths still work.
  unsetenv("QNB_DRIVES");
  ASSERT_TRUE(p.InitFromEnvironment().ok());
  ASSERT_EQ(p.drives().size(), 1u);
  EXPECT_EQ(p.drives()[0].letter, 'C');
  EXPECT_EQ(p.drives()[0].root, "/");
  WriteFileBytes(root + "/Host.TXT", "x");
  EXPECT_EQ(*p.Resolve(root + "/host.txt", kEx), root + "/Host.TXT");
  if (old) setenv("QNB_DRIVES", saved.c_str(), 1);
}

TEST(DosNames, SplitExtensionsAndWildcards) {
  struct SplitCase {
    const char* path;
    const char* drive;
    const char* dir;
    const char* base;
    const char* ext;
  } splits[] = {
      {"F:\\DATA\\ARUTOR.DBF", "F:", "\\DATA\\", "ARUTOR", ".DBF"},
      {"w3__t_.dbf", "", "", "w3__t_", ".dbf"},
      {"..\\x.mem", "", "..\\", "x", ".mem"},
      {"c:x", "c:", "", "x", ""},
      {"a.b/c", "", "a.b/", "c", ""},
      {"\\vkt\\adat\\", "", "\\vkt\\adat\\", "", ""},
      {"x.", "", "", "x", "."},
      {"..", "", "", "..", ""},
      {"a.tar.gz", "", "", "a.tar", ".gz"},
  };
  for (const SplitCase& c : splits) {
    SCOPED_TRACE(c.path);
    DosPathParts p = SplitDosPath(c.path);
    EXPECT_EQ(p.drive, c.drive);
    EXPECT_EQ(p.dir, c.dir);
    EXPECT_EQ(p.base, c.base);
    EXPECT_EQ(p.ext, c.ext);
    EXPECT_EQ(p.drive + p.dir + p.base + p.ext, c.path);
  }
  EXPECT_EQ(AddDefaultExtension("arutor", ".dbf"), "arutor.dbf");
  EXPECT_EQ(AddDefaultExtension("qnb", "mem"), "qnb.mem");
  EXPECT_EQ(AddDefaultExtension("x.ntx", ".dbf"), "x.ntx");
  EXPECT_EQ(AddDefaultExtension("x.", ".dbf"), "x.");
  EXPECT_EQ(AddDefaultExtension("..\\vkt.d\\x", ".dbf"), "..\\vkt.d\\x.dbf");
  EXPECT_EQ(AddDefaultExtension("\\vkt\\", ".dbf"), "\\vkt\\");
  EXPECT_FALSE(HasExtension("\\vkt.d\\arutor"));
  EXPECT_TRUE(HasExtension("ZAR.mem"));

  struct WildCase {
    const char* pattern;
    const char* name;
    bool match;
  } wild[] = {
      {"*.dbf", "ARUTOR.DBF", true}, {"*.dbf", "arutor.ntx", false}, {"W3*.*", "w3abc", true},
      {"W3*.*", "w4.dbf", false},    {"?.dbf", "ab.dbf", false},     {"?.dbf", "a.dbf", true},
      {"*.*", "README", true},       {"*", ".hidden", true},         {"a*b*c", "aXbYbZc", true},
      {"\xA0*", "\xB5RU", false},    {"*.d?f", "x.DBF", true},       {"", "", true},
  };
  for (const WildCase& c : wild) {
    EXPECT_EQ(MatchDosWildcard(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

// ---- Names found are kept for the run ----------------------------------------------------

// What a caller of ResolveCached does: use the path, and when the entry has
// gone from under it, drop what was found and resolve once more.
Result<std::string> OpenLikeTheEngine(DosPaths& paths, const std::string& dos) {
  auto host = paths.ResolveCached(dos, ResolveMode::kExisting);
  if (!host.ok()) return host.status();
  auto f = File::Open(*host, OpenFlags::kReadOnly);
  if (!f.ok() && DosPaths::IsGone(f.status()) && paths.Forget(*host)) {
    host = paths.ResolveCached(dos, ResolveMode::kExisting);
    if (!host.ok()) return host.status();
    f = File::Open(*host, OpenFlags::kReadOnly);
  }
  if (!f.ok()) return f.status();
  return f->path();
}

class DosPathsCacheTest : public DosPathsTest {
 protected:
  void SetUp() override {
    DosPathsTest::SetUp();
    counting_.emplace(fs_);
  }
  void TearDown() override {
    counting_.reset();
    DosPathsTest::TearDown();
  }

  qnb::testing::CountingFileSystem fs_;
  std::optional<qnb::testing::ScopedFileSystem> counting_;
};

TEST_F(DosPathsCacheTest, ADirectoryIsListedOnceForTheNamesFoundInIt) {
  auto first = paths_.ResolveCached("C:\\VKT\\ADAT\\ARUTOR.DBF", kEx);
  ASSERT_TRUE(first.ok()) << first.status().ToString();
  EXPECT_EQ(*first, C("vkt/adat/arutor.dbf"));
  EXPECT_EQ(fs_.listings,
            (std::map<std::string, int>{{C(""), 1}, {C("vkt"), 1}, {C("vkt/adat"), 1}}));

  // Every name of that listing is known now, in whatever case it is asked.
  fs_.Reset();
  for (const char* dos : {"c:\\vkt\\adat\\arutor.dbf", "C:\\Vkt\\Adat\\MNEM.dbf",
                          "\\VKT\\ADAT\\partner.DBF", "C:\\VKT\\ADAT\\\xA0RU.DBF"}) {
    EXPECT_TRUE(paths_.ResolveCached(dos, kEx).ok()) << dos;
  }
  EXPECT_EQ(fs_.Listings(), 0);
  // Trusted: a name examined before costs no call at all; Resolve looks at
  // the final entry once more, and nothing else.
  fs_.Reset();
  EXPECT_EQ(*paths_.ResolveCached("C:\\VKT\\ADAT\\ARUTOR.DBF", kEx), C("vkt/adat/arutor.dbf"));
  EXPECT_EQ(fs_.Listings() + fs_.Stats(), 0);
  EXPECT_EQ(*paths_.Resolve("C:\\VKT\\ADAT\\ARUTOR.DBF", kEx), C("vkt/adat/arutor.dbf"));
  EXPECT_EQ(fs_.Listings(), 0);
  EXPECT_EQ(fs_.stats, (std::map<std::string, int>{{C("vkt/adat/arutor.dbf"), 1}}));

  // A name not found is looked for again each time, and found once another
  // station has made it.
  fs_.Reset();
  for (int i = 0; i < 2; ++i) {
    auto r = paths_.Resolve("C:\\VKT\\ADAT\\KESZLET.DBF", kEx);
    EXPECT_EQ(r.status().kind(), ErrorKind::kNotFound);
  }
  EXPECT_EQ(fs_.listings[C("vkt/adat")], 2);
  WriteFileBytes(C("vkt/adat/Keszlet.DBF"), "k");
  EXPECT_EQ(*paths_.ResolveCached("C:\\VKT\\ADAT\\KESZLET.DBF", kEx), C("vkt/adat/Keszlet.DBF"));
  EXPECT_EQ(fs_.listings[C("vkt/adat")], 3);
  EXPECT_EQ(fs_.listings[C("vkt")], 0);
}

TEST_F(DosPathsCacheTest, WhatTheListingSaysOfAnEntryIsNotAskedAgain) {
  // A file and the directories on the way, first met in their listings:
  // the listings say what they are, so a trusted resolution examines
  // nothing (the open that follows tells whether the file is still there).
  auto host = paths_.ResolveCached("C:\\VKT\\ADAT\\PARTNER.DBF", kEx);
  ASSERT_TRUE(host.ok()) << host.status().ToString();
  EXPECT_EQ(*host, C("vkt/adat/Partner.Dbf"));
  EXPECT_EQ(fs_.Listings(), 3);
  EXPECT_EQ(fs_.Stats(), 0);

  // A directory where a file is asked for is refused as before, unexamined.
  fs::create_directories(C("vkt/adat/kod.dbf"));
  fs_.Reset();
  auto dir = paths_.ResolveCached("C:\\VKT\\ADAT\\KOD.DBF", kEx);
  EXPECT_EQ(dir.status().kind(), ErrorKind::kNotFound) << dir.status().ToString();
  EXPECT_EQ(dir.status().error().dos_code, kDosAccessDenied);
  EXPECT_EQ(fs_.Stats(), 0);

  // Resolve still looks at the final entry itself; a link is examined
  // where it is met, and its target checked.
  fs_.Reset();
  EXPECT_EQ(*paths_.Resolve("C:\\VKT\\ADAT\\MNEM.DBF", kEx), C("vkt/adat/MNEM.DBF"));
  EXPECT_EQ(fs_.stats, (std::map<std::string, int>{{C("vkt/adat/MNEM.DBF"), 1}}));
  auto esc = paths_.ResolveCached("C:\\VKT\\ADAT\\ESC.DBF", kEx);
  EXPECT_EQ(esc.status().kind(), ErrorKind::kInvalidArgument) << esc.status().ToString();
  EXPECT_EQ(*paths_.ResolveCached("C:\\LINK_IN\\ARUTOR.DBF", kEx), C("vkt/adat/arutor.dbf"));

  // A file listing skips the directories without examining the plain
  // entries (the directory listed is looked at, as ever).
  fs_.Reset();
  auto listed = paths_.List("C:\\VKT\\ADAT\\*.DBF");
  ASSERT_TRUE(listed.ok()) << listed.status().ToString();
  EXPECT_EQ(std::count(listed->begin(), listed->end(), "kod.dbf"), 0);
  EXPECT_EQ(std::count(listed->begin(), listed->end(), "arutor.dbf"), 1);
  EXPECT_EQ(fs_.stats,
            (std::map<std::string, int>{{C("vkt/adat"), 1}, {C("vkt/adat/esc.dbf"), 1}}));
}

TEST_F(DosPathsCacheTest, AFileRenamedOrErasedByAnotherStationIsLookedUpAgain) {
  struct Case {
    std::string name;
    std::function<void(const std::string& c)> other_station;  // on the drive root
    std::string dos;
    const char* want;  // host path under the drive root; nullptr: not found
  };
  const std::vector<Case> cases = {
      {"renamed to another case",
       [](const std::string& c) {
         fs::rename(c + "/vkt/adat/arutor.dbf", c + "/vkt/adat/ARUTOR.DBF");
       },
       "C:\\VKT\\ADAT\\ARUTOR.DBF", "vkt/adat/ARUTOR.DBF"},
      {"erased", [](const std::string& c) { fs::remove(c + "/vkt/adat/MNEM.DBF"); },
       "C:\\VKT\\ADAT\\MNEM.DBF", nullptr},
      {"its directory renamed to another case",
       [](const std::string& c) { fs::rename(c + "/vkt", c + "/VKT"); },
       "C:\\VKT\\ADAT\\PARTNER.DBF", "VKT/adat/Partner.Dbf"},
      {"its directory replaced by a file",
       [](const std::string& c) {
         fs::rename(c + "/vkt/adat", c + "/vkt/old_adat");
         WriteFileBytes(c + "/vkt/ADAT", "x");
       },
       "C:\\VKT\\ADAT\\PARTNER.DBF", nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string drive = root_ + "/case" + std::to_string(++n);
    fs::create_directories(drive + "/vkt/adat");
    for (const char* f : {"arutor.dbf", "MNEM.DBF", "Partner.Dbf"})
      WriteFileBytes(drive + "/vkt/adat/" + f, f);
    DosPaths resolving, trusting;
    ASSERT_TRUE(resolving.Configure("C=" + drive).ok());
    ASSERT_TRUE(trusting.Configure("C=" + drive).ok());
    ASSERT_TRUE(resolving.Resolve(c.dos, kEx).ok());
    ASSERT_TRUE(OpenLikeTheEngine(trusting, c.dos).ok());
    c.other_station(drive);

    auto r = resolving.Resolve(c.dos, kEx);
    auto opened = OpenLikeTheEngine(trusting, c.dos);
    if (c.want) {
      ASSERT_TRUE(r.ok()) << r.status().ToString();
      ASSERT_TRUE(opened.ok()) << opened.status().ToString();
      EXPECT_EQ(*r, drive + "/" + c.want);
      EXPECT_EQ(*opened, drive + "/" + c.want);
      EXPECT_TRUE(*resolving.Exists(c.dos));
    } else {
      EXPECT_EQ(r.status().kind(), ErrorKind::kNotFound) << r.status().ToString();
      EXPECT_EQ(opened.status().kind(), ErrorKind::kNotFound) << opened.status().ToString();
      EXPECT_FALSE(*resolving.Exists(c.dos));
    }
  }
}

TEST_F(DosPathsCacheTest, ANameFoundKeepsItsEntryWhenACaseTwinAppears) {
  ASSERT_EQ(*paths_.Resolve("C:\\VKT\\ADAT\\ARUTOR.DBF", kEx), C("vkt/adat/arutor.dbf"));
  WriteFileBytes(C("vkt/adat/ARUTOR.DBF"), "twin");
  EXPECT_EQ(*paths_.Resolve("C:\\VKT\\ADAT\\ARUTOR.DBF", kEx), C("vkt/adat/arutor.dbf"));
  EXPECT_EQ(*paths_.ResolveCached("c:\\vkt\\adat\\Arutor.dbf", kEx), C("vkt/adat/arutor.dbf"));
  // Even after the directory was listed again for another name.
  EXPECT_FALSE(paths_.Resolve("C:\\VKT\\ADAT\\NOSUCH.DBF", kEx).ok());
  EXPECT_EQ(*paths_.Resolve("C:\\VKT\\ADAT\\ARUTOR.DBF", kEx), C("vkt/adat/arutor.dbf"));

  // A name met with its twin already there is ambiguous, as ever, and stays
  // so: it is not kept.
  DosPaths fresh;
  ASSERT_TRUE(fresh.Configure("C=" + root_ + "/c").ok());
  ASSERT_TRUE(fresh.Resolve("C:\\VKT\\ADAT\\MNEM.DBF", kEx).ok());
  for (int i = 0; i < 2; ++i) {
    auto r = fresh.ResolveCached("C:\\VKT\\ADAT\\ARUTOR.DBF", kEx);
    EXPECT_EQ(r.status().kind(), ErrorKind::kCorrupt) << r.status().ToString();
  }
}

TEST_F(DosPathsCacheTest, OwnCreatesRenamesAndErasesKeepTheNamesRight) {
  StartUp();  // default directory C:\vkt\work
  ASSERT_EQ(*paths_.Resolve("QNB.MEM", kEx), C("vkt/work/QNB.MEM"));

  ASSERT_TRUE(paths_.Rename("QNB.MEM", "OLD.MEM").ok());
  fs_.Reset();
  EXPECT_EQ(*paths_.ResolveCached("old.mem", kEx), C("vkt/work/old.mem"));
  EXPECT_EQ(fs_.Listings(), 0);  // entered by the rename
  EXPECT_EQ(paths_.Resolve("QNB.MEM", kHere).status().kind(), ErrorKind::kNotFound);
  EXPECT_EQ(*paths_.Resolve("QNB.MEM", kNew), C("vkt/work/qnb.mem"));

  ASSERT_TRUE(paths_.Erase("OLD.MEM").ok());
  EXPECT_EQ(paths_.ResolveCached("old.mem", kHere).status().kind(), ErrorKind::kNotFound);
  EXPECT_FALSE(*paths_.Exists("OLD.MEM"));

  ASSERT_TRUE(paths_.MakeDir("C:\\VKT\\TMP").ok());
  fs_.Reset();
  EXPECT_EQ(*paths_.Resolve("C:\\VKT\\TMP", kDir), C("vkt/tmp"));
  EXPECT_EQ(fs_.Listings(), 0);

  // A file the caller created itself and reported.
  auto created = paths_.Resolve("C:\\VKT\\TMP\\NEW.DBF", kNew);
  ASSERT_EQ(*created, C("vkt/tmp/new.dbf"));
  ASSERT_TRUE(File::Open(*created, OpenFlags::kCreate).ok());
  paths_.NoteCreated(*created);
  fs_.Reset();
  EXPECT_EQ(*paths_.ResolveCached("C:\\VKT\\TMP\\NEW.DBF", kEx), C("vkt/tmp/new.dbf"));
  EXPECT_EQ(fs_.Listings(), 0);

  // Erasing a directory's worth of names: a renamed directory leaves with
  // everything under it.
  ASSERT_TRUE(paths_.Rename("C:\\VKT\\TMP\\NEW.DBF", "C:\\VKT\\TMP\\N2.DBF").ok());
  EXPECT_FALSE(*paths_.Exists("C:\\VKT\\TMP\\NEW.DBF"));
  EXPECT_TRUE(*paths_.Exists("C:\\VKT\\TMP\\N2.DBF"));
}

TEST_F(DosPathsCacheTest, LinksStayInsideTheirDriveOnEveryUse) {
  // C:\vkt reached as E:\ and as C:\vkt: a link leading out of E: but not
  // out of C: is refused through E: however it was found before.
  fs::create_symlink("../lib/only_in_lib.dbf", C("vkt/lib.dbf"));
  DosPaths p;
  ASSERT_TRUE(p.Configure("C=" + root_ + "/c;E=" + root_ + "/c/vkt").ok());
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(*p.ResolveCached("C:\\VKT\\LIB.DBF", kEx), C("vkt/lib.dbf"));
    auto e = p.ResolveCached("E:\\LIB.DBF", kEx);
    EXPECT_EQ(e.status().kind(), ErrorKind::kInvalidArgument) << e.status().ToString();
    EXPECT_EQ(e.status().error().dos_code, kDosAccessDenied);
  }
}

}  // namespace
}  // namespace qnb::data
