// Calibration byte order, the serial number in the hardware-information
// block, and the version fields of the replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/calibration.h"
#include "common/hard_info.h"
#include "common/versions.h"
#include "tests/common/packet_hex.h"

namespace {

TEST(Calibration, ValuesTravelLowByteFirstAndComeBackUnchanged) {
  struct Case {
    std::vector<uint16_t> values;
    const char* bytes;
  } cases[] = {
      {{0x1234, 0x00FF}, "34 12 FF 00"},
      {{0xFFFF, 0x0000, 0x8001}, "FF FF 00 00 01 80"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(c.values.size() * 2);
    kv::PackCalibrationValues(c.values.data(), c.values.size(), bytes.data());
    EXPECT_EQ(kvtest::HexBytes(bytes.data(), bytes.size()), c.bytes);
    std::vector<uint16_t> back(c.values.size());
    kv::UnpackCalibrationValues(bytes.data(), back.size(), back.data());
    EXPECT_EQ(back, c.values);
  }
}

TEST(SerialNumber, MergesOnlySetBytesOfANonBlankBlock) {
  using Serial = std::vector<uint8_t>;
  struct Case {
    const char* name;
    uint8_t first_byte;
    Serial in_block;   // block bytes 34 to 41
    bool merged;
    Serial expected;   // caller's buffer, starting as eight 0x30
  } cases[] = {
      {"unset byte keeps the caller's", 0x00, {0x31, 0x32, 0xFF, 0x34, 0x35, 0x36, 0x37, 0x38},
       true, {0x31, 0x32, 0x30, 0x34, 0x35, 0x36, 0x37, 0x38}},
      {"all set", 0x01, {1, 2, 3, 4, 5, 6, 7, 8}, true, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"all unset", 0x00, Serial(8, 0xFF), true, Serial(8, 0x30)},
      {"blank block", 0xFF, {1, 2, 3, 4, 5, 6, 7, 8}, false, Serial(8, 0x30)},
  };
  for (const Case& c : cases) {
    uint8_t block[kv::HARD_INFO_SIZE] = {};
    block[0] = c.first_byte;
    std::copy(c.in_block.begin(), c.in_block.end(), block + kv::SERIAL_OFFSET);
    block[kv::SERIAL_OFFSET + kv::SERIAL_SIZE] = 0x99;  // beyond the serial number
    Serial serial(kv::SERIAL_SIZE + 1, 0x30);
    serial.back() = 0xEE;
    EXPECT_EQ(kv::MergeSerialNumber(block, serial.data()), c.merged) << c.name;
    EXPECT_EQ(serial.back(), 0xEE) << c.name << ": nothing written past 8 bytes";
    serial.pop_back();
    EXPECT_EQ(serial, c.expected) << c.name;
  }
}

TEST(Versions, ComeFromTheirFieldsInTheirByteOrder) {
  uint8_t reply[512] = {};
  reply[2] = 0x02;
  reply[3] = 0x01;
  reply[62] = 0x34;
  reply[63] = 0x12;
  EXPECT_EQ(kv::HardVersionFromReply(reply), 0x0102);
  EXPECT_EQ(kv::FpgaVersionFromReply(reply), 0x1234);
  const uint8_t module[] = {0x01, 0x02};
  EXPECT_EQ(kv::ModuleVersionFromBytes(module), 0x0102) << "module version is high byte first";
}

}  // namespace
