// Real processes for multi-station tests: forked children running a test
// function, and spawned programs with their own environment.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qnb::testing {

// Forks `n` children; child i runs fn(i) and exits with its result. The
// children start together (they wait on a pipe until all are forked).
// Returns the exit codes in order; a child killed by a signal gives 128 + sig.
std::vector<int> RunInChildren(int n, const std::function<int(int)>& fn);

// A forked child running `fn` while the parent goes on; the two talk over a
// pair of pipes with single-byte signals.
class Child {
 public:
  explicit Child(const std::function<int(Child&)>& fn);
  ~Child();
  // Sends one byte to the other side / waits for one (false on a closed pipe
  // or after `timeout_ms`).
  void Signal();
  bool Await(int timeout_ms = 10000);
  // Waits for the child to end; its exit code (128 + signal when killed).
  int Wait();

 private:
  int pid_ = -1;
  int to_child_[2] = {-1, -1};
  int to_parent_[2] = {-1, -1};
  bool in_child_ = false;
  int exit_code_ = -1;
};

struct Spawned {
  int pid = -1;
};

// Starts `argv[0]` with `argv`, the current environment plus `env` (a value
// replaces an inherited variable), in `cwd` when not empty; output goes to
// `out_file` when not empty.
Spawned SpawnProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                     const std::string& cwd = {}, const std::string& out_file = {});
// Waits for the process; returns its exit code, 128 + signal when killed, or
// -1 when `timeout_ms` (0 = no limit) passed first (the process is then killed).
int WaitProgram(const Spawned& p, int timeout_ms = 0);

// Runs a shell command, returning its exit code and standard output.
int RunCommand(const std::string& cmd, std::string* out);

// Runs `argv[0]` with `argv` on a new pseudo-terminal of 80 x 25 that is its
// standard input, output and error, in the current environment plus `env`
// (an empty value removes the variable). `output` receives everything the
// program wrote to the terminal. Returns the exit code (128 + signal when
// killed), or -1 when it could not be started or `timeout_ms` passed first
// (the process is then killed).
int RunOnTerminal(const std::vector<std::string>& argv,
                  const std::map<std::string, std::string>& env, std::string* output,
                  int timeout_ms = 60000);

}  // namespace qnb::testing
