// Progress bookkeeping of scan and roll readouts, shared by the USB and LAN
// libraries. A sequence lives only in the application's ReadProgress; these
// pure functions say what one call reads, where its samples go and what
// ReadProgress becomes.
#pragma once

#include "common/instrument.h"

#include <cstdint>

#include "readout/triggered_readout.h"
#include "kv_records.h"

namespace kv {

// From this time-base step on a scan takes 4 raw samples per delivered one.
constexpr uint32_t RAW_PER_SLOW_SAMPLE = 4;
// Every call after the first reads one chunk of 128 sample groups.
constexpr uint32_t CHUNK_SAMPLES = 128;
constexpr uint32_t CHUNK_BYTES = CHUNK_SAMPLES * SAMPLE_GROUP_BYTES;
constexpr uint32_t CHUNK_READ_LENGTH = CHUNK_SAMPLES * 2;
constexpr uint32_t DECIMATED_CHUNK_SAMPLES = CHUNK_SAMPLES / RAW_PER_SLOW_SAMPLE;
// A roll is armed with 1024 sample groups that its first call reads and drops.
constexpr uint32_t ROLL_ARM_READ_LENGTH = 2048;
constexpr uint32_t ROLL_DISCARD_SAMPLES = 1024;
constexpr uint32_t ROLL_DISCARD_BYTES = ROLL_DISCARD_SAMPLES * SAMPLE_GROUP_BYTES;
// ReadProgress after the discard read of a roll.
constexpr uint32_t ROLL_ARMED_PROGRESS = 1;
// Samples per channel the accumulating roll keeps.
constexpr uint32_t ROLL_WINDOW_SAMPLES = 10240;
// Method of dsoSFChooseData that keeps peaks when it reduces samples.
constexpr uint32_t CHOOSE_PEAKS = 8;

// The read start of an armed roll: the trigger address down to a multiple of 512.
uint32_t RollArmStart(uint32_t trigger);

// First call of a scan (ReadProgress 0).
struct ScanStart {
  uint32_t start;        // read start, multiple of 512, 32-bit without wrap
  uint32_t read_groups;  // L: groups read (read length 2L, 4L bytes)
  uint32_t first;        // work position of the first delivered sample (offset + 512)
  uint32_t available;    // M: groups from `first` to the end of the read
  bool decimate;         // slow time base: M raw samples become `progress` samples
  uint32_t progress;     // samples delivered, ReadProgress afterwards
};
ScanStart PlanScanStart(uint32_t trigger, const ReadControl& control);

// A later scan call: one chunk of CHUNK_SAMPLES raw samples delivered.
struct ScanChunk {
  uint32_t source_count;  // chunk samples used (all of them, or 4 per sample when decimating)
  uint32_t dest_offset;   // first array position written
  uint32_t dest_count;    // samples written per channel
  bool decimate;
  uint32_t progress;      // ReadProgress afterwards
};
// `accumulate`: the record builds up in the application's arrays (SD
// variant); otherwise each chunk lands at the start of the arrays.
ScanChunk PlanScanChunk(const ReadControl& control, bool accumulate);

// A later call of the accumulating roll: the window slides left by `shift`
// positions, then DECIMATED_CHUNK_SAMPLES new samples go to `dest_offset`.
struct RollStep {
  uint32_t shift;
  uint32_t dest_offset;
  uint32_t progress;
};
RollStep PlanRollWindow(uint32_t progress);

}  // namespace kv
