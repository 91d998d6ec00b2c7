// Synthetic signals with known values for the signal-processing tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "KVSoftDll.h"

namespace kvsofttest {

constexpr double FULL_SCALE = 255.0;

// offset + amplitude * sin(2 pi (cycles * t) + radians), t in sample periods.
struct Sine {
  double offset;
  double amplitude;
  double cycles;  // cycles per sample period
  double radians;

  double At(double t) const {
    return offset + amplitude * std::sin(2 * std::numbers::pi * cycles * t + radians);
  }
  // What an 8-bit converter records at time t.
  uint16_t Sample(double t) const {
    return static_cast<uint16_t>(std::clamp(std::lround(At(t)), 0L, 255L));
  }
};

// count samples at times first, first + step, ...
inline std::vector<uint16_t> Record(const Sine& sine, size_t count, double first = 0,
                                    double step = 1) {
  std::vector<uint16_t> samples(count);
  for (size_t k = 0; k < count; ++k) samples[k] = sine.Sample(first + step * k);
  return samples;
}

// Largest distance between out[j] and the sine at source time
// trigger + phase + (j - trigger) / factor, where interpolation puts it.
inline double WorstError(const std::vector<uint16_t>& out, const Sine& sine, uint32_t trigger,
                         double phase, uint32_t factor) {
  double worst = 0;
  for (size_t j = 0; j < out.size(); ++j) {
    const double time = trigger + phase + (static_cast<double>(j) - trigger) / factor;
    worst = std::max(worst, std::fabs(out[j] - sine.At(time)));
  }
  return worst;
}

inline ReadControl Control(uint32_t length, uint16_t time_base, uint16_t trigger_position,
                           uint16_t trigger_source = 0) {
  ReadControl control{};
  control.ChannelMask = 0x0F;
  control.TimeBaseIndex = time_base;
  control.TriggerSource = trigger_source;
  control.TriggerPosition = trigger_position;
  control.ReadLength = length;
  return control;
}

}  // namespace kvsofttest
