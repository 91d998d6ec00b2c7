// Measurements of one channel of a record in volts: levels, frequency and
// period from crossings of the middle level, 10%-90% rise time and duty
// cycle. Pure arithmetic on the samples, reusable outside kvscope.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kvscope {

struct Measurements {
  double vmin = 0, vmax = 0, vpp = 0, mean = 0, rms = 0;
  // NaN when the record holds fewer than two rising crossings of the middle
  // level (rise time: no complete rising edge; duty cycle: no whole period).
  double frequency = 0, period = 0, rise_time = 0, duty_cycle = 0;
};

// `volts` sampled `sample_rate` times a second. Crossings use a hysteresis of
// HYSTERESIS of the peak-to-peak range, so noise on a slow edge is one crossing.
Measurements Measure(const std::vector<double>& volts, double sample_rate);

constexpr double HYSTERESIS = 0.1;

struct MeasurementField {
  const char* name;  // "rise time"
  const char* key;   // "rise_time_s", for machine-read reports
  const char* unit;  // "s"
  double value;      // NaN when not measurable
};

// Every measurement with its name, key and unit, in report order.
std::vector<MeasurementField> Fields(const Measurements& m);

// Name and value of each measurement with its unit ("-" when not measurable), for reports.
std::vector<std::pair<std::string, std::string>> Describe(const Measurements& m);

}  // namespace kvscope
