/*
 * Tests how a station number is read from STATION, turned into one character, and claimed as a
 * numbered slot guarded by a lock file. ParseStationNumber and StationChar are checked against
 * tables of inputs. The StationTest fixture then builds a drive C under a temporary directory,
 * clears STATION and PATH_DBF, and restores them and the working directory after each test. The
 * claim tests cover where the slot file is looked for, lowest-free numbering, busy errors, and
 * slots freed when a claim is destroyed or its process is killed. The program-wide tests rely on
 * ReleaseStation to reset the once-per-run reading.
 */
#include "native/station.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "support/processes.h"
#include "support/real_path.h"
#include "support/temp_dir.h"

namespace qnb::native {
namespace {

namespace fs = std::filesystem;
using qnb::testing::RealOf;
using qnb::testing::TempDir;

TEST(Station, NumberFromTheStationVariable) {
  struct Case {
    const char* value;
    int want;  // -1: refused
  };
  // Leading blanks and trailing junk are accepted and leading zeros ignored ("035" gives 35). A
  // sign, no digits, anything above 35, or a number too long for an int is refused.
  const Case cases[] = {
      {"3", 3},
      {"0", 0},
      {" 12", 12},
      {"7abc", 7},
      {"35", 35},
      {"035", 35},
      {"36", -1},
      {"99", -1},
      {"", -1},
      {"abc", -1},
      {"-1", -1},
      {"+3", -1},
      {"12345678901234567890", -1},
  };
  for (const Case& c : cases) {
    auto n = ParseStationNumber(c.value);
    if (c.want < 0) {
      EXPECT_FALSE(n.ok()) << "STATION=\"" << c.value << "\"";
      if (!n.ok()) {
        EXPECT_EQ(n.error().kind, data::ErrorKind::kInvalidArgument);
        // A refusal must name the variable, so the user can tell which setting is wrong.
        EXPECT_NE(n.error().message.find("STATION"), std::string::npos) << n.error().message;
      }
    } else {
      ASSERT_TRUE(n.ok()) << "STATION=\"" << c.value << "\": " << n.status().ToString();
      EXPECT_EQ(*n, c.want) << "STATION=\"" << c.value << "\"";
    }
  }
}

TEST(Station, CharacterOfTheNumber) {
  // 0 to 9 map to digits and 10 upward to letters, so 12 is 'A' + 2 = 'C' and 35 is 'Z'. A want of
  // 0 marks a number that must be refused.
  const std::pair<int, char> cases[] = {{0, '0'},  {3, '3'},  {9, '9'}, {10, 'A'},
                                        {12, 'C'}, {35, 'Z'}, {36, 0},  {-1, 0}};
  for (auto [n, want] : cases) {
    auto c = StationChar(n);
    if (want == 0)
      EXPECT_FALSE(c.ok()) << n;
    else
      EXPECT_EQ(c.ok() ? *c : '?', want) << n;
  }
}

// Drive C in a temporary directory, STATION and PATH_DBF cleared, and the
// process directory and the variables put back afterwards.
class StationTest : public ::testing::Test {
 protected:
  // Each old value is saved before unsetenv, so TearDown can tell an unset variable (nullopt) from
  // one that was set.
  void SetUp() override {
    saved_cwd_ = fs::current_path();
    for (const char* v : {"STATION", "PATH_DBF"}) {
      const char* old = getenv(v);
      saved_env_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
      unsetenv(v);
    }
    // Expected paths are built from the resolved temp path, so they compare equal to the paths the
    // station code reports.
    root_ = RealOf(tmp_.path());
    fs::create_directories(root_ + "/c/vkt/adat");
    fs::create_directories(root_ + "/c/vkt/work");
    fs::create_directories(root_ + "/c/data");
    // Drive C maps to root_/c and the DOS directory becomes \vkt\work. The slot-path lookup falls
    // back to this directory once \vkt\adat is gone.
    ASSERT_TRUE(paths_.Configure("C=" + root_ + "/c").ok());
    ASSERT_TRUE(paths_.ChangeDir("\\vkt\\work").ok());
  }
  void TearDown() override {
    // Clears the program-wide station so a later GETSTATIOC reads STATION again. It runs before
    // the variables are put back.
    ReleaseStation();
    for (auto& [name, value] : saved_env_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    fs::current_path(saved_cwd_);
  }

  data::Result<StationClaim> Claim() { return StationClaim::Acquire(paths_); }

  TempDir tmp_;
  std::string root_;
  fs::path saved_cwd_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
  data::DosPaths paths_;
};

TEST_F(StationTest, SlotFileLivesInTheSharedDataDirectory) {
  auto p = StationSlotPath(paths_);
  ASSERT_TRUE(p.ok()) << p.status().ToString();
  EXPECT_EQ(*p, root_ + "/c/vkt/adat/qnb_slot.lck");

  // The first entry of the list, C:\DATA, resolves through drive C to root_/c/data.
  setenv("PATH_DBF", "C:\\DATA;M", 1);
  p = StationSlotPath(paths_);
  ASSERT_TRUE(p.ok()) << p.status().ToString();
  EXPECT_EQ(*p, root_ + "/c/data/qnb_slot.lck");

  setenv("PATH_DBF", "C:\\NODATA", 1);
  p = StationSlotPath(paths_);
  ASSERT_FALSE(p.ok());
  EXPECT_NE(p.error().message.find("PATH_DBF"), std::string::npos) << p.error().message;
  // With STATION unset a claim needs the slot file, so an unusable PATH_DBF makes the claim fail
  // too.
  EXPECT_FALSE(Claim().ok());

  unsetenv("PATH_DBF");
  // With PATH_DBF gone and the empty adat directory removed, the lookup falls back to the current
  // DOS directory.
  fs::remove(root_ + "/c/vkt/adat");
  p = StationSlotPath(paths_);
  ASSERT_TRUE(p.ok()) << p.status().ToString();
  EXPECT_EQ(*p, root_ + "/c/vkt/work/qnb_slot.lck");
}

TEST_F(StationTest, ClaimsTheLowestFreeSlotAndRespectsConfiguredStations) {
  setenv("STATION", "1", 1);
  auto one = Claim();
  ASSERT_TRUE(one.ok()) << one.status().ToString();
  EXPECT_EQ(one->number(), 1);
  EXPECT_TRUE(one->holds_slot());

  auto again = Claim();  // a second station configured as 1
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().kind, data::ErrorKind::kLockBusy);

  // 40 is above 35, so the claim fails as a bad argument, not as busy.
  setenv("STATION", "40", 1);
  EXPECT_EQ(Claim().status().kind(), data::ErrorKind::kInvalidArgument);

  unsetenv("STATION");
  auto a = Claim();
  auto b = Claim();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->number(), 2);  // 1 is held by the configured station
  EXPECT_EQ(b->number(), 3);
  EXPECT_EQ(a->slot_path(), root_ + "/c/vkt/adat/qnb_slot.lck");

  setenv("STATION", "3", 1);  // held by a claimed station
  EXPECT_EQ(Claim().status().kind(), data::ErrorKind::kLockBusy);

  unsetenv("STATION");
  { auto gone = std::move(a); }  // station 2 ends
  auto c = Claim();
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->number(), 2);

  std::vector<StationClaim> rest;
  // Slots 1, 2 and 3 are held by one, c and b. The loop therefore gets 4 up to kMaxStationNumber
  // in order, and the claim after it finds nothing free.
  for (int n = 4; n <= kMaxStationNumber; ++n) {
    auto s = Claim();
    ASSERT_TRUE(s.ok()) << n;
    EXPECT_EQ(s->number(), n);
    rest.push_back(std::move(s.value()));
  }
  auto none = Claim();
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().kind, data::ErrorKind::kLockBusy);
  EXPECT_NE(none.error().message.find("STATION"), std::string::npos) << none.error().message;

  // This succeeds even with every slot taken, so 0 lies outside the pool of claimable slots.
  setenv("STATION", "0", 1);  // 0 is never claimed
  auto zero = Claim();
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(zero->character(), '0');
}

// A configured number runs even though PATH_DBF points nowhere. The claim then holds no slot,
// unlike STATION=1 earlier, which did hold one when the file could be made.
TEST_F(StationTest, ConfiguredStationRunsWithoutASlotFile) {
  setenv("PATH_DBF", "C:\\NODATA", 1);
  setenv("STATION", "12", 1);
  auto s = Claim();
  ASSERT_TRUE(s.ok()) << s.status().ToString();
  EXPECT_EQ(s->number(), 12);
  EXPECT_EQ(s->character(), 'C');
  EXPECT_FALSE(s->holds_slot());
}

TEST_F(StationTest, ProgramWideStation) {
  // The program-wide DosPaths maps drive C to "/" unless QNB_DRIVES says
  // otherwise; PATH_DBF points it at this test's directory.
  setenv("PATH_DBF", (root_ + "/c/data").c_str(), 1);
  // Each pair is a STATION value and the one-character string GETSTATIOC must give for it.
  const std::pair<const char*, const char*> cases[] = {{"3", "3"}, {"12", "C"}, {"35", "Z"}};
  for (auto [station, want] : cases) {
    setenv("STATION", station, 1);
    // Forgets the number read on the previous pass, so the new STATION takes effect.
    ReleaseStation();
    auto c = GETSTATIOC();
    ASSERT_TRUE(c.ok()) << station << ": " << c.status().ToString();
    EXPECT_EQ(*c, want) << station;
    setenv("STATION", "1", 1);  // read once per run
    EXPECT_EQ(*GETSTATIOC(), want) << station;
  }
  setenv("STATION", "36", 1);
  ReleaseStation();
  // 36 is out of range, so both the explicit InitStation and the GETSTATION lookup fail.
  EXPECT_FALSE(InitStation().ok());
  EXPECT_FALSE(GETSTATION().ok());
}

// Two stations started together get different numbers.
TEST_F(StationTest, TwoProcessesClaimDifferentSlots) {
  const std::string flags = root_ + "/flags";
  fs::create_directory(flags);
  // Each child marks its claim with a flag file and keeps the slot until both flags exist, so the
  // two claims overlap in time. Exit code 100 marks a failed claim and 101 a 20-second timeout.
  std::vector<int> codes = qnb::testing::RunInChildren(2, [&](int i) {
    auto s = Claim();
    if (!s.ok()) return 100;
    FILE* f = fopen((flags + "/" + std::to_string(i)).c_str(), "w");
    if (f) fclose(f);
    // Hold the slot until both have claimed.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(fs::exists(flags + "/0") && fs::exists(flags + "/1"))) {
      if (std::chrono::steady_clock::now() > deadline) return 101;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return s->number();
  });
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_NE(codes[0], codes[1]);
  // Nothing else holds a slot and STATION is unset, so the only numbers available are 1 and 2.
  for (int c : codes) EXPECT_TRUE(c == 1 || c == 2) << c;
}

// A station that dies without cleaning up frees its slot.
TEST_F(StationTest, SlotOfAKilledProcessIsFree) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // Flushes stdio before fork, so buffered output is not written a second time by the child.
  fflush(nullptr);
  pid_t pid = fork();
  // The child reports its number as one character over the pipe, or '!' on failure. It then waits;
  // _exit keeps it from running the parent's exit handlers.
  if (pid == 0) {
    close(ready[0]);
    auto s = Claim();
    char c = s.ok() ? char('0' + s->number()) : '!';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    pause();  // holds the slot until killed
    _exit(0);
  }
  ASSERT_GT(pid, 0);
  close(ready[1]);
  char c = 0;
  // Reading the byte waits until the child holds slot 1, so the parent's claim cannot race it.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  EXPECT_EQ(c, '1');

  auto mine = Claim();
  ASSERT_TRUE(mine.ok());
  EXPECT_EQ(mine->number(), 2);

  // waitpid makes sure the killed child is gone before the next claim, which then gets slot 1
  // back.
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  auto next = Claim();
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(next->number(), 1);
}

}  // namespace
}  // namespace qnb::native
