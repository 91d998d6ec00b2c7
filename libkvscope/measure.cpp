// Measurements of one channel of a record: levels, and from the passes of
// the middle level the period, rise time and duty cycle.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "libkvscope/instrument.h"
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
double Crossing(const std::vector<double>& v, size_t i, double level) {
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

Edges FindEdges(const std::vector<double>& v, double middle, double band) {
  Edges edges;
  int side = 0;  // -1 below the band, +1 above, 0 not yet known
  for (size_t i = 1; i < v.size(); ++i) {
    if (v[i] < middle - band) {
      if (side == 1) edges.falling.push_back(static_cast<double>(i));
      side = -1;
    } else if (v[i] > middle + band) {
      if (side == -1) edges.rising.push_back(static_cast<double>(i));
      side = 1;
    }
  }
  // Place each edge where the middle level itself was passed, not the band:
  // back from the sample that left the band to the last one on the other
  // side of the middle (there is one: the signal was beyond the band there).
  for (auto* list : {&edges.rising, &edges.falling}) {
    for (double& at : *list) {
      size_t i = static_cast<size_t>(at);
      bool rising = list == &edges.rising;
      while (i > 1 && ((rising && v[i - 1] >= middle) || (!rising && v[i - 1] <= middle))) --i;
      at = Crossing(v, std::max<size_t>(i, 1), middle);
    }
  }
  return edges;
}

// Mean 10%-90% time of the rising edges, in samples.
double RiseSamples(const std::vector<double>& v, const Edges& edges, double low, double high) {
  double sum = 0;
  int count = 0;
  for (double at : edges.rising) {
    size_t centre = static_cast<size_t>(at);
    size_t start = centre, end = centre;
    while (start > 1 && v[start - 1] > low) --start;
    while (end + 1 < v.size() && v[end] < high) ++end;
    if (start <= 1 || end + 1 >= v.size() || v[start - 1] > low || v[end] < high) continue;
    sum += Crossing(v, end, high) - Crossing(v, start, low);
    ++count;
  }
  return count ? sum / count : NOT_FOUND;
}

// Share of the whole periods between the first and last rising edge spent above the middle.
double DutyCycle(const Edges& edges) {
  double first = edges.rising.front(), last = edges.rising.back();
  double high = 0;
  for (double fall : edges.falling) {
    if (fall <= first || fall >= last) continue;
    auto next_rise = std::upper_bound(edges.rising.begin(), edges.rising.end(), fall);
    auto this_rise = std::prev(next_rise);
    high += fall - *this_rise;
  }
  return high / (last - first);
}

}  // namespace

kv_measurements Measure(const std::vector<double>& v, double sample_rate) {
  kv_measurements m{};
  m.size = sizeof m;
  m.frequency_hz = m.period_s = m.rise_time_s = m.duty_cycle = NOT_FOUND;
  if (v.empty()) {
    m.vmin = m.vmax = m.vpp = m.mean = m.rms = NOT_FOUND;
    return m;
  }
  auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  m.vmin = *lo;
  m.vmax = *hi;
  m.vpp = m.vmax - m.vmin;
  double sum = 0, squares = 0;
  for (double x : v) {
    sum += x;
    squares += x * x;
  }
  m.mean = sum / static_cast<double>(v.size());
  m.rms = std::sqrt(squares / static_cast<double>(v.size()));
  if (m.vpp <= 0) return m;
  Edges edges = FindEdges(v, (m.vmin + m.vmax) / 2, m.vpp * HYSTERESIS / 2);
  if (edges.rising.size() < 2) return m;
  double periods = static_cast<double>(edges.rising.size() - 1);
  double period_samples = (edges.rising.back() - edges.rising.front()) / periods;
  m.period_s = period_samples / sample_rate;
  m.frequency_hz = 1.0 / m.period_s;
  m.rise_time_s = RiseSamples(v, edges, m.vmin + LOW_FRACTION * m.vpp,
                              m.vmin + HIGH_FRACTION * m.vpp) / sample_rate;
  m.duty_cycle = DutyCycle(edges);
  return m;
}

}  // namespace kvlayer

extern "C" {

KVSCOPE_API int kv_measure(const kv_record* record, int channel, kv_measurements* out) {
  if (record == nullptr || out == nullptr) return KV_ERR_ARGUMENT;
  const kv_record_info& info = record->info;
  if (channel < 0 || channel >= KV_CHANNELS || ((info.channel_mask >> channel) & 1u) == 0) {
    return KV_ERR_RANGE;
  }
  std::vector<double> volts;
  try {
    volts.resize(info.length);
  } catch (const std::bad_alloc&) {
    return KV_ERR_NO_MEMORY;
  }
  kv_record_volts_f64(record, channel, 0, info.length, volts.data());
  kv_measurements m = kvlayer::Measure(volts, info.sample_rate_hz);
  m.over_range = (kvlayer::OverRangeMask(*record) >> channel) & 1u;
  if (out->size == 0) out->size = sizeof *out;
  kvlayer::CopySized(out, m);
  return KV_OK;
}

}  // extern "C"
