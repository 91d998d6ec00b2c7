// Scans and level sums over a channel's samples. Code channels are walked as
// their 16-bit codes in blocks the compiler vectorises; volts come from the
// codes only where a result needs them.
#include "libkvscope/measure_samples.h"

#include <algorithm>
#include <cmath>

namespace kvlayer {
namespace {

// Samples tested together before looking for the one that passed.
constexpr size_t SCAN_BLOCK = 64;
// Samples summed in 32-bit integers: 4096 x 255^2 stays far below 2^31.
constexpr size_t SUM_BLOCK = 4096;
constexpr uint32_t CODE_LIMIT = 65536;

// The first index from `from` whose code satisfies `passes`; `size` when none.
template <typename Passes>
size_t ScanCodes(const uint16_t* codes, size_t from, size_t size, Passes passes) {
  size_t i = from;
  for (; i + SCAN_BLOCK <= size; i += SCAN_BLOCK) {
    unsigned any = 0;
    for (size_t j = 0; j < SCAN_BLOCK; ++j) any |= passes(codes[i + j]) ? 1u : 0u;
    if (any) break;
  }
  for (; i < size; ++i)
    if (passes(codes[i])) return i;
  return size;
}

// The last index before `before` whose code satisfies `passes`; `none` when none.
template <typename Passes>
size_t ScanCodesBack(const uint16_t* codes, size_t before, size_t none, Passes passes) {
  size_t i = before;
  for (; i >= SCAN_BLOCK; i -= SCAN_BLOCK) {
    unsigned any = 0;
    for (size_t j = 1; j <= SCAN_BLOCK; ++j) any |= passes(codes[i - j]) ? 1u : 0u;
    if (any) break;
  }
  for (; i > 0; --i)
    if (passes(codes[i - 1])) return i - 1;
  return none;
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

// Sums of (code - centre) and its square, and the lowest and highest code.
struct CodeSums {
  int64_t first = 0, second = 0;
  uint32_t lowest = UINT16_MAX, highest = 0;
};

// Codes below 256 in 16-bit differences and 32-bit sums, which the compiler
// turns into vector multiply-adds; false (nothing added) when the block
// holds a larger code.
bool AddSmallBlock(const uint16_t* codes, size_t count, int32_t centre, CodeSums* sums) {
  unsigned bits = 0;
  int16_t low = INT16_MAX, high = INT16_MIN;
  // The square sum is unsigned: a block of larger codes, whose sums are
  // dropped, may wrap it without harm.
  int32_t first = 0;
  uint32_t second = 0;
  for (size_t i = 0; i < count; ++i) {
    bits |= codes[i];
    int16_t d = static_cast<int16_t>(codes[i] - centre);
    low = std::min(low, d);
    high = std::max(high, d);
    first += d;
    second += static_cast<uint32_t>(static_cast<int32_t>(d) * d);
  }
  if (bits >= CodeSamples::TABLE_CODES) return false;
  sums->first += first;
  sums->second += second;
  sums->lowest = std::min<uint32_t>(sums->lowest, low + centre);
  sums->highest = std::max<uint32_t>(sums->highest, high + centre);
  return true;
}

void AddBlock(const uint16_t* codes, size_t count, int32_t centre, CodeSums* sums) {
  if (AddSmallBlock(codes, count, centre, sums)) return;
  for (size_t i = 0; i < count; ++i) {
    int64_t d = static_cast<int64_t>(codes[i]) - centre;
    sums->first += d;
    sums->second += d * d;
    sums->lowest = std::min<uint32_t>(sums->lowest, codes[i]);
    sums->highest = std::max<uint32_t>(sums->highest, codes[i]);
  }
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
// codes; any other scale is compared sample by sample.
size_t CodeSamples::Next(size_t from, Side side, double level) const {
  if (!(scale_ > 0)) return ScanSamples(*this, from, side, level);
  auto [limit, under] = CodeSide(side, level);
  if (under) return ScanCodes(codes_, from, size_, [limit](uint16_t code) { return code < limit; });
  return ScanCodes(codes_, from, size_, [limit](uint16_t code) { return code >= limit; });
}

size_t CodeSamples::Prev(size_t before, Side side, double level) const {
  if (!(scale_ > 0)) return ScanSamplesBack(*this, before, side, level);
  auto [limit, under] = CodeSide(side, level);
  before = std::min(before, size_);
  if (under) return ScanCodesBack(codes_, before, size_, [limit](uint16_t code) { return code < limit; });
  return ScanCodesBack(codes_, before, size_, [limit](uint16_t code) { return code >= limit; });
}

size_t VoltSamples::Next(size_t from, Side side, double level) const {
  return ScanSamples(*this, from, side, level);
}

size_t VoltSamples::Prev(size_t before, Side side, double level) const {
  return ScanSamplesBack(*this, before, side, level);
}

// Sums are taken in integers around the code of 0 V, so the mean and rms
// carry no rounding of a long floating-point sum.
Levels LevelsOf(const CodeSamples& samples, uint16_t code_low, uint16_t code_high) {
  const uint16_t* codes = samples.codes();
  const size_t size = samples.size();
  const double MAX_CENTRE = CodeSamples::TABLE_CODES - 1;
  int32_t centre = static_cast<int32_t>(std::clamp(std::round(samples.position()), 0.0, MAX_CENTRE));
  CodeSums sums;
  for (size_t start = 0; start < size; start += SUM_BLOCK)
    AddBlock(codes + start, std::min(SUM_BLOCK, size - start), centre, &sums);
  const uint32_t lowest = sums.lowest, highest = sums.highest;
  const double n = static_cast<double>(size);
  const double scale = samples.scale(), centre_volts = samples.VoltsOf(static_cast<uint32_t>(centre));
  const double first = static_cast<double>(sums.first), second = static_cast<double>(sums.second);
  Levels levels{};
  double vlow = samples.VoltsOf(lowest), vhigh = samples.VoltsOf(highest);
  levels.vmin = std::min(vlow, vhigh);
  levels.vmax = std::max(vlow, vhigh);
  levels.mean = first * scale / n + centre_volts;
  double squares = (second * scale * scale + 2 * first * scale * centre_volts) / n +
                   centre_volts * centre_volts;
  levels.rms = std::sqrt(std::max(0.0, squares));
  levels.over_range = lowest <= code_low || highest >= code_high;
  return levels;
}

Levels LevelsOf(const VoltSamples& samples) {
  Levels levels{};
  double sum = 0, squares = 0;
  levels.vmin = levels.vmax = samples[0];
  for (size_t i = 0; i < samples.size(); ++i) {
    double x = samples[i];
    levels.vmin = std::min(levels.vmin, x);
    levels.vmax = std::max(levels.vmax, x);
    sum += x;
    squares += x * x;
  }
  levels.mean = sum / static_cast<double>(samples.size());
  levels.rms = std::sqrt(squares / static_cast<double>(samples.size()));
  return levels;
}

}  // namespace kvlayer
