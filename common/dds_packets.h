// The DDS generator's commands. The same bytes go out as bulk writes on USB
// and as datagrams on LAN.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/command_packet.h"
#include "common/protocol_codes.h"

namespace kv {


constexpr size_t DDS_CHUNK_PACKET_SIZE = 64;
constexpr size_t DDS_CHUNK_POINTS = 31;
// The chunk count divides by 30, not 31: K = n / 30 gives K + 1 chunks, and
// none below 30 points.
constexpr size_t DDS_CHUNK_DIVISOR = 30;

// | offset | width | field                     |
// |--------|-------|---------------------------|
// | 0      | 1     | 0x30 on, 0x31 off         |
// | 1      | 1     | 0                         |
CommandPacket DdsOnOffPacket(bool on);

// | 0 | 1 | 0x39 flag set, 0x3A flag clear | 1 | 1 | 0 |
CommandPacket DdsSyncOutPacket(bool on);

// | offset | width | field                              |
// |--------|-------|------------------------------------|
// | 0      | 1     | 0x33                               |
// | 1      | 1     | 0                                  |
// | 2      | 1     | bit 0 of `value` moved to bit 2    |
// | 3      | 1     | 0                                  |
CommandPacket DdsControlPacket(uint32_t value);

// | offset | width | field                  |
// |--------|-------|------------------------|
// | 0      | 1     | 0x34                   |
// | 1      | 1     | 0                      |
// | 2      | 2     | divider, low byte first |
CommandPacket DdsFrequencyPacket(uint16_t divider);

// Chunks of a download of `count` points.
size_t DdsChunkCount(uint16_t count);

// Packets of a download in sending order: per chunk a prefix and the chunk,
// then the end packet; DdsDownloadPacketCount(count) of them.
size_t DdsDownloadPacketCount(uint16_t count);

// Packet `k` of the download of `points` (`count` values; read only up to
// point count - 1):
// prefix (even k below 2 * chunks):
// | 0 | 1 | 0x37 | 1 | 1 | 0 | 2 | 1 | 0x20 | 3 | 1 | 0 |
// chunk c = k / 2 (odd k), 64 bytes:
// | offset | width | field                                                |
// |--------|-------|------------------------------------------------------|
// | 0      | 1     | 0x36                                                 |
// | 1      | 1     | 0                                                    |
// | 2 + 2j | 2     | point 31c + j, low byte first, while it is below count |
// |        |       | zero after the last point                           |
// end (last k):
// | 0 | 1 | 0x35 | 1 | 1 | 0 | 2 | 2 | count, low byte first |
CommandPacket DdsDownloadPacket(const uint16_t* points, uint16_t count, size_t k);

}  // namespace kv
