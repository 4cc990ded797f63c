// A Runtime for the print tests (the shared runtime rig): drive C on a temporary directory with the
// work directory C:\work (the default directory, where list and hand-off
// files go) and the print directory C:\prn (PATH_PRN), a station of the
// test's choosing (3 by default), and a scripted console whose display
// keeps the screen at every key wait. Every routine is registered.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/clock.h"
#include "data/engine.h"
#include "data/paths.h"
#include "foundation/runtime.h"
#include "foundation/workfiles.h"
#include "native/native_rig.h"
#include "print/engine.h"
#include "support/runtime_rig.h"

namespace qnb::print::testing {

using data::Value;
using native::testing::Cp;
using native::testing::Ended;

class PrintRig {
  ::qnb::testing::RuntimeRig rig_;

 public:
  PrintRig() {
    EXPECT_TRUE(rig_.paths.MakeDir("C:\\work").ok());
    EXPECT_TRUE(rig_.paths.MakeDir("C:\\prn").ok());
    EXPECT_TRUE(rig_.paths.SetDefault("C:\\work").ok());
    rig_.env = {{"PATH_PRN", "C:\\prn"}};
  }
  ~PrintRig() { EXPECT_TRUE(rig_.db.CloseAll().ok()); }

  // A fresh console reading `script`, a Runtime over it, every routine
  // registered and the printing settings set (T_ANSI false, T_ANSI_S1 66,
  // PT_PELDANY 1).
  void Start(const std::string& script) {
    ::qnb::testing::ConsoleRig::Setup s;
    s.before_key = before_key;
    rig_.StartRuntime(script, std::move(s), station);
    rig_.RegisterRoutines();
    RegisterPrintRoutines(rig_.r());
    Set("T_ANSI", Value::Logical(false));
    Set("T_ANSI_S1", Value::Num(66));
    Set("PT_PELDANY", Value::Num(1));
  }

  foundation::Runtime& r() { return rig_.r(); }
  screen::Console& con() { return *rig_.console; }
  data::DosPaths& paths() { return rig_.paths; }
  const std::vector<screen::Screen>& frames() const { return rig_.frames(); }
  // Host path of a file of the work or print directory ("work/x.prn").
  std::string Host(const std::string& rel) const { return rig_.Host(rel); }

  void Set(const std::string& name, Value v) {
    ASSERT_TRUE(r().vars().DeclarePublic(name, std::move(v)).ok()) << name;
  }
  std::string Text(const std::string& name) {
    const Value* v = r().vars().Find(name);
    return v != nullptr && v->is_char() ? v->str() : "<missing>";
  }

  // The first frame at or after `from` showing `utf8` on some row; -1 when
  // none does.
  int FrameShowing(const std::string& utf8, int from = 0) const {
    for (size_t i = size_t(from); i < frames().size(); ++i)
      if (frames()[i].Shows(Cp(utf8))) return int(i);
    return -1;
  }
  bool Showed(const std::string& utf8) const { return FrameShowing(utf8) >= 0; }
  // A row of a frame as UTF-8, trailing blanks dropped.
  std::string Row(int frame, int row) const {
    return data::RTrim(data::Cp852ScreenToUtf8(frames()[size_t(frame)].RowText(row)));
  }

  // Runs `fn`; the exit code the program ended with, or -1.
  template <class F>
  int Run(F&& fn) {
    try {
      fn();
    } catch (const Ended& e) {
      return e.code;
    }
    return -1;
  }

  int station = 3;
  // Called before each key is handed to the program (without {UNTIL} in
  // the script: the inner script source sees no screen).
  std::function<void(int key)> before_key;
  // The environment of the program's Native (PATH_PRN C:\\prn).
  std::map<std::string, std::string>& env = rig_.env;
};

}  // namespace qnb::print::testing
