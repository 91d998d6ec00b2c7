#include "cli/measure_report.h"

#include <array>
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
  kv_statistic kv_measurement_stats::*statistic;  // the same measurement over many records
};

constexpr Field FIELDS[] = {
    {"frequency", "frequency_hz", "Hz", &kv_measurements::frequency_hz, false, &kv_measurement_stats::frequency_hz},
    {"period", "period_s", "s", &kv_measurements::period_s, false, &kv_measurement_stats::period_s},
    {"vpp", "vpp_v", "V", &kv_measurements::vpp, true, &kv_measurement_stats::vpp},
    {"vmin", "vmin_v", "V", &kv_measurements::vmin, true, &kv_measurement_stats::vmin},
    {"vmax", "vmax_v", "V", &kv_measurements::vmax, true, &kv_measurement_stats::vmax},
    {"mean", "mean_v", "V", &kv_measurements::mean, true, &kv_measurement_stats::mean},
    {"rms", "rms_v", "V", &kv_measurements::rms, true, &kv_measurement_stats::rms},
    {"rise time", "rise_time_s", "s", &kv_measurements::rise_time_s, false, &kv_measurement_stats::rise_time_s},
    {"duty cycle", "duty_cycle_percent", "%", &kv_measurements::duty_cycle, false,
     &kv_measurement_stats::duty_cycle},
};
constexpr size_t RISE_TIME_FIELD = 7;
static_assert(FIELDS[RISE_TIME_FIELD].value == &kv_measurements::rise_time_s);
constexpr const char* STATISTIC_NAMES[] = {"count", "mean", "min", "max", "std"};

// count, mean, min, max, std of one statistic, in the field's unit.
std::array<double, 5> StatisticValues(const Field& f, const kv_statistic& s) {
  double scale = std::string(f.unit) == "%" ? 100 : 1;
  return {static_cast<double>(s.count), s.mean * scale, s.min * scale, s.max * scale, s.std * scale};
}

std::string StatisticCell(const Field& f, double v) {
  if (std::isnan(v)) return "-";
  char percent[32];
  std::snprintf(percent, sizeof percent, "%.2f %%", v);
  return std::string(f.unit) == "%" ? percent : Engineering(v, f.unit, 4, true);
}
constexpr const char* CLIPPED_MARK = " *";

double ValueOf(const Field& f, const kv_measurements& m) {
  double v = m.*f.value;
  return std::string(f.unit) == "%" ? v * 100 : v;
}

// A rise time within one sample period is what an ideal edge measures (about
// 0.9 of a period, 10 to 90 % between two samples): the edge is that fast or faster.
bool AtSamplingLimit(const Field& f, const ChannelMeasurements& c) {
  double v = c.values.*f.value;
  return f.value == &kv_measurements::rise_time_s && c.sample_period_s > 0 && v <= c.sample_period_s;
}

std::string Cell(const Field& f, const ChannelMeasurements& c) {
  const kv_measurements& m = c.values;
  double v = ValueOf(f, m);
  if (std::isnan(v)) return "-";
  char percent[32];
  std::snprintf(percent, sizeof percent, "%.1f %%", v);
  std::string text = std::string(f.unit) == "%" ? percent : Engineering(v, f.unit, 4, true);
  if (AtSamplingLimit(f, c)) text = "< " + text;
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
    for (const ChannelMeasurements& c : channels) cells.push_back(Cell(f, c));
    text += Row(f.name, cells);
  }
  text += Row("over range", over);
  for (const ChannelMeasurements& c : channels) {
    if (!AtSamplingLimit(FIELDS[RISE_TIME_FIELD], c)) continue;
    text += "< " + ChannelName(c.channel) + "'s rise time is at the sampling limit: the edge takes at most one "
            "sample period (" + Engineering(c.sample_period_s, "s") + "); a faster time base measures it\n";
  }
  for (const ChannelMeasurements& c : channels) {
    if (!c.values.over_range) continue;
    text += "* " + ChannelName(c.channel) + " went over range at " +
            Engineering(c.volts_per_div, "V") +
            "/div: its levels are the converter's ends, not the signal's; give a larger --vdiv\n";
  }
  return text;
}

std::string StatisticsTable(const std::vector<ChannelStatistics>& channels) {
  std::string text;
  for (const ChannelStatistics& c : channels) {
    text += ChannelName(c.channel) + ", " + std::to_string(c.values.records) + " records\n";
    text += Row("measurement", {"count", "mean", "min", "max", "std dev"});
    for (const Field& f : FIELDS) {
      std::array<double, 5> v = StatisticValues(f, c.values.*f.statistic);
      text += Row(f.name, {std::to_string(static_cast<uint64_t>(v[0])), StatisticCell(f, v[1]),
                           StatisticCell(f, v[2]), StatisticCell(f, v[3]), StatisticCell(f, v[4])});
    }
  }
  return text;
}

std::string StatisticsJson(const std::vector<ChannelStatistics>& channels) {
  std::vector<std::string> items;
  for (const ChannelStatistics& c : channels) {
    JsonObject object;
    object.Text("channel", ChannelName(c.channel));
    object.Number("records", static_cast<double>(c.values.records));
    for (const Field& f : FIELDS) {
      std::array<double, 5> v = StatisticValues(f, c.values.*f.statistic);
      JsonObject statistic;
      for (size_t i = 0; i < v.size(); ++i) statistic.Number(STATISTIC_NAMES[i], v[i]);
      object.Raw(f.key, statistic.Render());
    }
    items.push_back(object.Render());
  }
  return JsonArray(items);
}

std::string MeasurementJson(const std::vector<ChannelMeasurements>& channels) {
  std::vector<std::string> items;
  for (const ChannelMeasurements& c : channels) {
    JsonObject object;
    object.Text("channel", ChannelName(c.channel));
    for (const Field& f : FIELDS) object.Number(f.key, ValueOf(f, c.values));
    object.Raw("rise_time_at_sampling_limit", AtSamplingLimit(FIELDS[RISE_TIME_FIELD], c) ? "true" : "false");
    object.Raw("over_range", c.values.over_range ? "true" : "false");
    items.push_back(object.Render());
  }
  return JsonArray(items);
}

}  // namespace kvscope
