#include "common/readout_delivery.h"

#include <algorithm>

namespace kv {
namespace {

// The last argument of a merge is reserved and always 0.
constexpr uint32_t MERGE_RESERVED = 0;

void Reduce(const uint16_t* source, uint32_t source_count, uint16_t* dest, uint32_t dest_count,
            const SoftCalls& calls) {
  if (dest_count == 0) return;
  calls.choose(source, source_count, CHOOSE_PEAKS, dest, dest_count);
}

}  // namespace

void DeliverRecord(const ChannelPointers& work, uint32_t offset, const ChannelPointers& out,
                   const ReadControl& control, const ReadoutRules& rules, const SoftCalls& calls) {
  std::array<const uint16_t*, CHANNEL_COUNT> aligned;
  for (uint32_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
    aligned[channel] = work[channel] + AlignedWorkPosition(channel, offset, rules);
  }
  uint32_t count = control.ReadLength;
  DeliveryPlan plan = PlanDelivery(control, rules);
  for (uint32_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
    const ChannelDelivery& delivery = plan[channel];
    if (delivery.kind == Delivery::NONE || out[channel] == nullptr) continue;
    const uint16_t* source = aligned[delivery.source];
    if (delivery.kind == Delivery::COPY) {
      std::copy_n(source, count, out[channel]);
    } else {
      calls.merge(out[channel], source, aligned[delivery.source + 1], count,
                  control.TriggerPosition, MERGE_RESERVED);
    }
  }
}

void InsertRecord(const ChannelPointers& work, const ChannelPointers& out,
                  const ReadControl& control, uint32_t method, const SoftCalls& calls) {
  uint8_t state[KV_INSERT_STATE_SIZE] = {};
  ChannelOrder order = PlanInsertOrder(control);
  for (uint32_t i = 0; i < order.count; ++i) {
    uint8_t channel = order.channels[i];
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
    uint16_t fresh[DECIMATED_CHUNK_SAMPLES];
    Reduce(scratch[channel], CHUNK_SAMPLES, fresh, DECIMATED_CHUNK_SAMPLES, calls);
    if (step.shift > 0) {
      std::copy(window + step.shift, window + ROLL_WINDOW_SAMPLES, window);
    }
    std::copy_n(fresh, DECIMATED_CHUNK_SAMPLES, window + step.dest_offset);
  }
}

}  // namespace kv
