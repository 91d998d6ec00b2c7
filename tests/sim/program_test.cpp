// The kvsim program: ready line, serving both sides, clean exit on SIGINT
// and SIGTERM with its socket removed, and refusing bad command lines.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "common/le_bytes.h"
#include "sim/versions.h"
#include "tests/sim/sim_harness.h"

namespace {

using simtest::Bytes;

// kvsim started with `args`, its stdout and stderr read through pipes.
class Program {
 public:
  explicit Program(std::vector<std::string> args) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      std::vector<char*> argv = {const_cast<char*>(KVSIM_PROGRAM)};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(KVSIM_PROGRAM, argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Program() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
    close(err_);
  }

  // The first line on stdout, or nullopt if none comes within `timeout_ms`.
  std::optional<std::string> ReadLine(int timeout_ms = 10000) {
    std::string line;
    char c;
    pollfd p{out_, POLLIN, 0};
    while (poll(&p, 1, timeout_ms) > 0 && read(out_, &c, 1) == 1) {
      if (c == '\n') return line;
      line += c;
    }
    return std::nullopt;
  }
  std::string ReadAllStderr() {
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(err_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    return text;
  }
  void Signal(int number) { kill(pid_, number); }
  // The exit status, or -1 when it ended otherwise.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  bool exited_ = false;
};

bool PathExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

TEST(Program, ServesBothSidesAndStopsCleanlyOnSignal) {
  for (int stop_signal : {SIGTERM, SIGINT}) {
    simtest::TempDirectory temp;
    std::string dir = temp.path() + "/links";
    Program kvsim({"--port", "0", "--dir", dir, "--index", "2", "--seed", "5"});
    auto ready = kvsim.ReadLine();
    ASSERT_TRUE(ready) << kvsim.ReadAllStderr();
    std::smatch match;
    ASSERT_TRUE(std::regex_match(*ready, match, std::regex("kvsim: ready usb=q5102-2 dir=(.*) udp=127\\.0\\.0\\.1:(\\d+)")))
        << *ready;
    EXPECT_EQ(match[1].str(), dir);
    auto port = static_cast<uint16_t>(std::stoi(match[2].str()));
    ASSERT_NE(port, 0);
    std::string socket = dir + "/q5102-2";
    ASSERT_TRUE(PathExists(socket));

    setenv("KV_DEVICE_DIR", dir.c_str(), 1);
    {
      simtest::UsbLink link(2);
      auto status = link.VendorIn(0xB2, 0, 10);
      ASSERT_TRUE(status);
      EXPECT_EQ((*status)[0], 1);
      auto fpga = link.Query(0x2B);
      ASSERT_TRUE(fpga);
      EXPECT_EQ(kv::GetLE16(fpga->data() + 62), kvsim::FPGA_VERSION);
      simtest::UdpPeer peer(port);
      EXPECT_EQ(peer.Ask({0x2B, 0x00}), fpga);
    }
    unsetenv("KV_DEVICE_DIR");

    kvsim.Signal(stop_signal);
    EXPECT_EQ(kvsim.Wait(), 0);
    EXPECT_FALSE(PathExists(socket));
  }
}

TEST(Program, HelpAndBadCommandLines) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string stdout_starts, stderr_mentions;
  } cases[] = {
      {{"--help"}, 0, "usage: kvsim", ""},
      {{"--bogus"}, 2, "", "--bogus"},
      {{"--drop-rate", "7"}, 2, "", "--drop-rate"},
      {{"--dir", "/proc/no-such/place", "--port", "0"}, 1, "", "/proc/no-such/place"},
  };
  for (const Case& c : cases) {
    Program kvsim(c.args);
    std::string first = kvsim.ReadLine().value_or("");
    EXPECT_EQ(kvsim.Wait(), c.status) << c.args[0];
    EXPECT_EQ(first.rfind(c.stdout_starts, 0), 0u) << first;
    EXPECT_NE(kvsim.ReadAllStderr().find(c.stderr_mentions), std::string::npos) << c.args[0];
  }
}

TEST(Program, TakenPortIsReportedNotIgnored) {
  simtest::TempDirectory temp;
  Program first({"--port", "0", "--dir", temp.path() + "/a"});
  auto ready = first.ReadLine();
  ASSERT_TRUE(ready);
  std::string port = ready->substr(ready->rfind(':') + 1);
  Program second({"--port", port, "--dir", temp.path() + "/b"});
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_NE(second.ReadAllStderr().find(port), std::string::npos);
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(), 0);
}

}  // namespace
