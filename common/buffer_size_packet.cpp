// Buffer-size packet.
#include "common/buffer_size_packet.h"

namespace kv {

CommandPacket BufferSizePacket(uint32_t code) {
  CommandPacket packet = MakePacket(CMD_BUFFER_SIZE, BUFFER_SIZE_PACKET_LENGTH);
  packet.bytes[1] = BUFFER_SIZE_MARKER;
  // The mask drops higher bits without an error, so code 9 goes out as 1.
  packet.bytes[2] = static_cast<uint8_t>(code & 7);
  return packet;
}

}  // namespace kv
