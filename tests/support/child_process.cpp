#include "tests/support/child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace kvtest {
namespace {

std::string Drain(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  out_ = out[0];
  err_ = err[0];
}

ChildProcess::~ChildProcess() {
  if (!exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close(out_);
  close(err_);
}

std::optional<std::string> ChildProcess::ReadLine(int timeout_ms) {
  std::string line;
  char c;
  pollfd p{out_, POLLIN, 0};
  while (poll(&p, 1, timeout_ms) > 0 && read(out_, &c, 1) == 1) {
    if (c == '\n') return line;
    line += c;
  }
  return std::nullopt;
}

std::string ChildProcess::ReadAllStdout() { return Drain(out_); }
std::string ChildProcess::ReadAllStderr() { return Drain(err_); }

void ChildProcess::Signal(int number) { kill(pid_, number); }

void ChildProcess::Freeze() {
  int status = 0;
  if (kill(pid_, SIGSTOP) == 0) waitpid(pid_, &status, WUNTRACED);
}

int ChildProcess::Wait() {
  int status = 0;
  waitpid(pid_, &status, 0);
  exited_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

RunResult Run(const std::string& program, const std::vector<std::string>& args) {
  ChildProcess child(program, args);
  RunResult result;
  // stdout is read to its end first; what goes to stderr is small enough
  // for the pipe to hold meanwhile.
  result.out = child.ReadAllStdout();
  result.err = child.ReadAllStderr();
  result.status = child.Wait();
  return result;
}

}  // namespace kvtest
