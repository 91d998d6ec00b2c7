#include "view/knobs.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace kvview {
namespace {

// One knob and the layer's settings field it stands for (a flag becomes 1 or 0).
template <typename Knob, typename K, typename Setting, typename S>
struct Field {
  K Knob::*knob;
  S Setting::*setting;
};

template <typename Knob, typename K, typename Setting, typename S>
constexpr Field<Knob, K, Setting, S> Link(K Knob::*knob, S Setting::*setting) {
  return {knob, setting};
}

// The knobs that map one to one onto the layer's settings; the auto-sweep
// timeout is the window's own and roll is not a setting.
constexpr auto CHANNEL_FIELDS =
    std::tuple{Link(&ChannelKnobs::on, &kv_channel_settings::enabled),
               Link(&ChannelKnobs::volts_per_div, &kv_channel_settings::volts_per_div),
               Link(&ChannelKnobs::offset_v, &kv_channel_settings::offset_v)};
constexpr auto KNOB_FIELDS = std::tuple{
    Link(&Knobs::sample_rate_hz, &kv_settings::sample_rate_hz),
    Link(&Knobs::seconds_per_div, &kv_settings::seconds_per_div),
    Link(&Knobs::record_length, &kv_settings::record_length),
    Link(&Knobs::trigger_source, &kv_settings::trigger_source),
    Link(&Knobs::trigger_edge, &kv_settings::trigger_edge),
    Link(&Knobs::trigger_level_v, &kv_settings::trigger_level_v),
    Link(&Knobs::trigger_position, &kv_settings::trigger_position),
    Link(&Knobs::sweep, &kv_settings::sweep),
    Link(&Knobs::peak_detect, &kv_settings::peak_detect),
    Link(&Knobs::averages, &kv_settings::averages)};

template <typename Fields, typename Knob, typename Setting>
void ToLayer(const Fields& fields, const Knob& from, Setting* to) {
  std::apply([&](const auto&... field) { ((to->*field.setting = from.*field.knob), ...); }, fields);
}

template <typename Fields, typename Setting, typename Knob>
void FromLayer(const Fields& fields, const Setting& from, Knob* to) {
  std::apply([&](const auto&... field) { ((to->*field.knob = from.*field.setting), ...); }, fields);
}

}  // namespace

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
    ToLayer(CHANNEL_FIELDS, k.channel[c], &s.channel[c]);
    s.probe[c] = k.channel[c].probe;
  }
  ToLayer(KNOB_FIELDS, k, &s);
  s.trigger_timeout_s = AUTO_TIMEOUT_S;
  return s;
}

Knobs WithChosen(const Knobs& knobs, const kv_settings& chosen) {
  Knobs k = knobs;
  for (int c = 0; c < KV_CHANNELS; ++c) {
    FromLayer(CHANNEL_FIELDS, chosen.channel[c], &k.channel[c]);
    if (chosen.probe[c] > 0) k.channel[c].probe = chosen.probe[c];
  }
  FromLayer(KNOB_FIELDS, chosen, &k);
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
