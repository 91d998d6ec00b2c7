// Commands that open the instrument's network side; the same bytes go out as
// a bulk write on USB and as a datagram on LAN.
#pragma once

#include <cstdint>

#include "common/command_packet.h"
#include "common/protocol_codes.h"

namespace kv {


// | offset | width | field                                  |
// |--------|-------|----------------------------------------|
// | 0      | 1     | 0x21 for mode 2, 0x28 for any other    |
// | 1      | 1     | 0                                      |
CommandPacket OpenLanPacket(uint16_t mode);

// | 0 | 1 | 0x29 | 1 | 1 | 0 |
CommandPacket WifiPowerPacket();

// | 0 | 1 | 0x2A | 1 | 1 | 0 |
CommandPacket ResetWifiPacket();

}  // namespace kv
