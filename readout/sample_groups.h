// Sample groups and the arrays that receive them. A sample group is 4 bytes,
// one unsigned byte per channel in channel order 1 to 4; each byte is stored
// zero-extended in a 16-bit array.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "readout/triggered_readout.h"

namespace kv {

using ChannelPointers = std::array<uint16_t*, CHANNEL_COUNT>;

// Where one channel's stream of sample groups goes: stream position p lands
// at dest[p - first] when first <= p < first + count, and is dropped
// otherwise (or always, when dest is null).
struct StreamSink {
  uint16_t* dest = nullptr;
  size_t first = 0;
  size_t count = 0;
};
using StreamSinks = std::array<StreamSink, CHANNEL_COUNT>;

// Stream position p at position p of each of the four arrays of `samples`.
StreamSinks WholeArrays(const ChannelPointers& arrays, size_t samples);

// Splits `groups` sample groups, the first at stream position `position`.
void SplitSampleGroups(const uint8_t* bytes, size_t groups, const StreamSinks& sinks,
                       size_t position);

// Zeroes what each sink holds from stream position `filled` on: what a read
// that delivered `filled` groups left unwritten.
void ClearUnfilled(const StreamSinks& sinks, size_t filled);

// Releases a block of ChannelArrays, which the C allocator gives.
struct FreeBlock {
  void operator()(uint16_t* block) const { std::free(block); }
};

// Arrays taken from the heap for one call and released with it, as one
// block; pointers of arrays not taken are null.
struct ChannelArrays {
  std::unique_ptr<uint16_t[], FreeBlock> storage;
  ChannelPointers pointers{};
};

// Takes an array of `samples` for each channel whose bit is set in `channels`
// (all four by default), zero-filled when `zeroed`. False, with nothing held,
// when the memory cannot be had.
bool TakeChannelArrays(size_t samples, bool zeroed, ChannelArrays* arrays,
                       uint32_t channels = 0b1111);

// Four arrays of a fixed size on the caller's stack, zero-filled.
template <size_t SAMPLES>
struct FixedChannelArrays {
  uint16_t samples[CHANNEL_COUNT][SAMPLES] = {};
  ChannelPointers Pointers() { return {samples[0], samples[1], samples[2], samples[3]}; }
  StreamSinks Sinks() { return WholeArrays(Pointers(), SAMPLES); }
};

}  // namespace kv
