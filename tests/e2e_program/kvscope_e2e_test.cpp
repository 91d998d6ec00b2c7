// kvscope as a user runs it: against the kvsim program, and the errors a
// user sees without an instrument or with a bad command line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/kvsim_process.h"
#include "tests/support/vanishing_flash.h"

namespace {

namespace fs = std::filesystem;

std::string FirstLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

class Kvscope : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = fs::path(::testing::TempDir()) / ("kvscope-" + std::to_string(getpid()));
    fs::create_directories(out_);
  }
  void TearDown() override { fs::remove_all(out_); }

  static kvtest::RunResult Kvscope_(const std::vector<std::string>& args) {
    return kvtest::Run(KVSCOPE_PROGRAM, args);
  }
  fs::path out_;
};

TEST_F(Kvscope, CaptureOverUsbAndLanWritesCsvAndPng) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM);
  std::string lan = "127.0.0.1:" + std::to_string(sim.udp_port());
  struct Case {
    std::vector<std::string> link;
    const char* name;
  } cases[] = {{{}, "usb"}, {{"--lan", lan}, "lan"}};
  for (const Case& c : cases) {
    std::vector<std::string> args = {"capture", "--channels", "1,4", "--record", "2048",
                                     "--out", (out_ / c.name).string()};
    args.insert(args.end(), c.link.begin(), c.link.end());
    kvtest::RunResult run = Kvscope_(args);
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
    EXPECT_EQ(FirstLine(out_ / (std::string(c.name) + ".csv")), "sample,CH1,CH4");
    EXPECT_GT(fs::file_size(out_ / (std::string(c.name) + ".png")), 1000u);
  }
}

TEST_F(Kvscope, FlashRoundTripThroughFiles) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM);
  fs::path image = out_ / "image.bin", back = out_ / "back.bin";
  {
    std::ofstream file(image, std::ios::binary);
    for (int i = 0; i < 1000; ++i) file.put(static_cast<char>(i * 7));
  }
  ASSERT_EQ(Kvscope_({"flash", "write", image.string()}).status, 0);
  ASSERT_EQ(Kvscope_({"flash", "read", back.string()}).status, 0);
  ASSERT_EQ(fs::file_size(back), 524288u) << "the whole flash, the short image padded";
  std::ifstream in(back, std::ios::binary);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(in.get(), (i * 7) & 0xFF) << i;
  EXPECT_EQ(in.get(), 0);
}

TEST_F(Kvscope, FlashWriteWhoseInstrumentVanishesExitsWithFailure) {
  fs::path image = out_ / "image.bin";
  {
    std::ofstream file(image, std::ios::binary);
    for (int i = 0; i < 524288; ++i) file.put(static_cast<char>(i * 13));
  }
  kvtest::VanishingFlash instrument(100);
  kvtest::ChildProcess kvscope(KVSCOPE_PROGRAM, {"flash", "write", image.string()});
  EXPECT_TRUE(instrument.VanishAfterPieces());
  std::string err = kvscope.ReadAllStderr();
  EXPECT_EQ(kvscope.Wait(), 1) << err;
  EXPECT_NE(err.find("writing the flash failed"), std::string::npos) << err;
}

TEST_F(Kvscope, FailuresSayWhatIsWrongWithTheirExitStatus) {
  char dir[] = "/tmp/kvscope-none-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  setenv("KV_DEVICE_DIR", dir, 1);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"capture"}, 1, "no instrument at USB 0"},
      {{"info", "--usb", "40"}, 2, "--usb must be a whole number from 0 to 31"},
      {{"capture", "--volts", "9"}, 2, "--volts must be a whole number from 0 to 8"},
      {{"capture", "--speed", "1"}, 2, "unknown option --speed"},
      {{"flash", "write", (out_ / "missing.bin").string()}, 1, "missing.bin"},
      {{"dds", "loud"}, 2, "usage: kvscope dds on|off"},
      {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
      {{"info", "--lan", "nohost"}, 2, "--lan wants HOST:PORT"},
  };
  for (const Case& c : cases) {
    kvtest::RunResult run = Kvscope_(c.args);
    EXPECT_EQ(run.status, c.status) << c.args[0];
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  unsetenv("KV_DEVICE_DIR");
  rmdir(dir);
}

}  // namespace
