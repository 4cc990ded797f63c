/*
 * Binds a nonblocking Unix datagram socket at log.sock inside its own temporary directory. Lines
 * drains the pending datagrams into lines_ and returns everything kept so far; Texts and
 * Containing both go through Lines. When any setup step fails, fd_ stays -1 and ok() is false.
 */
#include "support/syslog_receiver.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace qnb::testing {

SysLogReceiver::SysLogReceiver() : path_(dir_.File("log.sock")) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path must hold the path plus its terminating null, so a longer path leaves the receiver
  // unbound rather than truncated.
  if (path_.size() >= sizeof addr.sun_path) return;
  std::strcpy(addr.sun_path, path_.c_str());
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  // Room for every line of a long run before the test reads them.
  int size = 4 << 20;
  (void)setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return;
  }
  fd_ = fd;
}

SysLogReceiver::~SysLogReceiver() {
  if (fd_ >= 0) close(fd_);
  unlink(path_.c_str());
}

std::vector<std::string> SysLogReceiver::Lines() {
  if (fd_ >= 0) {
    char buf[65536];
    for (;;) {
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      // The socket is SOCK_NONBLOCK, so recv returns -1 once the queue is empty, which ends the
      // drain without waiting.
      if (n < 0) break;
      lines_.emplace_back(buf, size_t(n));
    }
  }
  return lines_;
}

std::vector<std::string> SysLogReceiver::Texts() {
  std::vector<std::string> out;
  for (const std::string& l : Lines()) {
    size_t at = l.find("]: ");
    out.push_back(at == std::string::npos ? l : l.substr(at + 3));
  }
  return out;
}

std::vector<std::string> SysLogReceiver::Containing(const std::string& part) {
  std::vector<std::string> out;
  for (const std::string& l : Lines())
    if (l.find(part) != std::string::npos) out.push_back(l);
  return out;
}

}  // namespace qnb::testing
