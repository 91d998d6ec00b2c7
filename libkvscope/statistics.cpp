// Statistics of every measurement over the records added (Welford's running
// mean and variance), started again when the settings change.
#include <cmath>
#include <cstring>
#include <limits>

#include "libkvscope/instrument.h"
#include "libkvscope/record.h"

namespace kvlayer {
namespace {

// Accumulates count, mean, spread and extremes of one channel's measurements without storing the
// records. kv_stats_add measures a record, clears the totals if its settings differ from the
// previous one's, then feeds each value to its own Running; kv_stats_get turns these into results.
// The two member-pointer tables and the running array share one index, so their order must agree.
// There is no lock here, so calls on one handle must not overlap.
struct Running {
  uint64_t count = 0;
  // m2 is the sum of squared deviations from the mean, not yet divided by a count.
  double mean = 0, m2 = 0;
  // The infinities make the first value added become both min and max.
  double min = std::numeric_limits<double>::infinity(), max = -std::numeric_limits<double>::infinity();

  void Add(double x) {
    // One NaN would spoil the mean for good, so it is skipped and not counted; a measurement's
    // count can thus be below the number of records.
    if (std::isnan(x)) return;
    ++count;
    double delta = x - mean;
    mean += delta / static_cast<double>(count);
    // Uses the deviation from the old mean times that from the new one, so the mean must be
    // updated in between. Adding 2 then 4: delta is 2, the mean goes from 2 to 3, and m2 grows by
    // 2 * 1 = 2.
    m2 += delta * (x - mean);
    min = std::min(min, x);
    max = std::max(max, x);
  }

  kv_statistic Get() const {
    const double none = std::numeric_limits<double>::quiet_NaN();
    if (count == 0) return {0, none, none, none, none};
    // Sample deviation, divided by count - 1: for 2 and 4 it is sqrt(2 / 1) = 1.414. A single
    // value has no spread and gives 0.
    double std = count > 1 ? std::sqrt(m2 / static_cast<double>(count - 1)) : 0;
    return {count, mean, min, max, std};
  }
};

// The measurements in the order of kv_measurements and kv_measurement_stats.
constexpr double kv_measurements::*MEASURED[] = {
    &kv_measurements::vmin,         &kv_measurements::vmax,     &kv_measurements::vpp,
    &kv_measurements::mean,         &kv_measurements::rms,      &kv_measurements::frequency_hz,
    &kv_measurements::period_s,     &kv_measurements::rise_time_s, &kv_measurements::duty_cycle};
constexpr kv_statistic kv_measurement_stats::*STATISTICS[] = {
    &kv_measurement_stats::vmin,         &kv_measurement_stats::vmax,     &kv_measurement_stats::vpp,
    &kv_measurement_stats::mean,         &kv_measurement_stats::rms,      &kv_measurement_stats::frequency_hz,
    &kv_measurement_stats::period_s,     &kv_measurement_stats::rise_time_s, &kv_measurement_stats::duty_cycle};
constexpr size_t MEASUREMENTS = std::size(MEASURED);
// Catches a measurement added to one table only; it cannot catch a different order, which would
// file values under the wrong name.
static_assert(std::size(STATISTICS) == MEASUREMENTS);

// The fields of a record's info that are its settings (not its outcome).
bool SameSettings(const kv_record_info& a, const kv_record_info& b) {
  // Compares the whole field byte for byte, so arrays are covered in one go; it also means 0.0 and
  // -0.0 count as different.
  auto same = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
  return a.length == b.length && a.channel_mask == b.channel_mask && a.sample_rate_hz == b.sample_rate_hz &&
         same(a.volts_per_div, b.volts_per_div) && same(a.offset_v, b.offset_v) && same(a.probe, b.probe) &&
         a.trigger_index == b.trigger_index && a.trigger_level_v == b.trigger_level_v &&
         a.trigger_source == b.trigger_source && a.trigger_edge == b.trigger_edge &&
         a.streamed == b.streamed && a.averages == b.averages && a.squared_mask == b.squared_mask;
}

}  // namespace
}  // namespace kvlayer

struct kv_stats {
  int channel = 0;
  uint64_t records = 0;
  kv_record_info settings{};  // of the records counted; meaningful when records > 0
  kvlayer::Running running[kvlayer::MEASUREMENTS];
};

extern "C" {

KVSCOPE_API int kv_stats_create(int channel, kv_stats** out) {
  if (out == nullptr || channel < 0 || channel >= KV_CHANNELS) {
    return kvlayer::FailFree(KV_ERR_ARGUMENT, "kv_stats_create: a null `out` or a channel outside 0 to 3");
  }
  // The nothrow form returns null instead of throwing across the C interface.
  auto* stats = new (std::nothrow) kv_stats;
  if (stats == nullptr) return KV_ERR_NO_MEMORY;
  stats->channel = channel;
  *out = stats;
  return KV_OK;
}

KVSCOPE_API int kv_stats_add(kv_stats* stats, const kv_record* record) {
  if (stats == nullptr || record == nullptr) return KV_ERR_ARGUMENT;
  kv_measurements m{};
  m.size = sizeof m;
  // Measuring comes first, so a record that cannot be measured leaves the statistics as they were.
  if (int status = kv_measure(record, stats->channel, &m); status != KV_OK) return status;
  // Must run before the settings are overwritten below. The record that brings new settings is
  // then the first of the new run.
  if (stats->records > 0 && !kvlayer::SameSettings(stats->settings, record->info)) kv_stats_reset(stats);
  stats->settings = record->info;
  ++stats->records;
  for (size_t i = 0; i < kvlayer::MEASUREMENTS; ++i) stats->running[i].Add(m.*kvlayer::MEASURED[i]);
  return KV_OK;
}

KVSCOPE_API int kv_stats_get(const kv_stats* stats, kv_measurement_stats* out) {
  if (stats == nullptr || out == nullptr) return KV_ERR_ARGUMENT;
  kv_measurement_stats s{};
  s.size = sizeof s;
  for (size_t i = 0; i < kvlayer::MEASUREMENTS; ++i) s.*kvlayer::STATISTICS[i] = stats->running[i].Get();
  s.records = stats->records;
  if (out->size == 0) out->size = sizeof *out;
  kvlayer::CopySized(out, s);
  return KV_OK;
}

// Clears the totals but keeps the channel. The old settings may stay, since they are not compared
// while records is 0.
KVSCOPE_API void kv_stats_reset(kv_stats* stats) {
  if (stats == nullptr) return;
  stats->records = 0;
  for (auto& r : stats->running) r = kvlayer::Running{};
}

KVSCOPE_API void kv_stats_free(kv_stats* stats) { delete stats; }

}  // extern "C"
