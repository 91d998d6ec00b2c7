// Sample groups and the per-call channel arrays that hold them. A sample
// group is 4 bytes, one unsigned byte per channel in channel order 1 to 4;
// each byte is stored zero-extended in a 16-bit array.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/triggered_readout.h"

namespace kv {

using ChannelPointers = std::array<uint16_t*, CHANNEL_COUNT>;

// Splits `groups` sample groups from `bytes` into the four arrays, from
// array position `position` on.
void SplitSampleGroups(const uint8_t* bytes, size_t groups, const ChannelPointers& channels,
                       size_t position);

// Four heap arrays of one call, released with it.
struct ChannelArrays {
  std::array<std::unique_ptr<uint16_t[]>, CHANNEL_COUNT> storage;
  ChannelPointers pointers{};
};

// Four arrays of a fixed size on the caller's stack, zero-filled.
template <size_t SAMPLES>
struct FixedChannelArrays {
  uint16_t samples[CHANNEL_COUNT][SAMPLES] = {};
  ChannelPointers Pointers() { return {samples[0], samples[1], samples[2], samples[3]}; }
};

// Takes four arrays of `samples` samples, zero-filled when `zeroed`; false
// (and nothing held) when the memory cannot be had.
bool TakeChannelArrays(size_t samples, bool zeroed, ChannelArrays* arrays);

// Zeroes positions [from, samples) of every array: what a read did not fill.
void ClearTails(const ChannelPointers& channels, size_t from, size_t samples);

}  // namespace kv
