// Request datagrams and reply fields that only the LAN library has. The
// packets it shares with the USB library are built by the same functions as
// there (the other headers of common/).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/command_packet.h"
#include "common/net_settings.h"
#include "common/protocol_codes.h"

namespace kv {


// A calibration read brings one reply datagram, so at most 256 values; a
// write carries at most 125 values in its 256-byte datagram.
constexpr size_t LAN_CALIBRATION_READ_LIMIT = 256;
constexpr size_t LAN_CALIBRATION_WRITE_SIZE = 256;
constexpr size_t LAN_CALIBRATION_WRITE_LIMIT = 125;
constexpr size_t LAN_NET_SETTINGS_PACKET_LENGTH = 2 + NET_SETTINGS_RECORD_SIZE;

// Connection-mode request, 2 bytes:
// | offset | width | field                                                  |
// |--------|-------|--------------------------------------------------------|
// | 0      | 1     | 0x21 for mode 2, 0x28 for mode 3, 0x22 for any other   |
// | 1      | 1     | 0                                                      |
CommandPacket LanConnectPacket(uint16_t mode);

// Calibration write, 256 bytes (count at most LAN_CALIBRATION_WRITE_LIMIT):
// | offset | width | field                                     |
// |--------|-------|-------------------------------------------|
// | 0      | 1     | 0x1D                                      |
// | 1      | 1     | 0                                         |
// | 2      | 1     | 0                                         |
// | 3      | 1     | 0x14                                      |
// | 4      | 2     | count, LE                                 |
// | 6 + 2i | 2     | value i, low byte first                   |
// |        |       | 0xFF after the last value                 |
using LanCalibrationPacket = std::array<uint8_t, LAN_CALIBRATION_WRITE_SIZE>;
LanCalibrationPacket LanCalibrationWritePacket(const uint16_t* values, size_t count);

// Network settings request, 22 bytes:
// | offset | width | field                                  |
// |--------|-------|----------------------------------------|
// | 0      | 1     | 0x20                                   |
// | 1      | 1     | 0                                      |
// | 2      | 20    | NetSettingsRecord                      |
CommandPacket LanNetSettingsPacket(const NetSettings& settings);

// The two network queries differ only in length: the one-byte {0x23} asks
// for the LAN enable flag (reply byte 0), the two-byte {0x23, 0x00} for the
// NetSettingsRecord (reply bytes 0 to 19).
CommandPacket LanEnableQueryPacket();
CommandPacket LanNetSettingsQueryPacket();

// Reply to {0x24, 0x00}:
// | offset | width | field          |
// |--------|-------|----------------|
// | 1      | 1     | restart status |
inline uint16_t RestartStatusFromReply(const uint8_t* reply) { return reply[1]; }

}  // namespace kv
