#include "readout/sample_groups.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>

namespace kv {

StreamSinks WholeArrays(const ChannelPointers& arrays, size_t samples) {
  StreamSinks sinks;
  for (uint32_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
    sinks[channel] = {arrays[channel], 0, samples};
  }
  return sinks;
}

void SplitSampleGroups(const uint8_t* bytes, size_t groups, const StreamSinks& sinks,
                       size_t position) {
  for (uint32_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
    const StreamSink& sink = sinks[channel];
    if (sink.dest == nullptr) continue;
    size_t from = std::max(position, sink.first);
    size_t to = std::min(position + groups, sink.first + sink.count);
    if (from >= to) continue;
    const uint8_t* source = bytes + (from - position) * SAMPLE_GROUP_BYTES + channel;
    uint16_t* dest = sink.dest + (from - sink.first);
    for (size_t i = 0; i < to - from; ++i) dest[i] = source[i * SAMPLE_GROUP_BYTES];
  }
}

void ClearUnfilled(const StreamSinks& sinks, size_t filled) {
  for (const StreamSink& sink : sinks) {
    if (sink.dest == nullptr || filled >= sink.first + sink.count) continue;
    size_t from = filled > sink.first ? filled - sink.first : 0;
    std::fill(sink.dest + from, sink.dest + sink.count, 0);
  }
}

bool TakeChannelArrays(size_t samples, bool zeroed, ChannelArrays* arrays, uint32_t channels) {
  *arrays = ChannelArrays{};
  size_t count = static_cast<size_t>(std::popcount(channels & 0b1111u));
  if (count == 0) return true;
  if (samples > SIZE_MAX / sizeof(uint16_t) / count) return false;
  size_t total = samples * count;
  // calloc: fresh pages of a large block come zeroed without being written.
  auto* block = static_cast<uint16_t*>(zeroed ? std::calloc(total, sizeof(uint16_t))
                                              : std::malloc(total * sizeof(uint16_t)));
  if (block == nullptr) return false;
  arrays->storage.reset(block);
  for (uint32_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
    if (((channels >> channel) & 1u) == 0) continue;
    arrays->pointers[channel] = block;
    block += samples;
  }
  return true;
}

}  // namespace kv
