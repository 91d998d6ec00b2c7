/*
 * Plans a triggered readout: where the read starts, how much it moves, how each channel gets its
 * samples and in which order channels are interpolated. TriggeredReadWindow splits the wanted
 * point into an aligned start and an offset, and AlignedWorkPosition turns that offset into the
 * stream position of the first wanted sample. The delivery plan and the insert order are made
 * separately from the same ReadControl and treat the channel mask differently.
 */
#include "readout/triggered_readout.h"

#include <cmath>

namespace kv {
namespace {

constexpr double PERCENT = 0.01;
constexpr uint16_t ALTERNATE_MODE = 1;

bool ChannelOn(const ReadControl& control, uint32_t channel) {
  return (control.ChannelMask >> channel) & 1u;
}

bool IsChannel(uint16_t number) { return number < CHANNEL_COUNT; }

// A lone channel of a pair: merged from both converters at fast time bases,
// else copied from its own.
ChannelDelivery Lone(uint32_t channel, bool merge) {
  // Clearing the lowest bit gives the first stream of the pair: channel 3 gives 2, so its merge
  // reads streams 2 and 3.
  uint32_t pair = channel & ~1u;
  return merge ? ChannelDelivery{Delivery::MERGE, static_cast<uint8_t>(pair)}
               : ChannelDelivery{Delivery::COPY, static_cast<uint8_t>(channel)};
}

ChannelDelivery Copy(uint32_t channel) {
  return {Delivery::COPY, static_cast<uint8_t>(channel)};
}

}  // namespace

ReadWindow TriggeredReadWindow(uint32_t trigger, uint32_t length, uint16_t position,
                               bool wrap_start) {
  double before = static_cast<double>(length * position) * PERCENT;
  int64_t point;
  if (!wrap_start || trigger >= static_cast<uint32_t>(before)) {
    point = static_cast<int64_t>(static_cast<double>(trigger) - before);
  } else {
    // Back across position 0 into the top of the memory; a distance beyond
    // the whole memory keeps only its remainder.
    double back = before - trigger;
    if (back > SAMPLE_MEMORY_SIZE) back = std::fmod(back, SAMPLE_MEMORY_SIZE);
    // With the trigger at 200 and 500 samples wanted before it, the point lies 300 below the top
    // of the memory.
    point = static_cast<int64_t>(SAMPLE_MEMORY_SIZE - back);
  }
  // Without wrapping the point may be negative and keeps its 32-bit pattern: -100 becomes
  // 0xFFFFFF9C, which splits into start 0xFFFFFE00 and offset 412.
  uint32_t bits = static_cast<uint32_t>(point);
  uint32_t offset = bits & (READ_START_ALIGNMENT - 1);
  return {bits - offset, offset};
}

std::optional<TriggeredReadSize> PlanTriggeredRead(uint32_t length) {
  uint64_t groups = static_cast<uint64_t>(length) + TRIGGERED_EXTRA_SAMPLES;
  uint64_t bytes = groups * SAMPLE_GROUP_BYTES;
  // The sum is 64-bit so that a huge length cannot wrap past this check. The read length is half
  // the byte count, so it fits as well.
  if (bytes > UINT32_MAX) return std::nullopt;
  return TriggeredReadSize{static_cast<uint32_t>(groups * 2), static_cast<uint32_t>(bytes),
                           static_cast<size_t>(groups)};
}

size_t AlignedWorkPosition(uint32_t channel, uint32_t offset, const ReadoutRules& rules) {
  bool earlier = rules.second_pair_earlier && channel >= 2;
  // With offset 100 the wanted samples begin at 612, or at 611 for channels 2 and 3 when the rule
  // applies.
  return static_cast<size_t>(offset) + LEAD_IN_SAMPLES - (earlier ? 1 : 0);
}

DeliveryPlan PlanDelivery(const ReadControl& control, const ReadoutRules& rules) {
  DeliveryPlan plan{};
  bool merge = control.TimeBaseIndex <= LAST_MERGED_TIME_BASE;
  if (rules.raw_all_channels && control.RawAllChannels != 0) {
    for (uint32_t channel = 0; channel < CHANNEL_COUNT; ++channel) plan[channel] = Copy(channel);
    return plan;
  }
  if (control.AltMode == ALTERNATE_MODE) {
    // The channel mask is not consulted here, and a source that is no channel leaves the plan
    // without any delivery.
    if (IsChannel(control.TriggerSource)) {
      plan[control.TriggerSource] = Lone(control.TriggerSource, merge);
    }
    return plan;
  }
  for (uint32_t first = 0; first < CHANNEL_COUNT; first += 2) {
    bool first_on = ChannelOn(control, first);
    if (first_on && ChannelOn(control, first + 1)) {
      plan[first] = Copy(first);
      plan[first + 1] = Copy(first + 1);
    } else if (first_on) {
      plan[first] = Lone(first, merge);
    } else {
      // Also reached when both channels of the pair are off. Mask 0b0001 at a fast time base plans
      // a merge for channel 0 and one for channel 3; delivery still depends on the application
      // passing an array.
      plan[first + 1] = Lone(first + 1, merge);
    }
  }
  return plan;
}

ChannelOrder PlanInsertOrder(const ReadControl& control) {
  ChannelOrder order;
  auto add = [&order](uint32_t channel) {
    order.channels[order.count++] = static_cast<uint8_t>(channel);
  };
  uint16_t source = control.TriggerSource;
  if (control.AltMode == ALTERNATE_MODE) {
    if (IsChannel(source) && ChannelOn(control, source)) add(source);
    return order;
  }
  // The trigger source comes first even when its mask bit is clear, and the loop leaves it out so
  // that it is not interpolated twice. Source 2 with mask 0b1011 gives the order 2, 0, 1, 3.
  if (IsChannel(source)) add(source);
  for (uint32_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
    if (channel != source && ChannelOn(control, channel)) add(channel);
  }
  return order;
}

}  // namespace kv
