// UsbTransport and the device-access exports against the scripted device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "KVHardDll.h"
#include "platform/fault.h"
#include "tests/support/test_device.h"
#include "tests/usb/command_log.h"
#include "usb/transport.h"

namespace {

using kvtest::Concat;
using kvtest::Lines;
const Lines BUS_MODE_1 = kvtest::BusMode1();

std::vector<uint8_t> Block(uint32_t size, uint8_t first) {
  std::vector<uint8_t> block(size);
  for (uint32_t i = 0; i < size; ++i) block[i] = static_cast<uint8_t>(first + i);
  return block;
}

TEST(DevicePath, FormatsIndexWithoutLeadingZeros) {
  char path[kvusb::DEVICE_PATH_SIZE];
  for (auto [index, expected] : {std::pair<uint16_t, const char*>{0, "\\\\.\\q5102-0"},
                                 {12, "\\\\.\\q5102-12"},
                                 {65535, "\\\\.\\q5102-65535"}}) {
    kvusb::FormatDevicePath(index, path);
    EXPECT_STREQ(path, expected);
  }
}

TEST(VendorHeader, MatchesTheDriverLayout) {
  uint8_t header[10];
  kvusb::BuildVendorHeader(0xF1, 0x1E00, 1, header);
  EXPECT_EQ(kvtest::Hex({header, header + 10}), "01 02 00 00 F1 00 00 1E 00 00");
}

TEST(Command, SendsBusModeThenTheWriteOnASecondOpen) {
  kvtest::TestDevice device;
  device.Attach(0);
  kv::CommandPacket packet = kv::MakePacket(0x0D, 4);
  packet.bytes[1] = 0x0F;
  packet.bytes[2] = 3;
  EXPECT_EQ(kvusb::SendCommand(0, packet), 1);
  EXPECT_EQ(device.Log(), Concat({BUS_MODE_1, {"open 0", "write: 0D 0F 03 00", "close 0"}}));
  auto writes = device.Transfers();
  EXPECT_EQ(writes[2].in, (std::vector<uint8_t>{0, 0, 0, 0})) << "bulk writes go to pipe 0";
}

TEST(Command, RejectedWriteGivesZeroAndNoLinkGivesZeroWithNothingSent) {
  kvtest::TestDevice device;
  device.Attach(0);
  device.FailTransfer(3);
  EXPECT_EQ(kvusb::SendCommand(0, kv::QueryPacket(0x03)), 0);
  EXPECT_EQ(kvusb::SendCommand(1, kv::QueryPacket(0x03)), 0);
  EXPECT_EQ(device.Transfers().size(), 3u);
}

TEST(Command, AfterWriteRunsBeforeTheCommandLinkCloses) {
  kvtest::TestDevice device;
  device.Attach(0);
  auto slow = [](uint16_t index, const void*) { kvusb::SelectBusMode(index, kvusb::BUS_MODE_SLOW); };
  device.FailTransfer(3);
  EXPECT_EQ(kvusb::SendCommand(0, kv::QueryPacket(0x0F), slow), 0);
  EXPECT_EQ(device.Log(),
            Concat({BUS_MODE_1,
                    {"open 0", "write: 0F 00", "open 0",
                     "vendor B3 out 0000: 0F 01 01 01 00 00 00 00 00 00",
                     "vendor B2 in 0000 len 10", "close 0", "close 0"}}));
}

TEST(Query, HighSpeedReadsOneBlock) {
  kvtest::TestDevice device;
  device.Attach(0);
  device.QueueRead(Block(512, 7));
  uint8_t reply[kvusb::REPLY_SIZE];
  ASSERT_TRUE(kvusb::QueryDevice(0, 0x17, reply));
  EXPECT_EQ(reply[0], 7);
  EXPECT_EQ(reply[511], static_cast<uint8_t>(7 + 511));
  EXPECT_EQ(device.Log(), Concat({BUS_MODE_1,
                                  {"open 0", "write: 17 00", "close 0", "open 0",
                                   "vendor B2 in 0000 len 10", "close 0", "open 0", "read 512",
                                   "close 0"}}));
}

TEST(Query, FullSpeedDrainsEightBlocksAndKeepsTheFirst) {
  kvtest::TestDevice device;
  device.Attach(0);
  device.SetBusStatus(0);
  for (int i = 0; i < 8; ++i) device.QueueRead(Block(64, static_cast<uint8_t>(i * 64)));
  uint8_t reply[kvusb::REPLY_SIZE];
  std::memset(reply, 0xCC, sizeof reply);
  ASSERT_TRUE(kvusb::QueryDevice(0, 0x06, reply));
  EXPECT_EQ(reply[0], 0);
  EXPECT_EQ(reply[63], 63);
  EXPECT_EQ(reply[64], 0) << "only the first block is the reply";
  Lines log = device.Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "read 64"), 8);
}

TEST(Query, FailureOnTheThirdReadStillReturnsTheFirstBlock) {
  kvtest::TestDevice device;
  device.Attach(0);
  device.SetBusStatus(0);
  device.QueueRead(Block(64, 40));
  // Transfers: B3, B2, write, B2, then the reads; the third read is transfer 7.
  device.FailTransfer(7);
  uint8_t reply[kvusb::REPLY_SIZE];
  ASSERT_TRUE(kvusb::QueryDevice(0, 0x06, reply));
  EXPECT_EQ(reply[0], 40);
  Lines log = device.Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "read 64"), 3) << "reads stop at the failure";
}

TEST(Query, FailedFirstReadLeavesTheCallersValue) {
  kvtest::TestDevice device;
  device.Attach(0);
  device.QueueRead(Block(512, 1));
  uint8_t reply[kvusb::REPLY_SIZE];
  ASSERT_TRUE(kvusb::QueryDevice(0, 0x06, reply));  // leaves old data in the reply
  device.FailTransfer(5);
  uint8_t second[kvusb::REPLY_SIZE];
  std::memset(second, 0xAB, sizeof second);
  EXPECT_FALSE(kvusb::QueryDevice(0, 0x06, second));
  EXPECT_EQ(second[0], 0xAB);
  EXPECT_EQ(second[1], 0xAB);
}

TEST(Query, ShortFirstBlockIsNoReply) {
  kvtest::TestDevice device;
  device.Attach(0);
  device.SetHandler([](const kvtest::Transfer& t) -> std::optional<kvtest::Response> {
    if (!t.IsBulkRead()) return std::nullopt;
    return kvtest::Response{true, Block(t.out_len - 1, 5)};
  });
  uint8_t reply[kvusb::REPLY_SIZE];
  std::memset(reply, 0xAB, sizeof reply);
  EXPECT_FALSE(kvusb::QueryDevice(0, 0x06, reply));
  EXPECT_EQ(reply[0], 0xAB);
}

TEST(BusStatus, GivesBlockSizeAndZeroWithoutLink) {
  kvtest::TestDevice device;
  device.Attach(0);
  device.SetBusStatus(0x80);
  EXPECT_EQ(kvusb::ReadBusStatus(0), 0x80);
  EXPECT_EQ(kvusb::BlockSizeForStatus(0x80), 512u);
  EXPECT_EQ(kvusb::BlockSizeForStatus(0), 64u);
  EXPECT_EQ(kvusb::ReadBusStatus(5), 0);
  device.FailTransfer(1);
  EXPECT_EQ(kvusb::ReadBusStatus(0), 0) << "a failed request reads as full speed";
}

TEST(VendorRequest, NoEventOrNoThreadMeansNoRequestAndNoHang) {
  kvtest::TestDevice device;
  device.Attach(0);
  kvplat::HANDLE link = kvusb::OpenDevice(0);
  ASSERT_NE(link, nullptr);
  uint8_t buffer[10] = {};
  kvplat::fault::FailNextEvents(1);
  EXPECT_FALSE(kvusb::VendorRequest(link, 0xEA, 0, 0, buffer, 10));
  kvplat::fault::FailNextThreads(1);
  EXPECT_FALSE(kvusb::VendorRequest(link, 0xEA, 0, 0, buffer, 10));
  EXPECT_TRUE(kvusb::VendorRequest(link, 0xE5, 0, 0, buffer, 10));
  kvusb::CloseDevice(link);
  EXPECT_EQ(device.Log(), (Lines{"open 0", "vendor E5 out 0000: 00 00 00 00 00 00 00 00 00 00",
                                 "close 0"}));
}

TEST(VendorRequest, ReadsTheDataStageIntoTheCallersBuffer) {
  kvtest::TestDevice device;
  device.Attach(0);
  device.SetVendorReply(0xF4, {0x12, 0x34});
  kvplat::HANDLE link = kvusb::OpenDevice(0);
  uint8_t version[2] = {};
  EXPECT_TRUE(kvusb::VendorRequest(link, 0xF4, 0x1F00, 1, version, 2));
  kvusb::CloseDevice(link);
  EXPECT_EQ(version[0], 0x12);
  EXPECT_EQ(version[1], 0x34);
  EXPECT_EQ(device.Transfers()[0].Value(), 0x1F00);
}

// The result counts, and the caller's buffer changes only on a whole success:
// never for host-to-device, even when the driver hands bytes back.
TEST(VendorRequest, FailsOnARejectedOrShortTransferAndLeavesTheBufferAlone) {
  struct Case {
    const char* name;
    uint8_t direction;
    bool answer_ok;  // the driver's answer, as a Response
    std::vector<uint8_t> answer_data;
    bool result;
    std::vector<uint8_t> buffer_after;
  } cases[] = {
      {"in, whole", 1, true, {1, 2, 3, 4}, true, {1, 2, 3, 4}},
      {"in, rejected", 1, false, {1, 2, 3, 4}, false, {9, 9, 9, 9}},
      {"in, short", 1, true, {1, 2, 3}, false, {9, 9, 9, 9}},
      {"in, empty", 1, true, {}, false, {9, 9, 9, 9}},
      {"out, accepted with bytes back", 0, true, {1, 2, 3, 4}, true, {9, 9, 9, 9}},
      {"out, rejected", 0, false, {}, false, {9, 9, 9, 9}},
  };
  for (const Case& c : cases) {
    kvtest::TestDevice device;
    device.Attach(0);
    device.SetHandler([&c](const kvtest::Transfer&) {
      return std::optional(kvtest::Response{c.answer_ok, c.answer_data});
    });
    kvplat::HANDLE link = kvusb::OpenDevice(0);
    std::vector<uint8_t> buffer(4, 9);
    EXPECT_EQ(kvusb::VendorRequest(link, 0xE3, 0x1800, c.direction, buffer.data(), 4), c.result)
        << c.name;
    kvusb::CloseDevice(link);
    EXPECT_EQ(buffer, c.buffer_after) << c.name;
  }
}

TEST(SearchDevice, ReportsAttachedLinksAndSendsNothing) {
  kvtest::TestDevice device;
  int16_t entries[32];
  std::memset(entries, 0x11, sizeof entries);
  EXPECT_EQ(dsoKVSearchDevice(entries), 0);
  for (int16_t e : entries) EXPECT_EQ(e, -1);

  device.Attach(0);
  device.Attach(2);
  EXPECT_EQ(dsoKVSearchDevice(entries), 2);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(entries[i], (i == 0 || i == 2) ? 0 : -1) << i;
  EXPECT_TRUE(device.Transfers().empty());
}

TEST(DeviceConnect, OpensOnlyAndUsesTheLow16Bits) {
  kvtest::TestDevice device;
  device.Attach(12);
  EXPECT_EQ(dsoKVDeviceConnect(12), 1);
  EXPECT_EQ(dsoKVDeviceConnect(0x1000C), 1);
  EXPECT_EQ(dsoKVDeviceConnect(0), 0);
  EXPECT_EQ(device.Log(), (Lines{"open 12", "close 12", "open 12", "close 12"}));
}

TEST(BusSwitch, SendsItsRequestAndSucceedsWheneverTheLinkOpens) {
  struct Case {
    uint32_t (*call)(uint32_t);
    const char* line;
  } cases[] = {{dsoSetUSBBus, "vendor EA out 0000: 00 00 00 00 00 00 00 00 00 00"},
               {dsoSetSPIBus, "vendor E5 out 0000: 00 00 00 00 00 00 00 00 00 00"}};
  for (const Case& c : cases) {
    kvtest::TestDevice device;
    EXPECT_EQ(c.call(0), 0u);
    device.Attach(0);
    device.FailTransfer(1);
    EXPECT_EQ(c.call(0), 1u) << "a rejected request is not reported";
    EXPECT_EQ(device.Log(), (Lines{"open 0", c.line, "close 0"}));
  }
}

}  // namespace
