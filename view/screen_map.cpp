#include "view/screen_map.h"

namespace kvview {

ScreenMap::ScreenMap(int width, int height, double seconds_per_div, double trigger_fraction)
    : width_(width),
      height_(height),
      seconds_per_div_(seconds_per_div),
      trigger_fraction_(trigger_fraction) {}

double ScreenMap::XOfTime(double t) const {
  return (t / (seconds_per_div_ * DIVISIONS_X) + trigger_fraction_) * width_;
}

double ScreenMap::TimeOfX(double x) const {
  return (x / width_ - trigger_fraction_) * seconds_per_div_ * DIVISIONS_X;
}

double ScreenMap::YOfDivisions(double divisions) const {
  return height_ / 2.0 - divisions * height_ / DIVISIONS_Y;
}

double ScreenMap::DivisionsOfY(double y) const {
  return (height_ / 2.0 - y) * DIVISIONS_Y / height_;
}

ColumnMapping ScreenMap::RecordColumns(double trigger_index, double sample_rate_hz) const {
  const double per_sample = width_ / (seconds_per_div_ * DIVISIONS_X * sample_rate_hz);
  return {XOfTime(-trigger_index / sample_rate_hz), per_sample};
}

ColumnMapping ScreenMap::StripColumns(uint64_t count, double sample_rate_hz) const {
  const double per_sample = width_ / (seconds_per_div_ * DIVISIONS_X * sample_rate_hz);
  const double newest = width_ - 1;
  return {count == 0 ? newest : newest - static_cast<double>(count - 1) * per_sample, per_sample};
}

ChannelScale ChannelScale::Of(const kv_record_info& info, int channel) {
  return {info.volts_per_div[channel], info.offset_v[channel], info.midscale_code,
          info.codes_per_div};
}

}  // namespace kvview
