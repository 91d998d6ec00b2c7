// The LAN library against kvsim: a triggered capture (checked against the
// same record read over USB), a scan, a roll, the signal generator captured
// back, network settings, versions and calibration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "KVHardDll.h"
#include "KVLANDll.h"
#include "sim/versions.h"
#include "tests/sim/sim_harness.h"

namespace {

constexpr uint16_t FAST_STEP = 16;  // sample-rate counter -99: 10 MS/s
constexpr uint16_t ACQUISITION_COMPLETE = 4;
constexpr int STATE_POLLS = 20;

struct Channels {
  explicit Channels(size_t samples) {
    for (auto& c : data) c.assign(samples, 0xBEEF);
  }
  std::vector<uint16_t> data[4];
  uint16_t* operator[](size_t c) { return data[c].data(); }
};

ReadControl Record(uint32_t length, uint16_t position, uint16_t time_base) {
  ReadControl control{};
  control.ChannelMask = 0xF;
  control.TimeBaseIndex = time_base;
  control.TriggerPosition = position;
  control.ReadLength = length;
  return control;
}

// kvsim serves datagrams in order on its own thread: a query that got its
// reply has seen every request sent before it.
class KvsimLan : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(dsoLANInit(0, "127.0.0.1", harness_.udp_port()), 1u); }
  void TearDown() override { dsoLANClose(0); }

  // Starts a record, arms the trigger and polls the state until the record
  // is complete. True when it completed within STATE_POLLS polls.
  bool Acquire() {
    if (dsoLANStartCollectData(0) != 1 || dsoLANStartTrigger(0) != 1) return false;
    for (int poll = 0; poll < STATE_POLLS; ++poll) {
      if (dsoLANGetState(0) == ACQUISITION_COMPLETE) return true;
    }
    return false;
  }

  simtest::SimHarness harness_;
};

TEST_F(KvsimLan, TriggeredCaptureMatchesTheSameRecordReadOverUsb) {
  ChannelTriggerSettings settings{};
  for (int c = 0; c < 4; ++c) settings.ChannelOn[c] = 1;
  ASSERT_EQ(dsoLANSetCHAndTrigger(0, settings), 1);
  ASSERT_EQ(dsoLANSetSampleRate(0, FAST_STEP, 0), 1);
  ASSERT_EQ(dsoLANSetHTriggerLength(0, 4096, 50, FAST_STEP, 0), 1);
  ASSERT_EQ(dsoLANSetVTriggerLevel(0, 0, 128), 1);
  ASSERT_TRUE(Acquire());
  EXPECT_EQ(dsoLANGetPackState(0), 1);

  ReadControl control = Record(4096, 50, FAST_STEP);
  Channels lan(4096), usb(4096);
  ASSERT_EQ(dsoLANGetData(0, lan[0], lan[1], lan[2], lan[3], &control), 1);
  ASSERT_EQ(dsoKVGetData(0, usb[0], usb[1], usb[2], usb[3], &control), 1);
  auto [low, high] = std::minmax_element(lan.data[0].begin(), lan.data[0].end());
  EXPECT_GT(*high - *low, 40) << "channel 1 carries the 1 kHz sine";
  EXPECT_LE(*high, 255);
  // The USB link delivers the second converter pair one position late and
  // the USB library takes it one position earlier; over LAN all four come
  // aligned. Both libraries must give the same record.
  for (int c = 0; c < 4; ++c) EXPECT_EQ(lan.data[c], usb.data[c]) << "channel " << c + 1;
}

TEST_F(KvsimLan, ScanFillsTheRecordChunkByChunk) {
  ASSERT_EQ(dsoLANSetSampleRate(0, FAST_STEP, 0), 1);
  ASSERT_TRUE(Acquire());
  ReadControl control = Record(2000, 10, FAST_STEP);
  Channels out(2000);
  ASSERT_EQ(dsoSDLANGetScanData(0, out[0], out[1], out[2], out[3], &control), 1);
  uint32_t first = control.ReadProgress;
  EXPECT_GT(first, 0u);
  for (int call = 0; call < 40 && control.ReadProgress < 2000; ++call) {
    uint32_t before = control.ReadProgress;
    ASSERT_EQ(dsoSDLANGetScanData(0, out[0], out[1], out[2], out[3], &control), 1);
    ASSERT_EQ(control.ReadProgress, std::min(before + 128, 2000u));
  }
  EXPECT_EQ(control.ReadProgress, 2000u);
  EXPECT_EQ(std::count(out.data[0].begin(), out.data[0].end(), 0xBEEF), 0);
}

TEST_F(KvsimLan, RollDropsTheArmedReadThenSlidesItsWindow) {
  ASSERT_EQ(dsoLANOpenRollMode(0), 1);
  ASSERT_EQ(dsoLANStartRoll(0), 1);
  ReadControl control = Record(0, 0, 30);
  Channels out(10240);
  EXPECT_EQ(dsoSDLANGetRollData(0, out[0], out[1], out[2], out[3], &control), 0);
  EXPECT_EQ(control.ReadProgress, 1u);
  for (uint32_t expected = 32; expected <= 96; expected += 32) {
    ASSERT_EQ(dsoSDLANGetRollData(0, out[0], out[1], out[2], out[3], &control), 1);
    EXPECT_EQ(control.ReadProgress, expected);
  }
  EXPECT_NE(out[0][95], 0xBEEF);
  EXPECT_EQ(out[0][96], 0xBEEF);
  EXPECT_EQ(dsoLANCloseRollMode(0), 1);
}

TEST_F(KvsimLan, GeneratorTableIsCapturedBackOnChannelFour) {
  // At the power-up input settings a code step of 2048 / 62.5 is one screen
  // count; point m of the table lies m - 60 counts from the position.
  std::vector<uint16_t> table;
  std::vector<int> expected;
  for (int m = -60; m < 60; ++m) {
    table.push_back(static_cast<uint16_t>(2048 + std::lround(m * 2048 / 62.5)));
    expected.push_back(128 + m);
  }
  uint16_t length = 0, periods = 0;
  ASSERT_EQ(ddsLANSetFrequency(0, 4500, &length, &periods), 1u);  // divider 10: 10 M points/s
  EXPECT_EQ(periods, 1);
  EXPECT_EQ(ddsLANDownload(0, static_cast<uint16_t>(table.size()), table.data()), 0u);
  ASSERT_EQ(ddsLANSetOnOff(0, 1), 1u);
  ASSERT_EQ(ddsLANSetSyncOut(0, 1), 1u);
  ASSERT_EQ(ddsLANSetCmd(0, 1), 1u);
  ASSERT_NE(dsoLANGetFPGAVersion(0), 0) << "a reply: the datagrams before it are served";
  auto dds = harness_.WithModel([](kvsim::Model& m) {
    return std::make_tuple(m.dds().length(), m.dds().divider(), m.dds().on(), m.dds().sync_out(),
                           m.dds().control());
  });
  EXPECT_EQ(dds, std::make_tuple(table.size(), uint16_t{10}, true, true, uint8_t{4}));

  uint16_t levels[256];
  ASSERT_EQ(dsoLANReadCalibrationData(0, levels, 256), 1);
  ASSERT_EQ(dsoLANSetCHPos(0, levels, 6, 128, 3), 1);
  ASSERT_EQ(dsoLANSetSampleRate(0, FAST_STEP, 0), 1);
  ASSERT_TRUE(Acquire());
  ReadControl control = Record(1000, 0, FAST_STEP);
  Channels out(1000);
  ASSERT_EQ(dsoLANGetData(0, out[0], out[1], out[2], out[3], &control), 1);
  std::vector<int> channel4(out.data[3].begin(), out.data[3].end());
  size_t phase = std::find(expected.begin(), expected.end(), channel4[0]) - expected.begin();
  ASSERT_LT(phase, expected.size()) << "first sample " << channel4[0] << " is no table point";
  for (size_t k = 0; k < channel4.size(); ++k) {
    ASSERT_EQ(channel4[k], expected[(phase + k) % expected.size()]) << "sample " << k;
  }
}

TEST_F(KvsimLan, NetworkSettingsRoundTripAndReachTheUsbSide) {
  const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  ASSERT_EQ(dsoLANModeSetIPAddr(0, 0xC0A80164, 0xFFFFFF00, 0xC0A80101, 5000, mac), 1);
  uint32_t first = 0, second = 0, third = 0;
  uint16_t port = 0;
  uint8_t got[6] = {};
  ASSERT_EQ(dsoLANModeGetIPAddr(0, &first, &second, &third, &port, got), 1);
  EXPECT_EQ(first, 0xC0A80164u);
  EXPECT_EQ(second, 0xFFFFFF00u);
  EXPECT_EQ(third, 0xC0A80101u);
  EXPECT_EQ(port, 5000);
  EXPECT_TRUE(std::equal(mac, mac + 6, got));
  uint32_t usb_first = 0, usb_second = 0, usb_third = 0;
  uint16_t usb_port = 0;
  ASSERT_EQ(dsoUSBModeGetIPAddr(0, &usb_first, &usb_second, &usb_third, &usb_port, got), 1);
  EXPECT_EQ(usb_second, 0xFFFFFF00u);
  EXPECT_EQ(dsoLANGetRestartLANStatus(0), 1) << "the module restarted with the new settings";
  EXPECT_EQ(dsoLANGetRestartLANStatus(0), 0);
  ASSERT_EQ(dsoSetLANEnable(0, 1), 1);
  uint16_t enable = 0;
  EXPECT_EQ(dsoLANGetLanEnable(0, &enable), 1);
  EXPECT_EQ(enable, 1);
  EXPECT_EQ(dsoLANOpenConnet(0, 2), 1u);
  EXPECT_EQ(dsoLANResetWIFI(0), 1);
}

TEST_F(KvsimLan, VersionsCountersAndCalibrationComeBack) {
  EXPECT_EQ(dsoLANGetFPGAVersion(0), kvsim::FPGA_VERSION);
  EXPECT_EQ(dsoLANGetHardVersion(0), kvsim::HARDWARE_VERSION);
  std::vector<uint16_t> values(125);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint16_t>(0x0400 + i);
  ASSERT_EQ(dsoLANWriteCalibrationData(0, values.data(), 125), 1);
  std::vector<uint16_t> back(256);
  ASSERT_EQ(dsoLANReadCalibrationData(0, back.data(), 256), 1);
  EXPECT_TRUE(std::equal(values.begin(), values.end(), back.begin()));
  ASSERT_EQ(dsoLANResetCnter(0), 1);
  EXPECT_EQ(dsoLANGetHardFC(0) % 2, 0u) << "the counter comes back doubled";
  EXPECT_EQ(dsoLANInitSDRam(0), 1);
  EXPECT_EQ(dsoLANGetSDRamInit(0), 0) << "memory initialisation clears the flag until a poll";
}

}  // namespace
