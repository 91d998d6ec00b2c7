// A program started by a test, with its stdout and stderr read through pipes
// and killed at the end if it is still running.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace kvtest {

class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& args);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line on stdout, or nullopt if none comes within `timeout_ms`.
  std::optional<std::string> ReadLine(int timeout_ms = 10000);
  // Everything left on stdout (stderr) until the program closes it.
  std::string ReadAllStdout();
  std::string ReadAllStderr();
  void Signal(int number);
  // Stops it with SIGSTOP and returns once it has stopped: the signal alone
  // may leave it a few more microseconds of answering.
  void Freeze();
  // The exit status, or -1 when the program ended by a signal.
  int Wait();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool exited_ = false;
};

// Runs a program to its end; its exit status, stdout and stderr.
struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};
RunResult Run(const std::string& program, const std::vector<std::string>& args);

}  // namespace kvtest
