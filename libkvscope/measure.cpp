// Measurements of one channel of a record: levels, and from the passes of
// the middle level the period, rise time and duty cycle.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "libkvscope/instrument.h"
#include "libkvscope/measure_samples.h"
#include "libkvscope/record.h"

namespace kvlayer {
namespace {

// Hysteresis band around the middle level as a share of the peak-to-peak
// range, so noise on a slow edge is one crossing.
constexpr double HYSTERESIS = 0.1;
constexpr double NOT_FOUND = std::numeric_limits<double>::quiet_NaN();
constexpr double LOW_FRACTION = 0.1;
constexpr double HIGH_FRACTION = 0.9;

// Sample position (fractional) where the signal passes `level` between i - 1 and i.
template <typename Samples>
double Crossing(const Samples& v, size_t i, double level) {
  double step = v[i] - v[i - 1];
  return step == 0 ? static_cast<double>(i) : static_cast<double>(i - 1) + (level - v[i - 1]) / step;
}

// Rising and falling passes of the middle level, each counted once the
// signal has been beyond the hysteresis band on the other side; each first
// as the sample where it left the band, placed where it passed the middle
// level afterwards.
struct Edges {
  std::vector<double> rising, falling;
};

// The side of the band the first sample beyond it lies on, from index 1, and its index.
template <typename Samples>
std::pair<int, size_t> FirstSide(const Samples& v, double below, double above) {
  for (size_t i = 1; i < v.size(); ++i) {
    if (v[i] < below) return {-1, i};
    if (v[i] > above) return {1, i};
  }
  return {0, v.size()};
}

template <typename Samples>
Edges FindEdges(const Samples& v, double middle, double band) {
  Edges edges;
  const double below = middle - band, above = middle + band;
  // side: -1 below the band, +1 above; each step jumps to the next sample beyond the other side.
  auto [side, i] = FirstSide(v, below, above);
  while (i < v.size()) {
    size_t next = side == 1 ? v.Next(i + 1, Side::BELOW, below) : v.Next(i + 1, Side::ABOVE, above);
    if (next >= v.size()) break;
    (side == 1 ? edges.falling : edges.rising).push_back(static_cast<double>(next));
    side = -side;
    i = next;
  }
  // Place each edge where the middle level itself was passed, not the band:
  // between the last sample before it on the other side of the middle and
  // the one after (there is one: the signal was beyond the band there), at
  // index 1 at the earliest.
  for (auto* list : {&edges.rising, &edges.falling}) {
    const Side other_side = list == &edges.rising ? Side::BELOW : Side::ABOVE;
    for (double& at : *list) {
      size_t last = v.Prev(static_cast<size_t>(at), other_side, middle);
      at = Crossing(v, last == v.size() || last < 1 ? 1 : last + 1, middle);
    }
  }
  return edges;
}

// Mean 10%-90% time of the rising edges, in samples: from the last sample
// at or below `low` before each to the first at or above `high` from it,
// both inside the record's ends.
template <typename Samples>
double RiseSamples(const Samples& v, const Edges& edges, double low, double high) {
  double sum = 0;
  int count = 0;
  for (double at : edges.rising) {
    size_t centre = static_cast<size_t>(at);
    size_t before = v.Prev(centre, Side::NOT_ABOVE, low);
    size_t end = v.Next(centre, Side::NOT_BELOW, high);
    if (before == v.size() || before < 1 || end + 1 >= v.size()) continue;
    sum += Crossing(v, end, high) - Crossing(v, before + 1, low);
    ++count;
  }
  return count ? sum / count : NOT_FOUND;
}

// Share of the whole periods between the first and last of `starts` spent
// from each start to the next of `ends`.
double ShareAfterStarts(const std::vector<double>& starts, const std::vector<double>& ends) {
  double first = starts.front(), last = starts.back();
  double after = 0;
  for (double end : ends) {
    if (end <= first || end >= last) continue;
    auto next_start = std::upper_bound(starts.begin(), starts.end(), end);
    auto this_start = std::prev(next_start);
    after += end - *this_start;
  }
  return after / (last - first);
}

// The timing measurements from the levels already in `m`. Whole periods run
// between the rising edges, or between the falling ones when the rising
// ones span none: a record that starts and ends on rising passes shows
// neither end as an edge (the signal is not seen beyond the band on both
// sides) but holds a whole period between its falling edges.
template <typename Samples>
void MeasureTiming(const Samples& v, double sample_rate, kv_measurements& m) {
  if (m.vpp <= 0) return;
  Edges edges = FindEdges(v, (m.vmin + m.vmax) / 2, m.vpp * HYSTERESIS / 2);
  const bool from_rising = edges.rising.size() >= 2;
  const std::vector<double>& starts = from_rising ? edges.rising : edges.falling;
  if (starts.size() < 2) return;
  double periods = static_cast<double>(starts.size() - 1);
  double period_samples = (starts.back() - starts.front()) / periods;
  m.period_s = period_samples / sample_rate;
  m.frequency_hz = 1.0 / m.period_s;
  m.rise_time_s = RiseSamples(v, edges, m.vmin + LOW_FRACTION * m.vpp,
                              m.vmin + HIGH_FRACTION * m.vpp) / sample_rate;
  m.duty_cycle = from_rising ? ShareAfterStarts(edges.rising, edges.falling)
                             : 1 - ShareAfterStarts(edges.falling, edges.rising);
}

// All measurements of a channel from its levels and its samples.
template <typename Samples>
kv_measurements Measure(const Samples& v, double sample_rate, const Levels& levels) {
  kv_measurements m{};
  m.size = sizeof m;
  m.frequency_hz = m.period_s = m.rise_time_s = m.duty_cycle = NOT_FOUND;
  m.vmin = levels.vmin;
  m.vmax = levels.vmax;
  m.vpp = m.vmax - m.vmin;
  m.mean = levels.mean;
  m.rms = levels.rms;
  MeasureTiming(v, sample_rate, m);
  return m;
}

// Channel `c`'s measurements; a code channel's over-range is noted on the way.
kv_measurements MeasureChannel(const kv_record& record, int c) {
  const kv_record_info& info = record.info;
  if (info.length == 0) {
    kv_measurements m{};
    m.size = sizeof m;
    m.vmin = m.vmax = m.vpp = m.mean = m.rms = NOT_FOUND;
    m.frequency_hz = m.period_s = m.rise_time_s = m.duty_cycle = NOT_FOUND;
    return m;
  }
  if (!record.volts[c].empty()) {
    VoltSamples v(record.volts[c].data(), record.volts[c].size());
    return Measure(v, info.sample_rate_hz, LevelsOf(v));
  }
  CodeSamples v(record.codes[c].data(), info.length, info.volts_per_div[c] / info.codes_per_div,
                record.position[c]);
  Levels levels = LevelsOf(v, CODE_LOW, CODE_HIGH);
  NoteOverRange(record, c, levels.over_range);
  return Measure(v, info.sample_rate_hz, levels);
}

}  // namespace

}  // namespace kvlayer

extern "C" {

KVSCOPE_API int kv_measure(const kv_record* record, int channel, kv_measurements* out) {
  if (record == nullptr || out == nullptr) return KV_ERR_ARGUMENT;
  const kv_record_info& info = record->info;
  if (channel < 0 || channel >= KV_CHANNELS || ((info.channel_mask >> channel) & 1u) == 0) {
    return KV_ERR_RANGE;
  }
  kv_measurements m = kvlayer::MeasureChannel(*record, channel);
  m.over_range = (kvlayer::OverRangeMask(*record, 1u << channel) >> channel) & 1u;
  if (out->size == 0) out->size = sizeof *out;
  kvlayer::CopySized(out, m);
  return KV_OK;
}

}  // extern "C"
