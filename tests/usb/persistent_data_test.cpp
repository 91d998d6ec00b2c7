// Calibration table, hardware information, serial number and versions on the wire.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "KVHardDll.h"
#include "tests/support/test_device.h"
#include "tests/usb/command_log.h"

namespace {

using kvtest::Lines;
using kvtest::OnOneOpen;

TEST(Calibration, ReadDecodesLowByteFirstOnOneRequestWithoutBusMode) {
  kvtest::TestDevice device;
  device.Attach(0);
  device.SetVendorReply(0xA2, {0x34, 0x12, 0xFF, 0x00, 0x01, 0x80});
  std::vector<uint16_t> table(4, 0xAAAA);
  EXPECT_EQ(dsoKVReadCalibrationData(0, table.data(), 3), 1);
  EXPECT_EQ(table, (std::vector<uint16_t>{0x1234, 0x00FF, 0x8001, 0xAAAA}));
  EXPECT_EQ(device.Log(), OnOneOpen({"vendor A2 in 1900 len 6"}));
}

TEST(Calibration, WriteSendsTheValuesLowByteFirst) {
  kvtest::TestDevice device;
  device.Attach(0);
  const uint16_t table[] = {0x1234, 0x00FF};
  EXPECT_EQ(dsoKVWriteCalibrationData(0, table, 2), 1);
  EXPECT_EQ(device.Log(), OnOneOpen({"vendor A2 out 1900: 34 12 FF 00"}));
}

TEST(Calibration, CountsUpTo4096GoOutAndLargerOnesAreRefusedUntouched) {
  struct Case {
    bool read;
    uint16_t count;
    uint16_t result;
    size_t transfers;
  } cases[] = {
      {true, 0, 1, 1},    {false, 0, 1, 1},    {true, 4096, 1, 1}, {false, 4096, 1, 1},
      {true, 4097, 0, 0}, {false, 4097, 0, 0}, {true, 0xFFFF, 0, 0},
  };
  for (const Case& c : cases) {
    kvtest::TestDevice device;
    device.Attach(0);
    device.SetVendorReply(0xA2, std::vector<uint8_t>(8192, 0x11));
    std::vector<uint16_t> table(0xFFFF, 0xAAAA);
    uint16_t result = c.read ? dsoKVReadCalibrationData(0, table.data(), c.count)
                             : dsoKVWriteCalibrationData(0, table.data(), c.count);
    EXPECT_EQ(result, c.result) << c.count;
    std::vector<kvtest::Transfer> transfers = device.Transfers();
    ASSERT_EQ(transfers.size(), c.transfers) << c.count;
    if (c.transfers == 1) {
      EXPECT_EQ(c.read ? transfers[0].out_len : transfers[0].out.size(), c.count * 2u);
    }
    size_t filled = c.read && c.result == 1 ? c.count : 0;
    for (size_t i = 0; i < table.size(); ++i) {
      ASSERT_EQ(table[i], i < filled ? 0x1111 : 0xAAAA) << c.count << " value " << i;
    }
  }
}

// What an export returned, and whether the caller's buffers (filled with
// 0xAA before the call) are as they were.
struct Outcome {
  uint32_t result;
  bool untouched;
};

template <typename T>
bool AllAre(const std::vector<T>& values, T value) {
  return std::all_of(values.begin(), values.end(), [value](T v) { return v == value; });
}

Outcome ReadCalibration() {
  std::vector<uint16_t> table(4, 0xAAAA);
  uint32_t result = dsoKVReadCalibrationData(0, table.data(), 4);
  return {result, AllAre<uint16_t>(table, 0xAAAA)};
}
Outcome WriteCalibration() {
  std::vector<uint16_t> table(4, 0xAAAA);
  return {dsoKVWriteCalibrationData(0, table.data(), 4), true};
}
Outcome GetHardInfo() {
  std::vector<uint8_t> info(68, 0xAA);
  uint32_t result = dsoGetHardInfo(0, info.data());
  return {result, AllAre<uint8_t>(info, 0xAA)};
}
Outcome SetHardInfo() {
  std::vector<uint8_t> info(68, 0xAA);
  return {dsoSetHardInfo(0, info.data()), true};
}
Outcome GetSerial() {
  std::vector<uint8_t> serial(8, 0xAA);
  uint32_t result = dsoGetDeviceSN(0, serial.data());
  return {result, AllAre<uint8_t>(serial, 0xAA)};
}
Outcome ModuleVersion() { return {dsoGetUSBModulVersion(0), true}; }
Outcome GetLanEnable() {
  uint16_t enable = 0xAAAA;
  uint32_t result = dsoGetLANEnable(0, &enable);
  return {result, enable == 0xAAAA};
}
Outcome SetLanEnable() { return {dsoSetLANEnable(0, 1), true}; }
Outcome GetNetSettings() {
  uint32_t first = 0xAAAAAAAA, second = 0xAAAAAAAA, third = 0xAAAAAAAA;
  uint16_t port = 0xAAAA;
  std::vector<uint8_t> mac(6, 0xAA);
  uint32_t result = dsoUSBModeGetIPAddr(0, &first, &second, &third, &port, mac.data());
  return {result, first == 0xAAAAAAAA && second == 0xAAAAAAAA && third == 0xAAAAAAAA &&
                      port == 0xAAAA && AllAre<uint8_t>(mac, 0xAA)};
}
Outcome SetNetSettings() {
  const uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
  return {dsoUSBModeSetIPAddr(0, 1, 2, 3, 4, mac), true};
}

// The data request of each export fails (the bus-mode exchange before it
// does not): the export reports the failure and writes nothing back.
TEST(VendorRequestExports, AFailedOrShortTransferFailsTheExportAndWritesNothing) {
  struct Case {
    const char* name;
    Outcome (*call)();
    bool reads;  // device to host: a short reply is a failure too
  } cases[] = {
      {"dsoKVReadCalibrationData", ReadCalibration, true},
      {"dsoKVWriteCalibrationData", WriteCalibration, false},
      {"dsoGetHardInfo", GetHardInfo, true},
      {"dsoSetHardInfo", SetHardInfo, false},
      {"dsoGetDeviceSN", GetSerial, true},
      {"dsoGetUSBModulVersion", ModuleVersion, true},
      {"dsoGetLANEnable", GetLanEnable, true},
      {"dsoSetLANEnable", SetLanEnable, false},
      {"dsoUSBModeGetIPAddr", GetNetSettings, true},
      {"dsoUSBModeSetIPAddr", SetNetSettings, false},
  };
  for (const Case& c : cases) {
    for (bool short_reply : {false, true}) {
      if (short_reply && !c.reads) continue;
      kvtest::TestDevice device;
      device.Attach(0);
      device.SetVendorReply(0xF4, {0x01, 0x02});
      device.SetHandler([short_reply](const kvtest::Transfer& t) -> std::optional<kvtest::Response> {
        if (!t.IsVendor() || t.Request() == 0xB3 || t.Request() == 0xB2) return std::nullopt;
        if (short_reply) return kvtest::Response{true, std::vector<uint8_t>(t.out_len - 1, 0x77)};
        return kvtest::Response{false, std::vector<uint8_t>(t.out_len, 0x77)};
      });
      Outcome outcome = c.call();
      EXPECT_EQ(outcome.result, 0u) << c.name << (short_reply ? ", short" : ", rejected");
      EXPECT_TRUE(outcome.untouched) << c.name << (short_reply ? ", short" : ", rejected");
      device.SetHandler(nullptr);
      EXPECT_NE(c.call().result, 0u) << c.name << ": the next, healthy call";
    }
  }
}

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(0x40 + i);
  return bytes;
}

TEST(HardInfo, GetAndSetMoveExactly68BytesWithoutBusMode) {
  kvtest::TestDevice device;
  device.Attach(0);
  device.SetVendorReply(0xE3, Pattern(68));
  std::vector<uint8_t> info(70, 0xCC);
  EXPECT_EQ(dsoGetHardInfo(0, info.data()), 1u);
  std::vector<uint8_t> expected = Pattern(68);
  expected.insert(expected.end(), {0xCC, 0xCC});
  EXPECT_EQ(info, expected);

  std::vector<uint8_t> block = Pattern(68);
  EXPECT_EQ(dsoSetHardInfo(0, block.data()), 1u);
  EXPECT_EQ(device.Log(),
            kvtest::Concat({OnOneOpen({"vendor E3 in 1800 len 68"}),
                            OnOneOpen({"vendor E0 out 1800: " + kvtest::Hex(block)})}));
}

TEST(SerialNumber, MergesOnlySetBytesAndRefusesABlankBlock) {
  struct Case {
    const char* name;
    uint8_t first_byte;
    std::vector<uint8_t> serial;  // block bytes 34 to 41
    uint32_t result;
    std::vector<uint8_t> expected;
  } cases[] = {
      {"merged", 0x00, {0x31, 0x32, 0xFF, 0x34, 0x35, 0x36, 0x37, 0x38}, 1,
       {0x31, 0x32, 0x30, 0x34, 0x35, 0x36, 0x37, 0x38, 0xEE}},
      {"blank", 0xFF, {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38}, 0,
       {0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0xEE}},
  };
  for (const Case& c : cases) {
    kvtest::TestDevice device;
    device.Attach(0);
    std::vector<uint8_t> block(68, 0);
    block[0] = c.first_byte;
    std::copy(c.serial.begin(), c.serial.end(), block.begin() + 34);
    device.SetVendorReply(0xE3, block);
    std::vector<uint8_t> buffer = {0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0xEE};
    EXPECT_EQ(dsoGetDeviceSN(0, buffer.data()), c.result) << c.name;
    EXPECT_EQ(buffer, c.expected) << c.name;
    EXPECT_EQ(device.Log(), OnOneOpen({"vendor E3 in 1800 len 68"})) << c.name;
  }
}

std::vector<uint8_t> Reply(std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
  std::vector<uint8_t> reply(512, 0);
  for (auto [at, value] : bytes) reply[at] = value;
  return reply;
}

TEST(Versions, QueriesDecodeTheirReplyFieldsOnEitherLinkSpeed) {
  struct Case {
    uint16_t (*call)(uint32_t);
    const char* query;
    std::vector<uint8_t> reply;
    uint16_t version;
  } cases[] = {
      {dsoGetFPGAVersion, "write: 2B 00", Reply({{62, 0x34}, {63, 0x12}, {2, 0x99}}), 0x1234},
      {dsoGetHardVersion, "write: 09 00", Reply({{2, 0x02}, {3, 0x01}, {62, 0x99}}), 0x0102},
  };
  for (const Case& c : cases) {
    for (uint8_t bus_status : {1, 0}) {
      kvtest::TestDevice device;
      device.Attach(0);
      device.SetBusStatus(bus_status);
      device.QueueRead(c.reply);
      EXPECT_EQ(c.call(0), c.version) << c.query;
      Lines log = device.Log();
      EXPECT_EQ(std::count(log.begin(), log.end(), c.query), 1) << c.query;
      EXPECT_EQ(std::count(log.begin(), log.end(), bus_status ? "read 512" : "read 64"),
                bus_status ? 1 : 8);
    }
    kvtest::TestDevice device;
    device.Attach(0);
    device.QueueRead(c.reply);
    device.FailTransfer(5);  // B3, B2, the query, B2, then the first read
    EXPECT_EQ(c.call(0), 0) << c.query << ": no reply block";
  }
}

TEST(Versions, ModuleVersionIsHighByteFirstFromItsVendorRequest) {
  kvtest::TestDevice device;
  device.Attach(0);
  device.SetVendorReply(0xF4, {0x01, 0x02});
  EXPECT_EQ(dsoGetUSBModulVersion(0), 0x0102);
  EXPECT_EQ(device.Log(), OnOneOpen({"vendor F4 in 1F00 len 2"}));
}

}  // namespace
