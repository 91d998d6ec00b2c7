// Level sums over a channel's samples in one walk. Code channels are summed
// as 16-bit differences from the code of 0 V (SSE2 multiply-adds where the
// target has them), which also gives each block's code range for the scans.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "libkvscope/measure_samples.h"

namespace kvlayer {
namespace {

// Samples summed in 32-bit integers: 4096 x 255^2 stays far below 2^31.
constexpr size_t SUM_BLOCK = 4096;
constexpr size_t SCAN_BLOCK = CodeSamples::SCAN_BLOCK;

// Sums of (code - centre) and its square, and the lowest and highest code.
struct CodeSums {
  int64_t first = 0, second = 0;
  uint32_t lowest = UINT16_MAX, highest = 0;
};

#if defined(__SSE2__)
// The lowest / highest of the eight 16-bit lanes.
int16_t LowestLane(__m128i v) {
  v = _mm_min_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_min_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  v = _mm_min_epi16(v, _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<int16_t>(_mm_cvtsi128_si32(v));
}
int16_t HighestLane(__m128i v) {
  v = _mm_max_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_max_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  v = _mm_max_epi16(v, _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<int16_t>(_mm_cvtsi128_si32(v));
}
uint32_t SumLanes(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}
#else
// The sums of one block of SCAN_BLOCK codes in a loop the compiler vectorises.
struct RunSums {
  int16_t low = INT16_MAX, high = INT16_MIN;
  int32_t first = 0;
  uint32_t second = 0;
};

RunSums AddRun(const uint16_t* codes, int32_t centre) {
  RunSums run;
  for (size_t i = 0; i < SCAN_BLOCK; ++i) {
    int16_t d = static_cast<int16_t>(codes[i] - centre);
    run.low = std::min(run.low, d);
    run.high = std::max(run.high, d);
    run.first += d;
    run.second += static_cast<uint32_t>(static_cast<int32_t>(d) * d);
  }
  return run;
}
#endif

// The sums of `count` codes and the range of each SCAN_BLOCK of them into
// `lowest` / `highest`; false (nothing added) when they hold a code above
// 255. Codes below 256 are taken as 16-bit differences from the centre with
// 32-bit sums (eight at a time with SSE2 multiply-adds); the square sum is
// unsigned, so a block of larger codes, whose sums are dropped, may wrap it
// without harm. Such a code shows in the differences' range: from 256 up
// to 32767 above the centre it lies above 255 - centre, beyond that it
// wraps to below -centre.
bool AddSmallBlock(const uint16_t* codes, size_t count, int32_t centre, CodeSums* sums, uint16_t* lowest,
                   uint16_t* highest) {
  int16_t low = INT16_MAX, high = INT16_MIN;
  int32_t first = 0;
  uint32_t second = 0;
  size_t start = 0;
#if defined(__SSE2__)
  constexpr size_t LANES = 8;
  const __m128i centres = _mm_set1_epi16(static_cast<int16_t>(centre)), ones = _mm_set1_epi16(1);
  __m128i firsts = _mm_setzero_si128(), seconds = _mm_setzero_si128();
  __m128i lows = _mm_set1_epi16(INT16_MAX), highs = _mm_set1_epi16(INT16_MIN);
  for (; start + SCAN_BLOCK <= count; start += SCAN_BLOCK) {
    __m128i run_low = _mm_set1_epi16(INT16_MAX), run_high = _mm_set1_epi16(INT16_MIN);
    for (size_t i = start; i < start + SCAN_BLOCK; i += LANES) {
      __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + i));
      __m128i d = _mm_sub_epi16(c, centres);
      run_low = _mm_min_epi16(run_low, d);
      run_high = _mm_max_epi16(run_high, d);
      firsts = _mm_add_epi32(firsts, _mm_madd_epi16(d, ones));
      seconds = _mm_add_epi32(seconds, _mm_madd_epi16(d, d));
    }
    lows = _mm_min_epi16(lows, run_low);
    highs = _mm_max_epi16(highs, run_high);
    lowest[start / SCAN_BLOCK] = static_cast<uint16_t>(LowestLane(run_low) + centre);
    highest[start / SCAN_BLOCK] = static_cast<uint16_t>(HighestLane(run_high) + centre);
  }
  low = LowestLane(lows);
  high = HighestLane(highs);
  first = static_cast<int32_t>(SumLanes(firsts));
  second = SumLanes(seconds);
#else
  for (; start + SCAN_BLOCK <= count; start += SCAN_BLOCK) {
    RunSums run = AddRun(codes + start, centre);
    low = std::min(low, run.low);
    high = std::max(high, run.high);
    first += run.first;
    second += run.second;
    lowest[start / SCAN_BLOCK] = static_cast<uint16_t>(run.low + centre);
    highest[start / SCAN_BLOCK] = static_cast<uint16_t>(run.high + centre);
  }
#endif
  // The rest, short of a block, one code at a time.
  for (; start < count; ++start) {
    int16_t d = static_cast<int16_t>(codes[start] - centre);
    if (start % SCAN_BLOCK == 0) lowest[start / SCAN_BLOCK] = highest[start / SCAN_BLOCK] = codes[start];
    lowest[start / SCAN_BLOCK] = std::min(lowest[start / SCAN_BLOCK], codes[start]);
    highest[start / SCAN_BLOCK] = std::max(highest[start / SCAN_BLOCK], codes[start]);
    low = std::min(low, d);
    high = std::max(high, d);
    first += d;
    second += static_cast<uint32_t>(static_cast<int32_t>(d) * d);
  }
  if (low < -centre || high > CodeSamples::TABLE_CODES - 1 - centre) return false;
  sums->first += first;
  sums->second += second;
  sums->lowest = std::min<uint32_t>(sums->lowest, low + centre);
  sums->highest = std::max<uint32_t>(sums->highest, high + centre);
  return true;
}

void AddBlock(const uint16_t* codes, size_t count, int32_t centre, CodeSums* sums, uint16_t* lowest,
              uint16_t* highest) {
  if (AddSmallBlock(codes, count, centre, sums, lowest, highest)) return;
  for (size_t i = 0; i < count; ++i) {
    int64_t d = static_cast<int64_t>(codes[i]) - centre;
    sums->first += d;
    sums->second += d * d;
    sums->lowest = std::min<uint32_t>(sums->lowest, codes[i]);
    sums->highest = std::max<uint32_t>(sums->highest, codes[i]);
    uint16_t& low = lowest[i / SCAN_BLOCK];
    uint16_t& high = highest[i / SCAN_BLOCK];
    low = i % SCAN_BLOCK == 0 ? codes[i] : std::min(low, codes[i]);
    high = i % SCAN_BLOCK == 0 ? codes[i] : std::max(high, codes[i]);
  }
}

}  // namespace

// Sums are taken in integers around the code of 0 V, so the mean and rms
// carry no rounding of a long floating-point sum.
Levels LevelsOf(CodeSamples& samples, uint16_t code_low, uint16_t code_high) {
  const uint16_t* codes = samples.codes();
  const size_t size = samples.size();
  const double MAX_CENTRE = CodeSamples::TABLE_CODES - 1;
  int32_t centre = static_cast<int32_t>(std::clamp(std::round(samples.position()), 0.0, MAX_CENTRE));
  CodeSums sums;
  BlockRanges ranges;
  const size_t blocks = (size + SCAN_BLOCK - 1) / SCAN_BLOCK;
  ranges.lowest.resize(blocks);
  ranges.highest.resize(blocks);
  for (size_t start = 0; start < size; start += SUM_BLOCK) {
    AddBlock(codes + start, std::min(SUM_BLOCK, size - start), centre, &sums,
             ranges.lowest.data() + start / SCAN_BLOCK, ranges.highest.data() + start / SCAN_BLOCK);
  }
  samples.SetRanges(std::move(ranges));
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
