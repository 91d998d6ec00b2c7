// Sub-sample trigger phase and its InsertState record.
#include "softdll/trigger_phase.h"

#include <algorithm>
#include <cmath>

#include "KVSoftDll.h"
#include "base/le_bytes.h"
#include "softdll/filter_bank.h"

namespace kvsoft {
namespace {

// InsertState layout (private to this library):
//   offset  width  field
//   0       4      STATE_MARKER once a phase is stored, 0 before
//   4       4      phase in source samples, signed Q16.16, little-endian
//   8       8      unused, left as the caller filled them
constexpr uint32_t STATE_MARKER = 0x5049564B;  // "KVIP"
constexpr size_t STATE_MARKER_OFFSET = 0;
constexpr size_t STATE_PHASE_OFFSET = 4;
constexpr double PHASE_ONE = 65536.0;

constexpr int BISECTION_STEPS = 24;  // 2^-24 samples, finer than the stored phase

// True once `value` has passed the level in the asked direction.
bool Past(double value, TriggerRequest request) {
  return request.align == KV_TRIGGER_ALIGN_RISING ? value >= request.level : value <= request.level;
}

bool Crosses(uint16_t before, uint16_t after, TriggerRequest request) {
  return !Past(before, request) && Past(after, request);
}

// Where the sinc curve, the one the output shows, passes the level between
// samples k and k + 1 (which lie on either side of it).
double RefineCrossing(const uint16_t* src, uint32_t count, int64_t k, TriggerRequest request) {
  const SincWeights sinc;
  double before = static_cast<double>(k);
  double after = before + 1;
  for (int step = 0; step < BISECTION_STEPS; ++step) {
    const double middle = 0.5 * (before + after);
    (Past(SincValueAt(sinc, src, count, middle), request) ? after : before) = middle;
  }
  return 0.5 * (before + after);
}

// Stored with a fixed resolution so every channel uses exactly the same value.
int32_t QuantizePhase(double phase) { return static_cast<int32_t>(std::lround(phase * PHASE_ONE)); }

}  // namespace

TriggerRequest ReadTriggerRequest(const ReadControl& control) {
  return {control.Application[KV_APP_TRIGGER_ALIGN],
          kv::GetLE16(control.Application + KV_APP_TRIGGER_LEVEL)};
}

double MeasureTriggerPhase(const uint16_t* src, uint32_t count, uint64_t trigger,
                           TriggerRequest request) {
  if (request.align != KV_TRIGGER_ALIGN_RISING && request.align != KV_TRIGGER_ALIGN_FALLING)
    return 0;
  if (count < 2) return 0;
  const auto search = static_cast<int64_t>(TRIGGER_SEARCH_SAMPLES);
  const int64_t centre = static_cast<int64_t>(trigger);
  const int64_t first = std::max<int64_t>(0, centre - search);
  const int64_t last = std::min<int64_t>(int64_t{count} - 2, centre + search - 1);
  // The crossing nearest the trigger sample, first placed on the straight line
  // between its two samples.
  int64_t best_k = -1;
  double best_distance = TRIGGER_SEARCH_SAMPLES + 1;
  for (int64_t k = first; k <= last; ++k) {
    const uint16_t before = src[k];
    const uint16_t after = src[k + 1];
    if (!Crosses(before, after, request)) continue;
    const double rise_to_level = request.level - before;
    const double rise = after - before;
    const double distance = std::fabs(static_cast<double>(k - centre) + rise_to_level / rise);
    if (distance < best_distance) {
      best_k = k;
      best_distance = distance;
    }
  }
  if (best_k < 0) return 0;
  return RefineCrossing(src, count, best_k, request) - static_cast<double>(centre);
}

double SharedTriggerPhase(const uint16_t* src, const ReadControl& control, uint16_t channel,
                          uint64_t trigger, uint8_t* state) {
  if (state == nullptr) return 0;
  if (kv::GetLE32(state + STATE_MARKER_OFFSET) == STATE_MARKER) {
    return static_cast<int32_t>(kv::GetLE32(state + STATE_PHASE_OFFSET)) / PHASE_ONE;
  }
  const double measured =
      channel == control.TriggerSource
          ? MeasureTriggerPhase(src, control.ReadLength, trigger, ReadTriggerRequest(control))
          : 0.0;
  const int32_t stored = QuantizePhase(measured);
  kv::PutLE32(state + STATE_MARKER_OFFSET, STATE_MARKER);
  kv::PutLE32(state + STATE_PHASE_OFFSET, static_cast<uint32_t>(stored));
  return stored / PHASE_ONE;
}

}  // namespace kvsoft
