// dsoSFChooseData: reduce a run of samples to a given count for display,
// keeping peaks (method 8) or picking evenly spaced samples.
#include <algorithm>
#include <cstdint>

#include "KVSoftDll.h"

namespace {

// Walks the boundaries floor(i * total / parts) for i = 0, stride, 2 * stride...
// without a division per step.
class Boundaries {
 public:
  Boundaries(uint32_t total, uint32_t parts, uint32_t stride)
      : step_(uint64_t{total} * stride / parts),
        remainder_(uint64_t{total} * stride % parts),
        parts_(parts) {}

  uint64_t Current() const { return position_; }

  void Advance() {
    position_ += step_;
    carry_ += remainder_;
    if (carry_ >= parts_) {
      carry_ -= parts_;
      ++position_;
    }
  }

 private:
  uint64_t step_;
  uint64_t remainder_;
  uint64_t parts_;
  uint64_t position_ = 0;
  uint64_t carry_ = 0;
};

struct Extremes {
  uint16_t low;
  uint16_t high;
};

Extremes FindExtremes(const uint16_t* samples, uint64_t count) {
  uint16_t low = UINT16_MAX;
  uint16_t high = 0;
  for (uint64_t k = 0; k < count; ++k) {
    low = std::min(low, samples[k]);
    high = std::max(high, samples[k]);
  }
  return {low, high};
}

// The extreme of a window that lies farther from the mean of `context`
// samples ending with the window: a lone glitch pulls the mean much less than
// it stands out.
uint16_t FartherExtreme(const uint16_t* window, uint64_t count, const uint16_t* context,
                        uint64_t context_count) {
  const Extremes e = FindExtremes(window, count);
  int64_t sum = 0;
  for (uint64_t k = 0; k < context_count; ++k) sum += context[k];
  // Scaled by the context size; the mean may lie outside the window's range.
  const auto size = static_cast<int64_t>(context_count);
  const int64_t above = e.high * size - sum;
  const int64_t below = sum - e.low * size;
  return above >= below ? e.high : e.low;
}

void CopyAndHold(const uint16_t* src, uint32_t n, uint16_t* dst, uint32_t m) {
  std::copy(src, src + n, dst);
  std::fill(dst + n, dst + m, src[n - 1]);
}

// Each pair of outputs summarises two windows: maximum first, then minimum.
void DecimateKeepingPeaks(const uint16_t* src, uint32_t n, uint16_t* dst, uint32_t m) {
  Boundaries bounds(n, m, 2);
  const uint32_t pairs = m / 2;
  for (uint32_t p = 0; p < pairs; ++p) {
    const uint64_t begin = bounds.Current();
    bounds.Advance();
    const Extremes e = FindExtremes(src + begin, bounds.Current() - begin);
    dst[2 * p] = e.high;
    dst[2 * p + 1] = e.low;
  }
  // An odd count leaves the last window alone; the window before it joins
  // the mean so that a two-sample window can still tell its glitch.
  if (m % 2 != 0) {
    const uint64_t begin = uint64_t{m - 1} * n / m;
    const uint64_t context = m >= 2 ? uint64_t{m - 2} * n / m : 0;
    dst[m - 1] = FartherExtreme(src + begin, n - begin, src + context, n - context);
  }
}

void PickEvenly(const uint16_t* src, uint32_t n, uint16_t* dst, uint32_t m) {
  Boundaries bounds(n, m, 1);
  for (uint32_t i = 0; i < m; ++i) {
    dst[i] = src[bounds.Current()];
    bounds.Advance();
  }
}

}  // namespace

extern "C" uint32_t KV_API dsoSFChooseData(const uint16_t* src, uint32_t src_count, uint32_t method,
                                           uint16_t* dst, uint32_t dst_count) {
  if ((dst == nullptr && dst_count > 0) || (src == nullptr && src_count > 0)) return 0;
  if (dst_count == 0) return 1;
  if (src_count == 0) {
    std::fill(dst, dst + dst_count, uint16_t{0});
  } else if (dst_count >= src_count) {
    CopyAndHold(src, src_count, dst, dst_count);
  } else if (method == KV_CHOOSE_PEAK) {
    DecimateKeepingPeaks(src, src_count, dst, dst_count);
  } else {
    PickEvenly(src, src_count, dst, dst_count);
  }
  return 1;
}
