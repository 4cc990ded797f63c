#include "installation/lock_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/file_io.h"
#include "data/lock_contract.h"
#include "data/status.h"

namespace qnb::tools {
namespace {

struct Held {
  uint64_t offset, len;
};
struct Tried {
  uint64_t offset, len;
  data::LockMode mode;
  const char* what;
};

constexpr Held kHeld[] = {
    {data::locks::kFileLockOffset, data::locks::kFileLockLength},
    {data::locks::kOpenModeOffset, 1},
    {data::locks::kIndexLockOffsetAlt, 1},
};
constexpr Tried kTried[] = {
    {data::locks::RecordLockOffset(1), 1, data::LockMode::kExclusive, "a record lock"},
    {data::locks::kOpenModeOffset, 1, data::LockMode::kShared, "the open-mode lock"},
    {data::locks::kIndexLockOffsetAlt, 1, data::LockMode::kShared, "the index lock"},
};

// One line of text: an error's newlines become blanks.
std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

void WriteAll(int fd, const std::string& s) {
  size_t at = 0;
  while (at < s.size()) {
    ssize_t n = ::write(fd, s.data() + at, s.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    at += size_t(n);
  }
}

// The second process: opens the file on its own (its own open file
// description, so its locks are not this process's), takes the locks,
// answers "ok" or the error on one line, and holds them until `wait_fd`
// reads anything or closes. Never returns; ends with _exit, so nothing of
// the parent (buffered output, destructors, exit handlers) runs twice.
[[noreturn]] void HoldLocks(const std::string& path, int answer_fd, int wait_fd) {
  std::string answer = "ok";
  auto file = data::File::Open(path, data::OpenFlags::kReadWrite);
  if (!file.ok()) {
    answer = file.status().ToString();
  } else {
    for (const Held& h : kHeld) {
      data::Status s = file->TryLock(h.offset, h.len, data::LockMode::kExclusive);
      if (!s.ok()) {
        answer = s.ToString();
        break;
      }
    }
  }
  WriteAll(answer_fd, OneLine(answer) + "\n");
  char c;
  while (::read(wait_fd, &c, 1) < 0 && errno == EINTR) {
  }
  ::_exit(0);
}

// The forked second process; killed and waited for when destroyed.
class SecondProcess {
 public:
  SecondProcess() = default;
  SecondProcess(const SecondProcess&) = delete;
  SecondProcess& operator=(const SecondProcess&) = delete;
  ~SecondProcess() { Stop(); }

  // Forks it on `path`. False with *error when that cannot be done.
  bool Start(const std::string& path, std::string* error) {
    int answer[2], wait[2];
    if (::pipe2(answer, O_CLOEXEC) != 0) {
      *error = std::string("cannot make a pipe for the lock test: ") + std::strerror(errno);
      return false;
    }
    if (::pipe2(wait, O_CLOEXEC) != 0) {
      *error = std::string("cannot make a pipe for the lock test: ") + std::strerror(errno);
      ::close(answer[0]);
      ::close(answer[1]);
      return false;
    }
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(answer[0]);
      ::close(wait[1]);
      HoldLocks(path, answer[1], wait[0]);
    }
    const int fork_errno = errno;
    ::close(answer[1]);
    ::close(wait[0]);
    answer_fd_ = answer[0];
    wait_fd_ = wait[1];
    if (pid_ < 0) {
      *error = std::string("cannot start a second process for the lock test: ") +
               std::strerror(fork_errno);
      return false;
    }
    return true;
  }

  // Its answer line, without the newline. False with *error when it ended
  // or said nothing within kLockProbeAnswerMs.
  bool Answer(std::string* line, std::string* error) {
    line->clear();
    int left_ms = kLockProbeAnswerMs;
    for (;;) {
      struct pollfd p = {answer_fd_, POLLIN, 0};
      const int step_ms = 100;
      int r = ::poll(&p, 1, step_ms);
      if (r < 0 && errno != EINTR) {
        *error = std::string("lock test: ") + std::strerror(errno);
        return false;
      }
      if (r <= 0) {
        left_ms -= step_ms;
        if (left_ms <= 0) {
          *error = "the second process of the lock test did not get its locks within " +
                   std::to_string(kLockProbeAnswerMs / 1000) +
                   " s (is the server's lock service reachable?)";
          return false;
        }
        continue;
      }
      char buf[256];
      ssize_t n = ::read(answer_fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        *error = "the second process of the lock test ended without an answer";
        return false;
      }
      line->append(buf, size_t(n));
      size_t nl = line->find('\n');
      if (nl != std::string::npos) {
        line->resize(nl);
        return true;
      }
    }
  }

  void Stop() {
    if (answer_fd_ >= 0) ::close(answer_fd_);
    if (wait_fd_ >= 0) ::close(wait_fd_);
    answer_fd_ = wait_fd_ = -1;
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
  }

 private:
  int pid_ = -1;
  int answer_fd_ = -1;
  int wait_fd_ = -1;
};

// Tries every range of kTried on `path` while the second process holds
// kHeld; each problem goes to `say`.
template <class Say>
void TryRanges(const std::string& path, Say say) {
  auto file = data::File::Open(path, data::OpenFlags::kReadWrite);
  if (!file.ok()) {
    say("cannot open the lock test's scratch file: " + file.status().ToString());
    return;
  }
  std::string granted, unseen;
  auto add = [](std::string* list, const char* what) {
    *list += (list->empty() ? "" : ", ") + std::string(what);
  };
  for (const Tried& t : kTried) {
    data::Status s = file->TryLock(t.offset, t.len, t.mode);
    if (s.ok()) {
      add(&granted, t.what);
      // Closing the file lets the lock go in any case; a refusal is still
      // part of what this share does with locks.
      if (data::Status u = file->Unlock(t.offset, t.len); !u.ok())
        say(std::string("letting go of ") + t.what + ": " + u.ToString());
    } else if (s.kind() != data::ErrorKind::kLockBusy) {
      say(std::string("trying ") + t.what + ": " + s.ToString());
      continue;
    }
    auto elsewhere = file->LockedElsewhere(t.offset, t.len);
    if (!elsewhere.ok())
      say(std::string("looking at ") + t.what + ": " + elsewhere.status().ToString());
    else if (!*elsewhere)
      add(&unseen, t.what);
  }
  if (!granted.empty())
    say("byte-range locks are not shared between processes here: locks another process "
        "held were granted to this one too (" + granted +
        "); two stations would take the same number: the tables need a file system that "
        "keeps byte-range locks");
  if (!unseen.empty())
    say("a look at the locks does not see those another process holds (" + unseen +
        "): a record another station is writing would be taken as missing from its index");
}

}  // namespace

std::vector<std::string> ProbeLocks(const std::string& dir, const std::string& label) {
  std::vector<std::string> problems;
  auto say = [&](const std::string& what) { problems.push_back(label + ": " + OneLine(what)); };
  const std::string path = dir + "/qnb_lock_" + std::to_string(::getpid()) + ".tmp";
  {
    auto made = data::File::CreateNew(path);
    if (!made.ok()) {
      say("cannot make a scratch file for the lock test: " + made.status().ToString());
      return problems;
    }
  }
  {
    SecondProcess second;
    std::string error, answer;
    if (!second.Start(path, &error) || !second.Answer(&answer, &error))
      say(error);
    else if (answer != "ok")
      say("a second process cannot lock the lock test's scratch file: " + answer);
    else
      TryRanges(path, say);
  }  // the second process is gone, the file closed everywhere: it can go
  data::Status removed = data::RemoveFile(path);
  if (!removed.ok()) say("the lock test's scratch file is left: " + removed.ToString());
  return problems;
}

}  // namespace qnb::tools
