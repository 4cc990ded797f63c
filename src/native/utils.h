// Small native routines the procedures call by name: Hungarian upper case,
// overwriting part of a text, a line reader for text files, printer status,
// changing the directory, the short signal and the fast article-name scan.
// The station number and character live in station.h.
//
// Each routine has a typed C++ form named as the system names it, and a
// registry form (RegisterNativeRoutines) that checks the argument count and
// types the way the run-time calls them: a call with the wrong arguments
// gives the value its comment names, or no value (an undefined Value).
//
// Not thread-safe: the line reader, the signal settings and the printer
// check are program-wide state of a single-threaded program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "data/file_io.h"
#include "data/paths.h"
#include "data/routines.h"
#include "data/status.h"
#include "data/value.h"

namespace qnb::screen {
class Clock;
class Console;
}  // namespace qnb::screen

namespace qnb::native {

// Registers every routine of this file and of station.h in `registry` under
// its own name (HUPPER, IMID, FIO_LINE, GETSTATION, GETSTATIOC, ISLPTX, CD,
// SIP, CCC_KER), so evaluated texts, index keys and filters can call them.
// The program calls it once at start-up, before opening any index.
void RegisterNativeRoutines(data::RoutineRegistry& registry = data::RoutineRegistry::Global());

// ---- HUPPER ---------------------------------------------------------------

// The text with the 33 letters of the Hungarian alphabet turned to upper
// case: a-z and the code page 852 letters á é í ó ö ú ü. Everything else
// stays as it is, ő and ű included (they are not in the alphabet table).
// Registry form: a non-text argument gives no value.
std::string HUPPER(std::string_view text);

// ---- IMID -----------------------------------------------------------------

// The text with its characters overwritten by `insertion` from the 0-based
// `position` (negative counts as 0, fractions are dropped), stopping at the
// end of either; the result is as long as the text. IMID("KLMNO", 1, "xy")
// is "KxyNO"; a position at or beyond the end gives the text unchanged.
// Registry form: (text, position, insertion) or (text, insertion, position);
// any other arguments give the text "IMID ?".
std::string IMID(std::string_view text, double position, std::string_view insertion);
inline constexpr char kImidWrongArgs[] = "IMID ?";

// ---- FIO_LINE -------------------------------------------------------------

// Reads a text file line by line. A line ends at a line feed (not part of
// the line); carriage returns are dropped anywhere; a tab becomes blanks up
// to the next multiple of 8; byte 26 ends the file, as a DOS text-mode read
// does. A line holds at most kMaxLine characters after tab expansion: a
// longer one comes back in pieces of kMaxLine, the rest on the next reads,
// so no byte is lost; a line of exactly kMaxLine characters reads like any
// other (its line feed is consumed with it).
class LineReader {
 public:
  static constexpr size_t kMaxLine = 129;

  // Opens a host file for reading and clears the end-of-file flag; a file
  // already open is closed first. False when it cannot be opened (the
  // reader is then closed).
  bool Open(const std::string& host_path);
  // The next line. When the end of the file is met while reading it, the
  // end-of-file flag is set and what was read so far is returned: a last
  // line without a line feed comes back with the flag set, and after a
  // final line feed the next read returns "" with the flag set.
  // With no file open: "" and the flag set.
  std::string Next();
  // True once the end of the file was met, and whenever no file is open.
  bool eof() const { return eof_; }
  bool is_open() const { return file_.is_open(); }
  void Close();

 private:
  int Get();   // the next byte, -1 at the end
  int Peek();  // the next byte without taking it, -1 at the end
  bool Fill();

  data::File file_;
  uint64_t offset_ = 0;  // file offset of the byte after buf_
  std::string buf_;
  size_t pos_ = 0;
  bool ended_ = true;  // the end of the file (or byte 26) was reached
  bool eof_ = true;
};

// The program-wide reader of FIO_LINE.
LineReader& ProgramLineReader();

// FIO_LINE(1, name): opens the DOS file `name` (resolved through the
// program-wide DosPaths, not through the search path); logical true on
// success, false when it cannot be opened.
// FIO_LINE(2): the next line (character).
// FIO_LINE(0): logical, true once the end of the file was met or when no
// file is open.
// FIO_LINE(3): closes the file; no value.
// Any other code, or code 1 without a text name (false), gives no value.
data::Value FIO_LINE(int code, std::string_view name = {});

// ---- ISLPTX ---------------------------------------------------------------

// The destination text of printer port `port` (LPT n), as the environment
// variable QNB_LPT<n> holds it: a host path (a device or a file) or
// "lp:QUEUE" (native/printer.h); empty when unset.
std::string LptDestination(int port);

// True when the destination of LPT `port` accepts output: by default, when
// QNB_LPT<port> names a device or file that this process may write (an
// existing one), or a file that could be created in a writable directory;
// for "lp:QUEUE", when `lpstat -p QUEUE` exits with 0 and does not say the
// queue is disabled. An unset variable, a directory, a missing directory
// and a refused queue name are not ready. Nothing is opened or created.
// Registry form: no argument means port 1; a non-numeric argument gives
// false.
bool ISLPTX(int port = 1);

// The print-destination layer may replace the check (an empty function
// restores the default above).
using LptReadyCheck = std::function<bool(int port)>;
void SetLptReadyCheck(LptReadyCheck check);

// ---- CD -------------------------------------------------------------------

// The current drive and directory, "C:\vkt\work", cut to 64 characters.
std::string CD(data::DosPaths& paths = data::DosPaths::Process());
// Changes drive and directory: when the second character is ":", the drive
// named by the first one (either case) is made current; then the directory
// changes to the path unless it is empty. True on success (an empty path
// counts as success); false when the drive is not mapped or the directory
// does not exist (the current directory then stays as it was, apart from a
// drive selected on the way). Registry form: no argument gives the current
// directory, a text changes to it, anything else gives no value.
bool CD(std::string_view path, data::DosPaths& paths = data::DosPaths::Process());

// ---- SIP ------------------------------------------------------------------

// The short signal of the speaker (native/sound.h holds its settings).
// REQUIRES: `console` outlives every later SIP() (or is detached with
// nullptr first). Without a console SIP() only waits.
void AttachSignalConsole(screen::Console* console);

// SIP(): sounds the program-wide signal. SIP(frequency, ticks): changes its
// settings only. Registry form: no arguments or two numbers; anything else
// does nothing. No value either way.
void SIP();
void SIP(double frequency, double ticks);

// ---- CCC_KER --------------------------------------------------------------

// The article table the name scan reads, on the current drive.
inline constexpr char kArticleTableDos[] = "\\vkt\\adat\\arutor.dBF";

// The first live record after `start` whose field ARUNEV contains `needle`,
// letters a-z compared as upper case on both sides (other bytes as they
// are); a match never runs past the end of the field. Returns the record
// count + 1 when no record matches. The table is read directly in large
// blocks, shared, without locks. Errors: the table cannot be resolved or
// opened (kNotFound, kSharing, kIo), a damaged header (kCorrupt), no field
// ARUNEV (kNotFound).
data::Result<uint32_t> ScanArticleNames(std::string_view needle, uint32_t start,
                                        const data::DosPaths& paths = data::DosPaths::Process());

// Every live record after `start` whose ARUNEV contains `needle` (compared
// as ScanArticleNames does, needle cut to kArticleNeedleMax), in record
// order and in one pass over the file: fn(recno) for each, until it returns
// false. Records appended after the scan began are not visited. Errors as
// ScanArticleNames.
data::Status ForEachArticleNamed(std::string_view needle, uint32_t start,
                                 const std::function<bool(uint32_t)>& fn,
                                 const data::DosPaths& paths = data::DosPaths::Process());

// CCC_KER(length, text, start): ScanArticleNames with the first `length`
// characters of `text` (at most 20; length <= 0 gives the empty text, which
// every live record contains) and `start` (negative counts as 0). When the
// table cannot be opened or has no ARUNEV field the result is `start`
// unchanged: a caller looping until the result passes the record count must
// stop on a result that does not advance. Registry form: (number, text,
// number); other arguments give no value.
double CCC_KER(double length, std::string_view text, double start,
               const data::DosPaths& paths = data::DosPaths::Process());
inline constexpr size_t kArticleNeedleMax = 20;

}  // namespace qnb::native
