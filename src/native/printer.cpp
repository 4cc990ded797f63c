/*
 * Sends print jobs either to a host path (a device, a FIFO or a file) or to a CUPS queue through
 * `lp`, and asks `lpstat` whether a queue is ready. RunProcess starts a program from an argument
 * vector with pipes for its input and output and holds one deadline for feeding, reading and
 * reaping, killing the child when time runs out. PrinterJob keeps every byte in job_: a path
 * destination is opened on the first Write and sent the bytes beyond sent_, and a failure closes
 * it so the next Write reopens it and resends from byte zero. A queue receives the whole job_ only
 * at Finish.
 */
#include "native/printer.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "data/held_locks.h"

// Passed to posix_spawnp, so the child gets this process's current environment.
extern char** environ;

namespace qnb::native {

using data::ErrorKind;
using data::MakeError;
using data::Status;

namespace {

using Clock = std::chrono::steady_clock;

// SIGPIPE ignored for the life of the object: a write to a pipe or FIFO
// whose reader is gone then fails with EPIPE instead of ending the process.
class IgnoreSigpipe {
 public:
  // The previous disposition is saved in old_, and ok_ records whether it was replaced, so the
  // destructor restores only a disposition it actually changed.
  IgnoreSigpipe() {
    struct sigaction ign = {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    ok_ = ::sigaction(SIGPIPE, &ign, &old_) == 0;
  }
  ~IgnoreSigpipe() {
    if (ok_) ::sigaction(SIGPIPE, &old_, nullptr);
  }
  IgnoreSigpipe(const IgnoreSigpipe&) = delete;
  IgnoreSigpipe& operator=(const IgnoreSigpipe&) = delete;

 private:
  struct sigaction old_ = {};
  bool ok_ = false;
};

// Milliseconds left before the deadline, never negative; duration_cast truncates, so 1.9 ms left
// gives 1. Callers treat 0 as "time is up" because poll with a 0 timeout returns at once.
int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : int(left.count());
}

// One run of a program started with an argument vector.
struct ProcessRun {
  int spawn_error = 0;       // errno of a failed start (ENOENT: not on PATH)
  bool broken_pipe = false;  // the program stopped reading its input
  bool timed_out = false;    // killed at the deadline
  int wait_status = 0;       // as waitpid gives it
  std::string out;           // its standard output, when captured
};

// Starts argv[0] (looked up on PATH) with `input` on its standard input
// (nothing: /dev/null) and, with `capture`, its standard output collected;
// everything else goes to /dev/null. Waits at most `wait_ms` in all.
ProcessRun RunProcess(const std::vector<std::string>& argv, const std::string_view* input,
                      bool capture, int wait_ms) {
  ProcessRun run;
  IgnoreSigpipe ignore;
  // The child may run for long: no index stays locked meanwhile.
  data::ReleaseKeptLocks();
  // -1 marks a pipe end that was never opened; every close below checks for it.
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  // O_CLOEXEC keeps the pipe ends out of the child apart from the dup2 copies on 0 and 1; a stray
  // copy of in[1] in the child would stop its standard input from ever reaching end of file.
  if (input != nullptr && ::pipe2(in, O_CLOEXEC) != 0) {
    run.spawn_error = errno;
    return run;
  }
  if (capture && ::pipe2(out, O_CLOEXEC) != 0) {
    run.spawn_error = errno;
    if (in[0] >= 0) ::close(in[0]), ::close(in[1]);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input != nullptr)
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (capture)
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // SIGPIPE is ignored in this process for the whole call, and an ignored disposition is inherited
  // across exec, so the child gets the default action back.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The child's ends are closed here, so that closing in[1] gives the child end of file and the
  // child's exit gives end of file on out[0].
  if (in[0] >= 0) ::close(in[0]);
  if (out[1] >= 0) ::close(out[1]);
  // posix_spawnp returns the error number itself rather than setting errno.
  if (rc != 0) {
    run.spawn_error = rc;
    if (in[1] >= 0) ::close(in[1]);
    if (out[0] >= 0) ::close(out[0]);
    return run;
  }
  // One deadline covers writing, reading and waiting: with wait_ms 5000 and 4200 ms spent writing,
  // only 800 ms are left for the rest.
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);

  // A non-blocking write end means a child that stops reading can hold us only until the deadline:
  // EAGAIN leads to a poll for POLLOUT with the time that is left.
  if (input != nullptr) {
    ::fcntl(in[1], F_SETFL, ::fcntl(in[1], F_GETFL) | O_NONBLOCK);
    size_t done = 0;
    while (done < input->size() && !run.timed_out && !run.broken_pipe) {
      ssize_t n = ::write(in[1], input->data() + done, input->size() - done);
      if (n > 0) {
        done += size_t(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        struct pollfd p = {in[1], POLLOUT, 0};
        int left = RemainingMs(deadline);
        if (left == 0) {
          run.timed_out = true;
          break;
        }
        // A poll that returns 0 means the pipe stayed full until the deadline.
        if (::poll(&p, 1, left) == 0) run.timed_out = true;
        continue;
      }
      // Any other failure, or a write of zero bytes, ends the feeding.
      run.broken_pipe = true;  // EPIPE: the program closed its input
    }
    ::close(in[1]);
  }
  // Reads until end of file (n == 0) or an error; a poll that times out marks the run as timed out
  // and leaves the output collected so far.
  if (capture) {
    char buf[4096];
    for (;;) {
      struct pollfd p = {out[0], POLLIN, 0};
      int left = RemainingMs(deadline);
      if (left == 0 || ::poll(&p, 1, left) == 0) {
        run.timed_out = true;
        break;
      }
      ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      run.out.append(buf, size_t(n));
    }
    ::close(out[0]);
  }
  // A killed child exits, so the blocking waitpid below returns.
  if (run.timed_out) ::kill(pid, SIGKILL);
  for (;;) {
    // While time remains, WNOHANG is polled every 2 ms; once the child has been killed, the wait
    // blocks until it is reaped.
    pid_t w = ::waitpid(pid, &run.wait_status, run.timed_out ? 0 : WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) break;
    if (run.timed_out || RemainingMs(deadline) == 0) {
      run.timed_out = true;
      ::kill(pid, SIGKILL);
      continue;  // the blocking wait collects it
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return run;
}

// Both error helpers give kIo with the DOS write-fault code, so callers see the same DOS error for
// queue and path failures.
Status QueueError(std::string_view queue, const std::string& what) {
  data::Error e = MakeError(ErrorKind::kIo, "printer queue " + std::string(queue) + ": " + what);
  e.dos_code = data::kDosWriteFault;
  return e;
}

Status PathError(const std::string& name, const std::string& what, const std::string& path) {
  data::Error e = MakeError(ErrorKind::kIo, name + ": " + what, path);
  e.dos_code = data::kDosWriteFault;
  return e;
}

}  // namespace

// ASCII letters, digits, "_", "-" and "." only: "HP-Laser_1.2" passes, while "a b", "x/y" and ""
// fail.
bool ValidQueueName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

data::Result<PrinterTarget> ParsePrinterTarget(std::string_view value, std::string_view variable) {
  PrinterTarget t;
  if (value.empty()) return t;
  // sizeof minus 1 leaves out the terminating NUL. "lp:office" gives kQueue "office", "lp:" alone
  // is refused as an empty name, and any other text, relative paths included, becomes kPath.
  if (value.substr(0, sizeof kQueuePrefix - 1) == kQueuePrefix) {
    std::string_view queue = value.substr(sizeof kQueuePrefix - 1);
    if (!ValidQueueName(queue))
      return MakeError(ErrorKind::kInvalidArgument,
                       std::string(variable) + "=" + std::string(value) +
                           ": a queue name may hold only letters, digits, _, - and .");
    t.kind = PrinterTarget::Kind::kQueue;
    t.value = std::string(queue);
    return t;
  }
  t.kind = PrinterTarget::Kind::kPath;
  t.value = std::string(value);
  return t;
}

data::Result<PrinterTarget> PrinterTargetOfPort(int port) {
  std::string name = "QNB_LPT" + std::to_string(port);
  // A port below 1 never reads the environment and so gives kNone; the variable name, such as
  // "QNB_LPT2", is used in the error message.
  const char* v = port >= 1 ? std::getenv(name.c_str()) : nullptr;
  return ParsePrinterTarget(v ? std::string_view(v) : std::string_view(), name);
}

bool QueueReady(std::string_view queue) {
  if (!ValidQueueName(queue)) return false;
  ProcessRun run = RunProcess({"lpstat", "-p", std::string(queue)}, nullptr, true, kLpstatWaitMs);
  if (run.spawn_error != 0 || run.timed_out) return false;
  if (!WIFEXITED(run.wait_status) || WEXITSTATUS(run.wait_status) != 0) return false;
  // The text "disabled" anywhere in lpstat's output counts as not ready.
  return run.out.find("disabled") == std::string::npos;
}

Status SubmitToQueue(std::string_view queue, bool raw, std::string_view bytes) {
  if (!ValidQueueName(queue))
    return MakeError(ErrorKind::kInvalidArgument,
                     "printer queue " + std::string(queue) +
                         ": a queue name may hold only letters, digits, _, - and .");
  std::vector<std::string> argv = {"lp", "-d", std::string(queue)};
  if (raw) {
    argv.push_back("-o");
    argv.push_back("raw");
  }
  // No capture: lp's standard output goes to /dev/null, as does its standard error.
  ProcessRun run = RunProcess(argv, &bytes, false, kLpWaitMs);
  if (run.spawn_error != 0)
    return QueueError(queue,
                      "lp cannot be started: " + std::string(std::strerror(run.spawn_error)));
  if (run.broken_pipe) return QueueError(queue, "lp stopped reading the job (broken pipe)");
  // Checked before the signal case: a timed-out lp was killed with SIGKILL, and this reports it as
  // a timeout rather than as a signal.
  if (run.timed_out) return QueueError(queue, "lp did not finish in time");
  if (WIFSIGNALED(run.wait_status))
    return QueueError(queue, "lp ended by signal " + std::to_string(WTERMSIG(run.wait_status)));
  if (!WIFEXITED(run.wait_status) || WEXITSTATUS(run.wait_status) != 0)
    return QueueError(queue, "lp ended with code " + std::to_string(WEXITSTATUS(run.wait_status)));
  return Status::Ok();
}

// ---- PrinterJob ----------------------------------------------------------------

PrinterJob::PrinterJob(PrinterTarget target, std::string name)
    : target_(std::move(target)), name_(std::move(name)) {}

// Only closes the descriptor: queue bytes and unsent path bytes go out only through Finish or
// Write.
PrinterJob::~PrinterJob() {
  ClosePath();
}

void PrinterJob::ClosePath() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// The target is stat'ed first: a missing path counts as a regular file and is created with
// O_APPEND. O_NONBLOCK lets a FIFO that has no reader fail with ENXIO instead of blocking the
// open; the flag is cleared after the open so that writes block normally.
Status PrinterJob::OpenPath() {
  const std::string& path = target_.value;
  struct stat st;
  bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode))
    return PathError(name_, "the destination is a directory", path);
  regular_ = !exists || S_ISREG(st.st_mode);
  int flags = O_WRONLY | O_CLOEXEC | O_NONBLOCK;
  if (regular_) flags |= O_CREAT | O_APPEND;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kFifoReaderWaitMs);
  int fd;
  for (;;) {
    fd = ::open(path.c_str(), flags, 0666);
    if (fd >= 0) break;
    // A FIFO whose reader has not come yet: give it a moment.
    if (errno == ENXIO && exists && S_ISFIFO(st.st_mode) && RemainingMs(deadline) > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    return PathError(name_, "cannot open the printer: " + std::string(std::strerror(errno)), path);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (regular_) {
    struct stat now;
    if (::fstat(fd, &now) == 0) {
      // On the first open the file's size is recorded as the job's start. A reopen after a failure
      // cuts the file back to that size: with a 1000-byte file and 300 bytes written before the
      // failure, the size of 1300 is cut to 1000, and then the whole job is written again. If
      // fstat fails, neither step happens.
      if (start_offset_ < 0) {
        start_offset_ = now.st_size;
      } else if (now.st_size > start_offset_ && ::ftruncate(fd, start_offset_) != 0) {
        Status s = PathError(
            name_, "cannot cut back the printer file: " + std::string(std::strerror(errno)), path);
        ::close(fd);
        return s;
      }
    }
  }
  fd_ = fd;
  // Every open starts at zero, so a reopened destination gets the whole job again.
  sent_ = 0;
  return Status::Ok();
}

Status PrinterJob::Write(std::string_view bytes, bool again) {
  // With again set, the bytes are already in job_ and are not appended a second time.
  if (!again) job_.append(bytes);
  switch (target_.kind) {
    case PrinterTarget::Kind::kNone:
      // For a job named "LPT1" the message names QNB_LPT1.
      return PathError(name_, "no printer destination (QNB_" + name_ + " is not set)", "");
    case PrinterTarget::Kind::kQueue:
      return Status::Ok();  // handed over at Finish
    case PrinterTarget::Kind::kPath:
      break;
  }
  // Opened lazily on the first Write, and again after a failure has closed it.
  if (fd_ < 0) QNB_RETURN_IF_ERROR(OpenPath());
  // A device or FIFO whose reader has gone then makes the write fail with EPIPE, which becomes an
  // error.
  IgnoreSigpipe ignore;
  while (sent_ < job_.size()) {
    ssize_t n = ::write(fd_, job_.data() + sent_, job_.size() - sent_);
    if (n > 0) {
      sent_ += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    Status s = PathError(
        name_, "printer write failed: " + std::string(n < 0 ? std::strerror(errno) : "no progress"),
        target_.value);
    ClosePath();  // the retry opens it afresh and sends the whole job
    return s;
  }
  return Status::Ok();
}

Status PrinterJob::Finish() {
  switch (target_.kind) {
    case PrinterTarget::Kind::kNone:
      // An empty job is fine; a job with bytes goes through Write to report that no destination is
      // set.
      return job_.empty() ? Status::Ok() : Write({}, true);
    case PrinterTarget::Kind::kQueue:
      // The whole of job_ is submitted on every call, so calling it again after a failure
      // resubmits everything.
      return SubmitToQueue(target_.value, true, job_);
    case PrinterTarget::Kind::kPath:
      break;
  }
  // Write with no bytes and again set only sends what is still missing; it is skipped when nothing
  // was opened and there is nothing to send.
  if (fd_ >= 0 || !job_.empty()) QNB_RETURN_IF_ERROR(Write({}, true));
  ClosePath();
  return Status::Ok();
}

}  // namespace qnb::native
