// Scans over a channel's samples. Code channels are compared as their 16-bit
// codes against code thresholds, in blocks the compiler vectorises, and
// skip the blocks whose range (from the level walk) shows nothing to find;
// volts come from the codes only where a result needs them.
#include "libkvscope/measure_samples.h"

#include <algorithm>

namespace kvlayer {
namespace {

constexpr size_t SCAN_BLOCK = CodeSamples::SCAN_BLOCK;
constexpr uint32_t CODE_LIMIT = 65536;

// The first index in [from, to) whose code satisfies `passes`; `to` when none.
template <typename Passes>
size_t ScanCodes(const uint16_t* codes, size_t from, size_t to, Passes passes) {
  size_t i = from;
  for (; i + SCAN_BLOCK <= to; i += SCAN_BLOCK) {
    unsigned any = 0;
    for (size_t j = 0; j < SCAN_BLOCK; ++j) any |= passes(codes[i + j]) ? 1u : 0u;
    if (any) break;
  }
  for (; i < to; ++i)
    if (passes(codes[i])) return i;
  return to;
}

// The last index in [from, before) whose code satisfies `passes`; `none` when none.
template <typename Passes>
size_t ScanCodesBack(const uint16_t* codes, size_t from, size_t before, size_t none, Passes passes) {
  size_t i = before;
  for (; i >= from + SCAN_BLOCK; i -= SCAN_BLOCK) {
    unsigned any = 0;
    for (size_t j = 1; j <= SCAN_BLOCK; ++j) any |= passes(codes[i - j]) ? 1u : 0u;
    if (any) break;
  }
  for (; i > from; --i)
    if (passes(codes[i - 1])) return i - 1;
  return none;
}

// A test on codes and the block bound that shows a block holds a code passing it.
struct Under {
  uint32_t limit;
  bool operator()(uint16_t code) const { return code < limit; }
};
struct AtLeast {
  uint32_t limit;
  bool operator()(uint16_t code) const { return code >= limit; }
};
const std::vector<uint16_t>& BoundOf(const Under&, const BlockRanges& ranges) { return ranges.lowest; }
const std::vector<uint16_t>& BoundOf(const AtLeast&, const BlockRanges& ranges) { return ranges.highest; }

// ScanCodes to `size` that skips the whole blocks whose bound shows no code passing.
template <typename Passes>
size_t ScanBlocks(const uint16_t* codes, const BlockRanges& ranges, size_t from, size_t size, Passes passes) {
  if (from >= size) return size;
  const size_t block_end = std::min(size, (from / SCAN_BLOCK + 1) * SCAN_BLOCK);
  size_t i = ScanCodes(codes, from, block_end, passes);
  if (i < block_end || block_end == size) return i;
  const std::vector<uint16_t>& bound = BoundOf(passes, ranges);
  size_t block = ScanCodes(bound.data(), block_end / SCAN_BLOCK, bound.size(), passes);
  if (block == bound.size()) return size;
  return ScanCodes(codes, block * SCAN_BLOCK, std::min(size, (block + 1) * SCAN_BLOCK), passes);
}

// ScanCodesBack from `before` to 0 that skips blocks the same way; `none` when none.
template <typename Passes>
size_t ScanBlocksBack(const uint16_t* codes, const BlockRanges& ranges, size_t before, size_t none,
                      Passes passes) {
  const size_t block_start = before / SCAN_BLOCK * SCAN_BLOCK;
  size_t i = ScanCodesBack(codes, block_start, before, none, passes);
  if (i != none) return i;
  const std::vector<uint16_t>& bound = BoundOf(passes, ranges);
  size_t block = ScanCodesBack(bound.data(), 0, block_start / SCAN_BLOCK, none, passes);
  if (block == none) return none;
  return ScanCodesBack(codes, block * SCAN_BLOCK, (block + 1) * SCAN_BLOCK, none, passes);
}

bool OnSide(double sample, Side side, double level) {
  switch (side) {
    case Side::BELOW: return sample < level;
    case Side::ABOVE: return sample > level;
    case Side::NOT_BELOW: return sample >= level;
    default: return sample <= level;
  }
}

template <typename Samples>
size_t ScanSamples(const Samples& samples, size_t from, Side side, double level) {
  for (size_t i = from; i < samples.size(); ++i)
    if (OnSide(samples[i], side, level)) return i;
  return samples.size();
}

template <typename Samples>
size_t ScanSamplesBack(const Samples& samples, size_t before, Side side, double level) {
  for (size_t i = std::min(before, samples.size()); i > 0; --i)
    if (OnSide(samples[i - 1], side, level)) return i - 1;
  return samples.size();
}

}  // namespace

CodeSamples::CodeSamples(const uint16_t* codes, size_t size, double scale, double position)
    : codes_(codes), size_(size), scale_(scale), position_(position), shift_(-position * scale) {
  for (int code = 0; code < TABLE_CODES; ++code) table_[code] = code * scale + shift_;
}

uint32_t CodeSamples::FirstCodeNotBelow(double level) const {
  uint32_t low = 0, high = CODE_LIMIT;
  while (low < high) {
    uint32_t mid = (low + high) / 2;
    if (VoltsOf(mid) >= level) high = mid; else low = mid + 1;
  }
  return low;
}

uint32_t CodeSamples::FirstCodeAbove(double level) const {
  uint32_t low = 0, high = CODE_LIMIT;
  while (low < high) {
    uint32_t mid = (low + high) / 2;
    if (VoltsOf(mid) > level) high = mid; else low = mid + 1;
  }
  return low;
}

// A side of a level is one code threshold: below / above `level` are the
// codes under the first one not below / the codes from the first one above.
std::pair<uint32_t, bool> CodeSamples::CodeSide(Side side, double level) const {
  switch (side) {
    case Side::BELOW: return {FirstCodeNotBelow(level), true};
    case Side::ABOVE: return {FirstCodeAbove(level), false};
    case Side::NOT_BELOW: return {FirstCodeNotBelow(level), false};
    default: return {FirstCodeAbove(level), true};
  }
}

// Volts rise with the code on a positive scale, so a side is compared as
// codes, skipping blocks by their range once the levels have found it; any
// other scale is compared sample by sample.
size_t CodeSamples::Next(size_t from, Side side, double level) const {
  if (!(scale_ > 0)) return ScanSamples(*this, from, side, level);
  auto [limit, under] = CodeSide(side, level);
  if (ranges_.lowest.empty()) {
    if (under) return ScanCodes(codes_, from, size_, Under{limit});
    return ScanCodes(codes_, from, size_, AtLeast{limit});
  }
  if (under) return ScanBlocks(codes_, ranges_, from, size_, Under{limit});
  return ScanBlocks(codes_, ranges_, from, size_, AtLeast{limit});
}

size_t CodeSamples::Prev(size_t before, Side side, double level) const {
  if (!(scale_ > 0)) return ScanSamplesBack(*this, before, side, level);
  auto [limit, under] = CodeSide(side, level);
  before = std::min(before, size_);
  if (ranges_.lowest.empty()) {
    if (under) return ScanCodesBack(codes_, 0, before, size_, Under{limit});
    return ScanCodesBack(codes_, 0, before, size_, AtLeast{limit});
  }
  if (under) return ScanBlocksBack(codes_, ranges_, before, size_, Under{limit});
  return ScanBlocksBack(codes_, ranges_, before, size_, AtLeast{limit});
}

size_t VoltSamples::Next(size_t from, Side side, double level) const {
  return ScanSamples(*this, from, side, level);
}

size_t VoltSamples::Prev(size_t before, Side side, double level) const {
  return ScanSamplesBack(*this, before, side, level);
}

}  // namespace kvlayer
