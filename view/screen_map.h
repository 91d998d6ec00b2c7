// Where things sit on the trace area: ten divisions across, eight down,
// samples placed by their time, codes by their distance from the centre
// line. Pure arithmetic, shared by drawing, dragging and the readouts.
#pragma once

#include <cstdint>

#include "include/kvscope.h"
#include "view/trace_columns.h"

namespace kvview {

constexpr int DIVISIONS_X = 10;
constexpr int DIVISIONS_Y = 8;

class ScreenMap {
 public:
  // A trace area of `width` x `height` pixels showing `seconds_per_div`,
  // with time 0 (the trigger) `trigger_fraction` (0..1) of the way across.
  ScreenMap(int width, int height, double seconds_per_div, double trigger_fraction);

  int width() const { return width_; }
  int height() const { return height_; }
  double seconds_per_div() const { return seconds_per_div_; }

  // Pixel column of time `t` (seconds from the trigger) and back.
  double XOfTime(double t) const;
  double TimeOfX(double x) const;
  // Pixel row of a position in divisions above the centre line and back.
  double YOfDivisions(double divisions) const;
  double DivisionsOfY(double y) const;

  // Columns of a triggered record's samples: sample i at time
  // (i - trigger_index) / sample_rate_hz.
  ColumnMapping RecordColumns(double trigger_index, double sample_rate_hz) const;
  // Columns of a strip chart: the newest of `count` samples at the right edge.
  ColumnMapping StripColumns(uint64_t count, double sample_rate_hz) const;

 private:
  int width_, height_;
  double seconds_per_div_, trigger_fraction_;
};

// A channel's vertical scale: converter codes and volts against divisions
// from the centre line, as the record describes them.
struct ChannelScale {
  double volts_per_div = 1;
  double offset_v = 0;  // the centre line shows -offset_v volts
  double midscale_code = 128;
  double codes_per_div = 25;

  // The scale of channel `channel` of a record.
  static ChannelScale Of(const kv_record_info& info, int channel);

  double DivisionsOfCode(double code) const { return (code - midscale_code) / codes_per_div; }
  double DivisionsOfVolts(double volts) const { return (volts + offset_v) / volts_per_div; }
  double VoltsOfDivisions(double divisions) const { return divisions * volts_per_div - offset_v; }
};

}  // namespace kvview
