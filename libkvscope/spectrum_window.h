// Analysis windows and the transform plan of one length: the window's
// samples, its sums for scaling, and KissFFT's real-transform state.
#pragma once

#include <cstddef>
#include <vector>

#include "kvscope.h"

namespace kvlayer {

struct WindowShape {
  int window;
  const char* names[3];       // the first is the canonical name; null where none
  double coefficients[5];     // w[n] = sum_k (-1)^k a_k cos(2 pi k n / N)
};

// The table entry of `window`, or null for an unknown value.
const WindowShape* FindWindow(int window);
// The entry one of whose names is `name` (any case), or null.
const WindowShape* FindWindowNamed(const char* name);

// Samples of `shape` over `n` points (periodic form, the one a DFT expects).
std::vector<float> WindowSamples(const WindowShape& shape, size_t n);

// The longest even length not above `n` whose only factors are 2, 3 and 5,
// which KissFFT transforms at full speed; 0 when `n` is below 2.
size_t FastLength(size_t n);

}  // namespace kvlayer
