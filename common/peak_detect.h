// Peak detection: PeakCounterTable and the peak-detect command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/command_packet.h"
#include "common/protocol_codes.h"

namespace kv {

constexpr size_t PEAK_DETECT_PACKET_LENGTH = 10;

// Time-base steps 0 to 34 have a counter; 24 to 34 have a high-rate variant.
constexpr uint16_t PEAK_COUNTER_ROWS = 35;
constexpr uint16_t PEAK_HIGH_RATE_FIRST = 24;

// Entry for `time_base`: 0x10000000 - N, a 28-bit count of N samples per peak
// window. Rows 24 to 34 take the high-rate entry when `high_rate` is nonzero.
// Nothing past the table.
std::optional<uint32_t> PeakCounter(uint16_t time_base, uint16_t high_rate);

// | byte | width | field                     |
// |------|-------|---------------------------|
// | 0    | 1     | 0x1A                      |
// | 1    | 1     | 0                         |
// | 2..5 | 4     | counter, LE               |
// | 6    | 1     | 1 enable, 0 disable       |
// | 7..9 | 3     | 0                         |
CommandPacket PeakDetectPacket(uint32_t counter, bool enable);

}  // namespace kv
