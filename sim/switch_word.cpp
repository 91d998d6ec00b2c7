#include "sim/switch_word.h"

#include <algorithm>
#include <bit>

#include "common/instrument_profile.h"

namespace kvsim {
namespace {

// Step mask bit p names switch word bit p - 2.
constexpr unsigned STEP_MASK_SHIFT = 2;

// Gain pair (higher bit first) to the step inside a decade: 01 -> 0, 10 -> 1, 00 -> 2.
constexpr unsigned GAIN_STEP[4] = {2, 0, 1, 2};
// Attenuator pair (higher bit first) to the decade: 00 -> 0, 01 -> 1, 11 -> 2.
constexpr unsigned ATTENUATOR_DECADE[4] = {0, 1, 1, 2};

struct TriggerSelect {
  unsigned bits;  // control word bits 15..13
  unsigned channel;
};
constexpr TriggerSelect TRIGGER_SELECTS[] = {{0b110, 0}, {0b000, 1}, {0b100, 2}, {0b010, 3}};

}  // namespace

void InputConfig::Apply(uint16_t step_mask, uint32_t control_word, uint16_t switch_word) {
  if (step_mask == 0) {
    held_switch_ = switch_word;
    control_ = control_word & 0xFFFFFF;
    return;
  }
  auto inverted = static_cast<uint16_t>(~step_mask);
  if (std::popcount(step_mask) == 1) {
    unsigned bit = static_cast<unsigned>(std::countr_zero(step_mask));
    if (bit >= STEP_MASK_SHIFT) held_switch_ |= static_cast<uint16_t>(1u << (bit - STEP_MASK_SHIFT));
  } else if (std::popcount(inverted) == 1) {
    unsigned bit = static_cast<unsigned>(std::countr_zero(inverted));
    if (bit >= STEP_MASK_SHIFT) held_switch_ &= static_cast<uint16_t>(~(1u << (bit - STEP_MASK_SHIFT)));
  }
}

unsigned InputConfig::VoltDivIndex(unsigned channel) const {
  unsigned gain = (control_ >> (6 - 2 * channel)) & 3;
  unsigned attenuator = (held_switch_ >> (12 - 3 * channel)) & 3;
  return std::min(ATTENUATOR_DECADE[attenuator] * 3 + GAIN_STEP[gain], VOLT_DIV_STEPS - 1);
}

unsigned InputConfig::SlotChannel(unsigned slot) const {
  unsigned code = (control_ >> (22 - 2 * slot)) & 3;
  // The higher bit of the pair is the channel's bit 0.
  return ((code >> 1) & 1) | ((code & 1) << 1);
}

std::optional<unsigned> InputConfig::TriggerChannel() const {
  unsigned bits = (control_ >> 13) & 7;
  for (const auto& select : TRIGGER_SELECTS) {
    if (select.bits == bits) return select.channel;
  }
  return std::nullopt;
}

double VoltsPerDivision(unsigned step) {
  return kv::VoltsPerDivision(kv::DefaultProfile(), static_cast<uint16_t>(std::min(step, VOLT_DIV_STEPS - 1)));
}

}  // namespace kvsim
