// Sub-sample trigger phase of a readout, measured on the trigger-source
// channel and shared with the other channels through InsertState.
#pragma once

#include <cstdint>

#include "kv_records.h"

namespace kvsoft {

// How far from its nominal sample the level crossing of the trigger is sought.
constexpr double TRIGGER_SEARCH_SAMPLES = 4.0;

struct TriggerRequest {
  uint8_t align;   // KV_TRIGGER_ALIGN_*
  uint16_t level;  // sample units
};

// The alignment request carried in the record's application bytes.
TriggerRequest ReadTriggerRequest(const ReadControl& control);

// Time of the level crossing with the asked slope nearest to source position
// `trigger`, relative to it, looking at most TRIGGER_SEARCH_SAMPLES away;
// 0 when alignment is off or no crossing is found.
double MeasureTriggerPhase(const uint16_t* src, uint32_t count, uint64_t trigger,
                           TriggerRequest request);

// The phase every channel of the readout uses: the one in `state` when it
// holds one, else measured (trigger-source channel) or 0 (any other), stored.
// A null state gives 0.
double SharedTriggerPhase(const uint16_t* src, const ReadControl& control, uint16_t channel,
                          uint64_t trigger, uint8_t* state);

}  // namespace kvsoft
