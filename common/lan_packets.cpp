#include "common/lan_packets.h"

namespace kv {
namespace {

constexpr uint8_t CONNECT_MODE_2 = 0x21;
constexpr uint8_t CONNECT_MODE_3 = 0x28;
constexpr uint8_t CONNECT_OTHER_MODE = 0x22;

}  // namespace

CommandPacket LanConnectPacket(uint16_t mode) {
  switch (mode) {
    case 2: return QueryPacket(CONNECT_MODE_2);
    case 3: return QueryPacket(CONNECT_MODE_3);
    default: return QueryPacket(CONNECT_OTHER_MODE);
  }
}

}  // namespace kv
