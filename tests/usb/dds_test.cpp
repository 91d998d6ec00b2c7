// The DDS generator's exports on the wire.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "KVHardDll.h"
#include "tests/support/test_device.h"
#include "tests/usb/command_log.h"

namespace {

using kvtest::Lines;

TEST(DdsFrequency, FillsTheCellsThenSendsTheDivider) {
  kvtest::TestDevice device;
  device.Attach(0);
  uint16_t length = 0, periods = 0;
  EXPECT_EQ(ddsSetFrequency(0, 1000.0, &length, &periods), 1u);
  EXPECT_EQ(length, 2083);
  EXPECT_EQ(periods, 1);
  EXPECT_EQ(device.Log(), kvtest::CommandLog("34 00 30 00"));

  device.Clear();
  EXPECT_EQ(ddsSetFrequency(1, 0.5, &length, &periods), 0u) << "no device at index 1";
  EXPECT_EQ(length, 2048) << "cells are filled before the link is opened";
  EXPECT_EQ(periods, 1);
  EXPECT_TRUE(device.Events().empty());
}

TEST(DdsFrequency, RefusedFrequenciesSendNothingAndLeaveTheCells) {
  kvtest::TestDevice device;
  device.Attach(0);
  const double infinity = std::numeric_limits<double>::infinity();
  for (double hertz : {-1.0, -5000.0, infinity, -infinity, 1e14, 1e20}) {
    uint16_t length = 0xAAAA, periods = 0xBBBB;
    EXPECT_EQ(ddsSetFrequency(0, hertz, &length, &periods), 0u) << hertz;
    EXPECT_EQ(length, 0xAAAA) << hertz;
    EXPECT_EQ(periods, 0xBBBB) << hertz;
  }
  EXPECT_TRUE(device.Events().empty());
}

// A table whose points are their index + 0x100, so a misplaced point shows.
std::vector<uint16_t> Ramp(size_t n) {
  std::vector<uint16_t> points(n);
  for (size_t i = 0; i < n; ++i) points[i] = static_cast<uint16_t>(0x100 + i);
  return points;
}

TEST(DdsDownload, SendsEveryChunkOnOneOpenThenTheCount) {
  struct Case {
    uint16_t n;
    size_t chunks;
    const char* end;
  } cases[] = {{29, 0, "write: 35 00 1D 00"}, {30, 2, "write: 35 00 1E 00"},
               {2083, 70, "write: 35 00 23 08"}};
  for (const Case& c : cases) {
    kvtest::TestDevice device;
    device.Attach(0);
    std::vector<uint16_t> points = Ramp(c.n);
    EXPECT_EQ(ddsDownload(0, c.n, points.data()), 1u) << c.n;

    Lines log = device.Log();
    const Lines bus_mode = kvtest::BusMode1();
    ASSERT_EQ(log.size(), bus_mode.size() + 2 * c.chunks + 3) << c.n;
    EXPECT_TRUE(std::equal(bus_mode.begin(), bus_mode.end(), log.begin()));
    EXPECT_EQ(log[4], "open 0");
    EXPECT_EQ(log[log.size() - 2], c.end) << c.n;
    EXPECT_EQ(log.back(), "close 0");
    // Between open and end: prefix and chunk per chunk, the chunk's points in order.
    std::vector<uint16_t> sent;
    std::vector<kvtest::Transfer> writes = device.Transfers();
    for (size_t chunk = 0; chunk < c.chunks; ++chunk) {
      EXPECT_EQ(log[5 + 2 * chunk], "write: 37 00 20 00") << chunk;
      const std::vector<uint8_t>& packet = writes[2 + 2 * chunk + 1].out;
      ASSERT_EQ(packet.size(), 64u);
      EXPECT_EQ(packet[0], 0x36);
      for (size_t at = 2; at < 64; at += 2) {
        uint16_t point = static_cast<uint16_t>(packet[at] | packet[at + 1] << 8);
        if (point != 0) sent.push_back(point);
      }
    }
    EXPECT_EQ(sent, c.chunks > 0 ? points : std::vector<uint16_t>{}) << c.n;
  }
}

TEST(DdsDownload, OnlyTheFinalWriteDecidesTheResult) {
  kvtest::TestDevice device;
  device.Attach(0);
  std::vector<uint16_t> points = Ramp(30);
  device.FailTransfer(4);  // B3, B2, then the first prefix
  EXPECT_EQ(ddsDownload(0, 30, points.data()), 1u);
  EXPECT_EQ(device.Transfers().size(), 7u) << "a failed chunk write does not stop the download";
  device.FailTransfer(7);  // the 0x35 packet
  EXPECT_EQ(ddsDownload(0, 30, points.data()), 0u);
}

}  // namespace
