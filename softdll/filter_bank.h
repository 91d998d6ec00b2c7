// Interpolation weights for every output phase of an integer-factor stretch.
#pragma once

#include <cstdint>
#include <vector>

#include "softdll/polyphase.h"

namespace kvsoft {

constexpr int SINC_HALF_WIDTH = 8;  // source samples on each side of an output
constexpr int LINEAR_HALF_WIDTH = 1;
constexpr int SINC_COLUMNS = 2 * SINC_HALF_WIDTH + 1;
constexpr int LINEAR_COLUMNS = 2 * LINEAR_HALF_WIDTH + 1;
constexpr int SINC_TAPS = 2 * SINC_HALF_WIDTH;

// sin(x)/x tapered by a Blackman window spanning SINC_HALF_WIDTH source
// samples on each side.
class SincWeights {
 public:
  SincWeights();
  // Weights of taps 1 - SINC_HALF_WIDTH .. SINC_HALF_WIDTH (SINC_TAPS of
  // them, not normalised) for an output `fraction` (0 to 1) past tap 0.
  void Fill(double fraction, double* weights) const;

 private:
  double tap_cos_[SINC_TAPS];
  double tap_sin_[SINC_TAPS];
};

// The sinc curve through src[0..count-1] at source time `time`, as the
// filter bank draws it (edge samples repeated).
double SincValueAt(const SincWeights& sinc, const uint16_t* src, uint32_t count, double time);

// Phase r (0 <= r < factor) of a block reads the run of source samples
// x[0..columns-1] with weights[c * factor + r]. There is one column more than
// taps because phases whose time passes the next source sample use the run
// shifted by one (their first weight is 0).
struct FilterBank {
  int half_width = 0;
  int columns = 0;
  uint32_t factor = 0;
  std::vector<float> weights;
};

// Sizes the bank (may throw std::bad_alloc) and fills it for output phases at
// source time phase_fraction + r / factor, phase_fraction in [0, 1).
void BuildFilterBank(FilterBank& bank, Kernel kernel, uint32_t factor, double phase_fraction);

// Output of phase r for the run x (any block; the slow path for cut blocks).
inline float ApplyPhase(const FilterBank& bank, const float* x, uint32_t r) {
  float acc = 0;
  for (int c = 0; c < bank.columns; ++c) acc += x[c] * bank.weights[c * bank.factor + r];
  return acc;
}

}  // namespace kvsoft
