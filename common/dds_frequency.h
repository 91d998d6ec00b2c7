// How the DDS generator plays a frequency: its divider, and the length and
// period count of the waveform table the application must download for it.
#pragma once

#include <cstdint>
#include <optional>

namespace kv {

// The generator plays 200000000 table points per second at divider 0 and
// 100000000 / D at divider D of 1 or more; a table holds up to 4096 points.
constexpr double DDS_POINT_RATE = 200000000.0;
constexpr double DDS_DIVIDED_RATE = 100000000.0;
constexpr uint16_t DDS_MAX_TABLE_LENGTH = 4096;
// DDS_POINT_RATE / DDS_MAX_TABLE_LENGTH: the divider scale of the low range.
constexpr double DDS_DIVIDER_SCALE = 48828.125;
// Up to this frequency the divider is used and the table holds one period.
constexpr double DDS_LOW_RANGE_LIMIT = 100000.0;
// From here on the period search would not end in useful time; refused.
constexpr double DDS_FREQUENCY_LIMIT = 1e14;

struct DdsFrequency {
  uint16_t divider = 0;
  uint16_t table_length = 0;  // never more than DDS_MAX_TABLE_LENGTH
  uint32_t periods = 0;       // signal periods the table holds
};

// The frequencies the generator can make: 1 Hz (lower requests play 1 Hz)
// up to two table points per period at the full point rate.
constexpr double DDS_MIN_FREQUENCY = 1.0;
constexpr double DDS_MAX_FREQUENCY = DDS_POINT_RATE / 2;

// Table points played per second at `divider`.
double DdsPointRate(uint16_t divider);

// The frequency a table of `points` points holding `periods` periods plays
// at `divider`: point rate * periods / points. 0 for an empty table.
double DdsPlayedFrequency(uint16_t divider, uint16_t points, uint32_t periods);

// Divider, table length and period count for `hertz`. A value below 1 in
// magnitude, or NaN, counts as 1 Hz. Nothing for frequencies that are
// infinite, negative with magnitude 1 or more, or DDS_FREQUENCY_LIMIT or more.
std::optional<DdsFrequency> ComputeDdsFrequency(double hertz);

}  // namespace kv
