/*
 * Writes each log line either to the system log or, when QNB_SYSLOG_SOCKET is set and non-empty,
 * as a syslog-format datagram to that socket. SysLog converts code page 852 to UTF-8 first. The
 * identity set through SetSysLogIdent is used on both paths.
 */
#include "foundation/syslog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "data/codepage.h"

namespace qnb::foundation {

namespace {

const char* ident = kSysLogIdent;

// One line: control characters (line breaks included) become blanks.
std::string OneLine(std::string_view utf8) {
  std::string out(utf8);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return out;
}

// The test destination: a Unix datagram socket named by QNB_SYSLOG_SOCKET.
bool SendToSocket(const char* path, int priority, const std::string& line) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A path that does not fit in sun_path together with its terminator is refused rather than cut
  // short.
  if (std::strlen(path) >= sizeof addr.sun_path) return false;
  std::strcpy(addr.sun_path, path);
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  std::string msg = "<" + std::to_string(LOG_USER | LOG_PRI(priority)) + ">" + ident +
                    "[" + std::to_string(getpid()) + "]: " + line;
  ssize_t n = sendto(fd, msg.data(), msg.size(), 0, reinterpret_cast<sockaddr*>(&addr),
                     sizeof addr);
  close(fd);
  return n == ssize_t(msg.size());
}

}  // namespace

void SysLogUtf8(int priority, std::string_view text_utf8) {
  const std::string line = OneLine(text_utf8);
  const char* test_socket = std::getenv("QNB_SYSLOG_SOCKET");
  if (test_socket && *test_socket) {
    (void)SendToSocket(test_socket, priority, line);
    return;
  }
  // The static initializer calls openlog only on the first line bound for syslog, so the system
  // log uses the identity in effect at that moment.
  static const bool opened = [] {
    openlog(ident, LOG_PID, LOG_USER);
    return true;
  }();
  (void)opened;
  syslog(LOG_USER | LOG_PRI(priority), "%s", line.c_str());
}

void SetSysLogIdent(const char* name) { ident = name; }

void SysLog(int priority, std::string_view text_cp852) {
  SysLogUtf8(priority, data::Cp852ToUtf8(text_cp852));
}

}  // namespace qnb::foundation
