/*
 * Implements the routines declared in utils.h, each in a typed C++ form and a registry form.
 * Program-wide state lives in function-local statics and one pointer: the LineReader behind
 * FIO_LINE, the optional printer-ready override, and the console SIP sounds through. The reader is
 * layered: Fill loads 4096-byte blocks from offset_, Peek and Get walk the block and stop at the
 * end or byte 26, and Next builds lines from Get. Each registry lambda first drops trailing
 * undefined arguments with Count, then checks the types and calls the typed form.
 */
#include "native/utils.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "data/scan.h"
#include "native/sound.h"
#include "native/printer.h"
#include "native/station.h"
#include "screen/clock.h"
#include "screen/console.h"

namespace qnb::native {

using data::ErrorKind;
using data::MakeError;
using data::Result;
using data::Value;

namespace {

// A number argument as an integer: fractions dropped, clamped to the int
// range (a NaN counts as 0).
int ToInt(double v) {
  // NaN is handled first because converting NaN to int is undefined. The clamp stops at
  // ±2147483647, so INT_MIN is never returned: 3e10 gives 2147483647 and -2.7 gives -2.
  if (std::isnan(v)) return 0;
  v = std::trunc(v);
  if (v < -2147483647.0) return -2147483647;
  if (v > 2147483647.0) return 2147483647;
  return int(v);
}

// The lower/upper pairs of the Hungarian alphabet outside a-z, code page
// 852 (ő 139 and ű 251 are deliberately absent).
constexpr unsigned char kAccented[][2] = {
    {160, 181},  // á Á
    {130, 144},  // é É
    {161, 214},  // í Í
    {162, 224},  // ó Ó
    {148, 153},  // ö Ö
    {163, 233},  // ú Ú
    {129, 154},  // ü Ü
};

// The map starts as the identity for all 256 bytes, then a-z and the seven accented pairs are
// overwritten. Every other byte, upper case included, maps to itself.
struct UpperTable {
  unsigned char map[256];
  UpperTable() {
    for (int i = 0; i < 256; ++i) map[i] = (unsigned char)i;
    for (int c = 'a'; c <= 'z'; ++c) map[c] = (unsigned char)(c - 'a' + 'A');
    for (const auto& p : kAccented) map[p[0]] = p[1];
  }
};

}  // namespace

// ---- HUPPER ---------------------------------------------------------------

std::string HUPPER(std::string_view text) {
  static const UpperTable table;
  std::string out(text);
  // The unsigned char cast makes bytes 128-255 index 128-255 instead of negative positions.
  for (char& c : out) c = char(table.map[(unsigned char)c]);
  return out;
}

// ---- IMID -----------------------------------------------------------------

std::string IMID(std::string_view text, double position, std::string_view insertion) {
  std::string out(text);
  // A position of -3 gives 0 and 1.9 gives 1. The loop stops at the end of the text, so IMID("AB",
  // 1, "xyz") is "Ax".
  int pos = std::max(0, ToInt(position));
  for (size_t i = 0; i < insertion.size() && size_t(pos) + i < out.size(); ++i)
    out[size_t(pos) + i] = insertion[i];
  return out;
}

// ---- FIO_LINE -------------------------------------------------------------

bool LineReader::Open(const std::string& host_path) {
  // Close resets the buffer, the offset and both flags, so a reopened file is read from offset 0.
  Close();
  auto f = data::File::Open(host_path, data::OpenFlags::kReadOnly);
  if (!f.ok()) return false;
  file_ = std::move(f.value());
  // The flags are cleared only after a successful open. After a failed open, Close has left both
  // of them true.
  ended_ = false;
  eof_ = false;
  return true;
}

void LineReader::Close() {
  file_.Close();
  buf_.clear();
  pos_ = 0;
  offset_ = 0;
  ended_ = true;
  eof_ = true;
}

// Once ended_ is set, no further read is made. This holds even when bytes follow a byte 26.
bool LineReader::Fill() {
  if (ended_) return false;
  constexpr size_t kBlock = 4096;
  buf_.resize(kBlock);
  size_t got = 0;
  // A read of zero bytes means the end of the file.
  if (!file_.ReadSome(offset_, buf_.data(), kBlock, &got).ok() || got == 0) {
    // A read error ends the file as the end would: the caller sees the flag.
    buf_.clear();
    pos_ = 0;
    ended_ = true;
    return false;
  }
  buf_.resize(got);
  offset_ += got;
  pos_ = 0;
  return true;
}

int LineReader::Peek() {
  if (pos_ >= buf_.size() && !Fill()) return -1;
  unsigned char c = (unsigned char)buf_[pos_];
  // Byte 26 is never consumed. Setting ended_ and emptying the buffer makes every later Peek
  // return -1 without touching the file.
  if (c == 26) {  // DOS end-of-file mark
    ended_ = true;
    buf_.clear();
    pos_ = 0;
    return -1;
  }
  return c;
}

int LineReader::Get() {
  int c = Peek();
  if (c >= 0) ++pos_;
  return c;
}

std::string LineReader::Next() {
  std::string line;
  if (!file_.is_open()) {
    eof_ = true;
    return line;
  }
  for (;;) {
    int c = Get();
    if (c < 0) {
      eof_ = true;
      return line;
    }
    if (c == '\n') return line;
    if (c == '\r') continue;
    if (c == '\t')
      line.append(std::min(8 - line.size() % 8, kMaxLine - line.size()), ' ');
    else
      line.push_back(char(c));
    if (line.size() >= kMaxLine) {
      // A full line takes its own line end with it, so that a line of
      // exactly kMaxLine characters is not followed by an empty one.
      int n = Peek();
      // Any number of carriage returns is skipped, but at most one line feed is taken. A second
      // line feed still starts an empty line.
      while (n == '\r') {
        Get();
        n = Peek();
      }
      if (n == '\n')
        Get();
      else if (n < 0)
        eof_ = true;
      return line;
    }
  }
}

LineReader& ProgramLineReader() {
  static LineReader reader;
  return reader;
}

Value FIO_LINE(int code, std::string_view name) {
  LineReader& r = ProgramLineReader();
  switch (code) {
    case 1: {
      // On a resolve failure the reader is closed, so a later FIO_LINE(0) reports true.
      auto host = data::DosPaths::Process().Resolve(name, data::ResolveMode::kExistingHere);
      if (!host.ok()) {
        r.Close();
        return Value::Logical(false);
      }
      return Value::Logical(r.Open(*host));
    }
    case 2:
      return Value::Char(r.Next());
    case 0:
      return Value::Logical(r.eof());
    case 3:
      r.Close();
      return Value();
    default:
      return Value();
  }
}

// ---- ISLPTX ---------------------------------------------------------------

namespace {

LptReadyCheck& LptCheck() {
  static LptReadyCheck check;
  return check;
}

bool DestinationWritable(const std::string& path) {
  if (path.empty()) return false;
  data::FileSystem& fs = data::FileSystem::Process();
  data::FileInfo st;
  // Links are followed, so a link to a device is judged by its target.
  int err = fs.Stat(path, /*follow_links=*/true, &st);
  if (err == 0) {
    if (st.is_directory) return false;
    return fs.Access(path, W_OK) == 0;
  }
  // Any error other than a missing file, such as a denied path component, counts as not ready.
  if (err != ENOENT) return false;
  // A file still to be created: its directory must exist and be writable.
  size_t slash = path.find_last_of('/');
  // "out.prn" gives ".", "/out.prn" gives "/", and "/var/spool/x" gives "/var/spool".
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (fs.Stat(dir, true, &st) != 0 || !st.is_directory) return false;
  // Search permission (X_OK) on the directory is needed, besides write permission, to create an
  // entry in it.
  return fs.Access(dir, W_OK | X_OK) == 0;
}

}  // namespace

std::string LptDestination(int port) {
  std::string name = "QNB_LPT" + std::to_string(port);
  const char* v = std::getenv(name.c_str());
  return v ? std::string(v) : std::string();
}

bool ISLPTX(int port) {
  // A check installed by SetLptReadyCheck decides every port, including ports below 1.
  if (LptCheck()) return LptCheck()(port);
  if (port < 1) return false;
  auto target = PrinterTargetOfPort(port);
  if (!target.ok()) return false;  // a refused queue name
  switch (target->kind) {
    case PrinterTarget::Kind::kNone:
      return false;
    case PrinterTarget::Kind::kQueue:
      return QueueReady(target->value);
    case PrinterTarget::Kind::kPath:
      break;
  }
  return DestinationWritable(target->value);
}

void SetLptReadyCheck(LptReadyCheck check) {
  LptCheck() = std::move(check);
}

// ---- CD -------------------------------------------------------------------

std::string CD(data::DosPaths& paths) {
  constexpr size_t kMaxDir = 64;
  std::string dir = paths.CurrentDir();
  if (dir.size() > kMaxDir) dir.resize(kMaxDir);
  return dir;
}

bool CD(std::string_view path, data::DosPaths& paths) {
  // For "D:SUB", the drive "D:" is selected first and then the whole "D:SUB" is passed to
  // ChangeDir. If the drive change fails, the function returns before any directory change.
  if (path.size() >= 2 && path[1] == ':') {
    if (!paths.ChangeDir(path.substr(0, 2)).ok()) return false;
  }
  if (path.empty()) return true;
  return paths.ChangeDir(path).ok();
}

// ---- SIP ------------------------------------------------------------------

namespace {
screen::Console* signal_console = nullptr;
}  // namespace

void AttachSignalConsole(screen::Console* console) { signal_console = console; }

void SIP() {
  if (signal_console) {
    SoundSignal(*signal_console);
  } else {
    // The tone uses the current Signal() settings with a default-constructed first argument and
    // the system clock.
    SoundTone({}, screen::SystemClock(), Signal().frequency, Signal().ticks);
  }
}

// Only stores the settings; nothing sounds until the next SIP().
void SIP(double frequency, double ticks) { Signal() = {frequency, ticks}; }

// ---- CCC_KER --------------------------------------------------------------

Result<uint32_t> ScanArticleNames(std::string_view needle, uint32_t start,
                                  const data::DosPaths& paths) {
  auto host = paths.Resolve(kArticleTableDos, data::ResolveMode::kExisting);
  if (!host.ok()) return host.error();
  auto scanner = data::TableScanner::Open(*host);
  if (!scanner.ok()) return scanner.error();
  int field = scanner->table().FieldIndex("ARUNEV");
  // A table without ARUNEV is reported as kNotFound, with the resolved host path in the error.
  if (field < 0) return MakeError(ErrorKind::kNotFound, "no field ARUNEV", *host);
  return scanner->FindContaining(field, needle, start, /*fold=*/true);
}

data::Status ForEachArticleNamed(std::string_view needle, uint32_t start,
                                 const std::function<bool(uint32_t)>& fn,
                                 const data::DosPaths& paths) {
  auto host = paths.Resolve(kArticleTableDos, data::ResolveMode::kExisting);
  if (!host.ok()) return host.error();
  auto scanner = data::TableScanner::Open(*host);
  if (!scanner.ok()) return scanner.error();
  int field = scanner->table().FieldIndex("ARUNEV");
  if (field < 0) return MakeError(ErrorKind::kNotFound, "no field ARUNEV", *host);
  // Only this form cuts the needle to kArticleNeedleMax. ScanArticleNames uses the needle as
  // given, and CCC_KER cuts the needle itself.
  return scanner->ForEachContaining(field, needle.substr(0, kArticleNeedleMax), start,
                                    /*fold=*/true, fn);
}

double CCC_KER(double length, std::string_view text, double start, const data::DosPaths& paths) {
  // A length of 25.7 gives 25 and then 20. A length of -1 gives 0, which is the empty needle.
  int n = std::clamp(ToInt(length), 0, int(kArticleNeedleMax));
  std::string_view needle = text.substr(0, std::min(size_t(n), text.size()));
  // A NaN start counts as 0, and 7.9 becomes 7. A start beyond the uint32 range comes back
  // unchanged instead of being wrapped.
  double from = std::max(0.0, std::trunc(std::isnan(start) ? 0.0 : start));
  if (from > 4294967295.0) return start;
  auto r = ScanArticleNames(needle, uint32_t(from), paths);
  // On error the original start is returned as it was passed, not truncated.
  return r.ok() ? double(*r) : start;
}

// ---- Registration ---------------------------------------------------------

namespace {

bool IsNum(const std::vector<Value>& a, size_t i) {
  return i < a.size() && a[i].is_num();
}
bool IsChar(const std::vector<Value>& a, size_t i) {
  return i < a.size() && a[i].is_char();
}

// Trailing arguments not passed arrive as undefined values; they do not
// count.
size_t Count(const std::vector<Value>& a) {
  // (x, undef, undef) counts 1, but (undef, x) counts 2, because only trailing undefined values
  // are dropped.
  size_t n = a.size();
  while (n > 0 && a[n - 1].is_undef()) --n;
  return n;
}

}  // namespace

void RegisterNativeRoutines(data::RoutineRegistry& registry) {
  registry.Register("HUPPER", [](std::vector<Value>& a) -> Result<Value> {
    if (Count(a) != 1 || !IsChar(a, 0)) return Value();
    return Value::Char(HUPPER(a[0].str()));
  });
  registry.Register("IMID", [](std::vector<Value>& a) -> Result<Value> {
    if (Count(a) == 3 && IsChar(a, 0)) {
      if (IsNum(a, 1) && IsChar(a, 2)) return Value::Char(IMID(a[0].str(), a[1].num(), a[2].str()));
      // The swapped order (text, insertion, position) is accepted too.
      if (IsChar(a, 1) && IsNum(a, 2)) return Value::Char(IMID(a[0].str(), a[2].num(), a[1].str()));
    }
    return Value::Char(kImidWrongArgs);
  });
  registry.Register("FIO_LINE", [](std::vector<Value>& a) -> Result<Value> {
    if (Count(a) < 1 || !IsNum(a, 0)) return Value();
    // The code goes through ToInt, so 2.9 acts as 2 and NaN acts as 0.
    int code = ToInt(a[0].num());
    if (code == 1) {
      if (!IsChar(a, 1)) return Value::Logical(false);
      return FIO_LINE(1, a[1].str());
    }
    return FIO_LINE(code);
  });
  registry.Register("GETSTATION", [](std::vector<Value>&) -> Result<Value> {
    auto n = GETSTATION();
    if (!n.ok()) return n.error();
    return Value::Num(*n);
  });
  registry.Register("GETSTATIOC", [](std::vector<Value>&) -> Result<Value> {
    auto c = GETSTATIOC();
    if (!c.ok()) return c.error();
    return Value::Char(*c);
  });
  registry.Register("ISLPTX", [](std::vector<Value>& a) -> Result<Value> {
    // A call without arguments checks port 1.
    if (Count(a) == 0) return Value::Logical(ISLPTX(1));
    if (!IsNum(a, 0)) return Value::Logical(false);
    return Value::Logical(ISLPTX(ToInt(a[0].num())));
  });
  registry.Register("CD", [](std::vector<Value>& a) -> Result<Value> {
    if (Count(a) == 0) return Value::Char(CD());
    if (Count(a) == 1 && IsChar(a, 0)) return Value::Logical(CD(a[0].str()));
    return Value();
  });
  registry.Register("SIP", [](std::vector<Value>& a) -> Result<Value> {
    // Any other argument shape does nothing and gives no value.
    if (Count(a) == 0)
      SIP();
    else if (Count(a) == 2 && IsNum(a, 0) && IsNum(a, 1))
      SIP(a[0].num(), a[1].num());
    return Value();
  });
  registry.Register("CCC_KER", [](std::vector<Value>& a) -> Result<Value> {
    if (Count(a) != 3 || !IsNum(a, 0) || !IsChar(a, 1) || !IsNum(a, 2)) return Value();
    return Value::Num(CCC_KER(a[0].num(), a[1].str(), a[2].num()));
  });
}

}  // namespace qnb::native
