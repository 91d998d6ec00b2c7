/*
 * Builds each generator command as a zeroed packet holding a code and, where needed, one 16-bit
 * field or a run of points. A download is a numbered sequence: the caller gets the packet count,
 * then requests packets from 0 upward, each worked out from its index with no state kept between
 * calls. Both steps need the same point count, because it fixes where the chunks stop and the end
 * packet falls.
 */
#include "common/dds_packets.h"

#include "base/le_bytes.h"

namespace kv {
namespace {

constexpr size_t SHORT_COMMAND_LENGTH = 2;
constexpr size_t FIELD_COMMAND_LENGTH = 4;
constexpr uint8_t CONTROL_BIT = 0x04;
constexpr uint8_t CHUNK_PREFIX_FIELD = 0x20;
constexpr size_t PACKETS_PER_CHUNK = 2;

CommandPacket FieldPacket(uint8_t code, uint16_t field) {
  CommandPacket packet = MakePacket(code, FIELD_COMMAND_LENGTH);
  PutLE16(packet.data() + 2, field);
  return packet;
}

CommandPacket ChunkPacket(const uint16_t* points, uint16_t count, size_t chunk) {
  CommandPacket packet = MakePacket(DDS_CHUNK, DDS_CHUNK_PACKET_SIZE);
  size_t first = chunk * DDS_CHUNK_POINTS;
  for (size_t j = 0; j < DDS_CHUNK_POINTS && first + j < count; ++j) {
    PutLE16(packet.data() + 2 + 2 * j, points[first + j]);
  }
  return packet;
}

}  // namespace

CommandPacket DdsOnOffPacket(bool on) {
  return MakePacket(on ? DDS_ON : DDS_OFF, SHORT_COMMAND_LENGTH);
}

CommandPacket DdsSyncOutPacket(bool on) {
  return MakePacket(on ? DDS_SYNC_OUT_ON : DDS_SYNC_OUT_OFF, SHORT_COMMAND_LENGTH);
}

CommandPacket DdsControlPacket(uint32_t value) {
  return FieldPacket(DDS_CONTROL, (value & 1) != 0 ? CONTROL_BIT : 0);
}

CommandPacket DdsFrequencyPacket(uint16_t divider) { return FieldPacket(DDS_FREQUENCY, divider); }

size_t DdsChunkCount(uint16_t count) {
  // 60 points give 60 / 30 + 1 = 3 chunks; the third would start at point 62, so it is all zeros.
  // 29 points give no chunks, only the end packet.
  size_t k = count / DDS_CHUNK_DIVISOR;
  return k >= 1 ? k + 1 : 0;
}

size_t DdsDownloadPacketCount(uint16_t count) {
  return PACKETS_PER_CHUNK * DdsChunkCount(count) + 1;
}

CommandPacket DdsDownloadPacket(const uint16_t* points, uint16_t count, size_t k) {
  // This test comes first because the end packet's index is even and would otherwise pass for a
  // prefix. Larger indexes also give the end packet.
  if (k >= PACKETS_PER_CHUNK * DdsChunkCount(count)) return FieldPacket(DDS_DOWNLOAD_END, count);
  if (k % PACKETS_PER_CHUNK == 0) return FieldPacket(DDS_CHUNK_PREFIX, CHUNK_PREFIX_FIELD);
  return ChunkPacket(points, count, k / PACKETS_PER_CHUNK);
}

}  // namespace kv
