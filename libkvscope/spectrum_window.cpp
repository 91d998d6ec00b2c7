// Window table and transform lengths of the spectrum.
#include "libkvscope/spectrum_window.h"

#include <cctype>
#include <cmath>
#include <numbers>

namespace kvlayer {
namespace {

// Cosine-sum windows: Hann and Hamming; Blackman-Harris, 4 terms (-92 dB);
// the flat-top of Matlab's flattopwin (scalloping under 0.02 dB).
constexpr WindowShape WINDOWS[] = {
    {KV_WINDOW_RECTANGULAR, {"rectangular", "rect", "none"}, {1, 0, 0, 0, 0}},
    {KV_WINDOW_HANN, {"hann", "hanning", nullptr}, {0.5, 0.5, 0, 0, 0}},
    {KV_WINDOW_HAMMING, {"hamming", nullptr, nullptr}, {0.54, 0.46, 0, 0, 0}},
    {KV_WINDOW_BLACKMAN_HARRIS, {"blackman-harris", "blackmanharris", nullptr},
     {0.35875, 0.48829, 0.14128, 0.01168, 0}},
    {KV_WINDOW_FLATTOP, {"flattop", "flat-top", nullptr},
     {0.21557895, 0.41663158, 0.277263158, 0.083578947, 0.006947368}},
};

// Compares without regard to ASCII case, and allocates nothing.
bool SameText(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; ++a, ++b) {
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) {
      return false;
    }
  }
  // One string has ended here; they match only if both have, so "hann" does not match "hanning".
  return *a == *b;
}

// Divides out 2, 3 and 5 and sees whether 1 is left: 1000 passes, 14 leaves 7. `n` must not be 0,
// which would divide forever; FastLength starts from 2 or more.
bool OnlySmallFactors(size_t n) {
  for (size_t f : {2u, 3u, 5u}) {
    while (n % f == 0) n /= f;
  }
  return n == 1;
}

}  // namespace

const WindowShape* FindWindow(int window) {
  for (const WindowShape& w : WINDOWS) {
    if (w.window == window) return &w;
  }
  return nullptr;
}

const WindowShape* FindWindowNamed(const char* name) {
  if (name == nullptr) return nullptr;
  for (const WindowShape& w : WINDOWS) {
    for (const char* candidate : w.names) {
      // Unused name slots are null and must be skipped before the comparison.
      if (candidate != nullptr && SameText(candidate, name)) return &w;
    }
  }
  return nullptr;
}

std::vector<float> WindowSamples(const WindowShape& shape, size_t n) {
  std::vector<float> w(n);
  const double step = 2 * std::numbers::pi / static_cast<double>(n);
  for (size_t i = 0; i < n; ++i) {
    double sum = 0, sign = 1;
    // The sign alternates from plus at k = 0. For Hann, the first sample is 0.5 - 0.5 = 0 and the
    // middle one, where the cosine is -1, is 0.5 + 0.5 = 1.
    for (int k = 0; k < 5; ++k, sign = -sign) {
      sum += sign * shape.coefficients[k] * std::cos(step * static_cast<double>(k) * static_cast<double>(i));
    }
    w[i] = static_cast<float>(sum);
  }
  return w;
}

size_t FastLength(size_t n) {
  // Clearing the lowest bit makes the start even, and steps of 2 keep it so. The search ends at 2
  // at the latest, which passes; only an `n` of 0 or 1 skips the loop.
  for (size_t m = n & ~static_cast<size_t>(1); m >= 2; m -= 2) {
    if (OnlySmallFactors(m)) return m;
  }
  return 0;
}

}  // namespace kvlayer
