// Integer-factor resampling by a polyphase filter bank built per call.
//
// Output j = trigger + factor * q + r (0 <= r < factor) lies at source time
// trigger + phase + q + r / factor. For a given r the fractional part of that
// time is the same for every q, so each phase r has one row of weights, and
// block q of factor outputs reads the same run of source samples for every
// r: out[q][r] = sum over c of x[q + c] * weights[c][r].
#include "softdll/polyphase.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "softdll/filter_bank.h"

namespace kvsoft {
namespace {

// The whole-block loops are compiled twice where the target allows: for
// x86-64-v3 (AVX2 and FMA) and for the baseline, chosen once at load time.
// Not under ThreadSanitizer: the load-time chooser runs before the sanitizer
// is set up, and an instrumented one crashes the program before main.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KV_NO_LOAD_TIME_DISPATCH
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define KV_NO_LOAD_TIME_DISPATCH
#endif
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(KV_NO_LOAD_TIME_DISPATCH)
#define KV_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define KV_VECTOR_CLONES
#endif
// The loops are inlined into each clone so that each is vectorised for it.
#define KV_IN_CLONE [[gnu::always_inline]] inline

constexpr uint32_t ROW_CHUNK = 64;  // blocks per pass of a small factor

// Rounded and held to the 8-bit sample range (integer clamps vectorise).
KV_IN_CLONE uint16_t ToSample(float y) {
  int32_t v = static_cast<int32_t>(y + 0.5f);
  v = v < 0 ? 0 : v;
  v = v > 255 ? 255 : v;
  return static_cast<uint16_t>(v);
}

// Whole blocks of any factor, all phases of a block side by side.
template <int COLUMNS>
KV_IN_CLONE void ColumnBlocks(const float* __restrict x, const float* __restrict weights,
                              uint32_t factor, uint64_t blocks, float* __restrict acc,
                              uint16_t* __restrict out) {
  for (uint64_t b = 0; b < blocks; ++b, out += factor) {
    const float* xb = x + b;
    for (uint32_t r = 0; r < factor; ++r) acc[r] = xb[0] * weights[r];
    for (int c = 1; c < COLUMNS; ++c) {
      const float xc = xb[c];
      const float* w = weights + c * factor;
      for (uint32_t r = 0; r < factor; ++r) acc[r] += xc * w[r];
    }
    for (uint32_t r = 0; r < factor; ++r) out[r] = ToSample(acc[r]);
  }
}

// Whole blocks of a small factor: each phase across ROW_CHUNK blocks, then
// the phases interleaved into the output.
template <int COLUMNS, uint32_t FACTOR>
KV_IN_CLONE void RowBlocks(const float* __restrict x, const float* __restrict weights,
                           uint64_t blocks, float* __restrict sums, uint16_t* __restrict out) {
  for (uint64_t q0 = 0; q0 < blocks; q0 += ROW_CHUNK) {
    const uint64_t n = std::min<uint64_t>(ROW_CHUNK, blocks - q0);
    const float* xq = x + q0;
    for (uint32_t r = 0; r < FACTOR; ++r) {
      float* s = sums + r * ROW_CHUNK;
      for (uint64_t q = 0; q < n; ++q) s[q] = weights[r] * xq[q];
      for (int c = 1; c < COLUMNS; ++c) {
        const float w = weights[c * FACTOR + r];
        for (uint64_t q = 0; q < n; ++q) s[q] += w * xq[q + c];
      }
    }
    uint16_t* o = out + q0 * FACTOR;
    for (uint64_t q = 0; q < n; ++q) {
      for (uint32_t r = 0; r < FACTOR; ++r) o[q * FACTOR + r] = ToSample(sums[r * ROW_CHUNK + q]);
    }
  }
}

template <int COLUMNS>
KV_IN_CLONE void BlocksOfKernel(const float* x, const FilterBank& bank, uint64_t blocks,
                                float* scratch, uint16_t* out) {
  const float* w = bank.weights.data();
  switch (bank.factor) {
    case 2:
      return RowBlocks<COLUMNS, 2>(x, w, blocks, scratch, out);
    case 4:
      return RowBlocks<COLUMNS, 4>(x, w, blocks, scratch, out);
    case 8:
      return RowBlocks<COLUMNS, 8>(x, w, blocks, scratch, out);
    default:
      return ColumnBlocks<COLUMNS>(x, w, bank.factor, blocks, scratch, out);
  }
}

// `blocks` whole blocks from run x into out; scratch holds ScratchSize floats.
KV_VECTOR_CLONES
void WholeBlocks(const float* x, const FilterBank& bank, uint64_t blocks, float* scratch,
                 uint16_t* out) {
  if (bank.columns == SINC_COLUMNS) {
    BlocksOfKernel<SINC_COLUMNS>(x, bank, blocks, scratch, out);
  } else {
    BlocksOfKernel<LINEAR_COLUMNS>(x, bank, blocks, scratch, out);
  }
}

size_t ScratchSize(uint32_t factor) { return factor <= 8 ? factor * ROW_CHUNK : factor; }

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if (a % b != 0 && (a < 0) != (b < 0)) --q;
  return q;
}

}  // namespace

bool Stretch(const uint16_t* src, uint32_t count, uint64_t trigger, double phase, uint32_t factor,
             Kernel kernel, uint16_t* dst) {
  const auto t = static_cast<int64_t>(trigger);
  const int64_t f = factor;
  const double whole = std::floor(phase);
  const int64_t q_first = FloorDiv(-t, f);
  const int64_t q_last = FloorDiv(int64_t{count} - 1 - t, f);
  const int64_t blocks = q_last - q_first + 1;

  FilterBank bank;
  std::vector<float> x;
  std::vector<float> scratch;
  try {
    BuildFilterBank(bank, kernel, factor, phase - whole);
    x.resize(static_cast<size_t>(blocks + bank.columns - 1));
    scratch.resize(ScratchSize(factor));
  } catch (const std::exception&) {
    return false;
  }
  // x[i] is source sample (first run's start + i), edge samples repeated.
  const int64_t source_first = t + static_cast<int64_t>(whole) - bank.half_width + 1 + q_first;
  for (size_t i = 0; i < x.size(); ++i) {
    x[i] = src[std::clamp<int64_t>(source_first + static_cast<int64_t>(i), 0, count - 1)];
  }

  // Blocks wholly inside the record take the fast loops; the first and the
  // last may be cut by the record's ends.
  const int64_t inner_first = FloorDiv(-t + f - 1, f) - q_first;  // first block starting at j >= 0
  const int64_t inner_end = FloorDiv(int64_t{count} - t, f) - q_first;
  if (inner_end > inner_first) {
    const float* xs = x.data() + inner_first;
    uint16_t* out = dst + t + f * (q_first + inner_first);
    const auto n = static_cast<uint64_t>(inner_end - inner_first);
    WholeBlocks(xs, bank, n, scratch.data(), out);
  }
  const auto cut_block = [&](int64_t b) {
    const int64_t j0 = t + f * (q_first + b);
    const int64_t r_begin = std::max<int64_t>(0, -j0);
    const int64_t r_end = std::min<int64_t>(f, int64_t{count} - j0);
    for (int64_t r = r_begin; r < r_end; ++r) {
      dst[j0 + r] = ToSample(ApplyPhase(bank, x.data() + b, static_cast<uint32_t>(r)));
    }
  };
  for (int64_t b = 0; b < std::min(inner_first, blocks); ++b) cut_block(b);
  for (int64_t b = std::max(inner_end, inner_first); b < blocks; ++b) cut_block(b);
  return true;
}

}  // namespace kvsoft
