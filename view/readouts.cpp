#include "view/readouts.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace kvview {
namespace {

constexpr const char* NOT_MEASURABLE = "---";

struct Prefix {
  double scale;
  const char* symbol;
};
constexpr Prefix PREFIXES[] = {{1e12, "T"}, {1e9, "G"}, {1e6, "M"}, {1e3, "k"}, {1, ""},
                               {1e-3, "m"}, {1e-6, "u"}, {1e-9, "n"}, {1e-12, "p"}};

const Prefix& PrefixFor(double magnitude) {
  for (const Prefix& p : PREFIXES) {
    if (magnitude >= p.scale) return p;
  }
  return PREFIXES[std::size(PREFIXES) - 1];
}

std::string Percent(double fraction) {
  if (!std::isfinite(fraction)) return NOT_MEASURABLE;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %%", fraction * 100);
  return text;
}

}  // namespace

std::string FormatLevel(double level, int unit) {
  if (unit == KV_LEVEL_VRMS) return FormatSi(level, "Vrms");
  if (!std::isfinite(level)) return NOT_MEASURABLE;
  char text[48];
  std::snprintf(text, sizeof text, "%.1f %s", level, unit == KV_LEVEL_DBV ? "dBV" : "dBm");
  return text;
}

std::string FormatSi(double value, const char* unit, int digits) {
  if (!std::isfinite(value)) return NOT_MEASURABLE;
  if (value == 0) return std::string("0 ") + unit;
  // Round first, so 999.96 mV becomes 1 V rather than 1000 mV.
  char text[48];
  std::snprintf(text, sizeof text, "%.*e", digits - 1, value);
  const double rounded = std::strtod(text, nullptr);
  const Prefix& p = PrefixFor(std::fabs(rounded));
  std::snprintf(text, sizeof text, "%.*g %s%s", digits, rounded / p.scale, p.symbol, unit);
  return text;
}

CursorReadout ReadCursors(const Cursors& c) {
  const double dt = c.t2 - c.t1;
  return {FormatSi(c.t1, "s"),
          FormatSi(c.t2, "s"),
          FormatSi(dt, "s"),
          dt == 0 ? NOT_MEASURABLE : FormatSi(1 / std::fabs(dt), "Hz"),
          FormatSi(c.v1, "V"),
          FormatSi(c.v2, "V"),
          FormatSi(c.v2 - c.v1, "V")};
}

std::vector<MeasurementRow> MeasurementRows(const kv_measurements& m) {
  // Over range, the extremes are bounds (the signal went at least that far)
  // and the averages are only estimates.
  auto level = [&](double volts, const char* mark) {
    std::string text = FormatSi(volts, "V");
    return m.over_range && std::isfinite(volts) ? mark + text : text;
  };
  return {{"Frequency", FormatSi(m.frequency_hz, "Hz")},
          {"Period", FormatSi(m.period_s, "s")},
          {"Vpp", level(m.vpp, ">")},
          {"Min", level(m.vmin, "<")},
          {"Max", level(m.vmax, ">")},
          {"Mean", level(m.mean, "~")},
          {"RMS", level(m.rms, "~")},
          {"Rise time", FormatSi(m.rise_time_s, "s")},
          {"Duty cycle", Percent(m.duty_cycle)}};
}

std::vector<StatisticRow> StatisticRows(const kv_measurement_stats& s) {
  struct Field {
    const char* name;
    const kv_statistic kv_measurement_stats::*statistic;
    const char* unit;  // "%": a fraction shown in percent
  };
  static const Field FIELDS[] = {
      {"Frequency", &kv_measurement_stats::frequency_hz, "Hz"}, {"Period", &kv_measurement_stats::period_s, "s"},
      {"Vpp", &kv_measurement_stats::vpp, "V"},                 {"Min", &kv_measurement_stats::vmin, "V"},
      {"Max", &kv_measurement_stats::vmax, "V"},                {"Mean", &kv_measurement_stats::mean, "V"},
      {"RMS", &kv_measurement_stats::rms, "V"},                 {"Rise time", &kv_measurement_stats::rise_time_s, "s"},
      {"Duty cycle", &kv_measurement_stats::duty_cycle, "%"}};
  std::vector<StatisticRow> rows;
  for (const Field& f : FIELDS) {
    const kv_statistic& st = s.*f.statistic;
    auto text = [&](double v) {
      if (st.count == 0) return std::string(NOT_MEASURABLE);
      return std::string(f.unit) == "%" ? Percent(v) : FormatSi(v, f.unit);
    };
    rows.push_back({f.name, std::to_string(st.count), text(st.mean), text(st.min), text(st.max), text(st.std)});
  }
  return rows;
}

}  // namespace kvview
