// Moves read samples into the application's arrays by the plans of
// triggered_readout.h and stream_readout.h, for both links. The KVSoftDll
// functions come in as arguments, so this code needs no link to the library:
// each device library passes the real ones, tests may pass their own. A null
// application array is skipped: an application may leave out the arrays of
// channels it does not use.
#pragma once

#include <cstdint>

#include "KVSoftDll.h"
#include "readout/sample_groups.h"
#include "readout/stream_readout.h"
#include "readout/triggered_readout.h"

namespace kv {

struct SoftCalls {
  decltype(&dsoSFChooseData) choose;
  decltype(&dsoSFProcessALTData) merge;
  decltype(&dsoSFInsert) insert;
};

// The calls into KVSoftDll itself, which both device libraries hand their samples to.
inline constexpr SoftCalls KVSOFT_CALLS{
    .choose = dsoSFChooseData, .merge = dsoSFProcessALTData, .insert = dsoSFInsert};

// A triggered record on its way from the read into the application's
// arrays. A copied channel's stream goes straight into the application's
// array; a stream that a merge reads goes into a work array first.
struct TriggeredRecord {
  DeliveryPlan plan{};
  ReadoutRules rules{};
  uint32_t length = 0;    // N, samples per channel
  uint16_t position = 0;  // TriggerPosition, for the merges
  TriggeredReadSize size{};
  ChannelArrays work;     // the streams a merge reads
};

// Plans the record of `control` and takes its work arrays. False when the
// read cannot be expressed (see PlanTriggeredRead) or the arrays cannot be had.
bool PrepareRecord(const ReadControl& control, const ReadoutRules& rules,
                   TriggeredRecord* record);

// Where each stream of the read goes once the wanted point is known to lie
// `offset` past the read start: N samples from the aligned position on into
// a copied channel's array, the whole stream into a merged one's work array.
StreamSinks RecordSinks(const TriggeredRecord& record, uint32_t offset,
                        const ChannelPointers& out);

// After a read that delivered `filled` groups: zeroes what it did not fill,
// then merges each merged channel from its pair's aligned work arrays.
void FinishRecord(const TriggeredRecord& record, uint32_t offset, const StreamSinks& sinks,
                  size_t filled, const ChannelPointers& out, const SoftCalls& calls);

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

// Later roll call: the chunk reduced to DECIMATED_CHUNK_SAMPLES samples at
// the start of the arrays.
void DeliverRollChunk(const ChannelPointers& scratch, const ChannelPointers& out,
                      const SoftCalls& calls);

// Later call of the accumulating roll: the window slides and the reduced
// chunk goes to its end (arrays of ROLL_WINDOW_SAMPLES).
void DeliverRollWindow(const RollStep& step, const ChannelPointers& scratch,
                       const ChannelPointers& out, const SoftCalls& calls);

}  // namespace kv
