// Spectrum of a record's channel: window, KissFFT's real transform, one-sided
// power per bin, averaged over records; levels in Vrms, dBV or dBm; peaks.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <kiss_fftr.h>

#include "libkvscope/instrument.h"
#include "libkvscope/record.h"
#include "libkvscope/spectrum_window.h"

// Turns volts of one channel into power per frequency bin and keeps that power, in V² rms, as the
// single stored form; levels and peaks are converted from it on request. kv_spectrum_compute picks
// the transform length, fixes the bins and window, and fills the first spectrum.
// kv_spectrum_accumulate reuses those choices, so it accepts only records of the same length and
// sample rate. Both go through AddPower, which works in a per-thread Plan of buffers and transform
// state. The caller owns the handle and ends it with kv_spectrum_free.
struct kv_spectrum {
  kv_spectrum_info info{};
  double sample_rate_hz = 0;
  uint64_t record_length = 0;
  std::vector<double> power;  // V² rms per bin, averaged over info.averages spectra
};

namespace kvlayer {
namespace {

constexpr uint64_t MIN_SAMPLES = 16;
// Keeps log10 away from zero: an empty bin reads -300 dBV instead of minus infinity.
constexpr double POWER_FLOOR = 1e-30;  // -300 dBV
constexpr double DBM_50_OFFSET = 13.010299956639812;  // 10 log10(1 V² / 50 ohm / 1 mW)

struct FftFree {
  void operator()(kiss_fftr_state* cfg) const { kiss_fftr_free(cfg); }
};

// What one transform length and window need, kept per thread between calls:
// a capture loop asks for the same spectrum again and again, and building
// the window and KissFFT's twiddles costs as much as a transform.
struct Plan {
  // n and window are the cache key; the initial 0 and -1 mark a plan not yet built.
  size_t n = 0;
  int window = -1;
  std::unique_ptr<kiss_fftr_state, FftFree> cfg;
  std::vector<float> w;
  // The sum of w scales a sine's peak to its amplitude; the sum of w² is needed for the noise
  // bandwidth.
  double sum = 0, sum_squares = 0;
  std::vector<float> input;
  std::vector<kiss_fft_cpx> output;
};

// The calling thread's plan for `n` samples through `shape`; throws bad_alloc.
Plan& PlanFor(size_t n, const WindowShape& shape) {
  // One plan per thread needs no lock, but the returned reference is overwritten by the thread's
  // next request for another length or window.
  thread_local Plan plan;
  if (plan.n == n && plan.window == shape.window) return plan;
  plan = Plan{};
  // KissFFT's real transform needs an even length, which FastLength ensures. The null memory
  // arguments make it allocate the state itself, hence FftFree.
  plan.cfg.reset(kiss_fftr_alloc(static_cast<int>(n), 0, nullptr, nullptr));
  if (!plan.cfg) throw std::bad_alloc();
  plan.w = WindowSamples(shape, n);
  for (float x : plan.w) {
    plan.sum += x;
    plan.sum_squares += static_cast<double>(x) * x;
  }
  plan.input.resize(n);
  // A real transform of n samples yields n/2 + 1 distinct bins, from 0 Hz to half the sample rate.
  plan.output.resize(n / 2 + 1);
  // The key is stored last: if an allocation above throws, n stays 0 and the next call rebuilds
  // instead of using a half-made plan.
  plan.n = n;
  plan.window = shape.window;
  return plan;
}

// One-sided power per bin of the first info.samples volts of `channel`,
// added to `power` (sized info.bins) with weight 1.
int AddPower(const kv_record& record, int channel, const kv_spectrum_info& info,
             std::vector<double>* power) {
  // Not checked for null: kv_spectrum_compute rejects unknown windows before one reaches info.
  const WindowShape* shape = FindWindow(info.window);
  Plan& plan = PlanFor(info.samples, *shape);
  // Refills the input on each call, since the window is multiplied into it in place. A failure
  // returns before `power` is touched.
  int status = kv_record_volts(&record, channel, 0, plan.n, plan.input.data());
  if (status != KV_OK) return status;
  for (size_t i = 0; i < plan.n; ++i) plan.input[i] *= plan.w[i];
  kiss_fftr(plan.cfg.get(), plan.input.data(), plan.output.data());
  // A sine of amplitude A gives |X| = A sum(w) / 2 at its bin: twice
  // |X|² / sum(w)² is its rms squared. 0 Hz and the last bin have no mirror.
  const double scale = 2.0 / (plan.sum * plan.sum);
  // The length is even, so the last bin lies exactly at half the sample rate.
  const size_t last = info.bins - 1;
  // With a Hann window of 1000 samples, sum(w) is 500. A 1 V sine centred on a bin gives |X| = 250
  // and p = 2 * 250² / 500² = 0.5 V², its rms squared. A constant 1 V gives |X| = 500 and p = 2,
  // halved to 1 V².
  for (size_t k = 0; k <= last; ++k) {
    double re = plan.output[k].r, im = plan.output[k].i;
    double p = (re * re + im * im) * scale;
    (*power)[k] += (k == 0 || k == last) ? p / 2 : p;
  }
  return KV_OK;
}

// CH1 to CH4 as every user surface names them; a number outside them as given.
std::string ChannelName(int channel) {
  if (channel >= 0 && channel < KV_CHANNELS) return "CH" + std::to_string(channel + 1);
  return "channel index " + std::to_string(channel);
}

// The range test comes first because shifting by a negative or too large channel is undefined.
bool InRecord(const kv_record* record, int channel) {
  return channel >= 0 && channel < KV_CHANNELS && ((record->info.channel_mask >> channel) & 1u) != 0;
}

double Level(double power, int unit) {
  if (unit == KV_LEVEL_VRMS) return std::sqrt(power);
  double dbv = 10 * std::log10(std::max(power, POWER_FLOOR));
  return unit == KV_LEVEL_DBM_50 ? dbv + DBM_50_OFFSET : dbv;
}

bool KnownUnit(int unit) { return unit == KV_LEVEL_VRMS || unit == KV_LEVEL_DBV || unit == KV_LEVEL_DBM_50; }

struct LevelUnitName {
  const char* name;
  int unit;
};
constexpr LevelUnitName LEVEL_UNITS[] = {{"vrms", KV_LEVEL_VRMS}, {"dbv", KV_LEVEL_DBV}, {"dbm", KV_LEVEL_DBM_50}};

}  // namespace
}  // namespace kvlayer

extern "C" {

KVSCOPE_API int kv_window_from_name(const char* name, int* window) {
  const kvlayer::WindowShape* shape = kvlayer::FindWindowNamed(name);
  if (shape == nullptr || window == nullptr) {
    return kvlayer::FailFree(KV_ERR_ARGUMENT, std::string("no window named '") + (name ? name : "") +
                                                  "' (rectangular, hann, hamming, blackman-harris, flattop)");
  }
  *window = shape->window;
  return KV_OK;
}

// Returns the canonical name from the static table, which the caller must not free; an unknown
// window gives an empty string, not null.
KVSCOPE_API const char* kv_window_name(int window) {
  const kvlayer::WindowShape* shape = kvlayer::FindWindow(window);
  return shape != nullptr ? shape->names[0] : "";
}

KVSCOPE_API int kv_level_unit_from_name(const char* name, int* unit) {
  if (name != nullptr && unit != nullptr) {
    std::string lower = name;
    // Taking unsigned char matters: tolower is undefined for the negative values a plain char can
    // hold.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const kvlayer::LevelUnitName& u : kvlayer::LEVEL_UNITS) {
      if (lower == u.name) {
        *unit = u.unit;
        return KV_OK;
      }
    }
  }
  return kvlayer::FailFree(KV_ERR_ARGUMENT, std::string("no level unit named '") + (name ? name : "") +
                                                "' (vrms, dbv, dbm)");
}

KVSCOPE_API int kv_spectrum_compute(const kv_record* record, int channel, int window, kv_spectrum** out) {
  if (record == nullptr || out == nullptr || kvlayer::FindWindow(window) == nullptr) {
    return kvlayer::FailFree(KV_ERR_ARGUMENT, "kv_spectrum_compute: a null argument or an unknown window " +
                                                  std::to_string(window));
  }
  if (!kvlayer::InRecord(record, channel) || record->info.length < kvlayer::MIN_SAMPLES) {
    return kvlayer::FailFree(KV_ERR_RANGE, "kv_spectrum_compute: " + kvlayer::ChannelName(channel) +
                                               " is not in the record or it has fewer than 16 samples");
  }
  // A C caller cannot handle a C++ exception, so running out of memory becomes a status here.
  try {
    // The unique_ptr frees the spectrum on each early return; `out` is written only on success.
    auto spectrum = std::make_unique<kv_spectrum>();
    kv_spectrum_info& info = spectrum->info;
    info.size = sizeof info;
    // The transform may use less than the record: 1023 samples shrink to 1000, and the last 23 are
    // left out.
    info.samples = kvlayer::FastLength(record->info.length);
    info.bins = info.samples / 2 + 1;
    // At 1 MS/s, 1000 samples give bins 1000 Hz apart.
    info.bin_hz = record->info.sample_rate_hz / static_cast<double>(info.samples);
    info.window = window;
    info.averages = 1;
    info.squared = (record->info.squared_mask >> channel) & 1u;
    spectrum->sample_rate_hz = record->info.sample_rate_hz;
    // The full record length, not the shortened transform length, is what kv_spectrum_accumulate
    // compares.
    spectrum->record_length = record->info.length;
    spectrum->power.assign(info.bins, 0.0);
    if (int status = kvlayer::AddPower(*record, channel, info, &spectrum->power); status != KV_OK) return status;
    // Same length and window as in AddPower on this thread, so this returns the plan just used,
    // with its sums, and rebuilds nothing.
    const kvlayer::Plan& plan = kvlayer::PlanFor(info.samples, *kvlayer::FindWindow(window));
    // Equivalent noise bandwidth in bins: 1 for rectangular; for Hann, n * (3n/8) / (n/2)² = 1.5.
    info.noise_bandwidth = static_cast<double>(plan.n) * plan.sum_squares / (plan.sum * plan.sum);
    *out = spectrum.release();
  } catch (const std::bad_alloc&) {
    return KV_ERR_NO_MEMORY;
  }
  return KV_OK;
}

KVSCOPE_API int kv_spectrum_accumulate(kv_spectrum* spectrum, const kv_record* record, int channel) {
  if (spectrum == nullptr || record == nullptr) return KV_ERR_ARGUMENT;
  if (!kvlayer::InRecord(record, channel)) return KV_ERR_RANGE;
  if (record->info.length != spectrum->record_length || record->info.sample_rate_hz != spectrum->sample_rate_hz) {
    return kvlayer::FailFree(KV_ERR_ARGUMENT, "kv_spectrum_accumulate: the record's length or sample rate "
                                              "differs from the spectrum's first record");
  }
  try {
    // The new spectrum goes into its own buffer, so a failed read leaves the average and its count
    // unchanged.
    std::vector<double> power(spectrum->info.bins, 0.0);
    if (int status = kvlayer::AddPower(*record, channel, spectrum->info, &power); status != KV_OK) return status;
    // Running mean: the bins stay the average of every spectrum added.
    const double n = static_cast<double>(++spectrum->info.averages);
    for (size_t k = 0; k < power.size(); ++k) spectrum->power[k] += (power[k] - spectrum->power[k]) / n;
  } catch (const std::bad_alloc&) {
    return KV_ERR_NO_MEMORY;
  }
  return KV_OK;
}

KVSCOPE_API int kv_spectrum_info_get(const kv_spectrum* spectrum, kv_spectrum_info* out) {
  if (spectrum == nullptr || out == nullptr) return KV_ERR_ARGUMENT;
  // A size of 0 is taken as the full current struct.
  if (out->size == 0) out->size = sizeof *out;
  kvlayer::CopySized(out, spectrum->info);
  return KV_OK;
}

KVSCOPE_API int kv_spectrum_levels(const kv_spectrum* spectrum, int unit, uint64_t first, uint64_t count,
                                   double* out) {
  if (spectrum == nullptr || (out == nullptr && count > 0) || !kvlayer::KnownUnit(unit)) return KV_ERR_ARGUMENT;
  // Written as a subtraction because first + count could wrap around in 64 bits. An empty range
  // starting at `bins` is accepted.
  if (first > spectrum->info.bins || count > spectrum->info.bins - first) return KV_ERR_RANGE;
  for (uint64_t i = 0; i < count; ++i) out[i] = kvlayer::Level(spectrum->power[first + i], unit);
  return KV_OK;
}

KVSCOPE_API int kv_spectrum_frequencies(const kv_spectrum* spectrum, uint64_t first, uint64_t count,
                                        double* out) {
  if (spectrum == nullptr || (out == nullptr && count > 0)) return KV_ERR_ARGUMENT;
  if (first > spectrum->info.bins || count > spectrum->info.bins - first) return KV_ERR_RANGE;
  for (uint64_t i = 0; i < count; ++i) out[i] = static_cast<double>(first + i) * spectrum->info.bin_hz;
  return KV_OK;
}

// Reports local maxima, strongest first, at bin centres without interpolation. A capacity of 0
// allows a null `out` and gives a count of 0; otherwise `count` is the number written, not the
// number found.
KVSCOPE_API int kv_spectrum_peaks(const kv_spectrum* spectrum, int unit, kv_peak* out, size_t capacity,
                                  size_t* count) {
  if (spectrum == nullptr || count == nullptr || (out == nullptr && capacity > 0) || !kvlayer::KnownUnit(unit)) {
    return KV_ERR_ARGUMENT;
  }
  const std::vector<double>& p = spectrum->power;
  try {
    std::vector<size_t> peaks;
    // Starts at 1, so 0 Hz is not reported as a peak; the last bin needs only to exceed its left
    // neighbour.
    for (size_t k = 1; k < p.size(); ++k) {
      bool above_next = k + 1 == p.size() || p[k] >= p[k + 1];
      // Strict on the left and loose on the right, so a flat top counts once, at its lowest bin:
      // in 1, 3, 3, 1 only the first 3 qualifies.
      if (p[k] > p[k - 1] && above_next) peaks.push_back(k);
    }
    size_t n = std::min(capacity, peaks.size());
    // Orders only the n strongest, comparing power rather than level, so the ranking doesn't
    // depend on the unit.
    std::partial_sort(peaks.begin(), peaks.begin() + static_cast<std::ptrdiff_t>(n), peaks.end(),
                      [&p](size_t a, size_t b) { return p[a] > p[b]; });
    for (size_t i = 0; i < n; ++i) {
      out[i] = {static_cast<double>(peaks[i]) * spectrum->info.bin_hz, kvlayer::Level(p[peaks[i]], unit)};
    }
    *count = n;
  } catch (const std::bad_alloc&) {
    return KV_ERR_NO_MEMORY;
  }
  return KV_OK;
}

KVSCOPE_API void kv_spectrum_free(kv_spectrum* spectrum) { delete spectrum; }

}  // extern "C"
