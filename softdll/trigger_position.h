// Where the trigger lies in a record of a readout.
#pragma once

#include <algorithm>
#include <cstdint>

namespace kvsoft {

constexpr uint64_t MAX_TRIGGER_PERCENT = 100;

// Record position floor(count * P / 100) of the trigger, P = TriggerPosition
// (values above 100 count as 100, so the result is at most count).
inline uint64_t TriggerSample(uint32_t count, uint16_t trigger_position) {
  return uint64_t{count} * std::min<uint64_t>(trigger_position, MAX_TRIGGER_PERCENT) / 100;
}

}  // namespace kvsoft
