// Whether a triggered record shows its trigger: the source channel passes
// the trigger level in the trigger's direction at the trigger index. A read
// that began at another place than the trigger address says shows some
// other part of the signal there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvlayer {

// The trigger a record was taken with: the level as a code of the source
// channel's scale (0..255) and the direction.
struct TriggerCondition {
  uint16_t level = 128;
  bool falling = false;
};

// True when `codes` (`count` codes of the trigger source) cross `trigger`
// between the samples before and at `index`, allowing one code of level for
// the instrument's level steps; at index 0 (or `count`) the one sample in
// the record lies on its side of the level. False when they do not, or when
// `index` is beyond `count`.
bool ShowsTrigger(const uint16_t* codes, size_t count, size_t index, const TriggerCondition& trigger);

}  // namespace kvlayer
