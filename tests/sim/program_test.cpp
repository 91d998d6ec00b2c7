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

#include "base/le_bytes.h"
#include "sim/versions.h"
#include "tests/sim/sim_harness.h"
#include "tests/support/child_process.h"

namespace {

using simtest::Bytes;

// kvsim started with `args`, its stdout and stderr read through pipes.
class Program : public kvtest::ChildProcess {
 public:
  explicit Program(const std::vector<std::string>& args) : ChildProcess(KVSIM_PROGRAM, args) {}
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
