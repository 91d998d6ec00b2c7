#include "common/lan_packets.h"

#include "common/calibration.h"
#include "base/le_bytes.h"
#include "common/network_packets.h"

namespace kv {
namespace {

constexpr uint16_t CONNECT_MODE_2 = 2;
constexpr uint16_t CONNECT_MODE_3 = 3;
constexpr uint8_t CALIBRATION_WRITE_MARKER = 0x14;
constexpr size_t CALIBRATION_VALUES_OFFSET = 6;
constexpr uint8_t CALIBRATION_FILL = 0xFF;

}  // namespace

CommandPacket LanConnectPacket(uint16_t mode) {
  switch (mode) {
    case CONNECT_MODE_2: return QueryPacket(CMD_OPEN_LAN_MODE_2);
    case CONNECT_MODE_3: return QueryPacket(CMD_OPEN_LAN);
    default: return QueryPacket(LAN_CONNECT_OTHER_MODE);
  }
}

LanCalibrationPacket LanCalibrationWritePacket(const uint16_t* values, size_t count) {
  LanCalibrationPacket packet;
  packet.fill(CALIBRATION_FILL);
  if (count > LAN_CALIBRATION_WRITE_LIMIT) count = LAN_CALIBRATION_WRITE_LIMIT;
  packet[0] = LAN_CALIBRATION_WRITE;
  packet[1] = 0;
  packet[2] = 0;
  packet[3] = CALIBRATION_WRITE_MARKER;
  PutLE16(&packet[4], static_cast<uint32_t>(count));
  PackCalibrationValues(values, count, &packet[CALIBRATION_VALUES_OFFSET]);
  return packet;
}

CommandPacket LanNetSettingsPacket(const NetSettings& settings) {
  CommandPacket packet = MakePacket(LAN_NET_SETTINGS_WRITE, LAN_NET_SETTINGS_PACKET_LENGTH);
  PackNetSettingsRecord(settings, &packet.bytes[2]);
  return packet;
}

CommandPacket LanEnableQueryPacket() { return MakePacket(LAN_NETWORK_QUERY, 1); }

CommandPacket LanNetSettingsQueryPacket() { return QueryPacket(LAN_NETWORK_QUERY); }

}  // namespace kv
