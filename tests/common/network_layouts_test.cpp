// The network settings record and the network commands.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "common/net_settings.h"
#include "common/network_packets.h"
#include "tests/common/packet_hex.h"

namespace {

kv::NetSettings Settings(uint32_t first, uint32_t second, uint32_t third, uint16_t port,
                         std::array<uint8_t, 6> mac) {
  kv::NetSettings s;
  s.first_address = first;
  s.second_address = second;
  s.third_address = third;
  s.port = port;
  std::memcpy(s.mac, mac.data(), mac.size());
  return s;
}

bool Same(const kv::NetSettings& a, const kv::NetSettings& b) {
  return a.first_address == b.first_address && a.second_address == b.second_address &&
         a.third_address == b.third_address && a.port == b.port &&
         std::memcmp(a.mac, b.mac, kv::MAC_SIZE) == 0;
}

TEST(NetSettingsRecord, PacksTheDocumentedBytesAndUnpacksToTheSameSettings) {
  struct Case {
    kv::NetSettings settings;
    const char* record;
  } cases[] = {
      // 192.168.1.100, second 0x11223344, third 0x55667788, port 5000.
      {Settings(0xC0A80164, 0x11223344, 0x55667788, 5000, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}),
       "A8 C0 64 01 66 55 88 77 22 11 44 33 88 13 11 00 33 22 55 44"},
      {Settings(0, 0, 0, 0, {}), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {Settings(0xFFFFFFFF, 0x01000000, 0x000000FF, 0xFFFF, {1, 2, 3, 4, 5, 6}),
       "FF FF FF FF 00 00 FF 00 00 01 00 00 FF FF 02 01 04 03 06 05"},
  };
  for (const Case& c : cases) {
    uint8_t record[kv::NET_SETTINGS_RECORD_SIZE + 1];
    record[kv::NET_SETTINGS_RECORD_SIZE] = 0xEE;
    kv::PackNetSettingsRecord(c.settings, record);
    EXPECT_EQ(kvtest::HexBytes(record, kv::NET_SETTINGS_RECORD_SIZE), c.record);
    EXPECT_EQ(record[kv::NET_SETTINGS_RECORD_SIZE], 0xEE) << "record is exactly 20 bytes";
    EXPECT_TRUE(Same(kv::UnpackNetSettingsRecord(record), c.settings)) << c.record;
  }
}

TEST(NetworkCommands, OpenLanSends0x21OnlyForMode2) {
  struct Case {
    kv::CommandPacket packet;
    const char* bytes;
  } cases[] = {
      {kv::OpenLanPacket(2), "21 00"},      {kv::OpenLanPacket(0), "28 00"},
      {kv::OpenLanPacket(1), "28 00"},      {kv::OpenLanPacket(3), "28 00"},
      {kv::OpenLanPacket(0x0102), "28 00"}, {kv::WifiPowerPacket(), "29 00"},
      {kv::ResetWifiPacket(), "2A 00"},
  };
  for (const Case& c : cases) EXPECT_EQ(kvtest::PacketHex(c.packet), c.bytes);
}

}  // namespace
