// The window's knobs and how they become the instrument layer's settings:
// stepping through the instrument's own steps, and turning drags on the
// screen into a trigger level or position the instrument can show.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "include/kvscope.h"

namespace kvview {

// Auto sweep forces a record after this long without a trigger, so an
// untriggered signal still refreshes the screen several times a second.
constexpr double AUTO_TIMEOUT_S = 0.2;
// Roll mode is offered from this time base on (slower is a strip chart).
constexpr double ROLL_MIN_SECONDS_PER_DIV = 0.1;
// The probe factors and averaging counts the instrument layer takes.
constexpr double MIN_PROBE = 0.001, MAX_PROBE = 10000;
constexpr uint32_t MAX_AVERAGES = 1024;
// Offsets and trigger levels stay on the screen: +-4 divisions.
constexpr double SCREEN_HALF_DIVISIONS = 4;

struct ChannelKnobs {
  bool on = true;
  double volts_per_div = 1;
  double offset_v = 0;
  double probe = 1;  // attenuation: volts, offsets and levels are at the probe tip
  bool operator==(const ChannelKnobs&) const = default;
};

struct Knobs {
  std::array<ChannelKnobs, KV_CHANNELS> channel{};
  double sample_rate_hz = 0;  // 0 until the instrument's steps are known
  double seconds_per_div = 200e-6;  // a few periods of a kHz signal
  uint32_t record_length = 10240;
  int trigger_source = 0;
  int trigger_edge = KV_EDGE_RISING;
  double trigger_level_v = 0;
  double trigger_position = 50;  // percent of the record before the trigger
  int sweep = KV_SWEEP_AUTO;
  bool peak_detect = false;
  uint32_t averages = 1;  // records averaged into each one shown
  bool roll = false;
  bool operator==(const Knobs&) const = default;
};

// Index of the step in `steps` (positive, in any order) nearest to `value`
// by ratio, so 0.25 lies nearer 0.5 than 0.1. 0 for an empty list.
size_t NearestStep(std::span<const double> steps, double value);

// The step `delta` places on in `steps` (ascending) from the one nearest
// `current`, held at the ends.
// `current` itself for an empty list.
double StepFrom(std::span<const double> steps, double current, int delta);

// The layer's settings for `knobs`: the time base as a sample rate when one
// is set (else seconds per division), auto sweep with AUTO_TIMEOUT_S.
kv_settings ToSettings(const Knobs& knobs);

// `knobs` updated with what the instrument chose (its steps, its clamping);
// what only the window knows (roll) is kept.
Knobs WithChosen(const Knobs& knobs, const kv_settings& chosen);

// A channel offset held where the centre line stays on the screen.
double ClampOffset(double offset_v, double volts_per_div);

// The trigger level for a marker dragged to `divisions` above the centre
// line on a channel shown at `volts_per_div` and `offset_v`, held on screen.
double LevelAtDivisions(double divisions, double volts_per_div, double offset_v);

// The trigger position (percent) for a marker dragged to `fraction` (0..1)
// of the way across the screen, held between 0 and 100.
double PositionAtFraction(double fraction);

// Whether roll mode fits the time base: only the slow ones scroll.
bool RollAllowed(double seconds_per_div);

}  // namespace kvview
