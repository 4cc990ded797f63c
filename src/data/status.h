// Errors of the table engine as values.
//
// Every engine operation that can fail returns a Status (or a Result<T>).
// An Error carries a kind, the DOS-style code the run-time error handlers
// dispatch on, a message meant for the operator or the log, and, where one
// is involved, the file name and byte offset.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace qnb::data {

// DOS error codes the error handlers know. Values are those DOS returns.
enum DosCode : int {
  kDosOk = 0,
  kDosInvalidFunction = 1,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyOpen = 4,
  kDosAccessDenied = 5,
  kDosInvalidHandle = 6,
  kDosInvalidData = 13,
  kDosWriteFault = 29,
  kDosReadFault = 30,
  kDosGeneralFailure = 31,
  kDosSharingViolation = 32,
  kDosLockViolation = 33,
  kDosFileExists = 80,
  kDosInvalidParameter = 87,
};

enum class ErrorKind {
  kNone,
  kNotFound,         // file, table, alias or variable that does not exist
  kCorrupt,          // a file failed its structural check
  kIo,               // the operating system refused a read or write
  kLockBusy,         // a lock is held by another process (or work area)
  kSharing,          // an open refused by another's exclusive use, or vice versa
  kInvalidArgument,  // a caller's value is outside what the operation accepts
  kSyntax,           // an expression text that does not parse
  kUndefined,        // an unknown name in an expression
  kType,             // operands of the wrong type
  kOverflow,         // a number too wide for its field
  kReadOnly,         // a write to a table or index that may not be written
  kNotLocked,        // a write to a shared table without the lock
  kUnsupported,      // an index key function we do not know, a condition index
};

// The DOS code that a kind maps to when the caller did not give one.
int DefaultDosCode(ErrorKind kind);

struct Error {
  ErrorKind kind = ErrorKind::kNone;
  int dos_code = kDosOk;
  std::string message;
  std::string file;         // the file involved, if any
  int64_t offset = -1;      // byte offset in `file`, -1 when not meaningful

  // Operator-readable text: message, then file and offset when known.
  std::string ToString() const;
};

Error MakeError(ErrorKind kind, std::string message, std::string file = {},
                int64_t offset = -1);

class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error e) : error_(std::move(e)) {}  // NOLINT: implicit from an error

  static Status Ok() { return Status(); }
  bool ok() const { return error_.kind == ErrorKind::kNone; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_; }
  ErrorKind kind() const { return error_.kind; }
  std::string ToString() const { return ok() ? "ok" : error_.ToString(); }

 private:
  Error error_;
};

// Either a value or an error.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT
  Result(Error e) : v_(std::move(e)) {}      // NOLINT
  Result(Status s) : v_(s.error()) {}        // NOLINT: REQUIRES !s.ok()

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  // By value from a temporary, so `for (x : *Make())` does not outlive it.
  T operator*() && { return std::move(value()); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const { return std::get<1>(v_); }
  Status status() const { return ok() ? Status() : Status(error()); }

 private:
  std::variant<T, Error> v_;
};

#define QNB_RETURN_IF_ERROR(expr)              \
  do {                                         \
    ::qnb::data::Status qnb_status_ = (expr);  \
    if (!qnb_status_.ok()) return qnb_status_; \
  } while (0)

}  // namespace qnb::data
