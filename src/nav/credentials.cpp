/*
 * Reads the technical user's settings file and builds Credentials from it, adding the given tax
 * number. First it checks that the path names an existing regular file whose mode grants nothing
 * to group or others. Lines are parsed as trimmed "key = value" pairs into a map, and an unknown,
 * repeated or empty key is refused at its line. After that, all four keys must be present, and
 * login and exchange_key must have their required form.
 */
#include "nav/credentials.h"

#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

namespace qnb::nav {
namespace {

using data::ErrorKind;
using data::MakeError;

// Spaces, tabs and carriage returns are trimmed, so a file with CRLF line endings reads the same.
// An all-blank string gives "".
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Each byte is passed to isalnum as unsigned char, and what counts as a letter or digit follows
// the current C locale.
bool LoginForm(const std::string& s) {
  if (s.size() < 6 || s.size() > 15) return false;
  for (unsigned char c : s)
    if (!std::isalnum(c)) return false;
  return true;
}

}  // namespace

data::Result<Credentials> ReadCredentials(const std::string& path, const std::string& tax_number) {
  if (path.empty())
    return MakeError(ErrorKind::kInvalidArgument,
                     "qnbnav.ini names no credentials file (key credentials)");
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return MakeError(ErrorKind::kNotFound, "the credentials file " + path + " is missing", path);
  if (!S_ISREG(st.st_mode))
    return MakeError(ErrorKind::kInvalidArgument, "the credentials file " + path +
                                                      " is not a plain file", path);
  // 077 covers every read, write and execute bit of group and others. Mode 0640 is refused with
  // "0640" in the message; 0600 and 0400 pass.
  if (st.st_mode & 077) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    return MakeError(ErrorKind::kInvalidArgument,
                     "the credentials file " + path + " may be read by others (mode " + mode +
                         "); make it its owner's only: chmod 600 " + path,
                     path);
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return MakeError(ErrorKind::kIo, "the credentials file " + path + " cannot be read", path);

  std::map<std::string, std::string> values;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    const std::string where = path + " line " + std::to_string(n);
    size_t eq = t.find('=');
    if (eq == std::string::npos)
      return MakeError(ErrorKind::kInvalidArgument, where + ": a line without \"=\"", path);
    // The line splits at its first '=', so a value may contain '=': "password = a=b" gives key
    // "password" and value "a=b".
    std::string key = Trim(t.substr(0, eq)), value = Trim(t.substr(eq + 1));
    if (key != "login" && key != "password" && key != "signature_key" && key != "exchange_key")
      return MakeError(ErrorKind::kInvalidArgument, where + ": unknown key " + key, path);
    if (values.count(key))
      return MakeError(ErrorKind::kInvalidArgument, where + ": " + key + " given twice", path);
    if (value.empty())
      return MakeError(ErrorKind::kInvalidArgument, where + ": " + key + " is empty", path);
    values[key] = value;
  }
  // Missing keys are reported only after the whole file is read, so an error on any line is
  // reported first.
  for (const char* key : {"login", "password", "signature_key", "exchange_key"})
    if (!values.count(key))
      return MakeError(ErrorKind::kInvalidArgument,
                       "the credentials file " + path + " lacks " + key, path);
  if (!LoginForm(values["login"]))
    return MakeError(ErrorKind::kInvalidArgument,
                     path + ": login must be 6 to 15 letters or digits", path);
  // The length is counted in bytes, the 16 bytes that the AES-128 key in Aes128Ecb needs.
  if (values["exchange_key"].size() != 16)
    return MakeError(ErrorKind::kInvalidArgument,
                     path + ": exchange_key must be 16 characters", path);
  Credentials c;
  c.login = values["login"];
  c.password = values["password"];
  c.signature_key = values["signature_key"];
  c.exchange_key = values["exchange_key"];
  c.tax_number = tax_number;
  return c;
}

}  // namespace qnb::nav
