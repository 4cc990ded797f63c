/*
 * Maps each error kind to its default DOS code and builds Error values from a kind, message, file
 * and offset. MakeError always takes dos_code from the kind, so a caller that needs another code
 * sets it on the returned Error.
 */
#include "data/status.h"

namespace qnb::data {

int DefaultDosCode(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kNone: return kDosOk;
    case ErrorKind::kNotFound: return kDosFileNotFound;
    case ErrorKind::kCorrupt: return kDosInvalidData;
    case ErrorKind::kIo: return kDosGeneralFailure;
    case ErrorKind::kLockBusy: return kDosLockViolation;
    case ErrorKind::kSharing: return kDosSharingViolation;
    case ErrorKind::kInvalidArgument: return kDosInvalidParameter;
    case ErrorKind::kSyntax: return kDosInvalidData;
    case ErrorKind::kUndefined: return kDosInvalidData;
    case ErrorKind::kType: return kDosInvalidData;
    case ErrorKind::kOverflow: return kDosInvalidData;
    case ErrorKind::kReadOnly: return kDosAccessDenied;
    case ErrorKind::kNotLocked: return kDosLockViolation;
    case ErrorKind::kUnsupported: return kDosInvalidFunction;
  }
  // Reached only for a value outside the listed enumerators, such as one cast from an int.
  return kDosGeneralFailure;
}

std::string Error::ToString() const {
  std::string s = message;
  if (!file.empty()) {
    s += " (" + file;
    // The offset is shown only when a file is named: "bad header (x.dbf at offset 32)".
    if (offset >= 0) s += " at offset " + std::to_string(offset);
    s += ")";
  }
  return s;
}

Error MakeError(ErrorKind kind, std::string message, std::string file, int64_t offset) {
  Error e;
  e.kind = kind;
  e.dos_code = DefaultDosCode(kind);
  e.message = std::move(message);
  e.file = std::move(file);
  e.offset = offset;
  return e;
}

}  // namespace qnb::data
