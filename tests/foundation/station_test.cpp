/*
 * Checks that a station number set through the runtime's StationSource state is the one source for
 * StationCharText, StationChar, the TMPSTATION work-file name and the TI variable that MU_0_INI
 * sets. The cases map each number to a single digit or letter (3 to "3", 12 to "C", 35 to "Z"). A
 * number of 36 or a failing source makes every use fail with the same error kind and leaves TI
 * empty.
 */
#include "foundation/station.h"

#include <gtest/gtest.h>

#include "foundation/shell_frame.h"
#include "foundation/workfiles.h"
#include "net_rig.h"

namespace qnb::foundation {
namespace {

using testing::NetRig;

// One source of the station number for every name made from it.
TEST(FoundationStation, OneSourceForEveryUse) {
  struct Case {
    data::Result<int> number;
    std::string want_char;  // "" when there is none
    data::ErrorKind want_error;
  };
  const Case cases[] = {
      {3, "3", data::ErrorKind::kNone},
      {12, "C", data::ErrorKind::kNone},
      {35, "Z", data::ErrorKind::kNone},
      {36, "", data::ErrorKind::kInvalidArgument},
      {data::MakeError(data::ErrorKind::kLockBusy, "station 3 is taken"), "",
       data::ErrorKind::kLockBusy},
  };
  for (const Case& c : cases) {
    // A fresh rig per case keeps TI from an earlier case out of the next.
    NetRig rig;
    Runtime& rt = rig.r();
    rt.State<StationSource>().number = [&c] { return c.number; };
    const std::string what = c.want_char.empty() ? "no character" : c.want_char;
    EXPECT_EQ(StationCharText(rt), c.want_char) << what;
    data::Result<std::string> work = TMPSTATION(rt, "_t_");
    data::Status start = MU_0_INI(rt);
    if (c.want_char.empty()) {
      EXPECT_EQ(StationChar(rt).status().kind(), c.want_error) << what;
      EXPECT_EQ(work.status().kind(), c.want_error) << what;
      EXPECT_EQ(start.kind(), c.want_error) << what;
      EXPECT_EQ(rt.vars().Find("TI")->str(), "") << what;
    } else {
      EXPECT_EQ(*StationChar(rt), c.want_char[0]);
      ASSERT_TRUE(work.ok()) << what;
      // For 12 the name is "wC__t_".
      EXPECT_EQ(*work, "w" + c.want_char + "__t_");
      EXPECT_TRUE(start.ok()) << start.ToString();
      EXPECT_EQ(rt.vars().Find("TI")->str(), c.want_char);
    }
  }
}

}  // namespace
}  // namespace qnb::foundation
