// Acquisition control: the two-byte control commands, roll mode, the
// hardware counter command, and the fields of the status and counter replies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/command_packet.h"
#include "common/protocol_codes.h"

namespace kv {

// Two-byte commands {code, 0x00}.
// Queries {code, 0x00}, answered with 512 bytes.

constexpr size_t ROLL_MODE_PACKET_LENGTH = 4;
constexpr size_t HARD_FC_PACKET_LENGTH = 4;

// Control values that reset the hardware counter, written in this order.
constexpr uint32_t HARD_FC_RESET_FIRST = 3;
constexpr uint32_t HARD_FC_RESET_SECOND = 1;

// | byte | width | field            |
// |------|-------|------------------|
// | 0    | 1     | 0x19             |
// | 1    | 1     | 0                |
// | 2    | 1     | 1 on, 0 off      |
// | 3    | 1     | 0                |
CommandPacket RollModePacket(bool on);

// | byte | width | field                  |
// |------|-------|------------------------|
// | 0    | 1     | 0x10                   |
// | 1    | 1     | 0                      |
// | 2    | 1     | control value, low byte |
// | 3    | 1     | 0                      |
CommandPacket HardFCPacket(uint32_t value);

// Status byte (byte 0 of the 0x06 reply):
// | bits | field                      |
// |------|----------------------------|
// | 2..0 | acquisition state, 0 to 7  |
// | 3    | pack state                 |
// | 4    | sample memory initialised  |
inline uint16_t AcquisitionState(uint8_t status) { return status & 7; }
inline uint16_t PackState(uint8_t status) { return (status >> 3) & 1; }
inline uint16_t SDRamInitialised(uint8_t status) { return (status >> 4) & 1; }

// The counter in bytes 0..3 (LE) of the 0x0A reply, doubled with 32-bit wrap.
uint32_t HardFCFromReply(const uint8_t* reply);

}  // namespace kv
