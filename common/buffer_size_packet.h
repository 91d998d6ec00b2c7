// The buffer-size command, the one packet whose byte 1 is not 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/command_packet.h"
#include "common/protocol_codes.h"

namespace kv {

constexpr size_t BUFFER_SIZE_PACKET_LENGTH = 4;
constexpr uint8_t BUFFER_SIZE_MARKER = 0x0F;

// | byte | width | field                    |
// |------|-------|--------------------------|
// | 0    | 1     | 0x0D                     |
// | 1    | 1     | 0x0F                     |
// | 2    | 1     | buffer-size code, 3 bits |
// | 3    | 1     | 0                        |
CommandPacket BufferSizePacket(uint32_t code);

}  // namespace kv
