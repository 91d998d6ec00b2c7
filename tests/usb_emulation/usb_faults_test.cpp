// The USB library over libusb when the emulated instrument misbehaves in the
// middle of a long operation: the exports fail within the transfer time-out,
// nothing hangs, and an unplugged instrument stays gone.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <vector>

#include "KVHardDll.h"
#include "tests/support/scoped_env.h"
#include "tests/usb_emulation/emulated_kvsim.h"

namespace kvtest::usbemu {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t BULK_IN = 0x81, CONTROL = 0;
constexpr uint32_t SAMPLES = 65536;
constexpr size_t FLASH_SIZE = 524288;
// Generous bound for "returns within its time-out" on a loaded machine.
constexpr auto PROMPTLY = std::chrono::seconds(20);

class UsbFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!UnderUmockdev(&why)) GTEST_SKIP() << why;
  }
  ScopedEnv timeout_{"KV_USB_TIMEOUT_MS", "300"};
};

uint16_t ReadRecord() {
  std::vector<uint16_t> ch[4];
  for (auto& c : ch) c.assign(SAMPLES, 0);
  ReadControl control{};
  control.ChannelMask = 0xF;
  control.TimeBaseIndex = 18;
  control.TriggerPosition = 50;
  control.ReadLength = SAMPLES;
  return dsoKVGetData(0, ch[0].data(), ch[1].data(), ch[2].data(), ch[3].data(), &control);
}

TEST_F(UsbFaults, ReadoutEndsPromptlyWhenThePipeFails) {
  struct Case {
    const char* what;
    PipeFault fault;
    uint16_t result;
    bool gone_after;
  } cases[] = {
      {"no fault", PipeFault::NONE, 1, false},
      {"unplugged after 20 blocks", PipeFault::VANISH, 0, true},
      {"pipe stalls after 20 blocks", PipeFault::STALL, 0, false},
      {"device stops answering after 20 blocks", PipeFault::NAK, 0, false},
  };
  for (const Case& c : cases) {
    EmulatedKvsim sim("");
    ASSERT_EQ(dsoKVStartCollectData(0), 1) << c.what;
    // The readout's replies come first (trigger address), then the blocks.
    sim.device().SetFault(BULK_IN, c.fault, 21);
    auto start = Clock::now();
    EXPECT_EQ(ReadRecord(), c.result) << c.what;
    EXPECT_LT(Clock::now() - start, PROMPTLY) << c.what;
    EXPECT_EQ(dsoKVDeviceConnect(0) == 0, c.gone_after) << c.what;
  }
}

TEST_F(UsbFaults, UnplugDuringAFlashWriteLeavesNoInstrument) {
  EmulatedKvsim sim("");
  std::vector<uint8_t> image(FLASH_SIZE);
  std::mt19937 random(3);
  for (auto& b : image) b = static_cast<uint8_t>(random());
  sim.device().SetFault(CONTROL, PipeFault::VANISH, 300);
  auto start = Clock::now();
  dsoWriteFlash(0, image.data());  // reports success once the link opened
  EXPECT_LT(Clock::now() - start, PROMPTLY);
  EXPECT_TRUE(sim.device().unplugged());
  std::vector<uint8_t> back(FLASH_SIZE, 0xEE);
  EXPECT_EQ(dsoReadFlash(0, back.data()), 0u) << "the instrument is gone";
  EXPECT_EQ(back[0], 0xEE) << "nothing written into the caller's buffer";
}

}  // namespace
}  // namespace kvtest::usbemu
