// DDS frequency computation, generator commands and download chunking.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/dds_frequency.h"
#include "common/dds_packets.h"
#include "tests/common/packet_hex.h"

namespace {

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
constexpr double INFINITE_HZ = std::numeric_limits<double>::infinity();

TEST(DdsFrequency, DocumentedExamples) {
  struct Case {
    double hertz;
    uint16_t divider, length;
    uint32_t periods;
  } cases[] = {
      {1000, 48, 2083, 1},        {0.5, 48828, 2048, 1},     {-0.5, 48828, 2048, 1},
      {NOT_A_NUMBER, 48828, 2048, 1}, {1, 48828, 2048, 1},   {50000, 0, 4000, 1},
      {100000, 0, 2000, 1},       {100001, 0, 3999, 2},      {1000000, 0, 4000, 20},
      {100000000, 0, 4096, 2048},
  };
  for (const Case& c : cases) {
    auto setting = kv::ComputeDdsFrequency(c.hertz);
    ASSERT_TRUE(setting.has_value()) << c.hertz;
    EXPECT_EQ(setting->divider, c.divider) << c.hertz;
    EXPECT_EQ(setting->table_length, c.length) << c.hertz;
    EXPECT_EQ(setting->periods, c.periods) << c.hertz;
  }
}

TEST(DdsFrequency, RefusesNegativeInfiniteAndTooLargeFrequencies) {
  for (double hertz : {-1.0, -1000.0, INFINITE_HZ, -INFINITE_HZ, 1e14, 1e300}) {
    EXPECT_FALSE(kv::ComputeDdsFrequency(hertz).has_value()) << hertz;
  }
  EXPECT_TRUE(kv::ComputeDdsFrequency(9.9e13).has_value());
}

// The period count of the high range, found by counting up as the definition
// reads: P from 1 while (P + 1) * q fits 4096 points.
uint32_t CountedPeriods(double hertz) {
  double q = kv::DDS_POINT_RATE / hertz;
  uint32_t p = 1;
  while ((p + 1.0) * q <= 4096.0) ++p;
  return p;
}

TEST(DdsFrequency, HighRangePeriodsMatchCountingUpAndFillAtMost4096Points) {
  // Boundaries where (P + 1) * q lands on 4096 exactly, and a sweep.
  std::vector<double> frequencies = {100000.5, 2e8 * 3 / 4096, 2e8 * 3 / 4096 * (1 + 1e-15),
                                     48828.125 * 2049, 3.3e9, 1e10};
  for (double f = 100001; f < 1e10; f *= 1.37) frequencies.push_back(f);
  for (double f : frequencies) {
    auto setting = kv::ComputeDdsFrequency(f);
    ASSERT_TRUE(setting.has_value()) << f;
    EXPECT_EQ(setting->periods, CountedPeriods(f)) << f;
    EXPECT_EQ(setting->divider, 0) << f;
    double q = kv::DDS_POINT_RATE / f;
    EXPECT_LE(setting->table_length, 4096) << f;
    EXPECT_GT(setting->table_length, 4096 - q - 1) << f << ": the table is nearly full";
  }
  auto near_limit = kv::ComputeDdsFrequency(9.99e13);
  ASSERT_TRUE(near_limit.has_value());
  EXPECT_GT(near_limit->periods, 2000000000u) << "found without counting to two billion";
}

TEST(DdsPackets, CommandBytes) {
  struct Case {
    kv::CommandPacket packet;
    const char* bytes;
  } cases[] = {
      {kv::DdsOnOffPacket(true), "30 00"},     {kv::DdsOnOffPacket(false), "31 00"},
      {kv::DdsSyncOutPacket(true), "39 00"},   {kv::DdsSyncOutPacket(false), "3A 00"},
      {kv::DdsControlPacket(3), "33 00 04 00"}, {kv::DdsControlPacket(2), "33 00 00 00"},
      {kv::DdsControlPacket(0xFFFFFFFF), "33 00 04 00"},
      {kv::DdsFrequencyPacket(48), "34 00 30 00"}, {kv::DdsFrequencyPacket(0xBEBC), "34 00 BC BE"},
  };
  for (const Case& c : cases) EXPECT_EQ(kvtest::PacketHex(c.packet), c.bytes);
}

// Points whose value is their index + 0x100, so a misplaced point shows.
std::vector<uint16_t> Ramp(size_t n) {
  std::vector<uint16_t> points(n);
  for (size_t i = 0; i < n; ++i) points[i] = static_cast<uint16_t>(0x100 + i);
  return points;
}

// The points a 0x36 chunk carries: its words from byte 2 up to the first zero
// word (a ramp has none). Every byte after them must be zero.
std::vector<uint16_t> CarriedPoints(const kv::CommandPacket& packet) {
  std::vector<uint16_t> carried;
  size_t at = 2;
  for (; at + 1 < packet.size(); at += 2) {
    uint16_t point = static_cast<uint16_t>(packet.bytes[at] | packet.bytes[at + 1] << 8);
    if (point == 0) break;
    carried.push_back(point);
  }
  for (; at < packet.size(); ++at) EXPECT_EQ(packet.bytes[at], 0) << "byte " << at;
  return carried;
}

std::vector<size_t> Chunks(std::initializer_list<std::pair<size_t, size_t>> runs) {
  std::vector<size_t> sizes;
  for (auto [repeat, points] : runs) sizes.insert(sizes.end(), repeat, points);
  return sizes;
}

TEST(DdsDownload, ChunksCountBy30CarryUpTo31PointsInOrderAndEndWithTheCount) {
  struct Case {
    uint16_t n;
    std::vector<size_t> points_per_chunk;
    const char* end;
  } cases[] = {
      {0, {}, "35 00 00 00"},
      {29, {}, "35 00 1D 00"},
      {30, Chunks({{1, 30}, {1, 0}}), "35 00 1E 00"},
      {31, Chunks({{1, 31}, {1, 0}}), "35 00 1F 00"},
      {60, Chunks({{1, 31}, {1, 29}, {1, 0}}), "35 00 3C 00"},
      {2083, Chunks({{67, 31}, {1, 6}, {2, 0}}), "35 00 23 08"},
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> points = Ramp(c.n);
    size_t chunks = c.points_per_chunk.size();
    ASSERT_EQ(kv::DdsChunkCount(c.n), chunks) << c.n;
    ASSERT_EQ(kv::DdsDownloadPacketCount(c.n), 2 * chunks + 1) << c.n;
    std::vector<uint16_t> sent;
    for (size_t chunk = 0; chunk < chunks; ++chunk) {
      EXPECT_EQ(kvtest::PacketHex(kv::DdsDownloadPacket(points.data(), c.n, 2 * chunk)),
                "37 00 20 00");
      kv::CommandPacket packet = kv::DdsDownloadPacket(points.data(), c.n, 2 * chunk + 1);
      ASSERT_EQ(packet.size(), 64u);
      EXPECT_EQ(kvtest::HexBytes(packet.data(), 2), "36 00");
      std::vector<uint16_t> carried = CarriedPoints(packet);
      EXPECT_EQ(carried.size(), c.points_per_chunk[chunk]) << c.n << " chunk " << chunk;
      sent.insert(sent.end(), carried.begin(), carried.end());
    }
    // Below 30 points no chunk goes out at all.
    EXPECT_EQ(sent, chunks > 0 ? points : std::vector<uint16_t>{}) << c.n << ": once, in order";
    EXPECT_EQ(kvtest::PacketHex(kv::DdsDownloadPacket(points.data(), c.n, 2 * chunks)), c.end);
  }
}

}  // namespace
