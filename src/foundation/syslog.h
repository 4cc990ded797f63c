// The program's lines in the system log: what an administrator needs after
// the screen is gone (an error handler's diagnosis, a refused start, each
// posting and each completion of an interrupted one, the operator's
// decisions on a journal, reserved numbers left unused, printer errors).
//
// Lines go to syslog(3) with the identity "qnb_z624" and the facility
// LOG_USER. When QNB_SYSLOG_SOCKET names a Unix datagram socket, each line
// is sent there instead, as syslog(3) would send it to /dev/log
// ("<PRI>qnb_z624[PID]: text"), so that a test can receive the lines.
//
// Text is code page 852 inside the program; a line is converted to UTF-8
// here, and control characters become blanks, so one call is one line.
// Never log a password or the KODOL mask.
#pragma once

#include <syslog.h>

#include <string_view>

namespace qnb::foundation {

// The identity of every line.
inline constexpr char kSysLogIdent[] = "qnb_z624";

// Another program of the installation (qnbnav) logs under its own name:
// call before the first line. `ident` must stay valid for the process.
void SetSysLogIdent(const char* ident);

// Sends `text_cp852` (code page 852) with `priority` (LOG_ERR, LOG_WARNING,
// LOG_NOTICE, LOG_INFO). Never fails: a log that cannot be reached loses
// the line, the program goes on.
void SysLog(int priority, std::string_view text_cp852);
// The same for text already in UTF-8 (the program's literals).
void SysLogUtf8(int priority, std::string_view text_utf8);

}  // namespace qnb::foundation
