// The four device operations of the sample data path.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/usb/command_log.h"
#include "tests/usb/sample_memory.h"
#include "usb/sample_path.h"

namespace {

using kvtest::BusMode1;
using kvtest::Concat;
using kvtest::CountLines;
using kvtest::Lines;
using Channels = kvtest::ChannelRecord;

TEST(ReadTriggerAddress, TakesThreeReplyBytesAndGivesZeroOnFailure) {
  kvtest::TestDevice device;
  device.Attach(0);
  kvtest::SampleMemory memory(device, 0x012345);
  EXPECT_EQ(kvusb::ReadTriggerAddress(0), 0x012345u);
  EXPECT_EQ(device.Log(), Concat({BusMode1(),
                                  {"open 0", "write: 17 00", "close 0", "open 0",
                                   "vendor B2 in 0000 len 10", "close 0", "open 0", "read 512",
                                   "close 0"}}));
  device.FailTransfer(5);  // the reply read
  EXPECT_EQ(kvusb::ReadTriggerAddress(0), 0u);
  EXPECT_EQ(kvusb::ReadTriggerAddress(3), 0u) << "no link";
}

TEST(ReadStartAndLength, SendTheirPacketsByTheCommandPattern) {
  kvtest::TestDevice device;
  device.Attach(0);
  EXPECT_EQ(kvusb::SetReadStart(0, 16776704), 1);
  EXPECT_EQ(kvusb::SetReadLength(0, 4048), 1);
  EXPECT_EQ(device.Log(), Concat({BusMode1(), {"open 0", "write: 13 00 FF FD FF 00 00 80", "close 0"},
                                  BusMode1(), {"open 0", "write: 1B 00 D0 0F 00 00 00 00", "close 0"}}));
  device.FailTransfer(3);
  EXPECT_EQ(kvusb::SetReadLength(0, 1), 0);
  EXPECT_EQ(kvusb::SetReadStart(1, 0), 0);
}

TEST(ReadSampleBlocks, ReadsWholeBlocksOfTheLinkSpeedIntoTheirPositions) {
  struct Case {
    uint8_t bus_status;
    uint32_t byte_count;
    const char* read;
    long reads;
  } cases[] = {
      {1, 1100, "read 512", 2},  // the 76-byte tail is not read
      {0, 1100, "read 64", 17},
      {1, 512, "read 512", 1},
  };
  for (const Case& c : cases) {
    kvtest::TestDevice device;
    device.Attach(0);
    device.SetBusStatus(c.bus_status);
    kvtest::SampleMemory memory(device, 0);
    Channels channels(300);
    size_t filled = 0;
    EXPECT_EQ(kvusb::ReadSampleBlocks(0, channels.Sinks(), c.byte_count, &filled), 1);
    Lines log = device.Log();
    EXPECT_EQ(CountLines(log, c.read), c.reads);
    EXPECT_EQ(Lines(log.begin(), log.begin() + 10),
              Concat({BusMode1(),
                      {"open 0", "write: 05 00", "close 0", "open 0", "vendor B2 in 0000 len 10",
                       "close 0"}}));
    size_t groups = c.reads * (c.bus_status ? 128 : 16);
    EXPECT_EQ(filled, groups);
    for (uint32_t ch = 0; ch < 4; ++ch) {
      std::vector<uint16_t> expected = kvtest::Samples(0, groups, ch);
      expected.resize(300, kvtest::UNTOUCHED);
      EXPECT_EQ(channels.channel[ch], expected) << "channel " << ch << " at " << c.read;
    }
  }
}

TEST(ReadSampleBlocks, StopsAtTheFirstFailedOrShortBlock) {
  // A short block succeeds at the driver but leaves the rest of the buffer
  // stale: it counts as a failed transfer, as a refused one does.
  struct Case {
    const char* fault;
    void (kvtest::SampleMemory::*inject)(int);
  } cases[] = {
      {"failed", &kvtest::SampleMemory::FailSampleRead},
      {"short", &kvtest::SampleMemory::ShortenSampleRead},
  };
  for (const Case& c : cases) {
    kvtest::TestDevice device;
    device.Attach(0);
    device.SetBusStatus(0);
    kvtest::SampleMemory memory(device, 0);
    (memory.*c.inject)(3);
    Channels channels(128);
    size_t filled = 0;
    EXPECT_EQ(kvusb::ReadSampleBlocks(0, channels.Sinks(), 512, &filled), 0) << c.fault;
    EXPECT_EQ(CountLines(device.Log(), "read 64"), 3) << c.fault;
    EXPECT_EQ(filled, 32u) << c.fault;
    EXPECT_EQ(channels.channel[2][31], kvtest::SampleByte(31, 2)) << c.fault;
    EXPECT_EQ(channels.channel[2][32], kvtest::UNTOUCHED) << c.fault;
  }
}

TEST(ReadSampleBlocks, WithoutADueBlockGivesTheCommandResult) {
  kvtest::TestDevice device;
  device.Attach(0);
  Channels channels(1);
  EXPECT_EQ(kvusb::ReadSampleBlocks(0, channels.Sinks(), 256), 1);
  EXPECT_EQ(CountLines(device.Log(), "read 512"), 0);
  device.FailTransfer(3);  // the 0x05 write
  EXPECT_EQ(kvusb::ReadSampleBlocks(0, channels.Sinks(), 256), 0);
  EXPECT_EQ(kvusb::ReadSampleBlocks(2, channels.Sinks(), 4096), 0) << "no link";
  EXPECT_EQ(channels.channel[0][0], kvtest::UNTOUCHED);
}

}  // namespace
