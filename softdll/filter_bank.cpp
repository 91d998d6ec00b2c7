// Windowed-sinc and linear weights of the polyphase filter bank.
#include "softdll/filter_bank.h"

#include "softdll/portable_trig.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kvsoft {
namespace {

constexpr double PI = std::numbers::pi;

int SincTap(int i) { return i + 1 - SINC_HALF_WIDTH; }

// Weights of taps 0 and 1.
void FillLinear(double fraction, double* weights) {
  weights[0] = 1.0 - fraction;
  weights[1] = fraction;
}

}  // namespace

// With per-row sines of the fraction and per-tap constants, a row costs three
// sine evaluations instead of three per tap: sin(pi (f - k)) = (-1)^k sin(pi f),
// and the window's cosine follows from the angle difference.
SincWeights::SincWeights() {
  for (int i = 0; i < SINC_TAPS; ++i) {
    const double angle = PI * SincTap(i) / SINC_HALF_WIDTH;
    tap_cos_[i] = PortableCos(angle);
    tap_sin_[i] = PortableSin(angle);
  }
}

void SincWeights::Fill(double fraction, double* weights) const {
  const double sin_pi_f = PortableSin(PI * fraction);
  const double cos_f = PortableCos(PI * fraction / SINC_HALF_WIDTH);
  const double sin_f = PortableSin(PI * fraction / SINC_HALF_WIDTH);
  for (int i = 0; i < SINC_TAPS; ++i) {
    const int k = SincTap(i);
    const double d = fraction - k;
    const double c = cos_f * tap_cos_[i] + sin_f * tap_sin_[i];  // cos(pi d / H)
    const double window = 0.42 + 0.5 * c + 0.08 * (2 * c * c - 1);
    const double sinc = d == 0 ? 1.0 : (k % 2 == 0 ? sin_pi_f : -sin_pi_f) / (PI * d);
    weights[i] = sinc * window;
  }
}

double SincValueAt(const SincWeights& sinc, const uint16_t* src, uint32_t count, double time) {
  const double whole = std::floor(time);
  double weights[SINC_TAPS];
  sinc.Fill(time - whole, weights);
  double sum = 0;
  double weight_sum = 0;
  for (int i = 0; i < SINC_TAPS; ++i) {
    const auto k = static_cast<int64_t>(whole) + SincTap(i);
    sum += weights[i] * src[std::clamp<int64_t>(k, 0, int64_t{count} - 1)];
    weight_sum += weights[i];
  }
  return sum / weight_sum;
}

void BuildFilterBank(FilterBank& bank, Kernel kernel, uint32_t factor, double phase_fraction) {
  bank.half_width = kernel == Kernel::SINC ? SINC_HALF_WIDTH : LINEAR_HALF_WIDTH;
  bank.columns = 2 * bank.half_width + 1;
  bank.factor = factor;
  bank.weights.assign(static_cast<size_t>(bank.columns) * factor, 0.0f);
  const int taps = 2 * bank.half_width;
  const SincWeights sinc;
  double tap_weights[SINC_TAPS];
  for (uint32_t r = 0; r < factor; ++r) {
    const double time = phase_fraction + static_cast<double>(r) / factor;
    const int shift = time >= 1.0 ? 1 : 0;  // past the next source sample: run shifted by one
    const double fraction = time - shift;
    if (kernel == Kernel::SINC) {
      sinc.Fill(fraction, tap_weights);
    } else {
      FillLinear(fraction, tap_weights);
    }
    // Rows sum to one so a constant input comes out unchanged.
    double sum = 0;
    for (int i = 0; i < taps; ++i) sum += tap_weights[i];
    for (int i = 0; i < taps; ++i) {
      bank.weights[(shift + i) * factor + r] = static_cast<float>(tap_weights[i] / sum);
    }
  }
}

}  // namespace kvsoft
