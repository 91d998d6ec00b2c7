// kvscope's report of measurements: a table with a column per channel, or a
// JSON array, naming every channel that went over range.
#pragma once

#include <string>
#include <vector>

#include "kvscope.h"

namespace kvscope {

struct ChannelMeasurements {
  int channel;            // 0..3
  double volts_per_div;   // the scale it was captured at, for the over-range note
  kv_measurements values;
  double sample_period_s = 0;  // of the record; 0 when unknown. A rise time no longer than
                               // it is at the sampling limit: the edge may be faster still
};

// Text: one row per measurement ("-" where not measurable), a row "over range"
// and, for each channel that went over range, a line saying its levels are
// the converter's ends (marked "*") and what to do about it.
std::string MeasurementTable(const std::vector<ChannelMeasurements>& channels);

struct ChannelStatistics {
  int channel;  // 0..3
  kv_measurement_stats values;
};

// Text: per channel its record count and a row per measurement of count,
// mean, min, max and standard deviation.
std::string StatisticsTable(const std::vector<ChannelStatistics>& channels);
// JSON: one object per channel with "channel", "records" and each
// measurement's key ("frequency_hz") holding {"count","mean","min","max","std"}.
std::string StatisticsJson(const std::vector<ChannelStatistics>& channels);

// JSON: one object per channel with "channel", the values in base units
// ("vpp_v", "frequency_hz", ..., null where not measurable) and "over_range".
std::string MeasurementJson(const std::vector<ChannelMeasurements>& channels);

}  // namespace kvscope
