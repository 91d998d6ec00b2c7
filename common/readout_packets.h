// Packets of the sample data path, shared by the USB and LAN libraries.
#pragma once

#include <cstdint>

#include "common/command_packet.h"
#include "common/protocol_codes.h"

namespace kv {


// Read start, 8 bytes. The instrument takes the position before the first
// one it sends; bit 7 of byte 7 marks the field as a read start.
// | offset | width | field                     |
// |--------|-------|---------------------------|
// | 0      | 1     | 0x13                      |
// | 1      | 1     | 0x00                      |
// | 2      | 4     | start - 1, 32-bit LE      |
// | 6      | 1     | 0x00                      |
// | 7      | 1     | 0x80                      |
CommandPacket ReadStartPacket(uint32_t start);

// Read length, 8 bytes; the length counts two units per sample group.
// | offset | width | field                     |
// |--------|-------|---------------------------|
// | 0      | 1     | 0x1B                      |
// | 1      | 1     | 0x00                      |
// | 2      | 4     | length, 32-bit LE         |
// | 6      | 2     | 0x00 0x00                 |
CommandPacket ReadLengthPacket(uint32_t length);

// Sample read: {0x05, 0x00}; the instrument then streams sample groups.
CommandPacket ReadSamplesPacket();

// The trigger address in a reply to query 0x17: bytes 0 to 2, little-endian.
uint32_t TriggerAddressFromReply(const uint8_t* reply);

}  // namespace kv
