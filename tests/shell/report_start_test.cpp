// The start of the program says when invoice reports need the
// administrator, and goes on.
#include <gtest/gtest.h>

#include "nav/report_store.h"
#include "posting_rig.h"
#include "support/cp852.h"

namespace qnb::shell {
namespace {

using testing::PostingInstallation;
using qnb::testing::RunResult;

// Shown at start when a report needs the administrator: the fresh run must not show it, and the
// second run must.
constexpr char kWarning[] = "Az online számla adatszolgáltatás hibás !";

TEST(ReportsAtStart, RefusedAndFaultyReportsAreSaidAndTheProgramGoesOn) {
  PostingInstallation inst;
  ASSERT_TRUE(inst.ok());
  // Nothing to say on a fresh installation: the header comes at once.
  RunResult quiet = inst.RunProgram(std::string(testing::kLogin) + "{UNTIL Mozgásnem}{ESC}{ESC}");
  EXPECT_EQ(quiet.exit_code, 0) << testing::Dump(quiet);
  EXPECT_EQ(quiet.FirstShowing(kWarning), nullptr) << testing::Dump(quiet);

  {
    // The folder lives only in this block, so it is closed before the next run starts.
    auto folder = nav::ReportFolder::Open(inst.dir() + "/vkt/nav", true);
    ASSERT_TRUE(folder.ok()) << folder.status().ToString();
    // Three reports: 042 and 044 stored, 043 stored as a fault, then 042's row set to ABORTED. The
    // expected summary follows from this: 1 refused (042), 1 faulty (043), 0 late, with 042 named
    // first; 044 adds to no count.
    ASSERT_TRUE((*folder)->Store("01-03000042", "CREATE", "<doc/>").ok());
    ASSERT_TRUE((*folder)->StoreFault("01-03000043", "CREATE", "no town").ok());
    ASSERT_TRUE((*folder)->Store("01-03000044", "CREATE", "<doc/>").ok());
    nav::ReportRow row = **(*folder)->Find("01-03000042");
    row.status = "ABORTED";
    ASSERT_TRUE((*folder)->Update(row).ok());
  }
  // ENTER dismisses the warning, and reaching the header with an exit code of 0 shows the program
  // goes on.
  RunResult said = inst.RunProgram(std::string(testing::kLogin) +
                                   "{UNTIL adatszolgáltatás hibás}{ENTER}{UNTIL Mozgásnem}{ESC}{ESC}");
  EXPECT_EQ(said.exit_code, 0) << testing::Dump(said);
  const auto* shown = said.FirstShowing(kWarning);
  ASSERT_NE(shown, nullptr) << testing::Dump(said);
  EXPECT_NE(said.FirstShowing("1 elutasított, 1 hibás adatú, 0 késő jelentés (első: 01-03000042)"),
            nullptr)
      << testing::Dump(said);
  EXPECT_NE(said.FirstShowing("qnbnav status 01-03000042"), nullptr) << testing::Dump(said);
}

}  // namespace
}  // namespace qnb::shell
