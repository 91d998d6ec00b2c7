#include "common/readout_packets.h"

#include "base/le_bytes.h"

namespace kv {
namespace {

constexpr size_t READ_FIELD_PACKET_LENGTH = 8;
constexpr uint8_t READ_START_MARK = 0x80;

CommandPacket ReadFieldPacket(uint8_t code, uint32_t field) {
  CommandPacket packet = MakePacket(code, READ_FIELD_PACKET_LENGTH);
  PutLE32(packet.data() + 2, field);
  return packet;
}

}  // namespace

CommandPacket ReadStartPacket(uint32_t start) {
  CommandPacket packet = ReadFieldPacket(CMD_READ_START, start - 1);
  packet.bytes[7] = READ_START_MARK;
  return packet;
}

CommandPacket ReadLengthPacket(uint32_t length) {
  return ReadFieldPacket(CMD_READ_LENGTH, length);
}

CommandPacket ReadSamplesPacket() { return QueryPacket(CMD_READ_SAMPLES); }

uint32_t TriggerAddressFromReply(const uint8_t* reply) { return GetLE24(reply); }

}  // namespace kv
