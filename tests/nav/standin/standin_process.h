// The interface stand-in (nav_standin) run as a real process for a test:
// started in a temporary directory with its scenario, ready once it has
// written its port; stopped when the object goes away.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/processes.h"
#include "support/temp_dir.h"

namespace qnb::testing {

class InterfaceStandIn {
 public:
  // `binary`: the nav_standin program; `steps`: scenario lines
  // ("manageInvoice noanswer", "document 01-03000042 warn", ...);
  // `options`: more command-line options.
  InterfaceStandIn(const std::string& binary, const std::vector<std::string>& steps = {},
          const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv = {binary,          "--port-file", dir_.File("port"),
                                     "--cert-file",   dir_.File("cert.pem"),
                                     "--log",         dir_.File("accepted.log")};
    for (const std::string& s : steps) {
      argv.push_back("--step");
      argv.push_back(s);
    }
    argv.insert(argv.end(), options.begin(), options.end());
    process_ = SpawnProgram(argv, {}, {}, dir_.File("standin.out"));
    // Compiling the schemas and making a key take a moment (longer on a
    // loaded machine: the limit only stops a stand-in that cannot start).
    for (int i = 0; i < 1500 && port_.empty(); ++i) {
      std::string text = ReadFileBytes(dir_.File("port"));
      if (!text.empty() && text.back() == '\n') port_ = text.substr(0, text.size() - 1);
      else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~InterfaceStandIn() { Stop(); }
  InterfaceStandIn(const InterfaceStandIn&) = delete;
  InterfaceStandIn& operator=(const InterfaceStandIn&) = delete;

  bool ready() const { return !port_.empty(); }
  std::string base_url() const { return "https://127.0.0.1:" + port_; }
  std::string port() const { return port_; }
  std::string cert_file() const { return dir_.File("cert.pem"); }
  // Every accepted document: "<transaction>\t<index>\t<operation>\t<number>\t<status>\n".
  std::string accepted() const { return ReadFileBytes(dir_.File("accepted.log")); }
  std::string output() const { return ReadFileBytes(dir_.File("standin.out")); }

  void Stop() {
    if (process_.pid > 0) {
      kill(process_.pid, SIGTERM);
      WaitProgram(process_, 10000);
      process_.pid = -1;
    }
  }

 private:
  TempDir dir_;
  Spawned process_;
  std::string port_;
};

}  // namespace qnb::testing
