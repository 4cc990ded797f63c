/*
 * Tests ReadCredentials, which reads the technical user from a file of key = value lines, and
 * takes the tax number from its caller. It refuses a file others may read, repeated or unknown
 * keys, lines without "=", and missing, empty or badly formed values. It also refuses a missing
 * path, an empty path or a directory. Each refusal names the line or key, but never a value.
 */
#include "nav/credentials.h"

#include <sys/stat.h>

#include "support/temp_dir.h"

namespace qnb::nav {
namespace {

using qnb::testing::TempDir;

constexpr char kGood[] =
    "# the test system's technical user\n"
    "login = tstlogin1234567\n"
    "password = Jelszo123!\n"
    "signature_key = ff-0000-1111222233334444TESTKEY1\n"
    "exchange_key = FICTIVEXCHKEY016\n";

std::string Write(const TempDir& dir, const std::string& text, mode_t mode) {
  std::string path = dir.File("nav-credentials");
  // The mode is set with chmod after writing, so it is exactly the mode given, whatever the umask.
  FILE* f = std::fopen(path.c_str(), "w");
  std::fputs(text.c_str(), f);
  std::fclose(f);
  ::chmod(path.c_str(), mode);
  return path;
}

TEST(Credentials, TheOwnersFileGivesTheTechnicalUser) {
  TempDir dir;
  auto c = ReadCredentials(Write(dir, kGood, 0600), "12345676");
  ASSERT_TRUE(c.ok()) << c.status().ToString();
  EXPECT_EQ(c->login, "tstlogin1234567");
  EXPECT_EQ(c->password, "Jelszo123!");
  EXPECT_EQ(c->signature_key, "ff-0000-1111222233334444TESTKEY1");
  EXPECT_EQ(c->exchange_key, "FICTIVEXCHKEY016");
  EXPECT_EQ(c->tax_number, "12345676");
}

TEST(Credentials, RefusalsNameTheProblemAndNeverAValue) {
  struct Case {
    std::string text;
    mode_t mode;
    std::string said;
  };
  const std::string good = kGood;
  // 0640 lets the group read and 0604 lets others read, and both must be refused.
  const std::vector<Case> cases = {
      {good, 0640, "may be read by others (mode 0640); make it its owner's only: chmod 600"},
      {good, 0604, "mode 0604"},
      {good + "login = again1234\n", 0600, "line 6: login given twice"},
      {good + "token = x\n", 0600, "line 6: unknown key token"},
      {good + "just text\n", 0600, "line 6: a line without \"=\""},
      {"login = tstlogin1234567\npassword = Jelszo123!\nsignature_key = k\n", 0600,
       "lacks exchange_key"},
      {"login = a!b\npassword = Jelszo123!\nsignature_key = k\nexchange_key = FICTIVEXCHKEY016\n",
       0600, "login must be 6 to 15 letters or digits"},
      {"login = tstlogin1234567\npassword = Jelszo123!\nsignature_key = k\nexchange_key = short\n",
       0600, "exchange_key must be 16 characters"},
      {"login = tstlogin1234567\npassword =\n", 0600, "line 2: password is empty"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto r = ReadCredentials(Write(dir, c.text, c.mode), "12345676");
    ASSERT_FALSE(r.ok()) << c.said;
    const std::string msg = r.status().ToString();
    EXPECT_NE(msg.find(c.said), std::string::npos) << msg;
    // The repeated login's value must not be echoed either, so even a rejected value stays out of
    // the message.
    for (const char* secret : {"Jelszo123!", "ff-0000-1111222233334444TESTKEY1",
                               "FICTIVEXCHKEY016", "again1234"})
      EXPECT_EQ(msg.find(secret), std::string::npos) << msg;
  }
  // A missing file, an empty path and a directory are refused too.
  TempDir dir;
  EXPECT_FALSE(ReadCredentials(dir.File("none"), "12345676").ok());
  EXPECT_FALSE(ReadCredentials("", "12345676").ok());
  EXPECT_FALSE(ReadCredentials(dir.path(), "12345676").ok());  // a directory
}

}  // namespace
}  // namespace qnb::nav
