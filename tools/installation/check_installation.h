// qnbdbf check-installation ENVFILE: checks a whole installation as the
// program would find it.
//
// ENVFILE is a settings file of the form the demo installation's qnb.env
// has: one KEY=VALUE a line, empty lines and lines beginning with "#"
// skipped. From it the check takes QNB_DRIVES (drive letters to host
// directories; "C=/" when unset), QNB_WORK (the work directory), PATH_DBF,
// PATH_NTX and their forms _1 ... _9 ("dir" or "dir;bound", as the program
// places tables and indexes), PATH_PAR (the index directory table's name),
// PATH_PRN, RAM_PATH and QNB_KODOL (the mask file, a host path).
//
// It then
//   - checks the index directory table with its own index, and each table
//     the directory lists with every index listed for it (the `check`
//     command's check, with a progress bar on a terminal);
//   - reads the memory files of the work directory: vkt, zar and qnb must
//     be there, qnb_dptg.mem and the station files qnb_<s>.mem are read when
//     they are there;
//   - checks the KODOL mask file;
//   - checks that the work, print and RAM directories exist;
//   - in each directory of tables and indexes (PATH_DBF, PATH_NTX and their
//     _1 ... _9; the work directory when none is set), checks that a
//     byte-range lock a second process holds keeps this one out, on a
//     scratch file it makes and removes (lock_probe.h), and that the mount
//     the directory lies on sends locks to the server and keeps reads
//     coherent (mount_options.h).
//
// Each problem is one line on the standard output, naming the file or the
// setting; none: one "OK" line. Exit codes: 0 no problem, 1 problems found, 2 a settings
// file that cannot be read or a usage error.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qnb::tools {

// `args` are the arguments after "check-installation"; `usage` is printed
// with a usage error.
int CheckInstallation(const std::vector<std::string>& args, const char* usage);

// The DOS name the program gives the table or index `name` (code page 852):
// a name without ":", "\" or "/" goes into the directory of the last
// applicable entry of `stem`, stem_1 ... stem_9 in `settings` ("dir" or
// "dir;bound", UTF-8 as a settings file holds them; an entry applies to
// names at or above its bound); `ext` is added to a name without an
// extension; the result is in upper case.
std::string PlaceAsTheProgram(const std::map<std::string, std::string>& settings,
                              std::string_view name, const std::string& stem, std::string_view ext);

}  // namespace qnb::tools
