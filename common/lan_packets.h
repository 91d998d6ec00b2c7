// Request datagrams that only the LAN library sends. The packets it shares
// with the USB library are built by the same functions as there.
#pragma once

#include <cstdint>

#include "common/command_packet.h"

namespace kv {

// Connection-mode request, 2 bytes:
// | 0 | 1 | code: 0x21 for mode 2, 0x28 for mode 3, 0x22 for any other mode |
// | 1 | 1 | 0                                                              |
CommandPacket LanConnectPacket(uint16_t mode);

}  // namespace kv
