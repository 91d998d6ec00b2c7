// SwitchWord stepping decision.
#include "common/switch_steps.h"

namespace kv {

SwitchSteps PlanSwitchSteps(uint16_t wanted, uint16_t held) {
  SwitchSteps steps;
  bool held_valid = (held & HELD_WORD_VALID) != 0;
  for (unsigned i = 0; i < SWITCH_STEPS; ++i) {
    bool want = ((wanted >> (i + 1)) & 1) != 0;
    bool have = ((held >> (i + 1)) & 1) != 0;
    if (held_valid && want == have) continue;
    uint32_t mask = 1u << (i + 3);
    steps.masks[steps.count++] = static_cast<uint16_t>(want ? mask : ~mask);
  }
  return steps;
}

}  // namespace kv
