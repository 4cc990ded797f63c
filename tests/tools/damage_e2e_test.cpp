// The program meeting a damaged index: the damage reaches the operator
// through the error handler, with the hint to rebuild the index; after
// `qnbdbf reindex` the program runs again.
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/bytes.h"
#include "support/e2e.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace qnb::tools {
namespace {

using qnb::testing::BuiltPath;
using qnb::testing::DemoInstallation;
using qnb::testing::ReadFileBytes;
using qnb::testing::RunResult;
using qnb::testing::WriteFileBytes;

std::string Dump(const RunResult& r) {
  std::string s = "exit " + std::to_string(r.exit_code) + "\n" + r.output;
  if (const auto* last = r.Last())
    for (const std::string& row : last->rows) s += row + "\n";
  return s;
}

TEST(DamageE2E, TheProgramShowsIndexDamageWithTheRebuildHint) {
  // The sanitizer build does not build the program.
  if (access(BuiltPath("src/shell/qnb_z624").c_str(), X_OK) != 0)
    GTEST_SKIP() << "the program is not built here";
  DemoInstallation demo({"--articles", "40"});
  ASSERT_TRUE(demo.ok()) << demo.error();
  // The operators' index, which the login seeks: its first entry names
  // record 0.
  const std::string ntx = demo.dir() + "/vkt/ntx/gkezelo1.ntx";
  std::string b = ReadFileBytes(ntx);
  const uint32_t root = qnb::testing::U32(b, 4);
  const size_t item = root + qnb::testing::U16(b, root + 2);
  qnb::testing::SetU32(b, item + 4, 0);
  WriteFileBytes(ntx, b);

  // Met when the login opens the index: the open's handler shows it and
  // asks whether to try again; "N" ends the run.
  RunResult r = demo.Run("0001alma{ENTER}N");
  EXPECT_EQ(r.exit_code, 2) << Dump(r);
  const auto* shown = r.FirstShowing("Retry? (Y/N)");
  ASSERT_NE(shown, nullptr) << Dump(r);
  std::string diagnosis;
  for (int row = 0; row < 4; ++row) diagnosis += shown->Row(row);
  EXPECT_NE(diagnosis.find("has record number 0"), std::string::npos) << Dump(r);
  EXPECT_NE(diagnosis.find("gkezelo1.ntx"), std::string::npos) << Dump(r);
  EXPECT_NE(diagnosis.find("rebuild the index with qnbdbf reindex"), std::string::npos) << Dump(r);

  std::string out;
  ASSERT_EQ(qnb::testing::RunCommand(BuiltPath("tools/qnbdbf") + " reindex '" + demo.dir() +
                                         "/vkt/adat/gkezelo.dbf' '" + ntx + "' 2>&1",
                                     &out),
            0)
      << out;
  RunResult again = demo.Run("0001alma{ENTER}{ESC}{ESC}");
  EXPECT_EQ(again.exit_code, 0) << Dump(again);
  EXPECT_NE(again.FirstShowing("Mozgásnem : 2322"), nullptr) << Dump(again);
}

}  // namespace
}  // namespace qnb::tools
