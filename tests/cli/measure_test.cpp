// Measurements on synthetic records of known signals.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "cli/measure.h"

namespace {

using kvscope::Measure;
using kvscope::Measurements;

constexpr double RATE = 1e6;

// `cycles` periods of `shape` (phase 0..1 to -1..1) at `frequency`, quantised
// to 0.02 V steps like a capture at 0.5 V/div, with a phase offset.
std::vector<double> Signal(double (*shape)(double), double frequency, double amplitude,
                           size_t samples) {
  std::vector<double> v(samples);
  for (size_t i = 0; i < samples; ++i) {
    double phase = std::fmod(i * frequency / RATE + 0.13, 1.0);
    v[i] = std::round(amplitude * shape(phase) / 0.02) * 0.02;
  }
  return v;
}

double Sine(double p) { return std::sin(2 * std::numbers::pi * p); }
double Square30(double p) { return p < 0.3 ? 1 : -1; }
double Triangle(double p) { return p < 0.5 ? 4 * p - 1 : 3 - 4 * p; }

TEST(Measure, KnownSignalsWithinOnePercent) {
  struct Case {
    const char* name;
    double (*shape)(double);
    double frequency, amplitude;
    Measurements expected;
  } cases[] = {
      // rise time of a sine 10%-90%: 2 asin(0.8) / (2 pi f)
      {"sine", Sine, 1000, 2,
       {-2, 2, 4, 0, 2 / std::sqrt(2.0), 1000, 1e-3, 2 * std::asin(0.8) / (2 * std::numbers::pi * 1000), 0.5}},
      {"triangle", Triangle, 500, 1.5, {-1.5, 1.5, 3, 0, 1.5 / std::sqrt(3.0), 500, 2e-3, 0.8e-3, 0.5}},
  };
  for (const Case& c : cases) {
    Measurements m = Measure(Signal(c.shape, c.frequency, c.amplitude, 20000), RATE);
    const Measurements& e = c.expected;
    auto near = [&](double got, double want, const char* what) {
      double tolerance = std::max(std::fabs(want) * 0.01, 0.02);
      EXPECT_NEAR(got, want, tolerance) << c.name << " " << what;
    };
    near(m.vmin, e.vmin, "vmin");
    near(m.vmax, e.vmax, "vmax");
    near(m.vpp, e.vpp, "vpp");
    near(m.mean, e.mean, "mean");
    near(m.rms, e.rms, "rms");
    EXPECT_NEAR(m.frequency, e.frequency, e.frequency * 0.01) << c.name;
    EXPECT_NEAR(m.period, e.period, e.period * 0.01) << c.name;
    EXPECT_NEAR(m.rise_time, e.rise_time, e.rise_time * 0.01) << c.name;
    EXPECT_NEAR(m.duty_cycle, e.duty_cycle, 0.01) << c.name;
  }
}

TEST(Measure, SquareDutyCycleAndASampleSharpEdge) {
  Measurements m = Measure(Signal(Square30, 2000, 1, 20000), RATE);
  EXPECT_NEAR(m.duty_cycle, 0.3, 0.003);
  EXPECT_NEAR(m.frequency, 2000, 20);
  EXPECT_NEAR(m.mean, -0.4, 0.01);
  EXPECT_LE(m.rise_time, 1.0 / RATE) << "one sample from low to high";
}

TEST(Measure, NoiseOnASlowEdgeIsOneCrossing) {
  std::vector<double> v = Signal(Sine, 100, 1, 50000);
  for (size_t i = 0; i < v.size(); ++i) v[i] += (i % 2 ? 0.04 : -0.04);
  EXPECT_NEAR(Measure(v, RATE).frequency, 100, 1);
}

TEST(Measure, WhatCannotBeMeasuredIsNotANumber) {
  Measurements flat = Measure(std::vector<double>(100, 0.5), RATE);
  EXPECT_DOUBLE_EQ(flat.mean, 0.5);
  EXPECT_DOUBLE_EQ(flat.vpp, 0);
  EXPECT_TRUE(std::isnan(flat.frequency) && std::isnan(flat.rise_time) &&
              std::isnan(flat.duty_cycle));
  // Less than two rising edges: levels only.
  Measurements half = Measure(Signal(Sine, 100, 1, 12000), RATE);
  EXPECT_NEAR(half.vmax, 1, 0.02);
  EXPECT_TRUE(std::isnan(half.frequency));
  EXPECT_TRUE(std::isnan(Measure({}, RATE).mean));
  EXPECT_EQ(kvscope::Describe(flat)[0], (std::pair<std::string, std::string>{"frequency", "-"}));
}

}  // namespace
