#include "view/knobs.h"

#include <algorithm>
#include <cmath>

namespace kvview {

size_t NearestStep(std::span<const double> steps, double value) {
  size_t best = 0;
  double best_distance = INFINITY;
  for (size_t i = 0; i < steps.size(); ++i) {
    const double distance = std::fabs(std::log(steps[i] / value));
    if (distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

double StepFrom(std::span<const double> steps, double current, int delta) {
  if (steps.empty()) return current;
  const long last = static_cast<long>(steps.size()) - 1;
  const long index = static_cast<long>(NearestStep(steps, current)) + delta;
  return steps[static_cast<size_t>(std::clamp(index, 0L, last))];
}

kv_settings ToSettings(const Knobs& k) {
  kv_settings s{};
  s.size = sizeof s;
  for (int c = 0; c < KV_CHANNELS; ++c) {
    s.channel[c] = {k.channel[c].on ? 1 : 0, k.channel[c].volts_per_div, k.channel[c].offset_v};
  }
  s.sample_rate_hz = k.sample_rate_hz;
  s.seconds_per_div = k.seconds_per_div;
  s.record_length = k.record_length;
  s.trigger_source = k.trigger_source;
  s.trigger_edge = k.trigger_edge;
  s.trigger_level_v = k.trigger_level_v;
  s.trigger_position = k.trigger_position;
  s.sweep = k.sweep;
  s.trigger_timeout_s = AUTO_TIMEOUT_S;
  s.peak_detect = k.peak_detect ? 1 : 0;
  return s;
}

Knobs WithChosen(const Knobs& knobs, const kv_settings& chosen) {
  Knobs k = knobs;
  for (int c = 0; c < KV_CHANNELS; ++c) {
    k.channel[c] = {chosen.channel[c].enabled != 0, chosen.channel[c].volts_per_div,
                    chosen.channel[c].offset_v};
  }
  k.sample_rate_hz = chosen.sample_rate_hz;
  k.seconds_per_div = chosen.seconds_per_div;
  k.record_length = chosen.record_length;
  k.trigger_source = chosen.trigger_source;
  k.trigger_edge = chosen.trigger_edge;
  k.trigger_level_v = chosen.trigger_level_v;
  k.trigger_position = chosen.trigger_position;
  k.sweep = chosen.sweep;
  k.peak_detect = chosen.peak_detect != 0;
  return k;
}

double ClampOffset(double offset_v, double volts_per_div) {
  const double limit = SCREEN_HALF_DIVISIONS * volts_per_div;
  return std::clamp(offset_v, -limit, limit);
}

double LevelAtDivisions(double divisions, double volts_per_div, double offset_v) {
  const double held = std::clamp(divisions, -SCREEN_HALF_DIVISIONS, SCREEN_HALF_DIVISIONS);
  return held * volts_per_div - offset_v;
}

double PositionAtFraction(double fraction) { return std::clamp(fraction * 100, 0.0, 100.0); }

bool RollAllowed(double seconds_per_div) { return seconds_per_div >= ROLL_MIN_SECONDS_PER_DIV; }

}  // namespace kvview
