// Settings in volts and seconds: the nearest step the instrument has for
// each value, and what that step really is.
#include <cmath>
#include <algorithm>
#include <string>
#include <vector>

#include "common/instrument.h"
#include "common/sample_rate_table.h"
#include "libkvscope/instrument.h"

namespace kvlayer {
namespace {

constexpr uint32_t MAX_RECORD = 4u << 20;  // samples per channel the sample memory holds
constexpr double MAX_TRIGGER_TIMEOUT_S = 3600.0;
constexpr double MAX_CODE = 255.0;
// A value beyond the end steps by more than this factor is not the nearest of anything.
constexpr double STEP_REACH = 2.0;
constexpr uint32_t MAX_AVERAGES = 1024;
constexpr double MIN_PROBE = 1e-3, MAX_PROBE = 1e4;
// Shortest record a time per division may choose, unless a shorter one is
// asked, and how many times the length asked it may grow: a longer record
// costs time to fill and memory, a shorter one nothing.
constexpr uint32_t MIN_CHOSEN_LENGTH = 100;
constexpr double LENGTH_GROWTH = 2.5;
// Relative difference below which a length times the sample interval is the time asked.
constexpr double EXACT = 1e-9;

// Index of the value nearest `wanted` by ratio, or -1 when it lies beyond
// the ends by more than STEP_REACH.
template <typename Values>
int Nearest(const Values& values, size_t count, double wanted) {
  if (!(wanted > 0) || !std::isfinite(wanted)) return -1;
  int best = -1;
  double best_distance = 0;
  double low = values[0], high = values[0];
  for (size_t i = 0; i < count; ++i) {
    double distance = std::fabs(std::log(wanted / values[i]));
    if (best < 0 || distance < best_distance) {
      best = static_cast<int>(i);
      best_distance = distance;
    }
    low = std::min(low, values[i]);
    high = std::max(high, values[i]);
  }
  return (wanted < low / STEP_REACH || wanted > high * STEP_REACH) ? -1 : best;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// The refusal as users read it: the setting in words, with CH1..CH4 for
// channels and each value with its unit ("CH2 volts per division: 20 V/div
// is outside 0.002 to 10 V/div"). Front ends name their own option before it.
int Refuse(const std::string& setting, const std::string& why, std::string* detail) {
  *detail = setting + ": " + why;
  return KV_ERR_RANGE;
}

std::string ChannelName(int c) { return "CH" + std::to_string(c + 1); }

std::array<double, kv::SAMPLE_RATE_ROWS> RatesByStep(const kv::InstrumentProfile& profile) {
  std::array<double, kv::SAMPLE_RATE_ROWS> rates{};
  for (uint16_t step = 0; step < kv::SAMPLE_RATE_ROWS; ++step) {
    rates[step] = kv::SampleRateHz(profile, step);
  }
  return rates;
}

int ChooseProbes(const kv_settings& w, kv_settings* chosen, std::string* detail) {
  for (int c = 0; c < CHANNELS; ++c) {
    double factor = w.probe[c] == 0 ? 1 : w.probe[c];
    if (!(factor >= MIN_PROBE && factor <= MAX_PROBE)) {
      return Refuse(ChannelName(c) + " probe", "x" + Number(w.probe[c]) + " is outside x0.001 to x10000", detail);
    }
    chosen->probe[c] = factor;
  }
  return KV_OK;
}

// Volts at the probe tip are the input's times the probe factor: steps are
// chosen for the input, the values reported are the tip's.
int ChooseChannels(const kv::InstrumentProfile& p, const kv_settings& w, InstrumentSettings* s,
                   kv_settings* chosen, std::string* detail) {
  s->channel_mask = 0;
  for (int c = 0; c < CHANNELS; ++c) {
    const kv_channel_settings& in = w.channel[c];
    const double probe = chosen->probe[c];
    std::string name = ChannelName(c);
    int step = Nearest(p.volts_per_division, p.volts_per_division.size(), in.volts_per_div / probe);
    if (step < 0) {
      return Refuse(name + " volts per division", Number(in.volts_per_div) + " V/div is outside " +
                        Number(p.volts_per_division.front() * probe) + " to " +
                        Number(p.volts_per_division.back() * probe) + " V/div", detail);
    }
    double vdiv = p.volts_per_division[step];
    if (!std::isfinite(in.offset_v)) return Refuse(name + " offset", "is not a number", detail);
    double position = std::round(p.midscale_code + in.offset_v / probe / vdiv * p.codes_per_division);
    if (position < 0 || position > MAX_CODE) {
      double reach = p.midscale_code / p.codes_per_division * vdiv * probe;
      return Refuse(name + " offset", Number(in.offset_v) + " V is off the screen at " +
                        Number(vdiv * probe) + " V/div (at most about " + Number(reach) + " V either way)",
                    detail);
    }
    if (in.enabled) s->channel_mask |= 1u << c;
    s->volt_div[c] = static_cast<uint16_t>(step);
    s->position[c] = static_cast<uint16_t>(position);
    chosen->channel[c].enabled = in.enabled ? 1 : 0;
    chosen->channel[c].volts_per_div = vdiv * probe;
    chosen->channel[c].offset_v = (position - p.midscale_code) / p.codes_per_division * vdiv * probe;
  }
  if (s->channel_mask == 0) {
    *detail = "channels: no channel is on";
    return KV_ERR_ARGUMENT;
  }
  return KV_OK;
}

struct TimeBase {
  double rate = 0;
  uint32_t length = 0;
};

// The rate and length whose record spans `span` seconds: exactly where a
// length can, the length nearest `wanted` among those; else the span nearest.
template <typename Rates>
TimeBase ChooseSpan(const Rates& rates, double span, uint32_t wanted) {
  const uint32_t shortest = std::min(wanted, MIN_CHOSEN_LENGTH);
  const double longest = std::min<double>(MAX_RECORD, std::ceil(wanted * LENGTH_GROWTH));
  TimeBase best;
  double best_error = 0, best_distance = 0;
  for (double rate : rates) {
    double ideal = std::round(span * rate);
    auto length = static_cast<uint32_t>(std::clamp(ideal, static_cast<double>(shortest), longest));
    double error = std::fabs(length / rate - span) / span;
    if (error < EXACT) error = 0;
    double distance = std::fabs(std::log(static_cast<double>(length) / wanted));
    if (best.length == 0 || error < best_error || (error == best_error && distance < best_distance)) {
      best = {rate, length};
      best_error = error;
      best_distance = distance;
    }
  }
  return best;
}

int ChooseTimeBase(const kv::InstrumentProfile& p, const kv_settings& w, InstrumentSettings* s,
                   kv_settings* chosen, std::string* detail) {
  if (w.record_length < 1 || w.record_length > MAX_RECORD) {
    return Refuse("record length", std::to_string(w.record_length) + " samples is outside 1 to " +
                      std::to_string(MAX_RECORD) + " samples", detail);
  }
  uint32_t length = w.record_length;
  auto rates = RatesByStep(p);
  double rate = w.sample_rate_hz;
  bool per_div = rate == 0;
  if (per_div) {
    if (!(w.seconds_per_div > 0) || !std::isfinite(w.seconds_per_div)) {
      return Refuse("time per division", "must be above 0 when no sample rate is given", detail);
    }
    const double span = w.seconds_per_div * p.divisions;
    TimeBase best = ChooseSpan(rates, span, w.record_length);
    double reach = best.length / best.rate / span;
    // Beyond reach the length asked is kept and the rate refused below.
    rate = w.record_length / span;
    if (reach <= STEP_REACH && reach >= 1 / STEP_REACH) {
      rate = best.rate;
      length = best.length;
    }
  }
  int step = Nearest(rates, rates.size(), rate);
  if (step < 0 && per_div) {
    double span = w.record_length / p.divisions;  // samples per division
    return Refuse("time per division", Number(w.seconds_per_div) + " s/div is outside " +
                                           Number(span / rates.front()) + " to " + Number(span / rates.back()) +
                                           " s/div for " + std::to_string(w.record_length) + " samples",
                  detail);
  }
  if (step < 0) {
    return Refuse("sample rate", Number(rate) + " Sa/s is outside " + Number(rates.back()) + " to " +
                                     Number(rates.front()) + " Sa/s", detail);
  }
  s->length = length;
  s->time_base = static_cast<uint16_t>(step);
  chosen->sample_rate_hz = rates[step];
  chosen->seconds_per_div = length / rates[step] / p.divisions;
  chosen->record_length = length;
  return KV_OK;
}

int ChooseTrigger(const kv::InstrumentProfile& p, const kv_settings& w, InstrumentSettings* s,
                  kv_settings* chosen, std::string* detail) {
  if (w.trigger_source < 0 || w.trigger_source >= CHANNELS) {
    return Refuse("trigger source", std::to_string(w.trigger_source) +
                                        " is not a channel (CH1 to CH4 are 0 to 3)", detail);
  }
  if (w.trigger_edge != KV_EDGE_RISING && w.trigger_edge != KV_EDGE_FALLING) {
    return Refuse("trigger edge", "must be rising or falling", detail);
  }
  if (!(w.trigger_position >= 0 && w.trigger_position <= 100)) {
    return Refuse("trigger position", Number(w.trigger_position) + " % is outside 0 to 100 %", detail);
  }
  if (w.sweep != KV_SWEEP_AUTO && w.sweep != KV_SWEEP_NORMAL) {
    return Refuse("sweep", "must be auto or normal", detail);
  }
  if (!(w.trigger_timeout_s >= 0 && w.trigger_timeout_s <= MAX_TRIGGER_TIMEOUT_S)) {
    return Refuse("trigger time-out", Number(w.trigger_timeout_s) + " s is outside 0 to 3600 s", detail);
  }
  int source = w.trigger_source;
  double vdiv = chosen->channel[source].volts_per_div;  // at the probe tip, as the level is
  double code = std::isfinite(w.trigger_level_v)
                    ? std::round(s->position[source] + w.trigger_level_v / vdiv * p.codes_per_division)
                    : -1;
  if (code < 0 || code > MAX_CODE) {
    return Refuse("trigger level", Number(w.trigger_level_v) + " V is off the screen of " + ChannelName(source) +
                                       " at " + Number(vdiv) + " V/div", detail);
  }
  s->trigger_source = static_cast<uint16_t>(source);
  s->falling = w.trigger_edge == KV_EDGE_FALLING;
  s->trigger_level = static_cast<uint16_t>(code);
  s->trigger_position = static_cast<uint16_t>(std::lround(w.trigger_position));
  s->peak_detect = w.peak_detect != 0;
  chosen->trigger_source = source;
  chosen->trigger_edge = w.trigger_edge;
  chosen->trigger_level_v = (code - s->position[source]) / p.codes_per_division * vdiv;
  chosen->trigger_position = s->trigger_position;
  chosen->sweep = w.sweep;
  chosen->trigger_timeout_s = w.trigger_timeout_s;
  chosen->peak_detect = s->peak_detect ? 1 : 0;
  if (w.averages > MAX_AVERAGES) {
    return Refuse("averages", std::to_string(w.averages) + " is above " + std::to_string(MAX_AVERAGES), detail);
  }
  if (w.averages > 1 && w.peak_detect) {
    *detail = "averages: peak detection keeps each interval's extremes, which have no mean; "
              "switch one of them off";
    return KV_ERR_ARGUMENT;
  }
  chosen->averages = std::max<uint32_t>(w.averages, 1);
  return KV_OK;
}

}  // namespace

int ChooseSteps(const kv::InstrumentProfile& profile, const kv_settings& wanted,
                InstrumentSettings* steps, kv_settings* chosen, std::string* detail) {
  InstrumentSettings s;
  kv_settings c{};
  c.size = sizeof c;
  int status = ChooseProbes(wanted, &c, detail);
  if (status == KV_OK) status = ChooseChannels(profile, wanted, &s, &c, detail);
  if (status == KV_OK) status = ChooseTimeBase(profile, wanted, &s, &c, detail);
  if (status == KV_OK) status = ChooseTrigger(profile, wanted, &s, &c, detail);
  if (status != KV_OK) return status;
  *steps = s;
  *chosen = c;
  return KV_OK;
}

double DeliveredRate(const kv::InstrumentProfile& profile, const InstrumentSettings& steps,
                     int streamed) {
  double rate = kv::SampleRateHz(profile, steps.time_base);
  bool decimated = streamed == 1 || (streamed == 2 && kv::IsSlowTimeBase(steps.time_base));
  return decimated ? rate / 4 : rate;
}

}  // namespace kvlayer

using kvlayer::CopySized;

extern "C" {

KVSCOPE_API void kv_settings_init(kv_settings* settings) {
  if (settings == nullptr) return;
  kv_settings s{};
  s.size = sizeof s;
  for (auto& channel : s.channel) channel = {1, 1.0, 0.0};
  s.sample_rate_hz = 0;
  s.seconds_per_div = 10e-6;
  s.record_length = 10000;
  s.trigger_source = 0;
  s.trigger_edge = KV_EDGE_RISING;
  s.trigger_level_v = 0;
  s.trigger_position = 50;
  s.sweep = KV_SWEEP_AUTO;
  s.trigger_timeout_s = 2;
  s.peak_detect = 0;
  s.averages = 1;
  for (double& factor : s.probe) factor = 1;
  if (settings->size == 0) settings->size = kvlayer::SETTINGS_V1_SIZE;
  CopySized(settings, s);
}

KVSCOPE_API int kv_set_settings(kv_instrument* instrument, const kv_settings* wanted,
                                kv_settings* chosen) {
  if (instrument == nullptr) return KV_ERR_ARGUMENT;
  kvlayer::Operation operation(instrument);
  if (wanted == nullptr || wanted->size == 0) {
    return kvlayer::Fail(instrument, KV_ERR_ARGUMENT, "kv_set_settings: `wanted` is null or its size is 0");
  }
  kv_settings in{};
  kv_settings_init(&in);
  // A struct shorter than this header's is a 1.0 one: its tail padding lies
  // where `averages` is now, so only its 1.0 fields are read.
  size_t readable = wanted->size < sizeof in ? std::min<size_t>(wanted->size, kvlayer::SETTINGS_V1_SIZE)
                                             : sizeof in;
  std::memcpy(&in, wanted, readable);
  in.size = sizeof in;
  kvlayer::InstrumentSettings steps;
  kv_settings picked{};
  std::string detail;
  if (int status = kvlayer::ChooseSteps(instrument->profile, in, &steps, &picked, &detail);
      status != KV_OK) {
    return kvlayer::Fail(instrument, status, detail);  // a setting refused, in the user's terms
  }
  if (int status = kvlayer::ApplySteps(instrument, steps, picked); status != KV_OK) return status;
  if (chosen != nullptr) {
    if (chosen->size == 0) chosen->size = kvlayer::SETTINGS_V1_SIZE;
    CopySized(chosen, picked);
  }
  return KV_OK;
}

KVSCOPE_API int kv_get_settings(kv_instrument* instrument, kv_settings* out) {
  if (instrument == nullptr || out == nullptr) return KV_ERR_ARGUMENT;
  kvlayer::Operation operation(instrument);
  if (out->size == 0) out->size = kvlayer::SETTINGS_V1_SIZE;
  CopySized(out, instrument->settings);
  return KV_OK;
}

KVSCOPE_API int kv_volts_per_div_steps(kv_instrument* instrument, double* values, size_t capacity,
                                       size_t* count) {
  if (instrument == nullptr || count == nullptr) return KV_ERR_ARGUMENT;
  kvlayer::Operation operation(instrument);
  const auto& steps = instrument->profile.volts_per_division;
  if (capacity < steps.size() || values == nullptr) {
    *count = steps.size();
    return KV_ERR_BUFFER;
  }
  std::copy(steps.begin(), steps.end(), values);
  *count = steps.size();
  return KV_OK;
}

KVSCOPE_API int kv_sample_rate_steps(kv_instrument* instrument, double* values, size_t capacity,
                                     size_t* count) {
  if (instrument == nullptr || count == nullptr) return KV_ERR_ARGUMENT;
  kvlayer::Operation operation(instrument);
  // Several steps share a rate (the fastest ones differ only in interpolation).
  auto by_step = kvlayer::RatesByStep(instrument->profile);
  std::vector<double> rates(by_step.begin(), by_step.end());
  std::sort(rates.begin(), rates.end());
  rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
  *count = rates.size();
  if (capacity < rates.size() || values == nullptr) return KV_ERR_BUFFER;
  std::copy(rates.begin(), rates.end(), values);
  return KV_OK;
}

}  // extern "C"
