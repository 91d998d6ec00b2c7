// SampleRateTable: the sample-rate counter and clock bits of each time-base
// step, and the sample-rate command that carries them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/command_packet.h"
#include "common/protocol_codes.h"

namespace kv {

constexpr size_t SAMPLE_RATE_PACKET_LENGTH = 12;

// Time-base steps 0 to 37 have a row; rows 24 to 33 have a high-rate variant.
constexpr uint16_t SAMPLE_RATE_ROWS = 38;
constexpr uint16_t HIGH_RATE_FIRST = 24;
constexpr uint16_t HIGH_RATE_LAST = 33;

// Clock bits beyond the table: both A and B set.
constexpr uint8_t CLOCK_BITS_BEYOND_TABLE = 3;

struct SampleRate {
  int32_t counter;     // two's complement, sent as 32 bits
  uint8_t clock_bits;  // bit 0 clock bit A, bit 1 clock bit B
};

// The row for `time_base`; rows 24 to 33 take the high-rate counter when the
// low 16 bits of `high_rate` are nonzero. Past the table the counter is
// `high_rate` as a whole 32-bit value, with CLOCK_BITS_BEYOND_TABLE.
SampleRate LookupSampleRate(uint16_t time_base, uint32_t high_rate);

// | byte  | width | field                                  |
// |-------|-------|----------------------------------------|
// | 0     | 1     | 0x0E                                   |
// | 1     | 1     | 0                                      |
// | 2     | 1     | bit 0 clock bit A, bit 1 clock bit B   |
// | 3     | 1     | 0                                      |
// | 4..7  | 4     | counter, 32-bit LE                     |
// | 8..11 | 4     | 0                                      |
CommandPacket SampleRatePacket(const SampleRate& rate);

}  // namespace kv
