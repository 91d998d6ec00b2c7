// Measuring a captured periodic signal: frequency from its mean crossings,
// amplitude from a least-squares sine fit at that frequency.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace e2e {

struct SineFit {
  double cycles_per_sample = 0;
  double amplitude = 0;  // counts
  double offset = 0;     // counts
};

inline double Mean(const std::vector<uint16_t>& s) {
  double sum = 0;
  for (uint16_t v : s) sum += v;
  return s.empty() ? 0 : sum / static_cast<double>(s.size());
}

// Cycles per sample from the first and last rising crossings of the mean,
// placed between samples by linear interpolation. 0 with fewer than two.
inline double CyclesPerSample(const std::vector<uint16_t>& s) {
  double mean = Mean(s);
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i - 1] < mean && s[i] >= mean) {
      double at = static_cast<double>(i - 1) + (mean - s[i - 1]) / (s[i] - s[i - 1]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  return crossings < 2 ? 0 : (crossings - 1) / (last - first);
}

inline SineFit FitSine(const std::vector<uint16_t>& s) {
  SineFit fit;
  fit.cycles_per_sample = CyclesPerSample(s);
  double w = 2 * std::numbers::pi * fit.cycles_per_sample;
  // Normal equations of v = a cos + b sin + c.
  double cc = 0, ss = 0, cs = 0, c1 = 0, s1 = 0, vc = 0, vs = 0, v1 = 0;
  double n = static_cast<double>(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    double c = std::cos(w * i), si = std::sin(w * i), v = s[i];
    cc += c * c, ss += si * si, cs += c * si, c1 += c, s1 += si;
    vc += v * c, vs += v * si, v1 += v;
  }
  double m[3][4] = {{cc, cs, c1, vc}, {cs, ss, s1, vs}, {c1, s1, n, v1}};
  for (int col = 0; col < 3; ++col) {
    for (int row = col + 1; row < 3; ++row) {
      double f = m[row][col] / m[col][col];
      for (int k = col; k < 4; ++k) m[row][k] -= f * m[col][k];
    }
  }
  double x[3];
  for (int row = 2; row >= 0; --row) {
    double sum = m[row][3];
    for (int k = row + 1; k < 3; ++k) sum -= m[row][k] * x[k];
    x[row] = sum / m[row][row];
  }
  fit.amplitude = std::hypot(x[0], x[1]);
  fit.offset = x[2];
  return fit;
}

}  // namespace e2e
