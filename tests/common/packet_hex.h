// Packet bytes as text ("34 00 30 00"), so expected packets read as the
// documented examples do.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/command_packet.h"

namespace kvtest {

inline std::string HexBytes(const uint8_t* bytes, size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", bytes[i]);
    text += byte;
  }
  return text;
}

inline std::string PacketHex(const kv::CommandPacket& packet) {
  return HexBytes(packet.data(), packet.size());
}

}  // namespace kvtest
