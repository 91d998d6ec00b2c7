#include "cli/capture_plot.h"

#include <algorithm>
#include <cmath>

#include "cli/units.h"

namespace kvscope {
namespace {

constexpr double SCREEN_TOP = 255;
constexpr double PLOT_DIVISIONS = 10;

bool OverRange(const kv_record_info& info, int channel) {
  return ((info.over_range_mask >> channel) & 1u) != 0;
}

uint16_t ScreenCode(const kv_record_info& info, int channel, double volts) {
  double level = std::clamp(ScreenLevel(info, channel, volts), 0.0, SCREEN_TOP);
  return static_cast<uint16_t>(std::lround(level));
}

std::string Caption(const PlotSamples& s, int first, size_t shown, const std::string& instrument) {
  const kv_record_info& info = s.info;
  std::string caption =
      "axis CH" + std::to_string(first + 1) + "  " +
      Engineering(shown / info.sample_rate_hz / PLOT_DIVISIONS, "s") + "/div  " +
      Engineering(info.sample_rate_hz, "Sa/s") + "  " + instrument;
  if (info.streamed != 0) {
    caption += info.streamed == 1 ? "  roll" : "  scan";
  } else {
    caption += "  trigger CH" + std::to_string(info.trigger_source + 1) + " " +
               Engineering(info.trigger_level_v, "V") +
               (info.trigger_edge == KV_EDGE_FALLING ? " falling" : " rising") +
               (info.forced ? " forced" : "");
  }
  return caption;
}

}  // namespace

std::vector<int> ChannelsOf(const kv_record_info& info) {
  std::vector<int> channels;
  for (int c = 0; c < KV_CHANNELS; ++c) {
    if ((info.channel_mask >> c) & 1u) channels.push_back(c);
  }
  return channels;
}

double ScreenLevel(const kv_record_info& info, int channel, double volts) {
  return info.midscale_code +
         (volts + info.offset_v[channel]) / info.volts_per_div[channel] * info.codes_per_div;
}

std::vector<std::string> LegendLabels(const kv_record_info& info) {
  std::vector<std::string> labels;
  for (int c : ChannelsOf(info)) {
    labels.push_back("CH" + std::to_string(c + 1) + " " + Engineering(info.volts_per_div[c], "V") +
                     "/div" + (OverRange(info, c) ? " OVER RANGE" : ""));
  }
  return labels;
}

Image RenderCapture(const PlotSamples& s, const std::string& instrument) {
  const kv_record_info& info = s.info;
  std::vector<int> channels = ChannelsOf(info);
  std::vector<std::string> labels = LegendLabels(info);
  std::vector<Trace> traces;
  for (size_t i = 0; i < channels.size(); ++i) {
    int c = channels[i];
    Trace trace{labels[i], {}, static_cast<size_t>(c)};
    trace.samples.reserve(s.volts[c].size());
    for (float v : s.volts[c]) trace.samples.push_back(ScreenCode(info, c, v));
    traces.push_back(std::move(trace));
  }
  size_t shown = s.span != 0 ? s.span : channels.empty() ? 0 : s.volts[channels[0]].size();
  int first = channels.empty() ? 0 : channels[0];
  PlotAxes axes;
  axes.seconds_per_division = shown / info.sample_rate_hz / PLOT_DIVISIONS;
  axes.first_time = (static_cast<double>(s.first) - info.trigger_index) / info.sample_rate_hz;
  axes.volts_per_division = info.volts_per_div[first];
  axes.position_code = ScreenLevel(info, first, 0);
  axes.codes_per_division = info.codes_per_div;
  if (info.streamed == 0 && shown > 0) {
    axes.trigger_fraction = (info.trigger_index - static_cast<double>(s.first)) / shown;
    axes.trigger_level = ScreenCode(info, info.trigger_source, info.trigger_level_v);
  }
  axes.caption = Caption(s, first, shown, instrument);
  return RenderPlot(traces, axes);
}

}  // namespace kvscope
