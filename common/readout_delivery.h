// Moves read samples into the application's arrays by the plans of
// triggered_readout.h and stream_readout.h, for both links. The KVSoftDll
// functions come in as arguments, so this code needs no link to the library
// and each device library passes the real ones (tests may pass their own). A null application array is
// skipped: an application may leave out arrays of channels it does not use.
#pragma once

#include <cstdint>

#include "KVSoftDll.h"
#include "common/sample_groups.h"
#include "common/stream_readout.h"
#include "common/triggered_readout.h"

namespace kv {

struct SoftCalls {
  decltype(&dsoSFChooseData) choose;
  decltype(&dsoSFProcessALTData) merge;
  decltype(&dsoSFInsert) insert;
};

// Fills the application arrays of a triggered record from the work arrays,
// whose wanted point lies `offset` past the read start: ReadLength samples per
// planned channel, copied or merged from the aligned positions.
void DeliverRecord(const ChannelPointers& work, uint32_t offset, const ChannelPointers& out,
                   const ReadControl& control, const ReadoutRules& rules, const SoftCalls& calls);

// Interpolates the channels of an interpolating readout from `work` (arrays
// of ReadLength + INSERT_SOURCE_EXTRA_BYTES / 2 samples) into `out`, in the
// order of PlanInsertOrder, all sharing one zero-filled InsertState.
void InsertRecord(const ChannelPointers& work, const ChannelPointers& out,
                  const ReadControl& control, uint32_t method, const SoftCalls& calls);

// First scan call: `plan.progress` samples from work position `plan.first`,
// reduced 4 to 1 at slow time bases.
void DeliverScanStart(const ScanStart& plan, const ChannelPointers& work,
                      const ChannelPointers& out, const SoftCalls& calls);

// Later scan call: the chunk in `scratch` (CHUNK_SAMPLES per channel).
void DeliverScanChunk(const ScanChunk& step, const ChannelPointers& scratch,
                      const ChannelPointers& out, const SoftCalls& calls);

// Later roll call: the chunk reduced to DECIMATED_CHUNK_SAMPLES at the start of the arrays.
void DeliverRollChunk(const ChannelPointers& scratch, const ChannelPointers& out,
                      const SoftCalls& calls);

// Later call of the accumulating roll: the window slides and the reduced
// chunk goes to its end (arrays of ROLL_WINDOW_SAMPLES).
void DeliverRollWindow(const RollStep& step, const ChannelPointers& scratch,
                       const ChannelPointers& out, const SoftCalls& calls);

}  // namespace kv
