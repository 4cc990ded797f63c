// A station for the multi-process tests of the network routines. It opens a
// table or takes a lock through the foundation routines, with the console
// the environment gives (QNB_KEYS, QNB_SCREEN_LOG) and the drives of
// QNB_DRIVES, and reports on stdout.
//
//   lockdriver use TABLE SHARE WAIT       VI_NETUSE('?', SHARE, WAIT, TABLE, '')
//   lockdriver lockrec TABLE RECNO WAIT   open shared, GOTO RECNO, LOCK_REC(WAIT)
//   lockdriver lockfil TABLE WAIT         open shared, LOCK_FIL(WAIT)
//
// Before it waits it writes "ALSO SOR" on the bottom row, so the screen log
// shows whether the wait indicator put the row back. Exit code 0 when the
// open or lock succeeded, 1 when it timed out, 3 for a usage or set-up error.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "data/engine.h"
#include "data/paths.h"
#include "foundation/errors.h"
#include "foundation/netuse.h"
#include "native/native.h"
#include "screen/console.h"

using namespace qnb;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: lockdriver use|lockrec|lockfil TABLE ...\n";
    return 3;
  }
  std::string cmd = argv[1];
  std::string table = argv[2];
  if (data::Status s = data::DosPaths::InitProcess(); !s.ok()) {
    std::cerr << s.ToString() << "\n";
    return 3;
  }
  auto con = screen::Console::FromEnvironment();
  if (!con.ok()) {
    std::cerr << con.error().ToString() << "\n";
    return 3;
  }
  screen::Console& c = **con;
  native::Native nat(c);
  data::Engine db;
  foundation::Runtime rt(c, nat, db);
  foundation::RegisterErrorHandlers(rt);
  db.SetDeleted(true);
  c.PutText(24, 0, "ALSO SOR", 0x07);

  bool ok = false;
  if (cmd == "use" && argc == 5) {
    ok = foundation::VI_NETUSE(rt, "?", argv[3], std::atof(argv[4]), table, "");
  } else if ((cmd == "lockrec" && argc == 5) || (cmd == "lockfil" && argc == 4)) {
    if (!foundation::VI_NETUSE(rt, "?", "s", 5, table, "")) {
      std::cout << "OPEN FAILED\n";
      c.Quit(3);
    }
    if (cmd == "lockrec") {
      (void)foundation::Guard(rt, [&] { return db.Goto(uint32_t(std::atoi(argv[3]))); });
      ok = foundation::LOCK_REC(rt, std::atof(argv[4]));
    } else {
      ok = foundation::LOCK_FIL(rt, std::atof(argv[3]));
    }
  } else {
    std::cerr << "lockdriver: bad arguments\n";
    c.Quit(3);
  }
  std::cout << (ok ? "OK" : "TIMEOUT") << std::endl;
  c.Quit(ok ? 0 : 1);
}
