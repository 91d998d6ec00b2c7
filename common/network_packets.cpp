#include "common/network_packets.h"

namespace kv {

constexpr uint16_t LAN_MODE_2 = 2;
constexpr size_t SHORT_COMMAND_LENGTH = 2;

CommandPacket OpenLanPacket(uint16_t mode) {
  return MakePacket(mode == LAN_MODE_2 ? CMD_OPEN_LAN_MODE_2 : CMD_OPEN_LAN,
                    SHORT_COMMAND_LENGTH);
}

CommandPacket WifiPowerPacket() {
  return MakePacket(CMD_WIFI_POWER, SHORT_COMMAND_LENGTH);
}

CommandPacket ResetWifiPacket() {
  return MakePacket(CMD_RESET_WIFI, SHORT_COMMAND_LENGTH);
}

}  // namespace kv
