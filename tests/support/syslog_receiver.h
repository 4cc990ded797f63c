// The receiving end of the program's test-only system log destination
// (QNB_SYSLOG_SOCKET): a Unix datagram socket in a temporary directory that
// collects every line sent to it.
#pragma once

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace qnb::testing {

class SysLogReceiver {
 public:
  SysLogReceiver();
  ~SysLogReceiver();
  SysLogReceiver(const SysLogReceiver&) = delete;
  SysLogReceiver& operator=(const SysLogReceiver&) = delete;

  bool ok() const { return fd_ >= 0; }
  // The socket's path: the value of QNB_SYSLOG_SOCKET.
  const std::string& path() const { return path_; }

  // Every datagram received so far, in order, as sent
  // ("<PRI>qnb_z624[PID]: text"). Does not wait.
  std::vector<std::string> Lines();
  // The text after "]: " of each line received so far.
  std::vector<std::string> Texts();
  // The lines received so far that contain `part`.
  std::vector<std::string> Containing(const std::string& part);

 private:
  TempDir dir_;
  std::string path_;
  int fd_ = -1;
  std::vector<std::string> lines_;
};

}  // namespace qnb::testing
