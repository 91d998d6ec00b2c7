// Shared helper of the packet tests: a packet's bytes as "16 00 ..." text.
#pragma once

#include <cstdio>
#include <string>

#include "common/command_packet.h"

namespace kvtest {

inline std::string PacketHex(const kv::CommandPacket& packet) {
  std::string text;
  char byte[4];
  for (size_t i = 0; i < packet.size(); ++i) {
    std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", packet.bytes[i]);
    text += byte;
  }
  return text;
}

}  // namespace kvtest
