#include "cli/measure_report.h"

#include <cmath>
#include <cstdio>
#include <iterator>

#include "cli/json.h"
#include "cli/units.h"

namespace kvscope {
namespace {

struct Field {
  const char* name;   // "rise time"
  const char* key;    // "rise_time_s", for machine-read reports
  const char* unit;   // "s"; "%" for a ratio shown in percent
  double kv_measurements::*value;
  bool level;         // a level in volts: not the signal's when the channel was clipped
};

constexpr Field FIELDS[] = {
    {"frequency", "frequency_hz", "Hz", &kv_measurements::frequency_hz, false},
    {"period", "period_s", "s", &kv_measurements::period_s, false},
    {"vpp", "vpp_v", "V", &kv_measurements::vpp, true},
    {"vmin", "vmin_v", "V", &kv_measurements::vmin, true},
    {"vmax", "vmax_v", "V", &kv_measurements::vmax, true},
    {"mean", "mean_v", "V", &kv_measurements::mean, true},
    {"rms", "rms_v", "V", &kv_measurements::rms, true},
    {"rise time", "rise_time_s", "s", &kv_measurements::rise_time_s, false},
    {"duty cycle", "duty_cycle_percent", "%", &kv_measurements::duty_cycle, false},
};
constexpr const char* CLIPPED_MARK = " *";

double ValueOf(const Field& f, const kv_measurements& m) {
  double v = m.*f.value;
  return std::string(f.unit) == "%" ? v * 100 : v;
}

std::string Cell(const Field& f, const kv_measurements& m) {
  double v = ValueOf(f, m);
  if (std::isnan(v)) return "-";
  char percent[32];
  std::snprintf(percent, sizeof percent, "%.1f %%", v);
  std::string text = std::string(f.unit) == "%" ? percent : Engineering(v, f.unit, 4, true);
  return f.level && m.over_range ? text + CLIPPED_MARK : text;
}

std::string Row(const std::string& name, const std::vector<std::string>& cells) {
  char text[64];
  std::snprintf(text, sizeof text, "%-12s", name.c_str());
  std::string line = text;
  for (const std::string& cell : cells) {
    std::snprintf(text, sizeof text, " %14s", cell.c_str());
    line += text;
  }
  return line + "\n";
}

std::string ChannelName(int channel) { return "CH" + std::to_string(channel + 1); }

}  // namespace

std::string MeasurementTable(const std::vector<ChannelMeasurements>& channels) {
  std::vector<std::string> names, over;
  for (const ChannelMeasurements& c : channels) {
    names.push_back(ChannelName(c.channel));
    over.push_back(c.values.over_range ? "yes" : "no");
  }
  std::string text = Row("measurement", names);
  for (const Field& f : FIELDS) {
    std::vector<std::string> cells;
    for (const ChannelMeasurements& c : channels) cells.push_back(Cell(f, c.values));
    text += Row(f.name, cells);
  }
  text += Row("over range", over);
  for (const ChannelMeasurements& c : channels) {
    if (!c.values.over_range) continue;
    text += "* " + ChannelName(c.channel) + " went over range at " +
            Engineering(c.volts_per_div, "V") +
            "/div: its levels are the converter's ends, not the signal's; give a larger --vdiv\n";
  }
  return text;
}

std::string MeasurementJson(const std::vector<ChannelMeasurements>& channels) {
  std::vector<std::string> items;
  for (const ChannelMeasurements& c : channels) {
    JsonObject object;
    object.Text("channel", ChannelName(c.channel));
    for (const Field& f : FIELDS) object.Number(f.key, ValueOf(f, c.values));
    object.Raw("over_range", c.values.over_range ? "true" : "false");
    items.push_back(object.Render());
  }
  return JsonArray(items);
}

}  // namespace kvscope
