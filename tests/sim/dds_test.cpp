// The signal generator: downloads into its table memory, the point rate and
// the output it drives onto a channel.
#include <gtest/gtest.h>

#include <vector>

#include "common/dds_packets.h"
#include "sim/dds.h"
#include "sim/model.h"

namespace {

using kvsim::Dds;

// A download as the libraries send it.
void Download(kvsim::Model& model, const std::vector<uint16_t>& points) {
  auto count = static_cast<uint16_t>(points.size());
  for (size_t k = 0; k < kv::DdsDownloadPacketCount(count); ++k) {
    kv::CommandPacket packet = kv::DdsDownloadPacket(points.data(), count, k);
    ASSERT_TRUE(model.Command(packet.data(), packet.size()).accepted) << std::hex << int(packet.bytes[0]);
  }
}

std::vector<uint16_t> Ramp(size_t n, uint16_t first, uint16_t step) {
  std::vector<uint16_t> points(n);
  for (size_t i = 0; i < n; ++i) points[i] = static_cast<uint16_t>(first + step * i);
  return points;
}

TEST(Dds, DownloadsFillTheTableFromTheStart) {
  struct Case {
    size_t before;  // points of an earlier download
    size_t points;
    size_t played;
  } cases[] = {
      // A chunk after the last point carries no points; 4096 points fill the memory exactly.
      {0, 2083, 2083},
      {0, 30, 30},
      {0, 4096, 4096},
      {100, 29, 29},  // no chunk is sent below 30: the earlier points stay and are played
      {0, 31, 31},
  };
  for (const Case& c : cases) {
    kvsim::Model model;
    std::vector<uint16_t> earlier = Ramp(c.before, 1000, 1);
    Download(model, earlier);
    std::vector<uint16_t> points = Ramp(c.points, 7, 3);
    Download(model, points);
    ASSERT_EQ(model.dds().length(), c.played) << c.points;
    const std::vector<uint16_t>& played = c.points >= 30 ? points : earlier;
    for (size_t i = 0; i < c.played; ++i) ASSERT_EQ(model.dds().point(i), played[i]) << c.points << " point " << i;
  }
}

TEST(Dds, PointRateAndFrequencyFollowTheDivider) {
  struct Case {
    uint16_t divider;
    double point_rate;
  } cases[] = {{0, 200e6}, {1, 100e6}, {48, 100e6 / 48}, {48828, 100e6 / 48828}};
  // Two periods of a square in 1000 points.
  std::vector<uint16_t> points(1000);
  for (size_t i = 0; i < points.size(); ++i) points[i] = (i / 250) % 2 == 0 ? 3000 : 1000;
  for (const Case& c : cases) {
    kvsim::Model model;
    Download(model, points);
    kv::CommandPacket frequency = kv::DdsFrequencyPacket(c.divider);
    ASSERT_TRUE(model.Command(frequency.data(), frequency.size()).accepted);
    EXPECT_DOUBLE_EQ(model.dds().PointRate(), c.point_rate);
    EXPECT_DOUBLE_EQ(model.dds().Frequency(), c.point_rate * 2 / 1000);
  }
}

TEST(Dds, CodesBecomeVoltsAroundMidscale) {
  EXPECT_DOUBLE_EQ(kvsim::DdsVolts(2048), 0.0);
  EXPECT_DOUBLE_EQ(kvsim::DdsVolts(0), -2.5);
  EXPECT_NEAR(kvsim::DdsVolts(4095), 2.4988, 1e-4);
  EXPECT_DOUBLE_EQ(kvsim::DdsVolts(0xF800), 0.0);  // bits above the 12-bit code are ignored
}

TEST(Dds, OutputPlaysTheTableAtThePointRateAndIsSilentWhenOff) {
  kvsim::Model model;
  Download(model, {1024, 2048, 3072, 4095, 0, 1024, 2048, 3072, 4095, 0, 1024, 2048, 3072, 4095, 0,
                   1024, 2048, 3072, 4095, 0, 1024, 2048, 3072, 4095, 0, 1024, 2048, 3072, 4095, 0});
  kvsim::Timeline timeline;
  timeline.SetInterval(0, 1e-6);
  const uint8_t divider_100[4] = {0x34, 0x00, 100, 0};  // 1 M points per second: one per sample
  ASSERT_TRUE(model.Command(divider_100, 4).accepted);
  std::vector<float> volts(12);
  model.dds().Render(timeline, kvsim::Instants{5, volts.size(), 0.0}, volts.data());
  for (size_t i = 0; i < volts.size(); ++i) {
    EXPECT_NEAR(volts[i], kvsim::DdsVolts(model.dds().point((5 + i) % 30)), 1e-6) << i;
  }
  const uint8_t off[2] = {0x31, 0x00};
  ASSERT_TRUE(model.Command(off, 2).accepted);
  model.dds().Render(timeline, kvsim::Instants{5, volts.size(), 0.0}, volts.data());
  EXPECT_EQ(volts, std::vector<float>(volts.size(), 0.0f));
  EXPECT_EQ(model.dds().Frequency(), 0.0);
}

// Far out in time (a slow sample rate and reads that continue for long) the
// count of points played passes 64 bits; the table position stays exact.
TEST(Dds, FarSamplesStillReadTheTable) {
  kvsim::Model model;
  Download(model, Ramp(30, 100, 100));
  const uint8_t divider_0[4] = {0x34, 0x00, 0, 0};  // 2e8 points per second
  ASSERT_TRUE(model.Command(divider_0, 4).accepted);
  kvsim::Timeline timeline;
  timeline.SetInterval(0, 1.0);
  struct Case {
    int64_t sample;  // at 1 s per sample: sample * 2e8 points, exact in a double
    size_t point;
  } cases[] = {{int64_t{1} << 40, 20}, {-(int64_t{1} << 40), 10}};
  for (const Case& c : cases) {
    float volts = 0;
    model.dds().Render(timeline, kvsim::Instants{c.sample, 1, 0.0}, &volts);
    EXPECT_FLOAT_EQ(volts, kvsim::DdsVolts(model.dds().point(c.point))) << c.sample;
  }
}

TEST(Dds, ControlAndSyncCommandsAreKept) {
  kvsim::Model model;
  const std::vector<std::vector<uint8_t>> packets = {{0x33, 0x00, 0x04, 0x00}, {0x39, 0x00}};
  for (const auto& p : packets) ASSERT_TRUE(model.Command(p.data(), p.size()).accepted);
  EXPECT_EQ(model.dds().control(), 0x04);
  EXPECT_TRUE(model.dds().sync_out());
  const uint8_t clear[2] = {0x3A, 0x00};
  model.Command(clear, 2);
  EXPECT_FALSE(model.dds().sync_out());
}

}  // namespace
