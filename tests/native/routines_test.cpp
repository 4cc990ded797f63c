// The native routines through the routine registry: argument checks, the
// documented answers to wrong arguments, results as values.
#include "native/routines.h"

#include <gtest/gtest.h>

#include "native/windows.h"
#include "native_rig.h"

namespace qnb::native {
namespace {

using data::Value;
using testing::Rig;

Value N(double v) {
  return Value::Num(v);
}
Value C(const char* s) {
  return Value::Char(s);
}
Value L(bool b) {
  return Value::Logical(b);
}

// All cases run in order against one Native and one registry, so earlier calls set state that
// later ones read. The COLOR_SAY(4) between the two SETCOLOR_2 calls changes that answer from
// '07/00,07/00' to '09/07,07/00', and MSOR_24 and MSOR_IN leave the text checked after the loop.
// The lower-case "ablak_defq" shows that lookup accepts a name in either case.
TEST(NativeRoutines, ArgumentsAndResults) {
  Rig rig("{ENTER}{DOWN}{ENTER}{ENTER}");
  Native& n = rig.n();
  ABLAK_INI(n, 0);
  data::RoutineRegistry reg;
  RegisterNativeRoutines(reg, n);
  // want is compared with DebugString, so a string result comes back quoted, a logical as .T. or
  // .F., and a call with no result as NIL.
  struct {
    const char* name;
    std::vector<Value> args;
    const char* want;  // DebugString of the result, or "error"
  } cases[] = {
      {"ablak_defq", {N(4), N(0), N(18), N(80)}, "0"},
      {"QK", {N(51)}, "5"},
      {"QK", {N(54)}, "78"},
      {"QK", {C("51")}, "0"},
      {"QK", {}, "0"},
      {"ABLAK_BOXA", {C("x")}, "error"},
      {"ABLAK_BOXA", {L(false)}, "NIL"},
      {"ABLAK_FILL", {C(".")}, "NIL"},
      {"ABLAK_DEFQ", {N(1), N(2)}, "error"},
      {"ABLAK_UNDQ", {N(0)}, "NIL"},
      {"RGB_LEN", {C("$0<$1ENTER$>")}, "7"},
      {"RGB_LEN", {}, "0"},
      {"RGB_SAY", {C("abc"), N(2), N(5)}, "NIL"},
      {"QK", {N(21)}, "8"},
      {"RGB_SAY", {N(2), N(5)}, "error"},
      {"WCASE", {N(1), C("T;a")}, "-1"},
      {"WCASE", {N(1), N(1), C("T;a;b")}, "1"},
      {"WCASE_TF", {N(-1), N(-1), L(false), C("Ok?")}, ".T."},
      {"G_WCASE_TF", {N(-1), N(-1), L(true), C("Ok?")}, ".T."},
      {"WCASE_TF", {N(-1), N(-1), C("Ok?")}, "error"},
      {"WMESS", {C("#*note")}, "0"},
      {"WMESS", {N(1), C("x")}, "error"},
      {"COLOR_SG", {N(2), N(0)}, "NIL"},
      {"SETCOLOR_2", {}, "'07/00,07/00'"},
      {"COLOR_SAY", {N(4)}, "NIL"},
      {"SETCOLOR_2", {}, "'09/07,07/00'"},
      {"COLOR_SAY", {C("4")}, "error"},
      {"WHELP_SET", {L(false)}, ".F."},
      {"WHELP_SET", {}, ".F."},
      {"MSOR_24", {C("hello")}, "NIL"},
      {"MSOR_IN", {N(10), C("x")}, "NIL"},
      {"MSOR_IN", {C("x")}, "error"},
      {"MSOR_24_SR", {N(1)}, "NIL"},
  };
  for (auto& c : cases) {
    std::string label = std::string(c.name) + "(";
    // The trace names the routine and lists its arguments' DebugStrings. This tells apart a
    // failing row from the many other calls to the same routine.
    for (size_t i = 0; i < c.args.size(); ++i) label += (i ? ", " : "") + c.args[i].DebugString();
    SCOPED_TRACE(label + ")");
    auto r = reg.Call(c.name, c.args);
    // A refused argument must fail with kInvalidArgument in particular. Other routines answer bad
    // input with a value instead, as QK("51") giving 0 shows.
    if (std::string_view(c.want) == "error") {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().kind, data::ErrorKind::kInvalidArgument);
    } else {
      ASSERT_TRUE(r.ok()) << r.error().ToString();
      EXPECT_EQ(r->DebugString(), c.want);
    }
  }
  // Index 10 of row 24 holds the "x" written by MSOR_IN(10, "x").
  EXPECT_TRUE(rig.screen().Shows("hello"));
  EXPECT_EQ(rig.screen().RowText(24).substr(10, 1), "x");
}

}  // namespace
}  // namespace qnb::native
