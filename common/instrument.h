// Facts of the instrument every layout shares.
#pragma once

#include <cstdint>

namespace kv {

constexpr uint32_t CHANNEL_COUNT = 4;

// Time-base steps from here on are the slow range: trigger lengths count
// four raw samples per sample, scans reduce four raw samples to one.
constexpr uint16_t FIRST_SLOW_TIME_BASE = 24;
inline bool IsSlowTimeBase(uint16_t time_base) { return time_base >= FIRST_SLOW_TIME_BASE; }

}  // namespace kv
