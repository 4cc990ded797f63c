// The run-time error handlers, and the guard that routes engine errors to
// them.
//
// Six handlers decide what happens to an operation that failed at run time:
//
//   EXPR_ERROR  an expression error (syntax, operand types, a number too
//               wide for its field)                      diagnosis, end
//   UNDEF_ERRO  an undefined variable, field or routine  diagnosis, end
//   MISC_ERROR  anything else the caller did wrong       diagnosis, end
//   OPEN_ERROR  a file or table that cannot be opened    silent for a share
//               conflict of a table open, else diagnosis and "Retry? (Y/N)"
//   DB_ERROR    a table or index operation that failed   diagnosis, end
//   PRINT_ERRO  the printer is not ready                 diagnosis and
//               "Retry? (Y/N)"
//
// The diagnosis clears the screen and writes, from row 0, column 0,
// "Proc <name> line <n>, <what>"; a text longer than the row goes on over
// the next rows. <name> and <n> are the C++ routine and source line that
// called the engine (std::source_location). An end forced by a handler
// closes every table and ends the program through Console::Quit with
// kHandlerExitCode, leaving the diagnosis on the screen.
//
// Engine calls are wrapped with Guard() (or GuardOpen/GuardPrint): the
// operation runs; on failure the error goes to its handler; a handler that
// answers "retry" runs the operation again. So later code writes
//
//   QNB_RETURN_IF_ERROR(Guard(rt, [&] { return rt.db().Replace("AR", v); }));
//
// and an error either never comes back (the program ended with the
// diagnosis) or is a share conflict of an open that the caller's retry loop
// expects.
//
// Which handler an error reaches (HandleError):
//   GuardOpen (table open, model "USE")     OPEN_ERROR, whatever the kind
//   GuardPrint                              PRINT_ERRO
//   Guard, by kind:
//     kSyntax, kType, kOverflow             EXPR_ERROR
//     kUndefined                            UNDEF_ERRO
//     kInvalidArgument                      MISC_ERROR
//     kNotFound or kSharing naming a file   OPEN_ERROR (model "OPEN")
//     everything else                       DB_ERROR
// The DOS code the diagnosis of OPEN_ERROR shows is the error's dos_code;
// DOSERROR() gives the last one seen.
#pragma once

#include <functional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "data/routines.h"
#include "data/status.h"
#include "data/value.h"
#include "foundation/runtime.h"

namespace qnb::foundation {

// Exit code of an end forced by a handler (never 1, which means "posted").
inline constexpr int kHandlerExitCode = 2;
// Column of the retry question on row 0.
inline constexpr int kRetryColumn = 65;

// ---- The handlers --------------------------------------------------------
// Arguments as the platform gives them: the routine's name, the source line,
// the short description of the error, the kind of operation ("USE" for a
// table open), the item concerned, and for EXPR_ERROR the operands (taken,
// not used).

[[noreturn]] void EXPR_ERROR(Runtime& rt, std::string_view name, int line, std::string_view info,
                             std::string_view model, const data::Value& op1 = {},
                             const data::Value& op2 = {}, const data::Value& op3 = {});
[[noreturn]] void UNDEF_ERRO(Runtime& rt, std::string_view name, int line, std::string_view info,
                             std::string_view model, std::string_view subject);
[[noreturn]] void MISC_ERROR(Runtime& rt, std::string_view name, int line, std::string_view info,
                             std::string_view model);
// False at once, writing nothing, when NETERR() is set and `model` is "USE"
// (another station holds the table). Otherwise the diagnosis
// "... <info> <subject> (<DOSERROR()>)", "Retry? (Y/N)" at row 0, column 65,
// and keys are read until Y, y, N or n: Y clears the screen and returns true
// (try again), N ends the program.
bool OPEN_ERROR(Runtime& rt, std::string_view name, int line, std::string_view info,
                std::string_view model, std::string_view subject);
[[noreturn]] void DB_ERROR(Runtime& rt, std::string_view name, int line, std::string_view info);
// "printer not ready" and the Y/N question as OPEN_ERROR; true: retry.
bool PRINT_ERRO(Runtime& rt, std::string_view name, int line);

// The DOS code of the last failed operation a handler was given (0 before).
int DOSERROR(Runtime& rt);
void SetDosError(Runtime& rt, int code);

// ---- Routing engine errors -----------------------------------------------

enum class Operation {
  kGeneral,  // by error kind (table above)
  kUse,      // a table open (USE, SET INDEX): OPEN_ERROR, model "USE"
  kPrint,    // printer output: PRINT_ERRO
};

// The routine name of a source location: "VI_NETUSE" for
// "void qnb::foundation::VI_NETUSE(Runtime&, ...)".
std::string ErrorProcName(const std::source_location& loc);

// Gives `e` to its handler. Returns true when the operation should be tried
// again, false when it is given up and the caller goes on (only the silent
// share conflict of a table open). Ending handlers do not return.
// `subject` names the file or item when the error itself names none.
bool HandleError(Runtime& rt, const data::Error& e, Operation op, std::string_view subject,
                 const std::source_location& loc);

// Runs `op` until it succeeds or its error is given up; see the file comment.
// Returns ok, or the error a handler gave up (a share conflict of a table
// open, with NETERR() set).
data::Status Guard(Runtime& rt, const std::function<data::Status()>& op,
                   std::source_location loc = std::source_location::current());
// A table open (Engine::Use, SetIndex): every error reaches OPEN_ERROR with
// model "USE" and `subject` (the DOS name) when the error names no file.
data::Status GuardOpen(Runtime& rt, std::string_view subject,
                       const std::function<data::Status()>& op,
                       std::source_location loc = std::source_location::current());
// Printer output: errors reach PRINT_ERRO.
data::Status GuardPrint(Runtime& rt, const std::function<data::Status()>& op,
                        std::source_location loc = std::source_location::current());

// Guard and GuardPrint for an operation whose error is never given up:
// anything but a table open. Its handler tries again or ends the program,
// so these return only once `op` succeeded and there is no status to look
// at. (Should a handler ever give an error up, DB_ERROR ends the program.)
void Ensure(Runtime& rt, const std::function<data::Status()>& op,
            std::source_location loc = std::source_location::current());
void EnsurePrinted(Runtime& rt, const std::function<data::Status()>& op,
                   std::source_location loc = std::source_location::current());

// Calls the routine `name` of `registry` and gives its result. A routine
// that is not registered is an error with its name (UNDEF_ERRO: "undefined
// routine NAME"), and a routine's own error reaches its handler as in Guard:
// the program never goes on as if a routine it calls by name had run.
data::Value CallRoutine(Runtime& rt, const data::RoutineRegistry& registry, std::string_view name,
                        std::vector<data::Value>& args,
                        std::source_location loc = std::source_location::current());

// Registers the six handlers under their names. The registry forms take the
// platform's arguments (name, line, info, model, subject / operands) and
// return the handler's logical result; they keep a reference to `rt`.
void RegisterErrorHandlers(Runtime& rt,
                           data::RoutineRegistry& registry = data::RoutineRegistry::Global());

}  // namespace qnb::foundation
