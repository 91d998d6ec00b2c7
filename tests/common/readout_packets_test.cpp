// Packets of the sample data path, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/readout_packets.h"

namespace {

std::string Bytes(const kv::CommandPacket& packet) {
  std::string text;
  char hex[4];
  for (size_t i = 0; i < packet.size(); ++i) {
    std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : " %02X", packet.bytes[i]);
    text += hex;
  }
  return text;
}

TEST(ReadoutPackets, CarryTheirFieldsLittleEndian) {
  struct Case {
    kv::CommandPacket packet;
    const char* bytes;
  } cases[] = {
      // A start wrapped into the top of the memory, and the same start as a
      // negative 32-bit value: the instrument gets the position before it.
      {kv::ReadStartPacket(16776704), "13 00 FF FD FF 00 00 80"},
      {kv::ReadStartPacket(static_cast<uint32_t>(-512)), "13 00 FF FD FF FF 00 80"},
      {kv::ReadStartPacket(0x012200), "13 00 FF 21 01 00 00 80"},
      {kv::ReadStartPacket(0), "13 00 FF FF FF FF 00 80"},
      {kv::ReadLengthPacket(2048), "1B 00 00 08 00 00 00 00"},
      {kv::ReadLengthPacket(0x12345678), "1B 00 78 56 34 12 00 00"},
      {kv::ReadSamplesPacket(), "05 00"},
  };
  for (const Case& c : cases) EXPECT_EQ(Bytes(c.packet), c.bytes);
}

TEST(ReadoutPackets, TriggerAddressIsTheFirstThreeReplyBytes) {
  const uint8_t reply[] = {0x45, 0x23, 0x01, 0x99};
  EXPECT_EQ(kv::TriggerAddressFromReply(reply), 0x012345u);
}

}  // namespace
