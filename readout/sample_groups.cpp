/*
 * Takes interleaved sample bytes apart into one 16-bit array per channel and supplies the heap
 * arrays for it. Sinks select by stream position, so a read may be split in several pieces as long
 * as each SplitSampleGroups call gives the position of its first group. ClearUnfilled then zeroes
 * what lies beyond the groups that arrived. The arrays of one TakeChannelArrays call share a
 * single block, owned by `storage`; the channel pointers merely point into it.
 */
#include "readout/sample_groups.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace kv {

StreamSinks WholeArrays(const ChannelPointers& arrays, size_t samples) {
  StreamSinks sinks;
  for (uint32_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
    sinks[channel] = {arrays[channel], 0, samples};
  }
  return sinks;
}

namespace {

// The stream positions [from, to) of `groups` at `position` that `sink` keeps.
std::pair<size_t, size_t> KeptRun(const StreamSink& sink, size_t position, size_t groups) {
  // An empty run can come out with its start above its end: groups 0 to 256 against a sink that
  // begins at 600 give {600, 256}. Callers must compare the two before subtracting, as the
  // unsigned difference would wrap.
  return {std::max(position, sink.first), std::min(position + groups, sink.first + sink.count)};
}

}  // namespace

void SplitSampleGroups(const uint8_t* bytes, size_t groups, const StreamSinks& sinks,
                       size_t position) {
  static_assert(CHANNEL_COUNT == 4, "one pass writes four channels");
  // Usually all four channels keep the same run: then one pass over the groups.
  const std::pair<size_t, size_t> run = KeptRun(sinks[0], position, groups);
  bool same_run = std::all_of(sinks.begin(), sinks.end(), [&](const StreamSink& sink) {
    return sink.dest != nullptr && KeptRun(sink, position, groups) == run;
  });
  auto [from, to] = run;
  if (same_run && from < to) {
    const uint8_t* source = bytes + (from - position) * SAMPLE_GROUP_BYTES;
    std::array<uint16_t*, CHANNEL_COUNT> dest;
    for (uint32_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
      // Sinks with different starts can still share a run, so each channel has its own index. For
      // a piece at position 1024, sinks beginning at 612 and 611 continue at 412 and 413.
      dest[channel] = sinks[channel].dest + (from - sinks[channel].first);
    }
    for (size_t i = 0; i < to - from; ++i, source += SAMPLE_GROUP_BYTES) {
      dest[0][i] = source[0];
      dest[1][i] = source[1];
      dest[2][i] = source[2];
      dest[3][i] = source[3];
    }
    return;
  }
  for (uint32_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
    const StreamSink& sink = sinks[channel];
    if (sink.dest == nullptr) continue;
    auto [first, last] = KeptRun(sink, position, groups);
    if (first >= last) continue;
    // Starts at this channel's byte within the group; the loop then steps over whole groups.
    const uint8_t* source = bytes + (first - position) * SAMPLE_GROUP_BYTES + channel;
    uint16_t* out = sink.dest + (first - sink.first);
    for (size_t i = 0; i < last - first; ++i) out[i] = source[i * SAMPLE_GROUP_BYTES];
  }
}

void ClearUnfilled(const StreamSinks& sinks, size_t filled) {
  for (const StreamSink& sink : sinks) {
    if (sink.dest == nullptr || filled >= sink.first + sink.count) continue;
    // For a sink with first 600 and count 100, filled 650 clears from index 50 on, 500 clears
    // everything, and 700 has already been skipped above.
    size_t from = filled > sink.first ? filled - sink.first : 0;
    std::fill(sink.dest + from, sink.dest + sink.count, 0);
  }
}

bool TakeChannelArrays(size_t samples, bool zeroed, ChannelArrays* arrays, uint32_t channels) {
  *arrays = ChannelArrays{};
  size_t count = static_cast<size_t>(std::popcount(channels & 0b1111u));
  // Needing no arrays counts as success, as for a record whose channels are all copied.
  if (count == 0) return true;
  // Dividing the limit instead of multiplying the request keeps the check itself from overflowing.
  if (samples > SIZE_MAX / sizeof(uint16_t) / count) return false;
  size_t total = samples * count;
  // calloc: fresh pages of a large block come zeroed without being written.
  auto* block = static_cast<uint16_t*>(zeroed ? std::calloc(total, sizeof(uint16_t))
                                              : std::malloc(total * sizeof(uint16_t)));
  if (block == nullptr) return false;
  arrays->storage.reset(block);
  for (uint32_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
    if (((channels >> channel) & 1u) == 0) continue;
    // The arrays lie back to back in channel order. With channels 0b1100 and 1000 samples,
    // pointers[2] is the block's start and pointers[3] lies 1000 samples further; the other two
    // stay null.
    arrays->pointers[channel] = block;
    block += samples;
  }
  return true;
}

}  // namespace kv
