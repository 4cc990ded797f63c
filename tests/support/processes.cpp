/*
 * Forks and supervises the processes of multi-station and end-to-end tests. RunInChildren and
 * Child fork copies of the test that run a function and signal over pipes. SpawnProgram and
 * RunOnTerminal exec real programs, and RunCommand uses popen. Each fork is preceded by a stdio
 * flush so pending output is not written twice. DecodeStatus maps a wait status to an exit code,
 * 128 plus the signal, or -1.
 */
#include "support/processes.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace qnb::testing {

namespace {

int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

std::vector<int> RunInChildren(int n, const std::function<int(int)>& fn) {
  int gate[2];
  if (pipe(gate) != 0) return std::vector<int>(size_t(n), -1);
  std::fflush(nullptr);
  std::vector<pid_t> pids;
  for (int i = 0; i < n; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      close(gate[1]);
      char c;
      // The read blocks until the parent closes the last write end and then returns 0 (end of
      // file); only an error such as EINTR makes it read again.
      while (read(gate[0], &c, 1) < 0) {
      }
      int code = 1;
      try {
        code = fn(i);
      } catch (...) {
        // An escaping exception becomes exit code 3. _exit skips the parent's atexit handlers and
        // static destructors in the child.
        code = 3;
      }
      std::fflush(nullptr);
      _exit(code);
    }
    pids.push_back(pid);
  }
  close(gate[0]);
  // Each child closed its copy of the write end right after the fork, so this last close brings
  // end of file to every child at once.
  close(gate[1]);  // releases every child at once
  std::vector<int> codes;
  for (pid_t pid : pids) {
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) < 0) {
      codes.push_back(-1);
      continue;
    }
    codes.push_back(DecodeStatus(status));
  }
  return codes;
}

Child::Child(const std::function<int(Child&)>& fn) {
  // If a pipe fails, pid_ stays -1: nothing is forked, and Wait returns -1 without touching any
  // process.
  if (pipe(to_child_) != 0 || pipe(to_parent_) != 0) return;
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    in_child_ = true;
    // The child keeps the read end of to_child_ and the write end of to_parent_; the parent keeps
    // the opposite ends.
    close(to_child_[1]);
    close(to_parent_[0]);
    int code = 1;
    try {
      code = fn(*this);
    } catch (...) {
      code = 3;
    }
    std::fflush(nullptr);
    _exit(code);
  }
  close(to_child_[0]);
  close(to_parent_[1]);
}

Child::~Child() {
  if (!in_child_ && pid_ > 0 && exit_code_ < 0) {
    kill(pid_, SIGKILL);
    Wait();
  }
  for (int fd : {to_child_[1], to_parent_[0]})
    if (fd >= 0) close(fd);
}

void Child::Signal() {
  char c = 1;
  int fd = in_child_ ? to_parent_[1] : to_child_[1];
  while (write(fd, &c, 1) < 0 && errno == EINTR) {
  }
}

bool Child::Await(int timeout_ms) {
  int fd = in_child_ ? to_child_[0] : to_parent_[0];
  struct pollfd p = {fd, POLLIN, 0};
  // A timeout or poll error gives false. A closed writer also gives false, because read then
  // returns 0.
  if (poll(&p, 1, timeout_ms) <= 0) return false;
  char c;
  return read(fd, &c, 1) == 1;
}

int Child::Wait() {
  if (exit_code_ >= 0 || pid_ <= 0) return exit_code_;
  // Closing the parent's write end first lets a child blocked in Await see end of file instead of
  // waiting forever.
  close(to_child_[1]);
  to_child_[1] = -1;
  int status = 0;
  if (waitpid(pid_, &status, 0) < 0) return -1;
  exit_code_ = DecodeStatus(status);
  return exit_code_;
}

Spawned SpawnProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                     const std::string& cwd, const std::string& out_file) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    // 126 marks a failed chdir and 127 a failed execv, so the test sees startup failures as exit
    // codes.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    if (!out_file.empty()) {
      int fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
      }
    }
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return Spawned{pid};
}

int WaitProgram(const Spawned& p, int timeout_ms) {
  if (p.pid < 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    // With a limit, the wait polls without blocking every 5 ms. With timeout_ms 0 it blocks in
    // waitpid, which returns the pid or -1, so the deadline is never checked.
    pid_t r = waitpid(p.pid, &status, timeout_ms > 0 ? WNOHANG : 0);
    if (r == p.pid) return DecodeStatus(status);
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(p.pid, SIGKILL);
      waitpid(p.pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int RunCommand(const std::string& cmd, std::string* out) {
  std::fflush(nullptr);
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return -1;
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  int status = pclose(f);
  if (out) *out = s;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunOnTerminal(const std::vector<std::string>& argv,
                  const std::map<std::string, std::string>& env, std::string* output,
                  int timeout_ms) {
  output->clear();
  std::fflush(nullptr);
  struct winsize size = {};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return -1;
  if (pid == 0) {
    for (const auto& [k, v] : env) {
      if (v.empty()) {
        unsetenv(k.c_str());
      } else {
        setenv(k.c_str(), v.c_str(), 1);
      }
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  // Everything written until the terminal closes (EIO once the program and
  // its children are gone).
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool timed_out = false;
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      timed_out = true;
      break;
    }
    struct pollfd p = {master, POLLIN, 0};
    int ready = poll(&p, 1, int(left));
    if (ready < 0 && errno == EINTR) continue;
    // A zero from poll means the time ran out; the next pass finds left <= 0 and sets timed_out.
    if (ready <= 0) continue;
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      output->append(buf, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A read of 0, or an error other than EINTR (EIO once the terminal's last writer is gone),
    // ends the collection.
    break;
  }
  int status = 0;
  // On timeout the program is killed first, so waitpid cannot block; -1 then replaces its signal
  // status.
  if (timed_out) kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  close(master);
  return timed_out ? -1 : DecodeStatus(status);
}

}  // namespace qnb::testing
