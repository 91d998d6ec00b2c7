#include "libkvscope/trigger_check.h"

namespace kvlayer {
namespace {

// The level travels as code * 1012 / 255 truncated, and the instrument
// compares samples with that value in its own steps: one code either way.
// The readout puts the sample the instrument triggered on exactly at the
// trigger index (its read start is the trigger address less the truncated
// share before it, the index that share rounded up), so no place tolerance.
constexpr int LEVEL_TOLERANCE = 1;

bool BeforeSide(int code, const TriggerCondition& t) {
  return t.falling ? code >= t.level - LEVEL_TOLERANCE : code <= t.level + LEVEL_TOLERANCE;
}

bool AfterSide(int code, const TriggerCondition& t) {
  return t.falling ? code <= t.level + LEVEL_TOLERANCE : code >= t.level - LEVEL_TOLERANCE;
}

}  // namespace

bool ShowsTrigger(const uint16_t* codes, size_t count, size_t index, const TriggerCondition& trigger) {
  if (count == 0 || index > count) return false;
  // At 0 % or 100 % one side of the crossing lies outside the record.
  if (index == 0) return AfterSide(codes[0], trigger);
  if (index == count) return BeforeSide(codes[count - 1], trigger);
  int before = codes[index - 1];
  int at = codes[index];
  bool moves = trigger.falling ? at < before : at > before;
  return moves && BeforeSide(before, trigger) && AfterSide(at, trigger);
}

}  // namespace kvlayer
