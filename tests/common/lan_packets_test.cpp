// LAN-only request datagrams against their byte examples.
#include <gtest/gtest.h>

#include "common/lan_packets.h"
#include "tests/common/packet_hex.h"

namespace {

using kvtest::HexBytes;
using kvtest::PacketHex;

TEST(LanConnectPacket, ChoosesTheCodeByMode) {
  EXPECT_EQ(PacketHex(kv::LanConnectPacket(0)), "22 00");
  EXPECT_EQ(PacketHex(kv::LanConnectPacket(1)), "22 00");
  EXPECT_EQ(PacketHex(kv::LanConnectPacket(2)), "21 00");
  EXPECT_EQ(PacketHex(kv::LanConnectPacket(3)), "28 00");
  EXPECT_EQ(PacketHex(kv::LanConnectPacket(0xFFFF)), "22 00");
}

TEST(LanCalibrationWritePacket, CarriesHeaderCountAndValuesInAnFFFilledDatagram) {
  const uint16_t values[] = {0x1234, 0x00FF};
  kv::LanCalibrationPacket packet = kv::LanCalibrationWritePacket(values, 2);
  EXPECT_EQ(HexBytes(packet.data(), 10), "1D 00 00 14 02 00 34 12 FF 00");
  for (size_t i = 10; i < packet.size(); ++i) ASSERT_EQ(packet[i], 0xFF) << i;
}

TEST(LanCalibrationWritePacket, FullCountFillsTheDatagramAndMoreIsCut) {
  uint16_t values[kv::LAN_CALIBRATION_WRITE_LIMIT];
  for (size_t i = 0; i < kv::LAN_CALIBRATION_WRITE_LIMIT; ++i) {
    values[i] = static_cast<uint16_t>(0x0100 + i);
  }
  kv::LanCalibrationPacket packet = kv::LanCalibrationWritePacket(values, 200);
  EXPECT_EQ(HexBytes(&packet[4], 2), "7D 00") << "cut to the 125 values that fit";
  EXPECT_EQ(HexBytes(&packet[252], 4), "7B 01 7C 01");
}

TEST(LanNetSettingsPacket, IsTheRecordBehindItsCode) {
  kv::NetSettings settings;
  settings.first_address = 0xC0A80164;
  settings.second_address = 0x11223344;
  settings.third_address = 0x55667788;
  settings.port = 5000;
  const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::copy(mac, mac + 6, settings.mac);
  EXPECT_EQ(PacketHex(kv::LanNetSettingsPacket(settings)),
            "20 00 A8 C0 64 01 66 55 88 77 22 11 44 33 88 13 11 00 33 22 55 44");
}

TEST(LanNetworkQueries, DifferOnlyInLength) {
  EXPECT_EQ(PacketHex(kv::LanEnableQueryPacket()), "23");
  EXPECT_EQ(PacketHex(kv::LanNetSettingsQueryPacket()), "23 00");
  const uint8_t reply[2] = {0x07, 0x03};
  EXPECT_EQ(kv::RestartStatusFromReply(reply), 3);
}

}  // namespace
