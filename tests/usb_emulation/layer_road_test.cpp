// The layer's USB road over the libusb backend on an emulated instrument:
// a record moved in bulk transfers several in flight equals the export's,
// and a piece that stalls, never comes or meets an unplug in the middle of
// the read fails the read promptly.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "KVHardDll.h"
#include "libkvscope/usb_readout.h"
#include "libkvscope/usb_session.h"
#include "tests/support/scoped_env.h"
#include "tests/usb_emulation/emulated_kvsim.h"

namespace kvtest::usbemu {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t BULK_IN = 0x81;
constexpr uint32_t SAMPLES = 65536;  // 260 KiB with the lead-in: five pieces
constexpr auto PROMPTLY = std::chrono::seconds(20);
constexpr uint16_t COMPLETE = 4;

struct Record {
  std::vector<uint16_t> channel[4];
  Record() {
    for (auto& c : channel) c.assign(SAMPLES, 0);
  }
  kv::ChannelPointers Pointers() {
    return {channel[0].data(), channel[1].data(), channel[2].data(), channel[3].data()};
  }
};

ReadControl Control() {
  ReadControl control{};
  control.ChannelMask = 0xF;
  control.TimeBaseIndex = 18;
  control.TriggerPosition = 50;
  control.ReadLength = SAMPLES;
  return control;
}

// Starts a record and waits until the instrument holds it.
bool TakeRecord() {
  if (dsoKVStartCollectData(0) != 1 || dsoKVStartTrigger(0) != 1) return false;
  auto deadline = Clock::now() + PROMPTLY;
  while (dsoKVGetState(0) != COMPLETE) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The layer's read of the held record; false when the read failed.
bool LayerRead(Record& out) {
  kvlayer::UsbSession link(0);
  kvlayer::UsbReadout readout(link);
  kv::SamplePath path = kvlayer::LayerUsbPath(&readout);
  ReadControl control = Control();
  return kv::ReadTriggeredRecord(path, 0, out.Pointers(), control) == 1 && !readout.step_failed;
}

class LayerRoadOverLibusb : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!UnderUmockdev(&why)) GTEST_SKIP() << why;
  }
  ScopedEnv timeout_{"KV_USB_TIMEOUT_MS", "300"};
};

TEST_F(LayerRoadOverLibusb, RecordEqualsTheExportsSampleForSample) {
  EmulatedKvsim sim("");
  ASSERT_TRUE(TakeRecord());
  Record layered, exported;
  ASSERT_TRUE(LayerRead(layered));
  ReadControl control = Control();
  ASSERT_EQ(dsoKVGetData(0, exported.channel[0].data(), exported.channel[1].data(),
                         exported.channel[2].data(), exported.channel[3].data(), &control),
            1);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(layered.channel[c], exported.channel[c]) << "channel " << c;
}

TEST_F(LayerRoadOverLibusb, APieceThatFailsFailsTheReadPromptly) {
  // Bulk IN transfers of the read: the trigger reply, then the pieces.
  struct Case {
    const char* what;
    PipeFault fault;
    int after;
  } cases[] = {
      {"first piece stalls", PipeFault::STALL, 1},
      {"third piece stalls", PipeFault::STALL, 3},
      {"third piece never comes", PipeFault::NAK, 3},
      {"unplugged at the last piece", PipeFault::VANISH, 5},
  };
  for (const Case& c : cases) {
    EmulatedKvsim sim("");
    ASSERT_TRUE(TakeRecord()) << c.what;
    sim.device().SetFault(BULK_IN, c.fault, c.after);
    Record out;
    auto start = Clock::now();
    EXPECT_FALSE(LayerRead(out)) << c.what;
    EXPECT_LT(Clock::now() - start, PROMPTLY) << c.what;
  }
}

}  // namespace
}  // namespace kvtest::usbemu
