// Sample bytes that encode their position, for readout tests: every byte
// depends on its sample-memory position and channel, so a sample taken from
// a neighbouring position, one a lead-in (512) or 256 away, or from another
// channel shows as a wrong value.
#pragma once

#include <cstdint>
#include <vector>

namespace kvtest {

constexpr uint32_t MEMORY_POSITIONS = 1u << 24;

// The byte of channel `channel` (0..3) at sample-memory position `position`
// (taken modulo the 24-bit memory).
inline uint8_t SampleByte(uint32_t position, uint32_t channel) {
  uint32_t x = ((position % MEMORY_POSITIONS) << 2 | channel) * 2654435761u;
  return static_cast<uint8_t>(x >> 24);
}

// Channel `channel`'s samples at positions first, first + 1, ... as 16-bit values.
inline std::vector<uint16_t> Samples(uint32_t first, uint32_t count, uint32_t channel) {
  std::vector<uint16_t> samples(count);
  for (uint32_t k = 0; k < count; ++k) samples[k] = SampleByte(first + k, channel);
  return samples;
}

// `groups` sample groups from position `first` on, as they travel.
inline std::vector<uint8_t> SampleGroups(uint32_t first, uint32_t groups) {
  std::vector<uint8_t> bytes(groups * 4);
  for (uint32_t g = 0; g < groups; ++g) {
    for (uint32_t c = 0; c < 4; ++c) bytes[g * 4 + c] = SampleByte(first + g, c);
  }
  return bytes;
}

}  // namespace kvtest
