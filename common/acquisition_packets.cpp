// Acquisition-control packets and reply fields.
#include "common/acquisition_packets.h"

#include "base/le_bytes.h"

namespace kv {

// The argument becomes exactly 1 or 0 in byte 2.
CommandPacket RollModePacket(bool on) {
  CommandPacket packet = MakePacket(CMD_ROLL_MODE, ROLL_MODE_PACKET_LENGTH);
  packet.bytes[2] = on ? 1 : 0;
  return packet;
}

CommandPacket HardFCPacket(uint32_t value) {
  CommandPacket packet = MakePacket(CMD_HARD_FC, HARD_FC_PACKET_LENGTH);
  // Higher bits are dropped without an error: 0x103 goes out as 3.
  packet.bytes[2] = static_cast<uint8_t>(value);
  return packet;
}

// Unsigned arithmetic supplies the wrap: a raw counter of 0x80000001 gives 2.
uint32_t HardFCFromReply(const uint8_t* reply) { return GetLE32(reply) * 2u; }

}  // namespace kv
