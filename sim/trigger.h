// The trigger: the level (0x16, target 1), the trigger-mode fields (0x0C)
// and the search for the trigger sample on the source channel.
//
// Every trigger type is an edge trigger here: field C of the mode byte
// selects the falling edge, and the other fields are kept as they came.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/sample_memory.h"

namespace kvsim {

constexpr uint16_t TRIGGER_LEVEL_FULL = 1012;  // the level value of screen count 255

struct TriggerMode {
  bool output = false;     // byte 2 bit 7
  uint8_t condition = 0;   // field D, byte 2 bits 6..5
  uint8_t type = 0;        // byte 2 bits 4..3
  bool falling = false;    // field C, byte 2 bit 2
  uint8_t selector = 0;    // byte 3 bits 3..1
  bool flag = false;       // byte 3 bit 0
  uint32_t count = 0;      // 27 bits
  uint16_t value = 0;      // 10 bits
};

// Parses the 10-byte trigger-mode packet.
TriggerMode ParseTriggerMode(const uint8_t* packet);

// The screen count of a 12-bit trigger level value (1012 is count 255), rounded.
uint8_t TriggerCount(uint16_t level_value);

// The first sample at or after `from` where `channel` crosses `count`
// (rising: previous below, this one at or above; falling: mirrored). The
// search spans two periods of a periodic signal (2^20 samples of noise) and
// gives none when the level lies outside what the channel shows.
std::optional<int64_t> FindTrigger(const SampleMemory& memory, unsigned channel, uint8_t count,
                                   bool falling, int64_t from);

}  // namespace kvsim
