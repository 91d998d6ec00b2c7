// Autoset: captures at the widest scale to find the signals, narrows each
// channel's scale until its signal fills 4 to 8 divisions, then sweeps the
// time base until the trigger channel shows 2 to 5 periods.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "libkvscope/instrument.h"

namespace kvlayer {
namespace {

constexpr double MIN_SIGNAL_CODES = 3;     // peak-to-peak codes that make a signal, not noise
constexpr double TARGET_DIVS = 6;          // the span a channel's signal is scaled to
constexpr double MAX_DIVS = 8;
constexpr int VERTICAL_PASSES = 4;
// Scales are found on 100 ms of record (any signal of 10 Hz or more shows
// its whole swing), the period from 10 ms on, faster or slower by tens.
constexpr double LEVEL_RATE = 1e5;
constexpr uint32_t SEARCH_LENGTH = 10000;
constexpr double SEARCH_RATE = 1e6;
constexpr double SLOWEST_SEARCH_RATE = 1e4;
constexpr double RATE_STEP = 10;
constexpr double MIN_SAMPLES_PER_PERIOD = 20;
constexpr double TARGET_PERIODS = 3.5;     // 2 to 5 shown, the more where two steps fit
constexpr double SEARCH_TIMEOUT_S = 0.05;  // auto sweep: a quiet input is forced soon
constexpr int TIME_PASSES = 6;
constexpr double TIME_PER_DIV_STEPS[] = {1, 2, 5};

struct RecordFree {
  void operator()(kv_record* r) const { kv_record_free(r); }
};

struct Search {
  kv_instrument* h;
  kv_settings s;
  uint32_t captures = 0;

  int Capture(std::unique_ptr<kv_record, RecordFree>* out) {
    kv_settings chosen{};
    chosen.size = sizeof chosen;
    if (int status = kv_set_settings(h, &s, &chosen); status != KV_OK) return status;
    s = chosen;
    kv_record* r = nullptr;
    ++captures;
    if (int status = kv_capture(h, &r); status != KV_OK) return status;
    out->reset(r);
    return KV_OK;
  }
};

// The largest and smallest volts per division at the probe tip of channel c.
double Widest(const kv::InstrumentProfile& p, const kv_settings& s, int c) {
  return p.volts_per_division.back() * s.probe[c];
}

// How far from 0 V the offset can move the centre line at `vdiv`, keeping half a division spare.
double OffsetReach(const kv::InstrumentProfile& p, double vdiv) {
  return (p.midscale_code / p.codes_per_division - 0.5) * vdiv;
}

// The step (at the tip) that shows [low, high] over the most divisions up
// to 8 with its middle on the centre line.
double ScaleFor(const kv::InstrumentProfile& p, double probe, double low, double high) {
  for (double step : p.volts_per_division) {
    double vdiv = step * probe;
    if ((high - low) / vdiv <= MAX_DIVS && std::fabs(low + high) / 2 <= OffsetReach(p, vdiv)) return vdiv;
  }
  return p.volts_per_division.back() * probe;
}

// Offset that puts the middle of [low, high] on the centre line, within reach.
double CentreOffset(const kv::InstrumentProfile& p, double vdiv, double low, double high) {
  double reach = OffsetReach(p, vdiv);
  return std::clamp(-(low + high) / 2, -reach, reach);
}

// Scales every channel for its signal; channels without one go off.
// Returns the mask of channels with a signal.
int FindVertical(Search& search, const kv::InstrumentProfile& p, uint32_t* mask) {
  for (int c = 0; c < KV_CHANNELS; ++c) {
    search.s.channel[c] = {1, Widest(p, search.s, c), 0};
  }
  search.s.sample_rate_hz = LEVEL_RATE;
  search.s.record_length = SEARCH_LENGTH;
  uint32_t found = 0;
  for (int pass = 0; pass < VERTICAL_PASSES; ++pass) {
    std::unique_ptr<kv_record, RecordFree> r;
    if (int status = search.Capture(&r); status != KV_OK) return status;
    kv_record_info info{};
    info.size = sizeof info;
    kv_record_info_get(r.get(), &info);
    bool settled = true;
    found = 0;
    for (int c = 0; c < KV_CHANNELS; ++c) {
      kv_channel_settings& ch = search.s.channel[c];
      if (!ch.enabled) continue;
      kv_measurements m{};
      m.size = sizeof m;
      kv_measure(r.get(), c, &m);
      const double code = ch.volts_per_div / p.codes_per_division;
      if (m.over_range) {  // clipped: back to the widest scale, centred on what was seen
        settled = settled && ch.volts_per_div >= Widest(p, search.s, c);
        ch = {1, Widest(p, search.s, c), 0};
        found |= 1u << c;
        continue;
      }
      if (m.vpp < MIN_SIGNAL_CODES * code) {
        // Nothing at this scale: look closer once from the widest, else none.
        bool widest = ch.volts_per_div >= Widest(p, search.s, c);
        double middle = (m.vmin + m.vmax) / 2, half = std::max(m.vpp, code) * MAX_DIVS / TARGET_DIVS / 2;
        double closer = ScaleFor(p, search.s.probe[c], middle - half, middle + half);
        if (widest && closer < ch.volts_per_div) {
          ch = {1, closer, CentreOffset(p, closer, m.vmin, m.vmax)};
          settled = false;  // the next pass tells whether it is a signal
        } else {
          ch.enabled = 0;
        }
        continue;
      }
      found |= 1u << c;
      double vdiv = ScaleFor(p, search.s.probe[c], m.vmin, m.vmax);
      double offset = CentreOffset(p, vdiv, m.vmin, m.vmax);
      if (vdiv != ch.volts_per_div || std::fabs(offset - ch.offset_v) > vdiv / 2) settled = false;
      ch = {1, vdiv, offset};
    }
    if (settled) break;
  }
  for (int c = 0; c < KV_CHANNELS; ++c) search.s.channel[c].enabled = (found >> c) & 1u;
  *mask = found;
  return KV_OK;
}

// The period of channel c's signal: from its spectrum's highest peak, which
// noise on the signal does not move as it moves level crossings; NaN when
// the record shows fewer than two periods or no peak above 0 Hz.
double PeriodOf(const kv_record* r, int c) {
  kv_spectrum* spectrum = nullptr;
  if (kv_spectrum_compute(r, c, KV_WINDOW_HANN, &spectrum) != KV_OK) return std::numeric_limits<double>::quiet_NaN();
  kv_peak peak{};
  size_t count = 0;
  kv_spectrum_peaks(spectrum, KV_LEVEL_VRMS, &peak, 1, &count);
  kv_spectrum_info info{};
  info.size = sizeof info;
  kv_spectrum_info_get(spectrum, &info);
  kv_spectrum_free(spectrum);
  // A peak at bin k is k periods in the transform.
  if (count == 0 || peak.frequency_hz < 2 * info.bin_hz) return std::numeric_limits<double>::quiet_NaN();
  return 1 / peak.frequency_hz;
}

// The 1-2-5 time per division that shows 2 to 5 periods of `period` seconds.
double TimePerDivFor(double period, double divisions) {
  double wanted = TARGET_PERIODS * period / divisions;
  double decade = std::pow(10.0, std::floor(std::log10(wanted)));
  double best = decade, best_distance = std::numeric_limits<double>::infinity();
  for (double scale : {decade / 10, decade, decade * 10}) {
    for (double step : TIME_PER_DIV_STEPS) {
      double periods = step * scale * divisions / period;
      double distance = std::fabs(std::log(periods / TARGET_PERIODS));
      if (periods >= 2 && periods <= 5 && distance < best_distance) {
        best = step * scale;
        best_distance = distance;
      }
    }
  }
  return best;
}

// Triggers on the first periodic channel at its middle level and sweeps the
// time base until that channel shows its period; then sets 2 to 5 periods.
int FindTimeBase(Search& search, const kv::InstrumentProfile& p, uint32_t mask, kv_autoset_result* found) {
  const uint32_t length = search.s.record_length;
  search.s.record_length = SEARCH_LENGTH;
  double rate = SEARCH_RATE;
  double period = std::numeric_limits<double>::quiet_NaN();
  int source = -1;
  for (int pass = 0; pass < TIME_PASSES && std::isnan(period) && rate >= SLOWEST_SEARCH_RATE; ++pass) {
    search.s.sample_rate_hz = rate;
    std::unique_ptr<kv_record, RecordFree> r;
    if (int status = search.Capture(&r); status != KV_OK) return status;
    double fastest = 0;
    for (int c = 0; c < KV_CHANNELS && source < 0; ++c) {
      if (((mask >> c) & 1u) == 0) continue;
      double seen = PeriodOf(r.get(), c);
      if (std::isnan(seen)) continue;
      fastest = std::max(fastest, 1 / seen);
      if (seen * search.s.sample_rate_hz >= MIN_SAMPLES_PER_PERIOD) {
        source = c;
        period = seen;
      }
    }
    // Too few samples a period: look faster; no period at all: slower.
    rate = fastest > 0 ? search.s.sample_rate_hz * RATE_STEP : search.s.sample_rate_hz / RATE_STEP;
  }
  if (source < 0) {
    // Signals without a period (DC, noise): trigger on the first, at the search's time base.
    for (source = 0; ((mask >> source) & 1u) == 0; ++source) {
    }
    search.s.record_length = length;
  } else {
    search.s.sample_rate_hz = 0;
    search.s.seconds_per_div = TimePerDivFor(period, p.divisions);
    search.s.record_length = length;
  }
  const kv_channel_settings& ch = search.s.channel[source];
  search.s.trigger_source = source;
  search.s.trigger_edge = KV_EDGE_RISING;
  search.s.trigger_level_v = -ch.offset_v;  // the centre line: the signal's middle
  found->trigger_source = source;
  found->frequency_hz = 1 / period;
  return KV_OK;
}

}  // namespace
}  // namespace kvlayer

extern "C" {

KVSCOPE_API int kv_autoset(kv_instrument* instrument, kv_settings* chosen, kv_autoset_result* result) {
  if (instrument == nullptr) return KV_ERR_ARGUMENT;
  kvlayer::Search search{instrument, {}};
  search.s.size = sizeof search.s;
  if (int status = kv_get_settings(instrument, &search.s); status != KV_OK) return status;
  const kv_settings before = search.s;
  const kv::InstrumentProfile& profile = instrument->profile;
  search.s.sweep = KV_SWEEP_AUTO;
  search.s.trigger_timeout_s = kvlayer::SEARCH_TIMEOUT_S;
  search.s.averages = 1;
  search.s.trigger_position = 50;
  kv_autoset_result found{};
  found.size = sizeof found;
  int status = kvlayer::FindVertical(search, profile, &found.channel_mask);
  if (status == KV_OK && found.channel_mask == 0) {
    kv_set_settings(instrument, &before, nullptr);
    return kvlayer::Fail(instrument, KV_ERR_NO_SIGNAL,
                         "autoset: no input carries a signal of " + std::to_string(int(kvlayer::MIN_SIGNAL_CODES)) +
                             " codes peak to peak or more, even at the finest scale looked at");
  }
  if (status == KV_OK) status = kvlayer::FindTimeBase(search, profile, found.channel_mask, &found);
  if (status != KV_OK) return status;
  search.s.sweep = before.sweep;
  search.s.trigger_timeout_s = before.trigger_timeout_s;
  search.s.averages = before.averages;
  kv_settings set{};
  set.size = sizeof set;
  if (int applied = kv_set_settings(instrument, &search.s, &set); applied != KV_OK) return applied;
  found.captures = search.captures;
  if (chosen != nullptr) {
    if (chosen->size == 0) chosen->size = kvlayer::SETTINGS_V1_SIZE;
    kvlayer::CopySized(chosen, set);
  }
  if (result != nullptr) {
    if (result->size == 0) result->size = sizeof *result;
    kvlayer::CopySized(result, found);
  }
  return KV_OK;
}

}  // extern "C"
