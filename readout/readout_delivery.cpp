/*
 * Turns the raw sample streams of a read into what the application receives, by direct placement,
 * peak reduction, a merge of two streams or interpolation. A triggered record takes three steps in
 * a fixed order: PrepareRecord fills the plan and the work arrays, RecordSinks aims the read at
 * them, and FinishRecord needs the same offset and sinks once the read is over. The scan and roll
 * functions keep nothing between calls; every position they use comes from the step passed in or
 * from constants.
 */
#include "readout/readout_delivery.h"

#include <algorithm>

namespace kv {
namespace {

// The last argument of a merge is reserved and always 0.
constexpr uint32_t MERGE_RESERVED = 0;

void Reduce(const uint16_t* source, uint32_t source_count, uint16_t* dest, uint32_t dest_count,
            const SoftCalls& calls) {
  // A last slow scan chunk with nothing remaining arrives here with a dest_count of 0, and the
  // library is then not called.
  if (dest_count == 0) return;
  calls.choose(source, source_count, CHOOSE_PEAKS, dest, dest_count);
}

}  // namespace

bool PrepareRecord(const ReadControl& control, const ReadoutRules& rules,
                   TriggeredRecord* record) {
  auto size = PlanTriggeredRead(control.ReadLength);
  if (!size) return false;
  record->plan = PlanDelivery(control, rules);
  record->rules = rules;
  record->length = control.ReadLength;
  record->position = control.TriggerPosition;
  record->size = *size;
  uint32_t merged = 0;
  for (const ChannelDelivery& delivery : record->plan) {
    // A merge reads streams source and source + 1, so both bits are set: source 2 gives 0b1100.
    // Streams that no merge reads get no work array and keep a null pointer.
    if (delivery.kind == Delivery::MERGE) merged |= 0b11u << delivery.source;
  }
  // The arrays may hold leftover heap contents, since FinishRecord clears whatever the read leaves
  // unfilled. With no merge planned the mask is 0 and this succeeds without holding any memory.
  return TakeChannelArrays(size->work_samples, false, &record->work, merged);
}

StreamSinks RecordSinks(const TriggeredRecord& record, uint32_t offset,
                        const ChannelPointers& out) {
  StreamSinks sinks = WholeArrays(record.work.pointers, record.size.work_samples);
  for (uint32_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
    if (record.plan[channel].kind == Delivery::COPY && out[channel] != nullptr) {
      // Replacing the whole-array sink costs no merge its input: PlanDelivery does not plan a copy
      // in a pair whose streams a merge reads.
      sinks[channel] = {out[channel], AlignedWorkPosition(channel, offset, record.rules),
                        record.length};
    }
  }
  return sinks;
}

void FinishRecord(const TriggeredRecord& record, uint32_t offset, const StreamSinks& sinks,
                  size_t filled, const ChannelPointers& out, const SoftCalls& calls) {
  // Must precede the merges, which would otherwise read uninitialised work memory after a short
  // read.
  ClearUnfilled(sinks, filled);
  auto aligned = [&](uint32_t stream) {
    return record.work.pointers[stream] + AlignedWorkPosition(stream, offset, record.rules);
  };
  for (uint32_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
    const ChannelDelivery& delivery = record.plan[channel];
    if (delivery.kind != Delivery::MERGE || out[channel] == nullptr) continue;
    // Both streams belong to the same pair, so AlignedWorkPosition shifts them equally and they
    // stay in step.
    calls.merge(out[channel], aligned(delivery.source), aligned(delivery.source + 1u),
                record.length, record.position, MERGE_RESERVED);
  }
}

void InsertRecord(const ChannelPointers& work, const ChannelPointers& out,
                  const ReadControl& control, uint32_t method, const SoftCalls& calls) {
  uint8_t state[KV_INSERT_STATE_SIZE] = {};
  ChannelOrder order = PlanInsertOrder(control);
  for (uint32_t i = 0; i < order.count; ++i) {
    uint8_t channel = order.channels[i];
    // A skipped channel makes no insert call, so it leaves the shared state as the previous
    // channel left it.
    if (out[channel] == nullptr) continue;
    calls.insert(work[channel], out[channel], &control, method, channel, state);
  }
}

void DeliverScanStart(const ScanStart& plan, const ChannelPointers& work,
                      const ChannelPointers& out, const SoftCalls& calls) {
  for (uint32_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
    if (out[channel] == nullptr) continue;
    const uint16_t* source = work[channel] + plan.first;
    if (plan.decimate) {
      Reduce(source, plan.available, out[channel], plan.progress, calls);
    } else {
      // The plan caps progress at the samples available after `first`, so the copy stays inside
      // what was read.
      std::copy_n(source, plan.progress, out[channel]);
    }
  }
}

void DeliverScanChunk(const ScanChunk& step, const ChannelPointers& scratch,
                      const ChannelPointers& out, const SoftCalls& calls) {
  for (uint32_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
    if (out[channel] == nullptr) continue;
    uint16_t* dest = out[channel] + step.dest_offset;
    if (step.decimate) {
      Reduce(scratch[channel], step.source_count, dest, step.dest_count, calls);
    } else {
      std::copy_n(scratch[channel], step.dest_count, dest);
    }
  }
}

void DeliverRollChunk(const ChannelPointers& scratch, const ChannelPointers& out,
                      const SoftCalls& calls) {
  for (uint32_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
    if (out[channel] == nullptr) continue;
    Reduce(scratch[channel], CHUNK_SAMPLES, out[channel], DECIMATED_CHUNK_SAMPLES, calls);
  }
}

void DeliverRollWindow(const RollStep& step, const ChannelPointers& scratch,
                       const ChannelPointers& out, const SoftCalls& calls) {
  for (uint32_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
    uint16_t* window = out[channel];
    if (window == nullptr) continue;
    // The reduced samples wait here because their place at the end of a full window still holds
    // samples that have to slide left first.
    uint16_t fresh[DECIMATED_CHUNK_SAMPLES];
    Reduce(scratch[channel], CHUNK_SAMPLES, fresh, DECIMATED_CHUNK_SAMPLES, calls);
    if (step.shift > 0) {
      // The ranges overlap, which a forward copy allows because the destination begins before the
      // source. A shift of 32 moves position 32 to 0 and frees the last 32 positions; a shift of
      // the whole window copies nothing.
      std::copy(window + step.shift, window + ROLL_WINDOW_SAMPLES, window);
    }
    std::copy_n(fresh, DECIMATED_CHUNK_SAMPLES, window + step.dest_offset);
  }
}

}  // namespace kv
