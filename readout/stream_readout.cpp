/*
 * Works out by arithmetic alone what one scan or roll call reads, where its samples go and which
 * progress results. The progress planned by one call comes back through ReadProgress as the input
 * of the next. At slow time bases raw and delivered counts differ by a factor of 4, and progress
 * counts delivered samples.
 */
#include "readout/stream_readout.h"

#include <algorithm>

namespace kv {
namespace {

constexpr double FAST_SHARE = 0.01;
// Four times the fast share, since a slow scan spends 4 raw samples on each delivered one. Length
// 1000 at position 50 lies 500 raw samples back when fast and 2000 when slow.
constexpr double SLOW_SHARE = 0.04;

bool IsSlow(const ReadControl& control) {
  return IsSlowTimeBase(control.TimeBaseIndex);
}

// Progress beyond the length gives 0 instead of wrapping around.
uint32_t Remaining(uint32_t done, uint32_t length) { return done < length ? length - done : 0; }

}  // namespace

uint32_t RollArmStart(uint32_t trigger) { return trigger & ~(READ_START_ALIGNMENT - 1); }

ScanStart PlanScanStart(uint32_t trigger, const ReadControl& control) {
  bool slow = IsSlow(control);
  uint32_t length = control.ReadLength;
  double share = slow ? SLOW_SHARE : FAST_SHARE;
  auto pre = static_cast<uint32_t>(static_cast<double>(length * control.TriggerPosition) * share);
  uint32_t point = trigger - pre;  // no wrap: may run below 0 as a 32-bit pattern
  uint32_t offset = point & (READ_START_ALIGNMENT - 1);
  uint32_t groups = std::max(READ_START_ALIGNMENT,
                             (pre + TRIGGERED_EXTRA_SAMPLES) & ~(READ_START_ALIGNMENT - 1));
  // The aligned start and the lead-in both come before the wanted point: point 5000 has offset
  // 392, so the read starts at 4608 and `first` is 904.
  uint32_t first = offset + LEAD_IN_SAMPLES;
  uint32_t available = groups > first ? groups - first : 0;
  uint32_t delivered = slow ? available / RAW_PER_SLOW_SAMPLE : available;
  return {point - offset, groups, first, available, slow, std::min(delivered, length)};
}

ScanChunk PlanScanChunk(const ReadControl& control, bool accumulate) {
  uint32_t done = control.ReadProgress;
  uint32_t length = control.ReadLength;
  uint32_t dest_offset = accumulate ? done : 0;
  if (!IsSlow(control)) {
    uint32_t count = std::min(CHUNK_SAMPLES, Remaining(done, length));
    // A short last chunk ends exactly at the length: with 900 of 1000 done, 100 samples are
    // delivered and progress becomes 1000.
    return {count, dest_offset, count, false, Remaining(done, length) >= CHUNK_SAMPLES
                                                  ? done + CHUNK_SAMPLES
                                                  : length};
  }
  if (Remaining(done, length) > DECIMATED_CHUNK_SAMPLES) {
    return {CHUNK_SAMPLES, dest_offset, DECIMATED_CHUNK_SAMPLES, true,
            done + DECIMATED_CHUNK_SAMPLES};
  }
  // The last chunk keeps 4 raw samples per delivered one, like every other.
  uint32_t count = Remaining(done, length);
  return {count * RAW_PER_SLOW_SAMPLE, dest_offset, count, true, length};
}

RollStep PlanRollWindow(uint32_t progress) {
  uint64_t filled = progress == ROLL_ARMED_PROGRESS ? 0 : progress;
  uint64_t end = filled + DECIMATED_CHUNK_SAMPLES;
  if (end <= ROLL_WINDOW_SAMPLES) {
    return {0, static_cast<uint32_t>(filled), static_cast<uint32_t>(end)};
  }
  // From progress 10240 the end would be 10272, so the window slides by 32 and the new samples go
  // to 10208. The cap keeps a larger progress from sliding by more than the window holds.
  uint64_t shift = std::min<uint64_t>(end - ROLL_WINDOW_SAMPLES, ROLL_WINDOW_SAMPLES);
  return {static_cast<uint32_t>(shift), ROLL_WINDOW_SAMPLES - DECIMATED_CHUNK_SAMPLES,
          ROLL_WINDOW_SAMPLES};
}

}  // namespace kv
