#include "foundation/errors.h"

#include <algorithm>

#include "foundation/syslog.h"
#include "screen/screen.h"

namespace qnb::foundation {

namespace {

struct ErrorState {
  int dos_error = 0;  // DOSERROR(): the code of the last failed operation
};

// Clears the screen (output back on the screen first) and writes the
// diagnosis from row 0, column 0. Row 0 ends before the retry question when
// one follows; a longer text goes on over the next rows.
void ShowDiagnosis(Runtime& rt, std::string_view name, int line, std::string_view rest,
                   bool question) {
  screen::Console& con = rt.con();
  con.SetDevicePrinter(false);
  con.Clear();
  std::string text = "Proc " + std::string(name) + " line " + std::to_string(line) + ", ";
  text += rest;
  SysLog(LOG_ERR, "error: " + text);
  uint8_t attr = con.colours().standard;
  size_t first = size_t(question ? kRetryColumn - 1 : screen::kCols);
  con.PutText(0, 0, std::string_view(text).substr(0, first), attr);
  size_t at = std::min(first, text.size());
  int row = 1;
  while (at < text.size() && row < screen::kRows) {
    con.PutText(row++, 0, std::string_view(text).substr(at, screen::kCols), attr);
    at += screen::kCols;
  }
  int end_row = text.size() <= first ? 0 : row - 1;
  int end_col =
      text.size() <= first ? int(text.size()) : int((text.size() - first) % screen::kCols);
  con.SetPos(end_row, std::min(end_col, screen::kCols - 1));
}

[[noreturn]] void EndByHandler(Runtime& rt) {
  // The program ends on an error already shown; a close that fails too has
  // nowhere further to be reported.
  (void)rt.db().CloseAll();
  rt.con().Quit(kHandlerExitCode);
}

// "Retry? (Y/N)" and keys until one of Y, y, N, n. Y clears the screen and
// returns true; N ends the program.
bool AskRetry(Runtime& rt) {
  screen::Console& con = rt.con();
  con.PutText(0, kRetryColumn, "Retry? (Y/N)", con.colours().standard);
  con.SetPos(0, kRetryColumn + 12);
  for (;;) {
    int k = con.WaitKey();
    if (k == 'Y' || k == 'y') {
      con.Clear();
      return true;
    }
    if (k == 'N' || k == 'n') EndByHandler(rt);
  }
}

std::string Upper(std::string_view s) {
  return data::AsciiUpper(s);
}

// The file an error names, with its offset; `fallback` when it names none.
std::string SubjectOf(const data::Error& e, std::string_view fallback) {
  if (e.file.empty()) return std::string(fallback);
  std::string s = e.file;
  if (e.offset >= 0) s += " at offset " + std::to_string(e.offset);
  return s;
}

}  // namespace

// ---- The handlers ----------------------------------------------------------

void EXPR_ERROR(Runtime& rt, std::string_view name, int line, std::string_view info,
                std::string_view /*model*/, const data::Value& /*op1*/, const data::Value& /*op2*/,
                const data::Value& /*op3*/) {
  ShowDiagnosis(rt, name, line, info, false);
  EndByHandler(rt);
}

void UNDEF_ERRO(Runtime& rt, std::string_view name, int line, std::string_view info,
                std::string_view /*model*/, std::string_view subject) {
  ShowDiagnosis(rt, name, line, std::string(info) + " " + std::string(subject), false);
  EndByHandler(rt);
}

void MISC_ERROR(Runtime& rt, std::string_view name, int line, std::string_view info,
                std::string_view /*model*/) {
  ShowDiagnosis(rt, name, line, info, false);
  EndByHandler(rt);
}

bool OPEN_ERROR(Runtime& rt, std::string_view name, int line, std::string_view info,
                std::string_view model, std::string_view subject) {
  if (rt.db().neterr() && Upper(model) == "USE") return false;
  std::string rest =
      std::string(info) + " " + std::string(subject) + " (" + std::to_string(DOSERROR(rt)) + ")";
  ShowDiagnosis(rt, name, line, rest, true);
  return AskRetry(rt);
}

void DB_ERROR(Runtime& rt, std::string_view name, int line, std::string_view info) {
  ShowDiagnosis(rt, name, line, info, false);
  EndByHandler(rt);
}

bool PRINT_ERRO(Runtime& rt, std::string_view name, int line) {
  ShowDiagnosis(rt, name, line, "printer not ready", true);
  return AskRetry(rt);
}

int DOSERROR(Runtime& rt) {
  return rt.State<ErrorState>().dos_error;
}
void SetDosError(Runtime& rt, int code) {
  rt.State<ErrorState>().dos_error = code;
}

// ---- Routing ---------------------------------------------------------------

std::string ErrorProcName(const std::source_location& loc) {
  std::string s = loc.function_name();
  size_t with = s.find(" [with ");
  if (with != std::string::npos) s.resize(with);
  // A lambda is named after the routine it is written in.
  for (;;) {
    size_t lam = s.rfind("::<lambda");
    if (lam == std::string::npos || s.empty() || s.back() != '>') break;
    s.resize(lam);
  }
  // Drop qualifiers after the parameter list ("const", "&&"), then the
  // list itself: the "(" matching the last ")".
  size_t close = s.rfind(')');
  if (close != std::string::npos) {
    s.resize(close + 1);
    int depth = 0;
    for (size_t i = s.size(); i-- > 0;) {
      if (s[i] == ')') ++depth;
      if (s[i] == '(' && --depth == 0) {
        s.resize(i);
        break;
      }
    }
  }
  // Drop the return type: everything up to the last blank outside <...>.
  int angle = 0;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '<') ++angle;
    if (s[i] == '>' && angle > 0) --angle;
    if (s[i] == ' ' && angle == 0) start = i + 1;
  }
  s = s.substr(start);
  // Drop template arguments of the routine itself, then the scopes.
  if (!s.empty() && s.back() == '>' && s.find("operator") == std::string::npos) {
    size_t lt = s.find('<');
    if (lt != std::string::npos) s.resize(lt);
  }
  size_t scope = s.rfind("::");
  if (scope != std::string::npos) s = s.substr(scope + 2);
  return s.empty() ? "?" : s;
}

bool HandleError(Runtime& rt, const data::Error& error, Operation op, std::string_view subject,
                 const std::source_location& loc) {
  using data::ErrorKind;
  // A damaged index is mended by building it again: the diagnosis says how.
  data::Error e = error;
  if (e.kind == ErrorKind::kCorrupt && e.file.size() > 4 &&
      data::AsciiLower(e.file.substr(e.file.size() - 4)) == ".ntx")
    e.message += "; rebuild the index with qnbdbf reindex";
  std::string name = ErrorProcName(loc);
  int line = int(loc.line());
  SetDosError(rt, e.dos_code);
  switch (op) {
    case Operation::kUse:
      return OPEN_ERROR(rt, name, line, e.message, "USE", SubjectOf(e, subject));
    case Operation::kPrint:
      SysLog(LOG_ERR, "printer error: " + e.ToString());
      return PRINT_ERRO(rt, name, line);
    case Operation::kGeneral:
      break;
  }
  switch (e.kind) {
    case ErrorKind::kNone:
      return false;
    case ErrorKind::kSyntax:
    case ErrorKind::kType:
    case ErrorKind::kOverflow:
      EXPR_ERROR(rt, name, line, e.ToString(), "EXPR");
    case ErrorKind::kUndefined: {
      // "undefined variable: X" names its subject after the colon.
      std::string info = e.message;
      std::string what(subject);
      size_t colon = info.find(": ");
      if (colon != std::string::npos) {
        what = info.substr(colon + 2);
        info.resize(colon);
      }
      UNDEF_ERRO(rt, name, line, info, "", what);
    }
    case ErrorKind::kInvalidArgument:
      MISC_ERROR(rt, name, line, e.ToString(), "");
    case ErrorKind::kNotFound:
    case ErrorKind::kSharing:
      if (!e.file.empty())
        return OPEN_ERROR(rt, name, line, e.message, "OPEN", SubjectOf(e, subject));
      DB_ERROR(rt, name, line, e.ToString());
    default:
      DB_ERROR(rt, name, line, e.ToString());
  }
}

data::Status Guard(Runtime& rt, const std::function<data::Status()>& op, std::source_location loc) {
  for (;;) {
    data::Status s = op();
    if (s.ok() || !HandleError(rt, s.error(), Operation::kGeneral, {}, loc)) return s;
  }
}

data::Status GuardOpen(Runtime& rt, std::string_view subject,
                       const std::function<data::Status()>& op, std::source_location loc) {
  for (;;) {
    data::Status s = op();
    if (s.ok() || !HandleError(rt, s.error(), Operation::kUse, subject, loc)) return s;
  }
}

data::Status GuardPrint(Runtime& rt, const std::function<data::Status()>& op,
                        std::source_location loc) {
  for (;;) {
    data::Status s = op();
    if (s.ok() || !HandleError(rt, s.error(), Operation::kPrint, {}, loc)) return s;
  }
}

namespace {

// The end of an operation whose error a handler gave up although it may not.
void EndIfGivenUp(Runtime& rt, const data::Status& s, const std::source_location& loc) {
  if (!s.ok()) DB_ERROR(rt, ErrorProcName(loc), int(loc.line()), s.ToString());
}

}  // namespace

void Ensure(Runtime& rt, const std::function<data::Status()>& op, std::source_location loc) {
  EndIfGivenUp(rt, Guard(rt, op, loc), loc);
}

void EnsurePrinted(Runtime& rt, const std::function<data::Status()>& op, std::source_location loc) {
  EndIfGivenUp(rt, GuardPrint(rt, op, loc), loc);
}

data::Value CallRoutine(Runtime& rt, const data::RoutineRegistry& registry, std::string_view name,
                        std::vector<data::Value>& args, std::source_location loc) {
  data::Value out;
  Ensure(
      rt,
      [&]() -> data::Status {
        data::Result<data::Value> r = registry.Call(name, args);
        if (!r.ok()) return r.status();
        out = *r;
        return data::Status::Ok();
      },
      loc);
  return out;
}

// ---- Registry forms ----------------------------------------------------------

namespace {

std::string ArgText(const std::vector<data::Value>& a, size_t i) {
  return i < a.size() && a[i].is_char() ? a[i].str() : std::string();
}
int ArgLine(const std::vector<data::Value>& a, size_t i) {
  return i < a.size() && a[i].is_num() ? int(a[i].num()) : 0;
}
data::Value ArgValue(const std::vector<data::Value>& a, size_t i) {
  return i < a.size() ? a[i] : data::Value();
}

}  // namespace

void RegisterErrorHandlers(Runtime& rt, data::RoutineRegistry& registry) {
  Runtime* r = &rt;
  using Args = std::vector<data::Value>;
  registry.Register("EXPR_ERROR", [r](Args& a) -> data::Result<data::Value> {
    EXPR_ERROR(*r, ArgText(a, 0), ArgLine(a, 1), ArgText(a, 2), ArgText(a, 3), ArgValue(a, 4),
               ArgValue(a, 5), ArgValue(a, 6));
  });
  registry.Register("UNDEF_ERRO", [r](Args& a) -> data::Result<data::Value> {
    UNDEF_ERRO(*r, ArgText(a, 0), ArgLine(a, 1), ArgText(a, 2), ArgText(a, 3), ArgText(a, 4));
  });
  registry.Register("MISC_ERROR", [r](Args& a) -> data::Result<data::Value> {
    MISC_ERROR(*r, ArgText(a, 0), ArgLine(a, 1), ArgText(a, 2), ArgText(a, 3));
  });
  registry.Register("OPEN_ERROR", [r](Args& a) -> data::Result<data::Value> {
    return data::Value::Logical(
        OPEN_ERROR(*r, ArgText(a, 0), ArgLine(a, 1), ArgText(a, 2), ArgText(a, 3), ArgText(a, 4)));
  });
  registry.Register("DB_ERROR", [r](Args& a) -> data::Result<data::Value> {
    DB_ERROR(*r, ArgText(a, 0), ArgLine(a, 1), ArgText(a, 2));
  });
  registry.Register("PRINT_ERRO", [r](Args& a) -> data::Result<data::Value> {
    return data::Value::Logical(PRINT_ERRO(*r, ArgText(a, 0), ArgLine(a, 1)));
  });
}

}  // namespace qnb::foundation
