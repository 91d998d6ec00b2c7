// Stepping the SwitchWord: the instrument switches one bit per configuration
// packet and reports the word it holds, so only bits that change are stepped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/command_packet.h"
#include "common/protocol_codes.h"

namespace kv {

constexpr size_t SWITCH_STEPS = 16;
constexpr uint32_t SWITCH_STEP_PAUSE_MS = 20;
// Bit 0 of a held word: the instrument holds a word that was applied before.
constexpr uint16_t HELD_WORD_VALID = 1;

// {0x15, 0x00}; bytes 0 and 1 of the answer, LE, are the held SwitchWord.
inline CommandPacket SwitchQueryPacket() { return QueryPacket(CMD_SWITCH_QUERY); }

// The step masks to send, in order.
struct SwitchSteps {
  std::array<uint16_t, SWITCH_STEPS> masks{};
  size_t count = 0;
};

// Step i (0 to 15) compares bit i + 1 of the wanted and the held word; it is
// sent when the held word is not valid or the bits differ. Its mask is
// 1 << (i + 3) to set the bit or the complement to clear it, cut to 16 bits,
// so steps 13 to 15 (wanted bit always 0) carry 0xFFFF.
SwitchSteps PlanSwitchSteps(uint16_t wanted, uint16_t held);

}  // namespace kv
