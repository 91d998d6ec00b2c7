// Texts the window shows for numbers: quantities with SI prefixes, the
// cursor readouts and a channel's measurement panel.
#pragma once

#include <string>
#include <vector>

#include "include/kvscope.h"

namespace kvview {

// `value` with an SI prefix and `unit` to `digits` significant digits:
// "1.25 ms", "-200 mV", "10 kHz", "0 V". NaN and infinities read "---".
std::string FormatSi(double value, const char* unit, int digits = 3);

// A spectrum level in the layer's `unit` (kv_level_unit): "1.41 Vrms",
// "-3.0 dBV", "10.0 dBm".
std::string FormatLevel(double level, int unit);

// Two time cursors (seconds from the trigger) and two voltage cursors
// (volts of the channel they are read on).
struct Cursors {
  double t1 = 0, t2 = 0;
  double v1 = 0, v2 = 0;
  bool operator==(const Cursors&) const = default;
};

struct CursorReadout {
  std::string t1, t2, dt, inverse_dt;
  std::string v1, v2, dv;
};

// The readout of `cursors`: positions, differences (t2 - t1, v2 - v1) and
// 1/|dt| ("---" when the time cursors coincide).
CursorReadout ReadCursors(const Cursors& cursors);

struct MeasurementRow {
  std::string name;
  std::string value;
};

// The rows of a channel's measurement panel, in kvscope's set and order:
// frequency, period, Vpp, min, max, mean, RMS, rise time, duty cycle.
// Values that are not measurable read "---"; when the channel went over
// range its level values carry a mark, as they come from the converter's
// ends rather than the signal: ">" on Vpp and max, "<" on min (bounds), "~"
// on mean and RMS (estimates).
std::vector<MeasurementRow> MeasurementRows(const kv_measurements& m);

struct StatisticRow {
  std::string name;
  std::string count, mean, min, max, std;
};

// The statistics of each measurement over the records added, in the same
// order and units as MeasurementRows; "---" where nothing was counted.
std::vector<StatisticRow> StatisticRows(const kv_measurement_stats& s);

}  // namespace kvview
