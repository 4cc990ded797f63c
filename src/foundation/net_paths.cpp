// Path builders, the environment, the index directory table's name and the
// retry timer.
#include <algorithm>
#include <climits>
#include <source_location>

#include "data/clock.h"
#include "data/codepage.h"
#include "data/paths.h"
#include "foundation/errors.h"
#include "foundation/net_internal.h"
#include "foundation/netuse.h"
#include "foundation/vars.h"

namespace qnb::foundation {

namespace net {

// Assigns an empty value to every C, N, D and L field, so ReplaceMany blanks a record in one call;
// for a table whose only fields are memos the list is empty, and callers then skip the replace.
std::vector<std::pair<std::string, data::Value>> EmptyFields(const data::Area& a) {
  std::vector<std::pair<std::string, data::Value>> out;
  for (const data::FieldInfo& f : a.Fields()) {
    switch (f.type) {
      case 'C':
        out.emplace_back(f.name, data::Value::Char(""));
        break;
      case 'N':
        out.emplace_back(f.name, data::Value::Num(0));
        break;
      case 'D':
        out.emplace_back(f.name, data::Value::Date(data::kEmptyDate));
        break;
      case 'L':
        out.emplace_back(f.name, data::Value::Logical(false));
        break;
      default:
        break;  // memo and other types stay as they are
    }
  }
  return out;
}

}  // namespace net

namespace {

// The index directory table's name; PATH_PAR is read at the first use.
struct OpindState {
  // Set on the first call of Opind, so PATH_PAR is read only once per Runtime.
  bool read = false;
  // When true, NoteBound replaces the name's first character with the first character of each
  // applicable bound, or 'x' for an empty bound.
  bool follows_bounds = false;  // PATH_PAR holds "*"
  std::string name;
};

// Chooses one of three names: PATH_PAR unset or empty, PATH_PAR without "*", or PATH_PAR
// containing "*".
OpindState& Opind(Runtime& rt) {
  OpindState& s = rt.State<OpindState>();
  if (!s.read) {
    s.read = true;
    std::optional<std::string> par = rt.nat().Env("PATH_PAR");
    if (!par || par->empty()) {
      s.name = "OpEn_iNd";
    } else if (par->find('*') == std::string::npos) {
      s.name = "x______D";
    } else {
      s.name = "xOPENIND";
      s.follows_bounds = true;
    }
  }
  return s;
}

// Characters a bound may hold: those of a DOS file name.
bool BoundChar(unsigned char c) {
  if (c >= 0x80) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("_$~!#%&-{}()@'`^").find(char(c)) != std::string_view::npos;
}

// Ends the program through MISC_ERROR when a path variable's bound is not a
// file name start.
void CheckBound(Runtime& rt, const std::string& var, const std::string& value,
                const std::string& bound,
                std::source_location loc = std::source_location::current()) {
  // A bound of only allowed characters passes, and so does an empty bound.
  if (std::all_of(bound.begin(), bound.end(), [](char c) { return BoundChar((unsigned char)c); }))
    return;
  data::Error e = data::MakeError(data::ErrorKind::kInvalidArgument,
                                  "bad bound in " + var + "=" + value + ": \"" + bound + "\"");
  // HandleError is called again for as long as it asks for a retry.
  while (HandleError(rt, e, Operation::kGeneral, var, loc)) {
  }
}

int64_t NowHundredths() {
  return data::Clock::Instance().Now().HundredthsSinceMidnight();
}

// start and deadline are hundredths of a second since midnight. With the default deadline,
// TMRC_TEST stays false until TMRC_START sets one.
struct TimerState {
  int64_t start = 0;
  int64_t deadline = INT32_MAX;
};

constexpr int64_t kNever = INT32_MAX;

}  // namespace

void net::NoteBound(Runtime& rt, std::string_view bound) {
  OpindState& s = Opind(rt);
  if (s.follows_bounds) s.name[0] = bound.empty() ? 'x' : bound[0];
}

// ---- Environment and paths ---------------------------------------------------

std::string DOSSETGET(Runtime& rt, std::string_view name) {
  // The variable name is upper-cased before the lookup, and an unset variable reads as "".
  std::string key = data::AsciiUpper(name);
  return rt.nat().Env(key.c_str()).value_or("");
}

// Tries stem, stem_1 ... stem_9 in order, and each applicable entry overwrites the result, so the
// last one wins. A value is "dir;bound". An entry applies when it has no bound or when the
// upper-cased file name does not compare below its bound. For example, with PATH_DBF="C:\A" and
// PATH_DBF_1="D:\B;M", "naplo" gives "D:\B\NAPLO.DBF", while "alma" gives "C:\A\ALMA.DBF".
std::string VI_PATH_(Runtime& rt, std::string_view name, std::string_view stem,
                     std::string_view default_ext) {
  std::string file = data::AllTrim(name);
  std::string result = file;
  // A name that already holds a drive or a directory separator skips the search, though it still
  // gets the default extension and is upper-cased.
  if (file.find_first_of(":\\/") == std::string::npos) {
    std::string upper_file = data::AsciiUpper(file);
    for (int i = 0; i <= 9; ++i) {
      std::string var = data::AsciiUpper(stem);
      if (i > 0) var += "_" + std::to_string(i);
      std::string value = DOSSETGET(rt, var);
      if (data::AllTrim(value).empty()) continue;
      size_t semi = value.find(';');
      std::string dir = data::AllTrim(value.substr(0, semi));
      std::string bound =
          semi == std::string::npos ? std::string() : data::AllTrim(value.substr(semi + 1));
      CheckBound(rt, var, value, bound);
      if (!bound.empty() && data::TextCompare(upper_file, data::AsciiUpper(bound), false) < 0)
        continue;
      // Bounds are noted before the empty-directory check, so an entry with only a bound can still
      // pick the index directory table.
      net::NoteBound(rt, bound);
      if (dir.empty()) continue;
      if (dir.back() != ':' && dir.back() != '\\') dir += '\\';
      result = dir + file;
    }
  }
  if (result.find('.') == std::string::npos) result += default_ext;
  return data::AsciiUpper(result);
}

std::string VI_PATHDBF(Runtime& rt, std::string_view name) {
  return VI_PATH_(rt, name, "PATH_DBF", VarText(rt, "EXTD", ".dbf"));
}
std::string VI_PATHNTX(Runtime& rt, std::string_view name) {
  return VI_PATH_(rt, name, "PATH_NTX", VarText(rt, "EXT", ".ntx"));
}
std::string VI_PATHPRN(Runtime& rt, std::string_view name) {
  return VI_PATH_(rt, name, "PATH_PRN", ".PRN");
}

std::string OPIND_NAME(Runtime& rt) {
  return Opind(rt).name;
}

// Prefixes RAM_PATH unless the name has a drive. The extension is added only when the trimmed name
// itself has no ".", and the result is not upper-cased. RAM passes no extension.
std::string RAM_(Runtime& rt, std::string_view name, std::optional<std::string_view> ext) {
  std::string file = data::AllTrim(name);
  std::string result = file;
  if (file.find(':') == std::string::npos) {
    std::string dir = data::AllTrim(DOSSETGET(rt, "RAM_PATH"));
    if (!dir.empty()) {
      if (dir.back() != '\\') dir += '\\';
      result = dir + file;
    }
  }
  if (ext && file.find('.') == std::string::npos) result += *ext;
  return result;
}
std::string RAM(Runtime& rt, std::string_view name) {
  return RAM_(rt, name);
}
std::string RAM_DBF(Runtime& rt, std::string_view name) {
  return RAM_(rt, name, VarText(rt, "EXTD", ".dbf"));
}
std::string RAM_NTX(Runtime& rt, std::string_view name) {
  return RAM_(rt, name, VarText(rt, "EXT", ".ntx"));
}

// Erases any of base+"1" ... base+"9" that exist on the index path, for example SZLA1 through
// SZLA9 with the EXT extension.
void VI_PATH_DX(Runtime& rt, std::string_view base) {
  data::DosPaths& paths = rt.db().paths();
  for (char d = '1'; d <= '9'; ++d) {
    std::string file = VI_PATHNTX(rt, std::string(data::AllTrim(base)) + d);
    bool exists = false;
    Ensure(rt, [&] {
      auto r = paths.Exists(file);
      if (!r.ok()) return r.status();
      exists = *r;
      return data::Status::Ok();
    });
    if (exists) Ensure(rt, [&] { return paths.Erase(file); });
  }
}

// ---- Retry timer ---------------------------------------------------------------

void TMRC_START(Runtime& rt, double hundredths) {
  TimerState& t = rt.State<TimerState>();
  t.start = NowHundredths();
  // A wait of 0 never times out.
  if (hundredths == 0) {
    t.deadline = kNever;
  } else {
    double d = double(t.start) + hundredths;
    // The deadline may pass a day's end; TMRC_TEST handles that by moving times after midnight up
    // one day.
    t.deadline = int64_t(std::clamp(d, double(INT32_MIN), double(kNever)));
  }
}

void TMRC_START(Runtime& rt, const data::Value& hundredths) {
  // A non-numeric argument leaves the timer as it was.
  if (hundredths.is_num()) TMRC_START(rt, hundredths.num());
}

bool TMRC_TEST(Runtime& rt) {
  const TimerState& t = rt.State<TimerState>();
  int64_t now = NowHundredths();
  // A clock reading below start means midnight has passed. For example, starting with 200
  // hundredths left in the day and a wait of 500, the deadline is reached 300 hundredths into the
  // next day.
  if (now < t.start) now += data::kHundredthsPerDay;
  return now >= t.deadline;
}

}  // namespace qnb::foundation
