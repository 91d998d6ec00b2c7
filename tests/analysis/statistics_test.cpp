// Statistics of measurements over records of known signals: count, mean,
// min, max and standard deviation, NaN measurements left out, and a fresh
// start when the records' settings change.
#include <gtest/gtest.h>

#include <cmath>

#include "kvscope.h"
#include "tests/analysis/signal_record.h"

namespace {

using namespace analysistest;

constexpr double RATE = 1e6;
constexpr uint64_t LENGTH = 10000;

struct StatsFree {
  void operator()(kv_stats* s) const { kv_stats_free(s); }
};
using Stats = std::unique_ptr<kv_stats, StatsFree>;

Stats Create(int channel) {
  kv_stats* s = nullptr;
  EXPECT_EQ(kv_stats_create(channel, &s), KV_OK);
  return Stats(s);
}

kv_measurement_stats Get(const kv_stats* s) {
  kv_measurement_stats out{};
  out.size = sizeof out;
  EXPECT_EQ(kv_stats_get(s, &out), KV_OK);
  return out;
}

// Sines of 1, 2 and 3 V at 1 kHz: Vpp 2, 4, 6 (mean 4, sample std 2);
// the frequency is the same each time (std 0).
TEST(Statistics, CountMeanMinMaxStd) {
  Stats stats = Create(0);
  for (double amplitude : {1.0, 2.0, 3.0}) {
    Record r = MakeRecord(RATE, LENGTH, {Sine(1e3, amplitude)});
    ASSERT_EQ(kv_stats_add(stats.get(), r.get()), KV_OK);
  }
  kv_measurement_stats s = Get(stats.get());
  EXPECT_EQ(s.records, 3u);
  struct Case {
    const char* name;
    kv_statistic statistic;
    double mean, min, max, std, tolerance;
  } cases[] = {
      {"vpp", s.vpp, 4, 2, 6, 2, 1e-3},
      {"vmax", s.vmax, 2, 1, 3, 1, 1e-3},
      {"rms", s.rms, 2 / std::sqrt(2.0), 1 / std::sqrt(2.0), 3 / std::sqrt(2.0), 1 / std::sqrt(2.0), 1e-3},
      {"frequency", s.frequency_hz, 1e3, 1e3, 1e3, 0, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.statistic.count, 3u);
    EXPECT_NEAR(c.statistic.mean, c.mean, c.tolerance);
    EXPECT_NEAR(c.statistic.min, c.min, c.tolerance);
    EXPECT_NEAR(c.statistic.max, c.max, c.tolerance);
    EXPECT_NEAR(c.statistic.std, c.std, c.tolerance);
  }
}

// A DC record has levels but no frequency: the period figures count only
// the records that had one.
TEST(Statistics, UnmeasurableFiguresAreNotCounted) {
  Stats stats = Create(0);
  Record sine = MakeRecord(RATE, LENGTH, {Sine(1e3, 1)});
  Record dc = MakeRecord(RATE, LENGTH, {Constant(0.5)});
  ASSERT_EQ(kv_stats_add(stats.get(), sine.get()), KV_OK);
  ASSERT_EQ(kv_stats_add(stats.get(), dc.get()), KV_OK);
  kv_measurement_stats s = Get(stats.get());
  EXPECT_EQ(s.mean.count, 2u);
  EXPECT_EQ(s.frequency_hz.count, 1u);
  EXPECT_EQ(s.frequency_hz.std, 0.0) << "one value";
  EXPECT_NEAR(s.mean.max, 0.5, 1e-3);
}

// Another sample rate starts the statistics again; a reset empties them;
// a channel not in the record is refused and leaves them as they were.
TEST(Statistics, SettingsChangeAndReset) {
  Stats stats = Create(1);
  Record first = MakeRecord(RATE, LENGTH, {Sine(1e3, 1), Sine(1e3, 1)});
  Record faster = MakeRecord(2 * RATE, LENGTH, {Sine(1e3, 1), Sine(1e3, 2)});
  ASSERT_EQ(kv_stats_add(stats.get(), first.get()), KV_OK);
  ASSERT_EQ(kv_stats_add(stats.get(), first.get()), KV_OK);
  ASSERT_EQ(kv_stats_add(stats.get(), faster.get()), KV_OK);
  kv_measurement_stats s = Get(stats.get());
  EXPECT_EQ(s.records, 1u);
  EXPECT_NEAR(s.vpp.mean, 4, 1e-3);
  Record other = MakeRecord(RATE, LENGTH, {Sine(1e3, 1)});
  EXPECT_EQ(kv_stats_add(stats.get(), other.get()), KV_ERR_RANGE);
  EXPECT_EQ(Get(stats.get()).records, 1u);
  kv_stats_reset(stats.get());
  s = Get(stats.get());
  EXPECT_EQ(s.records, 0u);
  EXPECT_EQ(s.vpp.count, 0u);
  EXPECT_TRUE(std::isnan(s.vpp.mean));
  kv_stats* none = nullptr;
  EXPECT_EQ(kv_stats_create(4, &none), KV_ERR_ARGUMENT);
}

}  // namespace
