// Signal sources and the sample memory they fill: shapes, noise, scaling to
// screen counts, interleaved converters and the USB pair lead.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "common/channel_trigger_words.h"
#include "common/level_packet.h"
#include "sim/model.h"
#include "tests/sim/sim_harness.h"

namespace {

using kvsim::Instants;
using kvsim::Shape;
using kvsim::SignalConfig;
using kvsim::Timeline;

constexpr double MICROSECOND = 1e-6;

std::vector<float> Render(const SignalConfig& signal, const Timeline& timeline, Instants run,
                          uint64_t seed = 1, unsigned channel = 0) {
  std::vector<float> volts(run.count);
  kvsim::RenderWaveform(signal, timeline, run, seed, channel, volts.data());
  return volts;
}

Timeline MicrosecondTimeline() {
  Timeline timeline;
  timeline.SetInterval(0, MICROSECOND);
  return timeline;
}

TEST(Waveform, ShapesFollowTheirDefinitionAtKnownPhases) {
  // 1 kHz sampled every microsecond: 1000 samples per period.
  struct Case {
    Shape shape;
    int64_t sample;
    double volts;
  } cases[] = {
      {Shape::SINE, 0, 0.0},       {Shape::SINE, 250, 2.0},      {Shape::SINE, 500, 0.0},
      {Shape::SINE, 750, -2.0},    {Shape::SINE, 1250, 2.0},     {Shape::SINE, -250, -2.0},
      {Shape::SQUARE, 100, 2.0},   {Shape::SQUARE, 499, 2.0},    {Shape::SQUARE, 500, -2.0},
      {Shape::SQUARE, 999, -2.0},  {Shape::TRIANGLE, 0, 0.0},    {Shape::TRIANGLE, 125, 1.0},
      {Shape::TRIANGLE, 250, 2.0}, {Shape::TRIANGLE, 500, 0.0},  {Shape::TRIANGLE, 750, -2.0},
      {Shape::DC, 0, 2.0},         {Shape::DC, 123456, 2.0},
  };
  Timeline timeline = MicrosecondTimeline();
  for (const Case& c : cases) {
    SignalConfig signal{c.shape, 1000.0, 2.0};
    std::vector<float> volts = Render(signal, timeline, Instants{c.sample, 1, 0.0});
    EXPECT_NEAR(volts[0], c.volts, 1e-4) << kvsim::ShapeName(c.shape) << " at " << c.sample;
  }
}

TEST(Waveform, HalfSampleOffsetSamplesBetweenInstants) {
  Timeline timeline = MicrosecondTimeline();
  SignalConfig sine{Shape::SINE, 1000.0, 1.0};
  std::vector<float> volts = Render(sine, timeline, Instants{100, 4, 0.5});
  for (int i = 0; i < 4; ++i) {
    double expected = std::sin(2 * std::numbers::pi * (100 + i + 0.5) / 1000.0);
    EXPECT_NEAR(volts[i], expected, 1e-5);
  }
}

TEST(Waveform, NoiseIsBoundedRepeatableAndDiffersBySeedAndChannel) {
  Timeline timeline = MicrosecondTimeline();
  SignalConfig noise{Shape::NOISE, 0.0, 0.5};
  std::vector<float> run = Render(noise, timeline, Instants{1000, 4096, 0.0}, 7, 0);
  double sum = 0;
  for (float v : run) {
    ASSERT_LE(std::fabs(v), 0.5f);
    sum += v;
  }
  EXPECT_NEAR(sum / run.size(), 0.0, 0.05);
  // Any part of the run renders again the same, on its own.
  std::vector<float> part = Render(noise, timeline, Instants{1100, 10, 0.0}, 7, 0);
  EXPECT_EQ(part, std::vector<float>(run.begin() + 100, run.begin() + 110));
  EXPECT_NE(Render(noise, timeline, Instants{1000, 64, 0.0}, 8, 0), std::vector<float>(run.begin(), run.begin() + 64));
  EXPECT_NE(Render(noise, timeline, Instants{1000, 64, 0.0}, 7, 1), std::vector<float>(run.begin(), run.begin() + 64));
}

// A sum renders each shape and adds them; its range is the sum of ranges;
// two noises in one sum are not the same noise.
TEST(Waveform, SummedShapes) {
  Timeline timeline = MicrosecondTimeline();
  SignalConfig sine{Shape::SINE, 1000.0, 1.0};
  SignalConfig dc{Shape::DC, 0.0, 0.25};
  SignalConfig noise{Shape::NOISE, 0.0, 0.1};
  SignalConfig sum = sine;
  sum.added = {dc, noise, noise};
  Instants run{0, 2000, 0.0};
  std::vector<float> total = Render(sum, timeline, run), alone = Render(sine, timeline, run);
  double residual = 0, squares = 0;
  for (size_t i = 0; i < total.size(); ++i) {
    double rest = total[i] - alone[i] - 0.25;
    ASSERT_LE(std::fabs(rest), 0.2 + 1e-6);
    residual += rest;
    squares += rest * rest;
  }
  EXPECT_NEAR(residual / total.size(), 0.0, 0.01);
  // Two independent uniform noises of 0.1: variance 2 * 0.1^2 / 3.
  EXPECT_NEAR(squares / total.size(), 2 * 0.01 / 3, 0.001);
  auto [low, high] = kvsim::WaveformRange(sum);
  EXPECT_DOUBLE_EQ(low, -1.0 + 0.25 - 0.2);
  EXPECT_DOUBLE_EQ(high, 1.0 + 0.25 + 0.2);
}

TEST(Timeline, ChangingTheIntervalKeepsTimeContinuous) {
  Timeline timeline = MicrosecondTimeline();
  double before = timeline.TimeOf(5000);
  timeline.SetInterval(5000, 10 * MICROSECOND);
  EXPECT_DOUBLE_EQ(timeline.TimeOf(5000), before);
  EXPECT_NEAR(timeline.TimeOf(5001) - timeline.TimeOf(5000), 10 * MICROSECOND, 1e-15);
  EXPECT_NEAR(timeline.TimeOf(4999) - timeline.TimeOf(5000), -10 * MICROSECOND, 1e-15);
}

// A model with DC inputs, driven by command packets.
class MemoryTest : public ::testing::Test {
 protected:
  kvsim::Signals DcSignals(double volts) {
    kvsim::Signals signals;
    for (auto& s : signals) s = SignalConfig{Shape::DC, 0.0, volts};
    return signals;
  }
  void Send(kvsim::Model& model, const simtest::Bytes& packet) {
    ASSERT_TRUE(model.Command(packet.data(), packet.size()).accepted);
  }
  // The level the libraries compute for `position` from the instrument's row.
  int32_t LevelFor(kvsim::Model& model, unsigned channel, unsigned step, unsigned position) {
    kvsim::LevelRow row = model.calibration().Row(channel, step);
    return kv::InterpolateLevel(row.at_zero, row.at_full, static_cast<uint16_t>(position));
  }
  std::vector<uint8_t> Groups(const kvsim::Model& model, int64_t first, size_t count, int lead = 0) {
    std::vector<uint8_t> out(4 * count);
    model.FillSamples(first, count, lead, out.data());
    return out;
  }
};

TEST_F(MemoryTest, CountsFollowVoltsPerDivisionAndPosition) {
  // The final configuration packet with all four channels on at one step.
  auto words = [](unsigned step) {
    ChannelTriggerSettings settings{};
    for (unsigned c = 0; c < 4; ++c) {
      settings.ChannelOn[c] = 1;
      settings.VoltDivIndex[c] = static_cast<uint16_t>(step);
    }
    kv::ChannelTriggerWords words = kv::BuildChannelTriggerWords(settings, kv::TriggerSwitchBit::FROM_SOURCE);
    return simtest::ConfigPacket(0, words.control, words.switch_word);
  };
  struct Case {
    double volts;
    unsigned step;      // 10 mV .. 5 V per division
    unsigned position;
    int expected;
  } cases[] = {
      {0.01, 0, 128, 153}, {0.02, 1, 100, 125}, {-0.05, 2, 128, 103}, {0.3, 3, 50, 125},
      {1.0, 6, 128, 153},  {-4.0, 7, 200, 150}, {5.0, 8, 20, 45},     {1.0, 0, 128, 255},
      {-1.0, 0, 128, 0},   {0.0, 4, 255, 255},  {0.0, 4, 0, 0},
  };
  for (const Case& c : cases) {
    kvsim::ModelConfig config;
    config.signals = DcSignals(c.volts);
    kvsim::Model model(config);
    Send(model, words(c.step));
    for (unsigned channel = 0; channel < 4; ++channel) {
      Send(model, simtest::PositionLevelPacket(channel, LevelFor(model, channel, c.step, c.position)));
    }
    std::vector<uint8_t> group = Groups(model, 0, 1);
    for (unsigned slot = 0; slot < 4; ++slot) {
      EXPECT_NEAR(group[slot], c.expected, 1) << c.volts << " V at step " << c.step << " slot " << slot;
    }
  }
}

TEST_F(MemoryTest, PairsOfOneChannelInterleaveAndUsbLeadsTheSecondPair) {
  constexpr double FREQUENCY = 500e3;  // 20 samples per period at the power-up 10 MS/s
  constexpr double INTERVAL = 1e-7;
  kvsim::ModelConfig config;
  config.signals[0] = SignalConfig{Shape::SINE, FREQUENCY, 2.0};
  config.signals[2] = SignalConfig{Shape::TRIANGLE, FREQUENCY, 2.0};
  kvsim::Model model(config);
  // Slots 0 and 1 sample channel 0, slots 2 and 3 channel 2, all at 1 V/div.
  Send(model, simtest::ConfigPacket(0, 0x05C055, 0x36D9));
  for (unsigned channel : {0, 2}) Send(model, simtest::PositionLevelPacket(channel, LevelFor(model, channel, 6, 128)));
  std::vector<uint8_t> groups = Groups(model, 1000, 64);
  std::vector<int> slot0 = simtest::Channel(groups, 0), slot1 = simtest::Channel(groups, 1);
  for (size_t k = 0; k < slot0.size(); ++k) {
    double t = (1000.0 + static_cast<double>(k)) * INTERVAL;
    EXPECT_NEAR(slot0[k], 128 + 50 * std::sin(2 * std::numbers::pi * FREQUENCY * t), 1.5) << k;
    EXPECT_NEAR(slot1[k], 128 + 50 * std::sin(2 * std::numbers::pi * FREQUENCY * (t + INTERVAL / 2)), 1.5)
        << k;
  }
  // Over USB slots 2 and 3 come one sample number ahead.
  std::vector<uint8_t> led = Groups(model, 1000, 63, 1);
  std::vector<int> slot2 = simtest::Channel(groups, 2);
  EXPECT_EQ(simtest::Channel(led, 2), std::vector<int>(slot2.begin() + 1, slot2.end()));
  EXPECT_EQ(simtest::Channel(led, 0), std::vector<int>(slot0.begin(), slot0.end() - 1));
}

TEST_F(MemoryTest, AddressesResolveToTheNearestSampleNumber) {
  struct Case {
    uint32_t address;
    int64_t reference;
    int64_t expected;
  } cases[] = {
      {100, 0, 100},
      {0xFFFF00, 0, -256},
      {0, 0xFFFF00, 0x1000000},
      {0x800000, 0, -0x800000},
      {0x7FFFFF, 0, 0x7FFFFF},
      {5, 3 * 0x1000000 + 10, 3 * 0x1000000 + 5},
  };
  for (const Case& c : cases) EXPECT_EQ(kvsim::SampleAt(c.address, c.reference), c.expected) << c.address;
}

}  // namespace
