// The USB library against the kvsim program (or its model on an emulated USB
// bus, see test_instrument.h), through the public header only,
// the way an application drives an instrument.
//
// Facts of the simulated instrument the checks rely on: it samples at
// 1 GS/s / (1 - counter) of the sample-rate table, so time-base step 18 is
// 2 MS/s; a volts-per-division step of 5 is 0.5 V, and a division is 25
// counts around the channel's position.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "KVHardDll.h"
#include "KVSoftDll.h"
#include "tests/e2e_program/signal_fit.h"
#include "tests/e2e_program/test_instrument.h"

namespace {

constexpr uint32_t DEVICE = 0;
constexpr double SAMPLE_RATE = 2e6;      // time-base step 18
constexpr uint16_t TIME_BASE = 18;
constexpr uint16_t VOLT_DIV = 5;         // 0.5 V per division
constexpr double COUNTS_PER_VOLT = 50;   // 25 counts per 0.5 V division
constexpr uint16_t CENTRE = 128;
constexpr size_t FLASH_SIZE = 524288;
constexpr uint32_t ROLL_WINDOW = 10240;

using Channels = std::array<std::vector<uint16_t>, 4>;

struct Acquisition {
  uint16_t mask = 0xF;
  uint16_t trigger_source = 0;
  uint16_t time_base = TIME_BASE;
  uint32_t length = 10240;
  uint16_t trigger_position = 50;
};

// Channels, positions, trigger and sample rate, as an application sends them.
void Configure(const Acquisition& s) {
  uint16_t levels[72];
  ASSERT_EQ(dsoKVReadCalibrationData(DEVICE, levels, 72), 1);
  ChannelTriggerSettings input{};
  for (int c = 0; c < 4; ++c) {
    input.ChannelOn[c] = (s.mask >> c) & 1u;
    input.VoltDivIndex[c] = VOLT_DIV;
  }
  input.TriggerSource = s.trigger_source;
  ASSERT_EQ(dsoKVSetCHAndTrigger(DEVICE, input), 1);
  for (uint16_t c = 0; c < 4; ++c) {
    if ((s.mask >> c) & 1u) {
      ASSERT_EQ(dsoKVSetCHPos(DEVICE, levels, VOLT_DIV, CENTRE, c), 1);
    }
  }
  ASSERT_EQ(dsoKVSetVTriggerLevel(DEVICE, 0, CENTRE), 1);
  ASSERT_EQ(dsoKVSetSampleRate(DEVICE, s.time_base, 0), 1);
  ASSERT_EQ(dsoKVSetHTriggerLength(DEVICE, s.length, s.trigger_position, s.time_base, 0), 1);
  ASSERT_EQ(dsoKVSetTriggerAndSyncOutput(DEVICE, 0, 0, 0, 0, 0, 0, 0, 0), 1);
}

ReadControl ControlFor(const Acquisition& s) {
  ReadControl control{};
  control.ChannelMask = s.mask;
  control.TimeBaseIndex = s.time_base;
  control.TriggerSource = s.trigger_source;
  control.TriggerPosition = s.trigger_position;
  control.ReadLength = s.length;
  return control;
}

// A triggered record, read plainly or, given an interpolation method, with
// dsoSDGetData aligned on the rising edge through the trigger level.
Channels Capture(const Acquisition& s, std::optional<uint32_t> insert_method = std::nullopt) {
  Channels ch;
  for (auto& c : ch) c.assign(s.length, 0);
  Configure(s);
  EXPECT_EQ(dsoKVStartCollectData(DEVICE), 1);
  EXPECT_EQ(dsoKVStartTrigger(DEVICE), 1);
  int polls = 0;
  while (dsoKVGetPackState(DEVICE) == 0 && ++polls < 100) {
  }
  EXPECT_LT(polls, 100) << "the record never completed";
  ReadControl control = ControlFor(s);
  if (!insert_method) {
    EXPECT_EQ(
        dsoKVGetData(DEVICE, ch[0].data(), ch[1].data(), ch[2].data(), ch[3].data(), &control), 1);
    return ch;
  }
  control.Application[KV_APP_TRIGGER_ALIGN] = KV_TRIGGER_ALIGN_RISING;
  control.Application[KV_APP_TRIGGER_LEVEL] = CENTRE;
  EXPECT_EQ(dsoSDGetData(DEVICE, ch[0].data(), ch[1].data(), ch[2].data(), ch[3].data(), &control,
                         *insert_method),
            1);
  return ch;
}

std::string Program() { return KVSIM_PROGRAM; }

// Both link speeds: the readout's block size follows the bus status.
class UsbLinkSpeed : public ::testing::TestWithParam<bool> {
 protected:
  std::vector<std::string> Args() const {
    return GetParam() ? std::vector<std::string>{"--full-speed"} : std::vector<std::string>{};
  }
};

TEST_P(UsbLinkSpeed, TriggeredCaptureShowsTheConfiguredSineAtTheTrigger) {
  std::vector<std::string> args = Args();
  args.insert(args.end(), {"--ch1", "sine:1k:2"});
  e2e::TestInstrument sim(Program(), args);
  Acquisition setup;
  Channels ch = Capture(setup);

  e2e::SineFit fit = e2e::FitSine(ch[0]);
  EXPECT_NEAR(fit.cycles_per_sample * SAMPLE_RATE, 1000.0, 5.0) << "frequency within 0.5%";
  EXPECT_NEAR(fit.amplitude / COUNTS_PER_VOLT, 2.0, 0.06) << "amplitude within 3%";
  EXPECT_NEAR(fit.offset, CENTRE, 3);
  // The trigger point sits at the trigger position, on a rising edge through the level.
  size_t t = setup.length * setup.trigger_position / 100;
  EXPECT_NEAR(ch[0][t], CENTRE, 4);
  EXPECT_LT(ch[0][t - 20], ch[0][t + 20]);
}

TEST_P(UsbLinkSpeed, ScanSequenceCompletesWithProgressEqualToLength) {
  e2e::TestInstrument sim(Program(), Args());
  Acquisition setup;
  setup.time_base = 24;  // slow range: four raw samples per delivered sample
  setup.length = 2048;
  Configure(setup);
  ASSERT_EQ(dsoKVStartCollectData(DEVICE), 1);
  std::vector<uint16_t> ch[4];
  for (auto& c : ch) c.assign(setup.length, 0);
  ReadControl control = ControlFor(setup);
  uint32_t previous = 0;
  for (int call = 0; call < 200 && control.ReadProgress < setup.length; ++call) {
    ASSERT_EQ(dsoSDKVGetScanData(DEVICE, ch[0].data(), ch[1].data(), ch[2].data(), ch[3].data(),
                                 &control),
              1);
    EXPECT_GT(control.ReadProgress, previous) << "every call delivers";
    previous = control.ReadProgress;
  }
  EXPECT_EQ(control.ReadProgress, setup.length);
  auto [low, high] = std::minmax_element(ch[0].begin(), ch[0].end());
  EXPECT_GT(*high - *low, 150) << "the record holds the sine, not an unfilled array";
}

INSTANTIATE_TEST_SUITE_P(Speeds, UsbLinkSpeed, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "FullSpeed" : "HighSpeed"; });

// Time-base steps up to 10 sample at 500 MS/s per converter; a lone channel
// merges its pair's two converters (1 GS/s). Step 6 stretches 16 times, so the
// record shows the trigger's neighbourhood at 8 or 16 GS/s. At 10.3 MHz the
// level crossing falls between samples, which only the measured phase fixes.
TEST(UsbEndToEnd, InterpolatedCaptureStretchesTheSineAroundTheTrigger) {
  constexpr uint16_t FAST_TIME_BASE = 6;
  constexpr double STRETCH = 16;
  struct Case {
    const char* what;
    uint16_t mask;
    uint32_t method;
    double source_rate;
  } cases[] = {
      {"four channels, sinc", 0xF, KV_INSERT_SINC, 500e6},
      {"four channels, linear", 0xF, KV_INSERT_LINEAR, 500e6},
      {"lone channel merged from its pair, sinc", 0x1, KV_INSERT_SINC, 1e9},
  };
  e2e::TestInstrument sim(Program(), {"--ch1", "sine:10.3M:2"});
  for (const Case& c : cases) {
    Acquisition setup;
    setup.mask = c.mask;
    setup.time_base = FAST_TIME_BASE;
    Channels ch = Capture(setup, c.method);
    e2e::SineFit fit = e2e::FitSine(ch[0]);
    EXPECT_NEAR(fit.cycles_per_sample * c.source_rate * STRETCH, 10.3e6, 50e3) << c.what;
    EXPECT_NEAR(fit.amplitude / COUNTS_PER_VOLT, 2.0, 0.06) << c.what;
    // The trigger sample sits on the level crossing, rising.
    size_t t = setup.length * setup.trigger_position / 100;
    EXPECT_NEAR(ch[0][t], CENTRE, 3) << c.what;
    EXPECT_LT(ch[0][t - 20], ch[0][t + 20]) << c.what;
  }
}

TEST(UsbEndToEnd, RollWindowSlidesByOneChunkPerCall) {
  e2e::TestInstrument sim(Program());
  Acquisition setup;
  setup.time_base = 26;
  setup.length = ROLL_WINDOW;
  Configure(setup);
  ASSERT_EQ(dsoKVOpenRollMode(DEVICE), 1);
  ASSERT_EQ(dsoKVStartCollectData(DEVICE), 1);
  ASSERT_NE(dsoKVStartRoll(DEVICE), 0u);
  Channels ch;
  for (auto& c : ch) c.assign(ROLL_WINDOW, 0);
  ReadControl control = ControlFor(setup);
  auto roll = [&] {
    return dsoSDKVGetRollData(DEVICE, ch[0].data(), ch[1].data(), ch[2].data(), ch[3].data(),
                              &control);
  };
  EXPECT_EQ(roll(), 0) << "the first call drops what was armed";
  EXPECT_EQ(control.ReadProgress, 1u);
  for (int call = 0; call < 400 && control.ReadProgress < ROLL_WINDOW; ++call) ASSERT_EQ(roll(), 1);
  ASSERT_EQ(control.ReadProgress, ROLL_WINDOW);

  std::vector<uint16_t> before = ch[0];
  ASSERT_EQ(roll(), 1);
  EXPECT_EQ(control.ReadProgress, ROLL_WINDOW);
  EXPECT_TRUE(std::equal(before.begin() + 32, before.end(), ch[0].begin()))
      << "the window moved left by 32 samples";
  EXPECT_EQ(dsoKVCloseRollMode(DEVICE), 1);
}

TEST(UsbEndToEnd, FlashWriteThenReadGivesTheImageBack) {
  e2e::TestInstrument sim(Program());
  std::vector<uint8_t> image(FLASH_SIZE);
  std::mt19937 random(7);
  for (auto& b : image) b = static_cast<uint8_t>(random());
  ASSERT_EQ(dsoWriteFlash(DEVICE, image.data()), 1u);
  std::vector<uint8_t> back(FLASH_SIZE + 16, 0xEE);
  ASSERT_EQ(dsoReadFlash(DEVICE, back.data()), 1u);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), back.begin()));
  EXPECT_EQ(back[FLASH_SIZE], 0xEE) << "nothing past the image";
}

TEST(UsbEndToEnd, DownloadedDdsTableIsCapturedBackOnChannel4) {
  e2e::TestInstrument sim(Program());
  uint16_t length = 0, periods = 0;
  ASSERT_EQ(ddsSetFrequency(DEVICE, 1000.0, &length, &periods), 1u);
  ASSERT_EQ(length, 2083);
  ASSERT_EQ(periods, 1);
  // A square wave of +-800 DAC codes around mid-scale (2048), 2.5/2048 V per code.
  std::vector<uint16_t> table(length);
  for (uint16_t i = 0; i < length; ++i) table[i] = i < length / 2 ? 2848 : 1248;
  ASSERT_EQ(ddsDownload(DEVICE, length, table.data()), 1u);
  ASSERT_EQ(ddsSetOnOff(DEVICE, 1), 1u);

  Acquisition setup;
  setup.mask = 0x8;
  setup.trigger_source = 3;
  Channels ch = Capture(setup);
  double high = CENTRE + 800 * 2.5 / 2048 * COUNTS_PER_VOLT;
  double low = CENTRE - 800 * 2.5 / 2048 * COUNTS_PER_VOLT;
  size_t on_levels = std::count_if(ch[3].begin(), ch[3].end(), [&](uint16_t v) {
    return std::abs(v - high) <= 2 || std::abs(v - low) <= 2;
  });
  EXPECT_GT(on_levels, ch[3].size() * 95 / 100) << "the square's two levels";
  EXPECT_NEAR(e2e::CyclesPerSample(ch[3]) * SAMPLE_RATE, 1000.0, 10.0);
}

TEST(UsbEndToEnd, NetworkSettingsSetThenGot) {
  e2e::TestInstrument sim(Program());
  const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  ASSERT_EQ(dsoUSBModeSetIPAddr(DEVICE, 0x0A000102, 0x0A000101, 0xFFFF0000, 6001, mac), 1);
  uint32_t first = 0, second = 0, third = 0;
  uint16_t port = 0;
  uint8_t got[6] = {};
  ASSERT_EQ(dsoUSBModeGetIPAddr(DEVICE, &first, &second, &third, &port, got), 1);
  EXPECT_EQ(first, 0x0A000102u);
  EXPECT_EQ(second, 0x0A000101u);
  EXPECT_EQ(third, 0xFFFF0000u);
  EXPECT_EQ(port, 6001);
  EXPECT_EQ(std::memcmp(got, mac, 6), 0);
}

TEST(UsbEndToEnd, NoInstrumentMeansZeroResults) {
  char dir[] = "/tmp/kvsim-none-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  setenv("KV_DEVICE_DIR", dir, 1);
  uint8_t serial[8] = {};
  EXPECT_EQ(dsoKVDeviceConnect(DEVICE), 0);
  EXPECT_EQ(dsoGetDeviceSN(DEVICE, serial), 0u);
  EXPECT_EQ(dsoKVGetPackState(DEVICE), 0);
  unsetenv("KV_DEVICE_DIR");
  rmdir(dir);
}

}  // namespace
